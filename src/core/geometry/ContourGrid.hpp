#ifndef LAMVEX_CORE_GEOMETRY_CONTOURGRID_HPP
#define LAMVEX_CORE_GEOMETRY_CONTOURGRID_HPP

// A uniform square grid over planar contours whose cells list the contour
// segments passing through them, so that proximity and crossing questions
// look at a few cells instead of every contour.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Point.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/geometry/Polyline.hpp"

namespace Lamvex::Geometry {

// The grid refers to the callers' point arrays: they must stay alive and
// unchanged while the grid is used. Coordinates are scaled integer units.
class ContourGrid
{
public:
    // Building widens the merged box by this much on every side (units).
    static constexpr coord_t box_margin = 16;
    // The most cells a grid gets; a finer resolution asked for is coarsened.
    static constexpr size_t max_cells = size_t(1) << 22;
    // A closed contour of fewer points encloses nothing (points).
    static constexpr size_t min_enclosing_points = 3;

    struct GridContour
    {
        const Point *begin = nullptr;
        const Point *end = nullptr;
        // An open contour has one segment fewer: its last point starts none.
        bool open = false;

        size_t size() const { return size_t(end - begin); }
        size_t segment_count() const { return open ? this->size() - 1 : this->size(); }
    };
    struct SegmentRef
    {
        size_t contour_index = 0;
        size_t segment_index = 0; // index of the segment's first point
    };
    struct CellRange
    {
        size_t begin = 0;
        size_t end = 0;
    };
    struct NearestPointResult
    {
        size_t contour_index = std::numeric_limits<size_t>::max();
        size_t segment_index = std::numeric_limits<size_t>::max();
        double signed_distance = std::numeric_limits<double>::max();
        double param = 0.;

        bool valid() const { return contour_index != std::numeric_limits<size_t>::max(); }
    };
    struct ClosestPoint
    {
        Point foot;
        double squared_distance = std::numeric_limits<double>::max();
        size_t contour_index = std::numeric_limits<size_t>::max();
        size_t segment_index = std::numeric_limits<size_t>::max(); // index of the segment's first point

        bool valid() const { return contour_index != std::numeric_limits<size_t>::max(); }
    };

    ContourGrid() = default;
    // An undefined box is replaced by the first contour point when building.
    explicit ContourGrid(const BoundingBox &initial_box) : m_bbox(initial_box) {}

    // Each build replaces the contours, cells and references; the box is not
    // reset but grows further (set_bbox first to start afresh).
    // A resolution below 1, or one giving more than max_cells cells, is raised (see resolution()).
    // @pre the points outlive the grid's use.
    void build(const std::vector<const Polygon *> &polygons, coord_t resolution);
    void build(const std::vector<Points> &point_lists, bool open, coord_t resolution);
    void build(const ExPolygons &regions, coord_t resolution);
    void build(const ExPolygon &region, coord_t resolution);
    void build(const Polygons &polygons, coord_t resolution);
    void build(const Polygons &polygons, const Polylines &polylines, coord_t resolution);

    void set_bbox(const BoundingBox &box) { m_bbox = box; }
    const BoundingBox &bbox() const { return m_bbox; }
    coord_t resolution() const { return m_resolution; }
    size_t rows() const { return m_rows; }
    size_t cols() const { return m_cols; }
    const std::vector<GridContour> &contours() const { return m_contours; }

    // The references of cell (row, column). @pre row < rows(), column < cols()
    std::pair<const SegmentRef *, const SegmentRef *> cell_refs(size_t row, size_t column) const
    {
        const CellRange &c = m_cells[row * m_cols + column];
        return {m_cell_refs.data() + c.begin, m_cell_refs.data() + c.end};
    }
    // The two end points of a segment; the last segment of a closed contour
    // ends at the contour's first point.
    std::pair<const Point &, const Point &> segment(const SegmentRef &ref) const
    {
        const GridContour &c = m_contours[ref.contour_index];
        const size_t next = ref.segment_index + 1 == c.size() ? 0 : ref.segment_index + 1;
        return {c.begin[ref.segment_index], c.begin[next]};
    }

