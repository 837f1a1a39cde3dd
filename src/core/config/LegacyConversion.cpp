#include "core/config/LegacyConversion.hpp"

#include <algorithm>
#include <cmath>

namespace Lamvex {

const std::set<std::string> &obsolete_option_keys()
{
    static const std::set<std::string> keys{
        "acceleration", "scale", "rotate", "duplicate", "duplicate_grid", "bed_size", "print_center", "g0",
        "wipe_tower_per_color_wipe", "support_sharp_tails", "support_remove_small_overhangs", "support_with_sheath",
        "tree_support_collision_resolution", "tree_support_with_infill", "max_volumetric_speed", "max_print_speed",
        "support_closing_radius", "remove_freq_sweep", "remove_bed_leveling", "remove_extrusion_calibration",
        "support_transition_line_width", "bed_temperature", "bed_temperature_initial_layer", "can_switch_nozzle_type",
        "can_add_auxiliary_fan", "extra_flush_volume", "spaghetti_detector", "adaptive_layer_height", "z_hop_type",
        "z_lift_type", "bed_temperature_difference", "long_retraction_when_cut", "retraction_distance_when_cut",
        "extruder_type", "internal_bridge_support_thickness", "extruder_clearance_max_radius", "top_area_threshold",
        "reduce_wall_solid_infill", "filament_load_time", "filament_unload_time", "smooth_coefficient",
        "overhang_totally_speed", "silent_mode",
    };
    return keys;
}

namespace {

// Replaces every occurrence of `item` that stands as a whole list element
// (bounded by the text ends, ";" or '"') by `replacement`.
void replace_list_element(std::string &text, const std::string &item, const std::string &replacement)
{
    if (item.empty())
        return;
    auto is_bound = [](char c) { return c == ';' || c == '"'; };
    size_t pos = 0;
    while ((pos = text.find(item, pos)) != std::string::npos) {
        size_t end = pos + item.size();
        bool left  = pos == 0 || is_bound(text[pos - 1]);
        bool right = end == text.size() || is_bound(text[end]);
        if (left && right) {
            text.replace(pos, item.size(), replacement);
            pos += replacement.size();
        } else
            pos += 1;
    }
}

void translate_impl(std::string &key, std::string &value, const ConfigDefinitions &print_defs, int depth)
{
    static const std::pair<const char *, const char *> first_renames[] = {
        {"enable_wipe_tower", "enable_prime_tower"},
        {"wipe_tower_width", "prime_tower_width"},
        {"wiping_volume", "prime_volume"},
        {"wipe_tower_brim_width", "prime_tower_brim_width"},
        {"tool_change_gcode", "change_filament_gcode"},
        {"bridge_fan_speed", "overhang_fan_speed"},
        {"infill_extruder", "sparse_infill_filament"},
        {"solid_infill_extruder", "solid_infill_filament"},
        {"perimeter_extruder", "wall_filament"},
        {"wipe_tower_extruder", "wipe_tower_filament"},
        {"support_material_extruder", "support_filament"},
        {"support_material_interface_extruder", "support_interface_filament"},
        {"support_material_angle", "support_angle"},
        {"support_material_enforce_layers", "enforce_support_layers"},
    };
    static const char *percent_dropped[] = {"initial_layer_print_height", "initial_layer_speed", "internal_solid_infill_speed",
                                            "top_surface_speed", "support_interface_speed", "outer_wall_speed",
                                            "support_object_xy_distance"};
    static const std::pair<const char *, const char *> group_renames[] = {
        {"inherits_cummulative", "inherits_group"},
        {"compatible_printers_condition_cummulative", "compatible_machine_expression_group"},
        {"compatible_prints_condition_cummulative", "compatible_process_expression_group"},
        {"cooling", "slow_down_for_layer_cooling"},
        {"timelapse_no_toolhead", "timelapse_type"},
    };
    static const std::pair<const char *, const char *> late_renames[] = {
        {"sparse_infill_anchor", "infill_anchor"},
        {"sparse_infill_anchor_max", "infill_anchor_max"},
        {"chamber_temperatures", "chamber_temperature"},
        {"thumbnail_size", "thumbnails"},
    };
    static const std::pair<const char *, const char *> last_renames[] = {
        {"initial_layer_flow_ratio", "bottom_solid_infill_flow_ratio"},
        {"ironing_direction", "ironing_angle"},
        {"counterbole_hole_bridging", "counterbore_hole_bridging"},
    };
    static const char *pattern_keys[] = {"sparse_infill_pattern", "top_surface_pattern", "bottom_surface_pattern",
                                         "internal_solid_infill_pattern", "ironing_pattern", "support_ironing_pattern"};

    auto apply = [&]() -> void {
        for (const auto &r : first_renames)
            if (key == r.first) {
                key = r.second;
                return;
            }
        for (const char *k : percent_dropped)
            if (key == k && value.find('%') != std::string::npos) {
                key.clear();
                return;
            }
        for (const auto &r : group_renames)
            if (key == r.first) {
                key = r.second;
                return;
            }
        if (key == "timelapse_type") {
            if (value == "2")
                value = "0";
            return;
        }
        if (key == "support_type") {
            if (value == "normal")
                value = "normal(manual)";
            else if (value == "tree")
                value = "tree(manual)";
            else if (value == "hybrid(auto)")
                value = "tree(auto)";
            return;
        }
        if (key == "support_base_pattern") {
            if (value == "none")
                value = "hollow";
            return;
        }
        if (key == "different_settings_to_system") {
            if (depth > 2)
                return;
            std::string unquoted;
            for (char c : value)
                if (c != '"')
                    unquoted += c;
            std::set<std::string> items;
            size_t start = 0;
            for (;;) {
                size_t semi = unquoted.find(';', start);
                items.insert(unquoted.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
                if (semi == std::string::npos)
                    break;
                start = semi + 1;
            }
            for (const std::string &item : items) {
                std::string k = item, v;
                translate_impl(k, v, print_defs, depth + 1);
                if (k != item)
                    replace_list_element(value, item, k);
            }
            return;
        }
        if (key == "overhang_fan_threshold") {
            if (value == "5%")
                value = "10%";
            return;
        }
        if (key == "wall_infill_order") {
            key = "wall_sequence";
            if (value == "inner wall/outer wall/infill" || value == "infill/inner wall/outer wall")
                value = "inner wall/outer wall";
            else if (value == "outer wall/inner wall/infill" || value == "infill/outer wall/inner wall")
                value = "outer wall/inner wall";
            else if (value == "inner-outer-inner wall/infill")
                value = "inner-outer-inner wall";
            return;
        }
        if (key == "ensure_vertical_shell_thickness") {
            if (value == "1")
                value = "ensure_all";
            else if (value == "0")
                value = "ensure_moderate";
            return;
        }
        if (key == "rotate_solid_infill_direction") {
            key = "solid_infill_rotate_template";
            if (value == "1")
                value = "0,90";
            return;
        }
        for (const auto &r : late_renames)
            if (key == r.first) {
                key = r.second;
                return;
            }
        if (key == "top_one_wall_type") {
            if (value != "none") {
                key   = "only_one_wall_top";
                value = "1";
            }
            return;
        }
        for (const auto &r : last_renames)
            if (key == r.first) {
                key = r.second;
                return;
            }
        if (key == "draft_shield") {
            if (value == "limited")
                value = "disabled";
            return;
        }
        for (const char *k : pattern_keys)
            if (key == k) {
                if (value == "zig-zag")
                    value = "rectilinear";
                return;
            }
    };
    apply();

    // Whatever happened above, options that no longer exist are dropped.
    if (obsolete_option_keys().count(key) || print_defs.get(key) == nullptr)
        key.clear();
}

} // namespace

void translate_legacy_print_key(std::string &opt_key, std::string &value, const ConfigDefinitions &print_defs)
{
    translate_impl(opt_key, value, print_defs, 0);
}

void translate_legacy_print_and_cli_key(std::string &opt_key, std::string &value, const ConfigDefinitions &print_defs,
                                        const std::vector<const ConfigDefinitions *> &cli_tables)
{
    for (const ConfigDefinitions *t : cli_tables)
        if (t != nullptr && t->get(opt_key) != nullptr)
            return;
    translate_impl(opt_key, value, print_defs, 0);
}

void translate_legacy_wiping_matrix(DynamicConfig &config)
{
    const auto *matrix = static_cast<const ConfigBase &>(config).option<ConfigOptionFloats>("wiping_volumes_matrix");
    if (matrix == nullptr || config.optptr("wiping_volumes_use_custom_matrix") != nullptr)
        return;
    const std::vector<double> &v = matrix->values;
    const size_t n = v.size();
    const size_t m = size_t(std::sqrt(double(n)) + 0.5);
    bool custom = false;
    long row = -1;
    for (size_t i = 0; i < n && m > 0; ++i) {
        if (i % m == 0)
            ++row;
        bool is_default = long(i % m) == row || std::abs(v[i] - 140.) < 0.0001;
        if (!is_default) {
            custom = true;
            break;
        }
    }
    config.set_key_value("wiping_volumes_use_custom_matrix", new ConfigOptionBool(custom));
}

void convert_legacy_resin_corrections(DynamicConfig &config)
{
    for (const char *base : {"relative_correction", "material_correction"}) {
        const auto *list = static_cast<const ConfigBase &>(config).option<ConfigOptionFloats>(base);
        if (list == nullptr || list->values.empty())
            continue; // nothing to take the per-axis values from
        const double xy = list->values[0];
        const double z  = list->values.size() > 1 ? list->values[1] : list->values[0];
        for (const char *suffix : {"_x", "_y", "_z"}) {
            std::string key = std::string(base) + suffix;
            if (config.optptr(key) != nullptr)
                continue;
            config.set_key_value(key, new ConfigOptionFloat(std::string(suffix) == "_z" ? z : xy));
        }
    }
}

} // namespace Lamvex
