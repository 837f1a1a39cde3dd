#include "core/config/Config.hpp"

#include "core/utils/LocalesUtils.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

namespace Lamvex {

// ---------------------------------------------------------------------------
// Escaped strings
// ---------------------------------------------------------------------------

std::string escape_string(const std::string &str)
{
    std::string out;
    out.reserve(str.size() + 2);
    for (char c : str) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

bool unescape_string(const std::string &str, std::string &out)
{
    std::string res;
    res.reserve(str.size());
    for (size_t i = 0; i < str.size(); ++i) {
        char c = str[i];
        if (c == '\\') {
            if (++i == str.size())
                return false;
            c = str[i];
            if (c == 'r')
                c = '\r';
            else if (c == 'n')
                c = '\n';
        }
        res += c;
    }
    out = std::move(res);
    return true;
}

std::string escape_string_list(const std::vector<std::string> &strs)
{
    std::string out;
    for (size_t idx = 0; idx < strs.size(); ++idx) {
        const std::string &s = strs[idx];
        if (idx > 0)
            out += ';';
        // A ";" inside an item also needs quotes: unquoted, the reader would split it.
        bool quote = (s.empty() && strs.size() == 1) ||
                     s.find_first_of(" \t\r\n\"\\;") != std::string::npos;
        if (quote) {
            out += '"';
            out += escape_string(s);
            out += '"';
        } else
            out += s;
    }
    return out;
}

bool unescape_string_list(const std::string &str, std::vector<std::string> &out)
{
    if (str.empty())
        return true;
    size_t i = 0;
    const size_t n = str.size();
    for (;;) {
        // Start of an element.
        while (i < n && (str[i] == ' ' || str[i] == '\t'))
            ++i;
        if (i == n)
            return true;
        std::string item;
        if (str[i] == '"') {
            ++i;
            for (;;) {
                if (i == n)
                    return false;
                char c = str[i++];
                if (c == '"')
                    break;
                if (c == '\\') {
                    if (i == n)
                        return false;
                    c = str[i++];
                    if (c == 'r')
                        c = '\r';
                    else if (c == 'n')
                        c = '\n';
                }
                item += c;
            }
        } else {
            size_t end = str.find(';', i);
            if (end == std::string::npos)
                end = n;
            item = str.substr(i, end - i);
            i = end;
        }
        out.emplace_back(std::move(item));
        if (i == n)
            return true;
        while (i < n && (str[i] == ' ' || str[i] == '\t'))
            ++i;
        if (i == n)
            return true;
        if (str[i] != ';')
            return false;
        ++i;
        if (i == n) {
            out.emplace_back();
            return true;
        }
    }
}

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
        if (std::tolower((unsigned char) a[i]) != std::tolower((unsigned char) b[i]))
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

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

namespace ConfigText {

std::string double_to_text(double value) { return float_to_string_decimal_point(value, -1); }

static inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
static inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool text_to_double(const std::string &text, double &out)
{
    const char *p   = text.data();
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
    const char *p   = text.data();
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
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t) 0);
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

// ---------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------

// Reads `count` numbers separated by `sep` (with optional white space), and
// nothing but white space behind them.
static bool parse_point_form(const std::string &str, char sep, double *out, int count)
{
    const char *p = str.c_str();
    for (int i = 0; i < count; ++i) {
        while (ConfigText::is_space(*p))
            ++p;
        double v;
        size_t n = ConfigText::strtod_c(p, v);
        if (n == 0)
            return false;
        out[i] = v;
        p += n;
        while (ConfigText::is_space(*p))
            ++p;
        if (i + 1 < count) {
            if (*p != sep)
                return false;
            ++p;
        }
    }
    while (ConfigText::is_space(*p))
        ++p;
    return *p == 0 && size_t(p - str.c_str()) == str.size();
}

std::string ConfigOptionPoint::serialize() const
{
    return ConfigText::double_to_text(this->value.x()) + "," + ConfigText::double_to_text(this->value.y());
}

bool ConfigOptionPoint::deserialize(const std::string &str, bool /* append */)
{
    double v[2];
    if (parse_point_form(str, ',', v, 2) || parse_point_form(str, 'x', v, 2)) {
        this->value = Vector2d(v[0], v[1]);
        return true;
    }
    return false;
}

std::string ConfigOptionPoint3::serialize() const
{
    return ConfigText::double_to_text(this->value.x()) + "," + ConfigText::double_to_text(this->value.y()) + "," +
           ConfigText::double_to_text(this->value.z());
}

bool ConfigOptionPoint3::deserialize(const std::string &str, bool /* append */)
{
    double v[3];
    if (parse_point_form(str, ',', v, 3) || parse_point_form(str, 'x', v, 3)) {
        this->value = Vector3d(v[0], v[1], v[2]);
        return true;
    }
    return false;
}

static std::string point_item_text(const Vector2d &v)
{
    return ConfigText::double_to_text(v.x()) + "x" + ConfigText::double_to_text(v.y());
}

std::string ConfigOptionPoints::serialize() const { return this->join_item_texts(point_item_text); }

std::vector<std::string> ConfigOptionPoints::serialize_items() const { return this->item_texts(point_item_text); }

// The number at the start of `s` (white space skipped), 0 when none or not finite.
static double leading_number_or_zero(const std::string &s)
{
    double v;
    return ConfigText::text_to_double(s, v) ? v : 0.;
}

bool ConfigOptionPoints::deserialize(const std::string &str, bool append)
{
    if (!append)
        this->values.clear();
    if (str.empty())
        return true;
    size_t start = 0;
    for (;;) {
        size_t comma = str.find(',', start);
        std::string piece = str.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (comma != std::string::npos || !piece.empty()) {
            size_t xpos = piece.find('x');
            double x = leading_number_or_zero(piece.substr(0, xpos));
            double y = 0.;
            if (xpos != std::string::npos) {
                std::string rest = piece.substr(xpos + 1);
                size_t x2 = rest.find('x');
                y = leading_number_or_zero(rest.substr(0, x2));
            }
            this->values.emplace_back(x, y);
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

} // namespace Lamvex
