#include "core/mesh/MeshDetail.hpp"
#include "core/geometry/ConvexHull.hpp"
#include "core/utils/Logging.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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

SafeFileWriter::SafeFileWriter(const std::string &path) : m_path(path)
{
    if (path.empty())
        return;
    // Temporary file beside the destination, so the rename stays on one file system.
    std::string tmpl = path + ".tmp.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0)
        return;
    m_tmp_path.assign(buf.data());
    m_file = ::fdopen(fd, "wb");
    if (m_file == nullptr) {
        ::close(fd);
        ::unlink(m_tmp_path.c_str());
        m_tmp_path.clear();
    }
}

SafeFileWriter::~SafeFileWriter()
{
    if (m_file != nullptr) {
        ::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_tmp_path.empty())
        ::unlink(m_tmp_path.c_str());
}

bool SafeFileWriter::write(const void *data, size_t size)
{
    if (m_file == nullptr || !m_ok)
        return false;
    if (size > 0 && ::fwrite(data, 1, size, m_file) != size)
        m_ok = false;
    return m_ok;
}

bool SafeFileWriter::printf(const char *fmt, ...)
{
    if (m_file == nullptr || !m_ok)
        return false;
    va_list ap;
    va_start(ap, fmt);
    int r = ::vfprintf(m_file, fmt, ap);
    va_end(ap);
    if (r < 0)
        m_ok = false;
    return m_ok;
}

bool SafeFileWriter::commit()
{
    if (m_file == nullptr)
        return false;
    bool ok = m_ok;
    if (::fflush(m_file) != 0)
        ok = false;
    if (ok && ::fsync(::fileno(m_file)) != 0 && errno != EINVAL && errno != EROFS)
        ok = false;
    if (::fclose(m_file) != 0)
        ok = false;
    m_file = nullptr;
    if (ok && ::rename(m_tmp_path.c_str(), m_path.c_str()) != 0)
        ok = false;
    if (ok)
        m_tmp_path.clear(); // renamed: nothing left to remove
    m_ok = ok;
    return ok;
}

} // namespace mesh_detail
} // namespace Lamvex
