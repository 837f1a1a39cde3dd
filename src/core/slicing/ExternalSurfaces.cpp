#include "core/slicing/ExternalSurfaces.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <optional>

#include <boost/log/trivial.hpp>

#include "core/clipping/ClipperUtils.hpp"
#include "core/geometry/BoundingBox.hpp"
#include "core/slicing/Layer.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

constexpr double miter_limit = 3.;
// Growth of bridge anchors so that edges lying on them count as anchored (scaled units).
constexpr float anchor_growth = 100.f;
// Wall-less regions still grow this far (mm).
constexpr double no_wall_growth_mm = 0.0001;
// Length of one growth wave (mm).
constexpr double growth_step_mm = 0.1;
constexpr size_t growth_max_steps = 5;
// Closing radius as a share of the solid infill spacing (0.55 * 0.65 * 1.05).
constexpr float closing_radius_share = 0.37537497f;
// Free-edge normals are told apart to a thousandth of a radian.
constexpr double direction_key_scale = 1000.;
constexpr double pi = 3.141592653589793;

ExPolygons closing(const Polygons &polygons, float c)
{
    return expolygons_offset(polygons_offset(polygons, c, ClipperLib::jtMiter, miter_limit), -c, ClipperLib::jtMiter,
                             miter_limit);
}

void trim_reached(std::vector<ExpansionArea> &areas, const ExPolygons &taken)
{
    for (ExpansionArea &a : areas)
        if (a.reached)
            a.regions = expolygons_difference(a.regions, taken);
}

struct Candidate
{
    ExPolygon outline;
    uint32_t group = 0;
    std::optional<double> direction;
};

uint32_t root_of(const std::vector<Candidate> &c, uint32_t i)
{
    while (c[i].group != i)
        i = c[i].group;
    return i;
}

// The axis of least spread of the outline's area (second moments about its centroid).
Vector2d least_spread_axis(const Polygons &outline)
{
    double a = 0, cx = 0, cy = 0, sxx = 0, syy = 0, sxy = 0;
    for (const Polygon &p : outline) {
        const size_t n = p.points.size();
        for (size_t i = 0; i < n; ++i) {
            const double x0 = double(p.points[i].x), y0 = double(p.points[i].y);
            const double x1 = double(p.points[(i + 1) % n].x), y1 = double(p.points[(i + 1) % n].y);
            const double cr = x0 * y1 - x1 * y0;
            a += cr;
            cx += (x0 + x1) * cr;
            cy += (y0 + y1) * cr;
            sxx += (x0 * x0 + x0 * x1 + x1 * x1) * cr;
            syy += (y0 * y0 + y0 * y1 + y1 * y1) * cr;
            sxy += (x0 * y1 + 2 * x0 * y0 + 2 * x1 * y1 + x1 * y0) * cr;
        }
    }
    if (a == 0.)
        return Vector2d(0., 0.);
    a *= 0.5;
    cx /= 6. * a;
    cy /= 6. * a;
    // Central moments.
    const double ixx = sxx / 12. - a * cx * cx;
    const double iyy = syy / 12. - a * cy * cy;
    const double ixy = sxy / 24. - a * cx * cy;
    // Smallest eigenvalue of [[ixx, ixy], [ixy, iyy]] and its eigenvector.
    const double tr = ixx + iyy;
    const double disc = std::sqrt(std::max(0., 0.25 * (ixx - iyy) * (ixx - iyy) + ixy * ixy));
    const double lmin = 0.5 * tr - disc;
    Vector2d v = std::abs(ixy) > 0. ? Vector2d(ixy, lmin - ixx) : (ixx <= iyy ? Vector2d(1., 0.) : Vector2d(0., 1.));
    return v;
}

} // namespace

Vector2d free_edge_direction(const Lines &free_edges, const Polygons &outline)
{
    if (free_edges.empty()) {
        const Vector2d v = least_spread_axis(outline);
        if (v.x() == 0. && v.y() == 0.)
            return Vector2d(1., 0.);
        const Eigen::Vector2f f = v.cast<float>().normalized();
        return f.cast<double>();
    }
    std::map<long long, Vector2d> candidates;
    for (const Line &l : free_edges) {
        Vector2d n(double(l.b.y) - double(l.a.y), double(l.a.x) - double(l.b.x));
        const double len = n.norm();
        if (len > 0.)
            n /= len;
        const auto key = (long long)std::ceil(std::atan2(n.y(), n.x()) * direction_key_scale);
        candidates.emplace(key, n);
    }
    double best_cost = std::numeric_limits<double>::max();
    Vector2d best(1., 0.);
    for (const auto &[key, n] : candidates) {
        (void)key;
        double cost = 0.;
        for (const Line &l : free_edges)
            cost += std::abs((double(l.b.x) - double(l.a.x)) * n.x() + (double(l.b.y) - double(l.a.y)) * n.y());
        if (cost < best_cost) {
            best_cost = cost;
            best = n;
        }
    }
    return Vector2d(best.y(), -best.x());
}

