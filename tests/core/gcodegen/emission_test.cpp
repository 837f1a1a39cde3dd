#include "GeneratorFixture.hpp"
#include "support/TinyGCodeReader.hpp"

#include "core/slicing/Flow.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace Lamvex;
using namespace Lamvex::Testing;

namespace {

// A generator past its first extrusion: the nozzle rests at (1, 0) after sparse infill with E reset to 0,
// so that the next commands show only what they add themselves.
struct Settled : GeneratorSetup
{
    explicit Settled(const DynamicPrintConfig &config) : GeneratorSetup(config)
    {
        (void)gen.emit_extrusion(mm_path(ExtrusionKind::SparseInfill, {{0, 0}, {1, 0}}), "infill");
        (void)gen.writer().reset_extrusion_axis(true);
    }
};

DynamicPrintConfig config_with(GCodeFlavor flavor, bool relative_e, bool firmware_retraction)
{
    DynamicPrintConfig c = generator_config(flavor);
    c.set_key_value("use_relative_e_distances", new ConfigOptionBool(relative_e));
    c.set_key_value("use_firmware_retraction", new ConfigOptionBool(firmware_retraction));
    return c;
}

enum class Step { TwoPaths, Travel, TravelThenPath };

std::string run_step(GCodeGenerator &gen, Step step)
{
    switch (step) {
    case Step::TwoPaths: {
        std::string out = gen.emit_extrusion(mm_path(ExtrusionKind::SparseInfill, {{1, 0}, {11, 0}}), "infill");
        return out + gen.emit_extrusion(mm_path(ExtrusionKind::SparseInfill, {{11, 0}, {21, 0}}), "infill");
    }
    case Step::Travel: return gen.travel_to_point(mm_point(21, 0), ExtrusionKind::SparseInfill, "travel");
    case Step::TravelThenPath:
        return gen.emit_extrusion(mm_path(ExtrusionKind::SparseInfill, {{21, 0}, {31, 0}}), "infill");
    }
    return {};
}

} // namespace

// Sparse infill runs at 50 mm/s (F3000), travels at 100 mm/s (F6000); 0.05 mm^3/mm over a 1 mm^2 filament
// gives E 0.5 per 10 mm. The retraction is 0.8 mm at 40 mm/s, the priming at 20 mm/s.
TEST(GCodeEmission, GoldenTextByFlavourAndCommand)
{
    struct Case
    {
        GCodeFlavor flavor;
        bool relative_e;
        bool firmware;
        Step step;
        const char *text;
    };
    // clang-format off
    const Case cases[] = {
        {gcfMarlinFirmware, false, false, Step::TwoPaths, "G1 F3000\nG1 X11 Y0 E.5\nG1 F3000\nG1 X21 Y0 E1\n"},
        {gcfMarlinFirmware, true,  false, Step::TwoPaths, "G1 F3000\nG1 X11 Y0 E.5\nG1 F3000\nG1 X21 Y0 E.5\n"},
        {gcfKlipper,        false, false, Step::TwoPaths, "G1 F3000\nG1 X11 Y0 E.5\nG1 F3000\nG1 X21 Y0 E1\n"},
        // MakerWare never resets E (the priming path left it at 0.05) and switches the extruder on before
        // every path.
        {gcfMakerWare,      false, false, Step::TwoPaths,
         "M101 ; extruder on\nG1 F3000\nG1 X11 Y0 E.55\nM101 ; extruder on\nG1 F3000\nG1 X21 Y0 E1.05\n"},
        // Absolute E: the retraction goes below zero, then the axis is reset.
        {gcfMarlinFirmware, false, false, Step::Travel, "G1 E-.8 F2400\nG92 E0\nG1 X21 Y0 F6000\n"},
        // Relative E: the retraction is a delta and nothing needs resetting.
        {gcfMarlinFirmware, true,  false, Step::Travel, "G1 E-.8 F2400\nG1 X21 Y0 F6000\n"},
        {gcfRepRapFirmware, false, true,  Step::Travel, "G10 ; retract\nG92 E0\nG1 X21 Y0 F6000\n"},
        {gcfMachinekit,     false, true,  Step::Travel, "G22 ; retract\nG92 E0\nG1 X21 Y0 F6000\n"},
        // MakerWare switches the extruder off and never resets E.
        {gcfMakerWare,      false, false, Step::Travel, "G1 E-.75 F2400\nM103 ; extruder off\nG1 X21 Y0 F6000\n"},
    };
    // clang-format on
    for (const Case &c : cases) {
        Settled s(config_with(c.flavor, c.relative_e, c.firmware));
        EXPECT_EQ(run_step(s.gen, c.step), c.text)
            << "flavour " << int(c.flavor) << " relative " << c.relative_e << " firmware " << c.firmware;
    }
}

