#ifndef LAMVEX_CORE_UTILS_FILECOPY_HPP
#define LAMVEX_CORE_UTILS_FILECOPY_HPP

// Copying files and directory trees, replacing a tree with backup and
// roll-back, and MD5 digests of files.

#include <functional>
#include <string>

namespace boost { namespace filesystem { class path; } }

namespace Lamvex {

// 0 is success, so callers may test the value as a flag.
enum FileCopyResult : int {
    Success             = 0,
    CopyFailed          = 1, // the error text says why
    ContentMismatch     = 2, // copy and source differ in size or bytes
    RenameFailed        = 3, // a copied file could not be moved to its final name
    SourceCheckUnopened = 4, // the source could not be reopened for verification
    TargetCheckUnopened = 5, // the copy could not be reopened for verification
};

// Copies one file, replacing the destination. The copy is written to a
// temporary file beside the destination and renamed into place, so the
// destination is never left half-written. On failure `error_message` becomes
// "Error: <errno>". With `verify`, the copy is compared with the source and a
// difference is reported (ContentMismatch, SourceCheckUnopened or
// TargetCheckUnopened); the destination is then left as copied.
int copy_file_win32(const std::string &from, const std::string &to, std::string &error_message, bool verify);

// Skip filter: takes a file name (no folder), returns true to skip the file.
using CopySkipFilter = std::function<bool(const std::string &)>;

// Mirrors `source` into `target` (an existing target is removed first).
// Refuses a target inside the source or a source inside the target. Links to
// folders are not followed (they are skipped with a warning); links to files
// are copied as files.
bool copy_directory_recursively(const boost::filesystem::path &source, const boost::filesystem::path &target,
                                CopySkipFilter skip = {});

// Replaces `target` by a copy of `source` through "<target>.new" and
// "<target>.old", restoring the old content when the switch fails.
bool atomic_replace_directory(const boost::filesystem::path &source, const boost::filesystem::path &target,
                              CopySkipFilter skip = {},
                              std::function<bool(const boost::filesystem::path &)> validator = {});

// 32 upper-case hexadecimal digits of the file's MD5 digest.
bool calculate_file_md5(const std::string &path, std::string &md5_out);

} // namespace Lamvex

#endif
