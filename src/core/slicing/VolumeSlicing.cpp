#include "core/slicing/VolumeSlicing.hpp"

#include <algorithm>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/clipping/ClipperUtils.hpp"
#include "core/mesh/MeshSlicer.hpp"
#include "core/model/Model.hpp"

namespace Lamvex {

namespace {

// Below this print resolution (mm) the slices are not simplified.
constexpr double min_simplify_resolution_mm = 0.001;
// Simplification of slices when the print allows it (mm).
constexpr double slice_resolution_mm = 0.0025;
// Tolerance of z comparisons against range ends (mm).
constexpr double range_z_epsilon_mm = 1e-4;
// Lower bound of bottom_shell_thickness below which the heights stay regular in spiral mode (mm).
constexpr double spiral_bottom_epsilon_mm = 1e-4;
// Closing offset of merged parts of one region (mm).
constexpr double merge_close_mm = 1e-4;
constexpr double merge_miter_limit = 3.;
// Two overlapping parts of different regions: the smaller keeps the overlap
// when the larger has at least this many times its area.
constexpr double overlap_area_ratio = 1.5;

SliceMeshMode slicing_mode_of(const PrintObjectConfig &config)
{
    switch (config.slicing_mode.value) {
    case smEvenOdd: return SliceMeshMode::EvenOdd;
    case smCloseHoles: return SliceMeshMode::Positive;
    default: return SliceMeshMode::Regular;
    }
}

std::vector<ExPolygons> slice_volume_mesh(const ModelVolume &volume, const std::vector<float> &zs,
                                          SliceMeshExParams params, const SlicingCancelFn &cancel)
{
    if (zs.empty() || volume.mesh().its.indices.empty())
        return {};
    params.transformation = params.transformation * volume.get_transformation();
    std::vector<ExPolygons> out = slice_mesh_ex(volume.mesh().its, zs, params, cancel);
    if (cancel)
        cancel();
    return out;
}

std::vector<ExPolygons> slice_volume_in_ranges(const ModelVolume &volume, const std::vector<float> &zs,
                                               const std::vector<std::pair<double, double>> &ranges,
                                               const SliceMeshExParams &params, const SlicingCancelFn &cancel)
{
    if (zs.empty() || ranges.empty())
        return {};
    if (ranges.size() == 1 && ranges.front().first <= double(zs.front()) && ranges.front().second > double(zs.back()))
        return slice_volume_mesh(volume, zs, params, cancel);
    std::vector<float> sub;
    std::vector<size_t> positions;
    size_t i = 0;
    for (const auto &range : ranges) {
        while (i < zs.size() && double(zs[i]) < range.first)
            ++i;
        while (i < zs.size() && double(zs[i]) < range.second) {
            sub.push_back(zs[i]);
            positions.push_back(i);
            ++i;
        }
    }
    if (sub.empty())
        return {};
    std::vector<ExPolygons> part = slice_volume_mesh(volume, sub, params, cancel);
    if (part.empty())
        return {};
    std::vector<ExPolygons> out(zs.size());
    for (size_t k = 0; k < part.size() && k < positions.size(); ++k)
        out[positions[k]] = std::move(part[k]);
    return out;
}

bool present_at(const VolumeRegion &vr, float z) { return vr.bbox_min.z() <= z && z <= vr.bbox_max.z(); }

bool overlap_xy(const VolumeRegion &a, const VolumeRegion &b)
{
    return a.bbox_min.x() <= b.bbox_max.x() && b.bbox_min.x() <= a.bbox_max.x() && a.bbox_min.y() <= b.bbox_max.y() &&
           b.bbox_min.y() <= a.bbox_max.y();
}

VolumeLayerSlices *find_slices(std::vector<VolumeLayerSlices> &all, ObjectID id)
{
    auto it = std::lower_bound(all.begin(), all.end(), id,
                               [](const VolumeLayerSlices &v, ObjectID key) { return v.volume_id < key; });
    return it != all.end() && it->volume_id == id ? &*it : nullptr;
}

ExPolygons take_at(VolumeLayerSlices *record, size_t i)
{
    if (record == nullptr || i >= record->slices.size())
        return {};
    return std::move(record->slices[i]);
}

struct OverlapSlice
{
    ExPolygons expolygons;
    int region_id = -1;
    ObjectID volume_id = 0;
};

// Settles the volumes present on one complex layer i of `range` into `result`.
void resolve_layer(const ObjectRegionRange &range, std::vector<VolumeLayerSlices *> &refs, size_t i,
                   bool clip_multipart_objects, std::vector<std::vector<ExPolygons>> &result)
{
    const std::vector<VolumeRegion> &vrs = range.volume_regions;
    std::vector<OverlapSlice> slices(vrs.size());
    for (size_t r = 0; r < vrs.size(); ++r) {
        slices[r].region_id = vrs[r].region != nullptr ? vrs[r].region->print_region_id() : -1;
        slices[r].volume_id = vrs[r].model_volume->id();
    }
    // A volume with several volume regions (a modifier under several parents)
    // gives its slices to the first one; each hands them on to the next.
    for (size_t r = 0; r < vrs.size(); ++r)
        if (r == 0 || vrs[r - 1].model_volume != vrs[r].model_volume)
            slices[r].expolygons = take_at(refs[r], i);

    for (size_t r = 0; r < vrs.size(); ++r) {
        if (slices[r].expolygons.empty())
            continue;
        const VolumeKind kind = vrs[r].model_volume->type();
        if (kind == VolumeKind::ModifierPart) {
            ExPolygons s = std::move(slices[r].expolygons);
            slices[r].expolygons.clear();
            const int parent = vrs[r].parent;
            if (parent >= 0 && size_t(parent) < r && !slices[size_t(parent)].expolygons.empty()) {
                ExPolygons &p = slices[size_t(parent)].expolygons;
                slices[r].expolygons = expolygons_intersection(p, s);
                p = expolygons_difference(p, s);
            }
            if (r + 1 < vrs.size() && vrs[r + 1].model_volume == vrs[r].model_volume)
                slices[r + 1].expolygons = std::move(s);
        } else if (kind == VolumeKind::NegativePart || (kind == VolumeKind::NormalPart && clip_multipart_objects)) {
            std::vector<double> areas(result.size(), 0.);
            for (const OverlapSlice &os : slices)
                if (os.region_id >= 0 && size_t(os.region_id) < areas.size() && !os.expolygons.empty())
                    areas[size_t(os.region_id)] += total_area(os.expolygons);
            for (size_t q = 0; q < r; ++q) {
                if (slices[q].expolygons.empty() || vrs[q].model_volume->type() == VolumeKind::NegativePart ||
                    !overlap_xy(vrs[q], vrs[r]))
                    continue;
                const int rq = slices[q].region_id;
                const int rr = slices[r].region_id;
                bool q_loses = true;
                if (kind == VolumeKind::NormalPart && rq >= 0 && rr >= 0 && rq != rr) {
                    const double aq = areas[size_t(rq)];
                    const double ar = areas[size_t(rr)];
                    // Compared by product, so a zero area never divides.
                    if (std::max(aq, ar) >= overlap_area_ratio * std::min(aq, ar))
                        q_loses = aq >= ar;
                    else
                        q_loses = rr <= rq;
                }
                if (q_loses)
                    slices[q].expolygons = expolygons_difference(slices[q].expolygons, slices[r].expolygons);
                else
                    slices[r].expolygons = expolygons_difference(slices[r].expolygons, slices[q].expolygons);
                if (slices[r].expolygons.empty())
                    break;
            }
        }
    }
    // Drop what has no region, then merge runs of one region in plan order.
    std::vector<OverlapSlice *> kept;
    for (OverlapSlice &os : slices)
        if (os.region_id >= 0 && size_t(os.region_id) < result.size() && !os.expolygons.empty())
            kept.push_back(&os);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const OverlapSlice *a, const OverlapSlice *b) { return a->region_id < b->region_id; });
    const auto close_delta = float(merge_close_mm / SCALE_UNIT_MM());
    for (size_t b = 0; b < kept.size();) {
        size_t e = b + 1;
        ExPolygons merged = std::move(kept[b]->expolygons);
        bool is_merged = false;
        for (; e < kept.size() && kept[e]->region_id == kept[b]->region_id; ++e) {
            if (merged.empty()) {
                merged = std::move(kept[e]->expolygons);
            } else {
                merged.insert(merged.end(), kept[e]->expolygons.begin(), kept[e]->expolygons.end());
                is_merged = true;
            }
        }
        if (is_merged && clip_multipart_objects)
            merged = expolygons_offset2(merged, close_delta, -close_delta, ClipperLib::jtMiter, merge_miter_limit);
        ExPolygons &target = result[size_t(kept[b]->region_id)][i];
        if (target.empty())
            target = std::move(merged);
        else
            target.insert(target.end(), merged.begin(), merged.end());
        b = e;
    }
}

} // namespace

