#ifndef LAMVEX_CORE_MESH_MESHDETAIL_HPP
#define LAMVEX_CORE_MESH_MESHDETAIL_HPP

// Internal helpers of the mesh area: its log lines, the face index check, the
// planar hull rule and the boundary of the file writers.
// Not for use outside src/core/mesh.

#include "core/geometry/Eigen.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/utils/AtomicFile.hpp"

#include <cstdio>
#include <functional>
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

// printf onto the stream of an atomic writer. A failure sets the stream's
// error flag, which commit() turns into a FileIOError.
void write_formatted(AtomicFileWriter &w, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// False once a write through the writer's stream has failed: long loops stop early.
inline bool stream_ok(AtomicFileWriter &w) { return w.stream() != nullptr && std::ferror(w.stream()) == 0; }

// The boundary of a writer whose contract answers bool: opens `path` through
// an AtomicFileWriter, lets `fill` write into it and commits. A FileIOError
// is logged once, as "<op>: Couldn't open <path> for writing: <reason>" or
// "<op>: Couldn't write <path>: <reason>", and answered with false; no
// temporary file is left behind either way.
bool write_file_reporting(const char *op, const std::string &path, const std::function<void(AtomicFileWriter &)> &fill);

} // namespace mesh_detail
} // namespace Lamvex

#endif
