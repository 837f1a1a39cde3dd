#include "GeneratorFixture.hpp"

#include "core/config/ConfigOptionScalars.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace Lamvex;
using namespace Lamvex::Testing;

namespace {

DynamicPrintConfig temperature_config()
{
    DynamicPrintConfig c = generator_config(gcfMarlinFirmware);
    const double d = unit_area_diameter();
    c.set_key_value("filament_diameter", new ConfigOptionFloats({d, d, d, d}));
    c.set_key_value("filament_type", new ConfigOptionStrings({"PLA", "PLA", "PETG", "PETG"}));
    c.set_key_value("nozzle_temperature_initial_layer", new ConfigOptionInts({210, 220, 230, 240}));
    c.set_key_value("idle_temperature", new ConfigOptionInts({0, 0, 0, 0}));
    c.set_key_value("curr_bed_type", new ConfigOptionEnum<BedType>(btPC));
    c.set_key_value("cool_plate_temp_initial_layer", new ConfigOptionInts({55, 60, 65, 70}));
    c.set_key_value("cool_plate_temp", new ConfigOptionInts({50, 55, 60, 65}));
    c.set_key_value("hot_plate_temp_initial_layer", new ConfigOptionInts({80, 80, 80, 80}));
    return c;
}

struct Temperatures
{
    explicit Temperatures(const DynamicPrintConfig &config, std::vector<unsigned int> filaments = {0, 1})
    {
        gen.apply_print_config(config);
        gen.assign_filaments(filaments);
        gen.reset_macro_state();
    }
    GCodeGenerator gen;
};

} // namespace

TEST(Temperatures, StartGCodeSetsTemperature)
{
    struct Case
    {
        const char *text;
        bool g10;
        bool found;
        int temperature;
    };
    // clang-format off
    const Case cases[] = {
        {"",                           false, false, -1},
        {"  M104 S215 ; heat\n",       false, true,  215},
        {"M109 S 220\n",               false, true,  220},
        {"G1 X0 ; M104 S215\n",        false, false, -1},
        {"M1040 S1\n",                 false, false, -1},
        {"M104 T1\n",                  false, true,  -1},
        {"M104 S200\r\nM109 S210\n",   false, true,  210},
        {"G10 P0 S210\n",              true,  true,  210},
        {"G10 P0\n",                   true,  false, -1},
        {"G10 P0 S210\n",              false, false, -1},
        {"M104 ; S215\n",              false, true,  -1},
    };
    // clang-format on
    for (const Case &c : cases) {
        const StartTemperature t = start_gcode_sets_temperature(c.text, 104, 109, c.g10);
        EXPECT_EQ(t.found, c.found) << c.text;
        EXPECT_EQ(t.temperature, c.temperature) << c.text;
    }
}

TEST(Temperatures, BedTemperatureKeys)
{
    EXPECT_EQ(bed_temperature_key(btPC, true), "cool_plate_temp_initial_layer");
    EXPECT_EQ(bed_temperature_key(btAdhera, false), "adhera_plate_temp");
    EXPECT_EQ(bed_temperature_key(btDefault, true), "");
    EXPECT_EQ(bed_temperature_key(99, false), "");
    // A plate without options of its own takes the high-temperature plate's.
    DynamicPrintConfig c = temperature_config();
    c.set_key_value("curr_bed_type", new ConfigOptionEnum<BedType>(btDefault));
    Temperatures t(c);
    EXPECT_EQ(t.gen.bed_temperature_for({0, 1}, true), 80);
}

TEST(Temperatures, BedCommandOnlyWhenTheStartGCodeLacksIt)
{
    Temperatures t(temperature_config());
    EXPECT_EQ(t.gen.bed_temperature_for({1, 3}, true), 70);
    EXPECT_EQ(t.gen.first_layer_bed_temperature({0, 1}, "G28\n", true),
              "M190 S60 ; set bed temperature and wait for it to be reached\n");
    Temperatures own(temperature_config());
    EXPECT_EQ(own.gen.first_layer_bed_temperature({0, 1}, "M190 S60\n", true), "");
    // The writer still knows the temperature: the same command is not repeated.
    EXPECT_EQ(own.gen.bed_temperature(60, true), "");
}

