#include "core/utils/AtomicFile.hpp"

#include "core/utils/Exception.hpp"
#include "core/utils/RenameFile.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Lamvex {

namespace {

// Attempts at finding a free temporary name before giving up; a clash needs
// another process using the same pid and counter, so a few suffice.
constexpr int max_name_attempts = 16;

std::string temporary_name(const std::string &path, int attempt)
{
    static std::atomic<unsigned long> counter{0};
    return path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + "." +
           std::to_string(attempt);
}

std::string error_text(const char *step, int error, const std::string &path)
{
    return std::string("Writing file failed: ") + step + ": " + std::strerror(error) + " (" + path + ")";
}

} // namespace

AtomicFileWriter::AtomicFileWriter(std::string path, mode_t mode) : m_path(std::move(path))
{
    if (m_path.empty())
        throw FileIOError("Writing file failed: empty file name", ENOENT);
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < max_name_attempts; ++attempt) {
        m_tmp_path = temporary_name(m_path, attempt);
        // The kernel applies the umask to `mode`; O_EXCL never reuses a file.
        fd = ::open(m_tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        m_tmp_path.clear();
        throw FileIOError(error_text("cannot create a temporary file", error, m_path), error);
    }
    m_file = ::fdopen(fd, "wb");
    if (m_file == nullptr) {
        const int error = errno;
        ::close(fd);
        fail("cannot open a stream", error);
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (m_file != nullptr)
        std::fclose(m_file);
    if (!m_tmp_path.empty())
        ::unlink(m_tmp_path.c_str());
}

void AtomicFileWriter::fail(const char *step, int error)
{
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_tmp_path.empty()) {
        ::unlink(m_tmp_path.c_str());
        m_tmp_path.clear();
    }
    throw FileIOError(error_text(step, error, m_path), error);
}

void AtomicFileWriter::write(const void *data, size_t size)
{
    if (m_file == nullptr)
        throw FileIOError(error_text("write after commit", EBADF, m_path), EBADF);
    if (size > 0 && std::fwrite(data, 1, size, m_file) != size)
        fail("write", errno ? errno : EIO);
}

void AtomicFileWriter::commit()
{
    if (m_file == nullptr)
        throw FileIOError(error_text("commit twice", EBADF, m_path), EBADF);
    if (std::ferror(m_file))
        fail("write", EIO);
    if (std::fflush(m_file) != 0)
        fail("flush", errno);
    // Some file systems (pipes, some FUSE mounts) cannot sync; the data is
    // still written, so only real failures count.
    if (::fsync(::fileno(m_file)) != 0 && errno != EINVAL && errno != EROFS)
        fail("sync", errno);
    FILE *file = m_file;
    m_file = nullptr;
    if (std::fclose(file) != 0)
        fail("close", errno);
    if (std::error_code ec = rename_file(m_tmp_path, m_path))
        fail("rename", ec.value());
    m_tmp_path.clear();
}

void write_file_atomically(const std::string &path, std::string_view content, mode_t mode)
{
    AtomicFileWriter writer(path, mode);
    writer.write(content);
    writer.commit();
}

} // namespace Lamvex
