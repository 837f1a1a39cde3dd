#include "core/walls/OverhangPerimeters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/clipping/ClipperUtils.hpp"
#include "core/geometry/ConvexHull.hpp"
#include "core/voronoi/MedialAxis.hpp"
#include "core/walls/PerimeterGenerator.hpp"
#include "core/walls/PolylineMerge.hpp"
#include "core/walls/WallLoops.hpp"

namespace Lamvex {

namespace {

// Growth of the infill box and of the anchors before clipping (mm).
constexpr double overhang_box_margin_mm = 1e-4;
// Anchors reach at most this far into the supported area (mm).
constexpr double max_anchor_depth_mm = 3.;
// Paths farther than this (mm) from the last one are looked for among all free paths.
constexpr double near_path_search_mm = 5.;
// A part counts as a plain bridge when its area outside the anchor hull and
// the disagreement of its free edges stay under these shares.
constexpr double bridge_area_share = 0.2;
constexpr double bridge_cost_share = 0.2;
// Missed ring passes before the rings stop.
constexpr int ring_budget = 2;
// Angles of candidate bridging directions are bucketed by milliradian.
constexpr double direction_buckets_per_radian = 1000.;

double point_segment_distance(const Point &p, const Point &a, const Point &b)
{
    const double dx = double(b.x - a.x), dy = double(b.y - a.y);
    const double px = double(p.x - a.x), py = double(p.y - a.y);
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0. ? (px * dx + py * dy) / l2 : 0.;
    t = std::clamp(t, 0., 1.);
    return std::hypot(px - t * dx, py - t * dy);
}

double point_path_distance(const Point &p, const Points &path)
{
    if (path.size() == 1)
        return p.distance_to(path.front());
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i + 1 < path.size(); ++i)
        best = std::min(best, point_segment_distance(p, path[i], path[i + 1]));
    return best;
}

double total_polygon_area(const Polygons &polygons)
{
    double total = 0.;
    for (const Polygon &p : polygons)
        total += p.area();
    return total;
}

Polylines closed_polylines(const Polygons &polygons)
{
    Polylines out;
    for (const Polygon &p : polygons)
        if (!p.points.empty())
            out.push_back(p.split_at_index(0));
    return out;
}

// Distance to the lower outline, negative inside it.
struct LowerDistance
{
    const Polygons &lower;
    Lines lines;

    explicit LowerDistance(const Polygons &lower_) : lower(lower_), lines(to_lines(lower_)) {}
    double operator()(const Point &p) const
    {
        if (lines.empty())
            return std::numeric_limits<double>::infinity();
        double d = std::numeric_limits<double>::infinity();
        for (const Line &l : lines)
            d = std::min(d, point_segment_distance(p, l.a, l.b));
        return polygons_contain_point(lower, p) ? -d : d;
    }
};

void append_merged(ExtrusionPaths &dst, const Polylines &pieces, double tolerance, const Flow &flow)
{
    Polylines merged = merge_polylines_by_ends(pieces, tolerance);
    append_wall_paths(dst, merged, ExtrusionKind::OverhangWall, flow.mm3_per_mm(), flow.width(), flow.height());
}

} // namespace

bool paths_touch(const ExtrusionPath &a, const ExtrusionPath &b, double distance)
{
    for (const Point &p : a.polyline.points)
        if (point_path_distance(p, b.polyline.points) < distance)
            return true;
    for (const Point &p : b.polyline.points)
        if (point_path_distance(p, a.polyline.points) < distance)
            return true;
    return false;
}

double anchoring_direction_cost(const Polygons &area, const Polygons &anchors)
{
    const Polygons free_area = polygons_difference(area, anchors);
    const Polygons grown = polygons_offset(anchors, float(overhang_box_margin_mm / SCALE_UNIT_MM()));
    const Polylines edge = polylines_difference(closed_polylines(free_area), grown);
    std::vector<std::pair<double, double>> vectors;
    for (const Polyline &pl : edge)
        for (size_t i = 0; i + 1 < pl.points.size(); ++i)
            vectors.emplace_back(double(pl.points[i + 1].x - pl.points[i].x),
                                 double(pl.points[i + 1].y - pl.points[i].y));
    if (vectors.empty())
        return 0.;
    std::set<long long> seen;
    double best = std::numeric_limits<double>::infinity();
    for (const auto &[vx, vy] : vectors) {
        const double len = std::hypot(vx, vy);
        if (len == 0.)
            continue;
        const double nx = -vy / len, ny = vx / len;
        if (!seen.insert((long long)std::ceil(std::atan2(ny, nx) * direction_buckets_per_radian)).second)
            continue;
        double cost = 0.;
        for (const auto &[wx, wy] : vectors)
            cost += std::abs(wx * nx + wy * ny);
        best = std::min(best, cost);
    }
    return std::isfinite(best) ? best : 0.;
}

