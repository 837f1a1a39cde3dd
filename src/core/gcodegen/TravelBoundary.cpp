// The indexed travel boundary and the detour search over it.

#include "core/gcodegen/TravelDetourPlanner.hpp"

#include "core/geometry/Line.hpp"
#include "core/utils/Exception.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace Lamvex {

namespace {

// More cells than this make the grid's cells larger instead: a travel far off the objects must not allocate
// a grid the size of the plate at 1 mm.
constexpr double max_grid_cells = 4.e6;

int sign_of(int128_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

uint64_t pair_key(size_t contour, size_t segment) { return (uint64_t(contour) << 32) | uint64_t(segment); }

coord_t inset_units() { return coord_t(std::llround(scale_(travel_boundary_inset_mm))); }

// The nearest point of segment a-b to p (truncated toward zero) and the squared distance to it.
Point nearest_on_segment(const Point &p, const Point &a, const Point &b, double &d2)
{
    const double vx = double(b.x - a.x), vy = double(b.y - a.y);
    const double l2 = vx * vx + vy * vy;
    double t = 0.;
    if (l2 > 0.)
        t = std::clamp((double(p.x - a.x) * vx + double(p.y - a.y) * vy) / l2, 0., 1.);
    const Point f(coord_t(double(a.x) + t * vx), coord_t(double(a.y) + t * vy));
    const double dx = double(p.x - f.x), dy = double(p.y - f.y);
    d2 = dx * dx + dy * dy;
    return f;
}

float distance_f(const Point &a, const Point &b) { return float(a.distance_to(b)); }

// The crossings of segment a-b with the boundary, in the grid's cell order; one per boundary segment.
std::vector<BoundaryCrossing> collect_crossings(const TravelBoundary &boundary, const Point &a, const Point &b)
{
    std::vector<BoundaryCrossing> out;
    out.reserve(boundary.polygons().size());
    std::unordered_set<uint64_t> seen;
    const Geometry::ContourGrid &grid = boundary.grid;
    const Line travel(a, b);
    grid.visit_segments_along(a, b, [&](const Geometry::ContourGrid::SegmentRef &ref) {
        const uint64_t key = pair_key(ref.contour_index, ref.segment_index);
        if (seen.count(key) != 0)
            return true;
        const auto [s, e] = grid.segment(ref);
        Point p;
        if (travel.intersection(Line(s, e), &p)) {
            seen.insert(key);
            out.push_back({ref.contour_index, ref.segment_index, p, 0.f, false});
        }
        return true;
    });
    return out;
}

// Whether segment a-b meets any edge of the grid.
bool meets_any_edge(const Geometry::ContourGrid &grid, const Point &a, const Point &b)
{
    bool met = false;
    grid.visit_segments_along(a, b, [&](const Geometry::ContourGrid::SegmentRef &ref) {
        const auto [s, e] = grid.segment(ref);
        met = segments_meet(a, b, s, e);
        return !met;
    });
    return met;
}

float foot_position(const TravelBoundary &boundary, const BoundaryFoot &foot)
{
    const Point &v = boundary.polygons()[foot.boundary_index].points[foot.segment_index];
    return distance_f(v, foot.point) + boundary.edge_positions[foot.boundary_index][foot.segment_index];
}

BoundaryCrossing crossing_from_foot(const TravelBoundary &boundary, const BoundaryFoot &foot)
{
    return {foot.boundary_index, foot.segment_index, foot.point, foot_position(boundary, foot), true};
}

const BoundaryFoot *first_foot_on(const std::vector<BoundaryFoot> &feet, size_t polygon)
{
    for (const BoundaryFoot &f : feet)
        if (f.boundary_index == polygon)
            return &f;
    return nullptr;
}

float squared_distance_f(const Point &a, const Point &b)
{
    const float dx = float(a.x - b.x), dy = float(a.y - b.y);
    return dx * dx + dy * dy;
}

Point previous_distinct_vertex(const Polygon &polygon, size_t m, const Point &p)
{
    const Points &v = polygon.points;
    const size_t n = v.size();
    for (size_t k = 1; k < n; ++k) {
        const size_t i = (m + n - k) % n;
        if (v[i] != p)
            return v[i];
    }
    return p;
}

Point offset_along(const Point &p, const Vector2d &n)
{
    const double d = double(inset_units());
    return Point(p.x + coord_t(d * n.x()), p.y + coord_t(d * n.y()));
}

} // namespace

// ---- Grids -------------------------------------------------------------------------------------------------

coord_t travel_grid_cell(const BoundingBox &box, coord_t cell)
{
    if (cell <= 0)
        throw InvalidArgument("Building a contour grid failed: the cell size is not positive (" + std::to_string(cell) +
                              ")");
    if (box.max.x < box.min.x || box.max.y < box.min.y)
        return cell;
    const double w = double(box.max.x - box.min.x), h = double(box.max.y - box.min.y);
    double c = double(cell);
    const double cells = (std::floor(w / c) + 1.) * (std::floor(h / c) + 1.);
    if (cells > max_grid_cells)
        c *= std::ceil(std::sqrt(cells / max_grid_cells));
    return coord_t(c);
}

Geometry::ContourGrid travel_contour_grid(const Polygons &polygons, const BoundingBox &box, coord_t cell)
{
    Geometry::ContourGrid grid(box);
    grid.build(polygons, travel_grid_cell(box, cell));
    return grid;
}

// ---- Segment test ------------------------------------------------------------------------------------------

bool segments_meet(const Point &s1, const Point &s2, const Point &e1, const Point &e2)
{
    const int u = sign_of(cross2_exact(e2 - e1, s2 - e1));
    const int v = sign_of(cross2_exact(e2 - e1, s1 - e1));
    if (u * v > 0)
        return false;
    const int p = sign_of(cross2_exact(s2 - s1, e2 - s1));
    const int q = sign_of(cross2_exact(s2 - s1, e1 - s1));
    if (p * q > 0)
        return false;
    if (u * v < 0 || p * q < 0)
        return true;
    if (u == 0 && v == 0 && p == 0 && q == 0) {
        const bool along_y = std::abs(e2.y - e1.y) >= std::abs(e2.x - e1.x);
        const coord_t sa = along_y ? s1.y : s1.x, sb = along_y ? s2.y : s2.x;
        const coord_t ea = along_y ? e1.y : e1.x, eb = along_y ? e2.y : e2.x;
        return std::max(sa, sb) >= std::min(ea, eb) && std::max(ea, eb) >= std::min(sa, sb);
    }
    return false;
}

// ---- TravelBoundary ----------------------------------------------------------------------------------------

std::vector<float> polygon_edge_positions(const Polygon &polygon)
{
    const Points &v = polygon.points;
    std::vector<float> out;
    out.reserve(v.size() + 1);
    float sum = 0.f;
    out.push_back(sum);
    for (size_t i = 1; i < v.size(); ++i) {
        sum += float(v[i - 1].distance_to(v[i]));
        out.push_back(sum);
    }
    if (!v.empty())
        out.push_back(v.size() > 1 ? sum + float(v.back().distance_to(v.front())) : sum);
    return out;
}

void TravelBoundary::reset()
{
    // The box and the grid's cells stay; the boundary counts as empty until rebuilt.
    grid = Geometry::ContourGrid();
    m_polygons.clear();
    edge_positions.clear();
}

void TravelBoundary::build(const Polygons &polygons, const Points &travel_ends)
{
    this->reset();
    BoundingBox bb = bounding_box_of(polygons);
    for (const Point &p : travel_ends)
        bb.merge(p);
    const double half = 0.5 * std::hypot(double(bb.max.x - bb.min.x), double(bb.max.y - bb.min.y));
    bb.inflate(double(std::llround(half)));
    box = BoundingBox2d(Vector2d(double(bb.min.x), double(bb.min.y)), Vector2d(double(bb.max.x), double(bb.max.y)));
    box_defined = box.max.x() > box.min.x() && box.max.y() > box.min.y();
    for (const Polygon &p : polygons)
        if (!p.points.empty())
            m_polygons.push_back(p);
    grid =
        travel_contour_grid(m_polygons, bb, std::max<coord_t>(1, coord_t(std::llround(scale_(travel_grid_cell_mm)))));
    edge_positions.reserve(m_polygons.size());
    for (const Polygon &p : m_polygons)
        edge_positions.push_back(polygon_edge_positions(p));
}

bool TravelBoundary::contains(const Point &p) const
{
    const double x = double(p.x), y = double(p.y);
    return x >= box.min.x() && x <= box.max.x() && y >= box.min.y() && y <= box.max.y();
}

Polyline TravelBoundary::find_detour(const Point &start, const Point &end, float spacing) const
{
    if (this->empty())
        throw LogicError("Planning a detour failed: the travel boundary is empty");
    const std::vector<DetourPoint> points = find_detour_points(*this, start, end, spacing);
    Polyline out;
    out.points.reserve(points.size());
    for (const DetourPoint &p : points)
        if (out.points.empty() || out.points.back() != p.point)
            out.points.push_back(p.point);
    return out;
}

// ---- Search helpers ----------------------------------------------------------------------------------------

std::vector<BoundaryFoot> nearest_boundary_feet(const TravelBoundary &boundary, const Point &p, float r)
{
    std::vector<BoundaryFoot> feet;
    std::vector<double> dist;
    const Geometry::ContourGrid &grid = boundary.grid;
    if (boundary.empty())
        return feet;
    const coord_t R = coord_t(std::llround(double(r)));
    const float rr = r * r;
    std::unordered_set<uint64_t> seen;
    grid.visit_box(BoundingBox(Point(p.x - R, p.y - R), Point(p.x + R, p.y + R)), [&](size_t row, size_t column) {
        const auto [begin, end] = grid.cell_refs(row, column);
        for (const Geometry::ContourGrid::SegmentRef *ref = begin; ref != end; ++ref) {
            const uint64_t key = pair_key(ref->contour_index, ref->segment_index);
            if (seen.count(key) != 0)
                continue;
            const auto [s, e] = grid.segment(*ref);
            double d2 = 0.;
            const Point f = nearest_on_segment(p, s, e, d2);
            if (double(rr) >= d2) {
                seen.insert(key);
                feet.push_back({ref->contour_index, ref->segment_index, f});
            }
        }
    });
    std::vector<size_t> order(feet.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    dist.resize(feet.size());
    for (size_t i = 0; i < feet.size(); ++i)
        dist[i] = p.squared_distance_to(feet[i].point);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return dist[a] < dist[b]; });
    std::vector<BoundaryFoot> sorted;
    sorted.reserve(feet.size());
    for (size_t i : order)
        sorted.push_back(feet[i]);
    return sorted;
}

