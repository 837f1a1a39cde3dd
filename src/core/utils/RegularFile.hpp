#ifndef LAMVEX_CORE_UTILS_REGULARFILE_HPP
#define LAMVEX_CORE_UTILS_REGULARFILE_HPP

// The one way the program opens a file it reads: only regular files are
// accepted, and the open never waits, so a FIFO, a device or a folder given
// as an input is refused at once instead of blocking or never ending.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace Lamvex {

struct FileCloser
{
    void operator()(FILE *file) const
    {
        if (file != nullptr)
            std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Opens `path` for binary reading. `size` (when given) receives the file's
// size in bytes. Throws FileIOError "<failure>: <why> (<path>)", with the
// system error number where one caused it; `failure` says what failed, e.g.
// "Opening configuration file failed".
FilePtr open_regular_file(const std::string &path, const std::string &failure, uint64_t *size = nullptr);

} // namespace Lamvex

#endif
