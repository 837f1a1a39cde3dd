#include "core/gcode/GCodeProcessor.hpp"
#include "core/gcode/GCodeWriter.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

using namespace Lamvex;

namespace {

// Settings under the writer's control, with round numbers so that lines are easy to read.
DynamicPrintConfig writer_config(GCodeFlavor flavor)
{
    DynamicPrintConfig c;
    c.set_key_value("gcode_flavor", new ConfigOptionEnum<GCodeFlavor>(flavor));
    c.set_key_value("use_relative_e_distances", new ConfigOptionBool(false));
    c.set_key_value("use_firmware_retraction", new ConfigOptionBool(false));
    c.set_key_value("filament_diameter", new ConfigOptionFloats({1.75}));
    c.set_key_value("travel_speed", new ConfigOptionFloats({120.}));
    c.set_key_value("travel_speed_z", new ConfigOptionFloat(10.));
    c.set_key_value("initial_layer_travel_speed", new ConfigOptionFloatsOrPercents({FloatOrPercent(50., true)}));
    c.set_key_value("retraction_length", new ConfigOptionFloats({0.8}));
    c.set_key_value("retraction_speed", new ConfigOptionFloats({40.}));
    c.set_key_value("deretraction_speed", new ConfigOptionFloats({0.}));
    c.set_key_value("retract_restart_extra", new ConfigOptionFloats({0.}));
    c.set_key_value("retract_before_wipe", new ConfigOptionPercents({50.}));
    c.set_key_value("z_hop", new ConfigOptionFloats({0.4}));
    c.set_key_value("retract_lift_above", new ConfigOptionFloats({0.}));
    c.set_key_value("retract_lift_below", new ConfigOptionFloats({0.}));
    c.set_key_value("travel_slope", new ConfigOptionFloats({3.}));
    c.set_key_value("manual_filament_change", new ConfigOptionBool(false));
    c.set_key_value("single_extruder_multi_material", new ConfigOptionBool(false));
    return c;
}

// A writer with tool 0 selected, past the first layer.
struct Writer
{
    explicit Writer(const DynamicPrintConfig &config, std::vector<unsigned int> tools = {0})
    {
        w.load_print_config(config);
        w.assign_extruders(tools);
        w.tool_select(tools.front());
        w.set_on_first_layer(false);
    }
    GCodeEmitter w;
};

} // namespace

