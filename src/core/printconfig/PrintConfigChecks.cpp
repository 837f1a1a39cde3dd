// Validation and normalisation of FFF print configurations.

#include "core/printconfig/PrintConfig.hpp"

#include "core/utils/LocalesUtils.hpp"

#include <algorithm>

namespace Lamvex {

namespace {

// "%f": fixed notation, six decimals, '.' whatever the locale.
std::string fixed6(double v) { return float_to_string_decimal_point(v, 6); }

class Messages
{
public:
    // The first message of a key wins.
    void add(const std::string &key, std::string message) { m_out.emplace(key, std::move(message)); }
    ConfigCheckMessages take() { return std::move(m_out); }

private:
    ConfigCheckMessages m_out;
};

bool enum_name_offered(const FullPrintConfig &config, const char *key)
{
    const ConfigOptionDef *def = print_config_def().get(key);
    const ConfigOption    *opt = config.optptr(key);
    if (def == nullptr || opt == nullptr)
        return true;
    const std::string name = opt->serialize();
    return std::find(def->choice_values.begin(), def->choice_values.end(), name) != def->choice_values.end();
}

bool out_of_range(const ConfigOption &opt, const ConfigOptionDef &def)
{
    const double lo = def.min, hi = def.max;
    auto bad = [&](double v) { return v < lo || v > hi; };
    switch (opt.type()) {
    case coFloat:
    case coPercent:
    case coFloatOrPercent: return bad(static_cast<const ConfigOptionFloat &>(opt).value);
    case coInt: return opt.getInt() < def.min || opt.getInt() > def.max;
    case coFloats:
    case coPercents:
        for (double v : static_cast<const ConfigOptionVector<double> &>(opt).values)
            if (bad(v))
                return true;
        return false;
    case coInts:
        for (int v : static_cast<const ConfigOptionVector<int> &>(opt).values)
            if (v < def.min || v > def.max)
                return true;
        return false;
    default: return false;
    }
}

} // namespace

ConfigCheckMessages check_full_print_config(const FullPrintConfig &config, bool from_cli)
{
    Messages out;
    const std::string invalid = "invalid value ";

    // Plain value checks.
    {
        const double layer_height = config.compute_float_value("layer_height");
        if (layer_height <= 0)
            out.add("layer_height", invalid + fixed6(layer_height));
    }
    if (config.initial_layer_print_height.value <= 0)
        out.add("initial_layer_print_height", invalid + fixed6(config.initial_layer_print_height.value));
    for (double d : config.filament_diameter.values)
        if (d < 1) {
            out.add("filament_diameter", invalid + config.filament_diameter.serialize());
            break;
        }
    for (double d : config.nozzle_diameter.values)
        if (d < 0.005) {
            out.add("nozzle_diameter", invalid + config.nozzle_diameter.serialize());
            break;
        }
    auto non_negative = [&](const char *key, const ConfigOptionInt &opt) {
        if (opt.value < 0)
            out.add(key, invalid + std::to_string(opt.value));
    };
    non_negative("wall_loops", config.wall_loops);
    non_negative("top_shell_layers", config.top_shell_layers);
    non_negative("bottom_shell_layers", config.bottom_shell_layers);
    non_negative("top_color_penetration_layers", config.top_color_penetration_layers);
    non_negative("bottom_color_penetration_layers", config.bottom_color_penetration_layers);

    if (config.use_firmware_retraction.value) {
        switch (config.gcode_flavor.value) {
        case gcfMarlinLegacy:
        case gcfKlipper:
        case gcfRepRapFirmware:
        case gcfMarlinFirmware:
        case gcfRepRapSprinter:
        case gcfRepetier:
        case gcfMachinekit:
        case gcfSmoothie: break;
        default:
            out.add("use_firmware_retraction",
                    "--use-firmware-retraction is only supported by Klipper, Marlin, Smoothie, "
                    "RepRapFirmware, Repetier and Machinekit firmware");
        }
        for (unsigned char wipe : config.wipe.values)
            if (wipe) {
                out.add("use_firmware_retraction", "--use-firmware-retraction is not compatible with --wipe");
                break;
            }
    }

    for (const char *key : {"gcode_flavor", "sparse_infill_pattern", "top_surface_pattern", "bottom_surface_pattern",
                            "internal_solid_infill_pattern"})
        if (!enum_name_offered(config, key))
            out.add(key, invalid + config.optptr(key)->serialize());

    non_negative("skirt_height", config.skirt_height);
    auto positive = [&](const char *key, const ConfigOptionFloat &opt) {
        if (opt.value <= 0)
            out.add(key, invalid + fixed6(opt.value));
    };
    positive("bridge_flow", config.bridge_flow);
    positive("internal_bridge_flow", config.internal_bridge_flow);
    positive("extruder_clearance_radius", config.extruder_clearance_radius);
    positive("extruder_clearance_height_to_rod", config.extruder_clearance_height_to_rod);
    positive("extruder_clearance_height_to_lid", config.extruder_clearance_height_to_lid);
    positive("nozzle_height", config.nozzle_height);
    for (double r : config.filament_flow_ratio.values)
        if (r <= 0) {
            out.add("filament_flow_ratio", invalid + config.filament_flow_ratio.serialize());
            break;
        }

    // Spiral vase: only the command line refuses these combinations here.
    if (config.spiral_mode.value && from_cli) {
        const std::string vase = "Invalid value when spiral vase mode is enabled: ";
        if (config.wall_loops.value != 1)
            out.add("wall_loops", vase + std::to_string(config.wall_loops.value));
        if (config.sparse_infill_density.value > 0)
            out.add("sparse_infill_density", vase + fixed6(config.sparse_infill_density.value));
        if (config.top_shell_layers.value > 0)
            out.add("top_shell_layers", vase + std::to_string(config.top_shell_layers.value));
        if (config.enable_support.value)
            out.add("enable_support", vase + "1");
        if (config.enforce_support_layers.value > 0)
            out.add("enforce_support_layers", vase + std::to_string(config.enforce_support_layers.value));
    }

    // Line widths up to five times the largest nozzle.
    {
        double max_nozzle = 0;
        for (double d : config.nozzle_diameter.values)
            max_nozzle = std::max(max_nozzle, d);
        for (const char *key : {"outer_wall_line_width", "inner_wall_line_width", "sparse_infill_line_width",
                                "internal_solid_infill_line_width", "top_surface_line_width", "support_line_width",
                                "initial_layer_line_width", "skin_infill_line_width", "skeleton_infill_line_width"})
            if (config.get_abs_value(key, max_nozzle) > 5 * max_nozzle)
                out.add(key, "too large line width " + fixed6(config.compute_float_value(key)));
    }

    // Limits of the definitions.
    const PrintConfigDefinitions &defs = print_config_def();
    for (const std::string &key : config.cached_keys()) {
        const ConfigOption    *opt = config.optptr(key);
        const ConfigOptionDef *def = defs.get(key);
        if (opt == nullptr || def == nullptr || !out_of_range(*opt, *def))
            continue;
        out.add(key,
                opt->serialize() + " not in range [" + std::to_string(def->min) + "," + std::to_string(def->max) + "]");
    }
    return out.take();
}

ConfigCheckMessages DynamicPrintConfig::check_option_values(bool from_cli) const
{
    if (const ConfigOption *tech = this->optptr("printer_technology");
        tech != nullptr && (tech->type() == coEnum || tech->type() == coInt) && tech->getInt() != ptFFF)
        return {};
    // Every key over the FFF defaults; keys the full configuration lacks are
    // skipped. An option of another class than the member's is reported
    // instead of thrown: validation reports bad values, it never fails on them.
    FullPrintConfig     full(FullPrintConfig::defaults());
    ConfigCheckMessages mismatched;
    for (const auto &[key, opt] : this->options) {
        ConfigOption *member = full.optptr(key, false);
        if (member == nullptr || !opt)
            continue;
        if (member->type() == opt->type())
            member->set(opt.get());
        else
            mismatched.emplace(key, "invalid value " + opt->serialize());
    }
    ConfigCheckMessages out = check_full_print_config(full, from_cli);
    for (auto &kv : mismatched)
        out[kv.first] = std::move(kv.second);
    return out;
}

// ---------------------------------------------------------------------------
// Normalisation
// ---------------------------------------------------------------------------

namespace {

// The option of `key`, created from its definition when missing; null when
// it is not of class T.
template<class T> T *take(DynamicPrintConfig &config, const char *key) { return config.option<T>(key, true); }

bool smooth_timelapse(const DynamicPrintConfig &config)
{
    const ConfigOption *opt = config.optptr("timelapse_type");
    return opt != nullptr && opt->type() == coEnum && opt->getInt() == tlSmooth;
}

bool by_object(const DynamicPrintConfig &config)
{
    const ConfigOption *opt = config.optptr("print_sequence");
    return opt != nullptr && opt->type() == coEnum && opt->getInt() == psByObject;
}

} // namespace

void DynamicPrintConfig::normalize_fff_settings_common()
{
    // The legacy "extruder" stands for the wall and sparse infill filaments.
    if (const ConfigOption *extruder = this->optptr("extruder")) {
        const int value = extruder->getInt();
        this->erase("extruder");
        if (value != 0) {
            if (!this->has("sparse_infill_filament"))
                if (auto *opt = take<ConfigOptionInt>(*this, "sparse_infill_filament"))
                    opt->value = value;
            if (!this->has("wall_filament"))
                if (auto *opt = take<ConfigOptionInt>(*this, "wall_filament"))
                    opt->value = value;
        }
    }

    if (!this->has("solid_infill_filament"))
        if (const ConfigOption *sparse = this->optptr("sparse_infill_filament"))
            if (auto *opt = take<ConfigOptionInt>(*this, "solid_infill_filament"))
                opt->value = sparse->getInt();

    if (const auto *spiral = this->option<ConfigOptionBool>("spiral_mode"); spiral != nullptr && spiral->value) {
        for (const char *key : {"retract_when_changing_layer", "filament_retract_when_changing_layer"}) {
            ConfigOption *opt = this->optptr(key, true);
            if (opt != nullptr && opt->type() == coBools)
                for (unsigned char &v : static_cast<ConfigOptionVector<unsigned char> *>(opt)->values)
                    v = 0; // nil items too
        }
        if (auto *opt = take<ConfigOptionInt>(*this, "wall_loops"))
            opt->value = 1;
        if (auto *opt = take<ConfigOptionBool>(*this, "alternate_extra_wall"))
            opt->value = false;
        if (auto *opt = take<ConfigOptionInt>(*this, "top_shell_layers"))
            opt->value = 0;
        if (auto *opt = take<ConfigOptionPercent>(*this, "sparse_infill_density"))
            opt->value = 0;
    }

    if (auto *resolution = this->option<ConfigOptionFloat>("resolution"))
        resolution->value = std::max(resolution->value, 0.001);
}

void DynamicPrintConfig::normalize_fff_settings(int used_filaments)
{
    // The wipe-tower bound reads and writes nothing the common steps touch, so
    // running it after them gives the same result as running it second.
    this->normalize_fff_settings_common();

    // Filament numbers count from 1; 0 means any filament. The bound is the
    // number of filaments (one diameter per filament), not of nozzles: with
    // one nozzle and several filaments every filament is a valid choice.
    if (auto *wipe_tower_filament = this->option<ConfigOptionInt>("wipe_tower_filament")) {
        const int value = wipe_tower_filament->value;
        const ConfigOption *filaments = this->optptr("filament_diameter");
        if (filaments == nullptr)
            filaments = this->optptr("filament_colour");
        if (value < 0)
            wipe_tower_filament->value = 0;
        else if (filaments != nullptr && filaments->is_vector() &&
                 size_t(value) > static_cast<const ConfigOptionVectorBase *>(filaments)->size())
            wipe_tower_filament->value = 0;
    }

    if (used_filaments > 0 && this->has("enable_prime_tower")) {
        auto *independent = take<ConfigOptionBool>(*this, "independent_support_layer_height");
        auto *tower       = this->option<ConfigOptionBool>("enable_prime_tower");
        if (tower != nullptr) {
            if (!smooth_timelapse(*this) && (used_filaments == 1 || by_object(*this)))
                tower->value = false;
            if (tower->value && independent != nullptr)
                independent->value = false;
        }
    }
}

t_config_option_keys DynamicPrintConfig::normalize_prime_tower(int num_objects, int used_filaments)
{
    t_config_option_keys changed;
    if (used_filaments <= 0 || !this->has("enable_prime_tower"))
        return changed;
    auto *independent = take<ConfigOptionBool>(*this, "independent_support_layer_height");
    auto *tower       = this->option<ConfigOptionBool>("enable_prime_tower");
    if (tower == nullptr)
        return changed;
    if (!smooth_timelapse(*this) && (used_filaments == 1 || (by_object(*this) && num_objects > 1))) {
        if (!tower->value)
            return changed;
        tower->value = false;
        changed.emplace_back("enable_prime_tower");
    }
    if (tower->value && independent != nullptr && independent->value) {
        independent->value = false;
        changed.emplace_back("independent_support_layer_height");
    }
    return changed;
}

} // namespace Lamvex
