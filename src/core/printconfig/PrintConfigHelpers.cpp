// Small operations around print configurations: flow-variant key lists and
// indexing, list resizing, configurations from defaults, printer queries, the
// bed outline, filament labels and skirts.

#include "core/printconfig/PrintConfig.hpp"

#include "core/clipping/ClipperUtils.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace Lamvex {

const t_config_option_keys &process_flow_variant_keys()
{
    // clang-format off
    static const t_config_option_keys keys{
        "outer_wall_speed", "inner_wall_speed", "sparse_infill_speed", "internal_solid_infill_speed",
        "top_surface_speed", "gap_infill_speed", "bridge_speed", "internal_bridge_speed", "ironing_speed",
        "small_perimeter_speed", "small_perimeter_threshold", "support_speed", "support_interface_speed",
        "initial_layer_speed", "initial_layer_infill_speed", "initial_layer_travel_speed", "travel_speed",
        "slow_down_layers", "overhang_1_4_speed", "overhang_2_4_speed", "overhang_3_4_speed", "overhang_4_4_speed",
        "enable_overhang_speed", "slowdown_for_curled_perimeters", "default_acceleration", "outer_wall_acceleration",
        "inner_wall_acceleration", "top_surface_acceleration", "initial_layer_acceleration", "bridge_acceleration",
        "travel_acceleration", "sparse_infill_acceleration", "internal_solid_infill_acceleration",
        "accel_to_decel_enable", "accel_to_decel_factor", "default_jerk", "outer_wall_jerk", "inner_wall_jerk",
        "infill_jerk", "top_surface_jerk", "initial_layer_jerk", "travel_jerk", "default_junction_deviation",
        "max_volumetric_extrusion_rate_slope", "max_volumetric_extrusion_rate_slope_segment_length",
        "extrusion_rate_smoothing_external_perimeter_only"
    };
    // clang-format on
    return keys;
}

const t_config_option_keys &printer_flow_variant_keys()
{
    static const t_config_option_keys keys;
    return keys;
}

