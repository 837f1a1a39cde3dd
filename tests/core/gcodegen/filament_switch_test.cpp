#include "GeneratorFixture.hpp"

#include "core/config/ConfigOptionScalars.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace Lamvex;
using namespace Lamvex::Testing;

namespace {

DynamicPrintConfig two_filament_config()
{
    DynamicPrintConfig c = generator_config(gcfMarlinFirmware);
    const double d = unit_area_diameter();
    c.set_key_value("filament_diameter", new ConfigOptionFloats({d, d, d}));
    c.set_key_value("nozzle_temperature", new ConfigOptionInts({210, 220, 230}));
    c.set_key_value("nozzle_temperature_initial_layer", new ConfigOptionInts({215, 225, 235}));
    c.set_key_value("flush_volumes_matrix", new ConfigOptionFloats({0., 400., 60., 0.}));
    c.set_key_value("flush_multiplier", new ConfigOptionFloat(1.));
    c.set_key_value("idle_temperature", new ConfigOptionInts({0, 0, 0}));
    return c;
}

// A fresh generator with filaments assigned but none active, before the first layer.
struct Fresh
{
    explicit Fresh(const DynamicPrintConfig &config, std::vector<unsigned int> filaments)
    {
        gen.apply_print_config(config);
        gen.set_cooling_markers(false);
        gen.assign_filaments(filaments);
        gen.reset_macro_state();
        gen.placeholder_parser().update_config(config);
    }
    GCodeGenerator gen;
};

} // namespace

TEST(FilamentSwitch, SwitchingToTheActiveFilamentWritesNothing)
{
    GeneratorSetup s(two_filament_config(), {0, 1});
    EXPECT_EQ(s.gen.switch_filament(0, 0.4), "");
    EXPECT_EQ(s.gen.toolchange_count(), 1);
}

TEST(FilamentSwitch, SingleFilamentPrintOnlySelects)
{
    DynamicPrintConfig c = generator_config(gcfMarlinFirmware);
    c.set_key_value("filament_start_gcode", new ConfigOptionStrings({"M117 start {filament_extruder_id}"}));
    Fresh f(c, {0});
    // No retraction, no end G-code, no tool command on a single-filament printer.
    EXPECT_EQ(f.gen.switch_filament(0, 0.), "M117 start 0\n");
    EXPECT_EQ(f.gen.toolchange_count(), 0);
}

TEST(FilamentSwitch, ChangeTemplateGetsTheSwitchVariables)
{
    DynamicPrintConfig c = two_filament_config();
    c.set_key_value(
        "change_filament_gcode",
        new ConfigOptionString("M117 {previous_extruder}>{next_extruder} n{toolchange_count} "
                               "t{old_filament_temp}/{new_filament_temp} f{flush_length} "
                               "{flush_length_1} {flush_length_3} {flush_length_4} e{new_filament_e_feedrate}"));
    c.set_key_value("filament_max_volumetric_speed", new ConfigOptionFloats({0., 2., 0.}));
    GeneratorSetup s(c, {0, 1});
    s.gen.set_last_pos(mm_point(5, 5));
    const std::string text = s.gen.switch_filament(1, 0.4);
    // 400 mm^3 over a 1 mm^2 filament: three parts (400 / 135 rounds to 3) of 133.33 mm.
    EXPECT_NE(text.find("M117 0>1 n2 t210/220 f400 133.333 133.333 0 e120\n"), std::string::npos) << text;
    // Retracted for the tool change first (the layer change left 0.8 mm retracted; the tool change pulls up
    // to 2 mm in all), the tool command after the template.
    EXPECT_EQ(text.rfind("G1 E-1.2 F2400\nG92 E0\nM117", 0), 0u) << text;
    EXPECT_NE(text.find(";_FORCE_RESUME_FAN_SPEED\nT1\nG92 E0\n"), std::string::npos) << text;
    EXPECT_EQ(s.gen.writer().current_extruder()->tool_id(), 1u);
    EXPECT_FALSE(s.gen.last_pos().has_value());
    EXPECT_FALSE(s.gen.writer().position_known());
}

TEST(FilamentSwitch, TemplateThatSelectsTheToolSuppressesTheCommand)
{
    struct Case
    {
        const char *templ;
        bool generated;
    };
    // clang-format off
    const Case cases[] = {
        {"  T1\nM400", false},
        {"; T1\nM400", true},
        {"T12", true},
    };
    // clang-format on
    for (const Case &c : cases) {
        DynamicPrintConfig config = two_filament_config();
        config.set_key_value("change_filament_gcode", new ConfigOptionString(c.templ));
        GeneratorSetup s(config, {0, 1});
        const std::string text = s.gen.switch_filament(1, 0.4);
        EXPECT_EQ(text.find("T1\nG92 E0\n") != std::string::npos, c.generated) << c.templ << "\n" << text;
    }
}

