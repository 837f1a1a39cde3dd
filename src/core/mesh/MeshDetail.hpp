#ifndef LAMVEX_CORE_MESH_MESHDETAIL_HPP
#define LAMVEX_CORE_MESH_MESHDETAIL_HPP

// Internal helpers of the mesh area: its log lines, the face index check, the
// planar hull rule and the safe file writer.
// Not for use outside src/core/mesh.

#include "core/geometry/Eigen.hpp"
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

// True when all three vertex indices of the face lie in [0, vertex_count).
inline bool face_valid(const Vector3i &f, size_t vertex_count)
{
    return f[0] >= 0 && f[1] >= 0 && f[2] >= 0 && size_t(f[0]) < vertex_count && size_t(f[1]) < vertex_count &&
           size_t(f[2]) < vertex_count;
}

// Number of error-level lines logged so far (tests count failures with it).
unsigned error_line_count();

// Geometry::convex_hull, except that points all on one line give an empty
// polygon instead of a two-point one: mesh outlines and bed hulls are areas.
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
