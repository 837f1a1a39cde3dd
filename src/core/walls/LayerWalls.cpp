#include "core/walls/LayerWalls.hpp"

#include <map>
#include <tuple>

#include <boost/log/trivial.hpp>

#include "core/clipping/ClipperUtils.hpp"
#include "core/walls/PerimeterGenerator.hpp"

namespace Lamvex {

namespace {

// Growth that closes the seams between the slices of a group's regions (scaled units).
constexpr float group_merge_growth = 10.f;
// Heights within this of the bottom shell thickness count as reaching it (mm).
constexpr double spiral_height_epsilon_mm = 1e-4;

using SurfaceKey = std::tuple<uint32_t, double, uint16_t, double, uint16_t>;

SurfaceKey key_of(const Surface &s)
{
    return {uint32_t(s.surface_type), s.thickness, s.thickness_layers, s.bridge_angle, s.extra_perimeters};
}

// Filament indices below 1 mean "none".
void resolve_filament(ConfigOptionInt &option)
{
    if (option.value < 1)
        option.value = 0;
}

size_t region_index(const Layer &layer, const LayerRegion &region)
{
    for (size_t i = 0; i < layer.region_count(); ++i)
        if (layer.get_region(i) == &region)
            return i;
    return size_t(-1);
}

void clear_outputs(LayerRegion &region)
{
    region.perimeters.clear();
    region.fills.clear();
    region.thin_fills.clear();
}

} // namespace

Surfaces distribute_fill_surfaces(const Surfaces &fill_surfaces, const LayerRegion &region)
{
    Surfaces out;
    if (region.slices.empty() || fill_surfaces.empty())
        return out;
    const ExPolygons slices = Layer::surfaces_to_expolygons(region.slices);
    for (size_t kind = 0; kind < surface_kind_count; ++kind) {
        ExPolygons of_kind;
        for (const Surface &s : fill_surfaces)
            if (size_t(s.surface_type) == kind)
                of_kind.push_back(s.expolygon);
        if (of_kind.empty())
            continue;
        for (ExPolygon &ex : expolygons_intersection(of_kind, slices, ApplySafetyOffset::Yes))
            out.emplace_back(SurfaceKind(kind), std::move(ex));
    }
    return out;
}

void generate_walls(LayerRegion &region, const Surfaces &slices, const LayerRegionPtrs &compatible,
                    Surfaces &fill_surfaces, ExPolygons &fill_no_overlap)
{
    region.perimeters.clear();
    region.thin_fills.clear();
    const Layer &layer = *region.layer();
    const PrintObjectConfig &object_config = layer.object_config();
    const PrintConfig &print_config = layer.print_config();

    PrintRegionConfig config = region.region().config();
    resolve_filament(config.wall_filament);
    resolve_filament(config.sparse_infill_filament);
    resolve_filament(config.solid_infill_filament);

    const bool spiral = print_config.spiral_mode.value && int64_t(layer.id()) >= config.bottom_shell_layers.value &&
                        layer.print_z >= config.bottom_shell_thickness.value - spiral_height_epsilon_mm;

    PerimeterGenerator generator(&slices, &compatible, layer.height, layer.slice_z, region.flow(FlowKind::InnerWall),
                                 &config, &object_config, &print_config, &region.perimeters, &region.thin_fills,
                                 &fill_surfaces, &fill_no_overlap, spiral);
    const size_t index = region_index(layer, region);
    if (layer.lower_layer != nullptr)
        generator.lower_layer_slices = &layer.lower_layer->sliced_polygons;
    if (layer.upper_layer != nullptr) {
        generator.upper_layer_slices = &layer.upper_layer->sliced_polygons;
        if (index < layer.upper_layer->region_count())
            generator.upper_layer_region = layer.upper_layer->get_region(index);
    }
    generator.layer_id = int(layer.id());
    generator.outer_wall_flow = region.flow(FlowKind::OuterWall);
    generator.overhang_wall_flow = region.bridge_extrusion_flow(FlowKind::InnerWall, object_config.thick_bridges.value);
    generator.solid_fill_flow = region.flow(FlowKind::SolidInfill);
    // The print object is opaque here, so the object part of the seed is left 0.
    generator.seed_random(layer.context().object_id, layer.id(), uint64_t(index));

    if (object_config.wall_generator.value != pgtArachne || spiral)
        generator.process_fixed_width();
    else
        generator.process_variable_width();
}

void make_perimeters(Layer &layer)
{
    BOOST_LOG_TRIVIAL(trace) << "Generating perimeters for layer " << layer.id();
    const size_t count = layer.region_count();
    std::vector<bool> done(count, false);
    for (size_t i = 0; i < count; ++i) {
        LayerRegion &region = *layer.get_region(i);
        if (region.slices.empty()) {
            clear_outputs(region);
            continue;
        }
        if (done[i])
            continue;
        BOOST_LOG_TRIVIAL(trace) << "Generating perimeters for layer " << layer.id() << ", region " << i;
        done[i] = true;
        clear_outputs(region);
        LayerRegionPtrs group{&region};
        const PrintRegionConfig &config = region.region().config();
        for (size_t j = i + 1; j < count; ++j) {
            LayerRegion &other = *layer.get_region(j);
            if (done[j] || other.slices.empty() || !Layer::same_wall_settings(config, other.region().config()))
                continue;
            clear_outputs(other);
            group.push_back(&other);
            done[j] = true;
        }

        if (group.size() == 1) {
            // The generator only appends; a second run of the step must not add to the first.
            region.fill_surfaces.clear();
            region.fill_no_overlap_expolygons.clear();
            generate_walls(region, region.slices, group, region.fill_surfaces, region.fill_no_overlap_expolygons);
            region.fill_expolygons = Layer::surfaces_to_expolygons(region.fill_surfaces);
            continue;
        }

        std::map<SurfaceKey, std::pair<const Surface *, Polygons>> buckets;
        for (const LayerRegion *member : group)
            for (const Surface &s : member->slices) {
                auto &bucket = buckets[key_of(s)];
                if (bucket.first == nullptr)
                    bucket.first = &s;
                for (Polygon &p : to_polygons(s.expolygon))
                    bucket.second.push_back(std::move(p));
            }
        LayerRegion *lead = group.front();
        for (LayerRegion *member : group)
            if (member->region().config().sparse_infill_density.value >
                lead->region().config().sparse_infill_density.value)
                lead = member;
        Surfaces merged;
        for (const auto &[key, bucket] : buckets)
            for (ExPolygon &ex : expolygons_offset(bucket.second, group_merge_growth))
                merged.emplace_back(*bucket.first, std::move(ex));

        Surfaces fill_surfaces;
        ExPolygons no_overlap;
        generate_walls(*lead, merged, group, fill_surfaces, no_overlap);
        if (fill_surfaces.empty())
            continue;
        for (LayerRegion *member : group) {
            member->fill_surfaces = distribute_fill_surfaces(fill_surfaces, *member);
            member->fill_expolygons = Layer::surfaces_to_expolygons(member->fill_surfaces);
            member->fill_no_overlap_expolygons = expolygons_intersection(Layer::surfaces_to_expolygons(member->slices),
                                                                         no_overlap, ApplySafetyOffset::Yes);
        }
    }
    BOOST_LOG_TRIVIAL(trace) << "Generating perimeters for layer " << layer.id() << " - Done";
}

} // namespace Lamvex