ExtrusionPaths sort_overhang_paths(const ExtrusionPaths &paths, size_t anchored, coord_t spacing)
{
    const size_t n = paths.size();
    anchored = std::min(anchored, n);
    std::vector<std::set<size_t>> deps(n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < i; ++j)
            if (paths_touch(paths[i], paths[j], 1.5 * double(spacing)))
                deps[i].insert(j);
    std::vector<bool> done(n, false);
    std::fill(done.begin(), done.begin() + std::ptrdiff_t(anchored), true);
    bool changed = true;
    for (size_t sweep = 0; changed && sweep < n - anchored; ++sweep) {
        changed = false;
        for (size_t p = anchored; p < n; ++p) {
            if (done[p] || std::none_of(deps[p].begin(), deps[p].end(), [&](size_t d) { return done[d]; }))
                continue;
            done[p] = true;
            changed = true;
            const std::set<size_t> mine = deps[p];
            for (size_t d : mine)
                if (!done[d]) {
                    deps[p].erase(d);
                    deps[d].insert(p);
                }
        }
    }

    ExtrusionPaths ordered;
    if (n == 0)
        return ordered;
    std::vector<bool> taken(n, false);
    Point reference = paths.front().first_point();
    std::ptrdiff_t last_taken = -1;
    const double far = near_path_search_mm / SCALE_UNIT_MM();
    for (;;) {
        auto nearest = [&](size_t from, size_t &best_idx, bool &best_reversed) {
            double best = std::numeric_limits<double>::infinity();
            for (size_t i = from; i < n; ++i) {
                if (taken[i] || !deps[i].empty())
                    continue;
                const double d_first = reference.distance_to(paths[i].first_point());
                const double d_last = reference.distance_to(paths[i].last_point());
                if (d_first < best) {
                    best = d_first;
                    best_idx = i;
                    best_reversed = false;
                }
                if (d_last < best) {
                    best = d_last;
                    best_idx = i;
                    best_reversed = true;
                }
            }
            return best;
        };
        size_t idx = n;
        bool reversed = false;
        const double d = nearest(size_t(last_taken + 1), idx, reversed);
        if (idx == n || d > far) {
            idx = n;
            nearest(0, idx, reversed);
        }
        if (idx == n)
            break;
        taken[idx] = true;
        ExtrusionPath path = paths[idx];
        if (reversed)
            path.reverse();
        reference = path.last_point();
        ordered.push_back(std::move(path));
        for (std::set<size_t> &s : deps)
            s.erase(idx);
        last_taken = std::ptrdiff_t(idx);
    }

    ExtrusionPaths joined;
    for (ExtrusionPath &p : ordered) {
        if (!joined.empty() && p.first_point().distance_to(joined.back().last_point()) < 2. * double(spacing))
            joined.back().polyline.points.insert(joined.back().polyline.points.end(), p.polyline.points.begin(),
                                                 p.polyline.points.end());
        else
            joined.push_back(std::move(p));
    }
    ExtrusionPaths out;
    for (ExtrusionPath &p : joined)
        if (p.polyline.length() > 3. * double(spacing))
            out.push_back(std::move(p));
    return out;
}

