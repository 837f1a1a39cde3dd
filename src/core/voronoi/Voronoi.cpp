#include "core/voronoi/Voronoi.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include <boost/log/trivial.hpp>
// The exact fallback of the parabola predicates; its header warns spuriously.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/multiprecision/cpp_int.hpp>
#include <boost/polygon/voronoi_builder.hpp>

#include "core/utils/Exception.hpp"
#include "core/geometry/Angles.hpp"

namespace Lamvex {
namespace Geometry {

using vertex_type = VD::vertex_type;
using edge_type = VD::edge_type;
using cell_type = VD::cell_type;

// --- cell utilities ----------------------------------------------------------------

bool vertex_is_finite(const vertex_type &v) { return std::isfinite(v.x()) && std::isfinite(v.y()); }

bool vertex_in_coordinate_range(const vertex_type &v)
{
    constexpr double lim = 9.223372036854776e18;
    return vertex_is_finite(v) && v.x() >= -lim && v.x() <= lim && v.y() >= -lim && v.y() <= lim;
}

namespace {
// Rounds half away from zero; out-of-range and NaN coordinates saturate so a
// damaged vertex never converts with undefined behaviour.
coord_t round_saturated(double v)
{
    if (std::isnan(v))
        return std::numeric_limits<coord_t>::min();
    const double r = std::round(v);
    if (r >= 9.2233720368547758e18)
        return std::numeric_limits<coord_t>::max();
    if (r <= -9.2233720368547758e18)
        return std::numeric_limits<coord_t>::min();
    return coord_t(r);
}

vertex_type make_vertex(double x, double y, const vertex_type &like, std::size_t user_colour)
{
    vertex_type v(x, y);
    v.incident_edge(const_cast<edge_type *>(like.incident_edge()));
    v.color(user_colour);
    return v;
}
} // namespace

Point vertex_to_point(const vertex_type &v) { return Point(round_saturated(v.x()), round_saturated(v.y())); }

vertex_type rotate_vertex(const vertex_type &v, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return make_vertex(v.x() * c - v.y() * s, v.x() * s + v.y() * c, v, v.color());
}

Point rotate_point_rounded(const Point &p, double c, double s)
{
    return Point(round_saturated(double(p.x) * c - double(p.y) * s),
                 round_saturated(double(p.y) * c + double(p.x) * s));
}

double project_point_on_line(const Line &line, const Point &p, Point &foot)
{
    const double abx = double(line.b.x) - double(line.a.x), aby = double(line.b.y) - double(line.a.y);
    const double apx = double(p.x) - double(line.a.x), apy = double(p.y) - double(line.a.y);
    const double l = abx * abx + aby * aby;
    if (l != 0.) {
        const double t = (apx * abx + apy * aby) / l;
        foot = Point(coord_t(double(line.a.x) + t * abx), coord_t(double(line.a.y) + t * aby));
        const double dx = t * abx - apx, dy = t * aby - apy;
        return dx * dx + dy * dy;
    }
    foot = line.a;
    return apx * apx + apy * apy;
}

Line get_source_segment(const cell_type &cell, const Lines &lines)
{
    if (!cell.contains_segment())
        throw InvalidArgument("Voronoi cell doesn't contain a source segment!");
    if (cell.source_index() >= lines.size())
        throw OutOfRange("Voronoi cell source index is out of range!");
    return lines[cell.source_index()];
}

Point get_source_point(const cell_type &cell, const Lines &lines)
{
    const auto cat = cell.source_category();
    if (cat == boost::polygon::SOURCE_CATEGORY_SINGLE_POINT) {
        // Zero-length input segments are given to the builder as single
        // points (it cannot take a segment without length).
        if (cell.source_index() < lines.size() && lines[cell.source_index()].a == lines[cell.source_index()].b)
            return lines[cell.source_index()].a;
        throw RuntimeError("Voronoi diagram is always constructed using segments, so cell.source_category() "
                           "shouldn't be SOURCE_CATEGORY_SINGLE_POINT!");
    }
    if (cat >= 8)
        throw InvalidArgument("Voronoi cell doesn't contain a source point!");
    if (cat != boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT &&
        cat != boost::polygon::SOURCE_CATEGORY_SEGMENT_END_POINT)
        throw InvalidArgument("Function get_source_point() should only be called on point cells!");
    if (cell.source_index() >= lines.size())
        throw OutOfRange("Voronoi cell source index is out of range!");
    const Line &l = lines[cell.source_index()];
    return cat == boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT ? l.a : l.b;
}

SegmentCellEdges find_segment_cell_edges(const cell_type &cell, const Lines &lines)
{
    const Line seg = get_source_segment(cell, lines);
    SegmentCellEdges out;
    out.segment_start = seg.b;
    out.segment_end = seg.a;
    const edge_type *first = cell.incident_edge();
    if (!first)
        return out;
    bool seen_start = false, after_start = false, end_before_start = false;
    const edge_type *e = first;
    do {
        if (e->is_finite()) {
            const Point q0 = vertex_to_point(*e->vertex0()), q1 = vertex_to_point(*e->vertex1());
            if (q0 == out.segment_start && !after_start) {
                out.edge_begin = e;
                seen_start = true;
            } else if (seen_start) {
                after_start = true;
            }
            if (q1 == out.segment_end && (out.edge_end == nullptr || end_before_start)) {
                out.edge_end = e;
                end_before_start = !after_start;
            }
        }
        e = e->next();
    } while (e != first && e != nullptr);
    return out;
}

PointCellEdges find_point_cell_edges(const cell_type &cell, const Lines &lines, const Point &prev, const Point &next)
{
    return find_point_cell_edges(cell, get_source_point(cell, lines), prev, next);
}

PointCellEdges find_point_cell_edges(const cell_type &cell, const Point &source_point, const Point &prev,
                                     const Point &next)
{
    PointCellEdges out;
    out.source_point = source_point;
    const edge_type *e = cell.incident_edge();
    if (!e || !e->is_finite() || !vertex_in_coordinate_range(*e->vertex0()) ||
        !vertex_in_coordinate_range(*e->vertex1()))
        return out;
    const Point &p = out.source_point;
    const Point q =
        vertex_to_point(*e->vertex0()) == p ? vertex_to_point(*e->vertex1()) : vertex_to_point(*e->vertex0());
    if (!direction_precedes_ccw(prev, p, next, q))
        return out;
    const edge_type *it = e;
    do {
        if (it->vertex1() && vertex_to_point(*it->vertex1()) == p) {
            out.edge_begin = it->next();
            out.edge_end = it;
        }
        it = it->next();
    } while (it != e && it != nullptr);
    return out;
}

Points discretize_parabolic_edge(const Point &source, const Line &segment, const Point &start, const Point &end,
                                 coord_t step, float transitioning_angle)
{
    if (step <= 0)
        throw InvalidArgument("discretize_parabolic_edge: the step must be positive");
    const Point &A = segment.a, &B = segment.b;
    const Point ab = B - A;
    const coord_t L = coord_t(std::sqrt(double(ab.x * ab.x + ab.y * ab.y)));
    // A zero-length directrix has no parabola: the edge is a straight bisector.
    if (L == 0)
        return {start, end};
    auto dotp = [](const Point &u, const Point &v) { return u.x * v.x + u.y * v.y; };
    const coord_t sx = dotp(start - A, ab) / L, ex = dotp(end - A, ab) / L, px = dotp(source - A, ab) / L;
    const coord_t sxex = ex - sx;
    Point F = A;
    const double ab2 = double(ab.x) * double(ab.x) + double(ab.y) * double(ab.y);
    if (ab2 != 0.) {
        const double t = double(dotp(source - A, ab)) / ab2;
        F = Point(coord_t(double(A.x) + t * double(ab.x)), coord_t(double(A.y) + t * double(ab.y)));
    }
    const coord_t d =
        coord_t(std::sqrt(double((F.x - source.x) * (F.x - source.x) + (F.y - source.y) * (F.y - source.y))));
    double c = -double(F.y - source.y), s = double(F.x - source.x);
    const double len = std::sqrt(c * c + s * s);
    if (len > 0.) {
        c /= len;
        s /= len;
    }
    auto W = [&](double x, double y) {
        return Point(coord_t(std::round(x * c - y * s)) + F.x, coord_t(std::round(x * s + y * c)) + F.y);
    };
    if (d == 0)
        return {start, end};
    const double bound = std::atan(0.5 * double(transitioning_angle));
    coord_t msx = coord_t(-bound * double(d)), mex = coord_t(bound * double(d));
    const coord_t h = d / 2 + msx * msx / (2 * d);
    Point marking_start = W(double(msx), double(h)), marking_end = W(double(mex), double(h));
    const coord_t dir = sx > ex ? -1 : 1;
    if (dir < 0) {
        std::swap(marking_start, marking_end);
        std::swap(msx, mex);
    }
    bool add_start = (sx - px) * dir < msx * dir && msx * dir < (ex - px) * dir;
    bool add_end = (sx - px) * dir < mex * dir && mex * dir < (ex - px) * dir;
    const Point apex = W(0., double(d / 2));
    bool add_apex = (sx - px) * dir < 0 && (ex - px) * dir > 0;
    if (add_start && add_end && !add_apex)
        BOOST_LOG_TRIVIAL(warning) << "Failing to discretize parabola! Must add an apex or one of the endpoints.";
    const int32_t n = int32_t(std::lround(std::abs(double(ex - sx)) / double(step)));
    Points out{start};
    for (int32_t k = 1; k < n; ++k) {
        const coord_t x = sx + (sxex * k) / n - px;
        const coord_t y = x * x / (2 * d) + d / 2;
        if (add_start && msx * dir < x * dir) {
            out.push_back(marking_start);
            add_start = false;
        }
        if (add_apex && x * dir > 0) {
            out.push_back(apex);
            add_apex = false;
        }
        if (add_end && mex * dir < x * dir) {
            out.push_back(marking_end);
            add_end = false;
        }
        out.push_back(W(double(x), double(y)));
    }
    if (add_apex)
        out.push_back(apex);
    if (add_end)
        out.push_back(marking_end);
    out.push_back(end);
    return out;
}

// --- construction -------------------------------------------------------------------

namespace {

const double REPAIR_ANGLES[4] = {0.5235987755982988, 0.6283185307179586, 0.4487989505128276, 0.28559933214452665};

void build_library_diagram(VD::diagram_type &out, const Lines &local_lines)
{
    boost::polygon::default_voronoi_builder builder;
    for (const Line &l : local_lines) {
        if (l.a == l.b)
            builder.insert_point(int32_t(l.a.x), int32_t(l.a.y));
        else
            builder.insert_segment(int32_t(l.a.x), int32_t(l.a.y), int32_t(l.b.x), int32_t(l.b.y));
    }
    builder.construct(&out);
}

Lines to_local(const Lines &lines, const Point &origin)
{
    Lines out;
    out.reserve(lines.size());
    for (const Line &l : lines)
        out.emplace_back(l.a - origin, l.b - origin);
    return out;
}

} // namespace

Point VoronoiDiagram::local_origin(const Lines &lines)
{
    if (lines.empty())
        return Point(0, 0);
    coord_t minx = std::numeric_limits<coord_t>::max(), miny = minx;
    coord_t maxx = std::numeric_limits<coord_t>::min(), maxy = maxx;
    for (const Line &l : lines)
        for (const Point &p : {l.a, l.b}) {
            minx = std::min(minx, p.x);
            miny = std::min(miny, p.y);
            maxx = std::max(maxx, p.x);
            maxy = std::max(maxy, p.y);
        }
    const coord_t lim = max_local_coordinate;
    if (minx >= -lim && maxx <= lim && miny >= -lim && maxy <= lim)
        return Point(0, 0);
    // Far from the origin: build about the centre of the input instead of
    // silently dropping the high bits of the coordinates.
    const int128_t cx = (int128_t(minx) + int128_t(maxx)) / 2, cy = (int128_t(miny) + int128_t(maxy)) / 2;
    if (int128_t(maxx) - cx > lim || cx - int128_t(minx) > lim || int128_t(maxy) - cy > lim ||
        cy - int128_t(miny) > lim)
        throw InvalidArgument("Voronoi diagram input spans more than " + std::to_string(2 * lim) +
                              " scaled units, beyond the range of the segment Voronoi builder");
    return Point(coord_t(cx), coord_t(cy));
}

void VoronoiDiagram::translate_own(const Point &origin)
{
    if (origin == Point(0, 0))
        return;
    for (vertex_type &v : m_vertices)
        v = make_vertex(v.x() + double(origin.x), v.y() + double(origin.y), v, v.color());
}

void VoronoiDiagram::clear()
{
    m_vertices.clear();
    m_edges.clear();
    m_cells.clear();
    m_modified = false;
    m_diagram.clear();
    m_state = RepairState::Unchecked;
    m_issue = IssueType::Unknown;
}

void VoronoiDiagram::adopt_diagram(diagram_type &src)
{
    m_vertices.clear();
    m_edges.clear();
    m_cells.clear();
    m_vertices.reserve(src.vertices().size());
    m_edges.reserve(src.edges().size());
    m_cells.reserve(src.cells().size());
    for (const vertex_type &v : src.vertices()) {
        vertex_type nv(v.x(), v.y());
        nv.color(v.color());
        m_vertices.push_back(nv);
    }
    for (const edge_type &e : src.edges()) {
        edge_type ne(e.is_linear(), e.is_primary());
        ne.color(e.color());
        m_edges.push_back(ne);
    }
    for (const cell_type &c : src.cells()) {
        cell_type nc(c.source_index(), c.source_category());
        nc.color(c.color());
        m_cells.push_back(nc);
    }
    const vertex_type *v0 = src.vertices().empty() ? nullptr : &src.vertices().front();
    const edge_type *e0 = src.edges().empty() ? nullptr : &src.edges().front();
    const cell_type *c0 = src.cells().empty() ? nullptr : &src.cells().front();
    auto map_edge = [&](const edge_type *e) -> edge_type * { return e ? &m_edges[size_t(e - e0)] : nullptr; };
    auto map_vertex = [&](const vertex_type *v) -> vertex_type * { return v ? &m_vertices[size_t(v - v0)] : nullptr; };
    auto map_cell = [&](const cell_type *c) -> cell_type * { return c ? &m_cells[size_t(c - c0)] : nullptr; };
    for (size_t i = 0; i < src.edges().size(); ++i) {
        const edge_type &se = src.edges()[i];
        edge_type &de = m_edges[i];
        de.cell(map_cell(se.cell()));
        de.vertex0(map_vertex(se.vertex0()));
        de.twin(map_edge(se.twin()));
        de.next(map_edge(se.next()));
        de.prev(map_edge(se.prev()));
    }
    for (size_t i = 0; i < src.cells().size(); ++i)
        m_cells[i].incident_edge(map_edge(src.cells()[i].incident_edge()));
    for (size_t i = 0; i < src.vertices().size(); ++i)
        m_vertices[i].incident_edge(map_edge(src.vertices()[i].incident_edge()));
    src.clear();
    m_diagram.clear();
    m_modified = true;
}

void VoronoiDiagram::construct_from_lines(const Lines &lines, bool try_to_repair)
{
    clear();
    const Point origin = local_origin(lines);
    if (origin == Point(0, 0)) {
        build_library_diagram(m_diagram, lines);
    } else {
        diagram_type tmp;
        build_library_diagram(tmp, to_local(lines, origin));
        adopt_diagram(tmp);
        translate_own(origin);
    }
    if (!try_to_repair) {
        m_state = RepairState::Unchecked;
        m_issue = IssueType::Unknown;
        return;
    }
    const IssueType found = detect_issues(lines);
    if (found == IssueType::None) {
        m_issue = IssueType::None;
        m_state = RepairState::Valid;
        return;
    }
    m_issue = found;
    switch (found) {
    case IssueType::NonFiniteVertex:
        BOOST_LOG_TRIVIAL(warning)
            << "Detected finite Voronoi vertex with non finite vertex, input polygons will be rotated back and forth.";
        break;
    case IssueType::MissingVertex:
        BOOST_LOG_TRIVIAL(warning) << "Detected missing Voronoi vertex, input polygons will be rotated back and forth.";
        break;
    case IssueType::NonPlanar:
        BOOST_LOG_TRIVIAL(warning)
            << "Detected non-planar Voronoi diagram, input polygons will be rotated back and forth.";
        break;
    case IssueType::EdgeCrossesInput:
        BOOST_LOG_TRIVIAL(warning)
            << "Detected Voronoi edge intersecting input segment, input polygons will be rotated back and forth.";
        break;
    case IssueType::ParabolaWithoutFocus:
        BOOST_LOG_TRIVIAL(warning)
            << "Detected parabolic Voronoi edges without focus point, input polygons will be rotated back and forth.";
        break;
    default: break;
    }
    const IssueType after = repair_by_rotation(lines);
    if (after == IssueType::None) {
        m_issue = IssueType::None;
        m_state = RepairState::Repaired;
        return;
    }
    m_issue = after;
    m_state = RepairState::RepairFailed;
    switch (after) {
    case IssueType::NonFiniteVertex:
        BOOST_LOG_TRIVIAL(error)
            << "Detected finite Voronoi vertex with non finite vertex even after the rotation of input.";
        break;
    case IssueType::MissingVertex:
        BOOST_LOG_TRIVIAL(error) << "Detected missing Voronoi vertex even after the rotation of input.";
        break;
    case IssueType::NonPlanar:
        BOOST_LOG_TRIVIAL(error) << "Detected non-planar Voronoi diagram even after the rotation of input.";
        break;
    case IssueType::EdgeCrossesInput:
        BOOST_LOG_TRIVIAL(error)
            << "Detected Voronoi edge intersecting input segment even after the rotation of input.";
        break;
    case IssueType::ParabolaWithoutFocus:
        BOOST_LOG_TRIVIAL(error)
            << "Detected parabolic Voronoi edges without focus point even after the rotation of input.";
        break;
    default: break;
    }
}

VoronoiDiagram::IssueType VoronoiDiagram::repair_by_rotation(const Lines &lines)
{
    IssueType last = IssueType::Unknown;
    for (double angle : REPAIR_ANGLES) {
        last = rebuild_rotated(lines, angle);
        if (last == IssueType::None)
            return IssueType::None;
    }
    return last;
}

VoronoiDiagram::IssueType VoronoiDiagram::rebuild_rotated(const Lines &lines, double angle)
{
    // Rotating about the local origin keeps far-away input inside the
    // builder's range (the local input lies within +-2^30, so the rotated
    // one within +-2^31).
    const Point origin = local_origin(lines);
    const double c = std::cos(angle), s = std::sin(angle);
    Lines rotated;
    rotated.reserve(lines.size());
    for (const Line &l : lines)
        rotated.emplace_back(rotate_point_rounded(l.a - origin, c, s), rotate_point_rounded(l.b - origin, c, s));

    diagram_type tmp;
    build_library_diagram(tmp, rotated);
    adopt_diagram(tmp);
    const IssueType found = detect_issues(rotated);

    // Pin the vertices that sit on segment end points.
    for (const cell_type &cell : m_cells) {
        if (!cell.incident_edge() || !cell.contains_segment())
            continue;
        const SegmentCellEdges sce = find_segment_cell_edges(cell, rotated);
        if (sce.edge_begin && sce.edge_end && sce.edge_begin != sce.edge_end) {
            const size_t i = cell.source_index();
            const vertex_type *ve = sce.edge_end->vertex1();
            const vertex_type *vb = sce.edge_begin->vertex0();
            if (ve && ve->color() == 0)
                ve->color(2 * (i + 1));
            if (vb && vb->color() == 0)
                vb->color(2 * (i + 1) + 1);
        }
    }
    // Rotate back.
    const double cb = std::cos(-angle), sb = std::sin(-angle);
    for (vertex_type &v : m_vertices) {
        const std::size_t u = v.color();
        if (u == 0) {
            const double x = v.x() * cb - v.y() * sb, y = v.x() * sb + v.y() * cb;
            v = make_vertex(x + double(origin.x), y + double(origin.y), v, 0);
        } else {
            const Line &l = lines[u / 2 - 1];
            const Point &p = (u & 1) ? l.b : l.a;
            v = make_vertex(double(p.x), double(p.y), v, 0);
        }
    }
    return found;
}

// --- checks ------------------------------------------------------------------------------

VoronoiDiagram::IssueType VoronoiDiagram::detect_issues(const Lines &lines) const
{
    IssueType r = detect_edge_issues();
    if (r != IssueType::None)
        return r;
    r = detect_segment_cell_issues(lines);
    if (r != IssueType::None)
        return r;
    return is_planar(lines) ? IssueType::None : IssueType::NonPlanar;
}

VoronoiDiagram::IssueType VoronoiDiagram::detect_edge_issues() const
{
    for (const edge_type &e : edges()) {
        if (!e.is_finite())
            continue;
        if (!vertex_is_finite(*e.vertex0()) || !vertex_is_finite(*e.vertex1()))
            return IssueType::NonFiniteVertex;
        if (e.is_curved() && e.cell()->contains_segment() && e.twin()->cell()->contains_segment())
            return IssueType::ParabolaWithoutFocus;
    }
    return IssueType::None;
}

VoronoiDiagram::IssueType VoronoiDiagram::detect_segment_cell_issues(const Lines &lines) const
{
    for (const cell_type &cell : cells()) {
        if (!cell.incident_edge() || !cell.contains_segment())
            continue;
        const SegmentCellEdges sce = find_segment_cell_edges(cell, lines);
        if (!sce.edge_begin || !sce.edge_end || sce.edge_begin == sce.edge_end)
            return IssueType::MissingVertex;
        const Line seg = get_source_segment(cell, lines);
        const double ax = double(seg.a.x), ay = double(seg.a.y), bx = double(seg.b.x), by = double(seg.b.y);
        const edge_type *e = sce.edge_begin;
        while (e != sce.edge_end) {
            if (!e->vertex0() || !e->vertex1())
                return IssueType::MissingVertex;
            const vertex_type &v = *e->vertex1();
            if ((v.y() - ay) * (bx - ax) - (v.x() - ax) * (by - ay) < 0.)
                return IssueType::EdgeCrossesInput;
            e = e->next();
            if (e == nullptr || e == sce.edge_begin)
                return IssueType::MissingVertex;
        }
    }
    return IssueType::None;
}

namespace {

// A value with a bound on the magnitude of the terms it was computed from:
// the rounding error of `v` stays below a small multiple of eps * `m`.
struct Filtered
{
    double v, m;
};
inline Filtered operator+(Filtered a, Filtered b) { return {a.v + b.v, a.m + b.m}; }
inline Filtered operator-(Filtered a, Filtered b) { return {a.v - b.v, a.m + b.m}; }
inline Filtered operator*(Filtered a, Filtered b) { return {a.v * b.v, a.m * b.m}; }
inline Filtered make_value(double x, Filtered *) { return {x, std::abs(x)}; }

// Exact fallback: every input double times a common power of two is an
// integer, and the predicates are homogeneous polynomials, so the sign over
// these integers is the sign over the doubles.
using ExactInt = boost::multiprecision::cpp_int;
thread_local int g_exact_shift = 0;
inline ExactInt make_value(double x, ExactInt *)
{
    if (x == 0.)
        return ExactInt(0);
    int e = 0;
    const double m = std::frexp(x, &e);
    ExactInt v(static_cast<long long>(std::ldexp(m, 53)));
    const int sh = e - 53 + g_exact_shift;
    return sh >= 0 ? ExactInt(v << sh) : ExactInt(v >> -sh);
}
int exact_shift_for(std::initializer_list<double> values)
{
    int k = 0;
    for (double x : values)
        if (x != 0.) {
            int e = 0;
            std::frexp(x, &e);
            k = std::max(k, 53 - e);
        }
    return k;
}

template<class T> struct Vec2
{
    T x, y;
};

struct ArcInput
{
    double fx, fy, ax, ay, bx, by; // focus, directrix start and end
    int side;
};

template<class T> Vec2<T> vec(double x, double y) { return {make_value(x, (T *)nullptr), make_value(y, (T *)nullptr)}; }

template<class T> Vec2<T> parabola_tangent(double vx, double vy, const ArcInput &arc)
{
    const Vec2<T> A = vec<T>(arc.ax, arc.ay), B = vec<T>(arc.bx, arc.by), F = vec<T>(arc.fx, arc.fy),
                  V = vec<T>(vx, vy);
    const T dx = B.x - A.x, dy = B.y - A.y;
    const T d2 = dx * dx + dy * dy;
    const T vd = (V.x - A.x) * dx + (V.y - A.y) * dy;
    const T sx = d2 * (F.x - A.x) - vd * dx;
    const T sy = d2 * (F.y - A.y) - vd * dy;
    if (arc.side == 1)
        return {T(make_value(0., (T *)nullptr) - sy), sx};
    return {sy, T(make_value(0., (T *)nullptr) - sx)};
}

template<class T> T cross_of(const Vec2<T> &a, const Vec2<T> &b) { return a.x * b.y - a.y * b.x; }

ArcInput parabolic_arc(const edge_type &e, const Lines &lines)
{
    Point focus;
    Line directrix;
    if (e.cell()->contains_point()) {
        focus = get_source_point(*e.cell(), lines);
        directrix = get_source_segment(*e.twin()->cell(), lines);
    } else {
        focus = get_source_point(*e.twin()->cell(), lines);
        directrix = get_source_segment(*e.cell(), lines);
    }
    const vertex_type &s = *e.vertex0(), &t = *e.vertex1();
    const double fx = double(focus.x), fy = double(focus.y);
    const double side = (t.y() - s.y()) * (fx - s.x()) - (fy - s.y()) * (t.x() - s.x());
    return ArcInput{fx,
                    fy,
                    double(directrix.a.x),
                    double(directrix.a.y),
                    double(directrix.b.x),
                    double(directrix.b.y),
                    side > 0. ? 1 : (side < 0. ? -1 : 0)};
}

// Exact sign of an expression: a cheap filtered evaluation first, exact
// rationals only when the filter cannot decide.
template<class Fn> int exact_sign(Fn fn, int shift)
{
    const Filtered f = fn((Filtered *)nullptr);
    const double bound = f.m * 64. * std::numeric_limits<double>::epsilon();
    if (std::isfinite(f.v) && std::isfinite(bound)) {
        if (f.v > bound)
            return 1;
        if (f.v < -bound)
            return -1;
    }
    g_exact_shift = shift;
    const ExactInt r = fn((ExactInt *)nullptr);
    return r > 0 ? 1 : (r < 0 ? -1 : 0);
}

int arc_shift(const ArcInput &a, std::initializer_list<double> more)
{
    return std::max(exact_shift_for({a.fx, a.fy, a.ax, a.ay, a.bx, a.by}), exact_shift_for(more));
}

} // namespace

int VoronoiDiagram::orientation_of_edges(const edge_type &e1, const edge_type &e2, const Lines &lines)
{
    const vertex_type &V = *e1.vertex0();
    const vertex_type &Q = *e1.vertex1();
    const vertex_type &P = *e2.vertex1();
    if (e1.is_linear() && e2.is_linear()) {
        const double c = (Q.y() - V.y()) * (P.x() - V.x());
        const double d = (P.y() - V.y()) * (Q.x() - V.x());
        return c > d ? -1 : (c < d ? 1 : 0);
    }
    if (e1.is_curved() && e2.is_linear()) {
        const ArcInput arc = parabolic_arc(e1, lines);
        return exact_sign(
            [&](auto *tag) {
                using T = std::remove_pointer_t<decltype(tag)>;
                const Vec2<T> t1 = parabola_tangent<T>(V.x(), V.y(), arc);
                const Vec2<T> pv{vec<T>(P.x(), P.y()).x - vec<T>(V.x(), V.y()).x,
                                 vec<T>(P.x(), P.y()).y - vec<T>(V.x(), V.y()).y};
                return cross_of(t1, pv);
            },
            arc_shift(arc, {V.x(), V.y(), P.x(), P.y()}));
    }
    if (e1.is_linear() && e2.is_curved()) {
        const ArcInput arc = parabolic_arc(e2, lines);
        return -exact_sign(
            [&](auto *tag) {
                using T = std::remove_pointer_t<decltype(tag)>;
                const Vec2<T> t2 = parabola_tangent<T>(V.x(), V.y(), arc);
                const Vec2<T> qv{vec<T>(Q.x(), Q.y()).x - vec<T>(V.x(), V.y()).x,
                                 vec<T>(Q.x(), Q.y()).y - vec<T>(V.x(), V.y()).y};
                return cross_of(t2, qv);
            },
            arc_shift(arc, {V.x(), V.y(), Q.x(), Q.y()}));
    }
    const ArcInput arc1 = parabolic_arc(e1, lines), arc2 = parabolic_arc(e2, lines);
    return exact_sign(
        [&](auto *tag) {
            using T = std::remove_pointer_t<decltype(tag)>;
            return cross_of(parabola_tangent<T>(V.x(), V.y(), arc1), parabola_tangent<T>(V.x(), V.y(), arc2));
        },
        std::max(arc_shift(arc1, {V.x(), V.y()}), arc_shift(arc2, {})));
}

bool VoronoiDiagram::is_planar(const Lines &lines) const
{
    std::vector<const edge_type *> around;
    for (const vertex_type &v : vertices()) {
        around.clear();
        const edge_type *first = v.incident_edge();
        if (!first)
            continue;
        const edge_type *e = first;
        size_t guard = 0;
        do {
            if (e->is_finite() && vertex_is_finite(*e->vertex0()) && vertex_is_finite(*e->vertex1()))
                around.push_back(e);
            e = e->prev() ? e->prev()->twin() : nullptr;
            if (++guard > edges().size() + 1)
                return false;
        } while (e != first && e != nullptr);
        const size_t n = around.size();
        if (n < 3)
            continue;
        for (size_t i = 0; i < n; ++i) {
            const edge_type &prev = *around[(i + n - 1) % n], &cur = *around[i], &next = *around[(i + 1) % n];
            const int o1 = orientation_of_edges(prev, cur, lines);
            if (o1 == 0) {
                if (orientation_of_edges(prev, next, lines) != -1)
                    return false;
                continue;
            }
            const int o2 = orientation_of_edges(prev, next, lines);
            const int o3 = orientation_of_edges(cur, next, lines);
            if (o1 == 1 && o2 == 1 && o3 == -1)
                return false;
            if (o1 == -1 && !(o2 == -1 || o3 == 1))
                return false;
        }
    }
    return true;
}

// --- inside/outside classification ---------------------------------------------------------

bool vertex_equals_point(const vertex_type &v, const Point &p)
{
    auto ulps_equal = [](double a, double b) {
        uint64_t la, lb;
        std::memcpy(&la, &a, sizeof la);
        std::memcpy(&lb, &b, sizeof lb);
        if (la < 0x8000000000000000ULL)
            la = 0x8000000000000000ULL - la;
        if (lb < 0x8000000000000000ULL)
            lb = 0x8000000000000000ULL - lb;
        return (la > lb ? la - lb : lb - la) <= 128;
    };
    return ulps_equal(v.x(), double(p.x)) && ulps_equal(v.y(), double(p.y));
}

namespace {

void set_side(const vertex_type *v, Side s) { v->color(std::size_t(s)); }
void set_side(const edge_type *e, Side s) { e->color(std::size_t(s)); }

void merge_cell(const cell_type *c, Side x)
{
    const Side cur = cell_side(*c);
    if (cur == Side::Unknown)
        c->color(std::size_t(x));
    else if (cur == Side::Contour || cur == x)
        return;
    else
        c->color(std::size_t(Side::Contour));
}

// The point site of a point cell: a for a segment-start cell, b otherwise.
Point cell_point(const cell_type &c, const Lines &lines)
{
    const Line &l = lines[c.source_index()];
    return c.source_category() == boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT ? l.a : l.b;
}

} // namespace

void classify_inside_outside(VoronoiDiagram &vd, const Lines &lines)
{
    auto check_index = [&](const cell_type &c) {
        if (c.source_index() >= lines.size())
            throw OutOfRange("Voronoi cell source index is out of range!");
    };
    // 1. Reset.
    for (const vertex_type &v : vd.vertices())
        set_side(&v, Side::Unknown);
    for (const edge_type &e : vd.edges())
        set_side(&e, Side::Unknown);
    for (const cell_type &c : vd.cells()) {
        check_index(c);
        c.color(std::size_t(Side::Unknown));
    }
    // 2. Contour vertices from cells.
    for (const edge_type &e : vd.edges()) {
        const vertex_type *v = e.vertex0();
        if (!v)
            continue;
        const cell_type &c = *e.cell();
        const Line &l = lines[c.source_index()];
        if (c.contains_point()) {
            if (vertex_equals_point(*v, cell_point(c, lines)))
                set_side(v, Side::Contour);
        } else if (vertex_equals_point(*v, l.a) || vertex_equals_point(*v, l.b)) {
            set_side(v, Side::Contour);
        }
    }
    // 3. Contour vertices from secondary edges.
    for (const edge_type &e : vd.edges()) {
        if (!e.is_secondary() || !e.vertex0())
            continue;
        const cell_type &pc = e.cell()->contains_point() ? *e.cell() : *e.twin()->cell();
        const Point p = cell_point(pc, lines);
        if (!e.vertex1())
            set_side(e.vertex0(), Side::Contour);
        else if (vertex_equals_point(*e.vertex0(), p))
            set_side(e.vertex0(), Side::Contour);
        else
            set_side(e.vertex1(), Side::Contour);
    }
    // 4. Labels from the segments.
    for (const edge_type &e : vd.edges()) {
        const edge_type *t = e.twin();
        const vertex_type *v0 = e.vertex0(), *v1 = e.vertex1();
        if (!v1) {
            set_side(&e, Side::Outside);
            const Side s = e.is_primary() ? Side::Outside : Side::Contour;
            set_side(t, s);
            if (v0)
                set_side(v0, s);
            const cell_type *P = e.cell()->contains_segment() ? t->cell() : e.cell();
            const cell_type *Q = P == e.cell() ? t->cell() : e.cell();
            merge_cell(P, Side::Outside);
            merge_cell(Q, Q->contains_point() ? Side::Outside : Side::Contour);
            continue;
        }
        if (!v0)
            continue;
        const cell_type *S =
            e.cell()->contains_segment() ? e.cell() : (t->cell()->contains_segment() ? t->cell() : nullptr);
        if (!S)
            continue;
        const cell_type *O = S == e.cell() ? t->cell() : e.cell();
        if (vertex_side(*v1) == Side::Contour) {
            set_side(&e, Side::Contour);
            continue;
        }
        const Line &l = lines[S->source_index()];
        const bool onc = vertex_side(*v0) == Side::Contour;
        const double cr = (v1->x() - double(l.a.x)) * (double(l.b.y) - double(l.a.y)) -
                          (v1->y() - double(l.a.y)) * (double(l.b.x) - double(l.a.x));
        const Side s = cr > 0. ? Side::Outside : Side::Inside;
        set_side(v1, s);
        set_side(&e, s);
        set_side(v0, onc ? Side::Contour : s);
        set_side(t, onc ? Side::Contour : s);
        merge_cell(S, onc ? Side::Contour : s);
        merge_cell(O, onc && O->contains_segment() ? Side::Contour : s);
    }
    // 5. Flood fill through the edges still unknown.
    std::vector<const cell_type *> stack;
    for (const edge_type &e : vd.edges()) {
        if (edge_side(e) != Side::Unknown)
            continue;
        const edge_type *t = e.twin();
        const cell_type *A = e.cell(), *B = t->cell();
        const Side la = cell_side(*A), lb = cell_side(*B);
        Side x = la != Side::Unknown ? la : lb;
        if (x == Side::Unknown) {
            if (!e.vertex0() || vertex_side(*e.vertex0()) == Side::Unknown)
                continue;
            x = vertex_side(*e.vertex0()) == Side::Outside ? Side::Outside : Side::Inside;
        }
        const Side s = x == Side::Outside ? Side::Outside : Side::Inside;
        if (e.vertex0())
            set_side(e.vertex0(), s);
        if (e.vertex1())
            set_side(e.vertex1(), s);
        set_side(&e, s);
        set_side(t, s);
        if (la != x) {
            merge_cell(A, x);
            stack.push_back(A);
        }
        if (lb != x) {
            merge_cell(B, x);
            stack.push_back(B);
        }
        while (!stack.empty()) {
            const cell_type *c = stack.back();
            stack.pop_back();
            const Side cs = cell_side(*c);
            const edge_type *first = c->incident_edge();
            if (!first)
                continue;
            const edge_type *it = first;
            do {
                if (edge_side(*it) == Side::Unknown) {
                    const Side ss = cs == Side::Outside ? Side::Outside : Side::Inside;
                    set_side(it, ss);
                    set_side(it->twin(), ss);
                    const cell_type *n = it->twin()->cell();
                    if (cell_side(*n) != cs) {
                        merge_cell(n, cs);
                        stack.push_back(n);
                    }
                }
                it = it->next();
            } while (it != first && it != nullptr);
        }
    }
}

} // namespace Geometry
} // namespace Lamvex