std::vector<float> layer_slice_heights(const LayerPtrs &layers)
{
    std::vector<float> zs;
    zs.reserve(layers.size());
    for (const Layer *l : layers)
        zs.push_back(float(l->slice_z));
    return zs;
}

std::vector<VolumeLayerSlices> slice_object_volumes(const PrintConfig &print_config,
                                                    const PrintObjectConfig &object_config,
                                                    const Affine3d &object_trafo,
                                                    std::vector<const ModelVolume *> volumes,
                                                    const std::vector<ObjectRegionRange> &ranges,
                                                    const std::vector<float> &zs, const SlicingCancelFn &cancel)
{
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const ModelVolume *a, const ModelVolume *b) { return a->id() < b->id(); });
    std::vector<VolumeLayerSlices> out;
    out.reserve(volumes.size());
    SliceMeshExParams base;
    base.mode = slicing_mode_of(object_config);
    base.mode_below = base.mode;
    base.closing_radius = float(object_config.slice_closing_radius.value);
    base.extra_offset = 0.f;
    base.transformation = object_trafo;
    base.resolution = print_config.resolution.value <= min_simplify_resolution_mm ? 0. : slice_resolution_mm;

    for (const ModelVolume *volume : volumes) {
        const VolumeKind kind = volume->type();
        if (kind != VolumeKind::NormalPart && kind != VolumeKind::NegativePart && kind != VolumeKind::ModifierPart)
            continue;
        SliceMeshExParams params = base;
        const ObjectID id = volume->id();
        auto holds = [id](const ObjectRegionRange &r) {
            return std::binary_search(r.volume_ids.begin(), r.volume_ids.end(), id);
        };
        if (ranges.size() >= 2) {
            std::vector<std::pair<double, double>> spans;
            for (const ObjectRegionRange &r : ranges)
                if (holds(r))
                    spans.emplace_back(r.z_low, r.z_high);
            if (spans.empty())
                continue;
            out.push_back({id, slice_volume_in_ranges(*volume, zs, spans, params, cancel)});
        } else if (ranges.size() == 1 && holds(ranges.front())) {
            if (kind == VolumeKind::NormalPart && print_config.spiral_mode.value) {
                const auto &vrs = ranges.front().volume_regions;
                auto it = std::find_if(vrs.begin(), vrs.end(),
                                       [volume](const VolumeRegion &vr) { return vr.model_volume == volume; });
                if (it != vrs.end() && it->region != nullptr) {
                    const PrintRegionConfig &rc = it->region->config();
                    params.mode = SliceMeshMode::LargestContour;
                    size_t below = size_t(std::max(0, rc.bottom_shell_layers.value));
                    while (below < zs.size() &&
                           rc.bottom_shell_thickness.value - spiral_bottom_epsilon_mm > double(zs[below]))
                        ++below;
                    params.mode_below_layer_count = below;
                }
            }
            out.push_back({id, slice_volume_mesh(*volume, zs, params, cancel)});
        } else {
            continue;
        }
        if (out.back().slices.empty())
            out.pop_back();
    }
    return out;
}

