#include "core/geometry/LineDistanceIndex.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

namespace Lamvex {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using Entry = std::pair<BBox, size_t>;

Vector2d nearest_on_segment(const Vector2d &p, const Vector2d &a, const Vector2d &b)
{
    const Vector2d ab = b - a;
    const double len2 = ab.squaredNorm();
    if (len2 <= 0)
        return a;
    const double t = std::clamp((p - a).dot(ab) / len2, 0., 1.);
    return a + ab * t;
}

} // namespace

struct LineDistanceIndex::Tree
{
    bgi::rtree<Entry, bgi::rstar<16>> rtree;
};

LineDistanceIndex::LineDistanceIndex(const ExPolygons &regions) : m_tree(std::make_unique<Tree>())
{
    const double unit = SCALE_UNIT_MM();
    auto add_ring = [&](const Polygon &ring) {
        const size_t n = ring.points.size();
        for (size_t i = 0; i < n; ++i) {
            const Point &a = ring.points[i];
            const Point &b = ring.points[(i + 1) % n];
            if (a == b)
                continue;
            m_edges.emplace_back(Vector2d(double(a.x) * unit, double(a.y) * unit),
                                 Vector2d(double(b.x) * unit, double(b.y) * unit));
        }
    };
    for (const ExPolygon &region : regions) {
        add_ring(region.contour);
        for (const Polygon &hole : region.holes)
            add_ring(hole);
    }
    std::vector<Entry> entries;
    entries.reserve(m_edges.size());
    for (size_t i = 0; i < m_edges.size(); ++i) {
        const auto &[a, b] = m_edges[i];
        entries.emplace_back(BBox(BPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                                  BPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y()))),
                             i);
    }
    m_tree->rtree = bgi::rtree<Entry, bgi::rstar<16>>(entries.begin(), entries.end());
}

LineDistanceIndex::~LineDistanceIndex() = default;
LineDistanceIndex::LineDistanceIndex(LineDistanceIndex &&) noexcept = default;
LineDistanceIndex &LineDistanceIndex::operator=(LineDistanceIndex &&) noexcept = default;

LineDistance LineDistanceIndex::signed_distance(const Vector2d &point) const
{
    LineDistance out{std::numeric_limits<double>::infinity(), npos, point};
    if (m_edges.empty())
        return out;
    const BPoint q(point.x(), point.y());
    double best2 = std::numeric_limits<double>::infinity();
    // Boxes come nearest first; once a box is farther than the best edge, no
    // later edge can be nearer.
    for (auto it = m_tree->rtree.qbegin(bgi::nearest(q, unsigned(m_edges.size()))); it != m_tree->rtree.qend(); ++it) {
        const double box_dist = bg::distance(q, it->first);
        if (box_dist * box_dist > best2)
            break;
        const auto &[a, b] = m_edges[it->second];
        const Vector2d c = nearest_on_segment(point, a, b);
        const double d2 = (c - point).squaredNorm();
        if (d2 < best2 || (d2 == best2 && it->second < out.edge)) {
            best2 = d2;
            out.edge = it->second;
            out.closest = c;
        }
    }
    // Parity of the edges crossed by the ray from the point towards +x.
    const BBox ray(BPoint(point.x(), point.y()), BPoint(std::numeric_limits<double>::max(), point.y()));
    size_t crossings = 0;
    for (auto it = m_tree->rtree.qbegin(bgi::intersects(ray)); it != m_tree->rtree.qend(); ++it) {
        const auto &[a, b] = m_edges[it->second];
        // Half-open rule: an edge counts when it spans the ray's y from one side.
        if ((a.y() > point.y()) != (b.y() > point.y())) {
            const double x = a.x() + (point.y() - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
            if (x > point.x())
                ++crossings;
        }
    }
    const double dist = std::sqrt(best2);
    out.distance = (crossings % 2 == 1) ? -dist : dist;
    return out;
}

} // namespace Lamvex
