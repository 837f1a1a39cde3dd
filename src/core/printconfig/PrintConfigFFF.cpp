// The FFF option rows of the table, one chained statement per option.
//
// The order of the rows fixes each definition's ordinal, which archives store,
// so a row never moves. The groups are runs of neighbouring rows; a theme that
// the order splits (cooling, walls, infill) comes back in a later group.

#include "core/printconfig/PrintConfig.hpp"
#include "core/printconfig/OptionRows.hpp"

// The rows are a table laid out by hand: one option per statement.
// clang-format off
namespace Lamvex {

using namespace option_rows;

namespace {

// Travel detours, then the bed temperature of each plate type and the bed type.
void define_bed_plate_options(const RowAdder &add)
{
    add("reduce_crossing_wall", coBool).label("Avoid crossing walls").category("Quality").mode(Advanced).def(B(false));
    add("max_travel_detour_distance", coFloatOrPercent).label("Avoid crossing walls - Max detour length")
        .category("Quality").side("mm or %").min(0).plain_limit(1000).mode(Advanced).def(FP(0, false));
    add("adhera_plate_temp", coInts).label("Other layers").full_label("Bed temperature").side("℃").min(0).max(120)
        .def(Is({35}));
    add("cool_plate_temp", coInts).label("Other layers").full_label("Bed temperature").side("℃").min(0).max(300)
        .def(Is({35}));
    add("textured_cool_plate_temp", coInts).label("Other layers").full_label("Bed temperature").side("℃").min(0)
        .max(300).def(Is({40}));
    add("eng_plate_temp", coInts).label("Other layers").full_label("Bed temperature").side("℃").min(0).max(300)
        .def(Is({45}));
    add("hot_plate_temp", coInts).label("Other layers").full_label("Bed temperature").side("℃").min(0).max(300)
        .def(Is({45}));
    add("textured_plate_temp", coInts).label("Other layers").full_label("Bed temperature").side("℃").min(0).max(300)
        .def(Is({45}));
    add("graphic_effect_plate_temp", coInts).label("Other layers").full_label("Bed temperature").side("℃").min(0)
        .max(300).def(Is({0}));
    add("adhera_plate_temp_initial_layer", coInts).label("Initial layer").full_label("Initial layer bed temperature")
        .side("℃").min(0).max(120).def(Is({35}));
    add("cool_plate_temp_initial_layer", coInts).label("Initial layer").full_label("Initial layer bed temperature")
        .side("℃").min(0).max(120).def(Is({35}));
    add("textured_cool_plate_temp_initial_layer", coInts).label("Initial layer")
        .full_label("Initial layer bed temperature").side("℃").min(0).max(120).def(Is({40}));
    add("eng_plate_temp_initial_layer", coInts).label("Initial layer").full_label("Initial layer bed temperature")
        .side("℃").min(0).max(300).def(Is({45}));
    add("hot_plate_temp_initial_layer", coInts).label("Initial layer").full_label("Initial layer bed temperature")
        .side("℃").max(300).def(Is({45}));
    add("textured_plate_temp_initial_layer", coInts).label("Initial layer").full_label("Initial layer bed temperature")
        .side("℃").min(0).max(300).def(Is({45}));
    add("graphic_effect_plate_temp_initial_layer", coInts).label("Initial layer")
        .full_label("Initial layer bed temperature").side("℃").min(0).max(300).def(Is({0}));
    add("curr_bed_type", coEnum).label("Bed type").names(ConfigOptionEnum<BedType>::name_map())
        .choices({{"Cool Plate", "Smooth Cool Plate"}, {"Engineering Plate", "Engineering Plate"},
                  {"High Temp Plate", "Smooth High Temp Plate"}, {"Textured PEI Plate", "Textured PEI Plate"},
                  {"Textured Cool Plate", "Textured Cool Plate"}, {"Adhera Plate", "Cool Plate (AdHera)"}})
        .alt_choices({{"Textured PEI Plate", "Textured PEI Plate"}, {"High Temp Plate", "Smooth PEI Plate"},
                      {"Graphic Effect Plate", "Graphic Effect Plate"}})
        .multi_bed_choices({{"Cool Plate", "Smooth Cool Plate"}, {"Engineering Plate", "Engineering Plate"},
                            {"High Temp Plate", "Smooth PEI Plate"}, {"Textured PEI Plate", "Textured PEI Plate"},
                            {"Textured Cool Plate", "Textured Cool Plate"}, {"Adhera Plate", "Cool Steel Plate"},
                            {"Graphic Effect Plate", "Graphic Effect Plate"}})
        .def(E<BedType>("Cool Plate"));
    add("default_bed_type", coString).label("Default bed type").mode(Advanced).def(S(""));
}

// Filament order per layer, and the G-code run before a layer change.
void define_layer_sequence_options(const RowAdder &add)
{
    add("first_layer_print_sequence", coInts).label("First layer print sequence").min(0).max(16).def(Is({0}));
    add("other_layers_print_sequence", coInts).label("Other layers print sequence").min(0).max(16).def(Is({0}));
    add("other_layers_print_sequence_nums", coInt).label("The number of other layers print sequence").def(I(0));
    add("first_layer_sequence_choice", coEnum).label("First layer filament sequence").category("Quality")
        .names(ConfigOptionEnum<LayerSeq>::name_map()).choices({{"Auto", "Auto"}, {"Customize", "Customize"}})
        .def(E<LayerSeq>("Auto"));
    add("other_layers_sequence_choice", coEnum).label("Other layers filament sequence").category("Quality")
        .names(ConfigOptionEnum<LayerSeq>::name_map()).choices({{"Auto", "Auto"}, {"Customize", "Customize"}})
        .def(E<LayerSeq>("Auto"));
    add("before_layer_change_gcode", coString).label("Before layer change G-code").mode(Advanced).multiline()
        .full_width().height(5).def(S(""));
}

// Profile compatibility and defaults, object print order, the default acceleration.
void define_profile_options(const RowAdder &add)
{
    add("compatible_printers", coStrings).label("Select printers").no_cli().mode(Advanced).def(Ss({}));
    add("upward_compatible_machine", coStrings).label("upward compatible machine").no_cli().mode(Advanced).def(Ss({}));
    add("compatible_printers_condition", coString).label("Condition").no_cli().mode(Advanced).def(S(""));
    add("compatible_prints", coStrings).label("Select profiles").no_cli().mode(Advanced).def(Ss({}));
    add("compatible_prints_condition", coString).label("Condition").no_cli().mode(Advanced).def(S(""));
    add("compatible_machine_expression_group", coStrings).no_cli().def(Ss({}));
    add("compatible_process_expression_group", coStrings).no_cli().def(Ss({}));
    add("different_settings_to_system", coStrings).no_cli().def(Ss({}));
    add("print_compatible_printers", coStrings).no_cli().def(Ss({}));
    add("print_sequence", coEnum).label("Print sequence").names(ConfigOptionEnum<PrintSequence>::name_map())
        .choices({{"by layer", "By layer"}, {"by object", "By object"}}).def(E<PrintSequence>("by layer"));
    add("print_order", coEnum).label("Intra-layer order").mode(Advanced)
        .names(ConfigOptionEnum<PrintOrder>::name_map())
        .choices({{"default", "Default"}, {"as_obj_list", "As object list"}}).def(E<PrintOrder>("default"));
    add("default_acceleration", coFloats).label("Normal printing").side("mm/s²").min(0).mode(Advanced).def(Fs({500}));
    add("default_filament_profile", coStrings).label("Default filament profile").no_cli().def(Ss({}));
    add("default_print_profile", coString).label("Default process profile").no_cli().def(S(""));
}

// Air filtration, end G-code, extruder clearance, bed mesh, extruder colour and offset, thumbnails, tool change times.
void define_machine_options(const RowAdder &add)
{
    add("activate_air_filtration", coBools).label("Activate air filtration").def(Bs({false}));
    add("during_print_exhaust_fan_speed", coInts).label("Fan speed").side("%").min(0).max(100).def(Is({60}));
    add("complete_print_exhaust_fan_speed", coInts).label("Fan speed").side("%").min(0).max(100).def(Is({80}));
    add("machine_end_gcode", coString).label("End G-code").mode(Advanced).multiline().full_width().height(12)
        .def(S("M104 S0 ; turn off temperature\nG28 X0  ; home X axis\nM84     ; disable motors\n"));
    add("printing_by_object_gcode", coString).label("Between Object G-code").mode(Advanced).multiline().full_width()
        .height(12).def(S(""));
    add("extruder", coInt).label("Extruder").category("Extruders").min(0).mode(Advanced).gui_type(1)
        .labels({"default", "1", "2", "3", "4", "5"}).def(I(0));
    add("extruder_clearance_height_to_rod", coFloat).label("Height to rod").side("mm").min(0).mode(Advanced).def(F(40));
    add("extruder_clearance_height_to_lid", coFloat).label("Height to lid").side("mm").min(0).mode(Advanced)
        .def(F(120));
    add("extruder_clearance_radius", coFloat).label("Radius").side("mm").min(0).mode(Advanced).def(F(40));
    add("nozzle_height", coFloat).label("Nozzle height").side("mm").min(0).mode(Develop).def(F(2.5));
    add("bed_mesh_min", coPoint).label("Bed mesh min").side("mm").mode(Advanced).def(PT(-99999, -99999));
    add("bed_mesh_max", coPoint).label("Bed mesh max").side("mm").mode(Advanced).def(PT(99999, 99999));
    add("bed_mesh_probe_distance", coPoint).label("Probe point distance").side("mm").min(0).mode(Advanced)
        .def(PT(50, 50));
    add("adaptive_bed_mesh_margin", coFloat).label("Mesh margin").side("mm").mode(Advanced).def(F(0));
    add("extruder_colour", coStrings).label("Extruder Color").mode(Advanced).gui_type(3).def(Ss({""}));
    add("extruder_offset", coPoints).label("Extruder offset").side("mm").mode(Advanced).def(PTs({{0, 0}}));
    add("thumb0", coString).label("small thumb").def(S(""));
    add("thumb1", coString).label("big thumb").def(S(""));
    add("machine_load_filament_time", coFloat).label("Filament load time").side("s").min(0).mode(Advanced).def(F(0));
    add("machine_unload_filament_time", coFloat).label("Filament unload time").side("s").min(0).mode(Advanced)
        .def(F(0));
    add("machine_tool_change_time", coFloat).label("Tool change time").side("s").min(0).mode(Advanced).def(F(0));
    add("tool_change_temprature_wait", coBool).label("Wait for the temperature when changing tools").mode(Advanced)
        .def(B(true));
}

// Overhang and layer cooling, filament flow ratios and pressure advance.
void define_cooling_and_pressure_advance_options(const RowAdder &add)
{
    add("enable_overhang_bridge_fan", coBools).label("Force cooling for overhangs and bridges").def(Bs({true}));
    add("overhang_fan_speed", coInts).label("Overhangs and external bridges fan speed").side("%").min(0).max(100)
        .mode(Advanced).def(Is({100}));
    add("overhang_fan_threshold", coEnums).label("Overhang cooling activation threshold").mode(Advanced)
        .names(ConfigOptionEnum<OverhangThresholdLevel>::name_map())
        .choices({{"0%", "0%"}, {"10%", "10%"}, {"25%", "25%"}, {"50%", "50%"}, {"75%", "75%"}, {"95%", "95%"}})
        .def(Es(ConfigOptionEnum<OverhangThresholdLevel>::name_map(), {"95%"}));
    add("slow_down_for_layer_cooling", coBools).label("Slow printing down for better layer cooling").def(Bs({true}));
    add("close_fan_the_first_x_layers", coInts).label("No cooling for the first").side("layers").min(0).max(1000)
        .def(Is({1}));
    add("filament_end_gcode", coStrings).label("End G-code").mode(Advanced).multiline().full_width().height(120)
        .def(Ss({" "}));
    add("filament_flow_ratio", coFloats).label("Flow ratio").min(0).max(2).mode(Advanced).def(Fs({1}));
    add("print_flow_ratio", coFloat).label("Flow ratio").min(0).max(2).mode(Advanced).def(F(1));
    add("enable_pressure_advance", coBools).label("Enable pressure advance").def(Bs({false}));
    add("pressure_advance", coFloats).label("Pressure advance").max(2).mode(Advanced).def(Fs({0.02}));
    add("adaptive_pressure_advance", coBools).label("Enable adaptive pressure advance (beta)").mode(Advanced)
        .def(Bs({false}));
    add("adaptive_pressure_advance_model", coStrings).label("Adaptive pressure advance measurements (beta)")
        .mode(Advanced).multiline().full_width().height(15).def(Ss({"0,0,0\n0,0,0"}));
    add("adaptive_pressure_advance_overhangs", coBools).label("Enable adaptive pressure advance for overhangs (beta)")
        .mode(Advanced).def(Bs({false}));
    add("adaptive_pressure_advance_bridges", coFloats).label("Pressure advance for bridges").max(2).mode(Advanced)
        .def(Fs({0}));
    add("reduce_fan_stop_start_freq", coBools).label("Keep fan always on").def(Bs({false}));
    add("dont_slow_down_outer_wall", coBools).label("Don't slow down outer walls").def(Bs({false}));
    add("fan_cooling_layer_time", coFloats).label("Layer time").side("s").min(0).max(1000).def(Fs({60}));
}

// Filament properties: colour, diameter, shrinkage, loading and ramming, type, cost.
void define_filament_options(const RowAdder &add)
{
    add("default_filament_colour", coStrings).label("Default color").mode(Advanced).gui_type(3).def(Ss({""}));
    add("filament_colour", coStrings).label("Color").mode(Advanced).gui_type(3).def(Ss({"#F2754E"}));
    add("filament_multi_colors", coStrings).label("Filament multi colors").no_cli().mode(Advanced).def(Ss({""}));
    add("filament_colour_mode", coInts).label("Filament color display mode").no_cli().min(0).max(1).mode(Advanced)
        .def(Is({0}));
    add("filament_notes", coStrings).label("Filament notes").mode(Advanced).multiline().full_width().height(13)
        .def(Ss({""}));
    add("required_nozzle_HRC", coInts).label("Required nozzle HRC").min(0).max(500).mode(Develop).def(Is({0}));
    add("filament_max_volumetric_speed", coFloats).label("Max volumetric speed").side("mm³/s").min(0).mode(Advanced)
        .def(Fs({2}));
    add("filament_diameter", coFloats).label("Diameter").side("mm").min(0).def(Fs({1.75}));
    add("pellet_flow_coefficient", coFloats).label("Pellet flow coefficient").min(0).def(Fs({0.4157}));
    add("filament_shrink", coPercents).label("Shrinkage (XY)").side("%").min(10).mode(Advanced).def(Ps({100}));
    add("filament_shrinkage_compensation_z", coPercents).label("Shrinkage (Z)").side("%").min(10).mode(Advanced)
        .def(Ps({100}));
    add("filament_loading_speed", coFloats).label("Loading speed").side("mm/s").min(0).mode(Advanced).def(Fs({28}));
    add("filament_loading_speed_start", coFloats).label("Loading speed at the start").side("mm/s").min(0)
        .mode(Advanced).def(Fs({3}));
    add("filament_unloading_speed", coFloats).label("Unloading speed").side("mm/s").min(0).mode(Advanced).def(Fs({90}));
    add("filament_unloading_speed_start", coFloats).label("Unloading speed at the start").side("mm/s").min(0)
        .mode(Advanced).def(Fs({100}));
    add("filament_toolchange_delay", coFloats).label("Delay after unloading").side("s").min(0).mode(Advanced)
        .def(Fs({0}));
    add("filament_cooling_moves", coInts).label("Number of cooling moves").max(20).mode(Advanced).def(Is({4}));
    add("filament_stamping_loading_speed", coFloats).label("Stamping loading speed").min(0).mode(Advanced).def(Fs({0}));
    add("filament_stamping_distance", coFloats).label("Stamping distance measured from the center of the cooling tube")
        .min(0).mode(Advanced).def(Fs({0}));
    add("filament_tower_interface_pre_extrusion_dist", coFloats).label("Interface layer pre-extrusion distance")
        .side("mm").min(0).mode(Develop).def(Fs({10}));
    add("filament_tower_interface_pre_extrusion_length", coFloats).label("Interface layer pre-extrusion length")
        .side("mm").min(0).mode(Develop).def(Fs({0}));
    add("filament_tower_interface_print_temp", coInts).label("Interface layer print temperature").side("°C").min(-1)
        .mode(Develop).def(Is({-1}));
    add("filament_cooling_initial_speed", coFloats).label("Speed of the first cooling move").side("mm/s").min(0)
        .mode(Advanced).def(Fs({2.2}));
    add("filament_minimal_purge_on_wipe_tower", coFloats).label("Minimal purge on wipe tower").side("mm³").min(0)
        .mode(Advanced).def(Fs({15}));
    add("filament_cooling_final_speed", coFloats).label("Speed of the last cooling move").side("mm/s").min(0)
        .mode(Advanced).def(Fs({3.4}));
    add("filament_ramming_parameters", coStrings).label("Ramming parameters").mode(Advanced)
        .def(Ss({"120 100 6.6 6.8 7.2 7.6 7.9 8.2 8.7 9.4 9.9 10.0| 0.05 6.6 0.45 6.8 0.95 7.8 1.45 8.3 1.95 9.7 "
                 "2.45 10 2.95 7.6 3.45 7.6 3.95 7.6 4.45 7.6 4.95 7.6"}));
    add("filament_multitool_ramming", coBools).label("Enable ramming for multi-tool setups").mode(Advanced)
        .def(Bs({false}));
    add("filament_multitool_ramming_volume", coFloats).label("Multi-tool ramming volume").side("mm³").min(0)
        .mode(Advanced).def(Fs({10}));
    add("filament_multitool_ramming_flow", coFloats).label("Multi-tool ramming flow").side("mm³/s").min(0)
        .mode(Advanced).def(Fs({10}));
    add("filament_density", coFloats).label("Density").side("g/cm³").min(0).mode(Advanced).def(Fs({0}));
    add("filament_type", coStrings).label("Type").gui_flags("show_value").gui_type(2)
        .values({"ABS", "ABS-GF", "ASA", "ASA-Aero", "BVOH", "PCTG", "EVA", "FLEX", "HIPS", "PA", "PA-CF", "PA-GF",
                 "PA6-CF", "PA11-CF", "PC", "PC-CF", "PCTG", "PE", "PE-CF", "PET-CF", "PETG", "PETG-CF", "PETG-CF10",
                 "PETG-GF", "PHA", "PLA", "PLA-AERO", "PLA-CF", "PP", "PP-CF", "PP-GF", "PPA-CF", "PPA-GF", "PPS",
                 "PPS-CF", "PVA", "PVB", "SBS", "TPU"})
        .def(Ss({"PLA"}));
    add("filament_soluble", coBools).label("Soluble material").mode(Advanced).def(Bs({false}));
    add("filament_is_support", coBools).label("Support material").mode(Advanced).def(Bs({false}));
    add("filament_is_high_temperature", coBools).label("Is high-temperature filament").def(Bs({false}));
    add("temperature_vitrification", coInts).label("Softening temperature").side("℃").def(Is({100}));
    add("filament_cost", coFloats).label("Price").side("money/kg").min(0).mode(Advanced).def(Fs({0}));
    add("filament_settings_id", coStrings).def(Ss({""}));
    add("filament_ids", coStrings).no_cli().def(Ss({}));
    add("filament_vendor", coStrings).label("Vendor").no_cli().mode(Advanced).def(Ss({"(Undefined)"}));
}

// Bottom shells, gap fill target, bridges, solid infill flow, single top and first layer walls, overhang reversal,
// counterbore holes.
void define_shell_and_bridge_options(const RowAdder &add)
{
    add("bottom_shell_layers", coInt).label("Bottom shell layers").category("Strength").side("layers").min(0).def(I(3));
    add("bottom_shell_thickness", coFloat).label("Bottom shell thickness").category("Strength").side("mm").min(0)
        .def(F(0));
    add("bottom_color_penetration_layers", coInt).label("Bottom paint penetration layers").category("Strength")
        .side("layers").min(0).def(I(3));
    add("gap_fill_target", coEnum).label("Apply gap fill").category("Strength").mode(Advanced)
        .names(ConfigOptionEnum<GapFillTarget>::name_map())
        .choices({{"everywhere", "Everywhere"}, {"topbottom", "Top and bottom surfaces"}, {"nowhere", "Nowhere"}})
        .def(E<GapFillTarget>("nowhere"));
    add("bridge_angle", coFloat).label("External bridge infill direction").category("Strength").side("°").min(0)
        .mode(Advanced).def(F(0));
    add("internal_bridge_angle", coFloat).label("Internal bridge infill direction").category("Strength").side("°")
        .min(0).mode(Advanced).def(F(0));
    add("bridge_density", coPercent).label("External bridge density").category("Strength").side("%").min(10).max(120)
        .mode(Advanced).def(P(100));
    add("internal_bridge_density", coPercent).label("Internal bridge density").category("Strength").side("%").min(10)
        .max(100).mode(Advanced).def(P(100));
    add("bridge_flow", coFloat).label("Bridge flow ratio").category("Quality").min(0).max(2).mode(Advanced).def(F(1));
    add("internal_bridge_flow", coFloat).label("Internal bridge flow ratio").category("Quality").min(0).max(2)
        .mode(Advanced).def(F(1));
    add("top_solid_infill_flow_ratio", coFloat).label("Top surface flow ratio").category("Advanced").min(0).max(2)
        .mode(Advanced).def(F(1));
    add("bottom_solid_infill_flow_ratio", coFloat).label("Bottom surface flow ratio").category("Advanced").min(0)
        .max(2).mode(Advanced).def(F(1));
    add("precise_outer_wall", coBool).label("Precise wall").category("Quality").def(B(true));
    add("only_one_wall_top", coBool).label("Only one wall on top surfaces").category("Quality").def(B(false));
    add("min_width_top_surface", coFloatOrPercent).label("One wall threshold").category("Quality").side("mm or %")
        .percent_of("inner_wall_line_width").min(0).plain_limit(15).mode(Advanced).def(FP(300, true));
    add("only_one_wall_first_layer", coBool).label("Only one wall on first layer").category("Quality").def(B(false));
    add("extra_perimeters_on_overhangs", coBool).label("Extra perimeters on overhangs").category("Quality")
        .mode(Advanced).def(B(false));
    add("overhang_reverse", coBool).label("Reverse on even").full_label("Overhang reversal").category("Quality")
        .mode(Advanced).def(B(false));
    add("overhang_reverse_internal_only", coBool).label("Reverse only internal perimeters").category("Quality")
        .mode(Advanced).def(B(false));
    add("counterbore_hole_bridging", coEnum).label("Bridge counterbore holes").category("Quality").mode(Advanced)
        .names(ConfigOptionEnum<CounterboreHoleBridgingOption>::name_map())
        .choices({{"none", "None"}, {"partiallybridge", "Partially bridged"},
                  {"sacrificiallayer", "Sacrificial layer"}})
        .def(E<CounterboreHoleBridgingOption>("none"));
    add("overhang_reverse_threshold", coFloatOrPercent).label("Reverse threshold")
        .full_label("Overhang reversal threshold").category("Quality").side("mm or %").percent_of("line_width").min(0)
        .plain_limit(20).mode(Advanced).def(FP(50, true));
}

// Overhang and bridge speeds.
void define_overhang_speed_options(const RowAdder &add)
{
    add("enable_overhang_speed", coBools).label("Slow down for overhang").category("Speed").mode(Advanced)
        .def(Bs({true}));
    add("slowdown_for_curled_perimeters", coBools).label("Slow down for curled perimeters").category("Speed")
        .mode(Advanced).def(Bs({true}));
    add("overhang_1_4_speed", coFloatsOrPercents).label("(10%, 25%)").category("Speed").side("mm/s or %")
        .percent_of("outer_wall_speed").min(0).mode(Advanced).def(FPs({{0, false}}));
    add("overhang_2_4_speed", coFloatsOrPercents).label("[25%, 50%)").category("Speed").side("mm/s or %")
        .percent_of("outer_wall_speed").min(0).mode(Advanced).def(FPs({{0, false}}));
    add("overhang_3_4_speed", coFloatsOrPercents).label("[50%, 75%)").category("Speed").side("mm/s or %")
        .percent_of("outer_wall_speed").min(0).mode(Advanced).def(FPs({{0, false}}));
    add("overhang_4_4_speed", coFloatsOrPercents).label("[75%, 100%)").category("Speed").side("mm/s or %")
        .percent_of("outer_wall_speed").min(0).mode(Advanced).def(FPs({{0, false}}));
    add("bridge_speed", coFloats).label("External").category("Speed").side("mm/s").min(1).mode(Advanced).def(Fs({25}));
    add("internal_bridge_speed", coFloatsOrPercents).label("Internal").category("Speed").side("mm/s or %")
        .percent_of("bridge_speed").min(1).mode(Advanced).def(FPs({{150, true}}));
}

void define_brim_options(const RowAdder &add)
{
    add("brim_width", coFloat).label("Brim width").category("Support").side("mm").min(0).max(100).def(F(0));
    add("brim_type", coEnum).label("Brim type").category("Support").names(ConfigOptionEnum<BrimType>::name_map())
        .choices({{"auto_brim", "Auto"}, {"brim_ears", "Mouse ear"}, {"painted", "Painted"},
                  {"outer_only", "Outer brim only"}, {"inner_only", "Inner brim only"},
                  {"outer_and_inner", "Outer and inner brim"}, {"no_brim", "No-brim"}})
        .def(E<BrimType>("auto_brim"));
    add("brim_object_gap", coFloat).label("Brim-object gap").category("Support").side("mm").min(0).max(2)
        .mode(Advanced).def(F(0));
    add("brim_ears", coBool).label("Brim ears").category("Support").mode(Advanced).def(B(false));
    add("brim_ears_max_angle", coFloat).label("Brim ear max angle").category("Support").side("°").min(0).max(180)
        .mode(Advanced).def(F(125));
    add("brim_ears_detection_length", coFloat).label("Brim ear detection radius").category("Support").side("mm").min(0)
        .mode(Advanced).def(F(1));
}

// Bridge layers and lengths, vertical shell thickness, top and bottom surface patterns.
void define_bridge_and_surface_pattern_options(const RowAdder &add)
{
    add("bridge_no_support", coBool).label("Don't support bridges").category("Support").mode(Advanced).def(B(false));
    add("thick_bridges", coBool).label("Thick external bridges").category("Quality").mode(Advanced).def(B(false));
    add("thick_internal_bridges", coBool).label("Thick internal bridges").category("Quality").mode(Advanced)
        .def(B(true));
    add("enable_extra_bridge_layer", coEnum).label("Extra bridge layers (beta)").category("Quality").mode(Advanced)
        .names(ConfigOptionEnum<EnableExtraBridgeLayer>::name_map())
        .choices({{"disabled", "Disabled"}, {"external_bridge_only", "External bridge only"},
                  {"internal_bridge_only", "Internal bridge only"}, {"apply_to_all", "Apply to all"}})
        .def(E<EnableExtraBridgeLayer>("disabled"));
    add("dont_filter_internal_bridges", coEnum).label("Filter out small internal bridges").category("Quality")
        .mode(Advanced).names(ConfigOptionEnum<InternalBridgeFilter>::name_map())
        .choices({{"disabled", "Filter"}, {"limited", "Limited filtering"}, {"nofilter", "No filtering"}})
        .def(E<InternalBridgeFilter>("disabled"));
    add("max_bridge_length", coFloat).label("Max bridge length").category("Support").side("mm").min(0).mode(Advanced)
        .def(F(0));
    add("ensure_vertical_shell_thickness", coEnum).label("Ensure vertical shell thickness").category("Strength")
        .mode(Advanced).names(ConfigOptionEnum<EnsureVerticalShellThickness>::name_map())
        .choices({{"none", "None"}, {"ensure_critical_only", "Critical Only"}, {"ensure_moderate", "Moderate"},
                  {"ensure_all", "All"}})
        .def(E<EnsureVerticalShellThickness>("ensure_all"));
    add("top_surface_pattern", coEnum).label("Top surface pattern").category("Strength")
        .names(ConfigOptionEnum<InfillPattern>::name_map())
        .choices({{"monotonic", "Monotonic"}, {"monotonicline", "Monotonic line"}, {"rectilinear", "Rectilinear"},
                  {"alignedrectilinear", "Aligned Rectilinear"}, {"concentric", "Concentric"},
                  {"hilbertcurve", "Hilbert Curve"}, {"archimedeanchords", "Archimedean Chords"},
                  {"octagramspiral", "Octagram Spiral"}})
        .def(E<InfillPattern>("monotonicline"));
    add("bottom_surface_pattern", coEnum).label("Bottom surface pattern").category("Strength")
        .names(ConfigOptionEnum<InfillPattern>::name_map()).choices_of("top_surface_pattern")
        .def(E<InfillPattern>("monotonic"));
    add("internal_solid_infill_pattern", coEnum).label("Internal solid infill pattern").category("Strength")
        .names(ConfigOptionEnum<InfillPattern>::name_map()).choices_of("top_surface_pattern")
        .def(E<InfillPattern>("monotonic"));
}

// Outer wall width and speed, small perimeters, wall order.
void define_outer_wall_options(const RowAdder &add)
{
    add("outer_wall_line_width", coFloatOrPercent).label("Outer wall").category("Quality").side("mm or %")
        .percent_of("nozzle_diameter").min(0).max(1000).plain_limit(10).mode(Advanced).def(FP(0, false));
    add("outer_wall_speed", coFloats).label("Outer wall").category("Speed").side("mm/s").min(1).mode(Advanced)
        .def(Fs({60}));
    add("small_perimeter_speed", coFloatsOrPercents).label("Small perimeters").category("Speed").side("mm/s or %")
        .percent_of("outer_wall_speed").min(1).mode(Advanced).def(FPs({{50, true}}));
    add("small_perimeter_threshold", coFloats).label("Small perimeters threshold").category("Speed").side("mm").min(0)
        .mode(Advanced).def(Fs({0}));
    add("wall_sequence", coEnum).label("Walls printing order").category("Quality").mode(Advanced)
        .names(ConfigOptionEnum<WallSequence>::name_map())
        .choices({{"inner wall/outer wall", "Inner/Outer"}, {"outer wall/inner wall", "Outer/Inner"},
                  {"inner-outer-inner wall", "Inner/Outer/Inner"}})
        .def(E<WallSequence>("inner wall/outer wall"));
    add("is_infill_first", coBool).label("Print infill first").category("Quality").mode(Advanced).def(B(false));
    add("wall_direction", coEnum).label("Wall loop direction").category("Quality").mode(Advanced)
        .names(ConfigOptionEnum<WallDirection>::name_map())
        .choices({{"auto", "Auto"}, {"ccw", "Counter clockwise"}, {"cw", "Clockwise"}}).def(E<WallDirection>("auto"));
}

// Default line width, infill direction, density, pattern and anchors.
void define_infill_direction_options(const RowAdder &add)
{
    add("line_width", coFloatOrPercent).label("Default").category("Quality").side("mm or %")
        .percent_of("nozzle_diameter").min(0).max(1000).plain_limit(10).mode(Advanced).def(FP(0, false));
    add("infill_direction", coFloat).label("Sparse infill direction").category("Strength").side("°").min(0).max(360)
        .mode(Advanced).def(F(45));
    add("solid_infill_direction", coFloat).label("Solid infill direction").category("Strength").side("°").min(0)
        .max(360).mode(Advanced).def(F(45));
    add("sparse_infill_density", coPercent).label("Sparse infill density").category("Strength").side("%").min(0)
        .max(100).def(P(20));
    add("align_infill_direction_to_model", coBool).label("Align infill direction to model").category("Strength")
        .mode(Advanced).def(B(false));
    add("extra_solid_infills", coString).label("Insert solid layers").category("Strength").mode(Advanced).def(S(""));
    add("fill_multiline", coInt).label("Fill Multiline").min(1).max(5).def(I(1));
    add("sparse_infill_pattern", coEnum).label("Sparse infill pattern").category("Strength")
        .names(ConfigOptionEnum<InfillPattern>::name_map())
        .choices({{"rectilinear", "Rectilinear"}, {"alignedrectilinear", "Aligned Rectilinear"}, {"zigzag", "Zig Zag"},
                  {"crosszag", "Cross Zag"}, {"lockedzag", "Locked Zag"}, {"line", "Line"}, {"grid", "Grid"},
                  {"triangles", "Triangles"}, {"tri-hexagon", "Tri-hexagon"}, {"cubic", "Cubic"},
                  {"adaptivecubic", "Adaptive Cubic"}, {"quartercubic", "Quarter Cubic"},
                  {"supportcubic", "Support Cubic"}, {"lightning", "Lightning"}, {"honeycomb", "Honeycomb"},
                  {"3dhoneycomb", "3D Honeycomb"}, {"lateral-honeycomb", "Lateral Honeycomb"},
                  {"lateral-lattice", "Lateral Lattice"}, {"crosshatch", "Cross Hatch"}, {"tpmsd", "TPMS-D"},
                  {"tpmsfk", "TPMS-FK"}, {"gyroid", "Gyroid"}, {"concentric", "Concentric"},
                  {"hilbertcurve", "Hilbert Curve"}, {"archimedeanchords", "Archimedean Chords"},
                  {"octagramspiral", "Octagram Spiral"}})
        .def(E<InfillPattern>("crosshatch"));
    add("lateral_lattice_angle_1", coFloat).label("Lateral lattice angle 1").category("Strength").side("°").min(-75)
        .max(75).mode(Advanced).def(F(-45));
    add("lateral_lattice_angle_2", coFloat).label("Lateral lattice angle 2").category("Strength").side("°").min(-75)
        .max(75).mode(Advanced).def(F(45));
    add("infill_overhang_angle", coFloat).label("Infill overhang angle").category("Strength").side("°").min(15).max(75)
        .mode(Advanced).def(F(60));
    add("infill_anchor", coFloatOrPercent).label("Sparse infill anchor length").category("Strength").side("mm or %")
        .percent_of("sparse_infill_line_width").plain_limit(1000).mode(Advanced).gui_type(2)
        .choices({{"0", "0 (no open anchors)"}, {"1", "1 mm"}, {"2", "2 mm"}, {"5", "5 mm"}, {"10", "10 mm"},
                  {"1000", "1000 (unlimited)"}})
        .def(FP(400, true));
    add("infill_anchor_max", coFloatOrPercent).label("Maximum length of the infill anchor").category("Strength")
        .side("mm or %").percent_of("sparse_infill_line_width").plain_limit(1000).mode(Advanced).gui_type(2)
        .choices({{"0", "0 (Simple connect)"}, {"1", "1 mm"}, {"2", "2 mm"}, {"5", "5 mm"}, {"10", "10 mm"},
                  {"1000", "1000 (unlimited)"}})
        .def(FP(20, false));
}

void define_acceleration_and_jerk_options(const RowAdder &add)
{
    add("inner_wall_acceleration", coFloats).label("Inner wall").side("mm/s²").min(0).mode(Advanced).def(Fs({10000}));
    add("travel_acceleration", coFloats).label("Travel").side("mm/s²").min(0).mode(Advanced).def(Fs({10000}));
    add("top_surface_acceleration", coFloats).label("Top surface").side("mm/s²").min(0).mode(Advanced).def(Fs({500}));
    add("outer_wall_acceleration", coFloats).label("Outer wall")
        .tooltip("Acceleration of outer wall. Using a lower value can improve quality.").side("mm/s²").min(0)
        .mode(Advanced).def(Fs({500}));
    add("bridge_acceleration", coFloatsOrPercents).label("Bridge").side("mm/s² or %")
        .percent_of("outer_wall_acceleration").min(0).mode(Advanced).def(FPs({{50, true}}));
    add("sparse_infill_acceleration", coFloatsOrPercents).label("Sparse infill").side("mm/s² or %")
        .percent_of("default_acceleration").min(0).mode(Advanced).def(FPs({{100, true}}));
    add("internal_solid_infill_acceleration", coFloatsOrPercents).label("Internal solid infill").side("mm/s² or %")
        .percent_of("default_acceleration").min(0).mode(Advanced).def(FPs({{100, true}}));
    add("initial_layer_acceleration", coFloats).label("Initial layer").side("mm/s²").min(0).mode(Advanced)
        .def(Fs({300}));
    add("first_layer_travel_acceleration", coFloatOrPercent).label("First layer travel").side("mm/s² or %")
        .percent_of("travel_acceleration").min(0).mode(Advanced).def(FP(100, true));
    add("accel_to_decel_enable", coBools).label("Enable accel_to_decel").mode(Advanced).def(Bs({true}));
    add("accel_to_decel_factor", coPercents).label("accel_to_decel").side("%").min(1).max(100).mode(Advanced)
        .def(Ps({50}));
    add("default_jerk", coFloats).label("Default").side("mm/s").min(0).mode(Advanced).def(Fs({0}));
    add("default_junction_deviation", coFloats).label("Junction Deviation").side("mm").min(0).mode(Advanced)
        .def(Fs({0}));
    add("outer_wall_jerk", coFloats).label("Outer wall").side("mm/s").min(0).mode(Advanced).def(Fs({9}));
    add("inner_wall_jerk", coFloats).label("Inner wall").side("mm/s").min(0).mode(Advanced).def(Fs({9}));
    add("top_surface_jerk", coFloats).label("Top surface").side("mm/s").min(0).mode(Advanced).def(Fs({9}));
    add("infill_jerk", coFloats).label("Infill").side("mm/s").min(0).mode(Advanced).def(Fs({9}));
    add("initial_layer_jerk", coFloats).label("Initial layer").side("mm/s").min(0).mode(Advanced).def(Fs({9}));
    add("travel_jerk", coFloats).label("Travel").side("mm/s").min(0).mode(Advanced).def(Fs({12}));
    add("first_layer_travel_jerk", coFloatOrPercent).label("First layer travel").side("mm/s or %")
        .percent_of("travel_jerk").min(0).mode(Advanced).def(FP(100, true));
}

// Initial layer width, height, speeds and temperature; the fan speeds of single features.
void define_initial_layer_and_fan_options(const RowAdder &add)
{
    add("initial_layer_line_width", coFloatOrPercent).label("Initial layer").category("Quality").side("mm or %")
        .percent_of("nozzle_diameter").min(0).max(1000).plain_limit(10).mode(Advanced).def(FP(0, false));
    add("initial_layer_print_height", coFloat).label("Initial layer height").category("Quality").side("mm").min(0)
        .def(F(0.2));
    add("initial_layer_speed", coFloats).label("Initial layer").side("mm/s").min(1).mode(Advanced).def(Fs({30}));
    add("initial_layer_infill_speed", coFloats).label("Initial layer infill").side("mm/s").min(1).mode(Advanced)
        .def(Fs({60}));
    add("initial_layer_travel_speed", coFloatsOrPercents).label("Initial layer travel speed").category("Speed")
        .side("mm/s or %").percent_of("travel_speed").min(1).mode(Advanced).def(FPs({{100, true}}));
    add("slow_down_layers", coInts).label("Number of slow layers").category("Speed").side("layers").min(0)
        .mode(Advanced).def(Is({0}));
    add("nozzle_temperature_initial_layer", coInts).label("Initial layer")
        .full_label("Initial layer nozzle temperature").side("℃").min(0).max(1500).def(Is({200}));
    add("full_fan_speed_layer", coInts).label("Full fan speed at layer").side("layer").min(0).max(1000).mode(Advanced)
        .def(Is({0}));
    add("support_material_interface_fan_speed", coInts).label("Support interface fan speed").side("%").min(-1).max(100)
        .mode(Advanced).def(Is({-1}));
    add("internal_bridge_fan_speed", coInts).label("Internal bridges fan speed").side("%").min(-1).max(100)
        .mode(Advanced).def(Is({-1}));
    add("ironing_fan_speed", coInts).label("Ironing fan speed").side("%").min(-1).max(100).mode(Advanced).def(Is({-1}));
}

void define_fuzzy_skin_options(const RowAdder &add)
{
    add("fuzzy_skin", coEnum).label("Fuzzy Skin").category("Others").names(ConfigOptionEnum<FuzzySkinType>::name_map())
        .choices({{"none", "None"}, {"external", "Contour"}, {"all", "Contour and hole"}, {"allwalls", "All walls"}})
        .def(E<FuzzySkinType>("none"));
    add("fuzzy_skin_thickness", coFloat).label("Fuzzy skin thickness").category("Others").side("mm").min(0).max(1)
        .def(F(0.2));
    add("fuzzy_skin_point_distance", coFloat).label("Fuzzy skin point distance").category("Others").side("mm").min(0)
        .max(5).def(F(0.3));
    add("fuzzy_skin_first_layer", coBool).label("Apply fuzzy skin to first layer").category("Others").def(B(false));
    add("fuzzy_skin_mode", coEnum).label("Fuzzy skin generator mode").category("Others")
        .names(ConfigOptionEnum<FuzzySkinMode>::name_map())
        .choices({{"displacement", "Displacement"}, {"extrusion", "Extrusion"}, {"combined", "Combined"}})
        .def(E<FuzzySkinMode>("displacement"));
    add("fuzzy_skin_noise_type", coEnum).label("Fuzzy skin noise type").category("Others")
        .names(ConfigOptionEnum<NoiseType>::name_map())
        .choices({{"classic", "Classic"}, {"perlin", "Perlin"}, {"billow", "Billow"},
                  {"ridgedmulti", "Ridged Multifractal"}, {"voronoi", "Voronoi"}})
        .def(E<NoiseType>("classic"));
    add("fuzzy_skin_scale", coFloat).label("Fuzzy skin feature size").category("Others").side("mm").min(0).max(500)
        .mode(Advanced).def(F(1));
    add("fuzzy_skin_octaves", coInt).label("Fuzzy Skin Noise Octaves").category("Others").min(1).max(10).mode(Advanced)
        .def(I(4));
    add("fuzzy_skin_persistence", coFloat).label("Fuzzy skin noise persistence").category("Others").min(0).max(1)
        .mode(Advanced).def(F(0.5));
}

// Gap fill, then what the printer and its G-code dialect offer: nozzle, structure, fans, chamber, labels.
void define_printer_options(const RowAdder &add)
{
    add("filter_out_gap_fill", coFloat).label("Filter out tiny gaps").category("Layers and Perimeters").side("mm")
        .mode(Advanced).def(F(0));
    add("gap_infill_speed", coFloats).label("Gap infill").category("Speed").side("mm/s").min(1).mode(Advanced)
        .def(Fs({30}));
    add("precise_z_height", coBool).label("Precise Z height").mode(Advanced).def(B(false));
    add("enable_arc_fitting", coBool).label("Arc fitting").mode(Advanced).def(B(false));
    add("gcode_add_line_number", coBool).label("Add line number").mode(Develop).def(B(false));
    add("scan_first_layer", coBool).label("Scan first layer").mode(Advanced).def(B(false));
    add("nozzle_type", coEnum).label("Nozzle type").mode(Advanced).names(ConfigOptionEnum<NozzleType>::name_map())
        .choices_from(nozzle_type_entries).def(E<NozzleType>("undefine"));
    add("nozzle_hrc", coInt).label("Nozzle HRC").side("HRC").min(0).max(500).mode(Develop).def(I(0));
    add("printer_structure", coEnum).label("Printer structure").mode(Develop)
        .names(ConfigOptionEnum<PrinterStructure>::name_map())
        .choices({{"undefine", "Undefine"}, {"corexy", "CoreXY"}, {"i3", "I3"}, {"hbot", "Hbot"}, {"delta", "Delta"}})
        .def(E<PrinterStructure>("undefine"));
    add("best_object_pos", coPoint).label("Best object position").mode(Advanced).def(PT(0.5, 0.5));
    add("auxiliary_fan", coBool).label("Auxiliary part cooling fan").mode(Advanced).def(B(false));
    add("fan_speedup_time", coFloat).side("s").mode(Advanced).def(F(0));
    add("fan_speedup_overhangs", coBool).label("Only overhangs").mode(Advanced).def(B(true));
    add("fan_kickstart", coFloat).label("Fan kick-start time").side("s").min(0).mode(Advanced).def(F(0));
    add("time_cost", coFloat).label("Time cost").side("money/h").min(0).mode(Advanced).def(F(0));
    add("support_chamber_temp_control", coBool).label("Support control chamber temperature").mode(Develop).def(B(true));
    add("support_air_filtration", coBool).label("Support air filtration").mode(Develop).def(B(true));
    add("gcode_flavor", coEnum).label("G-code flavor").mode(Advanced).names(ConfigOptionEnum<GCodeFlavor>::name_map())
        .choices({{"marlin", "Marlin(legacy)"}, {"klipper", "Klipper"}, {"reprapfirmware", "RepRapFirmware"},
                  {"marlin2", "Marlin 2"}})
        .def(E<GCodeFlavor>("marlin"));
    add("pellet_modded_printer", coBool).label("Pellet Modded Printer").def(B(false));
    add("support_multi_bed_types", coBool).label("Support multi bed types").def(B(false));
    add("gcode_label_objects", coBool).label("Label objects").mode(Advanced).def(B(true));
    add("exclude_object", coBool).label("Exclude objects").mode(Advanced).def(B(false));
    add("gcode_comments", coBool).label("Verbose G-code").mode(Advanced).def(B(false));
}

void define_sparse_infill_options(const RowAdder &add)
{
    add("infill_combination", coBool).label("Infill combination").category("Strength").mode(Advanced).def(B(false));
    add("infill_shift_step", coFloat).label("Infill shift step").category("Strength").side("mm").min(0).max(10)
        .mode(Advanced).def(F(0.4));
    add("sparse_infill_rotate_template", coString).label("Sparse infill rotation template").category("Strength")
        .side("°").mode(Advanced).def(S(""));
    add("solid_infill_rotate_template", coString).label("Solid infill rotation template").category("Strength")
        .side("°").mode(Advanced).def(S(""));
    add("skeleton_infill_density", coPercent).label("Skeleton infill density").category("Strength").side("%").min(0)
        .max(100).mode(Advanced).def(P(25));
    add("skin_infill_density", coPercent).label("Skin infill density").category("Strength").side("%").min(0).max(100)
        .mode(Advanced).def(P(25));
    add("skin_infill_depth", coFloat).label("Skin infill depth").category("Strength").side("mm").min(0).max(100)
        .mode(Advanced).def(F(2));
    add("infill_lock_depth", coFloat).label("Infill lock depth").category("Strength").side("mm").min(0).max(100)
        .mode(Advanced).def(F(1));
    add("skin_infill_line_width", coFloatOrPercent).label("Skin line width").category("Strength").side("mm")
        .percent_of("nozzle_diameter").min(0).mode(Advanced).def(FP(100, true));
    add("skeleton_infill_line_width", coFloatOrPercent).label("Skeleton line width").category("Strength").side("mm")
        .percent_of("nozzle_diameter").min(0).mode(Advanced).def(FP(100, true));
    add("symmetric_infill_y_axis", coBool).label("Symmetric infill Y axis").category("Strength").mode(Advanced)
        .def(B(false));
    add("infill_combination_max_layer_height", coFloatOrPercent).label("Infill combination - Max layer height")
        .category("Strength").side("mm or %").min(0).mode(Advanced).def(FP(100, true));
    add("sparse_infill_filament", coInt).label("Infill").category("Extruders").min(1).mode(Advanced).gui_type(1)
        .def(I(1));
    add("sparse_infill_line_width", coFloatOrPercent).label("Sparse infill").category("Quality").side("mm or %")
        .percent_of("nozzle_diameter").min(0).max(1000).plain_limit(10).mode(Advanced).def(FP(0, false));
    add("infill_wall_overlap", coPercent).label("Infill/Wall overlap").category("Strength").side("%")
        .percent_of("inner_wall_line_width").mode(Advanced).def(P(15));
    add("top_bottom_infill_wall_overlap", coPercent).label("Top/Bottom solid infill/wall overlap").category("Strength")
        .side("%").percent_of("inner_wall_line_width").mode(Advanced).def(P(25));
    add("sparse_infill_speed", coFloats).label("Sparse infill").category("Speed").side("mm/s").min(1).mode(Advanced)
        .def(Fs({100}));
}

// Preset inheritance, multi-material region width, interlocking beams, a calibration order flag.
void define_multi_material_region_options(const RowAdder &add)
{
    add("inherits", coString).label("Inherits profile").no_cli().full_width().height(5).def(S(""));
    add("inherits_group", coStrings).no_cli().def(Ss({}));
    add("interface_shells", coBool).label("Interface shells").category("Quality").mode(Advanced).def(B(false));
    add("mmu_segmented_region_max_width", coFloat).label("Maximum width of a segmented region").category("Advanced")
        .side("mm").min(0).mode(Advanced).def(F(0));
    add("mmu_segmented_region_interlocking_depth", coFloat).label("Interlocking depth of a segmented region")
        .category("Advanced").side("mm").min(0).mode(Advanced).def(F(0));
    add("interlocking_beam", coBool).label("Use beam interlocking").category("Advanced").mode(Advanced).def(B(false));
    add("interlocking_beam_width", coFloat).label("Interlocking beam width").category("Advanced").side("mm").min(0)
        .mode(Advanced).def(F(0.8));
    add("interlocking_orientation", coFloat).label("Interlocking direction").category("Advanced").side("°").min(0)
        .max(360).mode(Advanced).def(F(22.5));
    add("interlocking_beam_layer_count", coInt).label("Interlocking beam layers").category("Advanced").min(1)
        .mode(Advanced).def(I(2));
    add("interlocking_depth", coInt).label("Interlocking depth").category("Advanced").min(1).mode(Advanced).def(I(2));
    add("interlocking_boundary_avoidance", coInt).label("Interlocking boundary avoidance").category("Advanced").min(0)
        .mode(Advanced).def(I(2));
    add("calib_flowrate_topinfill_special_order", coBool).mode(Develop).def(B(false));
}

void define_ironing_options(const RowAdder &add)
{
    add("ironing_type", coEnum).label("Ironing Type").category("Quality").mode(Advanced)
        .names(ConfigOptionEnum<IroningType>::name_map())
        .choices({{"no ironing", "No ironing"}, {"top", "Top surfaces"}, {"topmost", "Topmost surface"},
                  {"solid", "All solid layer"}})
        .def(E<IroningType>("no ironing"));
    add("ironing_pattern", coEnum).label("Ironing Pattern").category("Quality").mode(Advanced)
        .names(ConfigOptionEnum<InfillPattern>::name_map())
        .choices({{"rectilinear", "Rectilinear"}, {"concentric", "Concentric"}}).def(E<InfillPattern>("rectilinear"));
    add("ironing_flow", coPercent).label("Ironing flow").category("Quality").side("%").percent_of("layer_height")
        .min(0).max(100).mode(Advanced).def(P(10));
    add("ironing_spacing", coFloat).label("Ironing line spacing").category("Quality").side("mm").min(0).max(1)
        .mode(Advanced).def(F(0.1));
    add("ironing_inset", coFloat).label("Ironing inset").category("Quality").side("mm").min(0).max(100).mode(Advanced)
        .def(F(0));
    add("ironing_speed", coFloats).label("Ironing speed").category("Quality").side("mm/s").min(1).mode(Advanced)
        .def(Fs({20}));
    add("ironing_angle", coFloat).label("Ironing angle").category("Quality").side("°").min(-1).max(359).mode(Advanced)
        .def(F(-1));
}

// Layer change, time-lapse and pause G-code, machine limit emission, small area flow compensation, the scarf seam
// flag.
void define_custom_gcode_options(const RowAdder &add)
{
    add("layer_change_gcode", coString).label("Layer change G-code").mode(Advanced).multiline().full_width().height(5)
        .def(S(""));
    add("time_lapse_gcode", coString).label("Timelapse G-code").mode(Advanced).multiline().full_width().height(5)
        .def(S(""));
    add("silent_mode", coBool).label("Supports silent mode").mode(Develop).def(B(false));
    add("emit_machine_limits_to_gcode", coBool).label("Emit limits to G-code").category("Machine limits")
        .mode(Advanced).def(B(true));
    add("machine_pause_gcode", coString).label("Pause G-code").mode(Advanced).multiline().full_width().height(12)
        .def(S(""));
    add("template_custom_gcode", coString).label("Custom G-code").mode(Advanced).multiline().full_width().height(12)
        .def(S(""));
    add("small_area_infill_flow_compensation", coBool).label("Small area flow compensation (beta)").mode(Advanced)
        .def(B(false));
    add("small_area_infill_flow_compensation_model", coStrings).label("Flow Compensation Model")
        .gui_flags("serialized").mode(Advanced).multiline().full_width().height(15)
        .def(Ss({"0,0", "\n0.2,0.4444", "\n0.4,0.6145", "\n0.6,0.7059", "\n0.8,0.7619", "\n1.5,0.8571", "\n2,0.8889",
                 "\n3,0.9231", "\n5,0.9520", "\n10,1"}));
    add("has_scarf_joint_seam", coBool).mode(Advanced).def(B(false));
}

// Machine limits beyond the per-axis ones, and resonance avoidance.
void define_machine_limit_options(const RowAdder &add)
{
    add("machine_max_junction_deviation", coFloats).full_label("Maximum Junction Deviation").category("Machine limits")
        .side("mm").min(0).mode(Advanced).def(Fs({0, 0}));
    add("machine_min_extruding_rate", coFloats).full_label("Minimum speed for extruding").category("Machine limits")
        .side("mm/s").min(0).mode(Develop).def(Fs({0, 0}));
    add("machine_min_travel_rate", coFloats).full_label("Minimum travel speed").category("Machine limits").side("mm/s")
        .min(0).mode(Develop).def(Fs({0, 0}));
    add("machine_max_acceleration_extruding", coFloats).full_label("Maximum acceleration for extruding")
        .category("Machine limits").side("mm/s²").min(0).def(Fs({1500, 1250}));
    add("machine_max_acceleration_retracting", coFloats).full_label("Maximum acceleration for retracting")
        .category("Machine limits").side("mm/s²").min(0).def(Fs({1500, 1250}));
    add("machine_max_acceleration_travel", coFloats).full_label("Maximum acceleration for travel")
        .category("Machine limits").side("mm/s²").min(0).mode(Advanced).def(Fs({0, 0}));
    add("resonance_avoidance", coBool).label("Resonance avoidance").mode(Advanced).def(B(false));
    add("min_resonance_avoidance_speed", coFloat).label("Min").side("mm/s").min(0).mode(Advanced).def(F(70));
    add("max_resonance_avoidance_speed", coFloat).label("Max").side("mm/s").min(0).mode(Advanced).def(F(120));
}

// Fan speed range, layer height range, volumetric extrusion rate slope, cooling slowdown.
void define_fan_and_layer_height_options(const RowAdder &add)
{
    add("fan_max_speed", coFloats).label("Fan speed").side("%").min(0).max(100).def(Fs({100}));
    add("max_layer_height", coFloats).label("Max").side("mm").min(0).mode(Advanced).def(Fs({0}));
    add("max_volumetric_extrusion_rate_slope", coFloats).label("Extrusion rate smoothing").side("mm³/s²").min(0)
        .mode(Advanced).def(Fs({0}));
    add("max_volumetric_extrusion_rate_slope_segment_length", coFloats).label("Smoothing segment length").side("mm")
        .min(0).max(5).mode(Advanced).def(Fs({3}));
    add("extrusion_rate_smoothing_external_perimeter_only", coBools).label("Apply only on external features")
        .mode(Advanced).def(Bs({false}));
    add("fan_min_speed", coFloats).label("Fan speed").side("%").min(0).max(100).def(Fs({20}));
    add("additional_cooling_fan_speed", coInts).label("Fan speed").side("%").min(0).max(100).def(Is({0}));
    add("min_layer_height", coFloats).label("Min").side("mm").min(0).mode(Advanced).def(Fs({0.07}));
    add("slow_down_min_speed", coFloats).label("Min print speed").side("mm/s").min(0).mode(Advanced).def(Fs({10}));
}

// Nozzle diameter and volume, printer notes, host type, flow support and filament grouping.
void define_nozzle_and_host_options(const RowAdder &add)
{
    add("nozzle_diameter", coFloats).label("Nozzle diameter").side("mm").max(100).mode(Advanced).def(Fs({0.4}));
    add("notes", coString).label("Configuration notes").mode(Advanced).multiline().full_width().height(13).def(S(""));
    add("host_type", coEnum).label("Host Type").no_cli().mode(Advanced)
        .names(ConfigOptionEnum<PrintHostType>::name_map())
        .choices({{"meldorlink", "MeldorLink"}, {"meldorconnect", "MeldorConnect"}, {"octoprint", "Octo/Klipper"},
                  {"duet", "Duet"}, {"flashair", "FlashAir"}, {"astrobox", "AstroBox"}, {"repetier", "Repetier"},
                  {"mks", "MKS"}, {"esp3d", "ESP3D"}, {"crealityprint", "CrealityPrint"}, {"obico", "Obico"},
                  {"flashforge", "Flashforge"}, {"simplyprint", "SimplyPrint"}, {"elegoolink", "Elegoo Link"}})
        .def(E<PrintHostType>("octoprint"));
    add("nozzle_volume", coFloat).label("Nozzle volume").side("mm³").mode(Advanced).def(F(0));
    add("filament_volume_type", coEnums).label("Filament volume type").no_cli().mode(Develop)
        .names(ConfigOptionEnum<FlowType>::name_map()).choices({{"standard", "Standard"}, {"high_flow", "High flow"}})
        .def(Es(ConfigOptionEnum<FlowType>::name_map(), {"standard"}));
    add("nozzle_volume_type", coEnums).label("Nozzle volume type").no_cli().mode(Develop)
        .names(ConfigOptionEnum<FlowType>::name_map()).choices({{"standard", "Standard"}, {"high_flow", "High flow"}})
        .def(Es(ConfigOptionEnum<FlowType>::name_map(), {"standard"}));
    add("project_schema_version", coInt).label("Project schema version").no_cli().min(1).mode(Develop).def(I(1));
    add("filament_flow_support", coStrings).label("Filament flow support").no_cli().mode(Develop).def(Ss({"standard"}));
    add("process_flow_support", coStrings).label("Process flow support").no_cli().mode(Develop).def(Ss({"standard"}));
    add("printer_flow_support", coStrings).label("Printer flow support").no_cli().mode(Develop).def(Ss({"standard"}));
    add("filament_grouping_mode", coString).label("Filament grouping mode").no_cli().mode(Develop).def(S("standard"));
    add("filament_flow_step_size", coInts).label("Filament flow step size").no_cli().mode(Develop).def(Is({1}));
}

// Cooling tube and parking moves of a single-extruder tool change, ooze prevention, output file name.
void define_single_extruder_tool_change_options(const RowAdder &add)
{
    add("cooling_tube_retraction", coFloat).label("Cooling tube position").side("mm").min(0).mode(Advanced)
        .def(F(91.5));
    add("cooling_tube_length", coFloat).label("Cooling tube length").side("mm").min(0).mode(Advanced).def(F(5));
    add("high_current_on_filament_swap", coBool).label("High extruder current on filament swap").mode(Advanced)
        .def(B(false));
    add("parking_pos_retraction", coFloat).label("Filament parking position").side("mm").min(0).mode(Advanced)
        .def(F(92));
    add("extra_loading_move", coFloat).label("Extra loading distance").side("mm").mode(Advanced).def(F(-2));
    add("start_end_points", coPoints).label("Start end points").mode(Develop).readonly()
        .def(PTs({{30, -3}, {54, 245}}));
    add("reduce_infill_retraction", coBool).label("Reduce infill retraction").mode(Advanced).def(B(false));
    add("ooze_prevention", coBool).label("Enable").mode(Advanced).def(B(false));
    add("filename_format", coString).label("Filename format").mode(Advanced).full_width()
        .def(S("{input_filename_base}_{filament_type[initial_tool]}_{print_time}.gcode"));
}

// Printable overhangs, wall filament, inner walls and wall loops, post-processing scripts.
void define_overhang_and_inner_wall_options(const RowAdder &add)
{
    add("make_overhang_printable", coBool).label("Make overhangs printable").category("Quality").mode(Advanced)
        .def(B(false));
    add("make_overhang_printable_angle", coFloat).label("Make overhangs printable - Maximum angle").category("Quality")
        .side("°").min(0).max(90).mode(Advanced).def(F(55));
    add("make_overhang_printable_hole_size", coFloat).label("Make overhangs printable - Hole area").category("Quality")
        .side("mm²").min(0).mode(Advanced).def(F(0));
    add("detect_overhang_wall", coBool).label("Detect overhang wall").category("Quality").mode(Advanced).def(B(true));
    add("wall_filament", coInt).label("Walls").category("Extruders").min(1).mode(Advanced).gui_type(1).def(I(1));
    add("inner_wall_line_width", coFloatOrPercent).label("Inner wall").category("Quality").side("mm or %")
        .percent_of("nozzle_diameter").min(0).max(1000).plain_limit(10).mode(Advanced).def(FP(0, false));
    add("inner_wall_speed", coFloats).label("Inner wall").category("Speed").side("mm/s").min(1).mode(Advanced)
        .alias("perimeter_feed_rate").def(Fs({60}));
    add("wall_loops", coInt).label("Wall loops").category("Strength").min(0).max(1000).def(I(2));
    add("alternate_extra_wall", coBool).label("Alternate extra wall").category("Strength").mode(Advanced).def(B(false));
    add("post_process", coStrings).label("Post-processing Scripts").gui_flags("serialized").mode(Advanced).multiline()
        .full_width().height(6).def(Ss({}));
}

// Mixed filament colours and dithering.
void define_mixed_colour_options(const RowAdder &add)
{
    add("mixed_color_layer_height_a", coFloat).label("Dithering cadence height A").category("Others").side("mm").min(0)
        .mode(Advanced).def(F(0));
    add("mixed_color_layer_height_b", coFloat).label("Dithering cadence height B").category("Others").side("mm").min(0)
        .mode(Advanced).def(F(0));
    add("mixed_filament_gradient_mode", coBool).label("Height-weighted cadence").category("Others").mode(Advanced)
        .def(B(false));
    add("mixed_filament_height_lower_bound", coFloat).label("Local-Z lower height bound").category("Others").side("mm")
        .min(0).mode(Advanced).def(F(0.04));
    add("mixed_filament_height_upper_bound", coFloat).label("Local-Z upper height bound").category("Others").side("mm")
        .min(0).mode(Advanced).def(F(0.16));
    add("mixed_filament_advanced_dithering", coBool).label("Advanced dithering").category("Others").mode(Advanced)
        .def(B(false));
    add("mixed_filament_pointillism_pixel_size", coFloat).label("Pointillisme pixel size").category("Others")
        .side("mm").min(0).mode(Advanced).def(F(0));
    add("mixed_filament_pointillism_line_gap", coFloat).label("Pointillisme line gap").category("Others").side("mm")
        .min(0).mode(Advanced).def(F(0));
    add("mixed_filament_component_bias_enabled", coBool).label("Enable mixed filament bias").category("Others")
        .mode(Advanced).def(B(false));
    add("mixed_filament_surface_indentation", coFloat).label("Selective Expansion contraction").category("Others")
        .side("mm").min(-2).max(2).mode(Advanced).def(F(0));
    add("mixed_filament_region_collapse", coBool).label("Collapse same-color mixed regions").category("Others")
        .mode(Advanced).def(B(true));
    add("mixed_filament_definitions", coString).label("Mixed filament custom definitions").gui_flags("serialized")
        .mode(Advanced).def(S(""));
    add("dithering_z_step_size", coFloat).label("Dithering Z step size").category("Others").side("mm").min(0)
        .mode(Advanced).def(F(0));
    add("dithering_local_z_mode", coBool).label("Subdivide Mix Layer").category("Material").mode(Advanced)
        .def(B(false));
    add("dithering_local_z_whole_objects", coBool).label("Full domain").category("Others").mode(Advanced).def(B(false));
    add("dithering_local_z_infill", coBool).label("Apply subdivision to infill").category("Material").mode(Advanced)
        .def(B(false));
    add("dithering_local_z_direct_multicolor", coBool).label("Use direct multicolor Local-Z solver").category("Others")
        .mode(Advanced).def(B(false));
    add("dithering_step_painted_zones_only", coBool).label("Use step size in painted zones only").category("Others")
        .mode(Advanced).def(B(true));
}

void define_preset_identity_options(const RowAdder &add)
{
    add("printer_model", coString).label("Printer type").no_cli().def(S(""));
    add("printer_notes", coString).label("Printer notes").mode(Advanced).multiline().full_width().height(13).def(S(""));
    add("printer_variant", coString).label("Printer variant").no_cli().def(S(""));
    add("print_settings_id", coString).def(S(""));
    add("printer_settings_id", coString).def(S(""));
}

// Raft layers, then the slicing resolution.
void define_raft_options(const RowAdder &add)
{
    add("raft_contact_distance", coFloat).label("Raft contact Z distance").category("Support").side("mm").min(0)
        .mode(Advanced).def(F(0.1));
    add("raft_expansion", coFloat).label("Raft expansion").category("Support").side("mm").min(0).mode(Advanced)
        .def(F(1.5));
    add("raft_first_layer_density", coPercent).label("Initial layer density").category("Support").side("%").min(10)
        .max(100).mode(Advanced).def(P(90));
    add("raft_first_layer_expansion", coFloat).label("Initial layer expansion").category("Support").side("mm").min(-1)
        .mode(Advanced).def(F(-1));
    add("raft_layers", coInt).label("Raft layers").category("Support").side("layers").min(0).max(100).mode(Advanced)
        .def(I(0));
    add("resolution", coFloat).label("Resolution").side("mm").min(0).mode(Advanced).def(F(0.01));
}

// Retraction and z hop, then firmware retraction and two G-code output switches.
void define_retraction_options(const RowAdder &add)
{
    add("retraction_minimum_travel", coFloats).label("Travel distance threshold").side("mm").mode(Advanced)
        .def(Fs({2}));
    add("retract_before_wipe", coPercents).label("Retract amount before wipe").side("%").mode(Advanced).def(Ps({100}));
    add("retract_when_changing_layer", coBools).label("Retract when change layer").mode(Advanced).def(Bs({false}));
    add("retraction_length", coFloats).label("Length").full_label("Retraction Length").side("mm").def(Fs({0.8}));
    add("enable_long_retraction_when_cut", coInt).mode(Develop).def(I(0));
    add("long_retractions_when_cut", coBools).label("Long retraction when cut (beta)").mode(Develop).def(Bs({false}));
    add("retraction_distances_when_cut", coFloats).label("Retraction distance when cut").min(10).max(18).mode(Develop)
        .def(Fs({18}));
    add("retract_length_toolchange", coFloats).label("Retraction Length (Toolchange)")
        .full_label("Retraction Length (Toolchange)").side("mm").mode(Advanced).def(Fs({10}));
    add("z_hop", coFloats).label("Z-hop height").side("mm").min(0).max(5).def(Fs({0.4}));
    add("retract_lift_above", coFloats).label("Only lift Z above").side("mm").min(0).mode(Advanced).def(Fs({0}));
    add("retract_lift_below", coFloats).label("Only lift Z below").side("mm").min(0).mode(Advanced).def(Fs({0}));
    add("z_hop_types", coEnums).label("Z-hop type").mode(Advanced).names(ConfigOptionEnum<ZHopKind>::name_map())
        .choices({{"Auto Lift", "Auto"}, {"Normal Lift", "Normal"}, {"Slope Lift", "Slope"}, {"Spiral Lift", "Spiral"}})
        .def(Es(ConfigOptionEnum<ZHopKind>::name_map(), {"Slope Lift"}));
    add("z_hop_when_prime", coBools).label("Z hop when moving to tower").mode(Advanced).def(Bs({true}));
    add("travel_slope", coFloats).label("Traveling angle").side("°").min(1).max(90).mode(Advanced).def(Fs({3}));
    // Added again here: restamps the definition order, keeps every field.
    add("retract_lift_above", coFloats);
    add("retract_lift_below", coFloats);
    add("retract_lift_enforce", coEnums).label("On surfaces").mode(Advanced)
        .names(ConfigOptionEnum<LiftEnforceSurfaces>::name_map())
        .choices({{"All Surfaces", "All Surfaces"}, {"Top Only", "Top Only"}, {"Bottom Only", "Bottom Only"},
                  {"Top and Bottom", "Top and Bottom"}})
        .def(Es(ConfigOptionEnum<LiftEnforceSurfaces>::name_map(), {"All Surfaces"}));
    add("retract_restart_extra", coFloats).label("Extra length on restart").side("mm").mode(Advanced).def(Fs({0}));
    add("retract_restart_extra_toolchange", coFloats).label("Extra length on restart").side("mm").mode(Advanced)
        .def(Fs({0}));
    add("retraction_speed", coFloats).label("Retraction Speed").full_label("Retraction Speed").side("mm/s")
        .mode(Advanced).def(Fs({30}));
    add("deretraction_speed", coFloats).label("De-retraction Speed").full_label("De-retraction Speed").side("mm/s")
        .mode(Advanced).def(Fs({0}));
    add("use_firmware_retraction", coBool).label("Use firmware retraction").mode(Advanced).def(B(false));
    add("dvk_calib_mark_logo", coBool).label("Show auto-calibration marks").mode(Advanced).def(B(true));
    add("disable_m73", coBool).label("Disable set remaining print time").mode(Advanced).def(B(false));
}

// Seam placement and scarf joints.
void define_seam_options(const RowAdder &add)
{
    add("seam_position", coEnum).label("Seam position").category("Quality")
        .names(ConfigOptionEnum<SeamPosition>::name_map())
        .choices({{"nearest", "Nearest"}, {"aligned", "Aligned"}, {"aligned_back", "Aligned back"}, {"back", "Back"},
                  {"random", "Random"}})
        .def(E<SeamPosition>("aligned"));
    add("staggered_inner_seams", coBool).label("Staggered inner seams").mode(Advanced).def(B(false));
    add("seam_gap", coFloatOrPercent).label("Seam gap").side("mm or %").min(0).mode(Advanced).def(FP(10, true));
    add("seam_slope_type", coEnum).label("Scarf joint seam (beta)").mode(Advanced)
        .names(ConfigOptionEnum<SeamScarfType>::name_map())
        .choices({{"none", "None"}, {"external", "Contour"}, {"all", "Contour and hole"}})
        .def(E<SeamScarfType>("none"));
    add("seam_slope_conditional", coBool).label("Conditional scarf joint").mode(Advanced).def(B(false));
    add("scarf_angle_threshold", coInt).label("Conditional angle threshold").side("°").min(0).max(180).mode(Advanced)
        .def(I(155));
    add("scarf_overhang_threshold", coPercent).label("Conditional overhang threshold").category("Quality").side("%")
        .min(0).mode(Advanced).def(P(40));
    add("scarf_joint_speed", coFloatOrPercent).label("Scarf joint speed").category("Quality").side("mm/s or %").min(1)
        .mode(Advanced).def(FP(100, true));
    add("scarf_joint_flow_ratio", coFloat).label("Scarf joint flow ratio").max(2).mode(Develop).def(F(1));
    add("seam_slope_start_height", coFloatOrPercent).label("Scarf start height").side("mm or %")
        .percent_of("layer_height").min(0).mode(Advanced).def(FP(0, false));
    add("seam_slope_entire_loop", coBool).label("Scarf around entire wall").mode(Advanced).def(B(false));
    add("seam_slope_min_length", coFloat).label("Scarf length").side("mm").min(0).mode(Advanced).def(F(20));
    add("seam_slope_steps", coInt).label("Scarf steps").min(1).mode(Advanced).def(I(10));
    add("seam_slope_inner_walls", coBool).label("Scarf joint for inner walls").mode(Advanced).def(B(false));
}

void define_wipe_options(const RowAdder &add)
{
    add("role_based_wipe_speed", coBool).label("Role base wipe speed").mode(Advanced).def(B(true));
    add("wipe_on_loops", coBool).label("Wipe on loops").mode(Advanced).def(B(false));
    add("wipe_before_external_loop", coBool).label("Wipe before external loop").mode(Advanced).def(B(false));
    add("wipe_speed", coFloatOrPercent).label("Wipe speed").side("mm/s or %").percent_of("travel_speed").min(0)
        .mode(Advanced).def(FP(80, true));
}

void define_skirt_options(const RowAdder &add)
{
    add("skirt_distance", coFloat).label("Skirt distance").side("mm").min(0).max(60).mode(Advanced).def(F(2));
    add("skirt_start_angle", coFloat).label("Skirt start point").side("°").min(-180).max(180).mode(Advanced)
        .def(F(-135));
    add("skirt_height", coInt).label("Skirt height").side("layers").max(10000).def(I(1));
    add("single_loop_draft_shield", coBool).label("Single loop after first layer").mode(Advanced).def(B(false));
    add("draft_shield", coEnum).label("Draft shield").mode(Advanced).names(ConfigOptionEnum<DraftShield>::name_map())
        .choices({{"disabled", "Disabled"}, {"enabled", "Enabled"}}).def(E<DraftShield>("disabled"));
    add("skirt_type", coEnum).label("Skirt type").full_label("Skirt type").mode(Advanced)
        .names(ConfigOptionEnum<SkirtType>::name_map())
        .choices({{"combined", "Combined"}, {"perobject", "Per object"}}).def(E<SkirtType>("combined"));
    add("skirt_loops", coInt).label("Skirt loops").full_label("Skirt loops").min(0).max(10).def(I(1));
    add("skirt_speed", coFloat).label("Skirt speed").full_label("Skirt speed").side("mm/s").min(0).mode(Advanced)
        .def(F(50));
    add("min_skirt_length", coFloat).label("Skirt minimum extrusion length")
        .full_label("Skirt minimum extrusion length").side("mm").min(0).mode(Advanced).def(F(0));
}

// Layer time slowdown, solid infill, spiral vase mode, time-lapse type.
void define_solid_infill_and_spiral_options(const RowAdder &add)
{
    add("slow_down_layer_time", coFloats).label("Layer time").side("s").min(0).max(1000).def(Fs({5}));
    add("minimum_sparse_infill_area", coFloat).label("Minimum sparse infill threshold").category("Strength")
        .side("mm²").min(0).mode(Advanced).def(F(15));
    add("solid_infill_filament", coInt).label("Solid infill").category("Extruders").min(1).mode(Advanced).gui_type(1)
        .def(I(1));
    add("internal_solid_infill_line_width", coFloatOrPercent).label("Internal solid infill").category("Quality")
        .side("mm or %").percent_of("nozzle_diameter").min(0).max(1000).plain_limit(10).mode(Advanced)
        .def(FP(0, false));
    add("internal_solid_infill_speed", coFloats).label("Internal solid infill").category("Speed").side("mm/s").min(1)
        .mode(Advanced).def(Fs({100}));
    add("spiral_mode", coBool).label("Spiral vase").def(B(false));
    add("spiral_mode_smooth", coBool).label("Smooth Spiral").def(B(false));
    add("spiral_mode_max_xy_smoothing", coFloatOrPercent).label("Max XY Smoothing").side("mm or %")
        .percent_of("nozzle_diameter").min(0).max(1000).plain_limit(10).mode(Advanced).def(FP(200, true));
    add("spiral_starting_flow_ratio", coFloat).label("Spiral starting flow ratio").min(0).max(1).mode(Advanced)
        .def(F(0));
    add("spiral_finishing_flow_ratio", coFloat).label("Spiral finishing flow ratio").min(0).max(1).mode(Advanced)
        .def(F(0));
    add("timelapse_type", coEnum).label("Timelapse").names(ConfigOptionEnum<TimelapseType>::name_map())
        .choices({{"0", "Traditional"}, {"1", "Smooth"}}).def(E<TimelapseType>("0"));
}

// Standby and preheat temperatures, start G-code.
void define_preheat_options(const RowAdder &add)
{
    add("standby_temperature_delta", coInt).label("Temperature variation").side("∆℃").min(-1500).max(1500)
        .mode(Advanced).def(I(-5));
    add("preheat_time", coFloat).label("Preheat time").side("s").min(0).max(120).mode(Advanced).def(F(30));
    add("delta_temperature", coInt).label("Preheat delta temperature").side("∆°C").min(-50).max(50).mode(Advanced)
        .def(I(0));
    add("preheat_steps", coInt).label("Preheat steps").min(1).max(10).mode(Develop).def(I(1));
    add("machine_start_gcode", coString).label("Start G-code").mode(Advanced).multiline().full_width().height(12)
        .def(S("G28 ; home all axes\nG1 Z5 F5000 ; lift nozzle\n"));
    add("filament_start_gcode", coStrings).label("Start G-code").mode(Advanced).multiline().full_width().height(12)
        .def(Ss({" "}));
}

// Single-extruder multi-material and ramming, then slicing closing radius, slicing mode and z offset.
void define_multi_material_options(const RowAdder &add)
{
    add("single_extruder_multi_material", coBool).label("Single Extruder Multi Material").mode(Advanced).def(B(true));
    add("manual_filament_change", coBool).label("Manual Filament Change").mode(Advanced).def(B(false));
    add("purge_in_prime_tower", coBool).label("Purge in prime tower").mode(Advanced).def(B(true));
    add("enable_filament_ramming", coBool).label("Enable filament ramming").mode(Advanced).def(B(true));
    add("ramming_line_width_ratio", coFloat).label("Ramming line width ratio").mode(Advanced).def(F(2));
    add("enable_change_pressure_when_wiping", coBool).label("Enable change pressure advance when wiping")
        .mode(Advanced).def(B(true));
    add("ramming_pressure_advance_value", coFloat).label("Pressure advance value when ramming").mode(Advanced)
        .def(F(0));
    add("wipe_tower_no_sparse_layers", coBool).label("No sparse layers (beta)").mode(Develop).def(B(false));
    add("single_extruder_multi_material_priming", coBool).label("Prime all printing extruders").mode(Advanced)
        .def(B(false));
    add("slice_closing_radius", coFloat).label("Slice gap closing radius").category("Quality").side("mm").min(0)
        .mode(Advanced).def(F(0.049));
    add("slicing_mode", coEnum).label("Slicing Mode").category("Other").mode(Advanced)
        .names(ConfigOptionEnum<SlicingMode>::name_map())
        .choices({{"regular", "Regular"}, {"even_odd", "Even-odd"}, {"close_holes", "Close holes"}})
        .def(E<SlicingMode>("regular"));
    add("z_offset", coFloat).label("Z offset").side("mm").mode(Advanced).def(F(0));
}

// Supports, tree supports and support ironing.
void define_support_options(const RowAdder &add)
{
    add("enable_support", coBool).label("Enable support").category("Support").def(B(false));
    add("support_type", coEnum).label("Type").category("Support").names(ConfigOptionEnum<SupportType>::name_map())
        .choices({{"normal(auto)", "Normal (auto)"}, {"tree(auto)", "Tree (auto)"},
                  {"normal(manual)", "Normal (manual)"}, {"tree(manual)", "Tree (manual)"}})
        .def(E<SupportType>("normal(auto)"));
    add("support_object_xy_distance", coFloat).label("Support/object xy distance").category("Support").side("mm")
        .min(0).max(10).mode(Advanced).def(F(0.35));
    add("support_object_first_layer_gap", coFloat).label("Support/object first layer gap").category("Support")
        .side("mm").min(0).max(10).mode(Advanced).def(F(0.2));
    add("support_angle", coFloat).label("Pattern angle").category("Support").side("°").min(0).max(359).mode(Advanced)
        .def(F(0));
    add("support_on_build_plate_only", coBool).label("On build plate only").category("Support").def(B(false));
    add("support_critical_regions_only", coBool).label("Support critical regions only").category("Support")
        .mode(Advanced).def(B(false));
    add("support_remove_small_overhang", coBool).label("Remove small overhangs").category("Support").mode(Advanced)
        .def(B(true));
    add("support_top_z_distance", coFloat).label("Top Z distance").category("Support").side("mm").min(0).mode(Advanced)
        .def(F(0.2));
    add("support_bottom_z_distance", coFloat).label("Bottom Z distance").category("Support").side("mm").min(0)
        .mode(Advanced).def(F(0.2));
    add("enforce_support_layers", coInt).category("Support").side("layers").min(0).max(5000).mode(Develop).def(I(0));
    add("support_filament", coInt).label("Support/raft base").category("Support").min(0).gui_type(1).def(I(0));
    add("support_interface_not_for_body", coBool).label("Avoid interface filament for base").category("Support")
        .def(B(true));
    add("support_line_width", coFloatOrPercent).label("Support").category("Quality").side("mm or %")
        .percent_of("nozzle_diameter").min(0).max(1000).plain_limit(10).mode(Advanced).def(FP(0, false));
    add("support_interface_loop_pattern", coBool).label("Interface use loop pattern").category("Support")
        .mode(Advanced).def(B(false));
    add("support_interface_filament", coInt).label("Support/raft interface").category("Support").min(0).gui_type(1)
        .def(I(0));
    add("support_interface_top_layers", coInt).label("Top interface layers").category("Support").side("layers").min(0)
        .mode(Advanced).gui_type(1).choices({{"0", "0"}, {"1", "1"}, {"2", "2"}, {"3", "3"}}).def(I(3));
    add("support_interface_bottom_layers", coInt).label("Bottom interface layers").category("Support").side("layers")
        .min(-1).mode(Advanced).gui_type(1)
        .choices({{"-1", "Same as top"}, {"0", "0"}, {"1", "1"}, {"2", "2"}, {"3", "3"}}).def(I(0));
    add("support_interface_spacing", coFloat).label("Top interface spacing").category("Support").side("mm").min(0)
        .mode(Advanced).def(F(0.5));
    add("support_interface_min_area", coFloat).label("Minimum Support Contact Area").category("Support").side("mm²")
        .min(0).mode(Advanced).gui_type(2).choices({{"0", "0"}, {"0.25", "0.25"}, {"0.64", "0.64"}, {"1", "1"}})
        .def(F(0.25));
    add("support_bottom_interface_spacing", coFloat).label("Bottom interface spacing").category("Support").side("mm")
        .min(0).mode(Advanced).def(F(0.5));
    add("support_interface_speed", coFloats).label("Support interface").category("Speed").side("mm/s").min(1)
        .mode(Advanced).def(Fs({80}));
    add("support_base_pattern", coEnum).label("Base pattern").category("Support").mode(Advanced)
        .names(ConfigOptionEnum<SupportMaterialPattern>::name_map())
        .choices({{"default", "Default"}, {"rectilinear", "Rectilinear"}, {"rectilinear-grid", "Rectilinear grid"},
                  {"honeycomb", "Honeycomb"}, {"lightning", "Lightning"}, {"hollow", "Hollow"}})
        .def(E<SupportMaterialPattern>("default"));
    add("support_interface_pattern", coEnum).label("Interface pattern").category("Support").mode(Advanced)
        .names(ConfigOptionEnum<SupportMaterialInterfacePattern>::name_map())
        .choices({{"auto", "Default"}, {"rectilinear", "Rectilinear"}, {"concentric", "Concentric"},
                  {"rectilinear_interlaced", "Rectilinear Interlaced"}, {"grid", "Grid"}})
        .def(E<SupportMaterialInterfacePattern>("auto"));
    add("support_base_pattern_spacing", coFloat).label("Base pattern spacing").category("Support").side("mm").min(0)
        .mode(Advanced).def(F(2.5));
    add("support_expansion", coFloat).label("Normal Support expansion").category("Support").side("mm").mode(Advanced)
        .def(F(0));
    add("support_speed", coFloats).label("Support").category("Speed").side("mm/s").min(1).mode(Advanced).def(Fs({80}));
    add("support_style", coEnum).label("Style").category("Support").mode(Advanced)
        .names(ConfigOptionEnum<SupportMaterialStyle>::name_map())
        .choices({{"default", "Default (Grid/Organic)"}, {"grid", "Grid"}, {"snug", "Snug"}, {"organic", "Organic"},
                  {"tree_slim", "Tree Slim"}, {"tree_strong", "Tree Strong"}, {"tree_hybrid", "Tree Hybrid"}})
        .def(E<SupportMaterialStyle>("default"));
    add("independent_support_layer_height", coBool).label("Independent support layer height").category("Support")
        .mode(Advanced).def(B(false));
    add("support_threshold_angle", coInt).label("Threshold angle").category("Support").side("°").min(1).max(90)
        .def(I(30));
    add("support_threshold_overlap", coFloatOrPercent).label("Threshold overlap").category("Support").side("mm or %")
        .min(0).max(100).plain_limit(0.5).def(FP(50, true));
    add("tree_support_branch_angle", coFloat).label("Tree support branch angle").category("Support").side("°").min(0)
        .max(60).mode(Advanced).def(F(40));
    add("tree_support_branch_angle_organic", coFloat).label("Tree support branch angle").category("Support").side("°")
        .min(0).max(60).mode(Advanced).def(F(40));
    add("tree_support_transition_layers", coInt).label("Tree support transition layers").category("Support")
        .side("layers").min(0).max(3).mode(Advanced).def(I(2));
    add("support_transition_perimeter", coBool).label("Support transition perimeter").category("Support")
        .mode(Advanced).def(B(true));
    add("support_transition_speed", coFloats).label("Support transition speed").category("Speed").side("mm/s").min(1)
        .mode(Advanced).def(Fs({50}));
    add("support_transition_flow_ratio", coFloatOrPercent).label("Support transition flow ratio").category("Support")
        .side("%").min(0).max(2).mode(Advanced).def(FP(1, false));
    add("tree_support_angle_slow", coFloat).label("Preferred Branch Angle").category("Support").side("°").min(10)
        .max(85).mode(Advanced).def(F(25));
    add("tree_support_branch_distance", coFloat).label("Tree support branch distance").category("Support").side("mm")
        .min(1).max(10).mode(Advanced).def(F(5));
    add("tree_support_branch_distance_organic", coFloat).label("Tree support branch distance").category("Support")
        .side("mm").min(1).max(10).mode(Advanced).def(F(1));
    add("tree_support_top_rate", coPercent).label("Branch Density").category("Support").side("%").min(5)
        .plain_limit(35).mode(Advanced).def(P(30));
    add("tree_support_adaptive_layer_height", coBool).label("Adaptive layer height").category("Quality").def(B(true));
    add("tree_support_auto_brim", coBool).label("Auto brim width").category("Quality").def(B(true));
    add("tree_support_brim_width", coFloat).label("Tree support brim width").category("Quality").min(0).def(F(3));
    add("tree_support_tip_diameter", coFloat).label("Tip Diameter").category("Support").side("mm").min(0).max(100)
        .mode(Advanced).def(F(0.8));
    add("tree_support_branch_diameter", coFloat).label("Tree support branch diameter").category("Support").side("mm")
        .min(1).max(10).mode(Advanced).def(F(5));
    add("tree_support_branch_diameter_angle", coFloat).label("Branch Diameter Angle").category("Support").side("°")
        .min(0).max(15).mode(Advanced).def(F(5));
    add("tree_support_branch_diameter_organic", coFloat).label("Tree support branch diameter").category("Support")
        .side("mm").min(1).max(10).mode(Advanced).def(F(2));
    add("tree_support_wall_count", coInt).label("Support wall loops").category("Support").min(0).max(2).mode(Advanced)
        .def(I(0));
    add("tree_support_with_infill", coBool).label("Tree support with infill").category("Support").mode(Advanced)
        .def(B(false));
    add("support_ironing", coBool).label("Ironing Support Interface").category("Support").mode(Advanced).def(B(false));
    add("support_ironing_pattern", coEnum).label("Support Ironing Pattern").category("Support").mode(Advanced)
        .names(ConfigOptionEnum<InfillPattern>::name_map())
        .choices({{"rectilinear", "Rectilinear"}, {"concentric", "Concentric"}}).def(E<InfillPattern>("rectilinear"));
    add("support_ironing_flow", coPercent).label("Support Ironing flow").category("Support").side("%")
        .percent_of("layer_height").min(0).max(100).mode(Advanced).def(P(10));
    add("support_ironing_spacing", coFloat).label("Support Ironing line spacing").category("Support").side("mm").min(0)
        .max(1).mode(Advanced).def(F(0.1));
}

// Chamber and nozzle temperatures, the head wrap zone, thin walls, filament and role change G-code.
void define_temperature_options(const RowAdder &add)
{
    add("activate_chamber_temp_control", coBools).label("Activate temperature control").def(Bs({false}));
    add("chamber_temperature", coInts).label("Chamber temperature").full_label("Chamber temperature").side("℃").min(0)
        .max(1500).def(Is({0}));
    add("nozzle_temperature", coInts).label("Other layers").full_label("Nozzle temperature").side("℃").min(0).max(1500)
        .def(Is({200}));
    add("nozzle_temperature_range_low", coInts).label("Min").side("℃").min(0).max(1500).def(Is({190}));
    add("nozzle_temperature_range_high", coInts).label("Max").side("℃").min(0).max(1500).def(Is({240}));
    add("head_wrap_detect_zone", coPoints).label("Head wrap detect zone").mode(Develop).def(PTs({}));
    add("detect_thin_wall", coBool).label("Detect thin wall").category("Strength").mode(Advanced).def(B(false));
    add("change_filament_gcode", coString).label("Change filament G-code").mode(Advanced).multiline().full_width()
        .height(5).def(S(""));
    add("change_extrusion_role_gcode", coString).label("Change extrusion role G-code").mode(Advanced).multiline()
        .full_width().height(5).def(S(""));
}

// Top surfaces and shells, travel speed, wipe.
void define_top_surface_and_travel_options(const RowAdder &add)
{
    add("top_surface_line_width", coFloatOrPercent).label("Top surface").category("Quality").side("mm or %")
        .percent_of("nozzle_diameter").min(0).max(1000).plain_limit(10).mode(Advanced).def(FP(0, false));
    add("top_surface_speed", coFloats).label("Top surface").category("Speed").side("mm/s").min(1).mode(Advanced)
        .def(Fs({100}));
    add("top_shell_layers", coInt).label("Top shell layers").full_label("Top solid layers").category("Strength")
        .side("layers").min(0).def(I(4));
    add("top_shell_thickness", coFloat).label("Top shell thickness").full_label("Top shell thickness")
        .category("Strength").side("mm").min(0).def(F(0.6));
    add("top_color_penetration_layers", coInt).label("Top paint penetration layers").category("Strength")
        .side("layers").min(0).def(I(4));
    add("top_surface_density", coPercent).label("Top surface density").category("Strength").side("%").min(0).max(100)
        .def(P(100));
    add("bottom_surface_density", coPercent).label("Bottom surface density").category("Strength").side("%").min(10)
        .max(100).def(P(100));
    add("travel_speed", coFloats).label("Travel").side("mm/s").min(1).mode(Advanced).def(Fs({120}));
    add("travel_speed_z", coFloat).side("mm/s").min(0).mode(Develop).def(F(0));
    add("wipe", coBools).label("Wipe while retracting").mode(Advanced).def(Bs({false}));
    add("wipe_distance", coFloats).label("Wipe Distance").side("mm").min(0).mode(Advanced).def(Fs({1}));
}

// Prime tower, flushing, idle temperature and the filament's tower settings.
void define_wipe_tower_options(const RowAdder &add)
{
    add("enable_prime_tower", coBool).label("Enable").def(B(false));
    add("enable_tower_interface_features", coBool).label("Enable tower interface features").mode(Develop).def(B(false));
    add("enable_tower_interface_cooldown_during_tower", coBool)
        .label("Cool down from interface boost during prime tower").mode(Develop).def(B(false));
    add("flush_volumes_vector", coFloats).label("Purging volumes - load/unload volumes")
        .def(Fs({140, 140, 140, 140, 140, 140, 140, 140}));
    add("flush_volumes_matrix", coFloats).label("Purging volumes")
        .def(Fs({0, 280, 280, 280, 280, 0, 280, 280, 280, 280, 0, 280, 280, 280, 280, 0}));
    add("flush_multiplier", coFloat).label("Flush multiplier").def(F(0.3));
    add("prime_volume", coFloat).label("Prime volume").side("mm³").min(1).def(F(45));
    add("wipe_tower_x", coFloats).mode(Develop).def(Fs({15}));
    add("wipe_tower_y", coFloats).mode(Develop).def(Fs({220}));
    add("prime_tower_width", coFloat).label("Width").side("mm").min(2).def(F(60));
    add("wipe_tower_rotation_angle", coFloat).label("Wipe tower rotation angle").side("°").mode(Advanced).def(F(0));
    add("prime_tower_brim_width", coFloat).label("Brim width").side("mm").min(0).mode(Advanced).def(F(3));
    add("prime_tower_brim_chamfer", coBool).label("Brim chamfer").mode(Develop).def(B(true));
    add("prime_tower_brim_chamfer_max_width", coFloat).label("Max chamfer width").side("mm").min(0).mode(Develop)
        .def(F(4));
    add("wipe_tower_cone_angle", coFloat).label("Stabilization cone apex angle").side("°").min(0).max(90)
        .mode(Advanced).def(F(30));
    add("wipe_tower_max_purge_speed", coFloat).label("Max speed").side("mm/s").min(10).mode(Advanced).def(F(90));
    add("wipe_tower_wall_type", coEnum).label("Wall type").mode(Advanced)
        .names(ConfigOptionEnum<WipeTowerWallType>::name_map())
        .choices({{"rectangle", "Rectangle"}, {"cone", "Cone"}, {"rib", "Rib"}}).def(E<WipeTowerWallType>("rectangle"));
    add("wipe_tower_extra_rib_length", coFloat).label("Extra rib length").side("mm").max(300).mode(Advanced).def(F(0));
    add("wipe_tower_rib_width", coFloat).label("Rib width").side("mm").min(0).mode(Advanced).def(F(8));
    add("wipe_tower_fillet_wall", coBool).label("Fillet wall").mode(Advanced).def(B(true));
    add("wipe_tower_filament", coInt).label("Wipe tower").category("Extruders").min(0).mode(Advanced).gui_type(1)
        .def(I(0));
    add("wipe_tower_wall_gap", coBool).label("Wall gap").mode(Advanced).def(B(true));
    add("prime_tower_enable_framework", coBool).label("Internal ribs").mode(Advanced).def(B(false));
    add("wiping_volumes_extruders", coFloats).label("Purging volumes - load/unload volumes")
        .def(Fs({70, 70, 70, 70, 70, 70, 70, 70, 70, 70}));
    add("flush_into_infill", coBool).label("Flush into objects' infill").category("Flush options").def(B(false));
    add("flush_into_support", coBool).label("Flush into objects' support").category("Flush options").def(B(true));
    add("flush_into_objects", coBool).label("Flush into this object").category("Flush options").def(B(false));
    add("wipe_tower_bridging", coFloat).label("Maximal bridging distance").side("mm").mode(Advanced).def(F(10));
    add("wipe_tower_extra_spacing", coPercent).label("Wipe tower purge lines spacing").side("%").min(100).max(300)
        .mode(Advanced).def(P(100));
    add("wipe_tower_extra_flow", coPercent).label("Extra flow for purging").side("%").min(100).max(300).mode(Advanced)
        .def(P(100));
    add("local_z_wipe_tower_purge_lines", coFloat).label("Local-Z mini wipe lines").side("lines").min(1).mode(Advanced)
        .def(F(3));
    add("idle_temperature", coInts).label("Idle temperature").side("℃").min(0).max(1500).def(Is({0}));
    add("filament_tower_ironing_area", coFloats).label("Tower ironing area").side("mm²").min(0).mode(Develop)
        .def(Fs({4}));
    add("filament_adhesiveness_category", coInts).label("Adhesiveness Category").min(0).mode(Develop).def(Is({100}));
}

// Hole and contour compensation, polyholes, thumbnails, relative extrusion.
void define_hole_and_thumbnail_options(const RowAdder &add)
{
    add("xy_hole_compensation", coFloat).label("X-Y hole compensation").category("Quality").side("mm").mode(Advanced)
        .def(F(0));
    add("xy_contour_compensation", coFloat).label("X-Y contour compensation").category("Quality").side("mm")
        .mode(Advanced).def(F(0));
    add("hole_to_polyhole", coBool).label("Convert holes to polyholes").category("Quality").mode(Advanced)
        .def(B(false));
    add("hole_to_polyhole_threshold", coFloatOrPercent).label("Polyhole detection margin").category("Quality")
        .side("mm or %").plain_limit(10).mode(Advanced).def(FP(0.01, false));
    add("hole_to_polyhole_twisted", coBool).label("Polyhole twist").category("Quality").mode(Advanced).def(B(true));
    add("thumbnails", coString).label("G-code thumbnails").mode(Advanced).gui_type(7).def(S("48x48/PNG,300x300/PNG"));
    add("thumbnails_format", coEnum).label("Format of G-code thumbnails").mode(Advanced)
        .names(ConfigOptionEnum<GCodeThumbnailsFormat>::name_map())
        .choices({{"PNG", "PNG"}, {"JPG", "JPG"}, {"QOI", "QOI"}, {"BTT_TFT", "BTT TT"}, {"COLPIC", "ColPic"}})
        .def(E<GCodeThumbnailsFormat>("PNG"));
    add("use_relative_e_distances", coBool).label("Use relative E distances").mode(Advanced).def(B(true));
}

// Wall generator and its bead widths.
void define_wall_generator_options(const RowAdder &add)
{
    add("wall_generator", coEnum).label("Wall generator").category("Quality").mode(Advanced)
        .names(ConfigOptionEnum<PerimeterGeneratorType>::name_map())
        .choices({{"classic", "Classic"}, {"arachne", "Arachne"}}).def(E<PerimeterGeneratorType>("arachne"));
    add("wall_transition_length", coPercent).label("Wall transition length").category("Quality").side("%").min(0)
        .mode(Advanced).def(P(100));
    add("wall_transition_filter_deviation", coPercent).label("Wall transitioning filter margin").category("Quality")
        .side("%").min(0).mode(Advanced).def(P(25));
    add("wall_transition_angle", coFloat).label("Wall transitioning threshold angle").category("Quality").side("°")
        .min(1).max(59).mode(Advanced).def(F(10));
    add("wall_distribution_count", coInt).label("Wall distribution count").category("Quality").min(1).mode(Advanced)
        .def(I(1));
    add("min_feature_size", coPercent).label("Minimum feature size").category("Quality").side("%").min(0)
        .mode(Advanced).def(P(25));
    add("min_length_factor", coFloat).label("Minimum wall length").category("Quality").side("mm").min(0).max(25)
        .mode(Advanced).def(F(0.5));
    add("initial_layer_min_bead_width", coPercent).label("First layer minimum wall width").category("Quality")
        .side("%").min(0).mode(Advanced).def(P(85));
    add("min_bead_width", coPercent).label("Minimum wall width").category("Quality").side("%").min(0).mode(Advanced)
        .def(P(85));
}

void define_narrow_solid_infill_option(const RowAdder &add)
{
    add("detect_narrow_internal_solid_infill", coBool).label("Detect narrow internal solid infill")
        .category("Strength").mode(Advanced).def(B(true));
}

} // namespace

// The per-axis machine limits and the filament retraction overrides are added
// where their ordinals belong.
void PrintConfigDefinitions::define_fff_options()
{
    const RowAdder add(*this);
    define_bed_plate_options(add);
    define_layer_sequence_options(add);
    define_profile_options(add);
    define_machine_options(add);
    define_cooling_and_pressure_advance_options(add);
    define_filament_options(add);
    define_shell_and_bridge_options(add);
    define_overhang_speed_options(add);
    define_brim_options(add);
    define_bridge_and_surface_pattern_options(add);
    define_outer_wall_options(add);
    define_infill_direction_options(add);
    define_acceleration_and_jerk_options(add);
    define_initial_layer_and_fan_options(add);
    define_fuzzy_skin_options(add);
    define_printer_options(add);
    define_sparse_infill_options(add);
    define_multi_material_region_options(add);
    define_ironing_options(add);
    define_custom_gcode_options(add);
    this->define_machine_axis_limits();
    define_machine_limit_options(add);
    define_fan_and_layer_height_options(add);
    define_nozzle_and_host_options(add);
    define_single_extruder_tool_change_options(add);
    define_overhang_and_inner_wall_options(add);
    define_mixed_colour_options(add);
    define_preset_identity_options(add);
    define_raft_options(add);
    define_retraction_options(add);
    define_seam_options(add);
    define_wipe_options(add);
    define_skirt_options(add);
    define_solid_infill_and_spiral_options(add);
    define_preheat_options(add);
    define_multi_material_options(add);
    define_support_options(add);
    define_temperature_options(add);
    define_top_surface_and_travel_options(add);
    define_wipe_tower_options(add);
    define_hole_and_thumbnail_options(add);
    define_wall_generator_options(add);
    this->derive_filament_retraction_options();
    define_narrow_solid_infill_option(add);
}

} // namespace Lamvex
// clang-format on
