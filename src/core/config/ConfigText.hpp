#ifndef LAMVEX_CORE_CONFIG_CONFIGTEXT_HPP
#define LAMVEX_CORE_CONFIG_CONFIGTEXT_HPP

// Locale-independent text of numbers, flags and list items used by the option
// kinds: '.' is the decimal point whatever the user's locale, doubles print
// like printf "%g".

#include <cstddef>
#include <string>
#include <vector>

namespace Lamvex {

// "enabled" or "on", blanks trimmed, case ignored.
bool is_true_like_text(const std::string &text);
// 1 to 64 characters (after trimming), an ASCII letter first, then letters, digits, '_' and '-'.
bool is_enum_like_text(const std::string &text);

namespace ConfigText {
// printf "%g" with '.', e.g. 0.1, 1e-07, 1.23457e+06, -0, inf.
std::string double_to_text(double value);
// Stream-extraction semantics: leading white space skipped, a number read from
// the start, anything behind it ignored. False when no finite number can be
// read (empty, letters, "12e", "inf", "nan", out of range).
bool text_to_double(const std::string &text, double &out);
// Same for a 32-bit integer ("12.7" reads 12); false when none or out of range.
bool text_to_int(const std::string &text, int &out);
// strtod-like, locale independent (accepts hex, inf, nan); returns the number of characters consumed (0: none).
size_t strtod_c(const char *text, double &out);
} // namespace ConfigText

// Text of list items. The piece "nil" gives a nil item in a nullable list and
// is skipped in a plain one.
namespace ListText {
// Cuts at ",", trims each piece; the text after the last comma counts only when not empty.
std::vector<std::string> split_items(const std::string &str);
void warn_nil_in_non_nullable();
// "nil" in a nullable list; a plain list holding a nil item throws "Serializing NaN".
std::string nil_item(bool nullable);
// Text of one double item; throws "Serializing NaN" / "Serializing invalid number".
std::string double_item(double v, bool nullable);
} // namespace ListText

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_CONFIGTEXT_HPP
