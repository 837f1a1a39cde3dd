#include "core/gcode/CoolingBuffer.hpp"
#include "core/gcode/GCodeWriter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Lamvex;

namespace {

DynamicPrintConfig cooling_config()
{
    DynamicPrintConfig c = DynamicPrintConfig::from_full_defaults();
    c.set_key_value("use_relative_e_distances", new ConfigOptionBool(false));
    c.set_key_value("travel_speed", new ConfigOptionFloats({120.}));
    c.set_key_value("slow_down_for_layer_cooling", new ConfigOptionBools({true}));
    c.set_key_value("slow_down_layer_time", new ConfigOptionFloats({10.}));
    c.set_key_value("slow_down_min_speed", new ConfigOptionFloats({0.}));
    c.set_key_value("dont_slow_down_outer_wall", new ConfigOptionBools({true}));
    c.set_key_value("fan_cooling_layer_time", new ConfigOptionFloats({50.}));
    c.set_key_value("fan_min_speed", new ConfigOptionFloats({35.}));
    c.set_key_value("fan_max_speed", new ConfigOptionFloats({100.}));
    c.set_key_value("reduce_fan_stop_start_freq", new ConfigOptionBools({false}));
    c.set_key_value("close_fan_the_first_x_layers", new ConfigOptionInts({0}));
    c.set_key_value("full_fan_speed_layer", new ConfigOptionInts({0}));
    c.set_key_value("overhang_fan_speed", new ConfigOptionInts({100}));
    c.set_key_value("support_material_interface_fan_speed", new ConfigOptionInts({-1}));
    c.set_key_value("internal_bridge_fan_speed", new ConfigOptionInts({-1}));
    c.set_key_value("ironing_fan_speed", new ConfigOptionInts({-1}));
    c.set_key_value("additional_cooling_fan_speed", new ConfigOptionInts({0}));
    c.set_key_value("auxiliary_fan", new ConfigOptionBool(false));
    return c;
}

std::string fan(const DynamicPrintConfig &c, int percent)
{
    return GCodeEmitter::part_fan_command(c.option<ConfigOptionEnum<GCodeFlavor>>("gcode_flavor")->value, percent,
                                          false);
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One extrusion path of 20 mm at `feed` mm/min.
std::string path(const std::string &feed, const std::string &markers = ";_EXTRUDE_SET_SPEED")
{
    return "G1 F" + feed + markers + "\nG1 X10 Y0 E1\nG1 X10 Y10 E2\n;_EXTRUDE_END\nG0 X0 Y0 F7200\n";
}

struct WriteFixture : ::testing::Test
{
    DynamicPrintConfig config = cooling_config();
    std::string run(const std::string &text, int layer = 5, std::vector<unsigned int> tools = {0})
    {
        CoolingBuffer buffer("T", std::move(tools), config, Vector3d::Zero());
        return buffer.run_layer(text, layer, true);
    }
    // The fan command written for `seconds` of layer time on `layer` by a fresh buffer.
    std::string fan_for(int layer, float seconds)
    {
        CoolingBuffer buffer("T", {0}, config, Vector3d::Zero());
        return buffer.write_layer("", layer, seconds, {});
    }
};

} // namespace

// A layer printed faster than its minimum time is slowed to it; the fan follows the layer time.
TEST_F(WriteFixture, LayerIsSlowedToItsMinimumTime)
{
    struct Case
    {
        const char *name;
        std::string input;
        std::vector<unsigned int> tools;
        std::string expected;
    };
    const std::string moves = "G1 X10 Y0 E1\nG1 X10 Y10 E2\n";
    // clang-format off
    const std::vector<Case> cases = {
        // 20 mm at 30 mm/s take 0.67 s (+0.12 s of travel); the path gets 10.01 - 0.12 s: 2.02 mm/s.
        {"one tool", path("1800"), {0}, fan(config, 99) + "G1 F121\n" + moves + "G0 X0 Y0 F7200\n"},
        // 600 mm at 20 mm/s: 30 s, slow enough; the fan is half way between 100 and 35 %.
        {"slow enough", "G1 F1200;_EXTRUDE_SET_SPEED\nG1 X600 E1\n;_EXTRUDE_END\n", {0},
         fan(config, 67) + "G1 F1200\nG1 X600 E1\n"},
        // an outer wall kept at speed and a wipe are never slowed; markers go
        {"may not be slowed", path("1800", ";_EXTRUDE_SET_SPEED;_EXTERNAL_PERIMETER") + "G1 F3000;_WIPE\nG1 X5\n", {0},
         fan(config, 100) + "G1 F1800\n" + moves + "G0 X0 Y0 F7200\nG1 F3000\nG1 X5\n"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(run(c.input, 5, c.tools), c.expected) << c.name;
}

TEST_F(WriteFixture, TwoToolsAreSlowedTogether)
{
    config.set_key_value("slow_down_layer_time", new ConfigOptionFloats({10., 10.}));
    const std::string out = run("T0\n" + path("1800") + "T1\n" + path("1800"), 5, {0, 1});
    // Both paths share the missing time alike: 20 mm in (10.01 - 2 x 0.12) / 2 s each.
    ASSERT_EQ(count(out, "G1 F"), 2u) << out;
    EXPECT_EQ(count(out, "T1\n"), 1u);
    EXPECT_EQ(count(out, "G1 X10 Y10 E2\n"), 2u);
    EXPECT_EQ(out.find(";_"), std::string::npos) << out;
    const int f0 = std::atoi(out.c_str() + out.find("G1 F") + 4);
    const int f1 = std::atoi(out.c_str() + out.rfind("G1 F") + 4);
    EXPECT_EQ(f0, 246);
    EXPECT_EQ(f1, f0);
}

TEST_F(WriteFixture, SecondToolWithoutSlowDownKeepsItsSpeed)
{
    config.set_key_value("slow_down_for_layer_cooling", new ConfigOptionBools({true, false}));
    const std::string out = run("T0\n" + path("1800") + "T1\n" + path("2400"), 5, {0, 1});
    EXPECT_NE(out.find("T1\nG1 F2400\n"), std::string::npos) << out;
}

TEST_F(WriteFixture, FanFollowsLayerNumberAndTime)
{
    struct Case
    {
        const char *name;
        int off_layers, full_layer;
        bool keep_fan;
        int layer;
        float seconds;
        int percent;
    };
    // clang-format off
    const Case cases[] = {
        {"first layer off",     0, 3, false, 0, 1.f,   0},
        {"ramp half way",       0, 3, false, 1, 1.f,   50},
        {"ramp done",           0, 3, false, 2, 1.f,   100},
        {"between the times",   0, 0, false, 5, 30.f,  67},
        {"long layer",          0, 0, false, 5, 80.f,  0},
        {"long layer kept on",  0, 0, true,  5, 80.f,  35},
        {"closed layers",       4, 0, false, 3, 1.f,   0},
    };
    // clang-format on
    for (const Case &c : cases) {
        config.set_key_value("close_fan_the_first_x_layers", new ConfigOptionInts({c.off_layers}));
        config.set_key_value("full_fan_speed_layer", new ConfigOptionInts({c.full_layer}));
        config.set_key_value("reduce_fan_stop_start_freq", new ConfigOptionBools({c.keep_fan}));
        EXPECT_EQ(fan_for(c.layer, c.seconds), fan(config, c.percent)) << c.name;
    }
}

// Bad fan settings must give a fan command, not an exception from the writer or a wild number.
TEST_F(WriteFixture, NonFiniteFanSettingsReadAsOff)
{
    config.set_key_value("fan_max_speed", new ConfigOptionFloats({NAN}));
    EXPECT_EQ(fan_for(5, 1.f), fan(config, 0));
    config.set_key_value("fan_max_speed", new ConfigOptionFloats({1e30}));
    EXPECT_EQ(fan_for(5, 1.f), fan(config, 100));
    config.set_key_value("fan_cooling_layer_time", new ConfigOptionFloats({10.}));
    EXPECT_EQ(fan_for(5, NAN), fan(config, 0));
}

TEST_F(WriteFixture, FeedRatesOfTravelLines)
{
    const std::string out = run("G1 F1800;_EXTRUDE_SET_SPEED\nG1 X600 E30\n;_EXTRUDE_END\n"
                                "G1 X601 F1800 ; travel\nG1 X602 F3000\nG1 F3000\n");
    EXPECT_EQ(out, fan(config, 83) + "G1 F1800\nG1 X600 E30\nG1 X601 ; travel\nG1 X602 F3000\n");
}

TEST_F(WriteFixture, FanSections)
{
    config.set_key_value("overhang_fan_speed", new ConfigOptionInts({50}));
    config.set_key_value("support_material_interface_fan_speed", new ConfigOptionInts({80}));
    // Layer fan 100 %: the overhang section (50 %) is disabled; its end still writes the layer speed.
    const std::string out = run(";_OVERHANG_FAN_START\nG1 X1\n;_OVERHANG_FAN_END\n"
                                ";_SUPP_INTERFACE_FAN_END\n"
                                ";_SUPP_INTERFACE_FAN_START\nG1 X2\n;_SUPP_INTERFACE_FAN_END\n");
    EXPECT_EQ(out, fan(config, 100) + "G1 X1\n" + fan(config, 100) + ";_SUPP_INTERFACE_FAN_END\n" + fan(config, 80) +
                       "G1 X2\n" + fan(config, 100));
}

TEST_F(WriteFixture, ToolChangeWritesTheNewToolsFanFirstAndResumes)
{
    config.set_key_value("fan_max_speed", new ConfigOptionFloats({100., 60.}));
    config.set_key_value("overhang_fan_speed", new ConfigOptionInts({100, 100}));
    const std::string out = run("G1 X1\nT1\n;_FORCE_RESUME_FAN_SPEED\nG1 X2\n", 5, {0, 1});
    EXPECT_EQ(out, fan(config, 100) + "G1 X1\n" + fan(config, 60) + "T1\n" + fan(config, 60) + "G1 X2\n");
}

TEST_F(WriteFixture, HeldLayersWaitForTheFlush)
{
    CoolingBuffer buffer("T", {0}, config, Vector3d::Zero());
    EXPECT_EQ(buffer.run_layer("G1 X1\n", 1, false), "");
    EXPECT_EQ(buffer.run_layer("G1 X2\n", 1, true), fan(config, 100) + "G1 X1\nG1 X2\n");
    // The fan is unchanged on the next layer: no command.
    EXPECT_EQ(buffer.run_layer("G1 X3\n", 2, true), "G1 X3\n");
}

// A slowed path whose feed-rate line carries no F word gets one rather than printing at the old speed.
TEST_F(WriteFixture, SlowedLineWithoutFeedRateGetsOne)
{
    const std::string out = run("G1 F1800\nG1 X1;_EXTRUDE_SET_SPEED\nG1 X11 E1\n;_EXTRUDE_END\n");
    EXPECT_NE(out.find("G1 X1 F"), std::string::npos) << out;
    EXPECT_EQ(out.find(";_"), std::string::npos) << out;
}

// A huge minimum layer time once slowed a path to F0, which stops the printer or is ignored by it.
TEST_F(WriteFixture, SlowedFeedRateNeverReachesZero)
{
    config.set_key_value("slow_down_layer_time", new ConfigOptionFloats({1e30}));
    const std::string out = run(path("1800"));
    EXPECT_NE(out.find("G1 F1\n"), std::string::npos) << out;
    config.set_key_value("slow_down_layer_time", new ConfigOptionFloats({1e300}));
    EXPECT_NE(run(path("1800")).find("G1 F1800\n"), std::string::npos);
}

TEST_F(WriteFixture, HugeOverhangSpeedIsClampedOnTheRamp)
{
    config.set_key_value("overhang_fan_speed", new ConfigOptionInts({2000000000}));
    config.set_key_value("full_fan_speed_layer", new ConfigOptionInts({4}));
    const std::string out = run(";_OVERHANG_FAN_START\nG1 X1\n;_OVERHANG_FAN_END\n", 1);
    EXPECT_NE(out.find(fan(config, 255) + "G1 X1\n"), std::string::npos) << out;
}

// Hostile layer text: every line must pass through without a crash, and nothing but markers may be lost.
TEST_F(WriteFixture, BrokenLinesPassThrough)
{
    // clang-format off
    const char *lines[] = {
        "G1 X", "G1 F", "G2 X1 I", "G3 J1e999 X5", "T", "T-1", "G4 S", "G4 Pabc", "G92 F0;_EXTRUDE_SET_SPEED",
        "G1 F99999999999999999999;_EXTRUDE_SET_SPEED", "G0 Fnan", ";_EXTRUDE_END", "G1 X1 E1", "\r",
    };
    // clang-format on
    std::string text;
    for (const char *l : lines)
        text += std::string(l) + "\n";
    const std::string out = run(text, 3, {0, 1});
    EXPECT_NE(out.find("G1 X\n"), std::string::npos) << out;
    EXPECT_NE(out.find("T-1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("G1 X1 E1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(";_EXTRUDE"), std::string::npos) << out;
}
