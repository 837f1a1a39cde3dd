#include "core/print/ObjectConfig.hpp"

#include "core/config/ConfigOptionScalars.hpp"

namespace Lamvex {

namespace {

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