OverhangPerimeters generate_overhang_perimeters(const ExPolygons &infill_area, const Polygons &lower_outline,
                                                int wall_count, const Flow &overhang_flow)
{
    OverhangPerimeters result;
    const double sp = double(scaled(overhang_flow.spacing()));
    const double w = double(scaled(overhang_flow.width()));
    const double anchors_size = std::min(sp * double(wall_count + 1), double(scaled(max_anchor_depth_mm)));

    BoundingBox box;
    for (const ExPolygon &ex : infill_area)
        box.merge(ex.contour.points);
    if (!box.defined)
        return result;
    box.inflate(overhang_box_margin_mm / SCALE_UNIT_MM());
    const Polygons lower = polygons_reduced_to_bbox(lower_outline, box);
    const Polygons overhangs = polygons_difference(infill_area, lower);
    if (overhangs.empty())
        return result;
    const LowerDistance distance(lower);

    const Polygons anchors = polygons_intersection(infill_area, lower);
    const Polygons inset_anchors =
        polygons_difference(anchors, polygons_offset(overhangs, float(0.1 * sp + anchors_size), ClipperLib::jtSquare));
    const Polygons inset_overhang_area = polygons_difference(infill_area, inset_anchors);

    Polygons left;
    for (const ExPolygon &part_ex : expolygons_union(inset_overhang_area)) {
        const Polygons part = to_polygons(part_ex);
        const Polygons grown = polygons_offset(part, float(1.1 * sp));
        const Polygons shrunk = polygons_offset(part, -float(0.1 * sp));
        const Polygons region = polygons_intersection(part, overhangs);
        if (region.empty()) {
            left.insert(left.end(), part.begin(), part.end());
            continue;
        }
        ExtrusionPaths paths;
        const Polygons anchoring = polygons_intersection(grown, inset_anchors);
        Polygons ring =
            polygons_offset(polygons_union(polygons_offset(part, float(0.1 * sp)), anchoring), -float(0.6 * sp));

        const Polygons hull = anchoring.empty() ? Polygons() : Polygons{Geometry::convex_hull(anchoring)};
        if (total_polygon_area(polygons_difference(region, hull)) < bridge_area_share * total_polygon_area(region) &&
            anchoring_direction_cost(region, anchors) < bridge_cost_share * polygons_total_length(region)) {
            left.insert(left.end(), part.begin(), part.end());
            result.parts_paths.emplace_back();
            continue;
        }

        int budget = ring_budget;
        do {
            const Polygons prev = ring;
            const Polylines pieces = polylines_intersection(closed_polylines(ring), shrunk);
            ring = polygons_intersection(polygons_offset(polygons_union(ring, anchoring), -float(sp)), grown);
            if (ring.empty()) {
                const Polygons tail = polygons_intersection(polygons_offset(prev, -float(0.3 * sp)), grown);
                if (!tail.empty())
                    append_merged(paths, pieces, sp, overhang_flow);
                const ExPolygons fill =
                    !tail.empty() ? expolygons_union(tail) : expolygons_offset(prev, float(0.5 * sp));
                Polylines axes;
                for (const ExPolygon &ex : fill)
                    Geometry::medial_axis(ex, 0.75 * w, 3. * sp, axes);
                append_merged(paths, polylines_intersection(axes, shrunk), sp, overhang_flow);
                break;
            }
            append_merged(paths, pieces, sp, overhang_flow);
            if (polygons_intersection(ring, region).empty())
                --budget;
            if (ring == prev)
                break;
        } while (budget >= 0);
        ring = polygons_union(polygons_offset(ring, float(0.5 * sp)), anchoring);
        left.insert(left.end(), ring.begin(), ring.end());

        paths.erase(std::remove_if(paths.begin(), paths.end(),
                                   [](const ExtrusionPath &p) { return p.polyline.points.empty(); }),
                    paths.end());
        if (!paths.empty()) {
            Points &first = paths.front().polyline.points;
            if (first.front() == first.back() && !polylines_intersection(paths.front().polyline, lower).empty()) {
                size_t best = 0;
                double best_d = std::numeric_limits<double>::infinity();
                for (size_t i = 0; i < first.size(); ++i) {
                    const double d = distance(first[i]);
                    if (d < best_d) {
                        best_d = d;
                        best = i;
                    }
                }
                std::rotate(first.begin(), first.begin() + std::ptrdiff_t(best), first.end());
            } else {
                std::reverse(paths.begin(), paths.end());
            }
            const auto mid = std::stable_partition(paths.begin(), paths.end(), [&](const ExtrusionPath &p) {
                return distance(p.first_point()) <= 0. || distance(p.last_point()) <= 0.;
            });
            const size_t anchored = size_t(mid - paths.begin());
            paths = sort_overhang_paths(paths, anchored, coord_t(sp));
        }
        result.parts_paths.push_back(std::move(paths));
    }
    result.covered = polygons_difference(inset_overhang_area, polygons_union(left));
    return result;
}

void PerimeterGenerator::add_extra_perimeters_on_overhangs(const ExPolygons &infill,
                                                           ExtrusionEntityCollection &surface_walls)
{
    if (spiral_vase || lower_layer_slices == nullptr || !config->detect_overhang_wall.value ||
        !config->extra_perimeters_on_overhangs.value || config->wall_loops.value <= 0 ||
        layer_id <= object_config->raft_layers.value)
        return;
    const OverhangPerimeters result =
        generate_overhang_perimeters(infill, lower_layer_polygons, config->wall_loops.value, overhang_wall_flow);
    if (std::any_of(result.parts_paths.begin(), result.parts_paths.end(),
                    [](const ExtrusionPaths &p) { return !p.empty(); })) {
        ExtrusionEntityCollection merged;
        merged.no_sort = surface_walls.no_sort;
        for (const ExtrusionPaths &part : result.parts_paths)
            merged.append(part);
        merged.append(surface_walls.entities);
        surface_walls.swap(merged);
    }
    Surfaces pieces;
    for (const Surface &s : *fill_surfaces)
        for (ExPolygon &ex : expolygons_difference(s.expolygon, result.covered))
            pieces.emplace_back(s, std::move(ex));
    *fill_surfaces = std::move(pieces);
}

} // namespace Lamvex
