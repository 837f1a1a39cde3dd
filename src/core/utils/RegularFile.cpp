#include "core/utils/RegularFile.hpp"

#include "core/utils/Exception.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Lamvex {

namespace {

[[noreturn]] void fail(const std::string &failure, const std::string &path, const std::string &why, int error)
{
    throw FileIOError(failure + ": " + why + " (" + path + ")", error);
}

} // namespace

FilePtr open_regular_file(const std::string &path, const std::string &failure, uint64_t *size)
{
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        fail(failure, path, std::strerror(error), error);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        fail(failure, path, std::strerror(error), error);
    }
    if (!S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        fail(failure, path, folder ? "a folder, not a regular file" : "not a regular file", folder ? EISDIR : EINVAL);
    }
    FILE *file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        fail(failure, path, std::strerror(error), error);
    }
    if (size != nullptr)
        *size = uint64_t(st.st_size);
    return FilePtr(file);
}

} // namespace Lamvex
