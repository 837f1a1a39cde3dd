#include "core/walls/PerimeterGenerator.hpp"

#include <algorithm>
#include <cmath>

#include <boost/log/trivial.hpp>

#include "core/clipping/ClipperUtils.hpp"
#include "core/geometry/ShortestPath.hpp"
#include "core/slicing/VariableWidthExtrusion.hpp"
#include "core/voronoi/MedialAxis.hpp"
#include "core/walls/VariableWidthWalls.hpp"
#include "core/walls/WallLoops.hpp"
#include "core/walls/arachne/WallOrder.hpp"
#include "core/walls/arachne/WallToolPaths.hpp"

namespace Lamvex {

namespace {

// The least simplification tolerance (mm).
constexpr double min_resolution_mm = 1e-4;
// Minimum spacing between two loops, as a share of the loop spacing.
constexpr double min_spacing_ratio = 0.6;
// Width of the small-island test, as a share of the outer-wall spacing.
constexpr double small_island_test_ratio = 0.78;
// Islands with an area under (ew + t) times this length (mm) count as small.
constexpr double small_island_length_mm = 10.;
// The narrower outer wall loses this share of the outer-wall spacing.
constexpr double narrow_outer_spacing_loss = 0.11;
// Simplification under arc fitting, as a share of the resolution.
constexpr double arc_fitting_resolution_ratio = 0.2;
// Seam-closing growth of gap and fill areas (scaled units).
constexpr coord_t seam_growth = 10;
// Least gap width, as shares of the inner-wall width.
constexpr double gap_fill_min_ratio = 0.2 * 0.6;
// Thin walls start at this share of the outer nozzle.
constexpr double thin_wall_min_nozzle_ratio = 1. / 3.;
// Lower-layer bands: the first band lies this share of the way out.
constexpr double lower_band_first_step = 0.5 / 5.;
// Top-surface split.
constexpr double top_surface_wall_ratio = 0.9;
constexpr double top_box_margin_mm = 1e-4;
constexpr double bridge_nozzle_reference_mm = 0.4;
constexpr double bridge_checker_wall_ratio = 1.5;
// Variable-width walls: margin of the top-area box (scaled units), the least
// width filter of top areas (mm) and the regrowth of top areas, as a share of
// the inner-wall width.
constexpr coord_t top_box_margin = 100;
constexpr double top_min_width_floor_mm = 1e-5;
constexpr double top_growth_ratio = 0.85;

// A density of 0 leaves the inside without infill.
bool has_infill(const PrintRegionConfig &cfg) { return cfg.sparse_infill_density.value != 0.; }

ExPolygons simplified_union(const ExPolygons &regions, double tolerance)
{
    Polygons polys;
    for (const ExPolygon &ex : regions) {
        ExPolygon copy = ex;
        copy.douglas_peucker(tolerance);
        for (Polygon &p : to_polygons(std::move(copy)))
            if (p.points.size() >= 3)
                polys.push_back(std::move(p));
    }
    return expolygons_union(polys, ClipperLib::pftNonZero);
}

// The region's contour and holes simplified one by one; rings left with fewer than 3 points are dropped.
Polygons simplified_polygons(const ExPolygon &region, double tolerance)
{
    ExPolygon copy = region;
    copy.douglas_peucker(tolerance);
    Polygons out;
    for (Polygon &p : to_polygons(std::move(copy)))
        if (p.points.size() >= 3)
            out.push_back(std::move(p));
    return out;
}

void append(Polygons &dst, Polygons &&src)
{
    dst.insert(dst.end(), std::make_move_iterator(src.begin()), std::make_move_iterator(src.end()));
}

void append(ExPolygons &dst, ExPolygons &&src)
{
    dst.insert(dst.end(), std::make_move_iterator(src.begin()), std::make_move_iterator(src.end()));
}

const ExPolygon *largest(const ExPolygons &regions)
{
    const ExPolygon *best = nullptr;
    for (const ExPolygon &ex : regions)
        if (best == nullptr || ex.area() > best->area())
            best = &ex;
    return best;
}

} // namespace

bool WallOutline::encloses_no_island() const
{
    return std::none_of(children.begin(), children.end(), [](const WallOutline &c) { return c.is_island; });
}

PerimeterGenerator::PerimeterGenerator(const Surfaces *slices_, const LayerRegionPtrs *layer_regions_,
                                       double layer_height_, double slice_z_, const Flow &flow,
                                       const PrintRegionConfig *config_, const PrintObjectConfig *object_config_,
                                       const PrintConfig *print_config_, ExtrusionEntityCollection *wall_output_,
                                       ExtrusionEntityCollection *gap_fill_, Surfaces *fill_surfaces_,
                                       ExPolygons *no_overlap_output_, bool spiral_vase_)
    : slices(slices_), layer_regions(layer_regions_), layer_height(layer_height_), slice_z(slice_z_),
      inner_wall_flow(flow), outer_wall_flow(flow), overhang_wall_flow(flow), solid_fill_flow(flow), config(config_),
      object_config(object_config_), print_config(print_config_), wall_output(wall_output_), gap_fill(gap_fill_),
      fill_surfaces(fill_surfaces_), no_overlap_output(no_overlap_output_), narrow_outer_wall_flow(flow),
      spiral_vase(spiral_vase_),
      scaled_resolution(std::max(print_config_->resolution.value, min_resolution_mm) / SCALE_UNIT_MM())
{}

void PerimeterGenerator::seed_random(uint64_t object_id, uint64_t layer_id_, uint64_t region_id)
{
    random_engine.seed(Feature::FuzzySkin::fuzzy_skin_seed(object_id, layer_id_, region_id));
}

float PerimeterGenerator::wall_nozzle_diameter() const
{
    const std::vector<double> &nozzles = print_config->nozzle_diameter.values;
    const int filament = config->wall_filament.value;
    if (filament >= 1 && size_t(filament) <= nozzles.size())
        return float(nozzles[size_t(filament) - 1]);
    return nozzles.empty() ? 0.f : float(nozzles.front());
}

std::vector<Polygons> PerimeterGenerator::build_lower_layer_bands(float width_mm) const
{
    std::vector<Polygons> out;
    if (lower_layer_slices == nullptr)
        return out;
    const float a = -width_mm / 2.f;
    const float b = wall_nozzle_diameter() / 2.f;
    const float d1 = a + (b - a) * float(lower_band_first_step);
    const float d2 = b;
    out.push_back(polygons_offset(*lower_layer_slices, float(d1 / SCALE_UNIT_MM())));
    out.push_back(polygons_offset(*lower_layer_slices, float(d2 / SCALE_UNIT_MM())));
    return out;
}

void PerimeterGenerator::collect_fuzzy_skin_areas()
{
    using namespace Feature::FuzzySkin;
    fuzzy_skin_areas.clear();
    fuzzy_skin_present = false;
    fuzzy_skin_beyond_contours = false;
    std::vector<std::pair<FuzzySkinSettings, std::vector<const Surface *>>> groups;
    const double resolution_mm = print_config->resolution.value;
    for (const LayerRegion *region : *layer_regions) {
        FuzzySkinSettings settings(region->region().config());
        if (settings.type != fstNone && !settings.usable(resolution_mm)) {
            BOOST_LOG_TRIVIAL(warning) << "Fuzzy skin switched off on layer " << layer_id
                                       << ": point distance or feature size below "
                                       << std::max(min_fuzzy_feature_mm, resolution_mm)
                                       << " mm or octaves out of range (point distance "
                                       << double(settings.point_distance) * SCALE_UNIT_MM() << " mm, feature size "
                                       << settings.scale << " mm, octaves " << settings.octaves << ")";
            settings.type = fstNone;
        }
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == settings; });
        if (it == groups.end()) {
            groups.emplace_back(settings, std::vector<const Surface *>());
            it = std::prev(groups.end());
        }
        for (const Surface &s : region->slices)
            it->second.push_back(&s);
        if (settings.type != fstNone)
            fuzzy_skin_present = true;
        if (settings.type != fstNone && settings.type != fstExternal)
            fuzzy_skin_beyond_contours = true;
    }
    if (groups.size() == 1) {
        fuzzy_skin_areas.emplace_back(groups.front().first, ExPolygons());
        return;
    }
    for (const auto &[settings, surfaces] : groups) {
        Polygons polys;
        for (const Surface *s : surfaces)
            for (Polygon &p : to_polygons(s->expolygon))
                polys.push_back(std::move(p));
        fuzzy_skin_areas.emplace_back(settings, expolygons_offset(polys, float(seam_growth)));
    }
}