TEST(Temperatures, FirstLayerNozzleCommands)
{
    Temperatures plain(temperature_config());
    // Without ooze prevention one command, for the highest filament.
    EXPECT_EQ(plain.gen.first_layer_nozzle_temperatures({0, 1}, "", 0, false),
              "M104 S220 T1 ; set nozzle temperature\n");
    EXPECT_EQ(plain.gen.first_layer_nozzle_temperatures({0, 1}, "M109 S200", 0, false), "");

    DynamicPrintConfig c = temperature_config();
    c.set_key_value("ooze_prevention", new ConfigOptionBool(true));
    c.set_key_value("standby_temperature_delta", new ConfigOptionInt(-10));
    Temperatures ooze(c);
    EXPECT_EQ(ooze.gen.first_layer_nozzle_temperatures({0, 1}, "", 0, true),
              "M109 S210 T1 ; set nozzle temperature and wait for it to be reached\n"
              "M109 S210 T0 ; set nozzle temperature and wait for it to be reached\n");

    DynamicPrintConfig negative = temperature_config();
    negative.set_key_value("nozzle_temperature_initial_layer", new ConfigOptionInts({-20, 220, 230, 240}));
    Temperatures refused(negative);
    EXPECT_THROW((void)refused.gen.first_layer_nozzle_temperatures({0, 1}, "", 0, false), ExportError);
}

TEST(Temperatures, StartVariables)
{
    Temperatures t(temperature_config(), {0, 1, 2, 3});
    t.gen.publish_temperature_variables({1, 3});
    PlaceholderParser &p = t.gen.placeholder_parser();
    EXPECT_EQ(p.process("{bed_temperature_initial_layer_single} {bed_temperature[1]} {first_layer_temperature[3]}"),
              "70 55 240");
}

TEST(ExportVariables, PublishedForTheStartGCode)
{
    DynamicPrintConfig c = temperature_config();
    c.set_key_value("bed_mesh_min", new ConfigOptionPoint(Vector2d(0., 0.)));
    c.set_key_value("bed_mesh_max", new ConfigOptionPoint(Vector2d(250., 250.)));
    c.set_key_value("bed_mesh_probe_distance", new ConfigOptionPoint(Vector2d(50., 50.)));
    c.set_key_value("adaptive_bed_mesh_margin", new ConfigOptionFloat(0.));
    c.set_key_value("during_print_exhaust_fan_speed", new ConfigOptionInts({50}));
    for (GCodeFlavor flavor : {gcfMarlinFirmware, gcfKlipper}) {
        c.set_key_value("gcode_flavor", new ConfigOptionEnum<GCodeFlavor>(flavor));
        Temperatures t(c, {0, 3});
        ExportVariables in;
        in.initial_filament = 3;
        in.first_non_support_filament = 3;
        in.plan_filaments = {0, 3};
        in.used_filaments = {0, 3};
        in.first_layer_hull = {Vector2d(100., 100.), Vector2d(160., 100.), Vector2d(160., 160.), Vector2d(100., 160.)};
        in.plate_index = 0;
        t.gen.publish_export_variables(in);
        const std::string probes = flavor == gcfKlipper ? "4 4" : "3 3";
        EXPECT_EQ(t.gen.placeholder_parser().process(
                      "{initial_tool} {plate_number} {size(is_extruder_used)} {is_extruder_used[3]} "
                      "{is_extruder_used[1]} {bed_mesh_probe_count[0]} {bed_mesh_probe_count[1]} "
                      "{during_print_exhaust_fan_speed_num[0]} {first_layer_print_size[0]}"),
                  "3 01 64 true false " + probes + " 127 60");
    }
}

TEST(ExportVariables, ChamberCoolingMode)
{
    DynamicPrintConfig c = temperature_config();
    c.set_key_value("temperature_vitrification", new ConfigOptionInts({60, 45, 80, 100}));
    c.set_key_value("filament_is_high_temperature", new ConfigOptionBools({false, false, false, true}));
    Temperatures t(c);
    EXPECT_EQ(chamber_cooling_mode(t.gen.config(), {0, 1}), 2);
    EXPECT_EQ(chamber_cooling_mode(t.gen.config(), {0, 2}), 1);
    EXPECT_EQ(chamber_cooling_mode(t.gen.config(), {2, 3}), 0);
}
