#include "core/gcode/GCodeProcessor.hpp"
#include "core/printconfig/ExtrusionRole.hpp"
#include "core/utils/AtomicFile.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Lamvex;

namespace {

constexpr double pi = 3.14159265358979323846;

// A processor with two filaments, as an export of a two-filament print sets it up.
struct ProcessorFixture : ::testing::Test
{
    ProcessorFixture()
    {
        DynamicPrintConfig config;
        config.set_key_value("filament_diameter", new ConfigOptionFloats({1.75, 1.75}));
        p.configure(config);
    }
    const std::vector<ToolpathMove> &moves() const { return p.result().toolpath_moves; }
    GCodeProcessor p;
};

} // namespace

TEST_F(ProcessorFixture, DispatchTable)
{
    struct Case
    {
        const char *gcode;
        size_t stored; // moves stored by the last line
        double x;      // end X after all lines
    };
    const Case cases[] = {
        {"G1 X10", 1, 10.},
        {"g1 X10", 1, 10.},
        {"G01 X10", 0, 0.},
        {"G1.1 X10", 0, 0.},
        {"G20\nG1 X2", 1, 50.8},
        {"G91\nG1 X3\nG1 X3", 1, 6.},
        {"G1 X5\nG92 X0\nG1 X1", 1, 1.},
        {"G1 F1200", 0, 0.},
        {";;", 0, 0.},
        {"G", 0, 0.},
        {"T", 0, 0.},
        {"G1 X4\nG28 X", 1, 0.},
    };
    for (const Case &c : cases) {
        p.reset_state();
        DynamicPrintConfig config;
        config.set_key_value("filament_diameter", new ConfigOptionFloats({1.75, 1.75}));
        p.configure(config);
        p.begin_export("x");
        size_t before = 0;
        std::string text(c.gcode);
        const size_t last = text.rfind('\n');
        if (last != std::string::npos) {
            p.dispatch_text(text.substr(0, last + 1));
            text = text.substr(last + 1);
        }
        before = moves().size();
        p.dispatch_text(text);
        EXPECT_EQ(moves().size() - before, c.stored) << c.gcode;
        const double origin = p.axis_origin()[0];
        EXPECT_NEAR(p.end_position()[0] - origin, c.x, 1e-4) << c.gcode;
    }
}

TEST_F(ProcessorFixture, MoveKinds)
{
    struct Case
    {
        const char *line;
        MoveKind kind;
    };
    const Case cases[] = {
        {"G1 E-1", MoveKind::retract},   {"G1 E1", MoveKind::unretract},  {"G1 Z5 E1", MoveKind::travel},
        {"G1 X5 E1", MoveKind::extrude}, {"G1 X5 E-1", MoveKind::travel}, {"G1 X5", MoveKind::travel},
    };
    for (const Case &c : cases) {
        p.reset_state();
        p.begin_export("x");
        p.dispatch_text(c.line);
        ASSERT_EQ(moves().size(), 2u) << c.line;
        EXPECT_EQ(moves().back().kind, c.kind) << c.line;
    }
}

TEST_F(ProcessorFixture, FeedRateAndHeights)
{
    p.begin_export("x");
    p.dispatch_text("G1 F1200\nG1 Z0.2\nG1 X10 E1\nG1 X20 E2\n");
    EXPECT_FLOAT_EQ(p.current_speed(), 20.f);
    EXPECT_FLOAT_EQ(moves()[2].line_height, 0.2f);
    EXPECT_FLOAT_EQ(moves()[3].line_height, 0.2f);
}

TEST_F(ProcessorFixture, WidthOverrideAndCap)
{
    p.begin_export("x");
    p.dispatch_text("; LINE_WIDTH: 0.45\nG1 Z0.2\nG1 X10 E0.5\n; LINE_WIDTH: 0\nG1 X10.1 E5\n");
    EXPECT_FLOAT_EQ(moves()[2].line_width, 0.45f);
    EXPECT_FLOAT_EQ(moves()[3].line_width, 2.f);
}