Polygon PerimeterGenerator::fuzzify_wall_polygon(const Polygon &polygon, size_t perimeter_idx, bool is_contour)
{
    if (!fuzzy_skin_present)
        return polygon;
    return Feature::FuzzySkin::fuzzify_wall_polygon(polygon, fuzzy_skin_areas, layer_id, slice_z, perimeter_idx,
                                                    is_contour, random_engine);
}

void PerimeterGenerator::separate_top_areas(const ExPolygons &orig, ExPolygons &top_fills, ExPolygons &inner,
                                            ExPolygons &top_fill_clip) const
{
    const coord_t pw = scaled(inner_wall_flow.width());
    const coord_t ps = scaled(inner_wall_flow.spacing());
    const coord_t ew = scaled(outer_wall_flow.width());
    const coord_t es = scaled(outer_wall_flow.spacing());
    const int n = config->wall_loops.value;
    const bool has_gap_fill = !config->gap_infill_speed.values.empty() && config->gap_infill_speed.values[0] > 0;
    const double nozzle = wall_nozzle_diameter();

    coord_t offset_top_surface = 0;
    if (n > 0) {
        const coord_t w = scaled(top_surface_wall_ratio * (double(n - 1) * double(ps) + double(ew)) * SCALE_UNIT_MM());
        const coord_t base = n >= 2 ? coord_t(n - 1) * ps : 0;
        const coord_t reduced = coord_t(top_surface_wall_ratio * double(base));
        offset_top_surface = w > reduced ? w - reduced : 0;
    }
    BoundingBox box;
    for (const ExPolygon &ex : orig)
        box.merge(ex.contour.points);
    box.inflate(top_box_margin_mm / SCALE_UNIT_MM());

    const ConfigOptionFloatOrPercent &mwt = config->min_width_top_surface;
    coord_t min_width = scaled(mwt.percent ? mwt.value * inner_wall_flow.width() / 100. : mwt.value);
    min_width = std::max(min_width, es / 2 + seam_growth);

    Polygons upper;
    if (!object_config->interface_shells.value) {
        if (upper_layer_slices != nullptr)
            upper = polygons_reduced_to_bbox(*upper_layer_slices, box);
    } else if (upper_layer_region != nullptr) {
        upper = polygons_reduced_to_bbox(Layer::surfaces_to_expolygons(upper_layer_region->slices), box);
    }
    upper = polygons_offset(upper, float(min_width));

    const ExPolygons orig_copy = orig;
    top_fill_clip = expolygons_offset(orig_copy, -float(es));
    Polygons bridge_checker;
    if (lower_layer_slices != nullptr) {
        const Polygons lower = polygons_reduced_to_bbox(*lower_layer_slices, box);
        const coord_t bridge_offset = scaled(double(float(std::min(nozzle / bridge_nozzle_reference_mm, 1.))));
        bridge_checker = polygons_offset(
            expolygons_difference(orig_copy, lower, ApplySafetyOffset::Yes),
            float(bridge_checker_wall_ratio * double(std::max(pw, es)) + double(bridge_offset) + 0.5 * double(ps)));
    }
    ExPolygons top = expolygons_difference(expolygons_difference(orig_copy, bridge_checker, ApplySafetyOffset::Yes),
                                           upper, ApplySafetyOffset::Yes);
    const ExPolygons temp_gap = expolygons_difference(top, top_fill_clip);
    inner = expolygons_difference(orig_copy, polygons_offset(top, float(offset_top_surface + min_width - es / 2)),
                                  ApplySafetyOffset::Yes);
    top = expolygons_difference(top_fill_clip, inner, ApplySafetyOffset::Yes);
    top_fills = expolygons_union(top_fills, top);

    const ConfigOptionFloatOrPercent &iw = config->sparse_infill_line_width;
    double infill_width = iw.percent ? iw.value * nozzle / 100. : iw.value;
    if (infill_width == 0.)
        infill_width = Flow::auto_width_for_role(FlowKind::SparseInfill, float(nozzle));
    top_fill_clip = expolygons_offset(orig_copy, float(es / 2 - scaled(infill_width / 2.)));

    inner = expolygons_intersection(inner, orig_copy);
    if (has_gap_fill)
        inner = expolygons_union(inner, temp_gap);
}

