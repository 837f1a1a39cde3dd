#include "core/slicing/ObjectSlicing.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>

#include <boost/log/trivial.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/clipping/ClipperUtils.hpp"
#include "core/geometry/ShortestPath.hpp"
#include "core/model/Model.hpp"
#include "core/slicing/ElephantFoot.hpp"
#include "core/slicing/Polyholes.hpp"
#include "core/slicing/XYCompensation.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

// A stored profile must end within this of the object's height (mm).
constexpr double profile_top_tolerance_mm = 0.001;
// Bottom layers at or above this height are never repaired (mm).
constexpr double repair_max_print_z_mm = 1.0;
constexpr double miter_limit = 3.;
// Growth that makes the union of regions watertight before it is used (mm).
constexpr double merge_growth_mm = 0.0001;
// Grown by this, part volumes that touch overlap (mm).
constexpr double group_touch_growth_mm = 0.05;
constexpr double pi = 3.141592653589793;
constexpr double right_angle_deg = 90.;

const char *const no_layers_message =
    "No layers were detected. You might want to repair your STL file(s) or check their size or thickness and retry.\n";

void check_cancel(const SlicingCancelFn &cancel)
{
    if (cancel)
        cancel();
}

float scaled_f(double mm) { return float(mm / SCALE_UNIT_MM()); }

ExPolygons take_region_slices(LayerRegion &region)
{
    ExPolygons out;
    out.reserve(region.slices.size());
    for (Surface &s : region.slices)
        out.push_back(std::move(s.expolygon));
    region.slices.clear();
    return out;
}

void set_region_slices(LayerRegion &region, ExPolygons &&slices)
{
    region.slices.clear();
    append_surfaces_of_kind(region.slices, std::move(slices), SurfaceKind::Internal);
}

// Relinks neighbours after layers were removed.
void relink(std::vector<std::unique_ptr<Layer>> &layers)
{
    for (size_t i = 0; i < layers.size(); ++i) {
        layers[i]->lower_layer = i > 0 ? layers[i - 1].get() : nullptr;
        layers[i]->upper_layer = i + 1 < layers.size() ? layers[i + 1].get() : nullptr;
    }
}

template<typename Fn> void parallel_layers(size_t count, const Fn &fn)
{
    if (count == 0)
        return;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i < r.end(); ++i)
            fn(i);
    });
}

void chain_into_sliced_polygons(Layer &layer, ExPolygons &&islands)
{
    Points starts;
    starts.reserve(islands.size());
    for (const ExPolygon &ex : islands)
        starts.push_back(ex.contour.points.empty() ? Point(0, 0) : ex.contour.points.front());
    layer.sliced_polygons.clear();
    for (size_t idx : chain_points_order(starts))
        layer.sliced_polygons.push_back(std::move(islands[idx]));
}

} // namespace

LayerHeightProfileValues refresh_layer_height_profile(const ModelObject &model_object,
                                                      const ObjectSlicingParams &params,
                                                      LayerHeightProfileValues current)
{
    if (current.empty())
        current = model_object.layer_height_profile.get();
    if (current.size() % 2 != 0 ||
        (!current.empty() &&
         !(std::abs(current[current.size() - 2] - params.object_height_uncompensated()) <= profile_top_tolerance_mm)))
        current.clear();
    if (current.empty())
        current = profile_from_layer_ranges(params, model_object.layer_config_ranges);
    return current;
}

std::vector<std::unique_ptr<Layer>> build_layers_from_heights(const ObjectSlicingParams &params,
                                                              const ObjectLayerList &heights,
                                                              const LayerContext &context)
{
    std::vector<std::unique_ptr<Layer>> layers;
    layers.reserve(heights.size() / 2);
    for (size_t i = 0; i + 1 < heights.size(); i += 2) {
        const double b = heights[i];
        const double t = heights[i + 1];
        layers.push_back(std::make_unique<Layer>(params.raft_layer_count() + i / 2, context, t - b,
                                                 t + params.z_object_bottom, 0.5 * (b + t)));
    }
    relink(layers);
    return layers;
}

