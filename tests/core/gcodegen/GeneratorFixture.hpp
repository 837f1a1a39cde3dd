#ifndef LAMVEX_TESTS_GCODEGEN_GENERATORFIXTURE_HPP
#define LAMVEX_TESTS_GCODEGEN_GENERATORFIXTURE_HPP

// A generator over a small, round-numbered configuration: the filament's cross-section is 1 mm^2, so E
// equals the extruded volume, and every speed, retraction and lift is easy to read in the output.

#include "core/gcodegen/GCodeGenerator.hpp"

#include <cmath>
#include <vector>

namespace Lamvex::Testing {

// Diameter (mm) of a filament whose cross-section is exactly 1 mm^2.
inline double unit_area_diameter() { return std::sqrt(4. / 3.14159265358979323846); }

inline DynamicPrintConfig generator_config(GCodeFlavor flavor)
{
    DynamicPrintConfig c = DynamicPrintConfig::from_full_defaults();
    c.set_key_value("gcode_flavor", new ConfigOptionEnum<GCodeFlavor>(flavor));
    c.set_key_value("gcode_comments", new ConfigOptionBool(false));
    c.set_key_value("use_relative_e_distances", new ConfigOptionBool(false));
    c.set_key_value("use_firmware_retraction", new ConfigOptionBool(false));
    c.set_key_value("filament_diameter", new ConfigOptionFloats({unit_area_diameter()}));
    c.set_key_value("filament_flow_ratio", new ConfigOptionFloats({1.}));
    c.set_key_value("print_flow_ratio", new ConfigOptionFloat(1.));
    c.set_key_value("filament_max_volumetric_speed", new ConfigOptionFloats({0.}));
    c.set_key_value("travel_speed", new ConfigOptionFloats({100.}));
    c.set_key_value("travel_speed_z", new ConfigOptionFloat(10.));
    c.set_key_value("initial_layer_travel_speed", new ConfigOptionFloatsOrPercents({FloatOrPercent(100., true)}));
    c.set_key_value("outer_wall_speed", new ConfigOptionFloats({30.}));
    c.set_key_value("inner_wall_speed", new ConfigOptionFloats({40.}));
    c.set_key_value("sparse_infill_speed", new ConfigOptionFloats({50.}));
    c.set_key_value("initial_layer_speed", new ConfigOptionFloats({20.}));
    c.set_key_value("initial_layer_infill_speed", new ConfigOptionFloats({25.}));
    c.set_key_value("slow_down_layers", new ConfigOptionInts({0}));
    c.set_key_value("default_acceleration", new ConfigOptionFloats({0.}));
    c.set_key_value("default_jerk", new ConfigOptionFloats({0.}));
    c.set_key_value("retraction_length", new ConfigOptionFloats({0.8}));
    c.set_key_value("retract_length_toolchange", new ConfigOptionFloats({2.}));
    c.set_key_value("retraction_speed", new ConfigOptionFloats({40.}));
    c.set_key_value("deretraction_speed", new ConfigOptionFloats({20.}));
    c.set_key_value("retract_restart_extra", new ConfigOptionFloats({0.}));
    c.set_key_value("retraction_minimum_travel", new ConfigOptionFloats({1.}));
    c.set_key_value("retract_when_changing_layer", new ConfigOptionBools({true}));
    c.set_key_value("wipe", new ConfigOptionBools({false}));
    c.set_key_value("z_hop", new ConfigOptionFloats({0.}));
    c.set_key_value("z_offset", new ConfigOptionFloat(0.));
    c.set_key_value("enable_arc_fitting", new ConfigOptionBool(false));
    c.set_key_value("enable_overhang_bridge_fan", new ConfigOptionBools({false}));
    c.set_key_value("enable_pressure_advance", new ConfigOptionBools({false}));
    c.set_key_value("adaptive_pressure_advance", new ConfigOptionBools({false}));
    c.set_key_value("seam_gap", new ConfigOptionFloatOrPercent(0., false));
    c.set_key_value("small_perimeter_threshold", new ConfigOptionFloats({0.}));
    c.set_key_value("resonance_avoidance", new ConfigOptionBool(false));
    c.set_key_value("change_extrusion_role_gcode", new ConfigOptionString(""));
    c.set_key_value("manual_filament_change", new ConfigOptionBool(false));
    c.set_key_value("single_extruder_multi_material", new ConfigOptionBool(false));
    c.set_key_value("filament_start_gcode", new ConfigOptionStrings({""}));
    c.set_key_value("filament_end_gcode", new ConfigOptionStrings({""}));
    c.set_key_value("change_filament_gcode", new ConfigOptionString(""));
    return c;
}

// A generator with its filaments assigned and the first one active, on layer 1 at Z 0.4 (not the first layer),
// the first of ten layers it was told of.
struct GeneratorSetup
{
    explicit GeneratorSetup(const DynamicPrintConfig &config, std::vector<unsigned int> filaments = {0})
    {
        gen.apply_print_config(config);
        gen.set_cooling_markers(false);
        gen.assign_filaments(filaments);
        gen.reset_macro_state();
        (void)gen.switch_filament(filaments.front(), 0.);
        gen.set_layer(GCodeLayerInfo{1, 0.4, 0.2, 0});
        gen.set_nominal_z(0.4);
        gen.writer().set_on_first_layer(false);
        gen.set_layer_count(10);
        (void)gen.change_layer(0.4);
    }
    GCodeGenerator gen;
};

inline Point mm_point(double x, double y) { return Point::new_round(scale_(x), scale_(y)); }

// A path of `role` through the points (mm) with `mm3_per_mm`, 0.4 mm wide and 0.2 mm high.
inline ExtrusionPath mm_path(ExtrusionKind role, std::initializer_list<std::pair<double, double>> pts,
                             double mm3_per_mm = 0.05)
{
    ExtrusionPath p(role, mm3_per_mm, 0.4f, 0.2f);
    for (const auto &[x, y] : pts)
        p.polyline.points.push_back(mm_point(x, y));
    return p;
}

} // namespace Lamvex::Testing

#endif
