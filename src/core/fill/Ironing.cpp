#include "core/fill/Ironing.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

#include "core/clipping/ClipperUtils.hpp"
#include "core/fill/Fill.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {

namespace {

// Sparse densities (percent) above this count as solid when "solid" ironing
// decides whether a region is solid through and through.
constexpr double ironing_solid_density_percent = 95.;
// Lines of one ironing area are linked across gaps up to this many spacings.
constexpr double ironing_link_spacings = 3.;

bool eligible(const LayerRegion &lr)
{
    const PrintRegionConfig &cfg = lr.region().config();
    const IroningType t = cfg.ironing_type.value;
    if (t == itNoIroning)
        return false;
    if (t == itAllSolid)
        return true;
    const Layer &layer = *lr.layer();
    const bool has_top =
        cfg.top_shell_layers.value > 0 || (layer.print_config().spiral_mode.value && cfg.bottom_shell_layers.value > 1);
    if (!has_top)
        return false;
    return t == itTopSurfaces || layer.upper_layer == nullptr;
}

// The areas of one region that its request irons: whole slices for a region
// solid through and through under "solid" ironing, else its top (and, for
// "solid", bottom and internal solid) parts. Internal solid goes to `infills`.
void region_ironing_areas(const LayerRegion &lr, Polygons &polys, Polygons &infills)
{
    const PrintRegionConfig &cfg = lr.region().config();
    const bool all_solid = cfg.ironing_type.value == itAllSolid;
    const bool spiral = lr.layer()->print_config().spiral_mode.value;
    bool has_sparse = false;
    for (const Surface &s : lr.fill_surfaces)
        has_sparse |= s.surface_type == SurfaceKind::InternalBridge || s.surface_type == SurfaceKind::InternalVoid ||
                      (s.surface_type == SurfaceKind::Internal &&
                       cfg.sparse_infill_density.value <= ironing_solid_density_percent);
    const auto append = [](Polygons &dst, const ExPolygon &e) {
        Polygons p = to_polygons(e);
        dst.insert(dst.end(), std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()));
    };
    if (all_solid && !has_sparse) {
        for (const Surface &s : lr.slices)
            append(polys, s.expolygon);
        return;
    }
    for (const Surface &s : lr.slices) {
        if (s.surface_type == SurfaceKind::Top && (cfg.top_shell_layers.value > 0 || spiral))
            append(polys, s.expolygon);
        // Bottom bridges are never ironed: the nozzle would push them down.
        else if (all_solid && s.surface_type == SurfaceKind::Bottom && cfg.bottom_shell_layers.value > 0)
            append(polys, s.expolygon);
    }
    if (all_solid)
        for (const Surface &s : lr.fill_surfaces)
            if (s.surface_type == SurfaceKind::InternalSolid)
                append(infills, s.expolygon);
}

} // namespace

bool IroningRequest::operator<(const IroningRequest &o) const
{
    return std::tie(extruder, line_spacing, height, speed, angle, inset) <
           std::tie(o.extruder, o.line_spacing, o.height, o.speed, o.angle, o.inset);
}

bool IroningRequest::same_group(const IroningRequest &o) const
{
    return extruder == o.extruder && line_spacing == o.line_spacing && height == o.height && speed == o.speed &&
           angle == o.angle && pattern == o.pattern && inset == o.inset;
}

std::vector<IroningRequest> ironing_requests(Layer &layer)
{
    std::vector<IroningRequest> out;
    for (const auto &region : layer.regions()) {
        LayerRegion &lr = *region;
        if (lr.slices.empty() || !eligible(lr))
            continue;
        const PrintRegionConfig &cfg = lr.region().config();
        if (cfg.solid_infill_filament.value == -1)
            continue;
        IroningRequest r;
        r.pattern = cfg.ironing_pattern.value;
        r.extruder = cfg.solid_infill_filament.value;
        r.line_spacing = cfg.ironing_spacing.value;
        r.height = layer.object_config().layer_height.value * 0.01 * cfg.ironing_flow.value;
        r.speed = cfg.ironing_speed.values.empty() ? 0. : cfg.ironing_speed.values.front();
        const double degrees = cfg.ironing_angle.value >= 0. ? cfg.ironing_angle.value : cfg.infill_direction.value;
        r.angle = degrees * PI / 180.;
        r.inset = cfg.ironing_inset.value;
        r.layer_region = &lr;
        out.push_back(r);
    }
    return out;
}