TEST(GCodeNumberRule, Table)
{
    struct Case
    {
        double value;
        int decimals;
        const char *text;
    };
    // clang-format off
    const Case cases[] = {
        {0.5, 3, ".5"},        {-0.25, 3, "-.25"},     {12.5, 3, "12.5"},     {100., 3, "100"},
        {0.0004, 3, "0"},      {-0.0004, 3, "0"},      {-0., 3, "0"},         {0., 5, "0"},
        {1.234565, 5, "1.23457"}, {0.0005, 3, ".001"}, {-0.0005, 3, "-.001"}, {9.9995, 3, "10"},
        {0.1 + 0.2, 3, ".3"},  {1e-300, 3, "0"},       {123456789.125, 3, "123456789.125"},
        {-0.00001, 5, "-.00001"}, {2.5, 0, "3"},       {-2.5, 0, "-3"},       {7200., 3, "7200"},
        {0.0105, 3, ".011"},   {1e9, 5, "1000000000"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(gcode_number(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
}

// Values typed as decimal halves round away from zero whatever their binary
// neighbourhood; everything else rounds to the nearest written decimal.
TEST(GCodeNumberRule, DecimalHalvesAndPlainValuesAgreeWithTheirText)
{
    char buf[64];
    for (long k = -200000; k <= 200000; k += 7) {
        // k.5 thousandths, built from its text so that it is the value a user would type.
        std::snprintf(buf, sizeof(buf), "%ld.5e-3", k);
        const double half = std::strtod(buf, nullptr);
        const double expected = double(k < 0 ? k - 1 : k + 1) / 1000.;
        EXPECT_DOUBLE_EQ(std::strtod(gcode_number(half, 3).c_str(), nullptr), expected) << buf;
        // A value a quarter step off a written decimal rounds to it.
        const double plain = double(k) / 1000. + 0.00025;
        EXPECT_DOUBLE_EQ(std::strtod(gcode_number(plain, 3).c_str(), nullptr), double(k) / 1000.) << plain;
    }
}

TEST(GCodeNumberRule, RejectsWhatIsNoNumber)
{
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       1e300, -1e17})
        EXPECT_THROW(gcode_number(bad, 3), InvalidArgument) << bad;
    EXPECT_THROW(gcode_number(1., 10), InvalidArgument);
}

TEST(GCodeLineBuilder, ComposesAxesAndComment)
{
    GCodeLineBuilder line("G1");
    line.add_xyz(1., -0.5, 0.2);
    line.add_axis('E', 0.123456, e_decimals);
    line.add_comment(false, "hidden");
    line.add_comment(true, "");
    line.add_comment(true, "shown");
    EXPECT_EQ(line.finish_line(), "G1 X1 Y-.5 Z.2 E.12346 ; shown\n");
}

TEST(GCodeEmitter, OpeningAndClosingPerFlavour)
{
    struct Case
    {
        GCodeFlavor flavor;
        bool relative;
        const char *opening;
        const char *closing;
    };
    // clang-format off
    const Case cases[] = {
        {gcfMarlinFirmware, false, "G90\nG21\nM82 ; use absolute distances for extrusion\nG92 E0\n", ""},
        {gcfKlipper, true, "G90\nG21\nM83 ; use relative distances for extrusion\n", ""},
        {gcfMakerWare, false, "", ""},
        {gcfSailfish, false, "G90\nG21\n", ""},
        {gcfMach3, false, "G90\nG21\n", ""},
        {gcfMachinekit, false, "G90\nG21\n", "M2 ; end of program\n"},
        {gcfNoExtrusion, false, "G90\nG21\n", ""},
        {gcfTeacup, false, "G90\nG21\nM82 ; use absolute distances for extrusion\nG92 E0\n", ""},
    };
    // clang-format on
    for (const Case &c : cases) {
        DynamicPrintConfig config = writer_config(c.flavor);
        config.set_key_value("use_relative_e_distances", new ConfigOptionBool(c.relative));
        GCodeEmitter w;
        w.load_print_config(config);
        w.assign_extruders({0});
        EXPECT_EQ(w.opening_commands(), c.opening) << int(c.flavor);
        EXPECT_EQ(w.closing_commands(), c.closing) << int(c.flavor);
    }
}

TEST(GCodeEmitter, ProgressOnlyForMakerbotFlavours)
{
    Writer makerware(writer_config(gcfMakerWare));
    EXPECT_EQ(makerware.w.progress_command(199, 200, false), "M73 P99\n");
    EXPECT_EQ(makerware.w.progress_command(199, 200, true), "M73 P100\n");
    makerware.w.set_comments_enabled(true);
    EXPECT_EQ(makerware.w.progress_command(1, 3, false), "M73 P33 ; update progress\n");
    EXPECT_THROW(makerware.w.progress_command(1, 0, false), InvalidArgument);
    Writer marlin(writer_config(gcfMarlinLegacy));
    EXPECT_EQ(marlin.w.progress_command(199, 200, true), "");
}

TEST(GCodeEmitter, TravelsWriteOnlyTheMovedAxes)
{
    Writer t(writer_config(gcfMarlinFirmware));
    GCodeEmitter &w = t.w;
    EXPECT_EQ(w.travel_xy(0.5, -0.25), "G1 X.5 Y-.25 F7200\n");
    EXPECT_TRUE(w.position_known());
    // Same height: the Z word is left out.
    EXPECT_EQ(w.travel_xyz(Vector3d(10., 10., 0.)), "G1 X10 Y10 F7200\n");
    EXPECT_EQ(w.travel_xyz(Vector3d(10., 10., 0.3)), "G1 X10 Y10 Z.3 F7200\n");
    EXPECT_EQ(w.travel_z(0.6), "G1 Z.6 F600\n");
    EXPECT_EQ(w.travel_z(0.6), "");
    w.set_on_first_layer(true);
    EXPECT_EQ(w.travel_xy(1., 2.), "G1 X1 Y2 F3600\n");
    w.set_xy_offset(1., 1.);
    EXPECT_EQ(w.travel_xy(1., 2.), "G1 X0 Y1 F3600\n");
    EXPECT_DOUBLE_EQ(w.position().x(), 1.);
    // Where the position is unknown, XY goes first and Z follows on its own line.
    w.set_xy_offset(0., 0.);
    w.clear_position_known();
    EXPECT_EQ(w.travel_xyz(Vector3d(5., 5., 2.), "to start"), "G1 X5 Y5 F7200\nG1 Z2 F600\n");
    w.set_comments_enabled(true);
    w.clear_position_known();
    EXPECT_EQ(w.travel_xyz(Vector3d(6., 5., 3.), "to start"), "G1 X6 Y5 F7200 ; to start\nG1 Z3 F600 ; to start\n");
}

TEST(GCodeEmitter, ExtrusionsCarryTheToolsE)
{
    Writer t(writer_config(gcfMarlinFirmware));
    GCodeEmitter &w = t.w;
    EXPECT_EQ(w.extrude_xy(10., 0., 0.5), "G1 X10 Y0 E.5\n");
    EXPECT_EQ(w.extrude_xy(20., 0., 0.25), "G1 X20 Y0 E.75\n");
    // No E word for a move without extrusion.
    EXPECT_EQ(w.extrude_xy(30., 0., 0.), "G1 X30 Y0\n");
    EXPECT_EQ(w.extrude_xyz(Vector3d(0., 0., 0.2), 1.), "G1 X0 Y0 Z.2 E1.75\n");
    EXPECT_EQ(w.extrude_arc(10., 0., 5., 0., 1., true), "G3 X10 Y0 I5 J0 E2.75\n");
    EXPECT_EQ(w.extrude_arc(0., 0., -5., 0., 0., false, "", true), "G2 X0 Y0 I-5 J0\n");
    EXPECT_EQ(w.feedrate_command(1800., "", ";_EXTRUDE_SET_SPEED"), "G1 F1800;_EXTRUDE_SET_SPEED\n");
    EXPECT_DOUBLE_EQ(w.current_feedrate(), 1800.);

    DynamicPrintConfig relative = writer_config(gcfKlipper);
    relative.set_key_value("use_relative_e_distances", new ConfigOptionBool(true));
    Writer r(relative);
    EXPECT_EQ(r.w.extrude_xy(10., 0., 0.5), "G1 X10 Y0 E.5\n");
    EXPECT_EQ(r.w.extrude_xy(20., 0., 0.25), "G1 X20 Y0 E.25\n");
}

// NaN or infinite numbers reach the writer from broken geometry; they must never
// become "nan" in a printer's file, nor move the writer's idea of the nozzle.
TEST(GCodeEmitter, NonFiniteMotionIsRejectedWithoutChangingState)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    Writer t(writer_config(gcfMarlinFirmware));
    GCodeEmitter &w = t.w;
    w.travel_xyz(Vector3d(1., 2., 0.2));
    w.extrude_xy(3., 2., 0.5);
    EXPECT_THROW(w.travel_xy(nan, 0.), InvalidArgument);
    EXPECT_THROW(w.travel_xyz(Vector3d(0., inf, 0.2)), InvalidArgument);
    EXPECT_THROW(w.travel_z(nan), InvalidArgument);
    EXPECT_THROW(w.extrude_xy(4., 2., nan), InvalidArgument);
    EXPECT_THROW(w.extrude_xyz(Vector3d(4., 2., -inf), 0.1), InvalidArgument);
    EXPECT_THROW(w.extrude_arc(4., 2., nan, 0., 0.1, true), InvalidArgument);
    EXPECT_THROW(w.feedrate_command(inf), InvalidArgument);
    EXPECT_THROW(w.retract_core(nan, 0., "retract"), InvalidArgument);
    EXPECT_THROW(w.unretract_move(std::nanf("")), InvalidArgument);
    EXPECT_EQ(w.position(), Vector3d(3., 2., 0.2));
    EXPECT_DOUBLE_EQ(w.current_extruder()->e_value(), 0.5);
    EXPECT_EQ(w.extrude_xy(4., 2., 0.5), "G1 X4 Y2 E1\n");
}

TEST(GCodeEmitter, RetractionPerFlavour)
{
    struct Case
    {
        GCodeFlavor flavor;
        bool relative;
        bool firmware;
        const char *retract;
        const char *again;
        const char *unretract;
    };
    // clang-format off
    const Case cases[] = {
        {gcfMarlinFirmware, false, false, "G1 E-.8 F2400\n", "", "G1 E0 F2400\n"},
        {gcfMarlinFirmware, true, false, "G1 E-.8 F2400\n", "", "G1 E.8 F2400\n"},
        {gcfKlipper, false, true, "G10 ; retract\n", "", "G11 ; unretract\n"},
        {gcfKlipper, true, true, "G10 ; retract\n", "", "G11 ; unretract\n"},
        {gcfMachinekit, false, true, "G22 ; retract\n", "", "G23 ; unretract\n"},
        {gcfMakerWare, false, false, "G1 E-.8 F2400\nM103 ; extruder off\n", "M103 ; extruder off\n",
         "M101 ; extruder on\nG1 E0 F2400\n"},
        {gcfMach3, false, true, "G10 ; retract\n", "", "G11 ; unretract\n"},
    };
    // clang-format on
    for (const Case &c : cases) {
        DynamicPrintConfig config = writer_config(c.flavor);
        config.set_key_value("use_relative_e_distances", new ConfigOptionBool(c.relative));
        config.set_key_value("use_firmware_retraction", new ConfigOptionBool(c.firmware));
        Writer t(config);
        EXPECT_EQ(t.w.retract_move(), c.retract) << int(c.flavor);
        EXPECT_EQ(t.w.retract_move(), c.again) << int(c.flavor);
        EXPECT_EQ(t.w.unretract_move(), c.unretract) << int(c.flavor);
    }
    // Firmware retraction resets the axis only when there is E to reset.
    for (bool relative : {false, true}) {
        DynamicPrintConfig config = writer_config(gcfMachinekit);
        config.set_key_value("use_relative_e_distances", new ConfigOptionBool(relative));
        config.set_key_value("use_firmware_retraction", new ConfigOptionBool(true));
        Writer t(config);
        t.w.extrude_xy(1., 0., 2.);
        EXPECT_EQ(t.w.retract_move(), "G22 ; retract\n");
        EXPECT_EQ(t.w.unretract_move(), relative ? "G23 ; unretract\n" : "G23 ; unretract\nG92 E0\n");
    }
}

TEST(GCodeEmitter, RetractionSharesAndRestartExtra)
{
    DynamicPrintConfig config = writer_config(gcfMarlinFirmware);
    config.set_key_value("retract_restart_extra", new ConfigOptionFloats({0.2}));
    config.set_key_value("deretraction_speed", new ConfigOptionFloats({25.4}));
    config.set_key_value("retract_length_toolchange", new ConfigOptionFloats({2.}));
    Writer t(config);
    GCodeEmitter &w = t.w;
    // Half before a wipe, the rest afterwards.
    EXPECT_EQ(w.retract_move(true), "G1 E-.4 F2400\n");
    EXPECT_EQ(w.retract_move(false), "G1 E-.8 F2400\n");
    EXPECT_EQ(w.unretract_move(), "G1 E.2 F1500\n");
    EXPECT_DOUBLE_EQ(w.current_extruder()->absolute_length(), 0.2);
    EXPECT_EQ(w.toolchange_retract_move(), "G1 E-1.8 F2400\n");
    EXPECT_EQ(w.unretract_move(0.5f), "G1 E.7 F1500\n");
    EXPECT_DOUBLE_EQ(w.current_extruder()->e_value(), 0.2);
}

TEST(GCodeEmitter, ScheduledNormalHop)
{
    Writer t(writer_config(gcfMarlinFirmware));
    GCodeEmitter &w = t.w;
    w.set_comments_enabled(true);
    w.travel_xyz(Vector3d(0., 0., 0.2));
    EXPECT_EQ(w.schedule_lift(ZHopMove::Normal, false), "");
    EXPECT_EQ(w.travel_xyz(Vector3d(10., 0., 0.2)), "G1 Z.6 F600 ; normal lift Z\nG1 X10 Y0 Z.6 F7200\n");
    EXPECT_DOUBLE_EQ(w.lifted_by(), 0.4);
    EXPECT_FALSE(w.z_move_pending(0.2));
    EXPECT_EQ(w.travel_z(0.2), "");
    EXPECT_DOUBLE_EQ(w.lifted_by(), 0.4);
    EXPECT_EQ(w.drop_lift(), "G1 Z.2 F600 ; restore layer Z\n");
    EXPECT_DOUBLE_EQ(w.lifted_by(), 0.);
    EXPECT_EQ(w.drop_lift(), "");
    // An immediate hop rises at once, a second one does not stack.
    EXPECT_EQ(w.schedule_lift(ZHopMove::Normal, true), "G1 Z.6 F600 ; lift Z\n");
    EXPECT_EQ(w.schedule_lift(ZHopMove::Normal, true), "");
    // A travel within the hop keeps Z.
    EXPECT_EQ(w.travel_xyz(Vector3d(5., 0., 0.4)), "G1 X5 Y0 F7200\n");
    EXPECT_NEAR(w.lifted_by(), 0.2, 1e-12);
    // An extrusion ends the hop.
    w.extrude_xyz(Vector3d(6., 0., 0.4), 0.1);
    EXPECT_EQ(w.lifted_by(), 0.);
}

TEST(GCodeEmitter, HopOnlyInsideTheLiftRange)
{
    DynamicPrintConfig config = writer_config(gcfMarlinFirmware);
    config.set_key_value("retract_lift_above", new ConfigOptionFloats({1.}));
    config.set_key_value("retract_lift_below", new ConfigOptionFloats({5.}));
    Writer t(config);
    for (double z : {0.2, 5.2}) {
        t.w.travel_xyz(Vector3d(0., 0., z));
        EXPECT_EQ(t.w.schedule_lift(ZHopMove::Normal, true), "") << z;
    }
    t.w.travel_xyz(Vector3d(0., 0., 3.));
    EXPECT_EQ(t.w.schedule_lift(ZHopMove::Normal, true), "G1 Z3.4 F600\n");
}

TEST(GCodeEmitter, SlopeAndSpiralHops)
{
    // A 10 mm travel climbing 0.4 mm is flatter than a 30 degree slope: the slope line comes first.
    DynamicPrintConfig config = writer_config(gcfMarlinFirmware);
    config.set_key_value("travel_slope", new ConfigOptionFloats({30.}));
    Writer slope(config);
    slope.w.travel_xyz(Vector3d(0., 0., 0.2));
    slope.w.schedule_lift(ZHopMove::Slope, false);
    EXPECT_EQ(slope.w.travel_xyz(Vector3d(10., 0., 0.2)), "G1 X.693 Y0 Z.6 F7200\nG1 X10 Y0 Z.6 F7200\n");
    // A travel steeper than the slope goes straight to the raised point.
    slope.w.drop_lift();
    slope.w.schedule_lift(ZHopMove::Slope, false);
    EXPECT_EQ(slope.w.travel_xyz(Vector3d(10.1, 0., 0.2)), "G1 X10.1 Y0 Z.6 F7200\n");

    Writer spiral(config);
    spiral.w.travel_xyz(Vector3d(0., 0., 0.2));
    spiral.w.schedule_lift(ZHopMove::Spiral, false);
    // r = 0.4 / (2 pi atan(pi / 6)) = 0.132...
    EXPECT_EQ(spiral.w.travel_xyz(Vector3d(10., 0., 0.2)), "G17\nG3 Z.6 I0 J.132 P1  F600\nG1 X10 Y0 Z.6 F7200\n");
    // Without a known position a spiral hop cannot be drawn and no hop is written.
    spiral.w.drop_lift();
    spiral.w.clear_position_known();
    spiral.w.schedule_lift(ZHopMove::Spiral, false);
    EXPECT_EQ(spiral.w.travel_xyz(Vector3d(0., 0., 0.2)), "G1 X0 Y0 F7200\nG1 Z.6 F600\n");
}

TEST(GCodeEmitter, TravelSlopeZeroFallsBackToPlainLift)
{
    // Without a climbing angle a helix would need an infinite radius and a ramp an infinite run.
    DynamicPrintConfig config = writer_config(gcfMarlinFirmware);
    config.set_key_value("travel_slope", new ConfigOptionFloats({0.}));
    for (ZHopMove kind : {ZHopMove::Slope, ZHopMove::Spiral}) {
        Writer w(config);
        w.w.travel_xyz(Vector3d(0., 0., 0.2));
        w.w.schedule_lift(kind, false);
        EXPECT_EQ(w.w.travel_xyz(Vector3d(10., 0., 0.2)), "G1 Z.6 F600\nG1 X10 Y0 Z.6 F7200\n") << int(kind);
        EXPECT_DOUBLE_EQ(w.w.lifted_by(), 0.4);
    }
}

TEST(Extruder, RetractionStateAndFilamentUse)
{
    DynamicPrintConfig config = writer_config(gcfMarlinFirmware);
    config.set_key_value("filament_density", new ConfigOptionFloats({1.25}));
    config.set_key_value("filament_flow_ratio", new ConfigOptionFloats({0.9}));
    Writer w(config);
    Extruder &e = w.w.extruder_at(0);
    const double area = 3.14159265358979323846 * 1.75 * 1.75 / 4.;
    EXPECT_DOUBLE_EQ(e.e_per_mm3(), 0.9 / area);
    // The length asked for is the total retraction, not an increment.
    EXPECT_DOUBLE_EQ(e.withdraw(2., 0.1), 2.);
    EXPECT_DOUBLE_EQ(e.withdraw(2., 0.3), 0.);
    EXPECT_DOUBLE_EQ(e.restart_extra(), 0.3);
    EXPECT_DOUBLE_EQ(e.restore(), 2.3);
    EXPECT_DOUBLE_EQ(e.retracted_length(), 0.);
    e.feed(10.);
    e.withdraw(1., 0.);
    // Used filament counts what was pushed, the pulled-back part included.
    EXPECT_DOUBLE_EQ(e.used_filament(), 10. + 0.3);
    EXPECT_DOUBLE_EQ(e.extruded_volume(), area * 10.3);
    EXPECT_DOUBLE_EQ(e.filament_density(), 1.25);
}

TEST(Extruder, RetractionReportedByCustomGCode)
{
    Writer w(writer_config(gcfMarlinFirmware));
    Extruder &e = w.w.extruder_at(0);
    e.set_retracted(0.00005, 1.);
    EXPECT_EQ(e.own_retracted_length(), 0.);
    EXPECT_EQ(e.restart_extra(), 0.);
    e.set_retracted(1., 0.00005);
    EXPECT_EQ(e.own_retracted_length(), 1.);
    EXPECT_EQ(e.restart_extra(), 0.);
    EXPECT_THROW(e.set_retracted(-0.001, 0.), RuntimeError);
    EXPECT_THROW(e.set_retracted(0., -0.001), RuntimeError);
}

TEST(Extruder, FilamentDiameterThatGivesNoFiniteEIsRefused)
{
    for (double d : {0., -1., std::numeric_limits<double>::infinity()}) {
        DynamicPrintConfig config = writer_config(gcfMarlinFirmware);
        config.set_key_value("filament_diameter", new ConfigOptionFloats({d}));
        Writer w(config);
        EXPECT_THROW((void)w.w.current_extruder()->e_per_mm3(), ExportError) << d;
    }
}

TEST(GCodeEmitter, ToolSelection)
{
    struct Case
    {
        GCodeFlavor flavor;
        bool manual;
        std::vector<unsigned int> tools;
        const char *text;
    };
    // clang-format off
    const Case cases[] = {
        {gcfMarlinFirmware, false, {0, 1}, "T1 ; change extruder\nG92 E0 ; reset extrusion distance\n"},
        {gcfMakerWare, false, {0, 1}, "M135 T1 ; change extruder\n"},
        {gcfSailfish, false, {0, 1}, "M108 T1 ; change extruder\n"},
        {gcfMarlinFirmware, true, {0, 1},
         "; MANUAL_TOOL_CHANGE T1 ; change extruder\nG92 E0 ; reset extrusion distance\n"},
        {gcfMarlinFirmware, false, {1}, "T1 ; change extruder\nG92 E0 ; reset extrusion distance\n"},
    };
    // clang-format on
    for (const Case &c : cases) {
        DynamicPrintConfig config = writer_config(c.flavor);
        config.set_key_value("manual_filament_change", new ConfigOptionBool(c.manual));
        GCodeEmitter w;
        w.load_print_config(config);
        w.assign_extruders(c.tools);
        w.set_comments_enabled(true);
        EXPECT_EQ(w.tool_select(1), c.text) << int(c.flavor);
        EXPECT_EQ(w.current_extruder()->tool_id(), 1u);
        // Both tag wordings spell the manual change alike.
        w.set_tag_style(TagStyle::older);
        EXPECT_EQ(w.tool_select(1), c.text) << int(c.flavor);
    }
    // One tool and one filament: nothing to write, but the tool is current.
    GCodeEmitter single;
    single.load_print_config(writer_config(gcfMarlinFirmware));
    single.assign_extruders({0});
    EXPECT_EQ(single.tool_select(0), "");
    EXPECT_NE(single.current_extruder(), nullptr);
    EXPECT_THROW(single.tool_select(3), InvalidArgument);
    GCodeEmitter unselected;
    unselected.load_print_config(writer_config(gcfMarlinFirmware));
    unselected.assign_extruders({0});
    EXPECT_THROW(unselected.retract_move(), LogicError);
}

TEST(GCodeEmitter, ToolsSharingOneAxisShareE)
{
    DynamicPrintConfig config = writer_config(gcfMarlinFirmware);
    config.set_key_value("single_extruder_multi_material", new ConfigOptionBool(true));
    config.set_key_value("filament_diameter", new ConfigOptionFloats({1.75, 1.75}));
    GCodeEmitter w;
    w.load_print_config(config);
    w.assign_extruders({1, 0});
    w.tool_select(0);
    w.extrude_xy(1., 0., 1.);
    w.retract_move();
    w.tool_select(1);
    // Tool 1 sees the retraction of tool 0 on the shared axis.
    EXPECT_EQ(w.retract_move(), "");
    EXPECT_EQ(w.unretract_move(), "G1 E.8 F2400\n");
}

TEST(GCodeEmitter, PendingObjectLabels)
{
    Writer t(writer_config(gcfMarlinFirmware));
    t.w.extrude_xy(1., 0., 1.);
    t.w.set_pending_object_end("EXCLUDE_OBJECT_END NAME=a\n");
    t.w.set_pending_object_start("EXCLUDE_OBJECT_START NAME=b\n");
    EXPECT_EQ(t.w.emit_pending_object_labels(), "EXCLUDE_OBJECT_END NAME=a\nG92 E0\nEXCLUDE_OBJECT_START NAME=b\n");
    EXPECT_EQ(t.w.emit_pending_object_labels(), "");
}

// Text from the writer, read back by the processor, lands where the writer
// thinks the nozzle is and extrudes what the writer extruded.
TEST(GCodeEmitter, RoundTripThroughTheProcessor)
{
    for (bool relative : {false, true}) {
        DynamicPrintConfig config = writer_config(gcfMarlinFirmware);
        config.set_key_value("use_relative_e_distances", new ConfigOptionBool(relative));
        Writer t(config);
        GCodeEmitter &w = t.w;
        std::string gcode = w.opening_commands();
        gcode += w.travel_xyz(Vector3d(10., 10., 0.2));
        double extruded = 0.;
        for (int i = 1; i <= 20; ++i) {
            const double de = 0.0123457 * i;
            gcode += w.extrude_xy(10. + 1.37 * i, 10. + 0.71 * (i % 3), de);
            extruded += de;
            if (i % 5 == 0) {
                gcode += w.retract_move();
                gcode += w.schedule_lift(ZHopMove::Normal, false);
                gcode += w.travel_xyz(Vector3d(40. - i, 12.5, 0.2));
                gcode += w.drop_lift();
                gcode += w.unretract_move();
            }
        }
        gcode += w.extrude_xyz(Vector3d(5.5, 6.25, 0.45), 0.3);
        gcode += w.extrude_arc(15.5, 6.25, 5., 0., 0.25, true);
        extruded += 0.55;

        GCodeProcessor p;
        p.configure(config);
        p.begin_export("x");
        p.dispatch_text(gcode);
        const auto &end = p.end_position();
        const auto &origin = p.axis_origin();
        EXPECT_NEAR(end[0] - origin[0], w.position().x(), 1e-3);
        EXPECT_NEAR(end[1] - origin[1], w.position().y(), 1e-3);
        EXPECT_NEAR(end[2] - origin[2], w.position().z(), 1e-3);
        double e_total = 0.;
        for (const ToolpathMove &m : p.result().toolpath_moves)
            if (m.kind == MoveKind::extrude)
                e_total += double(m.e_delta);
        EXPECT_NEAR(e_total, extruded, 1e-4) << (relative ? "relative" : "absolute");
        EXPECT_NEAR(w.current_extruder()->absolute_length(), extruded, 1e-9);
    }
}

TEST(GCodeEmitter, HopAndZMovesAtTheEdges)
{
    Writer t(writer_config(gcfMarlinFirmware));
    GCodeEmitter &w = t.w;
    // A Normal hop from an unknown place rises first, then moves in XY and climbs again to be sure.
    w.set_position(Vector3d(0., 0., 0.2));
    w.schedule_lift(ZHopMove::Normal, false);
    EXPECT_EQ(w.travel_xyz(Vector3d(5., 0., 0.2)), "G1 Z.6 F600\nG1 X5 Y0 F7200\nG1 Z.6 F600\n");
    EXPECT_TRUE(w.position_known());
    // Inside the hop no Z move is pending, below it one is; a forced move is always written.
    EXPECT_FALSE(w.z_move_pending(0.4));
    EXPECT_TRUE(w.z_move_pending(0.1));
    EXPECT_TRUE(w.z_move_pending(0.7));
    EXPECT_EQ(w.travel_z(0.6, "", true), "G1 Z.6 F600\n");
    EXPECT_EQ(w.lifted_by(), 0.);
    EXPECT_EQ(w.drop_lift(), "");
    // A hop waiting for a travel to the very same point changes nothing in Z.
    w.schedule_lift(ZHopMove::Normal, false);
    EXPECT_EQ(w.travel_xyz(Vector3d(5., 0., 0.6)), "G1 X5 Y0 Z.6 F7200\n");
    EXPECT_EQ(w.lifted_by(), 0.);
}

TEST(GCodeEmitter, ExtrusionOptionsAndOffsets)
{
    DynamicPrintConfig config = writer_config(gcfMarlinFirmware);
    config.set_key_value("initial_layer_travel_speed", new ConfigOptionFloatsOrPercents({FloatOrPercent(40., false)}));
    config.set_key_value("use_relative_e_distances", new ConfigOptionBool(true));
    Writer t(config);
    GCodeEmitter &w = t.w;
    w.set_on_first_layer(true);
    EXPECT_DOUBLE_EQ(w.travel_feedrate(true), 40.);
    EXPECT_DOUBLE_EQ(w.travel_feedrate(false), 120.);
    w.set_xy_offset(10., -10.);
    EXPECT_EQ(w.extrude_xy(10., 0., 0.5), "G1 X0 Y10 E.5\n");
    // Without extrusion the E word still states the tool's value, which stays as it was.
    EXPECT_EQ(w.extrude_xy(20., 0., 0.5, "", true), "G1 X10 Y10 E.5\n");
    EXPECT_DOUBLE_EQ(w.current_extruder()->absolute_length(), 0.5);
    // With relative E the object's end needs no axis reset.
    w.set_pending_object_end("; stop printing object\n");
    EXPECT_EQ(w.emit_pending_object_end(), "; stop printing object\n");
}