TEST(GCodeEmission, GoldenTextOfPrimingAfterTravel)
{
    struct Case
    {
        GCodeFlavor flavor;
        bool relative_e;
        bool firmware;
        const char *text;
    };
    // clang-format off
    const Case cases[] = {
        {gcfMarlinFirmware, false, false, "G1 E.8 F1200\nG1 F3000\nG1 X31 Y0 E1.3\n"},
        {gcfMarlinFirmware, true,  false, "G1 E.8 F1200\nG1 F3000\nG1 X31 Y0 E.5\n"},
        {gcfRepRapFirmware, false, true,  "G11 ; unretract\nG92 E0\nG1 F3000\nG1 X31 Y0 E.5\n"},
        {gcfMakerWare,      false, false, "M101 ; extruder on\nG1 E.05 F1200\nG1 F3000\nG1 X31 Y0 E.55\n"},
    };
    // clang-format on
    for (const Case &c : cases) {
        Settled s(config_with(c.flavor, c.relative_e, c.firmware));
        (void)run_step(s.gen, Step::Travel);
        EXPECT_EQ(run_step(s.gen, Step::TravelThenPath), c.text) << "flavour " << int(c.flavor);
    }
}

TEST(GCodeEmission, MarkersAndCommentsOnRoleChange)
{
    DynamicPrintConfig c = generator_config(gcfMarlinFirmware);
    c.set_key_value("gcode_comments", new ConfigOptionBool(true));
    Settled s(c);
    s.gen.set_cooling_markers(true);
    ExtrusionPath p = mm_path(ExtrusionKind::OuterWall, {{1, 0}, {11, 0}});
    p.width = 0.45f;
    const std::string text = s.gen.emit_extrusion(p, "perimeter");
    const std::string style = reserved_tag(TagId::extrusion_kind, s.gen.writer().tag_style());
    EXPECT_NE(text.find(";" + style + "Outer wall\n"), std::string::npos) << text;
    EXPECT_NE(text.find(reserved_tag(TagId::line_width_value, s.gen.writer().tag_style()) + "0.45\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("G1 F1800;_EXTRUDE_SET_SPEED;_EXTERNAL_PERIMETER\n"), std::string::npos) << text;
    EXPECT_NE(text.find("G1 X11 Y0 E.5 ; perimeter\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 14), ";_EXTRUDE_END\n");
    // The same role and width again: no marker lines.
    const std::string again = s.gen.emit_extrusion(mm_path(ExtrusionKind::OuterWall, {{11, 0}, {12, 0}}), "perimeter");
    EXPECT_EQ(again.find(style), std::string::npos) << again;
}

TEST(GCodeEmission, PathAfterUnknownPositionRestoresZ)
{
    GeneratorSetup s(generator_config(gcfMarlinFirmware));
    s.gen.clear_last_pos();
    const std::string text = s.gen.emit_extrusion(mm_path(ExtrusionKind::SparseInfill, {{5, 5}, {6, 5}}), "infill");
    EXPECT_NE(text.find("G1 X5 Y5 F6000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("G1 Z.4 F600\n"), std::string::npos) << text;
}

// The speed a path is written at, from its role, the layer and the volumetric limit.
TEST(GCodeEmission, SpeedRules)
{
    struct Case
    {
        const char *what;
        ExtrusionKind role;
        double requested;
        bool first_layer;
        double vmax;
        double expected_f;
    };
    // clang-format off
    const Case cases[] = {
        {"role speed",                      ExtrusionKind::InnerWall,     -1., false, 0.,  2400.},
        {"requested speed",                 ExtrusionKind::InnerWall,     12., false, 0.,  720.},
        {"first layer takes its speed",     ExtrusionKind::SparseInfill,  -1., true,  0.,  1200.},
        {"bottom surface keeps its own",    ExtrusionKind::BottomSurface, -1., true,  0.,  1500.},
        {"volumetric cap 1 mm3/s",          ExtrusionKind::SparseInfill,  -1., false, 1.,  1200.},
        {"speed 0 runs at the cap",         ExtrusionKind::SparseInfill,  0.,  false, 2.,  2400.},
        {"speed 0 without cap: role speed", ExtrusionKind::SparseInfill,  0.,  false, 0.,  3000.},
    };
    // clang-format on
    for (const Case &c : cases) {
        DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
        config.set_key_value("filament_max_volumetric_speed", new ConfigOptionFloats({c.vmax}));
        Settled s(config);
        if (c.first_layer)
            s.gen.set_layer(GCodeLayerInfo{0, 0.2, 0.2, 0});
        // 0.05 mm^3/mm: a 1 mm^3/s cap allows 20 mm/s.
        TinyGCodeReader r;
        r.read(s.gen.emit_extrusion(mm_path(c.role, {{1, 0}, {11, 0}}), "x", c.requested));
        ASSERT_FALSE(r.moves.empty()) << c.what;
        EXPECT_DOUBLE_EQ(r.moves.back().f, c.expected_f) << c.what;
    }
}

TEST(GCodeEmission, SpeedZeroWithoutVolumetricLimitNeverWritesF0)
{
    for (const char *key : {"sparse_infill_speed", "initial_layer_speed"}) {
        DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
        config.set_key_value(key, new ConfigOptionFloats({0.}));
        GeneratorSetup s(config);
        s.gen.set_layer(GCodeLayerInfo{0, 0.2, 0.2, 0});
        s.gen.set_last_pos(mm_point(1, 0));
        EXPECT_THROW((void)s.gen.emit_extrusion(mm_path(ExtrusionKind::SparseInfill, {{1, 0}, {11, 0}}), "x"),
                     ExportError)
            << key;
    }
    // With a limit the same setting prints at the limit.
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("sparse_infill_speed", new ConfigOptionFloats({0.}));
    config.set_key_value("filament_max_volumetric_speed", new ConfigOptionFloats({2.}));
    GeneratorSetup s(config);
    s.gen.set_last_pos(mm_point(1, 0));
    const std::string text = s.gen.emit_extrusion(mm_path(ExtrusionKind::SparseInfill, {{1, 0}, {11, 0}}), "x");
    EXPECT_NE(text.find("G1 F2400\n"), std::string::npos) << text;
}

TEST(GCodeEmission, RoleWithoutSpeedIsRefused)
{
    Settled s(generator_config(gcfMarlinFirmware));
    EXPECT_THROW((void)s.gen.emit_extrusion(mm_path(ExtrusionKind::Brim, {{1, 0}, {2, 0}}), "brim"), InvalidArgument);
}

TEST(GCodeEmission, FilamentDiameterZeroIsRefusedBeforeAnyText)
{
    for (double d : {0., -1.75, std::nan("")}) {
        DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
        config.set_key_value("filament_diameter", new ConfigOptionFloats({d}));
        GCodeGenerator gen;
        gen.apply_print_config(config);
        EXPECT_THROW(gen.assign_filaments({0}), ExportError) << d;
    }
}

TEST(GCodeEmission, NonFiniteFlowIsRefused)
{
    Settled s(generator_config(gcfMarlinFirmware));
    EXPECT_THROW((void)s.gen.emit_extrusion(mm_path(ExtrusionKind::SparseInfill, {{1, 0}, {2, 0}}, std::nan("")), "x"),
                 ExportError);
}

// E of a closed square equals its length times the cross-section over the filament's area.
TEST(GCodeEmission, SquareLoopExtrudesLengthTimesCrossSectionOverFilamentArea)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    const double d = 1.75;
    config.set_key_value("filament_diameter", new ConfigOptionFloats({d}));
    for (bool relative : {false, true}) {
        config.set_key_value("use_relative_e_distances", new ConfigOptionBool(relative));
        Settled s(config);
        const Flow flow(0.45f, 0.2f, 0.4f);
        ExtrusionPath side(ExtrusionKind::OuterWall, flow.mm3_per_mm(), 0.45f, 0.2f);
        side.polyline.points = {mm_point(10, 10), mm_point(30, 10), mm_point(30, 30), mm_point(10, 30),
                                mm_point(10, 10)};
        TinyGCodeReader r;
        r.relative_e = relative;
        r.read(s.gen.emit_loop(ExtrusionLoop(side), "perimeter"));
        const double expected = 80. * flow.mm3_per_mm() / (3.14159265358979323846 * d * d / 4.);
        // Each of the four moves rounds E to 5 decimals (absolute E also carries the rounding forward).
        EXPECT_NEAR(r.extruded, expected, 4 * 0.000005 + 1e-9) << "relative " << relative;
        EXPECT_DOUBLE_EQ(r.x, 10.);
        EXPECT_DOUBLE_EQ(r.y, 10.);
    }
}

// Every retraction is primed back, whichever way the travels and paths alternate.
TEST(GCodeEmission, RetractionsAndPrimingBalance)
{
    for (bool relative : {false, true}) {
        DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
        config.set_key_value("use_relative_e_distances", new ConfigOptionBool(relative));
        config.set_key_value("retract_restart_extra", new ConfigOptionFloats({0.}));
        Settled s(config);
        TinyGCodeReader r;
        r.relative_e = relative;
        std::string text;
        for (int i = 0; i < 5; ++i) {
            const double x = 1. + 20. * i;
            // A short hop (under the minimum travel) and a long one.
            text += s.gen.emit_extrusion(mm_path(ExtrusionKind::SparseInfill, {{x, 0}, {x + 10, 0}}), "infill");
            text += s.gen.emit_extrusion(mm_path(ExtrusionKind::SparseInfill, {{x + 10.5, 0}, {x + 20, 0}}), "infill");
            text += s.gen.travel_to_point(mm_point(x + 20, 10), ExtrusionKind::SparseInfill, "travel");
            text += s.gen.travel_to_point(mm_point(x + 20, 0), ExtrusionKind::SparseInfill, "travel");
        }
        text += s.gen.unretract();
        r.read(text);
        EXPECT_GT(r.retracted, 0.);
        EXPECT_NEAR(r.retracted, r.primed, 1e-9) << text;
        // Retracting twice in a row pulls the filament once: five long travels, five retractions of 0.8.
        EXPECT_NEAR(r.retracted, 5 * 0.8, 1e-9);
        EXPECT_EQ(s.gen.writer().current_extruder()->retracted_length(), 0.);
    }
}

TEST(GCodeEmission, ShortTravelDoesNotRetractAndEmptiesWipePath)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("wipe", new ConfigOptionBools({true}));
    Settled s(config);
    s.gen.wipe().path = Polyline(mm_point(1, 0), mm_point(0, 0));
    // The minimum travel is 1 mm: 0.5 mm travels without retraction, exactly 1 mm is tested further.
    EXPECT_EQ(s.gen.travel_to_point(mm_point(1.5, 0), ExtrusionKind::SparseInfill, "t"), "G1 X1.5 Y0 F6000\n");
    EXPECT_TRUE(s.gen.wipe().path.empty());
    ZHopMove lift = ZHopMove::Spiral;
    EXPECT_TRUE(s.gen.needs_retraction(Polyline(mm_point(0, 0), mm_point(1, 0)), ExtrusionKind::SparseInfill, lift));
}

TEST(GCodeEmission, WipeBeforeRetraction)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("wipe", new ConfigOptionBools({true}));
    config.set_key_value("wipe_distance", new ConfigOptionFloats({2.}));
    config.set_key_value("retract_before_wipe", new ConfigOptionPercents({100.}));
    Settled s(config);
    s.gen.wipe().path = Polyline{mm_point(1, 0), mm_point(0, 0), mm_point(0, 5)};
    TinyGCodeReader r;
    const std::string text = s.gen.travel_to_point(mm_point(20, 20), ExtrusionKind::SparseInfill, "t");
    r.read(text);
    // The whole retraction precedes the wipe, whose moves then pull nothing.
    EXPECT_NEAR(r.retracted, 0.8, 1e-9) << text;
    EXPECT_EQ(r.wiped, 0.);
    EXPECT_NE(text.find(reserved_tag(TagId::wipe_begin, s.gen.writer().tag_style())), std::string::npos) << text;
    // The wipe goes 1 mm back along the path, then 1 mm up the next segment.
    EXPECT_NE(text.find("G1 X0 Y0\nG1 X0 Y1\n"), std::string::npos) << text;
}

TEST(GCodeEmission, TravelSlopeZeroFallsBackToPlainLift)
{
    for (int kind : {int(zhkSlopeLift), int(zhkSpiralLift), int(zhkAutoLift)}) {
        DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
        config.set_key_value("z_hop", new ConfigOptionFloats({0.4}));
        config.set_key_value("travel_slope", new ConfigOptionFloats({0.}));
        auto *types = new ConfigOptionEnumsGeneric();
        types->values = {kind};
        config.set_key_value("z_hop_types", types);
        Settled s(config);
        const std::string text = s.gen.travel_to_point(mm_point(21, 0), ExtrusionKind::SparseInfill, "t");
        // Straight up, then across at the lifted height.
        EXPECT_NE(text.find("G1 Z.8 F600\nG1 X21 Y0 Z.8 F6000\n"), std::string::npos) << kind << "\n" << text;
    }
}

TEST(GCodeEmission, LoopStartsNearestToLastPositionAndEndsShortBySeamGap)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("seam_gap", new ConfigOptionFloatOrPercent(1., false));
    Settled s(config);
    s.gen.set_last_pos(mm_point(31, 31));
    ExtrusionPath side = mm_path(ExtrusionKind::SparseInfill, {{10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}});
    TinyGCodeReader r;
    r.read(s.gen.emit_loop(ExtrusionLoop(side), "skirt"));
    ASSERT_GE(r.moves.size(), 2u);
    // The travel goes to the corner (30, 30); the loop stops 1 mm before it.
    EXPECT_DOUBLE_EQ(r.first_xy_move().x, 30.);
    EXPECT_DOUBLE_EQ(r.first_xy_move().y, 30.);
    EXPECT_DOUBLE_EQ(r.x, 30.);
    EXPECT_DOUBLE_EQ(r.y, 29.);
    EXPECT_NEAR(r.extruded, 79. * 0.05, 1e-4);
}

TEST(GCodeEmission, MultipathSetsReversedWipePath)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("wipe", new ConfigOptionBools({true}));
    Settled s(config);
    ExtrusionMultiPath mp;
    mp.paths.push_back(mm_path(ExtrusionKind::SparseInfill, {{1, 0}, {5, 0}}));
    mp.paths.push_back(mm_path(ExtrusionKind::SparseInfill, {{5, 0}, {5, 5}}));
    (void)s.gen.emit_multipath(mp, "infill");
    const Points expected = {mm_point(5, 5), mm_point(5, 0), mm_point(1, 0)};
    EXPECT_EQ(s.gen.wipe().path.points, expected);
}

TEST(GCodeEmission, CollectionIsChainedFromLastPosition)
{
    Settled s(generator_config(gcfMarlinFirmware));
    ExtrusionEntityCollection c;
    c.entities.push_back(new ExtrusionPath(mm_path(ExtrusionKind::SparseInfill, {{50, 0}, {60, 0}})));
    c.entities.push_back(new ExtrusionPath(mm_path(ExtrusionKind::SparseInfill, {{10, 0}, {2, 0}})));
    TinyGCodeReader r;
    r.read(s.gen.emit_collection(c, "infill"));
    ASSERT_FALSE(r.moves.empty());
    // The near path first, entered at its near end.
    EXPECT_DOUBLE_EQ(r.first_xy_move().x, 2.);
    EXPECT_DOUBLE_EQ(r.x, 60.);
}

TEST(GCodeEmission, PlannedTravelMovesAtLayerHeightThenToTheGivenZ)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("reduce_crossing_wall", new ConfigOptionBool(true));
    config.set_key_value("retraction_minimum_travel", new ConfigOptionFloats({1000.}));
    Settled s(config);
    s.gen.set_travel_planner([](const Point &from, const Point &to) { return Polyline{from, mm_point(5, 5), to}; });
    EXPECT_EQ(s.gen.travel_to_point(mm_point(10, 0), ExtrusionKind::SparseInfill, "t", 0.6),
              "G1 X5 Y5 F6000\nG1 X10 Y0 Z.6 F6000\n");
    // Once disabled, the next travel goes straight.
    s.gen.disable_travel_planner_once();
    EXPECT_EQ(s.gen.travel_to_point(mm_point(20, 0), ExtrusionKind::SparseInfill, "t"), "G1 X20 Y0 Z.4 F6000\n");
    EXPECT_EQ(s.gen.travel_to_point(mm_point(30, 0), ExtrusionKind::SparseInfill, "t"),
              "G1 X5 Y5 F6000\nG1 X30 Y0 F6000\n");
}

