#include "core/fill/FillAdaptive.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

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
    if (!(line_spacing > 0.) || !std::isfinite(line_spacing) || !std::isfinite(max_extent))
        throw InvalidArgument("Making octree levels failed: the line spacing must be positive (" +
                              std::to_string(line_spacing) + ")");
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
    join_region_lines(std::move(lines), region, out, spacing, params);
}

} // namespace FillAdaptive

} // namespace Lamvex