const t_config_option_keys &filament_flow_variant_keys()
{
    // clang-format off
    static const t_config_option_keys keys{
        "filament_flow_ratio", "enable_pressure_advance", "pressure_advance", "nozzle_temperature_initial_layer",
        "nozzle_temperature", "filament_max_volumetric_speed", "fan_min_speed", "fan_max_speed",
        "additional_cooling_fan_speed", "filament_retraction_length", "filament_retraction_speed",
        "filament_deretraction_speed", "filament_z_hop_types", "filament_wipe_distance",
        "filament_retract_length_toolchange", "filament_multitool_ramming", "filament_multitool_ramming_volume",
        "filament_multitool_ramming_flow", "filament_minimal_purge_on_wipe_tower"
    };
    // clang-format on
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

FlowType flow_type_from_name(const std::string &name)
{
    const EnumNameMap &map = ConfigOptionEnum<FlowType>::name_map();
    auto it = map.find(name);
    return it == map.end() ? ftStandard : FlowType(it->second);
}

const std::string &flow_support_option_key(int kind)
{
    static const std::string filament = "filament_flow_support";
    static const std::string process  = "process_flow_support";
    static const std::string printer  = "printer_flow_support";
    return kind == fviFilament ? filament : kind == fviProcess ? process : printer;
}

size_t position_in_list(const ConfigOptionStrings &list, const std::string &text)
{
    if (text.empty())
        return 0;
    auto it = std::find(list.values.begin(), list.values.end(), text);
    return it == list.values.end() ? 0 : size_t(it - list.values.begin());
}

namespace {

// The items of an integer-valued list option (ints, or enumerations stored as
// ints) of the given type code, or null when absent or of another type.
const std::vector<int> *int_items(const ConfigBase &config, const char *key, OptionTypeCode type)
{
    const ConfigOption *opt = config.optptr(key);
    if (opt == nullptr || opt->type() != type)
        return nullptr;
    const auto *list = dynamic_cast<const ConfigOptionVector<int> *>(opt);
    return list != nullptr ? &list->values : nullptr;
}

} // namespace

unsigned int DynamicPrintConfig::get_flow_variant_index(int kind, unsigned int n) const
{
    const std::vector<int> *volume_types = int_items(*this, "filament_volume_type", coEnums);
    const auto             *support      = this->option<ConfigOptionStrings>(flow_support_option_key(kind));
    // The flow type with which item n is used; value 0 past the end of the list.
    auto item_flow_name = [&]() -> const std::string & {
        return flow_type_name(n < volume_types->size() ? (*volume_types)[n] : 0);
    };

    if (kind == fviFilament) {
        const std::vector<int> *steps = int_items(*this, "filament_flow_step_size", coInts);
        if (steps == nullptr || steps->empty())
            return n;
        // A missing, zero or negative step counts as one value per filament.
        auto width_of = [steps](size_t i) -> uint64_t {
            return (i < steps->size() && (*steps)[i] > 1) ? uint64_t((*steps)[i]) : 1;
        };
        uint64_t start = 0;
        const size_t listed = std::min<size_t>(n, steps->size());
        for (size_t i = 0; i < listed; ++i)
            start += width_of(i);
        start += uint64_t(n) - listed;
        // Hostile step sizes cannot index past what an unsigned index holds.
        const unsigned int start_index = unsigned(std::min<uint64_t>(start, std::numeric_limits<unsigned int>::max()));
        if (volume_types == nullptr || volume_types->empty() || support == nullptr)
            return start_index;
        const std::string &name  = item_flow_name();
        const uint64_t     width = width_of(n);
        for (uint64_t k = start; k < support->values.size() && k < start + width; ++k)
            if (support->values[size_t(k)] == name)
                return unsigned(k);
        return start_index;
    }
    if (kind == fviProcess || kind == fviPrinter) {
        if (volume_types == nullptr || volume_types->empty() || support == nullptr)
            return 0;
        return unsigned(position_in_list(*support, item_flow_name()));
    }
    return 0;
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

DynamicPrintConfig DynamicPrintConfig::from_full_defaults() { return DynamicPrintConfig(FullPrintConfig::defaults()); }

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

namespace {

// Scaled units of a millimetre coordinate, before truncation or rounding. A
// bed read from a file may hold anything; converting a value that does not fit
// a coordinate would be undefined, so it is refused.
double checked_scaled(double mm)
{
    const double v = mm / SCALE_UNIT_MM();
    // 2^61 stays inside the clipper's coordinate range and leaves room for
    // sums and differences of coordinates.
    if (!std::isfinite(v) || std::abs(v) > 2305843009213693952.)
        throw ConfigurationError("Bed coordinate out of range: " + ConfigText::double_to_text(mm));
    return v;
}

Points exclude_area_points(const std::vector<Vector2d> &points)
{
    Points out;
    out.reserve(points.size());
    for (const Vector2d &p : points)
        out.push_back(Point::new_round(checked_scaled(p.x()), checked_scaled(p.y())));
    return out;
}

} // namespace

Points to_scaled_points(const std::vector<Vector2d> &points)
{
    Points out;
    out.reserve(points.size());
    for (const Vector2d &p : points)
        out.push_back(Point::new_trunc(checked_scaled(p.x()), checked_scaled(p.y())));
    return out;
}

Points bed_shape_from_config(const DynamicPrintConfig &config)
{
    if (const auto *area = config.option<ConfigOptionPoints>("printable_area"))
        return to_scaled_points(area->values);
    if (const auto *center = config.option<ConfigOptionPoint>("center"))
        return to_scaled_points({center->value});
    return Points();
}

Points bed_shape_from_config(const PrintConfig &config) { return to_scaled_points(config.printable_area.values); }

Points bed_shape_from_config(const SLAPrinterConfig &config) { return to_scaled_points(config.printable_area.values); }

Polygons bed_exclude_polygons(const PrintConfig &config)
{
    Polygon excluded(exclude_area_points(config.bed_exclude_area.values));
    excluded.make_counter_clockwise();
    return Polygons{std::move(excluded)};
}

Polygon bed_polygon_without_exclusions(const PrintConfig &config)
{
    Polygon bed(bed_shape_from_config(config));
    Polygons remaining = polygons_difference(Polygons{bed}, bed_exclude_polygons(config), ApplySafetyOffset::No);
    return remaining.empty() ? bed : std::move(remaining.front());
}

std::string get_filament_display_type(const ConfigBase &config, std::string &displayed_type, int index)
{
    const auto *ids     = config.option<ConfigOptionStrings>("filament_ids");
    const auto *types   = config.option<ConfigOptionStrings>("filament_type");
    const auto *support = config.option<ConfigOptionBools>("filament_is_support");
    // An empty list holds nothing to read: it counts as absent.
    auto at = [index](const auto &values) -> const auto & {
        return (index >= 0 && size_t(index) < values.size()) ? values[size_t(index)] : values.front();
    };
    if (types == nullptr || types->values.empty())
        return std::string();
    const std::string &type = at(types->values);
    if (support != nullptr && !support->values.empty() && at(support->values) != 0) {
        const std::string id = (ids != nullptr && !ids->values.empty()) ? at(ids->values) : std::string();
        const bool pla = id == "RMW40" || (id != "RMW41" && type == "PLA");
        const bool pa  = id == "RMW41" || (id != "RMW40" && type == "PA");
        if (pla || pa) {
            displayed_type = pla ? "Sup.PLA" : "Sup.PA";
            return pla ? "PLA-S" : "PA-S";
        }
    }
    displayed_type = type;
    return type;
}

bool has_skirt_or_draft_shield(const ConfigBase &config)
{
    const auto *height = config.option<ConfigOptionInt>("skirt_height");
    const auto *loops  = config.option<ConfigOptionInt>("skirt_loops");
    if (height != nullptr && loops != nullptr && height->value > 0 && loops->value > 0)
        return true;
    const ConfigOption *shield = config.optptr("draft_shield");
    return shield != nullptr && shield->type() == coEnum && shield->getInt() != dsDisabled;
}

float effective_skirt_distance(const ConfigBase &config)
{
    if (!has_skirt_or_draft_shield(config))
        return 0.f;
    const auto *distance = config.option<ConfigOptionFloat>("skirt_distance");
    return distance != nullptr ? float(distance->value) : 0.f;
}

} // namespace Lamvex