std::vector<BoundaryCrossing> snap_crossings_to_ends(const std::vector<BoundaryCrossing> &crossings,
                                                     const TravelBoundary &boundary, const Point &start,
                                                     const Point &end, float r)
{
    const std::vector<BoundaryFoot> fs = nearest_boundary_feet(boundary, start, r);
    const std::vector<BoundaryFoot> fe = nearest_boundary_feet(boundary, end, r);
    if (!fs.empty() && !fe.empty())
        for (const BoundaryFoot &f : fe)
            if (const BoundaryFoot *g = first_foot_on(fs, f.boundary_index))
                return {crossing_from_foot(boundary, *g), crossing_from_foot(boundary, f)};
    std::vector<BoundaryCrossing> out = crossings;
    const float rr = r * r;
    if (!out.empty() && !fs.empty()) {
        const BoundaryCrossing &f = out.front();
        const float g = squared_distance_f(f.point, start);
        const BoundaryFoot *nearer = nullptr;
        if (g <= rr)
            for (const BoundaryFoot &foot : fs)
                if (foot.boundary_index == f.boundary_index && squared_distance_f(foot.point, start) < g) {
                    nearer = &foot;
                    break;
                }
        if (nearer != nullptr) {
            out.front() = crossing_from_foot(boundary, *nearer);
        } else {
            const BoundaryFoot *chosen = nullptr;
            for (size_t i = out.size(); i-- > 0 && chosen == nullptr;)
                chosen = first_foot_on(fs, out[i].boundary_index);
            if (chosen == nullptr)
                chosen = &fs.front();
            out.insert(out.begin(), crossing_from_foot(boundary, *chosen));
        }
    }
    if (!out.empty() && !fe.empty()) {
        const BoundaryCrossing &l = out.back();
        const float g = squared_distance_f(l.point, end);
        const BoundaryFoot *nearer = nullptr;
        if (g <= rr)
            for (const BoundaryFoot &foot : fe)
                if (foot.boundary_index == l.boundary_index && squared_distance_f(foot.point, end) < g) {
                    nearer = &foot;
                    break;
                }
        if (nearer != nullptr) {
            out.back() = crossing_from_foot(boundary, *nearer);
        } else {
            const BoundaryFoot *chosen = nullptr;
            for (size_t i = 0; i < out.size() && chosen == nullptr; ++i)
                chosen = first_foot_on(fe, out[i].boundary_index);
            if (chosen == nullptr)
                chosen = &fe.front();
            out.push_back(crossing_from_foot(boundary, *chosen));
        }
    }
    return out;
}