void fix_slicing_errors(std::vector<std::unique_ptr<Layer>> &layers, const SlicingCancelFn &cancel,
                        int &first_layer_replaced_by)
{
    if (layers.empty())
        return;
    coord_t widest = 0;
    for (const auto &layer : layers)
        if (layer->region_count() > 0)
            widest = std::max(
                widest, coord_t(double(layer->get_region(0)->flow(FlowKind::OuterWall).width()) / SCALE_UNIT_MM()));
    const coord_t threshold = widest / 2;

    std::vector<size_t> bad;
    bad.reserve(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        Layer &layer = *layers[i];
        bool any = false;
        for (const auto &region : layer.regions()) {
            for (const Surface &s : region->slices)
                if (!expolygons_offset(s.expolygon, -float(threshold), ClipperLib::jtMiter, miter_limit).empty()) {
                    any = true;
                    break;
                }
            if (any)
                break;
        }
        if (!any)
            layer.has_slicing_errors = true;
        if (!layer.has_slicing_errors)
            break;
        bad.push_back(i);
    }
    BOOST_LOG_TRIVIAL(debug) << "Slicing objects - fixing slicing errors in parallel - begin";
    parallel_layers(bad.size(), [&](size_t k) {
        check_cancel(cancel);
        Layer &layer = *layers[bad[k]];
        if (layer.print_z >= repair_max_print_z_mm)
            return;
        // The first good layer above, unless the bad run reaches 1 mm first.
        const Layer *source = nullptr;
        for (size_t j = bad[k] + 1; j < layers.size(); ++j) {
            if (!layers[j]->has_slicing_errors) {
                source = layers[j].get();
                break;
            }
            if (layers[j]->print_z >= repair_max_print_z_mm)
                break;
        }
        if (source == nullptr)
            return;
        for (size_t r = 0; r < layer.region_count() && r < source->region_count(); ++r) {
            const Surfaces &from = source->get_region(r)->slices;
            if (from.empty())
                continue;
            LayerRegion &to = *layer.get_region(r);
            to.slices.clear();
            append_surfaces_of_kind(to.slices, expolygons_union(Layer::surfaces_to_expolygons(from)),
                                    SurfaceKind::Internal);
        }
        layer.make_slices();
    });
    check_cancel(cancel);
    BOOST_LOG_TRIVIAL(debug) << "Slicing objects - fixing slicing errors in parallel - end";

    size_t removed = 0;
    while (removed < layers.size() && (layers[removed]->sliced_polygons.empty() || layers[removed]->empty()))
        ++removed;
    if (removed > 0) {
        layers.erase(layers.begin(), layers.begin() + std::ptrdiff_t(removed));
        for (auto &layer : layers)
            layer->set_id(layer->id() - removed);
        relink(layers);
    }
    if (!bad.empty() && bad.front() == 0 && layers.size() > 1)
        first_layer_replaced_by = 1;
}

