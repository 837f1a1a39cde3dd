#ifndef LAMVEX_CORE_UTILS_TEXTUTILS_HPP
#define LAMVEX_CORE_UTILS_TEXTUTILS_HPP

// Small text services: XML escaping, code-page conversion, UTF-8 walking and
// printf-style formatting into a string. Texts are UTF-8 byte strings.

#include <cstddef>
#include <string>

namespace Lamvex {

// Escapes ", ', & and (unless keep_markup) < and > for XML element text.
std::string xml_escape(std::string text, bool keep_markup = false);
// Escapes TAB, LF, CR, ", & and < for an attribute value between double quotes.
std::string xml_escape_attribute(std::string text);
// Decodes "&lt;", "&gt;" and "&amp;" (one level); everything else is copied.
std::string xml_unescape(std::string text);

// The platform's narrow encoding is UTF-8 here: both conversions copy the
// text, replacing every invalid UTF-8 sequence by U+FFFD as the round trip
// through UTF-16 would.
std::string to_local_codepage(const char *utf8);
std::string local_codepage_to_utf8(const char *local);
// Replaces each invalid UTF-8 sequence (bad lead byte, missing continuation,
// overlong form, surrogate, value above U+10FFFF) by U+FFFD.
std::string utf8_sanitize(const char *text, size_t len);

// Byte length of the UTF-8 sequence starting at `s`, given `remaining` bytes
// from `s` to the end of the text (at least 1).
size_t utf8_char_length(const char *s, size_t remaining);

// printf into a std::string of any length. A formatting error gives "".
std::string printf_to_string(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

} // namespace Lamvex

#endif
