#include "core/fill/FillAdaptive.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

// The nearest-segment queries of the R-tree make GCC warn spuriously inside
// the tree's own sorted buffers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>
#include <boost/pool/object_pool.hpp>

#include "core/clipping/ClipperUtils.hpp"
#include "core/slicing/Flow.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {

using FillAdaptive::Cube;
using FillAdaptive::CubeLevel;

namespace {

// Child boxes reach this far (mm) across their parent's centre planes, so a
// triangle lying in such a plane reaches the cubes on both sides.
constexpr double child_box_overlap_mm = 1e-4;
// Extents (mm) closer than this to an edge length count as fitting it.
constexpr double level_extent_epsilon_mm = 1e-4;
// A face counts as facing up for support cubic when its normal lies within
// about 45 degrees of up: n . up > this share of |n|.
constexpr double upward_face_cosine = 0.707;
// One third in single precision widened to double: each of the three line
// directions carries a third of the density.
constexpr double third_of_density = double(1.f / 3.f);
// Most tree depths an octree may have.
constexpr int max_cube_levels = 16;
// Cubes the pool allocates at a time.
constexpr size_t cube_pool_block = 32;
// A new line whose start lies within this distance (scaled, per axis) of the
// pending line's end continues it.
constexpr coord_t line_join_distance = 1000;

// The world turn Rz(30) * Ry(215.264) * Rx(225) (radians) stands the body
// diagonal (1, 1, 1) upright.
constexpr double world_turn_z = 0.5235987755982988;
constexpr double world_turn_y = 3.7570655610130737;
constexpr double world_turn_x = 3.9269908169872414;

// Edge-axis test of the separating-axis overlap: separated when the
// triangle's projection (relative to the box centre) misses the box's.
bool separated_on_axis(const Vector3d &axis, const Vector3d (&v)[3], const Vector3d &half)
{
    if (axis.squaredNorm() == 0.)
        return false;
    const double p0 = axis.dot(v[0]), p1 = axis.dot(v[1]), p2 = axis.dot(v[2]);
    const double lo = std::min({p0, p1, p2}), hi = std::max({p0, p1, p2});
    const double r = half.x() * std::abs(axis.x()) + half.y() * std::abs(axis.y()) + half.z() * std::abs(axis.z());
    const double c0 = 0.5 * (lo + hi), r0 = 0.5 * (hi - lo);
    return std::abs(c0) > r + r0;
}

enum class RegionUse { No, Undecided, Yes };

struct RegionRecord
{
    RegionUse adaptive = RegionUse::No;
    RegionUse support = RegionUse::No;
    double density = 0.;
    double width = 0.;
};

double mean_spacing(const std::vector<RegionRecord> &records, RegionUse RegionRecord::*which)
{
    double density = 0., width = 0.;
    size_t n = 0;
    for (const RegionRecord &r : records)
        if (r.*which == RegionUse::Yes) {
            density += r.density;
            width += r.width;
            ++n;
        }
    if (n == 0)
        return 0.;
    density /= double(n);
    width /= double(n);
    return width / (density / 100. * third_of_density);
}

// The walk of one line direction over the tree.
struct LineSweep
{
    const std::vector<CubeLevel> &levels;
    double z;
    std::array<int, 8> child_order;
    double cos_a, sin_a;
    Lines pending;
    Lines finished;

    static bool empty(const Line &l) { return l.a.x == std::numeric_limits<coord_t>::max(); }
};

struct Direction
{
    double angle;
    std::array<int, 8> child_order;
};

// clang-format off
const Direction directions[3] = {
    {0.,                  {2, 3, 0, 1, 6, 7, 4, 5}},
    {2.0943951023931953,  {4, 0, 6, 2, 5, 1, 7, 3}},
    {-2.0943951023931953, {1, 5, 0, 4, 3, 7, 2, 6}},
};
// clang-format on

void sweep_cube(LineSweep &sweep, const Cube &cube, size_t address, int depth)
{
    const CubeLevel &level = sweep.levels[size_t(depth)];
    const double dz = sweep.z - cube.centre.z();
    if (std::abs(dz) > level.body_diagonal / 2.)
        return;
    if (std::abs(dz) < level.line_z_reach) {
        const double a = (level.line_z_reach - std::abs(dz)) * (level.face_diagonal / 2.) / level.line_z_reach;
        const double s = level.line_xy_offset - (level.line_z_reach + dz) / std::sqrt(2.);
        const auto place = [&](double u, double v) {
            const double x = cube.centre.x() + sweep.cos_a * u - sweep.sin_a * v;
            const double y = cube.centre.y() + sweep.sin_a * u + sweep.cos_a * v;
            return Point(coord_t(x / SCALE_UNIT_MM()), coord_t(y / SCALE_UNIT_MM()));
        };
        const Point p1 = place(a, s), p2 = place(-a, s);
        Line &slot = sweep.pending[address];
        if (LineSweep::empty(slot)) {
            slot = Line(p1, p2);
        } else if (std::max(std::abs(p1.x - slot.b.x), std::abs(p1.y - slot.b.y)) <= line_join_distance) {
            slot.b = p2;
        } else {
            sweep.finished.push_back(slot);
            slot = Line(p1, p2);
        }
    }
    if (depth == 0)
        return;
    for (size_t k = 0; k < 8; ++k) {
        const Cube *child = cube.children[size_t(sweep.child_order[k])];
        if (child != nullptr)
            sweep_cube(sweep, *child, 2 * address + (k < 4 ? 1 : 2), depth - 1);
    }
}

} // namespace