    // Visits, in order from a to b, the cells the segment a-b passes through;
    // visit(row, column) returns whether to go on. Exact integer walk. Ends
    // outside bbox() are clamped onto it, which bends a segment that leaves
    // the box: only walks within the box see every cell.
    template<class Visitor> void walk_segment(const Point &a, const Point &b, Visitor &&visit) const;
    // Calls visit(row, column) for every cell that overlaps the box, rows then
    // columns in increasing order.
    template<class Visitor> void visit_box(const BoundingBox &box, Visitor &&visit) const;

    // The contour point nearest to p strictly closer than search_radius;
    // positive distances lie right of the segment's direction (outside a
    // counter-clockwise contour), negative ones left. A miss gives the
    // default result.
    NearestPointResult nearest_point(const Point &p, coord_t search_radius) const;
    // True when a contour feature lies strictly closer than search_radius;
    // then the signed distance and whether it is the inside of a segment
    // (rather than a contour point) are written. Nothing is written on false.
    bool signed_distance_near(const Point &p, coord_t search_radius, double &distance,
                              bool *on_segment = nullptr) const;

    // The point nearest to p on the closed contours of at least three points
    // (fewer enclose nothing and are left out), at any distance. On equal
    // distances the earliest contour, then the segment ending at its earliest
    // point wins, so the answer equals a walk over every segment. Without such
    // a contour the result is invalid with foot p.
    ClosestPoint closest_point(const Point &p) const;
    // Even-odd test over the closed contours of at least three points; a point
    // on a contour counts as inside.
    bool inside(const Point &p) const;

    // Calls visit(ref) for the segments listed in the cells the segment a-b
    // passes through, in walk order; a segment comes once per cell it shares
    // with a-b. visit returns whether to go on. Ends are clamped as in
    // walk_segment.
    template<class Visitor> void visit_segments_along(const Point &a, const Point &b, Visitor &&visit) const;
    // Calls visit(row, column) for the cells around p's (clamped) cell, ring
    // by ring, until every segment not yet listed lies farther from p than
    // sqrt(best_squared()).
    template<class Visitor, class BestSquared>
    void visit_rings(const Point &p, Visitor &&visit, BestSquared &&best_squared) const;

private:
    void index_contours(coord_t resolution);
    template<class Visitor> void walk_relative(Point a, Point b, Visitor &&visit) const;
    // The shared scan of the two distance queries.
    bool scan_nearest(const Point &p, coord_t search_radius, NearestPointResult &result, bool &on_segment) const;