void PerimeterGenerator::process_variable_width()
{
    const PrintRegionConfig &cfg = *config;
    // 1. Set-up.
    this->collect_fuzzy_skin_areas();
    inner_wall_mm3_per_mm = inner_wall_flow.mm3_per_mm();
    const coord_t ps = scaled(inner_wall_flow.spacing());
    outer_wall_mm3_per_mm = outer_wall_flow.mm3_per_mm();
    const coord_t ew = scaled(outer_wall_flow.width());
    const coord_t es = scaled(outer_wall_flow.spacing());
    const coord_t es2 =
        coord_t((outer_wall_flow.spacing() + inner_wall_flow.spacing()) * 0.5f / float(SCALE_UNIT_MM()));
    overhang_mm3_per_mm = overhang_wall_flow.mm3_per_mm();
    const coord_t ss = scaled(solid_fill_flow.spacing());
    const coord_t pw = scaled(inner_wall_flow.width());
    const coord_t ms = coord_t(min_spacing_ratio * double(ss));
    if (lower_layer_slices != nullptr && cfg.detect_overhang_wall.value)
        lower_layer_polygons =
            polygons_offset(*lower_layer_slices, float(double(wall_nozzle_diameter()) / 2. / SCALE_UNIT_MM()));
    Surfaces surfaces = *slices;
    this->bridge_counterbore_holes(surfaces, ps, ew);
    const double r = print_config->enable_arc_fitting.value && !fuzzy_skin_present
                         ? arc_fitting_resolution_ratio * scaled_resolution
                         : scaled_resolution;
    const int raft_layers = object_config->raft_layers.value;
    const Arachne::WallToolPathSettings layer_settings =
        wall_tool_path_settings_for_layer(int32_t(layer_id), *object_config, *print_config);
    const coord_t min_bead_width = scaled(double(layer_settings.min_bead_width));

    // 2. Each surface in stored order.
    for (const Surface &surface : surfaces) {
        // 3. Wall count.
        int loop_number = int(surface.extra_perimeters) + cfg.wall_loops.value - 1;
        if (cfg.alternate_extra_wall.value && layer_id % 2 == 1 && !spiral_vase &&
            int(cfg.sparse_infill_density.value) > 0)
            loop_number = cfg.wall_loops.value + int(surface.extra_perimeters);
        if (layer_id == raft_layers && cfg.only_one_wall_first_layer.value)
            loop_number = 0;
        else if (upper_layer_slices == nullptr && loop_number > 0 && cfg.only_one_wall_top.value)
            loop_number = 0;

        // 4. Outline. Beads are measured by their spacing, so the outline shrinks by half the outer wall's
        // width-spacing difference; a precise outer wall shrinks it by all of it and moves its bead back out.
        const bool precise = cfg.precise_outer_wall.value && cfg.wall_sequence.value == wsInnerOuter;
        const float o = precise ? float(ew - es) : float(0.5 * double(ew) - 0.5 * double(es));
        const ExPolygons outline = expolygons_offset(simplified_polygons(surface.expolygon, r), -o);
        const coord_t outer_wall_inset = precise ? es / 2 - ew / 2 : 0;

        // 5. Settings.
        Arachne::WallToolPathSettings settings = layer_settings;
        settings.top_or_bottom_layer = layer_id == raft_layers || upper_layer_slices == nullptr;

        // 6. Wall counts of the two passes.
        int first = loop_number + 1;
        int second = -1;
        if (cfg.only_one_wall_top.value) {
            first = loop_number > 0 ? 1 : loop_number + 1;
            second = upper_layer_slices != nullptr ? loop_number - 1 : -1;
        }

        // 7. First pass.
        const Polygons outline_polygons = to_polygons(outline);
        Arachne::VariableWidthLines walls;
        ExPolygons infill_contour;
        {
            Arachne::WallToolPaths pass(outline_polygons, es, ps, size_t(std::max(first, 0)), outer_wall_inset,
                                        layer_height, settings);
            walls = pass.tool_paths();
            infill_contour = expolygons_union(pass.inner_outline(), ClipperLib::pftNonZero);
        }

        // 8. Only the outer wall over the parts of the surface that nothing covers.
        ExPolygons top;
        if (second >= 0) {
            BoundingBox box;
            for (const ExPolygon &ex : infill_contour)
                box.merge(ex.contour.points);
            box.inflate(double(top_box_margin));
            Polygons above;
            if (object_config->interface_shells.value) {
                if (upper_layer_region != nullptr)
                    above = polygons_reduced_to_bbox(Layer::surfaces_to_expolygons(upper_layer_region->slices), box);
            } else {
                above = polygons_reduced_to_bbox(*upper_layer_slices, box);
            }
            top = expolygons_difference(infill_contour, above);
            if (top.empty()) {
                Arachne::WallToolPaths pass(outline_polygons, es, ps, size_t(second + 2), outer_wall_inset,
                                            layer_height, settings);
                walls = pass.tool_paths();
                infill_contour = expolygons_union(pass.inner_outline(), ClipperLib::pftNonZero);
            } else {
                if (lower_layer_slices != nullptr) {
                    // Top areas hanging over the layer below keep their walls, with a margin.
                    const float g = float(std::max(es, pw));
                    const Polygons below = polygons_reduced_to_bbox(*lower_layer_slices, box);
                    top = expolygons_difference(top, polygons_offset(expolygons_difference(top, below), g));
                }
                const ConfigOptionFloatOrPercent &mwt = cfg.min_width_top_surface;
                const double m = mwt.percent ? mwt.value * double(pw) * SCALE_UNIT_MM() / 100. : mwt.value;
                const float d = std::max(float(m / SCALE_UNIT_MM()) * 0.25f,
                                         float(top_min_width_floor_mm / SCALE_UNIT_MM()) + float(es) * 0.25f);
                top = expolygons_offset2(top, -d, float(top_growth_ratio * double(pw)) + d);
                const ExPolygons not_top = expolygons_difference(infill_contour, top);
                top = expolygons_intersection(top, infill_contour);
                const Polygons inner =
                    outer_wall_inset != 0 ? polygons_offset(not_top, float(outer_wall_inset)) : to_polygons(not_top);
                Arachne::WallToolPaths pass(inner, ps, ps, size_t(second + 1), 0, layer_height, settings);
                Arachne::VariableWidthLines inner_walls = pass.tool_paths();
                if (!walls.empty())
                    for (Arachne::ExtrusionLines &inset : inner_walls)
                        for (Arachne::ExtrusionLine &line : inset)
                            ++line.inset_index;
                for (Arachne::ExtrusionLines &inset : inner_walls)
                    walls.push_back(std::move(inset));
                infill_contour = expolygons_union(top, pass.inner_outline());
            }
        }

        // 9. Walls to extrusions, direction.
        ExtrusionEntityCollection surface_walls;
        {
            const std::vector<Arachne::OrderedWall> ordered = Arachne::order_variable_width_walls(
                walls, cfg.wall_sequence.value, size_t(std::max(layer_id, 0)), es, ps);
            const WallDirection direction = cfg.wall_direction.value;
            bool reverse_contour_walls = direction != wdAuto;
            bool reverse_hole_walls = direction != wdAuto;
            surface_walls = variable_width_walls_to_extrusions(*this, ordered, min_bead_width, reverse_contour_walls,
                                                               reverse_hole_walls);
            if (!surface_walls.empty() && direction != wdCCW)
                reorient_loops(surface_walls, reverse_contour_walls, reverse_hole_walls,
                               cfg.overhang_reverse_internal_only.value && direction == wdAuto);
        }

        // 10. Fill areas.
        const size_t n = walls.size();
        const coord_t shrink = n == 1 ? es2 : ps;
        if (expolygons_offset(infill_contour, -0.5f * float(shrink)).empty())
            infill_contour.clear();
        const coord_t inset = n == 0 ? 0 : n == 1 ? es : ps;
        const coord_t top_overlap =
            scaled(double(inset) * SCALE_UNIT_MM() * cfg.top_bottom_infill_wall_overlap.value / 100.);
        const coord_t overlap = upper_layer_slices != nullptr && layer_id != raft_layers
                                    ? scaled(double(inset) * SCALE_UNIT_MM() * cfg.infill_wall_overlap.value / 100.)
                                    : top_overlap;
        Polygons not_filled_polygons;
        for (const ExPolygon &ex : infill_contour)
            append(not_filled_polygons, simplified_polygons(ex, scaled_resolution));
        const ExPolygons not_filled = expolygons_union(not_filled_polygons, ClipperLib::pftNonZero);
        ExPolygons infill =
            expolygons_offset2(not_filled, float(-0.5 * double(ms)), float(0.5 * double(ms) + double(overlap)));
        if (!top.empty())
            infill = expolygons_union(infill, expolygons_offset(top, float(top_overlap)));
        fill_surfaces->reserve(fill_surfaces->size() + infill.size());
        for (const ExPolygon &ex : infill)
            fill_surfaces->emplace_back(SurfaceKind::Internal, ex);
        // Extra walls over overhangs go into this surface's own walls, printed before them.
        this->add_extra_perimeters_on_overhangs(infill, surface_walls);
        if (!surface_walls.empty())
            wall_output->append(std::move(surface_walls));
        ExPolygons no_overlap = expolygons_offset2(not_filled, float(-0.5 * double(ms)), float(0.5 * double(ms)));
        if (!top.empty())
            no_overlap = expolygons_union(no_overlap, top);
        append(*no_overlap_output, std::move(no_overlap));
    }
}