void make_overhang_printable(std::vector<std::unique_ptr<Layer>> &layers, const PrintObjectConfig &object_config,
                             const SlicingCancelFn &cancel)
{
    BOOST_LOG_TRIVIAL(info) << "Make overhang printable...";
    double angle_deg = object_config.make_overhang_printable_angle.value;
    // Not a number, or 90 degrees and more: off; below 0 counts as 0 (a negative
    // tangent would grow the overhang instead of shrinking it).
    if (layers.empty() || !(angle_deg < right_angle_deg))
        return;
    angle_deg = std::max(0., angle_deg);
    const double angle = angle_deg * pi / 180.;
    const double tan_angle = std::tan(angle);
    const double layer_height = object_config.layer_height.value;
    const double max_dist = layer_height * tan_angle;
    const float delta = -scaled_f(max_dist);
    const double hole_mm2 = object_config.make_overhang_printable_hole_size.value;
    const auto hole_limit = float(hole_mm2 / SCALE_UNIT_MM() / SCALE_UNIT_MM());
    BOOST_LOG_TRIVIAL(info) << "angle " << angle << " maxHoleArea " << hole_mm2 << " tan_angle " << tan_angle;
    BOOST_LOG_TRIVIAL(info) << "layer_thickness " << layer_height << " max_dist_from_lower_layer " << max_dist;
    const float merge_growth = scaled_f(merge_growth_mm);

    for (size_t li = layers.size() - 1; li-- > 0;) {
        check_cancel(cancel);
        Layer &lower = *layers[li];
        const Layer &upper = *layers[li + 1];
        if (upper.empty())
            continue;
        bool wanted = false;
        for (const auto &r : lower.regions())
            if (!r->slices.empty() && r->region().config().make_overhang_printable.value)
                wanted = true;
        if (!wanted)
            continue;
        ExPolygons above = expolygons_union(upper.merged(merge_growth));
        const ExPolygons current = expolygons_union(lower.merged(merge_growth));
        if (hole_limit > 0.f) {
            for (const ExPolygon &ex : current)
                for (const Polygon &hole : ex.holes) {
                    if (!(std::abs(hole.area()) < double(hole_limit)))
                        continue;
                    Polygon h = hole;
                    h.make_counter_clockwise();
                    const ExPolygons covered = expolygons_intersection(above, Polygons{h});
                    if (covered.empty())
                        continue;
                    if (expolygons_xor(covered, ExPolygon(h)).empty())
                        above = expolygons_difference(above, Polygons{h});
                }
        }
        above = expolygons_offset(above, delta, ClipperLib::jtMiter, miter_limit);
        for (size_t i = 0; i < upper.region_count() && i < lower.region_count(); ++i) {
            if (!upper.get_region(i)->region().config().make_overhang_printable.value)
                continue;
            ExPolygons added = expolygons_union(
                expolygons_intersection(Layer::surfaces_to_expolygons(upper.get_region(i)->slices), above));
            added.erase(std::remove_if(
                            added.begin(), added.end(),
                            [&](const ExPolygon &p) { return expolygons_difference(p, to_polygons(current)).empty(); }),
                        added.end());
            if (added.empty())
                continue;
            for (size_t j = 0; j < lower.region_count(); ++j) {
                LayerRegion &region = *lower.get_region(j);
                ExPolygons own = Layer::surfaces_to_expolygons(region.slices);
                if (j == i)
                    own = expolygons_union(own, added);
                else if (!own.empty())
                    own = expolygons_difference(own, added, ApplySafetyOffset::Yes);
                else
                    continue;
                set_region_slices(region, std::move(own));
            }
        }
    }
}

void compensate_layer_slices(Layer &layer, size_t layer_index, float contour, float hole, float foot, int foot_layers,
                             double foot_min_width_mm, double slice_closing_radius_mm,
                             std::vector<ExPolygons> &uncompensated_first_layers)
{
    const float w = elephant_foot_layer_amount(foot, foot_layers, layer_index);
    const bool keep_uncompensated = layer_index < uncompensated_first_layers.size();
    if (layer.region_count() == 1) {
        LayerRegion &region = *layer.get_region(0);
        if (w > 0.f || contour != 0.f || hole != 0.f) {
            ExPolygons s = take_region_slices(region);
            if (contour > 0.f || hole > 0.f)
                s = apply_xy_compensation(std::max(contour, 0.f), std::max(hole, 0.f), s);
            if (contour < 0.f || hole < 0.f)
                s = apply_xy_compensation(std::min(contour, 0.f), std::min(hole, 0.f), s);
            if (w > 0.f) {
                if (keep_uncompensated)
                    uncompensated_first_layers[layer_index] = s;
                s = expolygons_union(compensate_elephant_foot(s, foot_min_width_mm, unscale(double(w))));
            }
            set_region_slices(region, std::move(s));
        }
    } else if (layer.region_count() > 1) {
        const float grow = std::max(contour, hole);
        const float shrink = std::min(contour, hole);
        const float d0 = scaled_f(merge_growth_mm);
        if (grow > 0.f) {
            ExPolygons m = expolygons_union(layer.merged(d0));
            m = apply_xy_compensation(std::max(contour, 0.f), std::max(hole, 0.f), m);
            Polygons processed;
            for (size_t k = 0; k < layer.region_count(); ++k) {
                LayerRegion &region = *layer.get_region(k);
                ExPolygons s = expolygons_intersection(
                    expolygons_offset(take_region_slices(region), grow, ClipperLib::jtMiter, miter_limit), m);
                if (k > 0)
                    s = expolygons_difference(to_polygons(s), processed);
                if (k + 1 < layer.region_count())
                    for (Polygon &p : to_polygons(s))
                        processed.push_back(std::move(p));
                set_region_slices(region, std::move(s));
            }
        }
        if (shrink < 0.f || w > 0.f) {
            ExPolygons trim;
            if (w > 0.f) {
                const float d = scaled_f(1.5 * slice_closing_radius_mm);
                ExPolygons t = expolygons_offset(layer.merged(d), -d, ClipperLib::jtMiter, miter_limit);
                if (keep_uncompensated)
                    uncompensated_first_layers[layer_index] = t;
                trim = compensate_elephant_foot(t, foot_min_width_mm, unscale(double(w)));
            } else {
                trim = layer.merged(d0);
            }
            if (shrink < 0.f)
                trim = apply_xy_compensation(std::min(contour, 0.f), std::min(hole, 0.f), trim);
            const Polygons clip = to_polygons(trim);
            for (size_t k = 0; k < layer.region_count(); ++k) {
                LayerRegion &region = *layer.get_region(k);
                set_region_slices(region, expolygons_intersection(take_region_slices(region), clip));
            }
        }
    }
    layer.make_slices();
}