TEST(GCodeEmission, RetractionExemptionInsideInfillUnlessAfterOuterWall)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("reduce_infill_retraction", new ConfigOptionBool(true));
    config.set_key_value("sparse_infill_density", new ConfigOptionPercent(15.));
    Settled s(config);
    int asked = 0;
    s.gen.set_retraction_exemption([&](const Polyline &, ExtrusionKind) {
        ++asked;
        return true;
    });
    ZHopMove lift = ZHopMove::Spiral;
    const Polyline travel(mm_point(1, 0), mm_point(20, 0));
    EXPECT_FALSE(s.gen.needs_retraction(travel, ExtrusionKind::SparseInfill, lift));
    // Walls always retract.
    EXPECT_TRUE(s.gen.needs_retraction(travel, ExtrusionKind::InnerWall, lift));
    (void)s.gen.emit_extrusion(mm_path(ExtrusionKind::OuterWall, {{1, 0}, {2, 0}}), "perimeter");
    EXPECT_TRUE(s.gen.needs_retraction(travel, ExtrusionKind::SparseInfill, lift));
    EXPECT_EQ(asked, 1);
}

TEST(GCodeEmission, AutomaticLiftClimbsOnAHelixOverObjects)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("z_hop", new ConfigOptionFloats({0.4}));
    config.set_key_value("travel_slope", new ConfigOptionFloats({45.}));
    auto *types = new ConfigOptionEnumsGeneric();
    types->values = {int(zhkAutoLift)};
    config.set_key_value("z_hop_types", types);
    Settled s(config);
    Polyline seen;
    bool crosses = true;
    s.gen.set_object_crossing_test([&](const Polyline &piece) {
        seen = piece;
        return crosses;
    });
    ZHopMove lift = ZHopMove::Normal;
    const Polyline travel(mm_point(1, 0), mm_point(20, 0));
    ASSERT_TRUE(s.gen.needs_retraction(travel, ExtrusionKind::SparseInfill, lift));
    EXPECT_EQ(lift, ZHopMove::Spiral);
    // At 45 degrees a 0.4 mm lift needs 0.4 mm of travel: only that piece is tested.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(unscale(seen.length()), 0.4, 1e-5);
    crosses = false;
    ASSERT_TRUE(s.gen.needs_retraction(travel, ExtrusionKind::SparseInfill, lift));
    EXPECT_EQ(lift, ZHopMove::Slope);
}

