#include "core/config/ConfigText.hpp"

#include "core/config/ConfigOption.hpp"
#include "core/utils/LocalesUtils.hpp"

#include <boost/log/trivial.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace Lamvex {

static inline bool is_blank_char(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static std::string trim_blanks(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank_char(s[b]))
        ++b;
    while (e > b && is_blank_char(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

static bool iequals_ascii(const std::string &a, const char *b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
            return false;
    return true;
}

bool is_true_like_text(const std::string &text)
{
    std::string t = trim_blanks(text);
    return iequals_ascii(t, "enabled") || iequals_ascii(t, "on");
}

bool is_enum_like_text(const std::string &text)
{
    std::string t = trim_blanks(text);
    if (t.empty() || t.size() > 64)
        return false;
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!is_alpha(t[0]))
        return false;
    for (char c : t)
        if (!(is_alpha(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

namespace ConfigText {

std::string double_to_text(double value) { return float_to_string_decimal_point(value, -1); }

static inline bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
static inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool text_to_double(const std::string &text, double &out)
{
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end && is_space(*p))
        ++p;
    std::string num;
    if (p < end && (*p == '+' || *p == '-')) {
        if (*p == '-')
            num += '-';
        ++p;
    }
    size_t digits = 0;
    while (p < end && is_digit(*p)) {
        num += *p++;
        ++digits;
    }
    if (p < end && *p == '.') {
        num += *p++;
        while (p < end && is_digit(*p)) {
            num += *p++;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        // Once an exponent starts it must be complete ("12e" is rejected).
        num += 'e';
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            num += *p++;
        size_t exp_digits = 0;
        while (p < end && is_digit(*p)) {
            num += *p++;
            ++exp_digits;
        }
        if (exp_digits == 0)
            return false;
    }
    double v = 0.;
    auto res = std::from_chars(num.data(), num.data() + num.size(), v, std::chars_format::general);
    if (res.ec != std::errc() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool text_to_int(const std::string &text, int &out)
{
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end && is_space(*p))
        ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    const char *digits_begin = p;
    while (p < end && is_digit(*p))
        ++p;
    if (p == digits_begin)
        return false;
    std::string num;
    if (neg)
        num += '-';
    num.append(digits_begin, p);
    int v = 0;
    auto res = std::from_chars(num.data(), num.data() + num.size(), v);
    if (res.ec != std::errc())
        return false;
    out = v;
    return true;
}

static locale_t c_locale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

size_t strtod_c(const char *text, double &out)
{
    char *end = nullptr;
    out = strtod_l(text, &end, c_locale());
    return size_t(end - text);
}

} // namespace ConfigText

namespace ListText {

std::vector<std::string> split_items(const std::string &str)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = str.find(',', start);
        if (comma == std::string::npos) {
            std::string last = str.substr(start);
            if (!last.empty())
                out.emplace_back(trim_blanks(last));
            break;
        }
        out.emplace_back(trim_blanks(str.substr(start, comma - start)));
        start = comma + 1;
    }
    return out;
}

void warn_nil_in_non_nullable()
{
    BOOST_LOG_TRIVIAL(warning) << "deserialize: skipping nil item in non-nullable vector";
}

std::string nil_item(bool nullable)
{
    if (!nullable)
        throw ConfigurationError("Serializing NaN");
    return "nil";
}

std::string double_item(double v, bool nullable)
{
    if (std::isnan(v))
        return nil_item(nullable);
    if (!std::isfinite(v))
        throw ConfigurationError("Serializing invalid number");
    return ConfigText::double_to_text(v);
}

} // namespace ListText

} // namespace Lamvex