Surfaces expand_and_merge_surfaces(Surfaces &surfaces, SurfaceKind kind, std::vector<ExpansionArea> &areas,
                                   float closing_radius, double bridge_angle)
{
    double thickness = 0.;
    ExPolygons sources = take_surface_regions(surfaces, SurfaceKindSet{kind}, thickness);
    if (sources.empty())
        return {};
    std::vector<ExpansionPiece> all;
    for (ExpansionArea &a : areas) {
        std::vector<ExpansionPiece> grown = grow_seeds(sources, a.regions, a.params);
        if (!grown.empty())
            a.reached = true;
        all.insert(all.end(), std::make_move_iterator(grown.begin()), std::make_move_iterator(grown.end()));
    }
    const ExPolygons merged = merge_expansions_into_sources(std::move(sources), std::move(all));
    ExPolygons closed = closing(to_polygons(merged), closing_radius);
    trim_reached(areas, closed);
    Surfaces out;
    for (ExPolygon &e : closed) {
        out.emplace_back(kind, std::move(e));
        out.back().bridge_angle = bridge_angle;
    }
    return out;
}

Surfaces expand_bridges_with_directions(Surfaces &surfaces, std::vector<ExpansionArea> &areas, float closing_radius)
{
    double thickness = 0.;
    ExPolygons bridges = take_surface_regions(surfaces, SurfaceKindSet{SurfaceKind::BottomBridge}, thickness);
    if (bridges.empty())
        return {};
    if (areas.empty())
        throw RuntimeError("At least one expansion zone must exist!");
    // Growth of every bridge into every area; boundary indices made global.
    std::vector<ExpandedRegion> grown;
    std::vector<const ExPolygon *> boundary_regions;
    for (ExpansionArea &a : areas) {
        const auto base = uint32_t(boundary_regions.size());
        for (ExpandedRegion &g : grow_sources_to_regions(bridges, a.regions, a.params)) {
            g.boundary_id += base;
            grown.push_back(std::move(g));
            a.reached = true;
        }
        for (const ExPolygon &r : a.regions)
            boundary_regions.push_back(&r);
    }
    std::stable_sort(grown.begin(), grown.end(), [](const ExpandedRegion &a, const ExpandedRegion &b) {
        return a.boundary_id < b.boundary_id || (a.boundary_id == b.boundary_id && a.source_id < b.source_id);
    });
    std::vector<Candidate> candidates(bridges.size());
    for (size_t i = 0; i < bridges.size(); ++i) {
        candidates[i].outline = std::move(bridges[i]);
        candidates[i].group = uint32_t(i);
    }
    // Bridges whose growths overlap in one boundary region form one group, rooted at the lowest index.
    for (size_t b = 0; b < grown.size();) {
        size_t e = b;
        while (e < grown.size() && grown[e].boundary_id == grown[b].boundary_id)
            ++e;
        for (size_t i = b; i < e; ++i) {
            const BoundingBox bi(grown[i].region.contour.points);
            for (size_t j = i + 1; j < e; ++j) {
                if (grown[i].source_id == grown[j].source_id)
                    continue;
                const BoundingBox bj(grown[j].region.contour.points);
                if (!bi.overlap(bj) || polygons_intersection(grown[i].region.contour, grown[j].region.contour).empty())
                    continue;
                const uint32_t ra = root_of(candidates, grown[i].source_id);
                const uint32_t rb = root_of(candidates, grown[j].source_id);
                candidates[std::max(ra, rb)].group = std::min(ra, rb);
            }
        }
        b = e;
    }
    // Directions from the edges that no anchoring region holds.
    for (size_t i = 0; i < candidates.size(); ++i) {
        Polygons anchors;
        uint32_t last = std::numeric_limits<uint32_t>::max();
        for (const ExpandedRegion &g : grown)
            if (g.source_id == i && g.boundary_id != last) {
                last = g.boundary_id;
                for (Polygon &p : to_polygons(*boundary_regions[g.boundary_id]))
                    anchors.push_back(std::move(p));
            }
        anchors = polygons_offset(anchors, anchor_growth, ClipperLib::jtMiter, miter_limit);
        const Polygons outline = to_polygons(candidates[i].outline);
        Lines edges;
        for (const Polyline &free : polylines_difference(to_polylines(candidates[i].outline), anchors))
            for (const Line &l : free.lines())
                edges.push_back(l);
        const Vector2d v = free_edge_direction(edges, outline);
        candidates[i].direction = std::atan2(v.y(), v.x()) + pi;
    }
    // One set of surfaces per group, closed by the closing radius.
    std::stable_sort(grown.begin(), grown.end(),
                     [](const ExpandedRegion &a, const ExpandedRegion &b) { return a.source_id < b.source_id; });
    Surfaces result;
    for (uint32_t d = 0; d < candidates.size(); ++d) {
        if (root_of(candidates, d) != d)
            continue;
        Polygons collection;
        for (uint32_t h = d; h < candidates.size(); ++h) {
            if (root_of(candidates, h) != d)
                continue;
            for (Polygon &p : to_polygons(candidates[h].outline))
                collection.push_back(std::move(p));
            for (const ExpandedRegion &g : grown)
                if (g.source_id == h)
                    for (Polygon &p : to_polygons(g.region))
                        collection.push_back(std::move(p));
        }
        ExPolygons closed = expolygons_offset(
            expolygons_union(polygons_offset(collection, closing_radius, ClipperLib::jtMiter, miter_limit)),
            -closing_radius, ClipperLib::jtMiter, miter_limit);
        for (ExPolygon &e : closed) {
            result.emplace_back(SurfaceKind::BottomBridge, std::move(e));
            result.back().bridge_angle = candidates[d].direction ? *candidates[d].direction : -1.;
        }
    }
    ExPolygons taken = Layer::surfaces_to_expolygons(result);
    trim_reached(areas, taken);
    return result;
}

