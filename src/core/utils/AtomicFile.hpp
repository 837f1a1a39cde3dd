#ifndef LAMVEX_CORE_UTILS_ATOMICFILE_HPP
#define LAMVEX_CORE_UTILS_ATOMICFILE_HPP

// The one way the program writes a file: into a temporary file in the
// destination folder, flushed to disk, then renamed over the destination.
// Readers never see a half-written file, and a failed write leaves the old
// destination untouched and no temporary file behind.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace Lamvex {

// Permission bits of a new file before the process umask is applied: an
// ordinary document that other users may read.
constexpr mode_t default_file_mode = 0666;

class AtomicFileWriter
{
public:
    // Creates the temporary file beside `path` with `mode` masked by the
    // umask. Throws FileIOError when it cannot be created.
    // @pre `path` names a file, not a folder.
    explicit AtomicFileWriter(std::string path, mode_t mode = default_file_mode);
    // Removes the temporary file unless commit() succeeded.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // Appends bytes. Throws FileIOError on a failed write.
    void write(const void *data, size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }

    // The open stream, for writers that print or hand a FILE* to a library
    // (libpng). Failures there are caught by commit(), which checks the
    // stream's error flag.
    // @pre commit() has not been called.
    FILE *stream() { return m_file; }

    // Flushes, syncs, closes and renames into place. Throws FileIOError when
    // any step or any earlier write through stream() failed; the destination
    // then keeps its previous content.
    void commit();

    const std::string &path() const { return m_path; }

private:
    [[noreturn]] void fail(const char *step, int error);

    std::string m_path;
    std::string m_tmp_path;
    FILE *m_file = nullptr;
};

// Writes `content` as the whole file `path` through an AtomicFileWriter.
void write_file_atomically(const std::string &path, std::string_view content, mode_t mode = default_file_mode);

} // namespace Lamvex

#endif