bool walk_backward(const BoundaryCrossing &entry, const BoundaryCrossing &exit, const Polygon &polygon, float L)
{
    const float a = entry.position, b = exit.position;
    const float backward = a > b ? a - b : a + L - b;
    const float forward = a > b ? L + b - a : b - a;
    const Points &v = polygon.points;
    const size_t n = v.size();
    const size_t i = entry.segment_index, k = exit.segment_index;
    const float e_start = distance_f(entry.point, v[i]);
    const float e_end = distance_f(v[(i + 1) % n], entry.point);
    const float x_start = distance_f(exit.point, v[k]);
    const float x_end = distance_f(v[(k + 1) % n], exit.point);
    return backward - e_end - x_start <= forward - e_start - x_end;
}

Vector2d bisector_normal(const Point &a, const Point &b, const Point &c)
{
    Vector2d q1(double(a.y - b.y), double(b.x - a.x));
    Vector2d q2(double(b.y - c.y), double(c.x - b.x));
    if (q1.norm() > 0.)
        q1 /= q1.norm();
    if (q2.norm() > 0.)
        q2 /= q2.norm();
    Vector2d s = q1 + q2;
    if (s.norm() > 0.)
        s /= s.norm();
    return s;
}

Point next_distinct_vertex(const Polygon &polygon, size_t m, const Point &p)
{
    const Points &v = polygon.points;
    const size_t n = v.size();
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (m + k) % n;
        if (v[i] != p)
            return v[i];
    }
    return v[m % n];
}