void remove_ironing(Layer &layer)
{
    for (const auto &region : layer.regions()) {
        ExtrusionEntitiesPtr &fills = region->fills.entities;
        const auto keep_end = std::stable_partition(fills.begin(), fills.end(), [](const ExtrusionEntity *e) {
            return e == nullptr || e->role() != ExtrusionKind::Ironing;
        });
        for (auto it = keep_end; it != fills.end(); ++it)
            delete *it;
        fills.erase(keep_end, fills.end());
    }
}

void make_ironing(Layer &layer, const BoundingBox &object_box)
{
    remove_ironing(layer);
    std::vector<IroningRequest> requests = ironing_requests(layer);
    if (requests.empty())
        return;
    // Stable, so that equal requests keep region order and the output does
    // not depend on the sort implementation.
    std::stable_sort(requests.begin(), requests.end());
    const std::vector<double> &nozzles = layer.print_config().nozzle_diameter.values;

    FillParams params;
    params.density = 1.f;
    params.monotonic = true;
    for (size_t i = 0; i < requests.size();) {
        size_t end = i + 1;
        while (end < requests.size() && requests[i].same_group(requests[end]))
            ++end;
        const IroningRequest &first = requests[i];
        const size_t nozzle_index = size_t(std::max(first.extruder - 1, 0));
        if (nozzles.empty() || !(first.line_spacing > 0.) || !(first.height > 0.)) {
            BOOST_LOG_TRIVIAL(debug) << "Ironing of layer " << layer.id()
                                     << " skipped: no nozzle diameter, spacing or flow";
            i = end;
            continue;
        }
        const double nozzle = nozzle_index < nozzles.size() ? nozzles[nozzle_index] : nozzles.front();

        Polygons polys, infills;
        for (size_t k = i; k < end; ++k)
            region_ironing_areas(*requests[k].layer_region, polys, infills);
        if (!infills.empty() || end - i > 1) {
            polys.insert(polys.end(), std::make_move_iterator(infills.begin()), std::make_move_iterator(infills.end()));
            polys = polygons_offset(polygons_union(polys), ClipperUtils::SafetyOffsetScaled, ClipperLib::jtMiter,
                                    ClipperUtils::SafetyOffsetMiterLimitDeltas);
        }
        const double inset_mm = first.inset != 0. ? first.inset : double(float(nozzle / 2.));
        const ExPolygons areas = expolygons_intersection(
            polys, polygons_offset(layer.sliced_polygons, -float(inset_mm / SCALE_UNIT_MM()), ClipperLib::jtMiter, 3.));

        const std::unique_ptr<Fill> filler = Fill::create_by_pattern(first.pattern);
        filler->bounding_box = object_box;
        filler->layer_index = layer.id();
        filler->z = layer.print_z;
        filler->overlap = 0.;
        filler->spacing = first.line_spacing;
        filler->angle = float(first.angle);
        filler->link_length_limit = coord_t(ironing_link_spacings * first.line_spacing / SCALE_UNIT_MM());

        const double h = first.height * first.line_spacing / nozzle;
        const float width = float(nozzle + h * (1. - 0.25 * PI));
        const double mm3_per_mm = h * nozzle;
        Surface like(SurfaceKind::Top, ExPolygon());
        like.thickness_layers = 1;
        LayerRegion &owner = *first.layer_region;
        for (const ExPolygon &area : areas) {
            const Surface surface(like, area);
            Polylines lines;
            try {
                lines = filler->fill_surface(&surface, params);
            } catch (const InfillFailedException &e) {
                BOOST_LOG_TRIVIAL(debug) << "Ironing of an area of layer " << layer.id() << " skipped: " << e.what();
                lines.clear();
            }
            if (lines.empty())
                continue;
            auto collection = std::make_unique<ExtrusionEntityCollection>();
            collection->no_sort = true;
            for (Polyline &line : lines) {
                if (line.points.size() < 2)
                    continue;
                auto path = std::make_unique<ExtrusionPath>(ExtrusionKind::Ironing, mm3_per_mm, width, float(h));
                path->polyline = std::move(line);
                collection->entities.push_back(path.release());
            }
            if (!collection->entities.empty())
                owner.fills.entities.push_back(collection.release());
        }
        i = end;
    }
}

} // namespace Lamvex
