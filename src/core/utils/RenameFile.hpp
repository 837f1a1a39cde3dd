#ifndef LAMVEX_CORE_UTILS_RENAMEFILE_HPP
#define LAMVEX_CORE_UTILS_RENAMEFILE_HPP

#include <string>
#include <system_error>

namespace Lamvex {

// Moves a finished file to its final name, replacing an existing destination
// in one step (rename(2) swaps the name atomically, also while other programs
// hold the old destination open; the old destination is never deleted before
// the new file is in place). Across file systems the file is copied to a
// temporary file beside the destination, renamed into place, and only then is
// the source removed. Returns the error code (0 on success) and logs failures.
std::error_code rename_file(const std::string &from, const std::string &to);

namespace WindowsSupport {
// The same operation under the name the Windows code path carried.
std::error_code rename(const std::string &from, const std::string &to);
} // namespace WindowsSupport

} // namespace Lamvex

#endif