const ObjectRegionRange *layer_range_at_z(const std::vector<ObjectRegionRange> &ranges, double z)
{
    if (ranges.empty())
        return nullptr;
    auto it = std::lower_bound(ranges.begin(), ranges.end(), z, [](const ObjectRegionRange &r, double key) {
        return key > r.z_high && std::abs(r.z_high - key) > range_z_epsilon_mm;
    });
    if (it == ranges.end())
        return &ranges.back();
    if (z == it->z_high && it + 1 != ranges.end() && (it + 1)->z_low == z)
        ++it;
    return &*it;
}

std::vector<std::vector<ExPolygons>> assign_volume_slices_to_regions(const PrintObjectRegions &plan,
                                                                     const std::vector<float> &zs,
                                                                     std::vector<VolumeLayerSlices> &volume_slices,
                                                                     bool clip_multipart_objects,
                                                                     const SlicingCancelFn &cancel)
{
    const size_t n = zs.size();
    std::vector<std::vector<ExPolygons>> result(plan.all_regions.size(), std::vector<ExPolygons>(n));
    struct ComplexLayer
    {
        size_t layer;
        size_t range;
    };
    std::vector<ComplexLayer> complex_layers;
    size_t i = 0;
    for (size_t ri = 0; ri < plan.layer_ranges.size(); ++ri) {
        const ObjectRegionRange &range = plan.layer_ranges[ri];
        while (i < n && double(zs[i]) < range.z_low)
            ++i;
        const std::vector<VolumeRegion> &vrs = range.volume_regions;
        if (vrs.size() == 1) {
            const VolumeRegion &vr = vrs.front();
            if (vr.model_volume->type() == VolumeKind::NormalPart && vr.region != nullptr) {
                VolumeLayerSlices *record = find_slices(volume_slices, vr.model_volume->id());
                const auto k = size_t(vr.region->print_region_id());
                for (; i < n && double(zs[i]) < range.z_high; ++i)
                    if (k < result.size())
                        result[k][i] = take_at(record, i);
            }
        } else if (vrs.size() >= 2) {
            for (; i < n && double(zs[i]) < range.z_high; ++i) {
                const float z = zs[i];
                int first = -1;
                bool complex = false;
                std::vector<size_t> printable;
                for (size_t r = 0; r < vrs.size(); ++r) {
                    if (!present_at(vrs[r], z))
                        continue;
                    const bool part = vrs[r].model_volume->type() == VolumeKind::NormalPart;
                    if (part)
                        printable.push_back(r);
                    if (first == -1 && part)
                        first = int(r);
                    if (first >= 0 && size_t(first) < r)
                        for (size_t r2 = size_t(first); r2 < r; ++r2)
                            if (present_at(vrs[r2], z) && overlap_xy(vrs[r2], vrs[r])) {
                                complex = true;
                                break;
                            }
                }
                if (complex) {
                    complex_layers.push_back({i, ri});
                } else if (first >= 0) {
                    for (size_t r : printable) {
                        if (vrs[r].region == nullptr)
                            continue;
                        const auto k = size_t(vrs[r].region->print_region_id());
                        ExPolygons s = take_at(find_slices(volume_slices, vrs[r].model_volume->id()), i);
                        if (k >= result.size())
                            continue;
                        if (result[k][i].empty())
                            result[k][i] = std::move(s);
                        else
                            result[k][i].insert(result[k][i].end(), s.begin(), s.end());
                    }
                }
            }
        }
        if (cancel)
            cancel();
    }
    if (complex_layers.empty())
        return result;

    std::vector<std::vector<VolumeLayerSlices *>> refs(plan.layer_ranges.size());
    for (size_t ri = 0; ri < plan.layer_ranges.size(); ++ri)
        for (const VolumeRegion &vr : plan.layer_ranges[ri].volume_regions)
            refs[ri].push_back(find_slices(volume_slices, vr.model_volume->id()));
    // Each task owns whole layers: writes go to result[.][layer] and to the
    // volume slices at that layer only.
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, complex_layers.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
            for (size_t c = r.begin(); c < r.end(); ++c) {
                const ComplexLayer &cl = complex_layers[c];
                resolve_layer(plan.layer_ranges[cl.range], refs[cl.range], cl.layer, clip_multipart_objects, result);
                if (cancel)
                    cancel();
            }
        });
    return result;
}