TEST_F(ProcessorFixture, DwellAndLevellingAllowances)
{
    struct Case
    {
        const char *gcode;
        float seconds;
    };
    const Case cases[] = {{"G4 S2 P500", 2.f}, {"G4 P500", 0.5f}, {"G4", 0.f},      {"M400", 0.f},  {"G29", 260.f},
                          {"M191 S60", 720.f}, {"M141 S60", 0.f}, {"G4 Snan", 0.f}, {"G4 S-5", 0.f}};
    for (const Case &c : cases) {
        p.reset_state();
        p.begin_export("x");
        p.dispatch_text(c.gcode);
        p.finish(false);
        EXPECT_NEAR(p.mode_seconds(EstimateMode::normal), c.seconds, 1e-4) << c.gcode;
    }
}

TEST_F(ProcessorFixture, TemperatureAndFanTable)
{
    p.begin_export("x");
    p.dispatch_text("M104 S210\nM140 S60\nM190 S65.9\nM106 S127.5");
    EXPECT_FLOAT_EQ(p.nozzle_temperature(0), 210.f);
    EXPECT_EQ(p.max_bed_temperature(), 65);
    EXPECT_NEAR(p.fan_percent(), 50.f, 1e-3);
    p.dispatch_text("M106 P2 S255");
    EXPECT_NEAR(p.fan_percent(), 50.f, 1e-3);
    p.dispatch_text("M106 P1 S255");
    EXPECT_NEAR(p.fan_percent(), 100.f, 1e-3);
    p.dispatch_text("M107\nM109 R190 T1");
    EXPECT_EQ(p.fan_percent(), 0.f);
    EXPECT_FLOAT_EQ(p.nozzle_temperature(1), 190.f);
    p.dispatch_text("M109 R100 T9\nM109 R100 T-3");
    EXPECT_FLOAT_EQ(p.nozzle_temperature(1), 190.f);
}

TEST_F(ProcessorFixture, AccelerationCommands)
{
    ModeTimer &t = p.timing().mode_timers[0];
    t.max_acceleration = 2500.f;
    t.max_retract_acceleration = 0.f;
    t.max_travel_acceleration = 0.f;
    p.dispatch_text("M204 S3000 T2000");
    EXPECT_FLOAT_EQ(t.acceleration, 2500.f);
    EXPECT_FLOAT_EQ(t.travel_acceleration, 3000.f);
    EXPECT_FLOAT_EQ(t.retract_acceleration, 2000.f);
    p.dispatch_text("M204 P800 R700 T600");
    EXPECT_FLOAT_EQ(t.acceleration, 800.f);
    EXPECT_FLOAT_EQ(t.retract_acceleration, 700.f);
    EXPECT_FLOAT_EQ(t.travel_acceleration, 600.f);
}

TEST_F(ProcessorFixture, LimitsBeforeTheFirstMoveChangeNormalModeOnly)
{
    p.timing().limits.machine_max_acceleration_x.values = {1000., 1000.};
    p.dispatch_text("M201 X500");
    EXPECT_EQ(p.timing().limits.machine_max_acceleration_x.values, (std::vector<double>{500., 1000.}));
    p.dispatch_text("G1 X1\nM201 X400\nM566 X600");
    EXPECT_EQ(p.timing().limits.machine_max_acceleration_x.values, (std::vector<double>{400., 400.}));
    EXPECT_NEAR(p.timing().limits.machine_max_jerk_x.values[0], 10., 1e-4);
}

TEST_F(ProcessorFixture, ToolChangesAreBounded)
{
    p.begin_export("x");
    p.dispatch_text("T1\nT1\n");
    EXPECT_EQ(p.extruder(), 1);
    EXPECT_EQ(p.result().estimates.filament_change_count, 1u);
    EXPECT_EQ(moves().back().kind, MoveKind::tool_change);
    const size_t before = moves().size();
    p.dispatch_text("T5\n");
    EXPECT_EQ(p.extruder(), 1);
    EXPECT_EQ(moves().size(), before + 1);
    p.dispatch_text("T300\nTx\nT-2\n");
    EXPECT_EQ(p.extruder(), 1);
    // A number beyond 32 bits reads as tool 0.
    p.dispatch_text("T99999999999\n");
    EXPECT_EQ(p.extruder(), 0);
}

