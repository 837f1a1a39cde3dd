#ifndef LAMVEX_CORE_VORONOI_VORONOI_HPP
#define LAMVEX_CORE_VORONOI_VORONOI_HPP

// The Voronoi diagram of a list of segments, built by Boost.Polygon, checked
// for the defects the builder can produce and repaired by rebuilding from a
// rotated copy of the input. Readers always go through vertices(), edges()
// and cells(), which hide whether the builder's own diagram or an adopted
// (rotated-back or translated-back) copy is in use.
//
// Segment inputs of any record type are read through VoronoiSegmentTraits<T>:
// specialise it with static `Point low(const T&)` and `Point high(const T&)`
// for a new input type (Line is provided here; the wall generator's
// Arachne::WallSegmentRef in WallSegmentRef.hpp).

#include <cstdint>
#include <iterator>
#include <vector>

#include <boost/polygon/voronoi_diagram.hpp>

#include "core/geometry/Line.hpp"
#include "core/geometry/Point.hpp"
#include "core/geometry/WallSegmentRef.hpp"

namespace Lamvex {
namespace Geometry {

template<class T> struct VoronoiSegmentTraits;

template<> struct VoronoiSegmentTraits<Line>
{
    static const Point &low(const Line &l) { return l.a; }
    static const Point &high(const Line &l) { return l.b; }
};

class VoronoiDiagram
{
public:
    using coord_type = double;
    using diagram_type = boost::polygon::voronoi_diagram<double>;
    using vertex_type = diagram_type::vertex_type;
    using edge_type = diagram_type::edge_type;
    using cell_type = diagram_type::cell_type;

    enum class IssueType : int32_t {
        None = 0,
        NonFiniteVertex = 1,
        MissingVertex = 2,
        NonPlanar = 3,
        EdgeCrossesInput = 4,
        ParabolaWithoutFocus = 5,
        Unknown = 6,
    };
    using Issue = IssueType;

    enum class RepairState : int32_t {
        Valid = 0,
        Repaired = 1,
        RepairFailed = 2,
        Unchecked = 3,
    };

    VoronoiDiagram() = default;
    virtual ~VoronoiDiagram() = default;
    VoronoiDiagram(const VoronoiDiagram &) = delete;
    VoronoiDiagram &operator=(const VoronoiDiagram &) = delete;

    const std::vector<vertex_type> &vertices() const { return m_modified ? m_vertices : m_diagram.vertices(); }
    const std::vector<edge_type> &edges() const { return m_modified ? m_edges : m_diagram.edges(); }
    const std::vector<cell_type> &cells() const { return m_modified ? m_cells : m_diagram.cells(); }

    bool is_modified() const { return m_modified; }
    RepairState state() const { return m_state; }
    IssueType issue() const { return m_issue; }

    // Builds from any segment range (position in the range = source index).
    // Throws InvalidArgument when the input spans more than the builder's
    // 32-bit coordinate range allows.
    template<class It> void construct_from_segments(It first, It last, bool try_to_repair)
    {
        using T = typename std::iterator_traits<It>::value_type;
        Lines lines;
        for (It it = first; it != last; ++it)
            lines.emplace_back(VoronoiSegmentTraits<T>::low(*it), VoronoiSegmentTraits<T>::high(*it));
        construct_from_lines(lines, try_to_repair);
    }
    void construct_from_lines(const Lines &lines, bool try_to_repair);

    void clear();
    void adopt_diagram(diagram_type &diagram);

    IssueType repair_by_rotation(const Lines &lines);
    IssueType rebuild_rotated(const Lines &lines, double angle);

    // --- checks (they read through the accessors) ---
    IssueType detect_issues(const Lines &lines) const;
    IssueType detect_edge_issues() const;
    IssueType detect_segment_cell_issues(const Lines &lines) const;
    bool is_planar(const Lines &lines) const;
    // Orientation (-1, 0, +1) of two edges leaving the same vertex.
    static int orientation_of_edges(const edge_type &e1, const edge_type &e2, const Lines &lines);

    // Largest magnitude of an input coordinate relative to the local origin
    // that the builder (and a rotation of the input) can take.
    static constexpr coord_t max_local_coordinate = coord_t(1) << 30;

private:
    // Local origin for an input: (0, 0) when the input already lies in the
    // builder's safe range, else the centre of its bounding box.
    static Point local_origin(const Lines &lines);
    void translate_own(const Point &origin);

