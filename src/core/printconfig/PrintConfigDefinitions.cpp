#include "core/printconfig/PrintConfig.hpp"
#include "core/printconfig/OptionRows.hpp"

#include "core/config/LegacyConversion.hpp"

#include <algorithm>

// The rows are a table laid out by hand: one option per statement.
// clang-format off
namespace Lamvex {

using namespace option_rows;

PrintConfigDefinitions::PrintConfigDefinitions()
{
    this->define_common_options();
    this->mark_printer_technology(ptAny);
    this->define_fff_options();
    this->define_extruder_key_lists();
    this->mark_printer_technology(ptFFF);
    this->define_sla_options();
    this->mark_printer_technology(ptSLA);
    // The filament lists are filled as well, so that resizing a configuration
    // to a new filament count reaches its per-filament options.
    this->build_filament_key_lists();
}

const PrintConfigDefinitions &print_config_def()
{
    static const PrintConfigDefinitions table;
    return table;
}

void PrintConfigDefinitions::define_common_options()
{
    const RowAdder add(*this);
    add("printer_technology", coEnum).label("Printer technology")
        .names(ConfigOptionEnum<PrinterTechnology>::name_map()).values({"FFF", "SLA"}).def(E<PrinterTechnology>("FFF"));
    add("printable_area", coPoints).label("Printable area").mode(Advanced)
        .def(PTs({{0, 0}, {200, 0}, {200, 200}, {0, 200}}));
    add("bed_exclude_area", coPoints).label("Bed exclude area").mode(Advanced).gui_type(7)
        .tooltip("Unprintable area in XY plane. For example, Rv4 Series printers use the front left corner to cut "
                 "filament during filament change. The area is expressed as polygon by points in following format: "
                 "\"XxY, XxY, ...\"")
        .def(PTs({{0, 0}}));
    add("bed_custom_texture", coString).label("Bed custom texture").mode(Advanced).gui_type(7).def(S(""));
    add("bed_custom_model", coString).label("Bed custom model").mode(Advanced).gui_type(7).def(S(""));
    add("elefant_foot_compensation", coFloat).label("Elephant foot compensation").category("Quality").side("mm").min(0)
        .mode(Advanced).tooltip("Shrinks the initial layer on build plate to compensate for elephant foot effect.")
        .def(F(0));
    add("elefant_foot_compensation_layers", coInt).label("Elephant foot compensation layers").category("Quality")
        .side("layers").min(1).mode(Advanced)
        .tooltip("The number of layers on which the elephant foot compensation will be active. The first layer will "
                 "be shrunk by the elephant foot compensation value, then the next layers will be linearly shrunk "
                 "less, up to the layer indicated by this value.")
        .def(I(1));
    add("layer_height", coFloat).label("Layer height").category("Quality").side("mm").min(0)
        .tooltip("Slicing height for each layer. Smaller layer height means more accurate and more printing time.")
        .def(F(0.2));
    add("printable_height", coFloat).label("Printable height").side("mm").min(0).max(214700)
        .tooltip("Maximum printable height which is limited by mechanism of printer.").def(F(100));
    add("preferred_orientation", coFloat).label("Preferred orientation").side("°").min(-360).max(360).mode(Advanced)
        .tooltip("Automatically orient stls on the Z axis upon initial import.").def(F(0));
    add("preset_names", coStrings).label("Printer preset names").mode(Develop).def(Ss({}));
    add("dvk_use_printhost", coBool).label("Use 3rd-party print host").mode(Advanced).no_cli()
        .tooltip("Allow controlling DravikWorks's printer through 3rd party print hosts.").def(B(false));
    add("print_host", coString).label("Hostname, IP or URL").mode(Advanced).no_cli()
        .tooltip("Quorvane Tessaly can upload G-code files to a printer host. This field should contain the "
                 "hostname, IP address or URL of the printer host instance. Print host behind HAProxy with basic "
                 "auth enabled can be accessed by putting the user name and password into the URL in the following "
                 "format: https://username:password@your-octopi-address/")
        .def(S(""));
    add("print_host_webui", coString).label("Device UI").mode(Advanced).no_cli()
        .tooltip("Specify the URL of your device user interface if it's not same as print_host.").def(S(""));
    add("printhost_apikey", coString).label("API Key / Password").mode(Advanced).no_cli()
        .tooltip("Quorvane Tessaly can upload G-code files to a printer host. This field should contain the API Key "
                 "or the password required for authentication.")
        .def(S(""));
    add("printhost_port", coString).label("Printer").mode(Advanced).gui_type(4).no_cli()
        .tooltip("Name of the printer.").def(S(""));
    add("printhost_cafile", coString).label("HTTPS CA File").mode(Advanced).no_cli()
        .tooltip("Custom CA certificate file can be specified for HTTPS OctoPrint connections, in crt/pem format. If "
                 "left blank, the default OS CA certificate repository is used.")
        .def(S(""));
    add("printhost_user", coString).label("User").mode(Advanced).no_cli().def(S(""));
    add("printhost_password", coString).label("Password").mode(Advanced).no_cli().def(S(""));
    add("printhost_ssl_ignore_revoke", coBool).label("Ignore HTTPS certificate revocation checks").mode(Advanced)
        .no_cli()
        .tooltip("Ignore HTTPS certificate revocation checks in case of missing or offline distribution points. One "
                 "may want to enable this option for self signed certificates if connection fails.")
        .def(B(false));
    // Added a second time for the physical printer: tooltip, mode and a fresh default.
    add("preset_names", coStrings).mode(Advanced).tooltip("Names of presets related to the physical printer.")
        .def(Ss({}));
    add("printhost_authorization_type", coEnum).label("Authorization Type").mode(Advanced).no_cli()
        .names(ConfigOptionEnum<AuthorizationType>::name_map()).choices({{"key", "API key"}, {"user", "HTTP digest"}})
        .def(E<AuthorizationType>("key"));
    add("preset_name", coString).def(S(""));
}

void PrintConfigDefinitions::define_machine_axis_limits()
{
    struct Axis {
        const char *name;
        const char *upper;
        double      speed[2], acceleration[2], jerk[2];
    };
    static const Axis axes[] = {
        {"x", "X", {500, 200}, {1000, 1000}, {10, 10}},
        {"y", "Y", {500, 200}, {1000, 1000}, {10, 10}},
        {"z", "Z", {12, 12}, {500, 200}, {0.2, 0.4}},
        {"e", "E", {120, 120}, {5000, 5000}, {2.5, 2.5}},
    };
    for (const Axis &axis : axes) {
        const std::string upper = axis.upper;
        auto limit = [&](const char *prefix, const char *full_label, const char *tooltip, const char *side,
                         const double *pair) {
            ConfigOptionDef *def = this->add(std::string(prefix) + axis.name, coFloats);
            def->long_label      = std::string(full_label) + upper;
            def->tooltip         = std::string(tooltip) + upper + " axis";
            def->category        = "Machine limits";
            def->side_text       = side;
            def->min             = 0;
            def->install_default(new ConfigOptionFloats({pair[0], pair[1]}));
        };
        limit("machine_max_speed_", "Maximum speed ", "Maximum speed of ", "mm/s", axis.speed);
        limit("machine_max_acceleration_", "Maximum acceleration ", "Maximum acceleration of the ", "mm/s²",
              axis.acceleration);
        limit("machine_max_jerk_", "Maximum jerk ", "Maximum jerk of the ", "mm/s", axis.jerk);
    }
}

void PrintConfigDefinitions::derive_filament_retraction_options()
{
    // Nullable per-filament overrides of the extruder retraction options.
    static const char *const base_keys[] = {
        "retraction_length", "z_hop", "z_hop_types", "retract_lift_above", "retract_lift_below", "retract_lift_enforce",
        "retraction_speed", "deretraction_speed", "retract_restart_extra", "retraction_minimum_travel", "wipe_distance",
        "retract_when_changing_layer", "wipe", "retract_before_wipe", "long_retractions_when_cut",
        "retraction_distances_when_cut", "retract_length_toolchange", "retract_restart_extra_toolchange",
    };
    static const char *const simple_mode_keys[] = {"retraction_length", "z_hop", "long_retractions_when_cut",
                                                   "retraction_distances_when_cut"};
    for (const char *key : base_keys) {
        const ConfigOptionDef *base = this->get(key);
        if (base == nullptr || !base->default_value)
            throw ConfigurationError(std::string("Option table: the filament override of an undefined option ") + key);
        ConfigOptionDef *def = this->add_nullable(std::string("filament_") + key, base->type);
        // `base` stays valid: the definitions live in a node-based map.
        def->label          = base->label;
        def->long_label     = base->long_label;
        def->tooltip        = base->tooltip;
        def->side_text      = base->side_text;
        def->enum_name_map  = base->enum_name_map;
        def->choice_labels  = base->choice_labels;
        def->choice_values  = base->choice_values;
        def->min            = base->min;
        def->max            = base->max;
        def->mode           = comAdvanced;
        for (const char *simple : simple_mode_keys)
            if (std::string(simple) == key)
                def->mode = comSimple;
        const ConfigOption *dflt = base->default_value.get();
        switch (base->type) {
        case coFloats:
            def->install_default(new ConfigOptionFloatsNullable(static_cast<const ConfigOptionFloats *>(dflt)->values));
            break;
        case coPercents:
            def->install_default(
                new ConfigOptionPercentsNullable(static_cast<const ConfigOptionPercents *>(dflt)->values));
            break;
        case coBools:
            def->install_default(new ConfigOptionBoolsNullable(static_cast<const ConfigOptionBools *>(dflt)->values));
            break;
        case coEnums:
            def->install_default(new ConfigOptionEnumsGenericNullable(
                base->enum_name_map, static_cast<const ConfigOptionEnumsGeneric *>(dflt)->values));
            break;
        default: break; // no default for other kinds; none of the base options has one
        }
    }
}

void PrintConfigDefinitions::define_extruder_key_lists()
{
    per_extruder_option_keys = {
        "nozzle_diameter", "min_layer_height", "max_layer_height", "extruder_offset", "retraction_length", "z_hop",
        "z_hop_types", "z_hop_when_prime", "travel_slope", "retract_lift_above", "retract_lift_below",
        "retract_lift_enforce", "retraction_speed", "deretraction_speed", "retract_before_wipe",
        "retract_restart_extra", "retraction_minimum_travel", "wipe", "wipe_distance", "retract_when_changing_layer",
        "retract_length_toolchange", "retract_restart_extra_toolchange", "extruder_colour", "default_filament_profile",
        "retraction_distances_when_cut", "long_retractions_when_cut", "nozzle_volume_type",
    };
    per_extruder_retract_keys = {
        "deretraction_speed", "long_retractions_when_cut", "retract_before_wipe", "retract_length_toolchange",
        "retract_lift_above", "retract_lift_below", "retract_lift_enforce", "retract_restart_extra",
        "retract_restart_extra_toolchange", "retract_when_changing_layer", "retraction_distances_when_cut",
        "retraction_length", "retraction_minimum_travel", "retraction_speed", "travel_slope", "wipe", "wipe_distance",
        "z_hop", "z_hop_types", "z_hop_when_prime",
    };
}

void PrintConfigDefinitions::build_filament_key_lists()
{
    per_filament_keys = {
        "filament_diameter", "min_layer_height", "max_layer_height", "retraction_length", "z_hop", "z_hop_types",
        "retract_lift_above", "retract_lift_below", "retract_lift_enforce", "retraction_speed", "deretraction_speed",
        "retract_before_wipe", "retract_restart_extra", "retraction_minimum_travel", "wipe", "wipe_distance",
        "retract_when_changing_layer", "retract_length_toolchange", "retract_restart_extra_toolchange",
        "filament_colour", "filament_multi_colors", "filament_colour_mode", "default_filament_profile",
        "retraction_distances_when_cut", "long_retractions_when_cut",
    };
    filament_retraction_keys = {
        "deretraction_speed", "long_retractions_when_cut", "retract_before_wipe", "retract_length_toolchange",
        "retract_lift_above", "retract_lift_below", "retract_lift_enforce", "retract_restart_extra",
        "retract_restart_extra_toolchange", "retract_when_changing_layer", "retraction_distances_when_cut",
        "retraction_length", "retraction_minimum_travel", "retraction_speed", "wipe", "wipe_distance", "z_hop",
        "z_hop_types",
    };
}

void translate_legacy_print_option_key(std::string &opt_key, std::string &value)
{
    const std::string original = opt_key;
    translate_legacy_print_key(opt_key, value, print_config_def());
    if (!opt_key.empty() || original.empty())
        return;
    // Dropped as retired or undefined. Keys that an older version retired but
    // that are options of this table again ("silent_mode",
    // "tree_support_with_infill") stay, and so do aliases of definitions,
    // which the readers resolve after this hook.
    const PrintConfigDefinitions &defs = print_config_def();
    const bool retired = obsolete_option_keys().count(original) > 0;
    if (retired ? defs.has(original) : defs.find_alias(original) != nullptr)
        opt_key = original;
}

} // namespace Lamvex
// clang-format on
