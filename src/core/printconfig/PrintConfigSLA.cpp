// The resin option rows of the table, one chained statement per option, in
// the order in which they are added (the order fixes each definition's ordinal).

#include "core/printconfig/PrintConfig.hpp"
#include "core/printconfig/OptionRows.hpp"

// The rows are a table laid out by hand: one option per statement.
// clang-format off
namespace Lamvex {

using namespace option_rows;

namespace {

// Display size, mirroring, tilt times and corrections.
void define_sla_display_options(const RowAdder &add)
{
    add("display_width", coFloat).min(1).def(F(120));
    add("display_height", coFloat).min(1).def(F(68));
    add("display_pixels_x", coInt).label("X").min(100).def(I(2560));
    add("display_pixels_y", coInt).label("Y").min(100).def(I(1440));
    add("display_mirror_x", coBool).mode(Advanced).def(B(true));
    add("display_mirror_y", coBool).mode(Advanced).def(B(false));
    add("display_orientation", coEnum).mode(Advanced).names(ConfigOptionEnum<SLADisplayOrientation>::name_map())
        .choices({{"landscape", " "}, {"portrait", " "}}).def(E<SLADisplayOrientation>("portrait"));
    add("fast_tilt_time", coFloat).min(0).mode(Advanced).def(F(5));
    add("slow_tilt_time", coFloat).min(0).mode(Advanced).def(F(8));
    add("area_fill", coFloat).min(0).mode(Advanced).def(F(50));
    add("relative_correction", coFloats).min(0).mode(Advanced).def(Fs({1, 1}));
    add("relative_correction_x", coFloat).min(0).mode(Advanced).def(F(1));
    add("relative_correction_y", coFloat).min(0).mode(Advanced).def(F(1));
    add("relative_correction_z", coFloat).min(0).mode(Advanced).def(F(1));
    add("absolute_correction", coFloat).mode(Advanced).def(F(0));
    add("elefant_foot_min_width", coFloat).min(0).mode(Advanced).def(F(0.2));
    add("gamma_correction", coFloat).min(0).max(1).mode(Advanced).def(F(1));
}

// Material, bottle and exposure.
void define_sla_material_options(const RowAdder &add)
{
    add("material_colour", coString).gui_type(3).def(S("#29B2B2"));
    add("material_type", coString).gui_flags("show_value").gui_type(2)
        .values({"Tough", "Flexible", "Casting", "Dental", "Heat-resistant"}).def(S("Tough"));
    add("initial_layer_height", coFloat).min(0).def(F(0.3));
    add("bottle_volume", coFloat).min(50).def(F(1000));
    add("bottle_weight", coFloat).min(0).def(F(1));
    add("material_density", coFloat).min(0).def(F(1));
    add("bottle_cost", coFloat).min(0).def(F(0));
    add("faded_layers", coInt).min(3).max(20).mode(Advanced).def(I(10));
    add("min_exposure_time", coFloat).min(0).mode(Advanced).def(F(0));
    add("max_exposure_time", coFloat).min(0).mode(Advanced).def(F(100));
    add("exposure_time", coFloat).min(0).def(F(10));
    add("min_initial_exposure_time", coFloat).min(0).mode(Advanced).def(F(0));
    add("max_initial_exposure_time", coFloat).min(0).mode(Advanced).def(F(150));
    add("initial_exposure_time", coFloat).min(0).def(F(15));
    add("material_correction", coFloats).min(0).mode(Advanced).def(Fs({1, 1, 1}));
    add("material_correction_x", coFloat).min(0).mode(Advanced).def(F(1));
    add("material_correction_y", coFloat).min(0).mode(Advanced).def(F(1));
    add("material_correction_z", coFloat).min(0).mode(Advanced).def(F(1));
}

void define_sla_profile_options(const RowAdder &add)
{
    add("material_vendor", coString).no_cli().def(S(""));
    add("default_sla_material_profile", coString).no_cli().def(S(""));
    add("sla_material_settings_id", coString).no_cli().def(S(""));
    add("default_sla_print_profile", coString).no_cli().def(S(""));
    add("sla_print_settings_id", coString).no_cli().def(S(""));
}

void define_sla_support_options(const RowAdder &add)
{
    add("supports_enable", coBool).def(B(true));
    add("support_head_front_diameter", coFloat).min(0).mode(Advanced).def(F(0.4));
    add("support_head_penetration", coFloat).min(0).mode(Advanced).def(F(0.2));
    add("support_head_width", coFloat).min(0).max(20).mode(Advanced).def(F(1));
    add("support_pillar_diameter", coFloat).min(0).max(15).def(F(1));
    add("support_small_pillar_diameter_percent", coPercent).min(1).max(100).mode(Advanced).def(P(50));
    add("support_max_bridges_on_pillar", coInt).min(0).max(50).mode(Advanced).def(I(3));
    add("support_pillar_connection_mode", coEnum).mode(Advanced)
        .names(ConfigOptionEnum<SLAPillarConnectionMode>::name_map())
        .choices({{"zigzag", " "}, {"cross", " "}, {"dynamic", " "}}).def(E<SLAPillarConnectionMode>("dynamic"));
    add("support_buildplate_only", coBool).def(B(false));
    add("support_pillar_widening_factor", coFloat).min(0).max(1).mode(Advanced).def(F(0));
    add("support_base_diameter", coFloat).min(0).max(30).mode(Advanced).def(F(4));
    add("support_base_height", coFloat).min(0).mode(Advanced).def(F(1));
    add("support_base_safety_distance", coFloat).min(0).max(10).mode(Advanced).def(F(1));
    add("support_critical_angle", coFloat).min(0).max(90).mode(Advanced).def(F(45));
    add("support_max_bridge_length", coFloat).min(0).mode(Advanced).def(F(15));
    add("support_max_pillar_link_distance", coFloat).min(0).mode(Advanced).def(F(10));
    add("support_object_elevation", coFloat).min(0).max(150).mode(Advanced).def(F(5));
    add("support_points_density_relative", coInt).min(0).def(I(100));
    add("support_points_minimal_distance", coFloat).side("mm").min(0).def(F(1));
}

void define_sla_pad_options(const RowAdder &add)
{
    add("pad_enable", coBool).def(B(true));
    add("pad_wall_thickness", coFloat).min(0).max(30).def(F(2));
    add("pad_wall_height", coFloat).min(0).max(30).mode(Advanced).def(F(0));
    add("pad_brim_size", coFloat).min(0).max(30).mode(Advanced).def(F(1.6));
    add("pad_max_merge_distance", coFloat).min(0).mode(Advanced).def(F(50));
    add("pad_wall_slope", coFloat).min(45).max(90).mode(Advanced).def(F(90));
    add("pad_around_object", coBool).def(B(false));
    add("pad_around_object_everywhere", coBool).def(B(false));
    add("pad_object_gap", coFloat).min(0).max(10).mode(Advanced).def(F(1));
    add("pad_object_connector_stride", coFloat).min(0).mode(Advanced).def(F(10));
    add("pad_object_connector_width", coFloat).min(0).mode(Advanced).def(F(0.5));
    add("pad_object_connector_penetration", coFloat).min(0).mode(Advanced).def(F(0.3));
}

// Hollowing, then the material print speed.
void define_sla_hollowing_options(const RowAdder &add)
{
    add("hollowing_enable", coBool).def(B(false));
    add("hollowing_min_thickness", coFloat).min(1).max(10).def(F(3));
    add("hollowing_quality", coFloat).min(0).max(1).mode(Advanced).def(F(0.5));
    add("hollowing_closing_distance", coFloat).side("mm").min(0).max(10).mode(Advanced).def(F(2));
    add("material_print_speed", coEnum).mode(Advanced).names(ConfigOptionEnum<SLAMaterialSpeed>::name_map())
        .choices({{"slow", " "}, {"fast", " "}}).def(E<SLAMaterialSpeed>("fast"));
}

} // namespace

void PrintConfigDefinitions::define_sla_options()
{
    const RowAdder add(*this);
    define_sla_display_options(add);
    define_sla_material_options(add);
    define_sla_profile_options(add);
    define_sla_support_options(add);
    define_sla_pad_options(add);
    define_sla_hollowing_options(add);
}

} // namespace Lamvex
// clang-format on
