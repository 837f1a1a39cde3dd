#include "core/slicing/PrintObjectRegions.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "core/config/ConfigOptionScalars.hpp"
#include "core/model/Model.hpp"

namespace Lamvex {

namespace {

// Range ends closer than this are one (mm).
constexpr double range_tolerance_mm = 0.0001;

bool is_sliced_kind(VolumeKind kind)
{
    return kind == VolumeKind::NormalPart || kind == VolumeKind::NegativePart || kind == VolumeKind::ModifierPart;
}

// Densities below this are no infill at all (percent; the single-precision
// value of 0.00011).
constexpr double min_sparse_density_percent = 0.00011000000085914508;
constexpr double max_sparse_density_percent = 100.;
// Fuzzy skin finer than these cannot be printed (mm).
constexpr double min_fuzzy_point_distance_mm = 0.01;
constexpr double min_fuzzy_thickness_mm = 0.001;

const char *const region_filament_keys[] = {"wall_filament", "sparse_infill_filament", "solid_infill_filament"};

bool is_region_filament_key(const std::string &key)
{
    for (const char *k : region_filament_keys)
        if (key == k)
            return true;
    return false;
}

void clamp_filament(ConfigOptionInt &opt, size_t num_filaments)
{
    if (opt.value > 0 && size_t(opt.value) > num_filaments)
        opt.value = 1;
}

bool boxes_touch(const VolumeRegion &a, const VolumeRegion &b)
{
    for (int k = 0; k < 3; ++k)
        if (a.bbox_min[k] > b.bbox_max[k] || b.bbox_min[k] > a.bbox_max[k])
            return false;
    return true;
}

class RegionPool
{
public:
    explicit RegionPool(PrintObjectRegions &plan) : m_plan(plan) {}