Vector2d vertex_offset_normal(const Polygon &polygon, size_t v)
{
    const Points &pts = polygon.points;
    const size_t n = pts.size();
    const Point &cur = pts[v];
    const Point &before = pts[v == 0 ? n - 1 : v - 1];
    const Point prev = before != cur ? before : previous_distinct_vertex(polygon, v, cur);
    const Point next = next_distinct_vertex(polygon, (v + 1) % n, cur);
    return bisector_normal(prev, cur, next);
}

Point crossing_offset_point(const Polygon &polygon, size_t j, const Point &p)
{
    const Points &v = polygon.points;
    const size_t n = v.size();
    const Point prev = v[j] != p ? v[j] : previous_distinct_vertex(polygon, j, p);
    const Point next = next_distinct_vertex(polygon, (j + 1) % n, p);
    return offset_along(p, bisector_normal(prev, p, next));
}

std::vector<DetourPoint> simplify_detour(const std::vector<DetourPoint> &points, const Geometry::ContourGrid &grid)
{
    std::vector<DetourPoint> out;
    if (points.empty())
        return out;
    out.push_back(points.front());
    size_t i = 1;
    while (i < points.size()) {
        DetourPoint cur = points[i];
        const Point anchor = points[i - 1].point;
        if (!cur.pinned)
            for (size_t j = i + 1; j < points.size(); ++j) {
                if (points[j].pinned)
                    break;
                if (points[j].point == anchor || !meets_any_edge(grid, anchor, points[j].point)) {
                    cur = points[j];
                    i = j;
                }
            }
        out.push_back(cur);
        ++i;
    }
    return out;
}