    diagram_type m_diagram;
    std::vector<vertex_type> m_vertices;
    std::vector<edge_type> m_edges;
    std::vector<cell_type> m_cells;
    bool m_modified = false;
    RepairState m_state = RepairState::Unchecked;
    IssueType m_issue = IssueType::Unknown;
};

// --- cell utilities ------------------------------------------------------------

using VD = VoronoiDiagram;

struct SegmentCellEdges
{
    Point segment_start;
    Point segment_end;
    const VD::edge_type *edge_begin = nullptr;
    const VD::edge_type *edge_end = nullptr;
};

inline bool cell_contains_segment(const VD::cell_type &cell) { return cell.contains_segment(); }
inline bool cell_contains_point(const VD::cell_type &cell) { return cell.contains_point(); }

bool vertex_is_finite(const VD::vertex_type &v);
bool vertex_in_coordinate_range(const VD::vertex_type &v);
Point vertex_to_point(const VD::vertex_type &v);
// Rotated about the origin; the reserved colour bits cleared, the user colour kept.
VD::vertex_type rotate_vertex(const VD::vertex_type &v, double angle);
Point rotate_point_rounded(const Point &p, double cos_a, double sin_a);
// Squared distance to the carrying line (unclamped projection), foot truncated.
double project_point_on_line(const Line &line, const Point &p, Point &foot);

// The source segment of a segment cell. InvalidArgument for a point cell,
// OutOfRange for a source index past the list.
Line get_source_segment(const VD::cell_type &cell, const Lines &lines);
// The point a point cell stands for. A single-point cell (only made for a
// zero-length input segment) gives that segment's point.
Point get_source_point(const VD::cell_type &cell, const Lines &lines);
SegmentCellEdges find_segment_cell_edges(const VD::cell_type &cell, const Lines &lines);

struct PointCellEdges
{
    Point source_point;
    const VD::edge_type *edge_begin = nullptr;
    const VD::edge_type *edge_end = nullptr;
};

// Edges of a point cell on the inner side of its polygon corner. `prev` and
// `next` are the polygon's points before and after the cell's source point.
PointCellEdges find_point_cell_edges(const VD::cell_type &cell, const Lines &lines, const Point &prev,
                                     const Point &next);
// The same with the cell's source point already resolved.
PointCellEdges find_point_cell_edges(const VD::cell_type &cell, const Point &source_point, const Point &prev,
                                     const Point &next);

// The polygon point a point cell of a diagram built from wall segment
// references stands for: the segment's own reference for its start point,
// the reference to the polygon's next point (wrapping) for its end point.
// RuntimeError for a single-point cell, InvalidArgument for a segment cell
// or another point category, OutOfRange for a source index past the range.
template<class It> Arachne::WallSegmentRef get_source_point_index(const VD::cell_type &cell, It first, It last)
{
    const auto cat = cell.source_category();
    if (cat == boost::polygon::SOURCE_CATEGORY_SINGLE_POINT)
        throw RuntimeError("Voronoi diagram is always constructed using segments, so cell.source_category() "
                           "shouldn't be SOURCE_CATEGORY_SINGLE_POINT!");
    if (cat >= boost::polygon::SOURCE_CATEGORY_INITIAL_SEGMENT)
        throw InvalidArgument("Voronoi cell doesn't contain a source point!");
    if (cat != boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT &&
        cat != boost::polygon::SOURCE_CATEGORY_SEGMENT_END_POINT)
        throw InvalidArgument("Function get_source_point_index() should only be called on point cells!");
    if (cell.source_index() >= std::size_t(std::distance(first, last)))
        throw OutOfRange("Voronoi cell source index is out of range!");
    const Arachne::WallSegmentRef &s = *std::next(first, std::ptrdiff_t(cell.source_index()));
    return cat == boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT ? s : s.next();
}

// find_point_cell_edges for wall segment references: the polygon's inner
// angle at the cell's point is taken from its neighbours in the polygon.
template<class It> PointCellEdges find_point_cell_edges(const VD::cell_type &cell, It first, It last)
{
    const Arachne::WallSegmentRef ref = get_source_point_index(cell, first, last);
    const Point p = ref.point();
    Point prev(0, 0), next(0, 0);
    if (ref.polygons) {
        Arachne::WallSegmentRef before = ref;
        const uint32_t n = uint32_t(ref.polygon().points.size());
        before.point_idx = ref.point_idx == 0 ? n - 1 : ref.point_idx - 1;
        prev = before.point();
        next = ref.next().point();
    }
    return find_point_cell_edges(cell, p, prev, next);
}

// Points along the parabolic edge between point site `source` and the
// segment a -> b, from `start` to `end`, about `step` apart, with marks where
// the transitioning angle is reached and at the apex. Throws InvalidArgument
// for a step that is not positive; a zero-length segment gives [start, end].
Points discretize_parabolic_edge(const Point &source, const Line &segment, const Point &start, const Point &end,
                                 coord_t step, float transitioning_angle);
inline Points discretize_parabolic_edge(const Point &source, const Arachne::WallSegmentRef &segment, const Point &start,
                                        const Point &end, coord_t step, float transitioning_angle)
{
    return discretize_parabolic_edge(source, Line(segment.start(), segment.end()), start, end, step,
                                     transitioning_angle);
}

template<class It> Lines voronoi_input_lines(It first, It last)
{
    using T = typename std::iterator_traits<It>::value_type;
    Lines lines;
    for (It it = first; it != last; ++it)
        lines.emplace_back(VoronoiSegmentTraits<T>::low(*it), VoronoiSegmentTraits<T>::high(*it));
    return lines;
}
template<class It> Line get_source_segment(const VD::cell_type &cell, It first, It last)
{
    return get_source_segment(cell, voronoi_input_lines(first, last));
}
template<class It> Point get_source_point(const VD::cell_type &cell, It first, It last)
{
    return get_source_point(cell, voronoi_input_lines(first, last));
}

// --- inside/outside classification ---------------------------------------------

enum class Side : std::size_t { Contour = 0, Inside = 1, Outside = 2, Unknown = 3 };

inline Side vertex_side(const VD::vertex_type &v) { return Side(v.color()); }
inline Side edge_side(const VD::edge_type &e) { return Side(e.color()); }
inline Side cell_side(const VD::cell_type &c) { return Side(c.color()); }

bool vertex_equals_point(const VD::vertex_type &v, const Point &p);
// Labels every vertex, edge and cell of a diagram built from the lines of
// closed contours (outer counter-clockwise, holes clockwise).
void classify_inside_outside(VoronoiDiagram &vd, const Lines &lines);

} // namespace Geometry
} // namespace Lamvex

#endif