    const PrintRegion *get(const PrintRegionConfig &config)
    {
        for (const auto &r : m_plan.all_regions)
            if (r->config().equals(config))
                return r.get();
        m_plan.all_regions.push_back(std::make_unique<PrintRegion>(config, int(m_plan.all_regions.size())));
        return m_plan.all_regions.back().get();
    }

private:
    PrintObjectRegions &m_plan;
};

} // namespace

std::vector<LayerRangeSpan> layer_range_list(const std::map<std::pair<double, double>, ModelConfig> &ranges)
{
    std::vector<LayerRangeSpan> out;
    const double top = std::numeric_limits<double>::max();
    double a = 0.;
    for (const auto &range : ranges) {
        const double high = range.first.second;
        if (!(a < high))
            continue;
        const double b = std::max(range.first.first, 0.);
        if (b > a + range_tolerance_mm) {
            out.push_back({a, b, nullptr});
            a = b;
        }
        if (a + range_tolerance_mm < high) {
            out.push_back({a, high, &range.second});
            a = high;
        }
    }
    if (!out.empty() && out.back().options == nullptr)
        out.back().high = top;
    else
        out.push_back({out.empty() ? 0. : out.back().high, top, nullptr});
    return out;
}

void apply_region_override(PrintRegionConfig &config, const DynamicPrintConfig &override_config)
{
    if (const ConfigOption *extruder = override_config.option("extruder"))
        if (dynamic_cast<const ConfigOptionInt *>(extruder) != nullptr && extruder->getInt() != 0)
            for (const char *key : region_filament_keys)
                static_cast<ConfigOptionInt *>(config.optptr(key, false))->value = extruder->getInt();
    for (const std::string &key : override_config.keys()) {
        if (key == "extruder")
            continue;
        ConfigOption *mine = config.optptr(key, false);
        const ConfigOption *theirs = override_config.option(key);
        if (mine == nullptr || theirs == nullptr)
            continue;
        if (is_region_filament_key(key)) {
            if (theirs->getInt() > 0)
                static_cast<ConfigOptionInt *>(mine)->value = theirs->getInt();
        } else {
            mine->set(theirs);
        }
    }
}

PrintRegionConfig region_config_for_volume(const PrintRegionConfig &base, const ModelConfig *range,
                                           const ModelVolume &volume, size_t num_filaments)
{
    PrintRegionConfig config = base;
    const ModelObject *object = volume.get_object();
    if (volume.is_model_part() && object != nullptr)
        apply_region_override(config, object->config.get());
    apply_region_override(config, volume.config.get());
    if (!volume.material_id().empty())
        if (const ModelMaterial *material = volume.material())
            apply_region_override(config, material->config.get());
    if (range != nullptr)
        apply_region_override(config, range->get());
    clamp_filament(config.sparse_infill_filament, num_filaments);
    clamp_filament(config.wall_filament, num_filaments);
    clamp_filament(config.solid_infill_filament, num_filaments);
    if (config.sparse_infill_density.value < min_sparse_density_percent)
        config.sparse_infill_density.value = 0;
    else if (config.sparse_infill_density.value > max_sparse_density_percent)
        config.sparse_infill_density.value = max_sparse_density_percent;
    if (config.fuzzy_skin.value != fstNone && (config.fuzzy_skin_point_distance.value < min_fuzzy_point_distance_mm ||
                                               config.fuzzy_skin_thickness.value < min_fuzzy_thickness_mm))
        config.fuzzy_skin.value = fstNone;
    return config;
}

bool same_region_layout(const PrintObjectRegions &a, const PrintObjectRegions &b)
{
    if (a.all_regions.size() != b.all_regions.size() || a.layer_ranges.size() != b.layer_ranges.size())
        return false;
    auto region_index = [](const PrintRegion *r) { return r == nullptr ? -1 : r->print_region_id(); };
    for (size_t i = 0; i < a.layer_ranges.size(); ++i) {
        const ObjectRegionRange &ra = a.layer_ranges[i];
        const ObjectRegionRange &rb = b.layer_ranges[i];
        if (ra.z_low != rb.z_low || ra.z_high != rb.z_high || ra.volume_ids != rb.volume_ids ||
            ra.volume_regions.size() != rb.volume_regions.size())
            return false;
        for (size_t k = 0; k < ra.volume_regions.size(); ++k) {
            const VolumeRegion &va = ra.volume_regions[k];
            const VolumeRegion &vb = rb.volume_regions[k];
            if (va.model_volume != vb.model_volume || va.parent != vb.parent ||
                region_index(va.region) != region_index(vb.region))
                return false;
        }
    }
    return true;
}

std::vector<const PrintRegion *> PrintObjectRegions::region_pointers() const
{
    std::vector<const PrintRegion *> out;
    out.reserve(all_regions.size());
    for (const auto &r : all_regions)
        out.push_back(r.get());
    return out;
}

PrintObjectRegions build_object_regions(const ModelObject &object, const PrintRegionConfig &base_region_config,
                                        const Affine3d &object_trafo, size_t num_filaments)
{
    PrintObjectRegions plan;
    RegionPool pool(plan);

    const std::vector<LayerRangeSpan> spans = layer_range_list(object.layer_config_ranges);
    for (const LayerRangeSpan &span : spans) {
        ObjectRegionRange range;
        range.z_low = span.low;
        range.z_high = span.high;
        std::vector<PrintRegionConfig> configs; // per volume region, for modifiers to start from
        for (const ModelVolume *volume : object.volumes) {
            if (!is_sliced_kind(volume->type()))
                continue;
            const BoundingBox3d box =
                volume->mesh().transformed_bounding_box(object_trafo * volume->get_transformation());
            VolumeRegion vr;
            vr.model_volume = volume;
            vr.bbox_min = box.min.cast<float>();
            vr.bbox_max = box.max.cast<float>();
            if (double(vr.bbox_max.z()) < span.low || double(vr.bbox_min.z()) >= span.high)
                continue;
            range.volume_ids.push_back(volume->id());
            if (volume->type() == VolumeKind::NegativePart) {
                range.volume_regions.push_back(vr);
                configs.push_back(base_region_config);
                continue;
            }
            if (volume->type() == VolumeKind::NormalPart) {
                PrintRegionConfig config =
                    region_config_for_volume(base_region_config, span.options, *volume, num_filaments);
                vr.region = pool.get(config);
                range.volume_regions.push_back(vr);
                configs.push_back(std::move(config));
                continue;
            }
            // A modifier: one volume region under every earlier region it touches.
            const size_t existing = range.volume_regions.size();
            for (size_t parent = 0; parent < existing; ++parent) {
                const VolumeRegion &p = range.volume_regions[parent];
                if (p.region == nullptr || !boxes_touch(p, vr))
                    continue;
                PrintRegionConfig config = region_config_for_volume(configs[parent], nullptr, *volume, num_filaments);
                VolumeRegion child = vr;
                child.parent = int(parent);
                child.region = pool.get(config);
                range.volume_regions.push_back(child);
                configs.push_back(std::move(config));
            }
        }
        std::sort(range.volume_ids.begin(), range.volume_ids.end());
        range.volume_ids.erase(std::unique(range.volume_ids.begin(), range.volume_ids.end()), range.volume_ids.end());
        plan.layer_ranges.push_back(std::move(range));
    }
    return plan;
}

} // namespace Lamvex