    BoundingBox m_bbox;
    coord_t m_resolution = 0;
    size_t m_rows = 0;
    size_t m_cols = 0;
    std::vector<GridContour> m_contours;
    std::vector<SegmentRef> m_cell_refs;
    std::vector<CellRange> m_cells;
};

template<class Visitor> void ContourGrid::walk_segment(const Point &a, const Point &b, Visitor &&visit) const
{
    this->walk_relative(a - m_bbox.min, b - m_bbox.min, visit);
}

template<class Visitor> void ContourGrid::walk_relative(Point a, Point b, Visitor &&visit) const
{
    if (m_rows == 0 || m_cols == 0)
        return;
    const coord_t res = m_resolution;
    const coord_t max_x = res * coord_t(m_cols) - 1;
    const coord_t max_y = res * coord_t(m_rows) - 1;
    a.x = std::clamp<coord_t>(a.x, 0, max_x);
    a.y = std::clamp<coord_t>(a.y, 0, max_y);
    b.x = std::clamp<coord_t>(b.x, 0, max_x);
    b.y = std::clamp<coord_t>(b.y, 0, max_y);
    int64_t col = a.x / res, row = a.y / res;
    const int64_t end_col = b.x / res, end_row = b.y / res;
    if (!visit(size_t(row), size_t(col)) || (col == end_col && row == end_row))
        return;
    const int64_t dx = std::abs(b.x - a.x);
    const int64_t dy = std::abs(b.y - a.y);
    const bool right = a.x < b.x;
    const bool up = a.y < b.y;
    int64_t ex = right ? ((col + 1) * res - a.x) * dy : (a.x - col * res) * dy;
    int64_t ey = up ? ((row + 1) * res - a.y) * dx : (a.y - row * res) * dx;
    for (;;) {
        const bool corner = ex == ey;
        bool step_col = ex < ey;
        bool step_row = ex > ey;
        if (corner) {
            if (right && up) {
                step_col = step_row = true;
            } else if (right) {
                step_col = true;
            } else if (up) {
                step_row = true;
            } else {
                step_col = dx > 0;
                step_row = dy > 0;
            }
        }
        if (step_col && step_row) {
            col += right ? 1 : -1;
            row += up ? 1 : -1;
            ex = res * dy;
            ey = res * dx;
        } else if (step_col) {
            col += right ? 1 : -1;
            if (corner && !right && !up) {
                ex = res * dy;
            } else {
                ey -= ex;
                ex = res * dy;
            }
        } else if (step_row) {
            row += up ? 1 : -1;
            if (corner && !right && !up) {
                ey = res * dx;
            } else {
                ex -= ey;
                ey = res * dx;
            }
        } else {
            return; // a zero-length walk between different cells cannot happen; stop safely
        }
        if (col < 0 || row < 0 || col >= int64_t(m_cols) || row >= int64_t(m_rows))
            return;
        if (!visit(size_t(row), size_t(col)) || (col == end_col && row == end_row))
            return;
    }
}

template<class Visitor> void ContourGrid::visit_segments_along(const Point &a, const Point &b, Visitor &&visit) const
{
    this->walk_segment(a, b, [&](size_t row, size_t column) {
        const CellRange &c = m_cells[row * m_cols + column];
        for (size_t i = c.begin; i != c.end; ++i)
            if (!visit(m_cell_refs[i]))
                return false;
        return true;
    });
}

template<class Visitor, class BestSquared>
void ContourGrid::visit_rings(const Point &p, Visitor &&visit, BestSquared &&best_squared) const
{
    if (m_rows == 0 || m_cols == 0)
        return;
    const int64_t res = m_resolution;
    const int64_t rows = int64_t(m_rows), cols = int64_t(m_cols);
    const int64_t pc = std::clamp<int64_t>((p.x - m_bbox.min.x) / res, 0, cols - 1);
    const int64_t pr = std::clamp<int64_t>((p.y - m_bbox.min.y) / res, 0, rows - 1);
    const int64_t max_ring = std::max(rows, cols);
    for (int64_t k = 0; k <= max_ring; ++k) {
        // Segments not listed yet lie wholly outside the square of rings
        // 0..k-1 around p's (clamped) cell, so at least k - 1 cells from p.
        if (k > 0) {
            const double reach = double(k - 1) * double(res);
            if (best_squared() < reach * reach)
                return;
        }
        for (int64_t r = pr - k; r <= pr + k; ++r) {
            if (r < 0 || r >= rows)
                continue;
            const bool edge_row = r == pr - k || r == pr + k;
            for (int64_t c = pc - k; c <= pc + k; c += (edge_row || k == 0) ? 1 : 2 * k)
                if (c >= 0 && c < cols)
                    visit(size_t(r), size_t(c));
        }
    }
}

template<class Visitor> void ContourGrid::visit_box(const BoundingBox &box, Visitor &&visit) const
{
    if (m_rows == 0 || m_cols == 0)
        return;
    const coord_t res = m_resolution;
    const int64_t c0 = std::max<int64_t>(0, (box.min.x - m_bbox.min.x) / res);
    const int64_t c1 = std::min<int64_t>(int64_t(m_cols) - 1, (box.max.x - m_bbox.min.x - 1) / res);
    const int64_t r0 = std::max<int64_t>(0, (box.min.y - m_bbox.min.y) / res);
    const int64_t r1 = std::min<int64_t>(int64_t(m_rows) - 1, (box.max.y - m_bbox.min.y - 1) / res);
    for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c)
            visit(size_t(r), size_t(c));
}

} // namespace Lamvex::Geometry

#endif