TEST_F(ProcessorFixture, CommentTags)
{
    p.begin_export("x");
    p.dispatch_text("; FEATURE: Outer wall\n; LAYER_HEIGHT: 0.3mm\n; WIPE_START more\n");
    EXPECT_EQ(p.role(), uint8_t(ExtrusionKind::OuterWall));
    EXPECT_EQ(p.height_override(), 0.f);
    EXPECT_TRUE(p.in_wipe());
    p.dispatch_text("; CHANGE_LAYER 2\n; CHANGE_LAYER\n; FEATURE: Nonsense\n");
    EXPECT_EQ(p.layer_index(), 1u);
    EXPECT_EQ(p.role(), 0);
    // The older wording is not seen by a processor set to the newer one.
    p.dispatch_text(";TYPE:Outer wall\n");
    EXPECT_EQ(p.role(), 0);
    p.set_tag_style(TagStyle::older);
    p.dispatch_text(";TYPE:Outer wall\n");
    EXPECT_EQ(p.role(), uint8_t(ExtrusionKind::OuterWall));
}

TEST_F(ProcessorFixture, ColourChangesCycleDefaultColours)
{
    p.begin_export("x");
    std::string text;
    for (int i = 0; i < 7; ++i)
        text += "; COLOR_CHANGE\n";
    text += "; COLOR_CHANGE,T300,#FFFFFF\n; COLOR_CHANGE,T1x\n; COLOR_CHANGE,T1,#123456\n";
    p.dispatch_text(text);
    const auto &events = p.result().events;
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].colour, "#0B2C7A");
    EXPECT_EQ(events[1].colour, "#1C8891");
    EXPECT_EQ(events[6].colour, "#0B2C7A");
}

TEST_F(ProcessorFixture, ArcLengthAndPoints)
{
    p.begin_export("x");
    p.dispatch_text("G1 X0 Y0\nG3 X20 Y0 I10 J0 E1\n");
    const ToolpathMove &arc = moves().back();
    EXPECT_EQ(arc.path_shape, PathShape::arc_ccw);
    EXPECT_NEAR(arc.length, 10. * pi, 1e-3);
    EXPECT_FLOAT_EQ(arc.arc_centre.x(), 10.f);
    const size_t expected = size_t(std::floor(pi / (2. * std::acos((10. - 0.0125) / 10.))));
    EXPECT_EQ(arc.arc_points.size(), expected);
    for (const Vector3f &q : arc.arc_points)
        EXPECT_NEAR(std::hypot(q.x() - 10., q.y()), 10., 1e-3);

    ASSERT_EQ(moves().size(), 2u);
    p.dispatch_text("G2 X30 Y0 R5\n");
    EXPECT_EQ(moves().size(), 2u);
    EXPECT_DOUBLE_EQ(p.end_position()[0], 30.);
    p.dispatch_text("G2 X30 Y0 I5 J0 P1\n");
    EXPECT_NEAR(moves().back().length, 10. * pi, 1e-3);
    p.dispatch_text("G2 X30 Y0 I5 J0 P2\n");
    EXPECT_EQ(moves().size(), 3u);
}

// Arcs of huge radius used to compute a zero step in float and allocate without bound.
TEST_F(ProcessorFixture, GiantArcIsCapped)
{
    p.begin_export("x");
    p.dispatch_text("G1 X0 Y0\nG2 X1 Y0 I500000 J3e6 E1\nG3 X0 Y0 I1e30 J0\n");
    for (const ToolpathMove &m : moves())
        EXPECT_LE(m.arc_points.size(), GCodeProcessor::max_arc_points);
    p.finish(false);
    EXPECT_TRUE(std::isfinite(p.mode_seconds(EstimateMode::normal)));
}

// The index used to be a float and repeated above 2^24 moves.
TEST_F(ProcessorFixture, StoreIndexIsExactAboveTwoToTheTwentyFour)
{
    p.begin_export("x");
    auto &list = p.result().toolpath_moves;
    list.resize((size_t(1) << 24) + 1);
    p.dispatch_text("G1 X1\nG1 X2\n");
    EXPECT_EQ(list[list.size() - 2].store_index, (1u << 24) + 1);
    EXPECT_EQ(list.back().store_index, (1u << 24) + 2);
}