TEST(FilamentSwitch, ManualChangeSkipsTheTemplateOnlyAtTheFirstSwitch)
{
    DynamicPrintConfig c = two_filament_config();
    c.set_key_value("manual_filament_change", new ConfigOptionBool(true));
    c.set_key_value("change_filament_gcode", new ConfigOptionString("M600"));
    Fresh f(c, {0, 1});
    const std::string first = f.gen.switch_filament(0, 0.);
    EXPECT_EQ(first.find("M600"), std::string::npos) << first;
    EXPECT_NE(first.find("T0"), std::string::npos) << first;
    EXPECT_NE(f.gen.switch_filament(1, 0.).find("M600"), std::string::npos);
}

TEST(FilamentSwitch, StartGCodeToolIsThePreviousFilamentOnce)
{
    DynamicPrintConfig c = two_filament_config();
    c.set_key_value("change_filament_gcode", new ConfigOptionString("M117 {previous_extruder}"));
    Fresh f(c, {0, 1});
    f.gen.set_start_gcode_filament(1);
    EXPECT_NE(f.gen.switch_filament(0, 0.).find("M117 1\n"), std::string::npos);
    EXPECT_NE(f.gen.switch_filament(1, 0.).find("M117 0\n"), std::string::npos);
}

TEST(FilamentSwitch, FlushVolumeMatrixIndexIsBounded)
{
    // A 2 x 2 matrix while filament 2 is in use: its pairs have no entry and flush nothing, instead of
    // reading past the table (2 * 2 + 0) or another pair's entry.
    DynamicPrintConfig c = two_filament_config();
    c.set_key_value("change_filament_gcode", new ConfigOptionString("M117 {flush_length}"));
    GeneratorSetup s(c, {0, 1, 2});
    EXPECT_DOUBLE_EQ(s.gen.flush_volume(0, 1), 400.);
    EXPECT_DOUBLE_EQ(s.gen.flush_volume(1, 0), 60.);
    EXPECT_DOUBLE_EQ(s.gen.flush_volume(2, 0), 0.);
    EXPECT_DOUBLE_EQ(s.gen.flush_volume(0, 2), 0.);
    EXPECT_DOUBLE_EQ(s.gen.flush_volume(-1, 0), 0.);
    EXPECT_NE(s.gen.switch_filament(2, 0.4).find("M117 0\n"), std::string::npos);
    EXPECT_NE(s.gen.switch_filament(0, 0.4).find("M117 0\n"), std::string::npos);
}

TEST(FilamentSwitch, FlushParts)
{
    struct Case
    {
        double volume;
        const char *parts;
    };
    // clang-format off
    const Case cases[] = {
        {400.,  "133.333 133.333 133.333 0"},
        {60.,   "0 0 0 0"},
        {1000., "250 250 250 250"},
    };
    // clang-format on
    for (const Case &k : cases) {
        DynamicPrintConfig c = two_filament_config();
        c.set_key_value("flush_volumes_matrix", new ConfigOptionFloats({0., k.volume, 0., 0.}));
        c.set_key_value("change_filament_gcode",
                        new ConfigOptionString("{flush_length_1} {flush_length_2} {flush_length_3} {flush_length_4}"));
        GeneratorSetup s(c, {0, 1});
        EXPECT_NE(s.gen.switch_filament(1, 0.4).find(k.parts), std::string::npos) << k.volume;
    }
}

TEST(FilamentSwitch, OozePreventionCoolsTheOutgoingNozzle)
{
    DynamicPrintConfig c = two_filament_config();
    c.set_key_value("ooze_prevention", new ConfigOptionBool(true));
    c.set_key_value("standby_temperature_delta", new ConfigOptionInt(-10));
    c.set_key_value("tool_change_temprature_wait", new ConfigOptionBool(false));
    GeneratorSetup s(c, {0, 1});
    const std::string text = s.gen.switch_filament(1, 0.4);
    // Layer 1 is past the first layer: 210 - 10 for the outgoing, 220 for the incoming nozzle.
    EXPECT_NE(text.find("M104 S200 T0 ; set nozzle temperature ;cooldown\n"), std::string::npos) << text;
    EXPECT_NE(text.find("M104 S220 T1 ; set nozzle temperature\n"), std::string::npos) << text;
}

TEST(FilamentSwitch, NegativeTemperatureIsRefused)
{
    DynamicPrintConfig c = two_filament_config();
    c.set_key_value("nozzle_temperature", new ConfigOptionInts({210, -5, 230}));
    GeneratorSetup s(c, {0, 1});
    EXPECT_THROW((void)s.gen.switch_filament(1, 0.4), ExportError);
    EXPECT_THROW((void)s.gen.nozzle_temperature(-1, false, 0), ExportError);
    EXPECT_THROW((void)s.gen.bed_temperature(-60, true), ExportError);
}
