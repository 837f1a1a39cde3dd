#include "core/fill/FillConcentric.hpp"

#include <cmath>

#include "core/clipping/ClipperUtils.hpp"
#include "core/slicing/VariableWidthExtrusion.hpp"

namespace Lamvex {

namespace {

// Loop distance (scaled) beyond which a region holds one loop at most.
constexpr double max_loop_distance = 1e15;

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

} // namespace Lamvex