namespace {

DynamicPrintConfig scarf_config()
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("seam_slope_type", new ConfigOptionEnum<SeamScarfType>(sstExternal));
    config.set_key_value("seam_slope_conditional", new ConfigOptionBool(false));
    config.set_key_value("seam_slope_start_height", new ConfigOptionFloatOrPercent(50., true));
    config.set_key_value("seam_slope_entire_loop", new ConfigOptionBool(false));
    config.set_key_value("seam_slope_min_length", new ConfigOptionFloat(10.));
    config.set_key_value("seam_slope_steps", new ConfigOptionInt(10));
    config.set_key_value("scarf_joint_flow_ratio", new ConfigOptionFloat(1.));
    config.set_key_value("scarf_joint_speed", new ConfigOptionFloatOrPercent(100., true));
    return config;
}

ExtrusionLoop square_loop(uint8_t loop_role)
{
    ExtrusionPath side = mm_path(ExtrusionKind::OuterWall, {{10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}});
    return ExtrusionLoop(side, loop_role);
}

} // namespace

TEST(GCodeEmission, ScarfSeamRampsZAndFlow)
{
    Settled s(scarf_config());
    s.gen.set_last_pos(mm_point(10, 10));
    TinyGCodeReader r;
    r.read(s.gen.emit_loop(square_loop(0), "perimeter"));
    double lowest = 1.;
    int sloped_moves = 0;
    for (const TinyMove &m : r.moves)
        if (m.has_z && m.de > 0.) {
            lowest = std::min(lowest, m.z);
            ++sloped_moves;
        }
    // The slope starts at half the layer and climbs in ten steps over 10 mm, then passes over the slope again.
    EXPECT_GE(sloped_moves, 10);
    EXPECT_GT(lowest, 0.3 - 1e-9);
    EXPECT_LT(lowest, 0.4);
    // Rising, then passing again at full height: the material of the whole loop, once.
    EXPECT_NEAR(r.extruded, 80. * 0.05, 0.01);
}