std::vector<FirstLayerGroup> group_first_layer_volumes(const ModelObject &model_object,
                                                       const std::vector<VolumeLayerSlices> &volume_slices,
                                                       const ExPolygons &first_layer_islands,
                                                       int first_layer_replaced_by, double resolution_mm)
{
    (void)resolution_mm;
    auto kind_of = [&](ObjectID id) {
        for (const ModelVolume *v : model_object.volumes)
            if (v->id() == id)
                return v->type();
        return VolumeKind::Invalid;
    };
    std::vector<const VolumeLayerSlices *> parts;
    for (const VolumeLayerSlices &v : volume_slices)
        if (kind_of(v.volume_id) == VolumeKind::NormalPart)
            parts.push_back(&v);
    std::vector<FirstLayerGroup> groups;
    if (parts.empty())
        return groups;
    const float grow = scaled_f(group_touch_growth_mm);
    // Grown slices and their boxes, per part and layer.
    struct Grown
    {
        std::vector<ExPolygons> layers;
        std::vector<BoundingBox> boxes;
        BoundingBox box; // of all layers: most pairs of parts are told apart by it alone
    };
    std::vector<Grown> grown(parts.size());
    for (size_t p = 0; p < parts.size(); ++p) {
        grown[p].layers.resize(parts[p]->slices.size());
        grown[p].boxes.resize(parts[p]->slices.size());
    }
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t p = 0; p < parts.size(); ++p)
        for (size_t l = 0; l < parts[p]->slices.size(); ++l)
            pairs.emplace_back(p, l);
    parallel_layers(pairs.size(), [&](size_t k) {
        const auto [p, l] = pairs[k];
        ExPolygons g = expolygons_offset(parts[p]->slices[l], grow, ClipperLib::jtMiter, miter_limit);
        BoundingBox box;
        for (const ExPolygon &ex : g)
            box.merge(ex.contour.points);
        grown[p].layers[l] = std::move(g);
        grown[p].boxes[l] = box;
    });
    for (Grown &g : grown)
        for (const BoundingBox &b : g.boxes)
            if (b.defined)
                g.box.merge(b);
    auto layers_touch = [&](size_t a, size_t b, size_t la, size_t lb) {
        const ExPolygons &sa = grown[a].layers[la];
        const ExPolygons &sb = grown[b].layers[lb];
        if (sa.empty() || sb.empty() || !grown[a].boxes[la].overlap(grown[b].boxes[lb]))
            return false;
        return !expolygons_intersection(sa, sb).empty();
    };
    auto volumes_touch = [&](size_t a, size_t b) {
        const size_t n = grown[a].layers.size();
        if (n != grown[b].layers.size() || !grown[a].box.defined || !grown[b].box.defined ||
            !grown[a].box.overlap(grown[b].box))
            return false;
        for (size_t l = 0; l < n; ++l)
            if (layers_touch(a, b, l, l) || (l + 1 < n && layers_touch(a, b, l, l + 1)) ||
                (l > 0 && layers_touch(a, b, l, l - 1)))
                return true;
        return false;
    };
    // Union-find, the smallest index as the representative, so labels match
    // the order of the parts.
    std::vector<size_t> parent(parts.size());
    std::iota(parent.begin(), parent.end(), size_t(0));
    std::function<size_t(size_t)> find = [&](size_t x) {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    for (size_t a = 0; a < parts.size(); ++a)
        for (size_t b = a + 1; b < parts.size(); ++b) {
            const size_t ra = find(a);
            const size_t rb = find(b);
            if (ra != rb && volumes_touch(a, b))
                parent[std::max(ra, rb)] = std::min(ra, rb);
        }
    const size_t k = size_t(std::max(0, first_layer_replaced_by));
    std::vector<int> group_of(parts.size(), -1);
    for (size_t p = 0; p < parts.size(); ++p) {
        const size_t root = find(p);
        if (group_of[root] < 0) {
            group_of[root] = int(groups.size());
            groups.push_back({int(root), {}, {}});
        }
        group_of[p] = group_of[root];
    }
    std::vector<ExPolygons> outlines(groups.size());
    for (size_t p = 0; p < parts.size(); ++p) {
        FirstLayerGroup &g = groups[size_t(group_of[p])];
        g.volume_ids.push_back(parts[p]->volume_id);
        if (k < grown[p].layers.size())
            outlines[size_t(group_of[p])].insert(outlines[size_t(group_of[p])].end(), grown[p].layers[k].begin(),
                                                 grown[p].layers[k].end());
    }
    ExPolygons negative;
    for (const VolumeLayerSlices &v : volume_slices)
        if (kind_of(v.volume_id) == VolumeKind::NegativePart && !v.slices.empty())
            negative.insert(negative.end(), v.slices.front().begin(), v.slices.front().end());
    for (ExPolygons &o : outlines) {
        o = expolygons_offset(expolygons_union(o), -grow, ClipperLib::jtMiter, miter_limit);
        if (!negative.empty())
            o = expolygons_difference(o, negative);
    }
    std::vector<int> label(first_layer_islands.size(), -1);
    parallel_layers(first_layer_islands.size(), [&](size_t i) {
        const double a = first_layer_islands[i].area();
        if (!(a > 0.))
            return;
        double best = a;
        for (size_t j = 0; j < outlines.size(); ++j) {
            double rest = 0.;
            for (const ExPolygon &ex : expolygons_difference(first_layer_islands[i], to_polygons(outlines[j])))
                rest += ex.area();
            if (rest < best) {
                best = rest;
                label[i] = int(j);
            }
        }
    });
    for (size_t i = 0; i < first_layer_islands.size(); ++i)
        if (label[i] >= 0)
            groups[size_t(label[i])].slices.push_back(first_layer_islands[i]);
    return groups;
}