std::vector<Polygons> slice_support_volumes(const std::vector<const ModelVolume *> &volumes, VolumeKind kind,
                                            const Affine3d &object_trafo, const std::vector<float> &zs,
                                            const SlicingCancelFn &cancel)
{
    std::vector<Polygons> result;
    std::vector<char> needs_union;
    SliceMeshExParams params;
    params.transformation = object_trafo;
    for (const ModelVolume *volume : volumes) {
        if (volume->type() != kind)
            continue;
        std::vector<ExPolygons> slices = slice_volume_mesh(*volume, zs, params, cancel);
        if (slices.empty())
            continue;
        if (result.empty()) {
            result.reserve(slices.size());
            for (const ExPolygons &layer : slices)
                result.push_back(to_polygons(layer));
            needs_union.assign(result.size(), 0);
            continue;
        }
        for (size_t n = 0; n < slices.size() && n < result.size(); ++n) {
            if (slices[n].empty())
                continue;
            Polygons more = to_polygons(slices[n]);
            if (result[n].empty()) {
                result[n] = std::move(more);
            } else {
                result[n].reserve(result[n].size() + more.size());
                result[n].insert(result[n].end(), std::make_move_iterator(more.begin()),
                                 std::make_move_iterator(more.end()));
                needs_union[n] = 1;
            }
        }
    }
    if (!result.empty())
        tbb::parallel_for(tbb::blocked_range<size_t>(0, result.size()), [&](const tbb::blocked_range<size_t> &r) {
            for (size_t n = r.begin(); n < r.end(); ++n)
                if (needs_union[n])
                    result[n] = polygons_union(result[n]);
        });
    return result;
}

} // namespace Lamvex
