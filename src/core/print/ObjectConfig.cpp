#include "core/print/ObjectConfig.hpp"

#include "core/config/ConfigOptionScalars.hpp"

namespace Lamvex {

namespace {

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

void add_filament(int filament, size_t num_filaments, std::vector<unsigned int> &out)
{
    unsigned int idx = filament >= 1 ? unsigned(filament - 1) : 0u;
    if (idx >= num_filaments)
        idx = 0;
    out.push_back(idx);
}

} // namespace

PrintObjectConfig make_object_config(const PrintObjectConfig &defaults, const ModelObject &object, size_t num_filaments)
{
    PrintObjectConfig config = defaults;
    DynamicPrintConfig override_config = object.config.get();
    override_config.normalize_fff_settings_common();
    config.apply(override_config, true);
    clamp_filament(config.support_filament, num_filaments);
    clamp_filament(config.support_interface_filament, num_filaments);
    return config;
}

void apply_to_region_config(PrintRegionConfig &config, const DynamicPrintConfig &override_config)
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

PrintRegionConfig make_region_config(const PrintRegionConfig &defaults, const DynamicPrintConfig *layer_range,
                                     const ModelVolume &volume, size_t num_filaments)
{
    PrintRegionConfig config = defaults;
    const ModelObject *object = volume.get_object();
    if (volume.is_model_part() && object != nullptr)
        apply_to_region_config(config, object->config.get());
    apply_to_region_config(config, volume.config.get());
    if (!volume.material_id().empty())
        if (const ModelMaterial *material = volume.material())
            apply_to_region_config(config, material->config.get());
    if (layer_range != nullptr)
        apply_to_region_config(config, *layer_range);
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

void collect_region_filaments(const PrintRegionConfig &config, size_t num_filaments, bool with_brim,
                              std::vector<unsigned int> &out)
{
    if (config.wall_loops.value > 0 || with_brim)
        add_filament(config.wall_filament.value, num_filaments, out);
    if (config.sparse_infill_density.value > 0)
        add_filament(config.sparse_infill_filament.value, num_filaments, out);
    if (config.top_shell_layers.value > 0 || config.bottom_shell_layers.value > 0)
        add_filament(config.solid_infill_filament.value, num_filaments, out);
}

bool object_config_has_brim(const PrintObjectConfig &config, const ModelObject &object)
{
    if (config.raft_layers.value > 0 || config.brim_type.value == btNoBrim)
        return false;
    return config.brim_width.value > 0 || config.brim_type.value == btAutoBrim ||
           (config.brim_type.value == btPainted && !object.brim_points.empty());
}

} // namespace Lamvex