ObjectSlicingResult slice_object(const ObjectSlicingInput &input)
{
    if (input.model_object == nullptr || input.regions == nullptr || input.slicing_params == nullptr ||
        !input.slicing_params->initialized || input.context.object_config == nullptr ||
        input.context.print_config == nullptr)
        throw InvalidArgument("slice_object: model object, regions, slicing parameters and configurations required");
    const ModelObject &model_object = *input.model_object;
    const PrintObjectRegions &plan = *input.regions;
    const ObjectSlicingParams &params = *input.slicing_params;
    const PrintObjectConfig &object_config = *input.context.object_config;
    const PrintConfig &print_config = *input.context.print_config;
    const SlicingCancelFn &cancel = input.cancel;

    // Painted areas need their own regions; slicing without them would print
    // the object silently without its paint.
    if (model_object.is_mm_painted() && print_config.filament_diameter.values.size() > 1)
        throw SlicingError("Slicing failed: colour-painted objects are not supported yet (" + model_object.name + ")",
                           model_object.id());
    if (model_object.is_fuzzy_skin_painted())
        throw SlicingError("Slicing failed: fuzzy-skin painted objects are not supported yet (" + model_object.name +
                               ")",
                           model_object.id());

    ObjectSlicingResult result;
    result.layer_height_profile = refresh_layer_height_profile(model_object, params, input.layer_height_profile);
    check_cancel(cancel);
    const ObjectLayerList heights =
        object_layers_from_profile(params, result.layer_height_profile, object_config.precise_z_height.value);
    std::vector<std::unique_ptr<Layer>> &layers = result.layers;
    layers = build_layers_from_heights(params, heights, input.context);

    // Volumes into regions.
    BOOST_LOG_TRIVIAL(info) << "Slicing volumes...";
    for (auto &layer : layers)
        for (const auto &region : plan.all_regions)
            layer->add_region(region.get());
    LayerPtrs layer_ptrs;
    for (auto &layer : layers)
        layer_ptrs.push_back(layer.get());
    const std::vector<float> zs = layer_slice_heights(layer_ptrs);
    std::vector<VolumeLayerSlices> volume_slices;
    if (!zs.empty()) {
        std::vector<const ModelVolume *> volumes(model_object.volumes.begin(), model_object.volumes.end());
        volume_slices = slice_object_volumes(print_config, object_config, input.object_trafo, std::move(volumes),
                                             plan.layer_ranges, zs, cancel);
    }
    result.volume_layer_slices = volume_slices;
    std::vector<std::vector<ExPolygons>> region_slices =
        assign_volume_slices_to_regions(plan, zs, volume_slices, true, cancel);
    for (size_t k = 0; k < region_slices.size(); ++k)
        for (size_t l = 0; l < region_slices[k].size() && l < layers.size(); ++l) {
            LayerRegion &region = *layers[l]->get_region(k);
            region.slices.reserve(region.slices.size() + region_slices[k][l].size());
            append_surfaces_of_kind(region.slices, std::move(region_slices[k][l]), SurfaceKind::Internal);
        }
    region_slices.clear();
    BOOST_LOG_TRIVIAL(debug) << "Slicing volumes - removing top empty layers";
    while (!layers.empty() && layers.back()->empty())
        layers.pop_back();
    if (!layers.empty())
        layers.back()->upper_layer = nullptr;
    check_cancel(cancel);
    make_overhang_printable(layers, object_config, cancel);

    // XY and elephant-foot compensation, and the merged slices.
    check_cancel(cancel);
    const float hole = scaled_f(object_config.xy_hole_compensation.value);
    const float contour = scaled_f(object_config.xy_contour_compensation.value);
    const float foot =
        object_config.raft_layers.value == 0 ? scaled_f(object_config.elefant_foot_compensation.value) : 0.f;
    const int foot_layers = std::max(0, object_config.elefant_foot_compensation_layers.value);
    const size_t foot_count = foot > 0.f ? std::min(layers.size(), size_t(foot_layers)) : 0;
    std::vector<ExPolygons> uncompensated(foot_count);
    // Thinner than the outer wall's width plus spacing, the first layer is not shrunk at all.
    double foot_min_width = 0.;
    if (foot_count > 0 && layers.front()->region_count() > 0) {
        const Flow wall = layers.front()->get_region(0)->flow(FlowKind::OuterWall);
        foot_min_width = double(wall.width() + wall.spacing());
    }
    parallel_layers(layers.size(), [&](size_t i) {
        check_cancel(cancel);
        compensate_layer_slices(*layers[i], i, contour, hole, foot, foot_layers, foot_min_width,
                                object_config.slice_closing_radius.value, uncompensated);
    });
    for (size_t i = 0; i < foot_count && i < layers.size(); ++i)
        chain_into_sliced_polygons(*layers[i], std::move(uncompensated[i]));
    check_cancel(cancel);

    fix_slicing_errors(layers, cancel, result.first_layer_replaced_by);
    check_cancel(cancel);
    convert_holes_to_polyholes(layers, print_config, cancel);
    if (!layers.empty())
        result.first_layer_groups =
            group_first_layer_volumes(model_object, result.volume_layer_slices, layers.front()->sliced_polygons,
                                      result.first_layer_replaced_by, print_config.resolution.value);
    parallel_layers(layers.size(), [&](size_t i) {
        check_cancel(cancel);
        Layer &layer = *layers[i];
        layer.sliced_bboxes.clear();
        layer.sliced_bboxes.reserve(layer.sliced_polygons.size());
        for (const ExPolygon &ex : layer.sliced_polygons) {
            BoundingBox box;
            box.merge(ex.contour.points);
            layer.sliced_bboxes.push_back(box);
        }
        layer.backup_raw_slices();
    });
    if (layers.empty())
        throw SlicingError(no_layers_message, model_object.id());
    return result;
}

} // namespace Lamvex
