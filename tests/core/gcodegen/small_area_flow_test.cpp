#include "GeneratorFixture.hpp"
#include "support/TinyGCodeReader.hpp"

#include "core/gcodegen/SmallAreaFlowModel.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Lamvex;
using namespace Lamvex::Testing;

TEST(SmallAreaFlowModel, ScalesShortSolidStrokes)
{
    const SmallAreaFlowModel model({"0,1.5", "10,1.2", "  20 ,1", ""});
    EXPECT_NEAR(model.modify_extrusion(1e-9, 2., ExtrusionKind::InternalSolidInfill), 3., 1e-6);
    EXPECT_DOUBLE_EQ(model.modify_extrusion(20., 2., ExtrusionKind::TopSurface), 2.);
    EXPECT_DOUBLE_EQ(model.modify_extrusion(25., 2., ExtrusionKind::BottomSurface), 2.);
    EXPECT_DOUBLE_EQ(model.modify_extrusion(0., 2., ExtrusionKind::InternalSolidInfill), 2.);
    EXPECT_NEAR(model.modify_extrusion(10., 1., ExtrusionKind::InternalSolidInfill), 1.2, 1e-12);
    for (ExtrusionKind role : {ExtrusionKind::Ironing, ExtrusionKind::SparseInfill, ExtrusionKind::OuterWall})
        EXPECT_DOUBLE_EQ(model.modify_extrusion(5., 2., role), 2.) << int(role);
}

// The spline is natural: with second derivative 0 at the ends, three points on a line give that line.
TEST(SmallAreaFlowModel, SplineThroughCollinearPointsIsTheLine)
{
    const CubicSpline s({0., 1., 3., 4.}, {1., 3., 7., 9.});
    for (double x : {-1., 0., 0.5, 2., 3.7, 5.})
        EXPECT_NEAR(s(x), 1. + 2. * x, 1e-12) << x;
    // A bend: the curve passes its knots and stays between them.
    const CubicSpline bend({0., 1., 2.}, {0., 1., 0.});
    EXPECT_NEAR(bend(1.), 1., 1e-12);
    EXPECT_NEAR(bend(0.5), 0.6875, 1e-12);
}

TEST(SmallAreaFlowModel, RejectsBadModels)
{
    struct Case
    {
        std::vector<std::string> lines;
        const char *error;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{"0,1.5", "0,1.2", "20,1"}, "Only the first extrusion length for small area infill compensation model can be 0"},
        {{"1,1.5", "10,1.2", "20,1"}, "First extrusion length for small area infill compensation model must be 0"},
        {{"0,1.5", "10,1.2", "20,0.9"}, "Final compensation factor for small area infill flow compensation model must be 1.0"},
        {{"0,1.5", "20,1.2", "10,1"}, "Extrusion lengths for subsequent points must be increasing"},
        {{"0,1.5", "x,1.2", "20,1"}, "Error parsing data point in small area infill compensation model:x,1.2\n"},
        {{"0,1.5", "20,1"}, "The small area infill compensation model needs at least three points (2)"},
        {{"", "5"}, "The small area infill compensation model needs at least three points (0)"},
    };
    // clang-format on
    for (const Case &c : cases) {
        try {
            SmallAreaFlowModel model(c.lines);
            FAIL() << c.error;
        } catch (const InvalidArgument &err) {
            EXPECT_EQ(std::string(err.what()), c.error);
        }
    }
}

TEST(SmallAreaFlowModel, EmissionScalesOnlyCompensatedPaths)
{
    DynamicPrintConfig c = generator_config(gcfMarlinFirmware);
    c.set_key_value("small_area_infill_flow_compensation", new ConfigOptionBool(true));
    c.set_key_value("small_area_infill_flow_compensation_model", new ConfigOptionStrings({"0,0.5", "10,0.8", "20,1"}));
    c.set_key_value("internal_solid_infill_pattern", new ConfigOptionEnum<InfillPattern>(ipRectilinear));
    c.set_key_value("top_surface_pattern", new ConfigOptionEnum<InfillPattern>(ipHilbertCurve));
    c.set_key_value("internal_solid_infill_speed", new ConfigOptionFloats({50.}));
    c.set_key_value("top_surface_speed", new ConfigOptionFloats({50.}));
    GeneratorSetup s(c);
    ASSERT_NE(s.gen.small_area_model(), nullptr);
    s.gen.set_last_pos(mm_point(0, 0));
    TinyGCodeReader r;
    r.read(s.gen.emit_extrusion(mm_path(ExtrusionKind::InternalSolidInfill, {{0, 0}, {10, 0}}), "x"));
    const double solid = r.extruded;
    EXPECT_NEAR(solid, 10. * 0.05 * 0.8, 1e-5);
    // Another pattern: no change.
    r.read(s.gen.emit_extrusion(mm_path(ExtrusionKind::TopSurface, {{10, 0}, {20, 0}}), "x"));
    EXPECT_NEAR(r.extruded - solid, 10. * 0.05, 1e-5);

    DynamicPrintConfig broken = c;
    broken.set_key_value("small_area_infill_flow_compensation_model", new ConfigOptionStrings({"1,0.5", "20,1"}));
    GCodeGenerator gen;
    gen.apply_print_config(broken);
    EXPECT_EQ(gen.small_area_model(), nullptr);
}