void LayerRegion::expand_external_surfaces()
{
    const PrintRegionConfig &cfg = m_region->config();
    const double unit = SCALE_UNIT_MM();
    float shell = 0.f;
    float min_growth = 0.f;
    if (cfg.wall_loops.value >= 1) {
        const Flow outer = this->flow(FlowKind::OuterWall);
        const Flow inner = this->flow(FlowKind::InnerWall);
        const auto inner_spacing = int64_t(double(inner.spacing()) / unit);
        shell = 0.5f * float(int64_t(double(outer.width()) / unit)) + float(int64_t(double(outer.spacing()) / unit)) +
                float(inner_spacing * int64_t(cfg.wall_loops.value - 1));
        min_growth = float(inner_spacing);
    } else {
        shell = min_growth = float(no_wall_growth_mm / unit);
    }
    const auto full = float(std::sqrt(2.) * double(shell));
    const auto step = float(growth_step_mm / unit);
    const float closing_radius =
        float(int64_t(double(this->flow(FlowKind::SolidInfill).spacing()) / unit)) * closing_radius_share;

    double thickness = -1.;
    ExPolygons solid = take_surface_regions(fill_surfaces, SurfaceKindSet{SurfaceKind::InternalSolid}, thickness);
    ExPolygons sparse = take_surface_regions(fill_surfaces, SurfaceKindSet{SurfaceKind::Internal}, thickness);
    ExPolygons top = take_surface_regions(fill_surfaces, SurfaceKindSet{SurfaceKind::Top}, thickness);
    std::vector<ExpansionArea> areas(3);
    areas[0] = {expolygons_union(solid), make_expansion_params(full, step, growth_max_steps), false};
    areas[1] = {expolygons_union(sparse), make_expansion_params(std::max(min_growth, 1.f), step, growth_max_steps),
                false};
    areas[2] = {expolygons_union(top), make_expansion_params(full, step, growth_max_steps), false};

    BOOST_LOG_TRIVIAL(trace) << "Processing external surface, detecting bridges. layer" << m_layer->print_z;
    Surfaces bridges = cfg.bridge_angle.value > 0.
                           ? expand_and_merge_surfaces(fill_surfaces, SurfaceKind::BottomBridge, areas, closing_radius,
                                                       cfg.bridge_angle.value * pi / 180.)
                           : expand_bridges_with_directions(fill_surfaces, areas, closing_radius);
    BOOST_LOG_TRIVIAL(trace) << "Processing external surface, detecting bridges - done";

    Surface like(SurfaceKind::Top, ExPolygon());
    like.thickness = thickness;
    remove_surface_kinds(fill_surfaces, SurfaceKindSet{SurfaceKind::Top});
    append_surfaces_like(fill_surfaces, std::move(areas[2].regions), like);
    areas.pop_back();

    Surfaces bottoms = expand_and_merge_surfaces(fill_surfaces, SurfaceKind::Bottom, areas, closing_radius, -1.);
    Surfaces tops = expand_and_merge_surfaces(fill_surfaces, SurfaceKind::Top, areas, closing_radius, -1.);

    if (!m_layer->print_config().spiral_mode.value && cfg.sparse_infill_density.value > 0.) {
        const double limit = cfg.minimum_sparse_infill_area.value / unit / unit;
        ExPolygons kept;
        ExPolygons moved;
        for (ExPolygon &e : areas[1].regions)
            (e.area() <= limit ? moved : kept).push_back(std::move(e));
        areas[1].regions = std::move(kept);
        if (!moved.empty())
            areas[0].regions = expolygons_union(areas[0].regions, moved);
    }

    fill_surfaces.clear();
    fill_surfaces.reserve(areas[0].regions.size() + areas[1].regions.size() + bridges.size() + bottoms.size() +
                          tops.size());
    like.surface_type = SurfaceKind::InternalSolid;
    append_surfaces_like(fill_surfaces, std::move(areas[0].regions), like);
    like.surface_type = SurfaceKind::Internal;
    append_surfaces_like(fill_surfaces, std::move(areas[1].regions), like);
    append_surfaces(fill_surfaces, std::move(bridges));
    append_surfaces(fill_surfaces, std::move(bottoms));
    append_surfaces(fill_surfaces, std::move(tops));
}

} // namespace Lamvex
