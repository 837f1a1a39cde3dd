#ifndef LAMVEX_CORE_MESH_MESHDETAIL_HPP
#define LAMVEX_CORE_MESH_MESHDETAIL_HPP

// Internal helpers of the mesh area: its log lines and the safe file writer.
// Not for use outside src/core/mesh.

#include "core/geometry/Polygon.hpp"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace Lamvex {
namespace mesh_detail {

enum class LogLevel { trace, debug, info, warning, error, fatal };

// One line of the process log. Never fails towards the caller.
void log_line(LogLevel level, const std::string &text);

// Number of error-level lines logged so far (tests count failures with it).
unsigned error_line_count();

// Counter-clockwise convex hull of integer points (monotone chain); fewer
// than three distinct points give an empty polygon.
Polygon convex_hull_of_points(Points pts);

template<class... Args> std::string cat(const Args &...args)
{
    std::ostringstream ss;
    (ss << ... << args);
    return ss.str();
}

// Writes a file through a temporary file in the destination folder, renamed
// into place on commit(). Every write is checked; the first failure is kept.
// Destroying an uncommitted writer removes the temporary file.
class SafeFileWriter
{
public:
    explicit SafeFileWriter(const std::string &path);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter &) = delete;
    SafeFileWriter &operator=(const SafeFileWriter &) = delete;

    bool  is_open() const { return m_file != nullptr; }
    FILE *file() { return m_file; }
    bool  write(const void *data, size_t size);
    bool  printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    bool  ok() const { return m_file != nullptr && m_ok; }
    // Flushes, closes and renames into place. False when anything failed.
    bool  commit();

private:
    std::string m_path;
    std::string m_tmp_path;
    FILE       *m_file = nullptr;
    bool        m_ok   = true;
};

} // namespace mesh_detail
} // namespace Lamvex

#endif
