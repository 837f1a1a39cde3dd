#include "core/slicing/PrintObjectRegions.hpp"

#include <algorithm>
#include <limits>

#include "core/model/Model.hpp"

namespace Lamvex {

namespace {

bool is_sliced_kind(VolumeKind kind)
{
    return kind == VolumeKind::NormalPart || kind == VolumeKind::NegativePart || kind == VolumeKind::ModifierPart;
}

// A model-level "extruder" picks the filaments of walls and infill.
void apply_extruder(PrintRegionConfig &config, const ModelConfig &options)
{
    const int extruder = options.int_value("extruder");
    if (extruder > 0) {
        config.wall_filament.value = extruder;
        config.sparse_infill_filament.value = extruder;
        config.solid_infill_filament.value = extruder;
    }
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

std::vector<const PrintRegion *> PrintObjectRegions::region_pointers() const
{
    std::vector<const PrintRegion *> out;
    out.reserve(all_regions.size());
    for (const auto &r : all_regions)
        out.push_back(r.get());
    return out;
}

PrintObjectRegions build_object_regions(const ModelObject &object, const PrintRegionConfig &base_region_config,
                                        const Affine3d &object_trafo)
{
    PrintObjectRegions plan;
    RegionPool pool(plan);

    // The z ranges: the object's layer ranges, the gaps between them filled
    // with ranges of no options of their own.
    struct ZSpan
    {
        double low, high;
        const ModelConfig *options;
    };
    std::vector<ZSpan> spans;
    const double top = std::numeric_limits<double>::max();
    double z = 0.;
    for (const auto &range : object.layer_config_ranges) {
        const double low = std::max(range.first.first, z);
        const double high = range.first.second;
        if (!(high > low))
            continue;
        if (low > z)
            spans.push_back({z, low, nullptr});
        spans.push_back({low, high, &range.second});
        z = high;
    }
    spans.push_back({z, top, nullptr});

    for (const ZSpan &span : spans) {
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
                PrintRegionConfig config = base_region_config;
                config.apply(object.config.get(), true);
                apply_extruder(config, object.config);
                if (span.options != nullptr) {
                    config.apply(span.options->get(), true);
                    apply_extruder(config, *span.options);
                }
                config.apply(volume->config.get(), true);
                apply_extruder(config, volume->config);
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
                PrintRegionConfig config = configs[parent];
                config.apply(volume->config.get(), true);
                apply_extruder(config, volume->config);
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