TEST_F(ProcessorFixture, WarningsFollowUsedFilaments)
{
    DynamicPrintConfig config;
    config.set_key_value("filament_diameter", new ConfigOptionFloats({1.75, 1.75}));
    config.set_key_value("temperature_vitrification", new ConfigOptionInts({60, 50}));
    config.set_key_value("required_nozzle_HRC", new ConfigOptionInts({40, 0}));
    config.set_key_value("nozzle_hrc", new ConfigOptionInt(20));
    p.configure(config);
    p.begin_export("x");
    p.dispatch_text("M140 S60\nG1 X10 E1\n");
    p.result().timelapse_warning_bits = 3;
    p.finish(false);
    const auto &w = p.result().warning_list;
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].code, "1000C001");
    EXPECT_EQ(w[0].params, (std::vector<std::string>{"0"}));
    EXPECT_EQ(w[1].code, "1000C002");
    EXPECT_EQ(w[2].code, "1001C001");
    EXPECT_EQ(w[3].code, "1001C002");
}

TEST(GCodeProcessorFrame, SerialsAndReset)
{
    GCodeProcessor a;
    GCodeProcessor b;
    const uint32_t sa = a.result().serial;
    b.reset_state();
    EXPECT_GT(b.result().serial, sa);
    a.reset_state();
    EXPECT_EQ(a.result().diameter_per_filament.size(), 5u);
    EXPECT_TRUE(a.result().filament_colours.empty());
}

TEST(GCodeProcessorFrame, ReadsAFileAndDetectsTheProducer)
{
    TempDir dir;
    const std::string path = dir.file("a.gcode");
    write_file_atomically(path, "; generated by Someone Else\nG1 X10 Y0 F600\n; LAYER_HEIGHT: 0.3\nG1 X20 E1\n");
    GCodeProcessor p;
    p.read_gcode_file(path);
    EXPECT_EQ(p.producer_kind(), ProducerKind::unknown);
    // Foreign files' height tags are not read.
    EXPECT_EQ(p.height_override(), 0.f);
    EXPECT_EQ(p.result().toolpath_moves.size(), 3u);
    EXPECT_EQ(p.result().line_end_offsets.size(), 4u);
    EXPECT_GT(p.mode_seconds(EstimateMode::normal), 0.f);

    GCodeProcessor missing;
    missing.read_gcode_file(dir.file("none.gcode"));
    EXPECT_EQ(missing.result().toolpath_moves.size(), 1u);
}

TEST(GCodeProcessorFrame, OwnFilesBringTheirConfiguration)
{
    TempDir dir;
    const std::string path = dir.file("own.gcode");
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    config.set_deserialize_strict("filament_diameter", "2.85,1.75,1.75");
    config.set_deserialize_strict("filament_colour", "#112233;");
    config.set_deserialize_strict("gcode_flavor", "klipper");
    std::string block = "; CONFIG_BLOCK_START\n";
    for (const std::string &key : config.keys())
        block += "; " + key + " = " + config.serialize_option(key) + "\n";
    block += "; CONFIG_BLOCK_END\n";
    write_file_atomically(path, "; generated by Quorvane Tessaly 2.4.1\n; LAYER_HEIGHT: 0.3\nG1 X10 F600\n"
                                "G1 X20 E1\n" +
                                    block);
    GCodeProcessor p;
    p.read_gcode_file(path);
    EXPECT_EQ(p.producer_kind(), ProducerKind::own_family);
    EXPECT_FLOAT_EQ(p.height_override(), 0.3f);
    const GCodeProcessorResult &r = p.result();
    EXPECT_EQ(r.filament_count, 3u);
    EXPECT_EQ(r.filament_colours, (std::vector<std::string>{"#112233", "#FF8000", "#FF8000"}));
    EXPECT_FLOAT_EQ(r.diameter_per_filament[0], 2.85f);
    EXPECT_EQ(r.density_per_filament.size(), 3u);

    // A file that names this program but carries no configuration block is refused.
    write_file_atomically(path, "; generated by Quorvane Tessaly\nG1 X10\n");
    GCodeProcessor q;
    EXPECT_THROW(q.read_gcode_file(path), RuntimeError);
}