TEST(GCodeEmission, NoScarfOnTheFirstLayerOrOnHolesOfExternalScarves)
{
    Settled s(scarf_config());
    s.gen.set_layer(GCodeLayerInfo{0, 0.2, 0.2, 0});
    s.gen.set_last_pos(mm_point(10, 10));
    EXPECT_EQ(s.gen.emit_loop(square_loop(0), "perimeter").find(" Z"), std::string::npos);
    Settled hole(scarf_config());
    hole.gen.set_last_pos(mm_point(10, 10));
    EXPECT_EQ(hole.gen.emit_loop(square_loop(1), "perimeter").find(" Z"), std::string::npos);
}

TEST(GCodeEmission, OuterWallLeavesInwards)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("wipe_on_loops", new ConfigOptionBool(true));
    config.set_key_value("wall_loops", new ConfigOptionInt(2));
    Settled s(config);
    s.gen.set_last_pos(mm_point(10, 10));
    ExtrusionLoop loop = square_loop(0);
    ASSERT_TRUE(loop.is_counter_clockwise());
    TinyGCodeReader r;
    r.read(s.gen.emit_loop(loop, "perimeter"));
    ASSERT_FALSE(r.moves.empty());
    const TinyMove &last = r.moves.back();
    EXPECT_FALSE(last.has_e);
    // From the seam corner (10, 10), into the square.
    EXPECT_GT(last.x, 10.);
    EXPECT_GT(last.y, 10.);
    EXPECT_LT(std::hypot(last.x - 10., last.y - 10.), 0.1);
}