std::vector<DetourPoint> find_detour_points(const TravelBoundary &boundary, const Point &start_in, const Point &end_in,
                                            float spacing)
{
    Point start = start_in, end = end_in;
    std::vector<BoundaryCrossing> crossings = collect_crossings(boundary, start, end);
    Vector2d dir(double(end.x - start.x), double(end.y - start.y));
    if (crossings.empty()) {
        const float r = float(1.5 * double(spacing));
        const std::vector<BoundaryFoot> fs = nearest_boundary_feet(boundary, start, r);
        const std::vector<BoundaryFoot> fe = nearest_boundary_feet(boundary, end, r);
        if (!fs.empty() || !fe.empty()) {
            const Point g = fs.empty() ? start : fs.front().point;
            const Point h = fe.empty() ? end : fe.front().point;
            dir = Vector2d(double(h.x - g.x), double(h.y - g.y));
            const Vector2d n = dir.norm() > 0. ? Vector2d(dir / dir.norm()) : dir;
            const double d = double(inset_units());
            const Point e(coord_t(d * n.x()), coord_t(d * n.y()));
            std::vector<BoundaryCrossing> more = collect_crossings(boundary, g - e, h + e);
            if (!more.empty()) {
                start = g - e;
                end = h + e;
                crossings = std::move(more);
            }
        }
    }
    for (BoundaryCrossing &c : crossings) {
        const Point &v = boundary.polygons()[c.boundary_index].points[c.segment_index];
        c.position = distance_f(v, c.point) + boundary.edge_positions[c.boundary_index][c.segment_index];
    }
    std::stable_sort(crossings.begin(), crossings.end(), [&dir](const BoundaryCrossing &a, const BoundaryCrossing &b) {
        return dir.x() * double(b.point.x - a.point.x) + dir.y() * double(b.point.y - a.point.y) > 0.;
    });
    crossings = snap_crossings_to_ends(crossings, boundary, start, end, 2.f * spacing);

    std::vector<DetourPoint> points;
    points.push_back({start, -1, false});
    for (size_t i = 0; i < crossings.size();) {
        const BoundaryCrossing &entry = crossings[i];
        size_t exit_index = i;
        for (size_t k = crossings.size(); k-- > i + 1;)
            if (crossings[k].boundary_index == entry.boundary_index) {
                exit_index = k;
                break;
            }
        const Polygon &polygon = boundary.polygons()[entry.boundary_index];
        const int32_t index = int32_t(entry.boundary_index);
        points.push_back({crossing_offset_point(polygon, entry.segment_index, entry.point), index, entry.pinned});
        if (exit_index == i) {
            ++i;
            continue;
        }
        const BoundaryCrossing &exit = crossings[exit_index];
        const size_t n = polygon.points.size();
        if (entry.segment_index != exit.segment_index) {
            const float L = boundary.edge_positions[entry.boundary_index].back();
            const auto add_vertex = [&](size_t v) {
                points.push_back({offset_along(polygon.points[v], vertex_offset_normal(polygon, v)), index, false});
            };
            if (walk_backward(entry, exit, polygon, L)) {
                for (size_t v = entry.segment_index; v != exit.segment_index; v = v == 0 ? n - 1 : v - 1)
                    add_vertex(v);
            } else {
                size_t v = entry.segment_index;
                do {
                    v = (v + 1) % n;
                    add_vertex(v);
                } while (v != exit.segment_index);
            }
        }
        points.push_back({crossing_offset_point(polygon, exit.segment_index, exit.point), index, exit.pinned});
        i = exit_index + 1;
    }
    points.push_back({end, -1, false});
    if (!crossings.empty())
        points = simplify_detour(points, boundary.grid);
    return points;
}

} // namespace Lamvex