TEST(GCodeProcessorFrame, CancelCallbackRunsEveryTenThousandLines)
{
    TempDir dir;
    struct Cancelled
    {};
    for (int lines : {9999, 10000}) {
        std::string text;
        for (int i = 0; i < lines; ++i)
            text += "G1 X" + std::to_string(i % 50) + "\n";
        const std::string path = dir.file("c.gcode");
        write_file_atomically(path, text);
        GCodeProcessor p;
        bool thrown = false;
        try {
            p.read_gcode_file(path, [] { throw Cancelled(); });
        } catch (const Cancelled &) {
            thrown = true;
        }
        EXPECT_EQ(thrown, lines == 10000);
    }
}

TEST_F(ProcessorFixture, OuterWallLoopGetsASeam)
{
    p.begin_export("x");
    p.dispatch_text("G1 Z0.2 F600\nG1 X0 Y0\n; FEATURE: Outer wall\nG1 X10 Y0 E1\nG1 X10 Y10 E2\nG1 X0 Y10 E3\n"
                    "G1 X0 Y0.1 E4\nG1 X30 Y30\n");
    ASSERT_GE(moves().size(), 3u);
    const ToolpathMove &seam = moves()[moves().size() - 2];
    EXPECT_EQ(seam.kind, MoveKind::seam);
    EXPECT_NEAR(seam.xyz.x(), 0.f, 1e-5);
    EXPECT_NEAR(seam.xyz.y(), 0.05f, 1e-5);
    EXPECT_EQ(seam.line, moves()[moves().size() - 3].line);
    EXPECT_EQ(moves().back().kind, MoveKind::travel);
}

TEST_F(ProcessorFixture, ColourChangeMovesToTheNextExtrusion)
{
    p.begin_export("x");
    p.dispatch_text("G1 Z0.2 F600\nG1 X10 E1\n; COLOR_CHANGE,T0,#00FF00\nM600\nG1 Z0.4\nG1 X20 Y5\nG1 X30 E2\n");
    const auto &events = p.result().events;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].colour, "#00FF00");
    EXPECT_NEAR(events[0].print_z, 0.4, 1e-6);
    const ToolpathMove &change = moves()[moves().size() - 2];
    EXPECT_EQ(change.kind, MoveKind::color_change);
    EXPECT_FLOAT_EQ(change.xyz.x(), 20.f);
    EXPECT_FLOAT_EQ(change.line_height, 0.2f);
    EXPECT_EQ(change.line, 4u);
    p.finish(false);
    const auto &segments = p.result().estimates.modes[0].event_segment_times;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].kind, 0);
    EXPECT_FLOAT_EQ(segments[0].remaining, p.mode_seconds(EstimateMode::normal));
    EXPECT_NEAR(segments[1].remaining, segments[1].seconds, 1e-4);
}

TEST_F(ProcessorFixture, VaseLayersFromTags)
{
    DynamicPrintConfig config;
    config.set_key_value("filament_diameter", new ConfigOptionFloats({1.75}));
    config.set_key_value("spiral_mode", new ConfigOptionBool(true));
    p.configure(config);
    p.begin_export("x");
    p.dispatch_text("; CHANGE_LAYER\nG1 Z0.2 F600\nG1 X10 E1\nG1 X20 Z0.3 E2\n; CHANGE_LAYER\nG1 X30 Z0.4 E3\n");
    const auto &layers = p.result().vase_layers;
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_FLOAT_EQ(layers[0].top_z, 0.3f);
    EXPECT_EQ(layers[0].last_move, 3u);
    EXPECT_EQ(layers[1].first_move, 3u);
    EXPECT_FLOAT_EQ(layers[1].top_z, 0.4f);
}

TEST_F(ProcessorFixture, FilamentUsageByRoleAndTool)
{
    p.begin_export("x");
    p.dispatch_text("G1 Z0.2 F600\n; FEATURE: Support\nG1 X10 E2\n; WIPE_TOWER_START\n; FEATURE: Prime tower\nG1 X20 "
                    "E4\n; WIPE_TOWER_END\nT1\n"
                    "; FEATURE: Inner wall\nG1 X30 E6\n");
    p.finish(false);
    const PrintEstimates &e = p.result().estimates;
    const double area = 3.14159265358979323846 * 1.75 * 1.75 / 4.;
    EXPECT_NEAR(e.support_by_extruder.at(0), 2. * area, 1e-3);
    EXPECT_NEAR(e.wipe_tower_by_extruder.at(0), 2. * area, 1e-3);
    EXPECT_NEAR(e.model_by_extruder.at(1), 2. * area, 1e-3);
    EXPECT_NEAR(e.total_by_extruder.at(0), 4. * area, 1e-3);
    EXPECT_NEAR(e.by_role.at(uint8_t(ExtrusionKind::Support)).first, 0.002, 1e-6);
    EXPECT_EQ(e.filament_change_count, 1u);
}

