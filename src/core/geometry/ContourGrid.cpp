#include "core/geometry/ContourGrid.hpp"

#include <algorithm>
#include <cmath>

#include "core/geometry/Line.hpp"

namespace Lamvex::Geometry {

namespace {

// A polyline whose last point repeats its first is a closed contour without
// the repeated point.
ContourGrid::GridContour polyline_contour(const Points &pts)
{
    ContourGrid::GridContour c{pts.data(), pts.data() + pts.size(), true};
    if (pts.front() == pts.back()) {
        c.open = false;
        --c.end;
    }
    return c;
}

ContourGrid::GridContour closed_contour(const Points &pts) { return {pts.data(), pts.data() + pts.size(), false}; }

} // namespace

void ContourGrid::build(const std::vector<const Polygon *> &polygons, coord_t resolution)
{
    m_contours.clear();
    size_t n = 0;
    for (const Polygon *p : polygons)
        n += p->points.empty() ? 0 : 1;
    m_contours.reserve(n);
    for (const Polygon *p : polygons)
        if (!p->points.empty())
            m_contours.push_back(closed_contour(p->points));
    this->index_contours(resolution);
}

void ContourGrid::build(const std::vector<Points> &point_lists, bool open, coord_t resolution)
{
    m_contours.clear();
    size_t n = 0;
    for (const Points &pts : point_lists)
        n += pts.size() >= 2 ? 1 : 0;
    m_contours.reserve(n);
    for (const Points &pts : point_lists)
        if (pts.size() >= 2)
            m_contours.push_back(open ? polyline_contour(pts) : closed_contour(pts));
    this->index_contours(resolution);
}

void ContourGrid::build(const ExPolygons &regions, coord_t resolution)
{
    m_contours.clear();
    size_t n = 0;
    for (const ExPolygon &ex : regions) {
        n += ex.contour.points.empty() ? 0 : 1;
        for (const Polygon &h : ex.holes)
            n += h.points.empty() ? 0 : 1;
    }
    m_contours.reserve(n);
    for (const ExPolygon &ex : regions) {
        if (!ex.contour.points.empty())
            m_contours.push_back(closed_contour(ex.contour.points));
        for (const Polygon &h : ex.holes)
            if (!h.points.empty())
                m_contours.push_back(closed_contour(h.points));
    }
    this->index_contours(resolution);
}

void ContourGrid::build(const ExPolygon &region, coord_t resolution)
{
    m_contours.clear();
    m_contours.reserve(1 + region.holes.size());
    if (!region.contour.points.empty())
        m_contours.push_back(closed_contour(region.contour.points));
    for (const Polygon &h : region.holes)
        if (!h.points.empty())
            m_contours.push_back(closed_contour(h.points));
    this->index_contours(resolution);
}

void ContourGrid::build(const Polygons &polygons, coord_t resolution)
{
    m_contours.clear();
    size_t n = 0;
    for (const Polygon &p : polygons)
        n += p.points.empty() ? 0 : 1;
    m_contours.reserve(n);
    for (const Polygon &p : polygons)
        if (!p.points.empty())
            m_contours.push_back(closed_contour(p.points));
    this->index_contours(resolution);
}

void ContourGrid::build(const Polygons &polygons, const Polylines &polylines, coord_t resolution)
{
    m_contours.clear();
    size_t n = 0;
    for (const Polyline &pl : polylines)
        n += pl.points.size() >= 2 ? 1 : 0;
    for (const Polygon &p : polygons)
        n += p.points.size() >= 2 ? 1 : 0;
    m_contours.reserve(n);
    for (const Polyline &pl : polylines)
        if (pl.points.size() >= 2)
            m_contours.push_back(polyline_contour(pl.points));
    for (const Polygon &p : polygons)
        if (p.points.size() >= 2)
            m_contours.push_back(closed_contour(p.points));
    this->index_contours(resolution);
}

void ContourGrid::index_contours(coord_t resolution)
{
    for (const GridContour &c : m_contours)
        for (const Point *p = c.begin; p != c.end; ++p)
            m_bbox.merge(*p);
    m_bbox.min.x -= box_margin;
    m_bbox.min.y -= box_margin;
    m_bbox.max.x += box_margin;
    m_bbox.max.y += box_margin;
    // The grid only indexes the contours: a coarser one answers the same, so
    // a resolution below one unit or one that would make more than
    // max_cells cells is raised instead of dividing by zero or exhausting memory.
    resolution = std::max<coord_t>(resolution, 1);
    const double width = double(m_bbox.max.x - m_bbox.min.x), height = double(m_bbox.max.y - m_bbox.min.y);
    while ((width / double(resolution) + 1.) * (height / double(resolution) + 1.) > double(max_cells))
        resolution *= 2;
    m_resolution = resolution;
    m_cols = size_t((m_bbox.max.x - m_bbox.min.x + resolution - 1) / resolution);
    m_rows = size_t((m_bbox.max.y - m_bbox.min.y + resolution - 1) / resolution);
    m_cells.assign(m_rows * m_cols, CellRange{});
    m_cell_refs.clear();

    // Two passes over the same walks: count per cell, then fill the ranges.
    auto walk_all = [this](auto &&on_cell) {
        for (size_t ci = 0; ci < m_contours.size(); ++ci) {
            const GridContour &c = m_contours[ci];
            const size_t n = c.size();
            const size_t segments = c.segment_count();
            for (size_t si = 0; si < segments; ++si) {
                const Point &a = c.begin[si];
                const Point &b = c.begin[si + 1 == n ? 0 : si + 1];
                this->walk_segment(a, b, [&](size_t row, size_t col) {
                    on_cell(m_cells[row * m_cols + col], ci, si);
                    return true;
                });
            }
        }
    };
    walk_all([](CellRange &cell, size_t, size_t) { ++cell.end; });
    size_t sum = 0;
    for (CellRange &cell : m_cells) {
        cell.begin = sum;
        sum += cell.end;
        cell.end = sum;
    }
    constexpr size_t none = std::numeric_limits<size_t>::max();
    m_cell_refs.assign(sum, SegmentRef{none, none});
    for (CellRange &cell : m_cells)
        cell.end = cell.begin;
    walk_all([this](CellRange &cell, size_t ci, size_t si) { m_cell_refs[cell.end++] = SegmentRef{ci, si}; });
}

bool ContourGrid::scan_nearest(const Point &query, coord_t r, NearestPointResult &result, bool &on_segment) const
{
    if (m_rows == 0 || m_cols == 0)
        return false;
    const Point p = query - m_bbox.min;
    if (p.x + r < 0 || p.y + r < 0)
        return false;
    const int64_t c0 = std::max<int64_t>(p.x - r, 0) / m_resolution;
    const int64_t c1 = std::min<int64_t>((p.x + r) / m_resolution, int64_t(m_cols) - 1);
    const int64_t r0 = std::max<int64_t>(p.y - r, 0) / m_resolution;
    const int64_t r1 = std::min<int64_t>((p.y + r) / m_resolution, int64_t(m_rows) - 1);
    if (c1 < c0 || r1 < r0)
        return false;
    double best = double(r);
    bool found = false;
    for (int64_t row = r0; row <= r1; ++row)
        for (int64_t col = c0; col <= c1; ++col) {
            auto [it, end] = this->cell_refs(size_t(row), size_t(col));
            for (; it != end; ++it) {
                const GridContour &c = m_contours[it->contour_index];
                const size_t si = it->segment_index;
                const Point &a = c.begin[si];
                const Point &b = c.begin[si + 1 == c.size() ? 0 : si + 1];
                const int64_t sx = b.x - a.x, sy = b.y - a.y;
                const int64_t vx = query.x - a.x, vy = query.y - a.y;
                const int64_t vs = vx * sx + vy * sy;
                const int64_t ss = sx * sx + sy * sy;
                if (vs < 0) {
                    const double d = std::sqrt(double(vx * vx + vy * vy));
                    if (d < best) {
                        const Point &prev = c.begin[si == 0 ? c.size() - 1 : si - 1];
                        const int64_t ux = a.x - prev.x, uy = a.y - prev.y;
                        if (vx * ux + vy * uy > 0) {
                            best = d;
                            const int64_t turn = ux * sy - uy * sx;
                            result = {it->contour_index, si, turn > 0 ? d : -d, 0.};
                            on_segment = false;
                            found = true;
                        }
                    }
                } else if (vs <= ss && ss > 0) {
                    const int64_t cross = vx * sy - vy * sx;
                    const double d = std::abs(double(cross)) / std::sqrt(double(ss));
                    if (d < best) {
                        best = d;
                        const double sign = cross > 0 ? 1. : cross < 0 ? -1. : 0.;
                        result = {it->contour_index, si, sign * d, double(vs) / double(ss)};
                        on_segment = true;
                        found = true;
                    }
                }
            }
        }
    return found;
}

ContourGrid::NearestPointResult ContourGrid::nearest_point(const Point &p, coord_t search_radius) const
{
    NearestPointResult result;
    bool on_segment = false;
    if (!this->scan_nearest(p, search_radius, result, on_segment))
        return NearestPointResult{};
    return result;
}

bool ContourGrid::signed_distance_near(const Point &p, coord_t search_radius, double &distance, bool *on_segment) const
{
    NearestPointResult result;
    bool seg = false;
    if (!this->scan_nearest(p, search_radius, result, seg))
        return false;
    distance = result.signed_distance;
    if (on_segment)
        *on_segment = seg;
    return true;
}

ContourGrid::ClosestPoint ContourGrid::closest_point(const Point &p) const
{
    ClosestPoint best;
    best.foot = p;
    // The order of a walk over every segment: contour, then the segment's end point.
    std::pair<size_t, size_t> best_key(std::numeric_limits<size_t>::max(), 0);
    const auto visit = [&](size_t row, size_t column) {
        const CellRange &cell = m_cells[row * m_cols + column];
        for (size_t i = cell.begin; i != cell.end; ++i) {
            const SegmentRef &ref = m_cell_refs[i];
            const GridContour &c = m_contours[ref.contour_index];
            if (c.open || c.size() < min_enclosing_points)
                continue;
            const size_t next = ref.segment_index + 1 == c.size() ? 0 : ref.segment_index + 1;
            const std::pair<size_t, size_t> key(ref.contour_index, next);
            Point foot;
            const double d2 = project_point_on_segment(Line(c.begin[ref.segment_index], c.begin[next]), p, &foot);
            if (d2 < best.squared_distance || (d2 == best.squared_distance && key < best_key)) {
                best = ClosestPoint{foot, d2, ref.contour_index, ref.segment_index};
                best_key = key;
            }
        }
    };
    this->visit_rings(p, visit, [&] { return best.squared_distance; });
    return best;
}

bool ContourGrid::inside(const Point &p) const
{
    // The box holds every contour point, so nothing outside it is enclosed.
    if (m_rows == 0 || m_cols == 0 || p.x < m_bbox.min.x || p.y < m_bbox.min.y || p.x > m_bbox.max.x ||
        p.y > m_bbox.max.y)
        return false;
    const int64_t res = m_resolution;
    const size_t pc = size_t(std::min<int64_t>((p.x - m_bbox.min.x) / res, int64_t(m_cols) - 1));
    const size_t pr = size_t(std::min<int64_t>((p.y - m_bbox.min.y) / res, int64_t(m_rows) - 1));
    // Every segment through p is listed in p's cell, and every crossing of
    // the ray from p towards +x lies in a cell of p's row from p's column on.
    std::vector<std::pair<size_t, size_t>> crossings;
    for (size_t col = pc; col < m_cols; ++col) {
        const CellRange &cell = m_cells[pr * m_cols + col];
        for (size_t i = cell.begin; i != cell.end; ++i) {
            const SegmentRef &ref = m_cell_refs[i];
            const GridContour &c = m_contours[ref.contour_index];
            if (c.open || c.size() < min_enclosing_points)
                continue;
            const auto [a, b] = this->segment(ref);
            const int128_t side = cross2_exact(b - a, p - a);
            if (col == pc && side == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
                std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y))
                return true; // on a contour
            if ((a.y > p.y) != (b.y > p.y) && (b.y > a.y ? side > 0 : side < 0))
                crossings.emplace_back(ref.contour_index, ref.segment_index);
        }
    }
    std::sort(crossings.begin(), crossings.end());
    const size_t count = size_t(std::unique(crossings.begin(), crossings.end()) - crossings.begin());
    return count % 2 == 1;
}

} // namespace Lamvex::Geometry
