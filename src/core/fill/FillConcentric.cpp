#include "core/fill/FillConcentric.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/clipping/ClipperUtils.hpp"
#include "core/slicing/VariableWidthExtrusion.hpp"
#include "core/utils/Exception.hpp"
#include "core/walls/arachne/WallToolPaths.hpp"

namespace Lamvex {

namespace {

// Loop distance (scaled) beyond which a region holds one loop at most.
constexpr double max_loop_distance = 1e15;

// Wall generator settings of the internal loops, as shares of the smallest nozzle.
constexpr float internal_min_bead_share = 0.85f;
constexpr float internal_min_feature_share = 0.25f;
constexpr float internal_filter_deviation_share = 0.25f;
constexpr float internal_transition_length_mm = 0.4f;
constexpr float internal_transition_angle_deg = 10.f;

coord_t loop_distance_of(const FillParams &params, coord_t min_spacing)
{
    const double d = double(float(min_spacing) / params.density);
    return coord_t(std::min(d, max_loop_distance));
}

} // namespace

Polylines concentric_loops(const ExPolygon &region, coord_t min_spacing, coord_t loop_distance, coord_t clip_length)
{
    Polylines out;
    if (min_spacing <= 0 || loop_distance <= 0 || region.empty())
        return out;
    Polygons loops = to_polygons(region);
    ExPolygons last{region};
    while (!last.empty()) {
        last = expolygons_offset2(last, -float(loop_distance + min_spacing / 2), float(min_spacing / 2),
                                  ClipperLib::jtMiter, 3.);
        for (const Polygon &p : to_polygons(last))
            loops.push_back(p);
    }
    loops = polygons_union_outside_in(loops);
    Point last_pos(0, 0);
    for (const Polygon &loop : loops) {
        if (loop.points.size() < 2)
            continue;
        size_t best = 0;
        double best_d = std::numeric_limits<double>::max();
        for (size_t i = 0; i < loop.points.size(); ++i) {
            const double d = loop.points[i].squared_distance_to(last_pos);
            if (d <= best_d) {
                best_d = d;
                best = i;
                if (d == 0.)
                    break;
            }
        }
        Polyline pl = loop.split_at_index(int32_t(best));
        last_pos = pl.points.back();
        if (clip_length > 0)
            pl.trim_end(double(clip_length));
        if (pl.points.size() >= 2)
            out.push_back(std::move(pl));
    }
    return out;
}

void FillConcentric::fill_region(const FillParams &params, unsigned, const FillDirection &, ExPolygon region,
                                 Polylines &out)
{
    const coord_t min_spacing = coord_t(this->spacing / SCALE_UNIT_MM());
    if (min_spacing <= 0 || !(params.density > 0.f))
        return;
    coord_t distance = loop_distance_of(params, min_spacing);
    if (params.density > fill_solid_density && !params.keep_spacing) {
        const BoundingBox bb = region.contour.bounding_box();
        distance = Fill::fit_spacing_to_width(bb.max.x - bb.min.x, distance);
        this->spacing = double(distance) * SCALE_UNIT_MM();
    }
    for (Polyline &pl : concentric_loops(region, min_spacing, distance, this->loop_clip_length))
        out.push_back(std::move(pl));
}

void FillConcentric::fill_region_variable_width(const FillParams &params, unsigned thickness_layers,
                                                const FillDirection &direction, ExPolygon region, ThickPolylines &out)
{
    const double width = double(coord_t(this->spacing / SCALE_UNIT_MM()));
    Polylines loops;
    this->fill_region(params, thickness_layers, direction, std::move(region), loops);
    ThickPolylines thick;
    for (Polyline &pl : loops) {
        ThickPolyline t;
        t.points = std::move(pl.points);
        t.widths.assign(2 * (t.points.size() - 1), width);
        thick.push_back(std::move(t));
    }
    append_thick_polylines(out, std::move(thick));
}

void FillConcentricInternal::fill_region(const FillParams &params, unsigned, const FillDirection &, ExPolygon region,
                                         Polylines &out)
{
    const coord_t min_spacing = coord_t(this->spacing / SCALE_UNIT_MM());
    if (min_spacing <= 0 || !(params.density > 0.f))
        return;
    for (Polyline &pl :
         concentric_loops(region, min_spacing, loop_distance_of(params, min_spacing), this->loop_clip_length))
        out.push_back(std::move(pl));
}

ThickPolylines FillConcentricInternal::internal_loops(const FillParams &params) const
{
    if (!params.flow)
        throw InvalidArgument("Filling concentric internal loops failed: no flow given");
    ThickPolylines out;
    float nozzle = params.flow->nozzle_diameter();
    if (this->print_config != nullptr && !this->print_config->nozzle_diameter.values.empty()) {
        const auto &d = this->print_config->nozzle_diameter.values;
        nozzle = float(*std::min_element(d.begin(), d.end()));
    }
    Arachne::WallToolPathSettings settings;
    settings.min_bead_width = internal_min_bead_share * nozzle;
    settings.min_feature_size = internal_min_feature_share * nozzle;
    settings.transition_length = internal_transition_length_mm;
    settings.transition_angle_degrees = internal_transition_angle_deg;
    settings.transition_filter_deviation = internal_filter_deviation_share * nozzle;
    settings.distribution_count = 1;
    const coord_t bead = coord_t(double(params.flow->spacing()) / SCALE_UNIT_MM());
    const double layer_height = params.layer_height > 0. ? params.layer_height : double(params.flow->height());
    if (bead <= 0)
        return out;
    for (const ExPolygon &area : this->fill_limit_regions) {
        const size_t first = out.size();
        const BoundingBox box = area.contour.bounding_box();
        if (!box.defined)
            continue;
        const coord_t size = std::max(box.max.x - box.min.x, box.max.y - box.min.y);
        const size_t loops = size_t(size / bead) + 1;
        Arachne::WallToolPaths generator(to_polygons(area), bead, bead, loops, 0, layer_height, settings);
        for (const Arachne::ExtrusionLines &inset : generator.tool_paths())
            for (const Arachne::ExtrusionLine &line : inset) {
                if (line.junctions.size() < 2)
                    continue;
                ThickPolyline tp = line.to_thick_polyline();
                if (line.closed && tp.points.front() == tp.points.back()) {
                    // Every loop starts at its point nearest to the origin.
                    size_t best = 0;
                    for (size_t i = 1; i + 1 < tp.points.size(); ++i)
                        if (tp.points[i].squared_norm() < tp.points[best].squared_norm())
                            best = i;
                    tp.rotate_start(int32_t(best));
                }
                out.push_back(std::move(tp));
            }
        for (size_t i = first; i < out.size(); ++i)
            if (this->loop_clip_length > 0)
                out[i].trim_end(double(this->loop_clip_length));
        out.erase(std::remove_if(out.begin() + std::ptrdiff_t(first), out.end(),
                                 [](const ThickPolyline &t) { return t.points.size() < 2; }),
                  out.end());
        for (size_t i = first; i < out.size(); ++i)
            // A trimmed end leaves widths over; the builder reads two per segment.
            out[i].widths.resize(2 * (out[i].points.size() - 1));
    }
    return out;
}

void FillConcentricInternal::make_extrusions(const Surface *, const FillParams &params, ExtrusionEntitiesPtr &out)
{
    ThickPolylines loops = this->internal_loops(params);
    if (loops.empty())
        return;
    auto collection = std::make_unique<ExtrusionEntityCollection>();
    collection->no_sort = this->keeps_order();
    build_variable_width_entities(loops, params.extrusion_role, params.flow->with_spacing(float(this->spacing)),
                                  collection->entities);
    if (!collection->entities.empty())
        out.push_back(collection.release());
}

} // namespace Lamvex
