#ifndef LAMVEX_CORE_CONFIG_CONFIGESCAPING_HPP
#define LAMVEX_CORE_CONFIG_CONFIGESCAPING_HPP

// Escaped text of string options and string lists, as written in every file
// format: the escapes are the same in INI, JSON and G-code.

#include <string>
#include <vector>

namespace Lamvex {

// Line feed, carriage return, double quote and backslash become two-character
// escapes; nothing else changes and no quotes are added.
std::string escape_string(const std::string &str);
// Undoes escape_string. False (output untouched) when the text ends in a lone backslash.
bool unescape_string(const std::string &str, std::string &out);
// Items joined by ";"; items that need it are quoted and escaped.
std::string escape_string_list(const std::vector<std::string> &strs);
// Appends the items of `str` to `out`; false on a syntax error (items read so far stay).
bool unescape_string_list(const std::string &str, std::vector<std::string> &out);

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_CONFIGESCAPING_HPP
