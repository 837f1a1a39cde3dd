#include "core/fill/Fill.hpp"

#include <algorithm>
#include <cmath>

#include "core/clipping/ClipperUtils.hpp"
#include "core/fill/ConnectAlongBoundary.hpp"
#include "core/geometry/ShortestPath.hpp"
#include "core/slicing/VariableWidthExtrusion.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"
#include "core/voronoi/MedialAxis.hpp"

namespace Lamvex {

namespace {

// Growth (scaled units) of the covered footprint before the gaps are looked for.
constexpr float gap_fill_cover_growth = 10.f;
constexpr double gap_fill_min_width_factor = 0.2 * 0.6;
constexpr double gap_fill_simplify_mm = 0.0125 * 0.1;

} // namespace

bool Fill::params_usable(const FillParams &params) const
{
    return std::isfinite(this->spacing) && this->spacing > 0. && std::isfinite(params.density) &&
           params.density > 0.f && params.multiline >= 1;
}

coord_t Fill::fit_spacing_to_width(coord_t width, coord_t distance)
{
    if (distance <= 0)
        return distance;
    const double w = double(width) - 0.0001;
    const coord_t n = coord_t(w / double(distance));
    const coord_t d = n != 0 ? coord_t(w / double(n)) : distance;
    if (double(d) / double(distance) > 1.2)
        return coord_t(std::floor(double(distance) * 1.2 + 0.5));
    return d;
}

FillDirection Fill::layout_direction(const Surface *surface) const
{
    float a = this->angle;
    if (a == fill_angle_undefined) {
        BOOST_LOG_TRIVIAL(warning) << "Filling a surface: using an undefined infill angle as 0";
        a = 0.f;
    }
    FillDirection dir;
    const BoundingBox &bb = this->bounding_box;
    if (bb.defined && bb.min.x < bb.max.x && bb.min.y < bb.max.y)
        dir.center = bb.center();
    else
        dir.center = surface->expolygon.contour.bounding_box().center();
    if (surface->bridge_angle >= 0.) {
        a = float(surface->bridge_angle);
    } else if (this->layer_index != fill_layer_unset && !this->angle_is_final) {
        const uint64_t k = std::max<uint64_t>(surface->thickness_layers, 1);
        a += this->layer_rotation(size_t(this->layer_index / k));
    }
    dir.angle = a + fill_quarter_turn;
    return dir;
}

Polylines Fill::fill_surface(const Surface *surface, const FillParams &params)
{
    Polylines out;
    if (!this->params_usable(params))
        return out;
    const ExPolygons regions = expolygons_offset(
        surface->expolygon, float((this->overlap - 0.5 * this->spacing) / SCALE_UNIT_MM()), ClipperLib::jtMiter, 3.);
    for (const ExPolygon &r : regions) {
        const FillDirection dir = this->layout_direction(surface);
        this->fill_region(params, std::max<unsigned>(surface->thickness_layers, 1), dir, r, out);
    }
    return out;
}

ThickPolylines Fill::fill_surface_variable_width(const Surface *surface, const FillParams &params)
{
    ThickPolylines out;
    if (!this->params_usable(params))
        return out;
    const ExPolygons regions = expolygons_offset(
        surface->expolygon, float((this->overlap - 0.5 * this->spacing) / SCALE_UNIT_MM()), ClipperLib::jtMiter, 3.);
    for (const ExPolygon &r : regions) {
        const FillDirection dir = this->layout_direction(surface);
        this->fill_region_variable_width(params, std::max<unsigned>(surface->thickness_layers, 1), dir, r, out);
    }
    return out;
}

void Fill::make_extrusions(const Surface *surface, const FillParams &params, ExtrusionEntitiesPtr &out)
{
    if (!params.flow)
        throw InvalidArgument("Making infill extrusions failed: no flow given");
    if (!this->params_usable(params))
        return;
    Polylines lines;
    ThickPolylines thick;
    try {
        if (!params.variable_width)
            lines = this->fill_surface(surface, params);
        else
            thick = this->fill_surface_variable_width(surface, params);
    } catch (const InfillFailedException &) {
        lines.clear();
        thick.clear();
    }
    if (lines.empty() && thick.empty())
        return;
    const Flow &flow = *params.flow;
    double mm3 = flow.mm3_per_mm();
    float width = flow.width();
    if (!params.keep_flow_spacing) {
        const Flow f2 = flow.with_spacing(float(this->spacing));
        mm3 = f2.mm3_per_mm();
        width = f2.width();
    }
    auto *collection = new ExtrusionEntityCollection();
    out.push_back(collection);
    collection->no_sort = this->keeps_order() || params.keep_order;
    bool special = false;
    if (params.extrusion_role == ExtrusionKind::TopSurface && this->object_config != nullptr &&
        this->object_config->calib_flowrate_topinfill_special_order.value) {
        special = true;
        collection->no_sort = true;
    }
    if (!params.variable_width) {
        append_paths_from_polylines(collection->entities, std::move(lines), params.extrusion_role, mm3, width,
                                    flow.height(), true);
    } else {
        build_variable_width_entities(thick, params.extrusion_role, flow.with_spacing(float(this->spacing)),
                                      collection->entities);
        thick.clear();
    }
    if (!params.can_reverse || special)
        forbid_reverse(*collection);
    this->gap_fill_after_solid_infill(surface, params, *collection);
}

void Fill::forbid_reverse(ExtrusionEntityCollection &collection)
{
    for (ExtrusionEntity *&e : collection.entities) {
        if (auto *p = dynamic_cast<ExtrusionPath *>(e); p != nullptr && typeid(*p) == typeid(ExtrusionPath)) {
            ExtrusionEntity *fixed = new ExtrusionPathOriented(std::move(*p));
            delete e;
            e = fixed;
        } else {
            e->disable_reverse();
        }
    }
}

void Fill::gap_fill_after_solid_infill(const Surface *surface, const FillParams &params,
                                       ExtrusionEntityCollection &collection) const
{
    if (this->object_config == nullptr || !params.flow)
        return;
    const GapFillTarget target = this->object_config->gap_fill_target.value;
    if (target == gftNowhere || (surface->surface_type == SurfaceKind::InternalSolid && target != gftEverywhere))
        return;
    if (params.density < 1.f || this->fill_limit_regions.empty())
        return;
    Polygons covered;
    collection.footprint_by_spacing(covered, gap_fill_cover_growth);
    ExPolygons open = expolygons_union(
        expolygons_difference(this->fill_limit_regions, expolygons_union(covered, ClipperLib::pftNonZero)));
    open = expolygons_intersection(open, this->fill_limit_regions);
    if (open.empty())
        return;
    const Flow &flow = *params.flow;
    const coord_t s_sc = coord_t(double(flow.spacing()) / SCALE_UNIT_MM());
    const double max_w = 2. * double(s_sc), min_w = double(s_sc) * gap_fill_min_width_factor;
    const ExPolygons wide = expolygons_offset2(open, float(-max_w / 2.), float(max_w / 2. + 10.));
    const ExPolygons narrow = expolygons_offset2(open, float(-min_w / 2.), float(min_w / 2.));
    ExPolygons gaps = expolygons_difference(narrow, wide);
    Points firsts;
    for (const ExPolygon &g : gaps)
        firsts.push_back(g.contour.points.empty() ? Point() : g.contour.points.front());
    ThickPolylines thick;
    for (size_t idx : chain_points_order(firsts)) {
        ExPolygon g = gaps[idx];
        g.douglas_peucker(gap_fill_simplify_mm / SCALE_UNIT_MM());
        Geometry::medial_axis(g, min_w, max_w, thick);
    }
    const ExtrusionKind role = params.extrusion_role;
    if (thick.empty() || role == ExtrusionKind::Bridge || role == ExtrusionKind::InternalBridge ||
        role == ExtrusionKind::OverhangWall)
        return;
    const double min_len =
        params.region_config != nullptr ? params.region_config->filter_out_gap_fill.value / SCALE_UNIT_MM() : 0.;
    thick.erase(
        std::remove_if(thick.begin(), thick.end(), [&](const ThickPolyline &t) { return t.length() < min_len; }),
        thick.end());
    ExtrusionEntitiesPtr tmp;
    try {
        build_variable_width_entities(thick, ExtrusionKind::GapInfill, flow, tmp);
    } catch (const FlowError &) {
        // A sliver too thin for any extrusion stays unfilled.
    }
    collection.entities.reserve(collection.entities.size() + tmp.size());
    for (ExtrusionEntity *e : tmp)
        collection.entities.push_back(e);
}

void join_region_lines(Polylines &&lines, const ExPolygon &boundary, Polylines &out, double spacing,
                       const FillParams &params)
{
    if (lines.empty())
        return;
    if (params.anchor_length_max >= fill_min_connect_anchor_mm) {
        connect_lines_along_boundary(std::move(lines), boundary, out, spacing, params);
        return;
    }
    if (lines.size() >= 2)
        lines = chain_lines(std::move(lines));
    out.reserve(out.size() + lines.size());
    for (Polyline &l : lines)
        out.push_back(std::move(l));
    lines.clear();
}

Polylines chain_lines(Polylines &&lines)
{
    const ChainOrder order = chain_by_end_points(
        lines.size(), [&](size_t i) { return lines[i].points.empty() ? Point() : lines[i].points.front(); },
        [&](size_t i) { return lines[i].points.empty() ? Point() : lines[i].points.back(); },
        [](size_t) { return true; }, nullptr);
    Polylines out;
    out.reserve(lines.size());
    for (const auto &[idx, reversed] : order) {
        out.push_back(std::move(lines[idx]));
        if (reversed)
            out.back().reverse();
    }
    lines.clear();
    return out;
}

void make_parallel_copies(Polylines &lines, const FillParams &params, float spacing_mm)
{
    const int n = params.multiline;
    if (n <= 1)
        return;
    const float c = float(n - 1) * 0.5f;
    Polylines result;
    result.reserve(size_t(n) * lines.size());
    for (int i = 0; i < n; ++i) {
        const float off = (float(i) - c) * spacing_mm;
        const double off_sc = double(off) / SCALE_UNIT_MM();
        for (const Polyline &l : lines) {
            const Points &p = l.points;
            if (p.size() < 2) {
                result.push_back(l);
                continue;
            }
            Polyline copy;
            copy.points.reserve(p.size());
            for (size_t j = 0; j < p.size(); ++j) {
                const Point t = j == 0 ? p[1] - p[0] : j + 1 == p.size() ? p[j] - p[j - 1] : p[j + 1] - p[j - 1];
                float len = float(t.norm());
                if (len == 0.f)
                    len = 1.f;
                copy.points.emplace_back(coord_t(double(p[j].x) - double(t.y) / double(len) * off_sc),
                                         coord_t(double(p[j].y) + double(t.x) / double(len) * off_sc));
            }
            result.push_back(std::move(copy));
        }
    }
    lines = std::move(result);
}

void append_paths_from_polylines(ExtrusionEntitiesPtr &dst, Polylines &&lines, ExtrusionKind role, double mm3_per_mm,
                                 float width, float height, bool can_reverse)
{
    dst.reserve(dst.size() + lines.size());
    for (Polyline &l : lines) {
        if (l.points.size() < 2)
            continue;
        ExtrusionPath *p = can_reverse ? new ExtrusionPath(role, mm3_per_mm, width, height)
                                       : new ExtrusionPathOriented(role, mm3_per_mm, width, height);
        if (!can_reverse)
            p->reversible = false;
        p->polyline = std::move(l);
        dst.push_back(p);
    }
    lines.clear();
}

BoundingBox rotation_cover_box(const Fill &filler)
{
    BoundingBox bb = filler.bounding_box;
    const Point a(bb.min.y, bb.min.x), b(bb.max.y, bb.max.x);
    bb.merge(a);
    bb.merge(b);
    return bb.scaled(std::sqrt(2.));
}

} // namespace Lamvex