TEST(GCodeEmission, RoleChangeRunsItsTemplate)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("change_extrusion_role_gcode",
                         new ConfigOptionString("M117 {last_extrusion_role}>{extrusion_role} at {layer_num}"));
    Settled s(config);
    const std::string text = s.gen.emit_extrusion(mm_path(ExtrusionKind::OuterWall, {{1, 0}, {2, 0}}), "perimeter");
    EXPECT_NE(text.find("M117 InternalInfill>ExternalPerimeter at 1\n"), std::string::npos) << text;
    // The same role again runs nothing.
    EXPECT_EQ(s.gen.emit_extrusion(mm_path(ExtrusionKind::OuterWall, {{2, 0}, {3, 0}}), "perimeter").find("M117"),
              std::string::npos);
}

TEST(GCodeEmission, PressureAdvanceMarkers)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("enable_pressure_advance", new ConfigOptionBools({true}));
    config.set_key_value("adaptive_pressure_advance", new ConfigOptionBools({true}));
    config.set_key_value("adaptive_pressure_advance_overhangs", new ConfigOptionBools({true}));
    Settled s(config);
    const std::string tag = ";" + reserved_tag(TagId::pressure_advance_change, s.gen.writer().tag_style());
    // A role change evaluates pressure advance for the path's flow.
    const std::string wall = s.gen.emit_extrusion(mm_path(ExtrusionKind::OuterWall, {{1, 0}, {2, 0}}), "perimeter");
    EXPECT_NE(wall.find(tag + "T0 MM3MM:0.05 ACCEL:0 BR:0 RC:1 OV:0\n"), std::string::npos) << wall;
    // A multipath evaluates once, with its average flow; a later speed drop on the same role is a ramp.
    ExtrusionMultiPath mp;
    mp.paths.push_back(mm_path(ExtrusionKind::OuterWall, {{2, 0}, {3, 0}}, 0.04));
    mp.paths.push_back(mm_path(ExtrusionKind::OuterWall, {{3, 0}, {4, 0}}, 0.08));
    const std::string multi = s.gen.emit_multipath(mp, "perimeter");
    EXPECT_NE(multi.find(tag + "T0 MM3MM:0.06 "), std::string::npos) << multi;
    const std::string slow =
        s.gen.emit_extrusion(mm_path(ExtrusionKind::OuterWall, {{4, 0}, {5, 0}}, 0.05), "perimeter", 10.);
    EXPECT_NE(slow.find(tag + "T0 MM3MM:0.05 ACCEL:0 BR:0 RC:1 OV:1\n"), std::string::npos) << slow;
}

