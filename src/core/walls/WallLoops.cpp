#include "core/walls/WallLoops.hpp"

#include <algorithm>
#include <cmath>

#include "core/clipping/ClipperUtils.hpp"
#include "core/slicing/ExtrusionOrder.hpp"
#include "core/slicing/VariableWidthExtrusion.hpp"

namespace Lamvex {

namespace {

// Growth of a loop's box before the layer below is clipped to it (mm).
constexpr double overhang_box_margin_mm = 1e-4;
// Thresholds under this (mm) count every wall as steep.
constexpr double steep_threshold_epsilon_mm = 1e-4;

Polyline closed_polyline(const Polygon &polygon) { return polygon.split_at_index(0); }

template<class Paths>
bool steep_overhang_rest(const PrintRegionConfig &config, bool is_contour, const BoundingBox &bbox, double width,
                         const Paths &paths, const ExPolygons &lower_layer_slices, bool &reverse_contour_walls,
                         bool &reverse_hole_walls)
{
    const ConfigOptionFloatOrPercent &opt = config.overhang_reverse_threshold;
    const double threshold = opt.percent ? opt.value * width / 100. : opt.value;
    bool &flag = is_contour ? reverse_contour_walls : reverse_hole_walls;
    if (threshold < steep_threshold_epsilon_mm) {
        flag = true;
        return true;
    }
    const Polygons near = polygons_reduced_to_bbox(lower_layer_slices, bbox, true);
    const Polygons limit = polygons_offset(near, float((threshold - 0.5 * width) / SCALE_UNIT_MM()));
    if (polylines_difference(paths, limit).empty())
        return false;
    flag = true;
    return true;
}

} // namespace

void append_wall_paths(ExtrusionPaths &paths, Polylines &polylines, ExtrusionKind role, double mm3_per_mm, float width,
                       float height)
{
    for (Polyline &pl : polylines) {
        if (pl.points.size() < 2)
            continue;
        ExtrusionPath path(role, mm3_per_mm, width, height);
        path.polyline = std::move(pl);
        paths.push_back(std::move(path));
    }
    polylines.clear();
}

bool has_steep_overhang(const PrintRegionConfig &config, bool is_contour, const BoundingBox &bbox, double width,
                        Polygons paths, const ExPolygons &lower_layer_slices, bool &reverse_contour_walls,
                        bool &reverse_hole_walls)
{
    Polylines lines;
    lines.reserve(paths.size());
    for (const Polygon &p : paths)
        if (!p.points.empty())
            lines.push_back(closed_polyline(p));
    return steep_overhang_rest(config, is_contour, bbox, width, lines, lower_layer_slices, reverse_contour_walls,
                               reverse_hole_walls);
}

bool has_steep_overhang(const PrintRegionConfig &config, bool is_contour, const BoundingBox &bbox, double width,
                        Polylines paths, const ExPolygons &lower_layer_slices, bool &reverse_contour_walls,
                        bool &reverse_hole_walls)
{
    return steep_overhang_rest(config, is_contour, bbox, width, paths, lower_layer_slices, reverse_contour_walls,
                               reverse_hole_walls);
}

ExtrusionEntityCollection outlines_to_extrusions(const WallOutlines &outlines, PerimeterGenerator &generator,
                                                 ThickPolylines &thin_walls, bool &reverse_contour_walls,
                                                 bool &reverse_hole_walls)
{
    const PrintRegionConfig &cfg = *generator.config;
    const int raft_layers = generator.object_config->raft_layers.value;
    const bool reverse_odd = cfg.overhang_reverse.value && generator.layer_id % 2 == 1;
    const bool detect =
        cfg.detect_overhang_wall.value && generator.layer_id > raft_layers && generator.lower_layer_slices != nullptr;

    ExtrusionEntityCollection work;
    std::vector<const WallOutline *> sources;
    for (const WallOutline &loop : outlines) {
        const bool outer = loop.wall_index == 0;
        const ExtrusionKind role = outer ? ExtrusionKind::OuterWall : ExtrusionKind::InnerWall;
        const uint8_t kind = !loop.is_island             ? lkHole
                             : loop.encloses_no_island() ? lkContourNoIsland
                                                         : lkContourWithIsland;
        const std::vector<Polygons> *bands = &generator.lower_layer_bands;
        double mm3 = generator.inner_wall_mm3_per_mm;
        float width = generator.inner_wall_flow.width();
        if (outer && loop.narrow_outer) {
            bands = &generator.narrow_outer_lower_layer_bands;
            mm3 = generator.narrow_outer_mm3_per_mm;
            width = generator.narrow_outer_wall_flow.width();
        } else if (outer) {
            bands = &generator.outer_lower_layer_bands;
            mm3 = generator.outer_wall_mm3_per_mm;
            width = generator.outer_wall_flow.width();
        }
        const float height = float(generator.layer_height);

        const Polygon polygon = generator.fuzzify_wall_polygon(loop.polygon, loop.wall_index, loop.is_island);
        if (polygon.points.size() < 2)
            continue;
        ExtrusionPaths paths;
        if (!detect) {
            if (reverse_odd && generator.layer_id > raft_layers) {
                reverse_contour_walls = true;
                reverse_hole_walls = true;
            }
            Polylines one{closed_polyline(polygon)};
            append_wall_paths(paths, one, role, mm3, width, height);
        } else {
            BoundingBox box = polygon.bounding_box();
            box.inflate(overhang_box_margin_mm / SCALE_UNIT_MM());
            if (reverse_odd && generator.fuzzy_skin_present) {
                if (loop.is_island)
                    reverse_contour_walls = true;
                else if (generator.fuzzy_skin_beyond_contours)
                    reverse_hole_walls = true;
            }
            if (reverse_odd && !(loop.is_island ? reverse_contour_walls : reverse_hole_walls))
                has_steep_overhang(cfg, loop.is_island, box, width, Polygons{polygon}, *generator.lower_layer_slices,
                                   reverse_contour_walls, reverse_hole_walls);
            const Polygons lower = bands->empty() ? Polygons() : polygons_reduced_to_bbox(bands->back(), box);
            const Polylines whole{closed_polyline(polygon)};
            Polylines supported = polylines_intersection(whole, lower);
            Polylines overhang = polylines_difference(whole, lower);
            append_wall_paths(paths, supported, role, mm3, width, height);
            append_wall_paths(paths, overhang, ExtrusionKind::OverhangWall, generator.overhang_mm3_per_mm,
                              generator.overhang_wall_flow.width(), generator.overhang_wall_flow.height());
            if (paths.empty())
                continue;
            const Point start = paths.front().first_point();
            reorder_extrusion_paths(paths, &start);
        }
        if (paths.empty())
            continue;
        work.entities.push_back(new ExtrusionLoop(std::move(paths), kind));
        sources.push_back(&loop);
    }
    if (!thin_walls.empty()) {
        const size_t before = work.entities.size();
        build_variable_width_entities(thin_walls, ExtrusionKind::OuterWall, generator.outer_wall_flow, work.entities);
        sources.resize(sources.size() + (work.entities.size() - before), nullptr);
        thin_walls.clear();
    }

    ExtrusionEntityCollection out;
    if (work.entities.empty())
        return out;
    const Point origin(0, 0);
    const ChainOrder order = order_extrusion_entities(work.entities, &origin);
    for (const auto &[idx, reversed] : order) {
        ExtrusionEntity *entity = work.entities[idx];
        work.entities[idx] = nullptr;
        const WallOutline *source = sources[idx];
        if (source == nullptr) {
            if (reversed)
                entity->reverse();
            out.entities.push_back(entity);
            continue;
        }
        ExtrusionEntityCollection children =
            outlines_to_extrusions(source->children, generator, thin_walls, reverse_contour_walls, reverse_hole_walls);
        auto *loop = static_cast<ExtrusionLoop *>(entity);
        loop->orient_counter_clockwise();
        loop->wall_index = source->wall_index;
        if (!source->is_island)
            out.entities.push_back(loop);
        out.entities.insert(out.entities.end(), children.entities.begin(), children.entities.end());
        children.entities.clear();
        if (source->is_island)
            out.entities.push_back(loop);
    }
    // Every entity moved to `out`; only empty slots are left.
    work.entities.clear();
    return out;
}

void reorient_loops(ExtrusionEntityCollection &loops, bool reverse_contour_walls, bool reverse_hole_walls,
                    bool internal_only)
{
    if (!reverse_contour_walls && !reverse_hole_walls)
        return;
    for (ExtrusionEntity *entity : loops.entities) {
        auto *loop = dynamic_cast<ExtrusionLoop *>(entity);
        if (loop == nullptr)
            continue;
        const bool flag = (loop->loop_role & lkHole) != 0 ? reverse_hole_walls : reverse_contour_walls;
        if (internal_only && std::any_of(loop->paths.begin(), loop->paths.end(),
                                         [](const ExtrusionPath &p) { return p.role() == ExtrusionKind::OuterWall; }))
            continue;
        if (flag)
            loop->orient_clockwise();
    }
}

void apply_wall_sequence(ExtrusionEntityCollection &walls, WallSequence sequence, bool reverse_for_brim)
{
    if (sequence == wsOuterInner || reverse_for_brim) {
        walls.reverse();
        return;
    }
    if (sequence != wsInnerOuterInner)
        return;
    walls.reverse();
    if (walls.entities.size() <= 2)
        return;
    // Deep walls wait until the next outer wall so that each island's walls stay together.
    ExtrusionEntitiesPtr seq;
    ExtrusionEntitiesPtr pending;
    for (ExtrusionEntity *e : walls.entities) {
        const int32_t idx = e->wall_index;
        if (idx == 0) {
            seq.insert(seq.end(), pending.begin(), pending.end());
            pending.clear();
            seq.push_back(e);
        } else if (idx == 1) {
            seq.push_back(e);
        } else {
            pending.push_back(e);
        }
    }
    seq.insert(seq.end(), pending.begin(), pending.end());

    size_t s = 0;
    while (s < seq.size()) {
        std::ptrdiff_t outer = -1, first = -1, second = -1;
        size_t pos = s;
        for (; pos < seq.size(); ++pos) {
            const int32_t idx = seq[pos]->wall_index;
            if (idx == 0) {
                if (outer < 0)
                    outer = std::ptrdiff_t(pos);
                else if (first >= 0 && second >= 0)
                    break;
            } else if (outer >= 0) {
                if (idx == 1 && first < 0)
                    first = std::ptrdiff_t(pos);
                else if (idx == 2 && second < 0)
                    second = std::ptrdiff_t(pos);
            }
        }
        if (outer < 0 || first < 0 || second < 0)
            return;
        const size_t group_end = pos - 1;
        size_t k = s;
        for (std::ptrdiff_t i = std::ptrdiff_t(group_end); i >= second; --i)
            walls.entities[k++] = seq[size_t(i)];
        for (size_t i = s; i < size_t(second); ++i)
            walls.entities[k++] = seq[i];
        s = group_end + 1;
    }
}

} // namespace Lamvex
