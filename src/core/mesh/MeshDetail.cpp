#include "core/mesh/MeshDetail.hpp"
#include "core/geometry/ConvexHull.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>

namespace Lamvex {
namespace mesh_detail {

static std::atomic<unsigned> g_error_lines{0};

void log_line(LogLevel level, const std::string &text)
{
    if (level >= LogLevel::error)
        ++g_error_lines;
    try {
        switch (level) {
        case LogLevel::trace: BOOST_LOG_TRIVIAL(trace) << text; break;
        case LogLevel::debug: BOOST_LOG_TRIVIAL(debug) << text; break;
        case LogLevel::info: BOOST_LOG_TRIVIAL(info) << text; break;
        case LogLevel::warning: BOOST_LOG_TRIVIAL(warning) << text; break;
        case LogLevel::error: BOOST_LOG_TRIVIAL(error) << text; break;
        case LogLevel::fatal: BOOST_LOG_TRIVIAL(fatal) << text; break;
        }
    } catch (...) {
        // Logging never fails towards the caller.
    }
}

Polygon convex_hull_of_points(Points pts)
{
    Polygon hull = Geometry::convex_hull(std::move(pts));
    if (hull.points.size() < 3)
        hull.points.clear();
    return hull;
}

unsigned error_line_count() { return g_error_lines.load(); }

void write_formatted(AtomicFileWriter &w, const char *fmt, ...)
{
    FILE *f = w.stream();
    if (f == nullptr || std::ferror(f))
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
}

namespace {

std::string reason_of(const FileIOError &ex)
{
    return ex.error_number() != 0 ? std::string(std::strerror(ex.error_number())) : std::string(ex.what());
}

} // namespace

bool write_file_reporting(const char *op, const std::string &path, const std::function<void(AtomicFileWriter &)> &fill)
{
    std::optional<AtomicFileWriter> w;
    try {
        w.emplace(path);
    } catch (const FileIOError &ex) {
        log_line(LogLevel::error, cat(op, ": Couldn't open ", path, " for writing: ", reason_of(ex)));
        return false;
    }
    try {
        fill(*w);
        w->commit();
    } catch (const FileIOError &ex) {
        log_line(LogLevel::error, cat(op, ": Couldn't write ", path, ": ", reason_of(ex)));
        return false;
    }
    return true;
}

} // namespace mesh_detail
} // namespace Lamvex