// A half circle of radius 10 about (20, 0), fitted to arcs: G3 (counter-clockwise) with the centre as I J
// relative to the arc's start, and E of the arc's length.
TEST(GCodeEmission, FittedArcIsWrittenAsG2G3)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("enable_arc_fitting", new ConfigOptionBool(true));
    Settled s(config);
    ExtrusionPath arc(ExtrusionKind::SparseInfill, 0.05, 0.4f, 0.2f);
    const double pi = 3.14159265358979323846;
    for (int i = 0; i <= 64; ++i) {
        const double a = -pi / 2. + pi * i / 64.;
        arc.polyline.points.push_back(mm_point(20. + 10. * std::cos(a), 10. * std::sin(a)));
    }
    arc.fit_arcs(scale_(0.01));
    ASSERT_TRUE(arc.polyline.has_fitting());
    TinyGCodeReader r;
    for (bool reversed : {false, true}) {
        if (reversed) {
            arc.reverse();
            arc.fit_arcs(scale_(0.01));
        }
        s.gen.set_last_pos(arc.first_point());
        const std::string text = s.gen.emit_extrusion(arc, "infill");
        const size_t g = text.find(reversed ? "G2 X" : "G3 X");
        ASSERT_NE(g, std::string::npos) << text;
        // The centre lies 10 mm from the start, straight up (down when reversed).
        const size_t j = text.find(" J", g);
        ASSERT_NE(j, std::string::npos);
        EXPECT_NEAR(std::stod(text.substr(j + 2)), reversed ? -10. : 10., 0.01) << text;
        const double before = r.extruded;
        r.read(text);
        EXPECT_NEAR(r.y, reversed ? -10. : 10., 1e-9);
        EXPECT_NEAR(r.extruded - before, 10. * pi * 0.05, 2e-3) << text;
    }
}