void PerimeterGenerator::process_fixed_width()
{
    const PrintRegionConfig &cfg = *config;
    // 1. Set-up.
    this->collect_fuzzy_skin_areas();
    inner_wall_mm3_per_mm = inner_wall_flow.mm3_per_mm();
    outer_wall_mm3_per_mm = outer_wall_flow.mm3_per_mm();
    overhang_mm3_per_mm = overhang_wall_flow.mm3_per_mm();
    const coord_t pw = scaled(inner_wall_flow.width());
    const coord_t ps = scaled(inner_wall_flow.spacing());
    const coord_t ew = scaled(outer_wall_flow.width());
    const coord_t es = scaled(outer_wall_flow.spacing());
    const coord_t es2 = cfg.precise_outer_wall.value && cfg.wall_sequence.value == wsInnerOuter
                            ? scaled((outer_wall_flow.width() + inner_wall_flow.width()) / 2.f)
                            : scaled((outer_wall_flow.spacing() + inner_wall_flow.spacing()) / 2.f);
    const coord_t ss = scaled(solid_fill_flow.spacing());
    if (lower_layer_slices != nullptr && cfg.detect_overhang_wall.value)
        lower_layer_polygons = polygons_offset(*lower_layer_slices, float(scaled(double(wall_nozzle_diameter()) / 2.)));
    const coord_t m = coord_t(min_spacing_ratio * double(ps));
    const coord_t em = coord_t(min_spacing_ratio * double(es));
    const coord_t t = coord_t(small_island_test_ratio * double(es));
    const bool has_gap_fill = !cfg.gap_infill_speed.values.empty() && cfg.gap_infill_speed.values[0] > 0;
    const coord_t narrow_width = ew - coord_t(narrow_outer_spacing_loss * double(es));
    narrow_outer_wall_flow = outer_wall_flow.with_width(float(double(narrow_width) * SCALE_UNIT_MM()));
    narrow_outer_mm3_per_mm = narrow_outer_wall_flow.mm3_per_mm();
    lower_layer_bands = this->build_lower_layer_bands(inner_wall_flow.width());
    outer_lower_layer_bands = ew == pw ? lower_layer_bands : this->build_lower_layer_bands(outer_wall_flow.width());
    narrow_outer_lower_layer_bands = this->build_lower_layer_bands(narrow_outer_wall_flow.width());
    Surfaces surfaces = *slices;
    this->bridge_counterbore_holes(surfaces, ps, ew);
    const double r = print_config->enable_arc_fitting.value && !fuzzy_skin_present
                         ? arc_fitting_resolution_ratio * scaled_resolution
                         : scaled_resolution;

    // 2. Surface order.
    Points centres;
    centres.reserve(surfaces.size());
    for (const Surface &s : surfaces)
        centres.push_back(s.expolygon.bounding_box().center());
    for (size_t surface_idx : chain_points_order(centres)) {
        const Surface &surface = surfaces[surface_idx];
        // 3. Wall count.
        int loop_number = int(surface.extra_perimeters) + cfg.wall_loops.value - 1;
        if (cfg.alternate_extra_wall.value && layer_id % 2 == 1 && !spiral_vase &&
            int(cfg.sparse_infill_density.value) > 0)
            ++loop_number;
        if (layer_id == object_config->raft_layers.value && cfg.only_one_wall_first_layer.value)
            loop_number = 0;
        else if (loop_number > 0 && cfg.only_one_wall_top.value && upper_layer_slices == nullptr)
            loop_number = 0;

        // 4. Offsetting.
        ExPolygons last = simplified_union({surface.expolygon}, r);
        ExPolygons gaps;
        ExPolygons top_fills;
        ExPolygons top_fill_clip;
        ThickPolylines thin_walls;
        std::vector<WallOutlines> contours, holes;
        if (loop_number >= 0) {
            contours.resize(size_t(loop_number) + 1);
            holes.resize(size_t(loop_number) + 1);
            for (int i = 0;; ++i) {
                ExPolygons offsets;
                ExPolygons smaller;
                if (i == 0) {
                    if (!cfg.detect_thin_wall.value) {
                        for (const ExPolygon &ex : last) {
                            const ExPolygons test = expolygons_offset2({ex}, -float(ew / 2 + t / 2), float(t / 2));
                            if (test.empty() && ex.area() < double(ew + t) * small_island_length_mm / SCALE_UNIT_MM())
                                append(smaller, expolygons_offset(ex, -float(narrow_width / 2)));
                            else
                                append(offsets, expolygons_offset(ex, -float(ew / 2)));
                        }
                    } else {
                        offsets = expolygons_offset2(last, -float(ew / 2 + em / 2 - 1), float(em / 2 - 1));
                        const coord_t min_width =
                            scaled(double(float(outer_wall_flow.nozzle_diameter() * thin_wall_min_nozzle_ratio)));
                        const ExPolygons rest = expolygons_offset2(
                            expolygons_difference(last, polygons_offset(offsets, float(ew / 2 + seam_growth))),
                            -float(min_width / 2), float(min_width / 2));
                        for (const ExPolygon &ex : rest)
                            Geometry::medial_axis(ex, double(min_width), double(ew + es2), thin_walls);
                    }
                    if (spiral_vase && offsets.size() + smaller.size() > 1) {
                        if (const ExPolygon *big = largest(offsets)) {
                            offsets = ExPolygons{*big};
                            smaller.clear();
                        } else if (const ExPolygon *big_small = largest(smaller)) {
                            smaller = ExPolygons{*big_small};
                        }
                    }
                } else {
                    const coord_t d = i == 1 ? es2 : ps;
                    offsets = expolygons_offset2(last, -float(d + m / 2 - 1), float(m / 2 - 1));
                    if (has_gap_fill)
                        append(gaps, expolygons_difference(expolygons_offset(last, -float(d / 2)),
                                                           polygons_offset(offsets, float(d / 2 + seam_growth))));
                }
                if (offsets.empty() && smaller.empty()) {
                    loop_number = i - 1;
                    last.clear();
                    break;
                }
                if (i > loop_number)
                    break;
                auto record = [&](const ExPolygons &regions, bool narrow) {
                    for (const ExPolygon &ex : regions) {
                        contours[size_t(i)].emplace_back(ex.contour, true, narrow, uint16_t(i));
                        for (const Polygon &h : ex.holes)
                            holes[size_t(i)].emplace_back(h, false, narrow, uint16_t(i));
                    }
                };
                record(offsets, false);
                if (i == 0)
                    record(smaller, true);
                last = std::move(offsets);
                if (i == 0 && loop_number != 0 && cfg.only_one_wall_top.value &&
                    surface.surface_type != SurfaceKind::BottomBridge &&
                    surface.surface_type != SurfaceKind::InternalBridge && upper_layer_slices != nullptr)
                    this->separate_top_areas(last, top_fills, last, top_fill_clip);
                if (i == loop_number && !(has_gap_fill && has_infill(cfg)))
                    break;
            }

            // 5. Nesting. Holes find their parent among deeper holes, then among contours.
            const size_t depths = contours.size();
            for (size_t d = 0; d < depths; ++d) {
                WallOutlines kept;
                for (WallOutline &h : holes[d]) {
                    const Point &p = h.polygon.points.front();
                    WallOutline *parent = nullptr;
                    for (size_t k = d + 1; k < depths && parent == nullptr; ++k)
                        for (WallOutline &cand : holes[k])
                            if (cand.polygon.contains(p, true)) {
                                parent = &cand;
                                break;
                            }
                    for (size_t k = depths; k-- > 0 && parent == nullptr;)
                        for (WallOutline &cand : contours[k])
                            if (cand.polygon.contains(p, true)) {
                                parent = &cand;
                                break;
                            }
                    if (parent != nullptr)
                        parent->children.push_back(std::move(h));
                    else
                        kept.push_back(std::move(h));
                }
                holes[d] = std::move(kept);
            }
            for (size_t d = depths; d-- > 1;) {
                WallOutlines kept;
                for (WallOutline &c : contours[d]) {
                    const Point &p = c.polygon.points.front();
                    WallOutline *parent = nullptr;
                    for (size_t k = d; k-- > 0 && parent == nullptr;)
                        for (WallOutline &cand : contours[k])
                            if (cand.polygon.contains(p, true)) {
                                parent = &cand;
                                break;
                            }
                    if (parent != nullptr)
                        parent->children.push_back(std::move(c));
                    else
                        kept.push_back(std::move(c));
                }
                contours[d] = std::move(kept);
            }
        }

        // 6. Extrusions, direction and order.
        ExtrusionEntityCollection surface_walls;
        if (!contours.empty()) {
            const WallDirection direction = cfg.wall_direction.value;
            bool reverse_contour_walls = direction != wdAuto;
            bool reverse_hole_walls = direction != wdAuto;
            surface_walls =
                outlines_to_extrusions(contours.front(), *this, thin_walls, reverse_contour_walls, reverse_hole_walls);
            if (direction != wdCCW)
                reorient_loops(surface_walls, reverse_contour_walls, reverse_hole_walls,
                               cfg.overhang_reverse_internal_only.value && direction == wdAuto);
            const bool brim_first =
                layer_id == 0 && object_config->brim_type.value == btOuterOnly && object_config->brim_width.value > 0;
            apply_wall_sequence(surface_walls, cfg.wall_sequence.value, brim_first);
        }

        // 7. Gap fill.
        if (!gaps.empty()) {
            const coord_t max_w = 2 * ps;
            const coord_t min_w = coord_t(double(pw) * gap_fill_min_ratio);
            ExPolygons gaps_ex =
                expolygons_difference(expolygons_offset2(gaps, -float(min_w / 2), float(min_w / 2)),
                                      polygons_offset2(gaps, -float(max_w / 2), float(max_w / 2 + seam_growth)));
            ThickPolylines polylines;
            for (ExPolygon &ex : gaps_ex) {
                ex.douglas_peucker(r);
                Geometry::medial_axis(ex, double(min_w), double(max_w), polylines);
            }
            const double min_length = scaled(cfg.filter_out_gap_fill.value);
            polylines.erase(std::remove_if(polylines.begin(), polylines.end(),
                                           [&](const ThickPolyline &p) { return p.length() < min_length; }),
                            polylines.end());
            if (!polylines.empty()) {
                ExtrusionEntitiesPtr entities;
                build_variable_width_entities(polylines, ExtrusionKind::GapInfill, solid_fill_flow, entities);
                Polygons covered;
                for (const ExtrusionEntity *e : entities)
                    e->footprint_by_width(covered, float(seam_growth));
                last = expolygons_difference(last, covered);
                for (ExtrusionEntity *e : entities)
                    gap_fill->entities.push_back(e);
            }
        }

        // 8. Fill areas.
        coord_t inset = 0;
        coord_t overlap = 0;
        coord_t top_overlap = 0;
        if (loop_number >= 0)
            inset = (loop_number == 0 ? es : ps) / 2;
        if (inset > 0) {
            const double base = double(ss / 2 + inset) * SCALE_UNIT_MM();
            if (layer_id == 0 || upper_layer_slices == nullptr) {
                overlap = scaled(base * cfg.top_bottom_infill_wall_overlap.value / 100.);
            } else {
                top_overlap = scaled(base * cfg.top_bottom_infill_wall_overlap.value / 100.);
                overlap = scaled(base * cfg.infill_wall_overlap.value / 100.);
            }
            inset -= overlap;
        }
        const ExPolygons not_filled = simplified_union(last, scaled_resolution);
        const coord_t ms = coord_t(min_spacing_ratio * double(ss));
        ExPolygons infill = expolygons_offset2(not_filled, -float(inset + ms / 2), float(ms / 2));
        ExPolygons top_fill;
        if (!top_fill_clip.empty() || !top_fills.empty()) {
            top_fill = expolygons_intersection(top_fill_clip, expolygons_offset(top_fills, float(es / 2)));
            if (!top_fills.empty())
                infill = expolygons_union(infill, expolygons_offset(top_fill, float(top_overlap)));
        }
        for (const ExPolygon &ex : infill) {
            Surface s(SurfaceKind::Internal, ex);
            fill_surfaces->push_back(std::move(s));
        }

        // 9. Extra walls over overhangs, printed before this surface's walls.
        this->add_extra_perimeters_on_overhangs(infill, surface_walls);
        if (!surface_walls.empty())
            wall_output->append(std::move(surface_walls));

        // 10. Fill areas without the wall overlap.
        ExPolygons no_overlap = overlap < ms / 2
                                    ? expolygons_offset2(not_filled, -float(inset + ms / 2), float(ms / 2 - overlap))
                                    : expolygons_offset(not_filled, -float(inset + overlap));
        if (!top_fills.empty())
            no_overlap = expolygons_union(no_overlap, top_fill);
        append(*no_overlap_output, std::move(no_overlap));
    }
}

} // namespace Lamvex
