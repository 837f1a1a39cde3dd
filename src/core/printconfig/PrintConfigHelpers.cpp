// Small operations around print configurations: flow-variant key lists, list
// resizing, configurations from defaults, printer queries and bed points.

#include "core/printconfig/PrintConfig.hpp"

#include <algorithm>
#include <memory>

namespace Lamvex {

const t_config_option_keys &process_flow_variant_keys()
{
    static const t_config_option_keys keys{
        "outer_wall_speed", "inner_wall_speed", "sparse_infill_speed", "internal_solid_infill_speed", "top_surface_speed",
        "gap_infill_speed", "bridge_speed", "internal_bridge_speed", "ironing_speed", "small_perimeter_speed",
        "small_perimeter_threshold", "support_speed", "support_interface_speed", "initial_layer_speed",
        "initial_layer_infill_speed", "initial_layer_travel_speed", "travel_speed", "slow_down_layers", "overhang_1_4_speed",
        "overhang_2_4_speed", "overhang_3_4_speed", "overhang_4_4_speed", "enable_overhang_speed",
        "slowdown_for_curled_perimeters", "default_acceleration", "outer_wall_acceleration", "inner_wall_acceleration",
        "top_surface_acceleration", "initial_layer_acceleration", "bridge_acceleration", "travel_acceleration",
        "sparse_infill_acceleration", "internal_solid_infill_acceleration", "accel_to_decel_enable", "accel_to_decel_factor",
        "default_jerk", "outer_wall_jerk", "inner_wall_jerk", "infill_jerk", "top_surface_jerk", "initial_layer_jerk",
        "travel_jerk", "default_junction_deviation", "max_volumetric_extrusion_rate_slope",
        "max_volumetric_extrusion_rate_slope_segment_length", "extrusion_rate_smoothing_external_perimeter_only",
    };
    return keys;
}

const t_config_option_keys &printer_flow_variant_keys()
{
    static const t_config_option_keys keys;
    return keys;
}

const t_config_option_keys &filament_flow_variant_keys()
{
    static const t_config_option_keys keys{
        "filament_flow_ratio", "enable_pressure_advance", "pressure_advance", "nozzle_temperature_initial_layer",
        "nozzle_temperature", "filament_max_volumetric_speed", "fan_min_speed", "fan_max_speed",
        "additional_cooling_fan_speed", "filament_retraction_length", "filament_retraction_speed",
        "filament_deretraction_speed", "filament_z_hop_types", "filament_wipe_distance", "filament_retract_length_toolchange",
        "filament_multitool_ramming", "filament_multitool_ramming_volume", "filament_multitool_ramming_flow",
        "filament_minimal_purge_on_wipe_tower",
    };
    return keys;
}

static bool contains(const t_config_option_keys &keys, const std::string &key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool is_process_flow_variant_key(const std::string &key) { return contains(process_flow_variant_keys(), key); }
bool is_printer_flow_variant_key(const std::string &key) { return contains(printer_flow_variant_keys(), key); }
bool is_filament_flow_variant_key(const std::string &key) { return contains(filament_flow_variant_keys(), key); }

const std::string &flow_type_name(int index)
{
    static const std::string standard = "standard";
    const EnumNamesList &names = ConfigOptionEnum<FlowType>::names_list();
    return (index >= 0 && size_t(index) < names.size()) ? names[size_t(index)] : standard;
}

namespace {

// The default used to grow a list: the FFF default instance's, else the definition's.
const ConfigOption *list_default(const std::string &key)
{
    if (const ConfigOption *opt = FullPrintConfig::defaults().optptr(key))
        return opt;
    const ConfigOptionDef *def = print_config_def().get(key);
    return def != nullptr ? def->default_value.get() : nullptr;
}

void resize_lists(DynamicPrintConfig &config, const t_config_option_keys &keys, unsigned int n, bool filament_lists)
{
    for (const std::string &key : keys) {
        if (key == "default_filament_profile")
            continue;
        if (filament_lists &&
            (key == "filament_flow_support" || key == "filament_flow_step_size" || is_filament_flow_variant_key(key)))
            continue;
        ConfigOption *opt = config.optptr(key, false);
        if (opt == nullptr || !opt->is_vector())
            continue;
        static_cast<ConfigOptionVectorBase *>(opt)->resize(n, list_default(key));
    }
}

} // namespace

void DynamicPrintConfig::resize_extruder_options(unsigned int n)
{
    resize_lists(*this, print_config_def().per_extruder_option_keys, n, false);
}

void DynamicPrintConfig::resize_filament_options(unsigned int n)
{
    resize_lists(*this, print_config_def().per_filament_keys, n, true);
}

DynamicPrintConfig *DynamicPrintConfig::create_from_defaults(const t_config_option_keys &keys)
{
    const FullPrintConfig &defaults = FullPrintConfig::defaults();
    const t_config_option_keys &fff_keys = defaults.cached_keys();
    for (const std::string &key : keys)
        if (!std::binary_search(fff_keys.begin(), fff_keys.end(), key))
            throw UnknownOptionException(key);
    auto config = std::make_unique<DynamicPrintConfig>();
    config->apply_keys(defaults, keys, false);
    return config.release();
}

bool DynamicPrintConfig::has_custom_defined_mark() const
{
    const auto *opt = this->option<ConfigOptionStrings>("is_custom_defined");
    return opt != nullptr && !opt->values.empty() && opt->values.front() == "1";
}

bool is_hx7_printer(const std::string &printer_notes)
{
    return printer_notes.find("PRINTER_VENDOR_MELDOR3D") != std::string::npos &&
           printer_notes.find("PRINTER_MODEL_HX7") != std::string::npos;
}

bool is_hx7_printer(const PrintConfig &config) { return is_hx7_printer(config.printer_notes.value); }

bool is_hx7_printer(const DynamicPrintConfig &config)
{
    const auto *notes = config.option<ConfigOptionString>("printer_notes");
    return notes != nullptr && is_hx7_printer(notes->value);
}

double min_object_spacing(const ConfigBase &config)
{
    const ConfigOption *technology = config.optptr("printer_technology");
    if (technology != nullptr && technology->type() == coEnum && technology->getInt() == ptSLA)
        return 6;
    const auto         *clearance = config.option<ConfigOptionFloat>("extruder_clearance_radius");
    const ConfigOption *sequence  = config.optptr("print_sequence");
    if (clearance == nullptr || sequence == nullptr || sequence->type() != coEnum)
        return 0;
    if (sequence->getInt() == psByObject && clearance->value > 6)
        return clearance->value;
    return 6;
}

Points to_scaled_points(const std::vector<Vector2d> &points)
{
    Points out;
    out.reserve(points.size());
    const double unit = SCALE_UNIT_MM();
    for (const Vector2d &p : points)
        out.emplace_back(coord_t(p.x() / unit), coord_t(p.y() / unit));
    return out;
}

} // namespace Lamvex