TEST(GCodeEmission, IslandWallsAndInfillByPass)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("ironing_speed", new ConfigOptionFloats({15.}));
    Settled s(config);
    ExtrusionPath wall = mm_path(ExtrusionKind::InnerWall, {{1, 0}, {5, 0}});
    ExtrusionPath infill = mm_path(ExtrusionKind::SparseInfill, {{5, 1}, {9, 1}});
    ExtrusionPath ironing = mm_path(ExtrusionKind::Ironing, {{9, 2}, {5, 2}});
    PrintRegionConfig region;
    region.is_infill_first.value = true;
    // The region's settings override the print's while its extrusions are written.
    region.ironing_speed.values = {15.};
    IslandRegionEntry entry;
    entry.region = &region;
    entry.perimeters = {&wall};
    entry.infills = {&infill, &ironing};
    const std::vector<IslandRegionEntry> island = {entry};
    // Infill first on a layer above the first: no walls in pass 0, walls in pass 1.
    EXPECT_EQ(s.gen.emit_perimeters(island, false, 0), "");
    const std::string infill_text = s.gen.emit_infill(island, false);
    EXPECT_NE(infill_text.find("G1 X9 Y1 E"), std::string::npos) << infill_text;
    EXPECT_EQ(infill_text.find("Y2"), std::string::npos) << infill_text;
    EXPECT_NE(s.gen.emit_perimeters(island, false, 1).find("G1 X5 Y0 E"), std::string::npos);
    const std::string iron = s.gen.emit_infill(island, true);
    EXPECT_NE(iron.find("G1 F900\n"), std::string::npos) << iron;
    // On the first layer the walls always come first.
    EXPECT_NE(s.gen.emit_perimeters(island, true, 0), "");
}

TEST(GCodeEmission, SupportBySelection)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("support_speed", new ConfigOptionFloats({60.}));
    config.set_key_value("support_interface_speed", new ConfigOptionFloats({30.}));
    config.set_key_value("support_transition_speed", new ConfigOptionFloats({20.}));
    Settled s(config);
    ExtrusionEntityCollection support;
    support.entities.push_back(new ExtrusionPath(mm_path(ExtrusionKind::Support, {{1, 0}, {3, 0}})));
    support.entities.push_back(new ExtrusionPath(mm_path(ExtrusionKind::SupportTransition, {{3, 0}, {5, 0}})));
    support.entities.push_back(new ExtrusionPath(mm_path(ExtrusionKind::SupportInterface, {{5, 0}, {7, 0}})));
    const std::string base = s.gen.emit_support(support, ExtrusionKind::Support);
    EXPECT_NE(base.find("G1 F3600\n"), std::string::npos) << base;
    EXPECT_NE(base.find("G1 F1200\n"), std::string::npos) << base;
    EXPECT_EQ(base.find("G1 F1800\n"), std::string::npos) << base;
    const std::string interface = s.gen.emit_support(support, ExtrusionKind::SupportInterface);
    EXPECT_NE(interface.find("G1 F1800\nG1 X7 Y0 E"), std::string::npos) << interface;
}

TEST(GCodeEmission, OuterWallEntersFromInsideBetweenTwoWalls)
{
    DynamicPrintConfig config = generator_config(gcfMarlinFirmware);
    config.set_key_value("wipe_before_external_loop", new ConfigOptionBool(true));
    Settled s(config);
    ExtrusionLoop outer = square_loop(0);
    ExtrusionLoop inner(mm_path(ExtrusionKind::InnerWall,
                                {{10.45, 10.45}, {29.55, 10.45}, {29.55, 29.55}, {10.45, 29.55}, {10.45, 10.45}}));
    IslandRegionEntry region;
    region.perimeters = {&outer, &inner};
    s.gen.set_last_pos(mm_point(9, 9));
    TinyGCodeReader r;
    const std::string text = s.gen.emit_loop(outer, "perimeter", -1., std::nullopt, &region);
    r.read(text);
    // The travel ends inside the square, then the nozzle slides to the seam without extruding.
    const TinyMove &travel = r.first_xy_move();
    EXPECT_GT(travel.x, 10.);
    EXPECT_GT(travel.y, 10.);
    EXPECT_LT(std::hypot(travel.x - 10., travel.y - 10.), 0.5);
    EXPECT_NE(text.find("G1 X10 Y10\n"), std::string::npos) << text;
    EXPECT_NEAR(r.extruded, 80. * 0.05, 1e-4);
    // With one wall only there is nothing to hide behind.
    Settled alone(config);
    region.perimeters = {&outer};
    alone.gen.set_last_pos(mm_point(9, 9));
    EXPECT_EQ(alone.gen.emit_loop(outer, "perimeter", -1., std::nullopt, &region).find("G1 X10 Y10\n"),
              std::string::npos);
}
