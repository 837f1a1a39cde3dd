#ifndef LAMVEX_CORE_UTILS_LOCALESUTILS_HPP
#define LAMVEX_CORE_UTILS_LOCALESUTILS_HPP

// Numbers in files, G-code and protocols always use '.' as the decimal point,
// whatever locale the user's language put the C runtime in.

#include <cstddef>
#include <locale.h>
#include <string>
#include <string_view>

namespace Lamvex {

// Switches the calling thread (only) to the "C" numeric locale for the scope
// of the guard, for code that prints or scans with the C runtime's formatted
// I/O. Other threads keep their locale. Guards nest.
class NumericLocaleGuard
{
public:
    NumericLocaleGuard();
    ~NumericLocaleGuard();
    NumericLocaleGuard(const NumericLocaleGuard &) = delete;
    NumericLocaleGuard &operator=(const NumericLocaleGuard &) = delete;

    // Name of the thread's numeric locale when the guard was built.
    const std::string &previous_numeric_locale() const { return m_previous_name; }

private:
    std::string m_previous_name;
    locale_t    m_previous{};
    locale_t    m_own{};
};

// Name of the calling thread's current numeric locale ("C", "de_DE.UTF-8", ...).
std::string current_numeric_locale_name();

// Writes `value` with '.' as decimal separator. precision < 0: general form
// with 6 significant digits (as printf "%g"); precision >= 0: fixed form with
// exactly that many decimals (as printf "%.*f"). Independent of any locale.
// Throws std::invalid_argument("float_to_string_decimal_point conversion failed.")
// for a precision beyond what a double can carry (above 1100).
std::string float_to_string_decimal_point(double value, int precision = -1);

// True when the calling thread's C runtime locale prints 0.5 as "0.5".
bool locale_decimal_separator_is_point();

// Reads a number from the start of `text` with '.' as decimal separator (no
// white space skipped, no leading '+'; inf/infinity/nan accepted). When
// `consumed` is not null it receives the number of characters read. When no
// number can be read the count is 0 and the result is 0.0.
double parse_double_decimal_point(std::string_view text, size_t *consumed = nullptr);

} // namespace Lamvex

#endif