bool triangle_box_overlap(const Vector3d &a, const Vector3d &b, const Vector3d &c, const Vector3d &box_min,
                          const Vector3d &box_max)
{
    for (int i = 0; i < 3; ++i) {
        const double lo = std::min({a[i], b[i], c[i]}), hi = std::max({a[i], b[i], c[i]});
        if (hi <= box_min[i] || lo >= box_max[i])
            return false;
    }
    const Vector3d m = 0.5 * (box_min + box_max);
    const Vector3d half = 0.5 * (box_max - box_min);
    const Vector3d n = (b - a).cross(c - a);
    const double r = std::abs(n.x()) * half.x() + std::abs(n.y()) * half.y() + std::abs(n.z()) * half.z();
    if (std::abs(n.dot(a - m)) >= r)
        return false;
    const Vector3d v[3] = {a - m, b - m, c - m};
    const Vector3d edges[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    for (const Vector3d &e : edges)
        for (int k = 0; k < 3; ++k)
            if (separated_on_axis(e.cross(Vector3d::Unit(k)), v, half))
                return false;
    return true;
}

namespace FillAdaptive {

Vector3d child_direction(int child)
{
    return Vector3d((child & 1) ? 1. : -1., (child & 2) ? 1. : -1., (child & 4) ? 1. : -1.);
}

struct Octree::Pool
{
    boost::object_pool<Cube> cubes{cube_pool_block, 0};
};

Octree::Octree(const Vector3d &centre, std::vector<CubeLevel> levels_)
    : origin(centre), levels(std::move(levels_)), m_pool(std::make_unique<Pool>())
{
    if (levels.empty())
        throw InvalidArgument("Building an infill octree failed: no cube levels");
    root = this->new_cube(centre);
}

Octree::~Octree() = default;

Cube *Octree::new_cube(const Vector3d &centre)
{
    Cube *c = m_pool->cubes.construct();
    if (c == nullptr)
        throw RuntimeError("Building an infill octree failed: out of memory (" + std::to_string(m_cube_count) +
                           " cubes)");
    c->centre = centre;
    ++m_cube_count;
    return c;
}

void Octree::insert_triangle(const Vector3d &a, const Vector3d &b, const Vector3d &c, Cube *cube,
                             const Vector3d &box_min, const Vector3d &box_max, int depth)
{
    if (depth < 1)
        throw InvalidArgument("Inserting into an infill octree failed: depth below 1");
    const double half_child_edge = levels[size_t(depth - 1)].edge / 2.;
    for (int i = 0; i < 8; ++i) {
        const Vector3d d = child_direction(i);
        Vector3d lo, hi;
        for (int k = 0; k < 3; ++k) {
            lo[k] = d[k] < 0. ? box_min[k] : cube->centre[k] - child_box_overlap_mm;
            hi[k] = d[k] < 0. ? cube->centre[k] + child_box_overlap_mm : box_max[k];
        }
        if (!triangle_box_overlap(a, b, c, lo, hi))
            continue;
        Cube *&child = cube->children[size_t(i)];
        if (child == nullptr)
            child = this->new_cube(cube->centre + d * half_child_edge);
        if (depth - 1 > 0)
            this->insert_triangle(a, b, c, child, lo, hi, depth - 1);
    }
}

std::vector<CubeLevel> make_cube_levels(double max_extent, double line_spacing)
{
    if (!(line_spacing > 0.) || !std::isfinite(line_spacing))
        throw InvalidArgument("Making octree levels failed: the line spacing must be positive (" +
                              std::to_string(line_spacing) + ")");
    // The line walk keeps one slot per tree address, 2^levels of them: an
    // object this many doublings larger than the spacing is broken input.
    if (!std::isfinite(max_extent) || max_extent > 2. * line_spacing * std::ldexp(1., max_cube_levels - 1))
        throw RuntimeError("Making octree levels failed: the object is too large for the infill spacing (" +
                           std::to_string(max_extent) + " mm)");
    std::vector<CubeLevel> out;
    for (double edge = 2. * line_spacing;; edge *= 2.) {
        out.push_back({edge, std::sqrt(3.) * edge, std::sqrt(2.) * edge, edge / std::sqrt(3.), edge / std::sqrt(6.)});
        if (edge > max_extent + level_extent_epsilon_mm)
            break;
    }
    return out;
}

Eigen::Quaterniond rotation_to_world()
{
    return Eigen::Quaterniond(Eigen::AngleAxisd(world_turn_z, Eigen::Vector3d::UnitZ()) *
                              Eigen::AngleAxisd(world_turn_y, Eigen::Vector3d::UnitY()) *
                              Eigen::AngleAxisd(world_turn_x, Eigen::Vector3d::UnitX()));
}

Eigen::Quaterniond rotation_to_octree()
{
    return Eigen::Quaterniond(Eigen::AngleAxisd(-world_turn_x, Eigen::Vector3d::UnitX()) *
                              Eigen::AngleAxisd(-world_turn_y, Eigen::Vector3d::UnitY()) *
                              Eigen::AngleAxisd(-world_turn_z, Eigen::Vector3d::UnitZ()));
}

std::pair<double, double> octree_line_spacings(const std::vector<const PrintRegion *> &regions,
                                               const std::vector<std::unique_ptr<Layer>> &layers,
                                               const PrintConfig &print_config)
{
    double nozzle = 0.;
    for (double d : print_config.nozzle_diameter.values)
        nozzle = std::max(nozzle, d);
    const double auto_width = double(Flow::auto_width_for_role(FlowKind::SparseInfill, float(nozzle)));
    std::vector<RegionRecord> records;
    bool any = false;
    for (const PrintRegion *region : regions) {
        const PrintRegionConfig &cfg = region->config();
        RegionRecord r;
        r.density = cfg.sparse_infill_density.value;
        const int pattern = cfg.sparse_infill_pattern.value;
        if (r.density > 0. && pattern == ipAdaptiveCubic)
            r.adaptive = RegionUse::Undecided;
        if (r.density > 0. && pattern == ipSupportCubic)
            r.support = RegionUse::Undecided;
        any |= r.adaptive == RegionUse::Undecided || r.support == RegionUse::Undecided;
        const ConfigOptionFloatOrPercent &w = cfg.sparse_infill_line_width;
        r.width = w.percent ? nozzle * w.value / 100. : w.value;
        if (r.width == 0.)
            r.width = auto_width;
        records.push_back(r);
    }
    if (!any)
        return {0., 0.};
    for (const auto &layer : layers)
        for (size_t j = 0; j < layer->region_count() && j < records.size(); ++j)
            if (!layer->get_region(j)->fill_surfaces.empty()) {
                if (records[j].adaptive == RegionUse::Undecided)
                    records[j].adaptive = RegionUse::Yes;
                if (records[j].support == RegionUse::Undecided)
                    records[j].support = RegionUse::Yes;
            }
    return {mean_spacing(records, &RegionRecord::adaptive), mean_spacing(records, &RegionRecord::support)};
}

void rotate_cube_centres(Cube *cube, const Matrix3d &m)
{
    if (cube == nullptr)
        return;
    cube->centre = m * cube->centre;
    for (Cube *child : cube->children)
        rotate_cube_centres(child, m);
}

std::unique_ptr<Octree> make_octree(const indexed_triangle_set &mesh, const std::vector<Vector3d> &overhang_triangles,
                                    double line_spacing, bool support_only)
{
    if (mesh.vertices.empty())
        throw InvalidArgument("Empty point set supplied to BoundingBox3Base constructor");
    Vector3f lo = mesh.vertices.front(), hi = lo;
    for (const Vector3f &v : mesh.vertices) {
        lo = lo.cwiseMin(v);
        hi = hi.cwiseMax(v);
    }
    const Vector3f centre_f = (lo + hi) * 0.5f;
    const Vector3f size = hi - lo;
    const double max_extent = double(std::max({size.x(), size.y(), size.z()}));
    const Vector3d centre = centre_f.cast<double>();
    auto octree = std::make_unique<Octree>(centre, make_cube_levels(max_extent, line_spacing));

    const int depth = int(octree->levels.size()) - 1;
    if (depth >= 1) {
        const double h = 0.5 * octree->levels.back().edge;
        const Vector3d box_min = centre - Vector3d(h, h, h), box_max = centre + Vector3d(h, h, h);
        const Eigen::Vector3d up = rotation_to_octree() * Eigen::Vector3d::UnitZ();
        for (const Vector3i &face : mesh.indices) {
            const auto vertex = [&](int k) -> Vector3d {
                const int idx = face[k];
                if (idx < 0 || size_t(idx) >= mesh.vertices.size())
                    throw InvalidArgument("Building an infill octree failed: a face refers to vertex " +
                                          std::to_string(idx) + " of " + std::to_string(mesh.vertices.size()));
                return mesh.vertices[size_t(idx)].cast<double>();
            };
            const Vector3d a = vertex(0), b = vertex(1), c = vertex(2);
            if (support_only) {
                const Vector3d n = (b - a).cross(c - b);
                if (!(n.dot(Vector3d(up)) > upward_face_cosine * n.norm()))
                    continue;
            }
            octree->insert_triangle(a, b, c, octree->root, box_min, box_max, depth);
        }
        for (size_t k = 0; k + 2 < overhang_triangles.size(); k += 3)
            octree->insert_triangle(overhang_triangles[k], overhang_triangles[k + 1], overhang_triangles[k + 2],
                                    octree->root, box_min, box_max, depth);
    }
    // A single-level tree is turned as well, so that its one cube, like every
    // other, is read in world coordinates.
    const Matrix3d to_world = rotation_to_world().toRotationMatrix();
    rotate_cube_centres(octree->root, to_world);
    octree->origin = to_world * octree->origin;
    return octree;
}

Lines octree_lines(const Octree &octree, double z)
{
    Lines out;
    const size_t slots = (size_t(1) << octree.levels.size()) - 1;
    const coord_t empty = std::numeric_limits<coord_t>::max();
    for (const Direction &d : directions) {
        LineSweep sweep{octree.levels,
                        z,
                        d.child_order,
                        std::cos(d.angle),
                        std::sin(d.angle),
                        Lines(slots, Line(Point(empty, empty), Point(empty, empty))),
                        {}};
        sweep_cube(sweep, *octree.root, 0, int(octree.levels.size()) - 1);
        out.insert(out.end(), sweep.finished.begin(), sweep.finished.end());
        for (const Line &l : sweep.pending)
            if (!LineSweep::empty(l))
                out.push_back(l);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Tying the clipped lines together

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using FPoint = bg::model::point<float, 2, bg::cs::cartesian>;
using FSegment = bg::model::segment<FPoint>;
using IndexValue = std::pair<FSegment, size_t>;
// R* tree of at most 16, at least 4 entries per node.
using SegmentIndex = bgi::rtree<IndexValue, bgi::rstar<16, 4>>;

// Distances (scaled) of the line tying; the products are squared distances.
constexpr double hook_epsilon = 100.;          // 1e-4 mm
constexpr double collinear_join_sq = 1440000.; // ends within 1200 units
constexpr float collinear_cosine = 0.99f;      // |cos| above which two lines continue each other
constexpr double touch_distance_sq = 1000000.; // an end within 1000 units touches a line
constexpr double cos_30 = 0.8660254037844387;
constexpr double connection_offset_ratio = 0.81; // of the spacing: the connection runs beside the touched line
constexpr double hook_trim_ratio = 0.375;        // of the spacing: the clearance of a hook
constexpr double short_pull_factor = 1.155;      // of the trim: how far a touching end of a short line pulls back
constexpr double hook_lengthen_factor = 1.16;    // of the offset or trim: overreach of connections and hooks

FPoint fpoint(const Point &p) { return FPoint(float(p.x), float(p.y)); }
FSegment fsegment(const Point &a, const Point &b) { return FSegment(fpoint(a), fpoint(b)); }

struct Vec2
{
    double x, y;
};
Vec2 unit(const Point &a, const Point &b)
{
    const double dx = double(b.x - a.x), dy = double(b.y - a.y), l = std::hypot(dx, dy);
    return l > 0. ? Vec2{dx / l, dy / l} : Vec2{0., 0.};
}
double squared(const Point &a, const Point &b)
{
    const double dx = double(a.x - b.x), dy = double(a.y - b.y);
    return dx * dx + dy * dy;
}
double squared_to_segment(const Point &p, const Line &l)
{
    const double dx = double(l.b.x - l.a.x), dy = double(l.b.y - l.a.y), len2 = dx * dx + dy * dy;
    double t = len2 > 0. ? (double(p.x - l.a.x) * dx + double(p.y - l.a.y) * dy) / len2 : 0.;
    t = std::clamp(t, 0., 1.);
    const double x = double(l.a.x) + t * dx - double(p.x), y = double(l.a.y) + t * dy - double(p.y);
    return x * x + y * y;
}

struct EndTouch
{
    size_t touched_line; // into the segment list
    size_t own_line;     // into the segment list (= the line's polyline position)
    size_t polyline;     // current owner, through the owner table
    Point point;
    bool at_front;
    bool on_left;
    bool used = false;
};

struct Tying
{
    Polylines &lines;
    const Lines &segments; // the lines as merged, then the boundary
    SegmentIndex &index;
    std::vector<size_t> owner;
    double offset, trim;

    size_t owner_of(size_t i)
    {
        size_t root = i;
        while (owner[root] != root)
            root = owner[root];
        owner[i] = root;
        return root;
    }

    void refresh(EndTouch &t)
    {
        t.polyline = this->owner_of(t.polyline);
        const Polyline &pl = lines[t.polyline];
        if (!pl.points.empty())
            t.at_front = pl.points.front() == t.point;
    }
    bool usable(const EndTouch &t) const { return !t.used && !lines[t.polyline].points.empty(); }

    // The segment moved sideways by d toward the touch's side of its touched
    // line, then lengthened at both ends.
    Line shift_toward_end(const Line &segment, const EndTouch &t, double d) const
    {
        const Vec2 n = unit(segments[t.touched_line].a, segments[t.touched_line].b);
        const double s = t.on_left ? d : -d;
        const Point shift(coord_t(-n.y * s), coord_t(n.x * s));
        Line out(segment.a + shift, segment.b + shift);
        const Vec2 u = unit(out.a, out.b);
        const double ext = hook_lengthen_factor * d;
        out.a -= Point(coord_t(u.x * ext), coord_t(u.y * ext));
        out.b += Point(coord_t(u.x * ext), coord_t(u.y * ext));
        return out;
    }

    std::optional<Line> far_end_segment(const EndTouch &t) const
    {
        const Points &p = lines[t.polyline].points;
        if (p.size() < 3)
            return std::nullopt;
        if (t.at_front)
            return Line(p[1], p[2]);
        return Line(p[p.size() - 2], p[p.size() - 3]);
    }

    double free_hook_length(double hook_length, const Point &start, const Vec2 &d, const std::vector<IndexValue> &hits,
                            const std::optional<Point> &far_hit, const std::optional<Line> &far_segment) const
    {
        double out = hook_length;
        for (const IndexValue &h : hits) {
            const Line &s = segments[h.second];
            const double vx = double(s.b.x - s.a.x), vy = double(s.b.y - s.a.y);
            const double den = d.x * vy - d.y * vx;
            if (den == 0.)
                continue;
            double dist = (double(s.a.x - start.x) * vy - double(s.a.y - start.y) * vx) / den;
            if (h.second < lines.size()) {
                const double vl = std::hypot(vx, vy);
                if (vl > 0.)
                    dist -= std::abs(d.x * vy / vl - d.y * vx / vl) * trim;
            }
            out = std::min(out, dist);
        }
        if (far_hit && far_segment) {
            const Vec2 g = unit(far_segment->a, far_segment->b);
            const double along = double(far_hit->x - start.x) * d.x + double(far_hit->y - start.y) * d.y;
            out = std::min(out, along - std::abs(d.x * g.y - d.y * g.x) * trim);
        }
        return out > 0. ? out : 0.;
    }

    double hook_try(const EndTouch &t, const Point &start, const Vec2 &d, double hook_length) const
    {
        const double reach = hook_lengthen_factor * trim + hook_length;
        const Line probe(start, Point(coord_t(double(start.x) + d.x * reach), coord_t(double(start.y) + d.y * reach)));
        std::vector<IndexValue> hits;
        const size_t own = t.own_line;
        index.query(bgi::intersects(fsegment(probe.a, probe.b)) &&
                        bgi::satisfies([own](const IndexValue &v) { return v.second != own; }),
                    std::back_inserter(hits));
        // Deterministic order whatever the tree's layout.
        std::sort(hits.begin(), hits.end(),
                  [](const IndexValue &a, const IndexValue &b) { return a.second < b.second; });
        const std::optional<Line> far = this->far_end_segment(t);
        std::optional<Point> far_hit;
        Point q;
        if (far && far->intersection(probe, &q))
            far_hit = q;
        return this->free_hook_length(hook_length, start, d, hits, far_hit, far);
    }

    void add_hook(const EndTouch &t, double hook_length)
    {
        if (hook_length < hook_epsilon)
            return;
        const Line shifted = this->shift_toward_end(segments[t.touched_line], t, offset);
        Point start;
        // The own line always crosses the shifted touched line for octree
        // lines; should it not, no hook is drawn.
        if (!segments[t.own_line].intersection(shifted, &start))
            return;
        const Vec2 d = unit(segments[t.touched_line].a, segments[t.touched_line].b);
        double len = this->hook_try(t, start, d, hook_length);
        double back = 0.;
        if (len < hook_length - hook_epsilon)
            back = this->hook_try(t, start, Vec2{-d.x, -d.y}, hook_length);
        if (!(len > back))
            len = -back;
        const Point end(coord_t(double(start.x) + len * d.x), coord_t(double(start.y) + len * d.y));
        Points &p = lines[t.polyline].points;
        if (t.at_front) {
            p.front() = start;
            p.insert(p.begin(), end);
        } else {
            p.back() = start;
            p.push_back(end);
        }
        lines[t.polyline].reset_fitting();
    }

    // Joins the touch with its partner through the connection C1-C2.
    void join(EndTouch &t, EndTouch &partner, Point c1, Point c2)
    {
        if (t.polyline == partner.polyline) {
            Polyline &pl = lines[t.polyline];
            if (!t.at_front)
                std::swap(c1, c2);
            pl.points.front() = c1;
            pl.points.back() = c2;
            pl.points.insert(pl.points.begin(), c2);
            pl.reset_fitting();
            partner.used = true;
            return;
        }
        const Vec2 n = unit(segments[t.touched_line].a, segments[t.touched_line].b);
        const double s = t.on_left ? trim : -trim;
        const Point side(coord_t(-n.y * s), coord_t(n.x * s));
        const Line S(c1 + side, c2 + side);
        std::optional<Point> q1, q2;
        Point q;
        if (lines[t.polyline].points.size() == 3)
            if (const std::optional<Line> far = this->far_end_segment(t); far && far->intersection(S, &q))
                q1 = q;
        if (lines[partner.polyline].points.size() == 3)
            if (const std::optional<Line> far = this->far_end_segment(partner); far && far->intersection(S, &q))
                q2 = q;
        Points merged = lines[t.polyline].points;
        if (t.at_front)
            std::reverse(merged.begin(), merged.end());
        if (q1)
            merged.front() = *q1;
        merged.back() = c1;
        merged.push_back(c2);
        const Points &other = lines[partner.polyline].points;
        if (partner.at_front)
            merged.insert(merged.end(), other.begin() + 1, other.end());
        else
            merged.insert(merged.end(), other.rbegin() + 1, other.rend());
        if (q2)
            merged.back() = *q2;
        const size_t keep = std::min(t.polyline, partner.polyline);
        const size_t drop = std::max(t.polyline, partner.polyline);
        lines[keep].points = std::move(merged);
        lines[keep].reset_fitting();
        lines[drop].clear();
        owner[drop] = keep;
        partner.used = true;
    }

    // Whether the connection crosses any line or boundary but the two own lines.
    bool blocked(const Line &c, size_t own1, size_t own2) const
    {
        bool any = false;
        index.query(bgi::intersects(fsegment(c.a, c.b)) &&
                        bgi::satisfies([&](const IndexValue &v) { return v.second != own1 && v.second != own2; }),
                    boost::make_function_output_iterator([&any](const IndexValue &) { any = true; }));
        return any;
    }
};

} // namespace

Polylines connect_lines_with_hooks(Polylines &&lines, const ExPolygon &boundary, double spacing, double hook_length,
                                   double hook_length_max)
{
    const double offset = double(float(connection_offset_ratio * spacing / SCALE_UNIT_MM()));
    const double trim = double(float(hook_trim_ratio * spacing / SCALE_UNIT_MM()));
    const double too_short_both = (2. / cos_30 + 0.5) * offset + hook_epsilon;
    const double too_short_one = (1. / cos_30 + 1.5) * offset + hook_epsilon;
    const size_t n = lines.size();

    // 1. Lines that continue each other become one.
    SegmentIndex index;
    std::vector<IndexValue> entries(n);
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i = 0; i < n; ++i) {
        Polyline &line = lines[i];
        if (line.points.size() < 2) {
            line.clear();
            continue;
        }
        if (i > 0) {
            std::optional<Point> far_end[2];
            std::optional<size_t> merged[2];
            for (int e = 0; e < 2; ++e) {
                const Point E = e == 0 ? line.points.front() : line.points.back();
                const Point F = e == 0 ? line.points.back() : line.points.front();
                std::vector<IndexValue> found;
                index.query(bgi::nearest(fpoint(E), 1), std::back_inserter(found));
                if (found.empty())
                    continue;
                const size_t j = found.front().second;
                const Point jf = lines[j].points.front(), jb = lines[j].points.back();
                const double dE = std::min(squared(E, jf), squared(E, jb));
                const double dF = std::min(squared(F, jf), squared(F, jb));
                if (!(dE < collinear_join_sq && dE < dF))
                    continue;
                const Vec2 u = unit(line.points.front(), line.points.back()), v = unit(jf, jb);
                if (std::abs(u.x * v.x + u.y * v.y) > double(collinear_cosine)) {
                    index.remove(entries[j]);
                    far_end[e] = squared(E, jf) < squared(E, jb) ? jb : jf;
                    merged[e] = j;
                } else {
                    pairs.emplace_back(std::min(i, j), std::max(i, j));
                }
            }
            for (int e = 0; e < 2; ++e)
                if (far_end[e]) {
                    (e == 0 ? line.points.front() : line.points.back()) = *far_end[e];
                    lines[*merged[e]].clear();
                }
        }
        entries[i] = IndexValue(fsegment(line.points.front(), line.points.back()), i);
        index.insert(entries[i]);
    }

    // 2. The segment list and the remembered crossing pairs.
    Lines segments;
    segments.reserve(n);
    for (const Polyline &pl : lines)
        segments.push_back(pl.points.empty() ? Line() : Line(pl.points.front(), pl.points.back()));
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

    // 3. Ends that run into another line; short lines are dropped or pulled back.
    std::vector<EndTouch> touches;
    for (size_t i = 0; i < n; ++i) {
        Polyline &line = lines[i];
        if (line.points.empty())
            continue;
        std::optional<size_t> touched[2];
        for (int e = 0; e < 2; ++e) {
            const Point E = e == 0 ? line.points.front() : line.points.back();
            std::vector<IndexValue> found;
            index.query(bgi::nearest(fpoint(E), 1) && bgi::satisfies([&](const IndexValue &v) {
                            if (v.second == i)
                                return false;
                            const Line &s = segments[v.second];
                            const double dx = double(s.b.x - s.a.x), dy = double(s.b.y - s.a.y);
                            const double p = double(E.x - s.a.x) * dx + double(E.y - s.a.y) * dy;
                            return hook_epsilon < p && p < dx * dx + dy * dy - hook_epsilon;
                        }),
                        std::back_inserter(found));
            if (found.empty())
                continue;
            const size_t j = found.front().second;
            if (lines[j].points.size() < 2 ||
                squared_to_segment(E, Line(lines[j].points.front(), lines[j].points.back())) > touch_distance_sq)
                continue;
            if (std::binary_search(pairs.begin(), pairs.end(), std::make_pair(std::min(i, j), std::max(i, j))))
                continue;
            touched[e] = j;
        }
        const int k = (touched[0] ? 1 : 0) + (touched[1] ? 1 : 0);
        if (k == 0)
            continue;
        const double too_short = k == 2 ? too_short_both : too_short_one;
        const double length = line.points.front().distance_to(line.points.back());
        if (length < too_short) {
            line.clear();
        } else if (length <= too_short + offset) {
            const Point a = line.points.front(), b = line.points.back();
            const Vec2 u = unit(a, b);
            const double pull = short_pull_factor * trim;
            if (touched[0])
                line.points.front() = a + Point(coord_t(u.x * pull), coord_t(u.y * pull));
            if (touched[1])
                line.points.back() = b - Point(coord_t(u.x * pull), coord_t(u.y * pull));
        } else {
            for (int e = 0; e < 2; ++e) {
                if (!touched[e])
                    continue;
                const Point E = e == 0 ? line.points.front() : line.points.back();
                const Point F = e == 0 ? line.points.back() : line.points.front();
                const Line &t = segments[*touched[e]];
                const double ix = double(t.b.x - t.a.x), iy = double(t.b.y - t.a.y);
                const double dx = double(F.x - E.x), dy = double(F.y - E.y);
                touches.push_back({*touched[e], i, i, E, e == 0, ix * dy - iy * dx > 0.});
            }
        }
    }

    // 4. Touches of dropped lines go; the rest by touched line, then side.
    touches.erase(std::remove_if(touches.begin(), touches.end(),
                                 [&](const EndTouch &t) { return lines[t.touched_line].points.empty(); }),
                  touches.end());
    std::stable_sort(touches.begin(), touches.end(), [](const EndTouch &a, const EndTouch &b) {
        return std::make_pair(a.touched_line, a.on_left) < std::make_pair(b.touched_line, b.on_left);
    });

    // 5. The boundary joins the index: hooks and connections must not cross it.
    Lines all_segments = segments;
    const auto add_ring = [&](const Polygon &ring) {
        const size_t m = ring.points.size();
        if (m < 2)
            return;
        for (size_t k = 0; k < m; ++k) {
            const Point &a = ring.points[(k + m - 1) % m], &b = ring.points[k];
            index.insert(IndexValue(fsegment(a, b), all_segments.size()));
            all_segments.emplace_back(a, b);
        }
    };
    add_ring(boundary.contour);
    for (const Polygon &h : boundary.holes)
        add_ring(h);
    Tying tying{lines, all_segments, index, {}, offset, trim};
    tying.owner.resize(n);
    for (size_t i = 0; i < n; ++i)
        tying.owner[i] = i;

    // 6. Lines that cross near their ends join into one path.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        const size_t ia = it->first, ib = tying.owner_of(it->second);
        if (ia == ib || lines[ia].points.empty() || lines[ib].points.empty())
            continue;
        Polyline &A = lines[ia];
        Polyline &B = lines[ib];
        const auto nearer = [&](const Point &p) {
            return std::min(squared(p, B.points.front()), squared(p, B.points.back()));
        };
        if (nearer(A.points.back()) <= nearer(A.points.front())) {
            if (squared(A.points.back(), B.points.back()) < squared(A.points.back(), B.points.front()))
                B.reverse();
        } else {
            A.reverse();
            if (squared(A.points.back(), B.points.back()) < squared(A.points.back(), B.points.front()))
                B.reverse();
        }
        const Point &bf = B.points.front();
        A.points.back() = Point((A.points.back().x + bf.x) / 2, (A.points.back().y + bf.y) / 2);
        const size_t from = B.points.size() > 1 && A.points.back() == B.points[1] ? 2 : 1;
        A.points.insert(A.points.end(), B.points.begin() + std::ptrdiff_t(std::min(from, B.points.size())),
                        B.points.end());
        A.extend_fitting_to_end();
        B.clear();
        tying.owner[ib] = ia;
    }

    // 7. Ends that meet the same line on the same side join pairwise; the
    // others hook onto that line.
    for (size_t g = 0; g < touches.size();) {
        size_t end = g + 1;
        while (end < touches.size() && touches[end].touched_line == touches[g].touched_line &&
               touches[end].on_left == touches[g].on_left)
            ++end;
        const Line &tl = all_segments[touches[g].touched_line];
        const double ix = double(tl.b.x - tl.a.x), iy = double(tl.b.y - tl.a.y);
        const auto param = [&](const EndTouch &t) { return double(t.point.x) * ix + double(t.point.y) * iy; };
        std::stable_sort(touches.begin() + std::ptrdiff_t(g), touches.begin() + std::ptrdiff_t(end),
                         [&](const EndTouch &a, const EndTouch &b) { return param(a) < param(b); });
        if (end - g == 1) {
            EndTouch &t = touches[g];
            tying.refresh(t);
            if (tying.usable(t))
                tying.add_hook(t, hook_length);
            t.used = true;
            g = end;
            continue;
        }
        for (size_t k = g; k < end; ++k) {
            EndTouch &t = touches[k];
            tying.refresh(t);
            if (!tying.usable(t))
                continue;
            EndTouch *prev = k > g ? &touches[k - 1] : nullptr;
            EndTouch *next = k + 1 < end ? &touches[k + 1] : nullptr;
            if (prev != nullptr)
                tying.refresh(*prev);
            if (next != nullptr)
                tying.refresh(*next);
            EndTouch *partner = nullptr;
            if (prev == nullptr) {
                partner = next;
            } else if (next == nullptr) {
                partner = prev;
            } else {
                const bool prev_ok = tying.usable(*prev), next_ok = tying.usable(*next);
                const bool next_closer = param(*next) - param(t) < param(t) - param(*prev);
                partner = (!prev_ok && next_ok) || (prev_ok && next_ok && next_closer) ? next : prev;
            }
            bool joined = false;
            if (partner != nullptr && tying.usable(*partner)) {
                const Line c = tying.shift_toward_end(Line(t.point, partner->point), t, offset);
                Point c1, c2;
                if (all_segments[t.own_line].intersection(c, &c1) &&
                    all_segments[partner->own_line].intersection(c, &c2) && c1.distance_to(c2) <= hook_length_max &&
                    !tying.blocked(Line(c1, c2), t.own_line, partner->own_line)) {
                    tying.join(t, *partner, c1, c2);
                    joined = true;
                }
            }
            if (!joined)
                tying.add_hook(t, hook_length);
            t.used = true;
        }
        g = end;
    }

    Polylines out;
    for (Polyline &pl : lines)
        if (!pl.points.empty())
            out.push_back(std::move(pl));
    return out;
}

void fill_region_from_octree(const Octree &octree, double z, double spacing, const FillParams &params,
                             const ExPolygon &region, Polylines &out)
{
    Polylines lines;
    for (const Line &l : octree_lines(octree, z))
        lines.emplace_back(l.a, l.b);
    make_parallel_copies(lines, params, float(spacing));
    lines = polylines_intersection(lines, region);
    // Clipping may split a point into a line; only the ends matter.
    for (Polyline &pl : lines)
        if (pl.points.size() > 2)
            pl.points = {pl.points.front(), pl.points.back()};
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const Polyline &pl) { return pl.points.size() < 2; }),
                lines.end());
    if (lines.empty())
        return;
    if (lines.size() >= 2) {
        const double cap = 9.2233720368547758e18; // 2^63
        const double hook = std::min(double(float(params.anchor_length / SCALE_UNIT_MM())), cap);
        const double hook_max = std::min(double(float(params.anchor_length_max / SCALE_UNIT_MM())), cap);
        lines = connect_lines_with_hooks(std::move(lines), region, spacing, hook, hook_max);
    }
    join_region_lines(std::move(lines), region, out, spacing, params);
}

} // namespace FillAdaptive

} // namespace Lamvex
