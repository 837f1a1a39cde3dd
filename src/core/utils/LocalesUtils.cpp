#include "core/utils/LocalesUtils.hpp"

#include <fast_float/fast_float.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <langinfo.h>
#include <stdexcept>
#include <system_error>

namespace Lamvex {

namespace {

std::string numeric_name_of(locale_t loc)
{
    if (loc == LC_GLOBAL_LOCALE) {
        const char *name = ::setlocale(LC_NUMERIC, nullptr);
        return name ? name : "C";
    }
    const char *name = ::nl_langinfo_l(_NL_LOCALE_NAME(LC_NUMERIC), loc);
    return name ? name : "C";
}

// The largest precision accepted by the formatter: the exact decimal expansion
// of the smallest subnormal double has 1074 digits after the point; more
// digits are all zero.
constexpr int max_fixed_precision = 1100;

} // namespace

std::string current_numeric_locale_name()
{
    return numeric_name_of(::uselocale(locale_t(0)));
}

NumericLocaleGuard::NumericLocaleGuard()
{
    m_previous      = ::uselocale(locale_t(0));
    m_previous_name = numeric_name_of(m_previous);
    // newlocale() consumes its base; never hand it the global locale object.
    locale_t base = ::duplocale(m_previous);
    if (base == locale_t(0))
        return;
    m_own = ::newlocale(LC_NUMERIC_MASK, "C", base);
    if (m_own == locale_t(0)) {
        ::freelocale(base);
        return;
    }
    ::uselocale(m_own);
}

NumericLocaleGuard::~NumericLocaleGuard()
{
    if (m_own != locale_t(0)) {
        ::uselocale(m_previous);
        ::freelocale(m_own);
    }
}

std::string float_to_string_decimal_point(double value, int precision)
{
    static const char *const failure = "float_to_string_decimal_point conversion failed.";
    // Fast path: almost every number fits into a small stack buffer.
    char buf[20];
    std::to_chars_result res = precision < 0 ?
        std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, 6) :
        std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, precision);
    if (res.ec == std::errc())
        return std::string(buf, res.ptr);
    if (precision < 0 || precision > max_fixed_precision)
        throw std::invalid_argument(failure);
    // Large values in the fixed form: sign, up to 309 integer digits, point, decimals.
    std::string big(size_t(precision) + 320, '\0');
    res = std::to_chars(big.data(), big.data() + big.size(), value, std::chars_format::fixed, precision);
    if (res.ec != std::errc())
        throw std::invalid_argument(failure);
    big.resize(size_t(res.ptr - big.data()));
    return big;
}

bool locale_decimal_separator_is_point()
{
    char buf[8];
    std::snprintf(buf, sizeof(buf), "%.1f", 0.5);
    return buf[1] == '.';
}

double parse_double_decimal_point(std::string_view text, size_t *consumed)
{
    double value = 0.;
    const char *first = text.data();
    const char *last  = first + text.size();
    fast_float::from_chars_result res{first, std::errc::invalid_argument};
    if (first != last)
        res = fast_float::from_chars(first, last, value, fast_float::chars_format::general);
    size_t count = 0;
    if (res.ec == std::errc() || res.ec == std::errc::result_out_of_range) {
        count = size_t(res.ptr - first);
    } else {
        value = 0.;
    }
    if (count == 0)
        value = 0.;
    if (consumed)
        *consumed = count;
    return value;
}

} // namespace Lamvex