TEST(GCodeProcessorConfiguration, TimerAccelerationsFromLimits)
{
    struct Case
    {
        const char *flavor;
        std::vector<double> extruding;
        std::vector<double> accel_x;
        bool silent_mode;
        float normal, silent, normal_max;
        bool silent_enabled;
    };
    const Case cases[] = {
        {"marlin", {2000., 1000.}, {500., 500.}, true, 2000.f, 1000.f, 2000.f, true},
        {"marlin", {2000., 1000.}, {500.}, true, 2000.f, 1000.f, 2000.f, false},
        {"marlin2", {0.}, {500., 500.}, false, 1500.f, 1500.f, 0.f, false},
        {"klipper", {3000.}, {500., 500.}, true, 3000.f, 3000.f, 3000.f, false},
    };
    for (const Case &c : cases) {
        GCodeProcessor p;
        DynamicPrintConfig config;
        config.set_key_value("filament_diameter", new ConfigOptionFloats({1.75}));
        config.set_deserialize_strict("gcode_flavor", c.flavor);
        config.set_key_value("machine_max_acceleration_extruding", new ConfigOptionFloats(c.extruding));
        config.set_key_value("machine_max_acceleration_x", new ConfigOptionFloats(c.accel_x));
        config.set_key_value("silent_mode", new ConfigOptionBool(c.silent_mode));
        p.configure(config);
        const auto &timers = p.timing().mode_timers;
        EXPECT_FLOAT_EQ(timers[0].acceleration, c.normal) << c.flavor;
        EXPECT_FLOAT_EQ(timers[1].acceleration, c.silent) << c.flavor;
        EXPECT_FLOAT_EQ(timers[0].max_acceleration, c.normal_max) << c.flavor;
        EXPECT_EQ(timers[1].enabled, c.silent_enabled) << c.flavor;
    }
}

TEST(GCodeProcessorConfiguration, ReprapFirmwareKeepsItsLimits)
{
    GCodeProcessor p;
    const std::vector<double> defaults = p.timing().limits.machine_max_acceleration_x.values;
    DynamicPrintConfig config;
    config.set_key_value("filament_diameter", new ConfigOptionFloats({1.75}));
    config.set_deserialize_strict("gcode_flavor", "reprapfirmware");
    config.set_key_value("machine_max_acceleration_x", new ConfigOptionFloats({123., 45.}));
    p.configure(config);
    EXPECT_EQ(p.timing().limits.machine_max_acceleration_x.values, defaults);
}

TEST(GCodeProcessorConfiguration, ExportSettings)
{
    struct Case
    {
        size_t filaments;
        bool single_extruder;
        double preheat;
        bool lookback;
    };
    const Case cases[] = {{2, false, 30., true}, {2, true, 30., false}, {1, false, 30., false}, {2, false, 0., false}};
    for (const Case &c : cases) {
        PrintConfig config;
        config.filament_diameter.values.assign(c.filaments, 1.75);
        config.single_extruder_multi_material.value = c.single_extruder;
        config.preheat_time.value = c.preheat;
        config.gcode_flavor.value = gcfMarlinLegacy;
        config.machine_max_acceleration_travel.values = {5000., 5000.};
        GCodeProcessor p;
        p.configure_for_export(config);
        EXPECT_EQ(p.result().preheat_lookback_enabled, c.lookback) << c.filaments << c.single_extruder << c.preheat;
        // Marlin has no separate travel acceleration.
        EXPECT_FLOAT_EQ(p.timing().mode_timers[0].travel_acceleration, 1250.f);
        EXPECT_FLOAT_EQ(p.timing().mode_timers[0].max_travel_acceleration, 0.f);
    }
}
