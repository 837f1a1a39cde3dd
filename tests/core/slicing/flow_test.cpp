#include <gtest/gtest.h>

#include <boost/geometry.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/config/DynamicConfig.hpp"
#include "core/slicing/Flow.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Numeric.hpp"

using namespace Lamvex;

namespace {

namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint>;
using BgMultiPolygon = bg::model::multi_polygon<BgPolygon>;

constexpr int circle_points = 7200;

// Area of a line of width w and height h seen end-on: a segment of length
// w - h buffered by h / 2 with round ends (a stadium), measured by Boost.Geometry.
double stadium_area(double w, double h)
{
    bg::model::linestring<BgPoint> seg{{0., 0.}, {w - h, 0.}};
    BgMultiPolygon out;
    bg::buffer(seg, out, bg::strategy::buffer::distance_symmetric<double>(h / 2.),
               bg::strategy::buffer::side_straight(), bg::strategy::buffer::join_round(circle_points),
               bg::strategy::buffer::end_round(circle_points), bg::strategy::buffer::point_circle(circle_points));
    return bg::area(out);
}

double circle_area(double d)
{
    BgPoint centre(0., 0.);
    BgMultiPolygon out;
    bg::buffer(centre, out, bg::strategy::buffer::distance_symmetric<double>(d / 2.),
               bg::strategy::buffer::side_straight(), bg::strategy::buffer::join_round(circle_points),
               bg::strategy::buffer::end_round(circle_points), bg::strategy::buffer::point_circle(circle_points));
    return bg::area(out);
}

const float nan_f = std::numeric_limits<float>::quiet_NaN();
const float inf_f = std::numeric_limits<float>::infinity();

// A finite positive flow; anything else is what the checked operations exist to prevent.
void expect_sound(const Flow &f, const std::string &what)
{
    EXPECT_TRUE(std::isfinite(f.width()) && f.width() > 0.f) << what << " width " << f.width();
    EXPECT_TRUE(std::isfinite(f.height()) && f.height() > 0.f) << what << " height " << f.height();
    EXPECT_TRUE(std::isfinite(f.spacing()) && f.spacing() > 0.f) << what << " spacing " << f.spacing();
    const double a = f.mm3_per_mm();
    EXPECT_TRUE(std::isfinite(a) && a > 0.) << what << " area " << a;
}

} // namespace

TEST(Flow, KnownValues)
{
    const Flow f(0.45f, 0.2f, 0.4f);
    EXPECT_FLOAT_EQ(f.spacing(), 0.40707964f);
    EXPECT_NEAR(f.mm3_per_mm(), 0.08141593, 1e-8);
    EXPECT_NEAR(Flow::bridging_flow(0.4f, 0.4f).mm3_per_mm(), 0.12566371, 1e-8);
    EXPECT_FLOAT_EQ(Flow::bridging_flow(0.4f, 0.4f).spacing(), 0.45f);

    EXPECT_EQ(Flow::auto_width_for_role(FlowKind::OuterWall, 0.4f), 0.45000002f);
    EXPECT_EQ(Flow::auto_width_for_role(FlowKind::TopSolidInfill, 0.4f), 0.4f);
    EXPECT_EQ(Flow::auto_width_for_role(FlowKind::SupportInterface, 0.4f), 0.4f);

    const ConfigOptionFloatOrPercent pct(150., true);
    for (FlowKind k : {FlowKind::OuterWall, FlowKind::TopSolidInfill, FlowKind::Support})
        EXPECT_FLOAT_EQ(Flow::new_from_config_width(k, pct, 0.4f, 0.2f).width(), 0.6f);
    const ConfigOptionFloatOrPercent autoWidth(0., false);
    EXPECT_EQ(Flow::new_from_config_width(FlowKind::OuterWall, autoWidth, 0.4f, 0.2f).width(), 0.45000002f);
    EXPECT_THROW(Flow::new_from_config_width(FlowKind::OuterWall, ConfigOptionFloatOrPercent(0.2, false), 0.4f, 1.f),
                 FlowErrorNegativeSpacing);

    const Flow wider = f.with_spacing(0.5f);
    EXPECT_FLOAT_EQ(wider.width(), 0.54292035f);
    EXPECT_FLOAT_EQ(wider.spacing(), 0.5f);
    EXPECT_FLOAT_EQ(Flow::width_from_spacing(f.spacing(), 0.2f), 0.45f);
}

TEST(Flow, CrossSectionIsTheStadiumArea)
{
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<float> height(0.04f, 0.6f), extra(0.f, 1.2f);
    for (int i = 0; i < 40; ++i) {
        const float h = height(rng), w = h + extra(rng);
        const Flow f(w, h, 0.4f);
        const double want = stadium_area(w, h);
        EXPECT_NEAR(f.mm3_per_mm(), want, want * 1e-5) << "w " << w << " h " << h;
        // Neighbouring lines at the spacing cover exactly the section: spacing * h is the area.
        EXPECT_NEAR(double(f.spacing()) * h, want, want * 1e-5);

        const double bridgeWant = circle_area(w);
        EXPECT_NEAR(Flow::bridging_flow(w, 0.4f).mm3_per_mm(), bridgeWant, bridgeWant * 1e-5) << w;
    }
}

TEST(Flow, WithMm3PerMmReachesTheTargetAndStaysSound)
{
    const Flow f(0.45f, 0.2f, 0.4f);
    EXPECT_EQ(f.with_mm3_per_mm(f.mm3_per_mm() + 0.00005), f);
    const Flow doubled = f.with_mm3_per_mm(2. * f.mm3_per_mm());
    EXPECT_FLOAT_EQ(doubled.height(), 0.4f);
    EXPECT_EQ(doubled.spacing(), f.spacing());

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> height(0.05f, 0.4f), extra(0.1f, 0.8f);
    std::uniform_real_distribution<double> factor(0.01, 4.);
    for (int i = 0; i < 200; ++i) {
        const float h = height(rng);
        const Flow base(h + extra(rng), h, 0.4f);
        const double target = base.mm3_per_mm() * factor(rng);
        const Flow g = base.with_mm3_per_mm(target);
        expect_sound(g, "case " + std::to_string(i));
        EXPECT_NEAR(g.mm3_per_mm(), target, std::max(1e-6, target * 1e-5)) << i;
        EXPECT_FALSE(g.bridge());

        const Flow b = Flow::bridging_flow(base.width(), 0.4f).with_mm3_per_mm(target);
        EXPECT_TRUE(b.bridge());
        EXPECT_NEAR(b.mm3_per_mm(), target, std::max(1e-6, target * 1e-5)) << i;
    }
}

// Each of these once produced a NaN, infinite or zero-width flow instead of an error.
TEST(Flow, BadSizesThrowFlowErrors)
{
    const Flow f(0.45f, 0.2f, 0.4f);
    const Flow bridge = Flow::bridging_flow(0.4f, 0.4f);
    struct Case
    {
        std::string name;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"NaN width", [] { Flow(nan_f, 0.2f, 0.4f); }},
        {"NaN height", [] { Flow(0.45f, nan_f, 0.4f); }},
        {"infinite width", [] { Flow(inf_f, 0.2f, 0.4f); }},
        {"zero width given spacing", [] { Flow(0.f, 0.2f, 0.4f, 0.4f, false); }},
        {"NaN spacing", [] { Flow(0.45f, 0.2f, nan_f, 0.4f, false); }},
        {"NaN nozzle", [] { Flow(0.45f, 0.2f, nan_f); }},
        {"thick bridge of ratio 0", [] { Flow::bridging_flow(std::sqrt(0.f) * 0.4f, 0.4f); }},
        {"NaN bridge", [] { Flow::bridging_flow(nan_f, 0.4f); }},
        {"NaN config height",
         [] {
             Flow::new_from_config_width(FlowKind::InnerWall, ConfigOptionFloatOrPercent(0.45, false), 0.4f, nan_f);
         }},
        {"zero config height",
         [] { Flow::new_from_config_width(FlowKind::InnerWall, ConfigOptionFloatOrPercent(0.45, false), 0.4f, 0.f); }},
        {"NaN config width",
         [] {
             Flow::new_from_config_width(FlowKind::InnerWall, ConfigOptionFloatOrPercent(std::nan(""), false), 0.4f,
                                         0.2f);
         }},
        {"NaN nozzle, automatic width",
         [] { Flow::new_from_config_width(FlowKind::InnerWall, ConfigOptionFloatOrPercent(0., false), nan_f, 0.2f); }},
        {"area 0 (bridge ratio 0)", [&] { f.with_mm3_per_mm(0.); }},
        {"negative area", [&] { f.with_mm3_per_mm(-0.01); }},
        {"NaN area", [&] { f.with_mm3_per_mm(std::nan("")); }},
        {"infinite area", [&] { f.with_mm3_per_mm(std::numeric_limits<double>::infinity()); }},
        {"bridge area 0", [&] { bridge.with_mm3_per_mm(0.); }},
        {"bridge spacing below the gap", [&] { bridge.with_spacing(0.04f); }},
        {"bridge NaN spacing", [&] { bridge.with_spacing(nan_f); }},
        {"NaN spacing", [&] { f.with_spacing(nan_f); }},
        {"infinite spacing", [&] { f.with_spacing(inf_f); }},
        {"spacing narrower than high", [&] { f.with_spacing(0.1f); }},
        {"NaN width", [&] { f.with_width(nan_f); }},
        {"width below the round ends", [&] { f.with_width(0.04f); }},
        {"spacing from NaN", [] { Flow::spacing_from_width(nan_f, 0.2f); }},
    };
    for (const Case &c : cases)
        EXPECT_THROW(c.call(), FlowError) << c.name;
    EXPECT_THROW(f.with_spacing(0.1f), InvalidArgument);
    EXPECT_THROW(f.with_mm3_per_mm(0.), FlowErrorNegativeFlow);
    EXPECT_THROW(f.with_width(0.04f), FlowErrorNegativeSpacing);
}

TEST(Flow, OptionKeysToRoles)
{
    // clang-format off
    const struct { const char *key; FlowKind kind; } cases[] = {
        {"outer_wall_line_width",            FlowKind::OuterWall},
        {"inner_wall_line_width",            FlowKind::InnerWall},
        {"line_width",                       FlowKind::InnerWall},
        {"initial_layer_line_width",         FlowKind::InnerWall},
        {"sparse_infill_line_width",         FlowKind::SparseInfill},
        {"internal_solid_infill_line_width", FlowKind::SolidInfill},
        {"top_surface_line_width",           FlowKind::TopSolidInfill},
        {"support_line_width",               FlowKind::Support},
    };
    // clang-format on
    for (const auto &c : cases)
        EXPECT_EQ(opt_key_to_flow_role(c.key), c.kind) << c.key;
    EXPECT_THROW(opt_key_to_flow_role("layer_height"), RuntimeError);
}

TEST(Flow, ResolveLineWidth)
{
    DynamicConfig config;
    config.set_key_value("nozzle_diameter", new ConfigOptionFloats({0.6, 0.4}));
    config.set_key_value("line_width", new ConfigOptionFloatOrPercent(0., false));
    config.set_key_value("top_surface_line_width", new ConfigOptionFloatOrPercent(0., false));
    config.set_key_value("outer_wall_line_width", new ConfigOptionFloatOrPercent(50., true));
    config.set_key_value("inner_wall_line_width", new ConfigOptionFloatOrPercent(0.42, false));

    EXPECT_FLOAT_EQ(float(Flow::resolve_line_width("top_surface_line_width", config, 0)), 0.6f);
    EXPECT_FLOAT_EQ(float(Flow::resolve_line_width("top_surface_line_width", config, 1)), 0.4f);
    EXPECT_FLOAT_EQ(float(Flow::resolve_line_width("top_surface_line_width", config, 7)), 0.6f); // out of range
    EXPECT_FLOAT_EQ(float(Flow::resolve_line_width("outer_wall_line_width", config, 1)), 0.2f);
    EXPECT_DOUBLE_EQ(Flow::resolve_line_width("inner_wall_line_width", config, 0), 0.42);
    config.set_key_value("line_width", new ConfigOptionFloatOrPercent(0.5, false));
    EXPECT_DOUBLE_EQ(Flow::resolve_line_width("top_surface_line_width", config, 0), 0.5);

    config.set_key_value("sparse_infill_line_width", new ConfigOptionFloatOrPercent(std::nan(""), false));
    EXPECT_THROW(Flow::resolve_line_width("sparse_infill_line_width", config, 0), FlowError);

    DynamicConfig noNozzle;
    noNozzle.set_key_value("top_surface_line_width", new ConfigOptionFloatOrPercent(0.4, false));
    try {
        Flow::resolve_line_width("top_surface_line_width", noNozzle, 0);
        FAIL() << "no exception";
    } catch (const FlowErrorMissingVariable &e) {
        EXPECT_STREQ(
            e.what(),
            "Failed to calculate line width of top_surface_line_width. Cannot get value of \"nozzle_diameter\" ");
    }
    noNozzle.set_key_value("top_surface_line_width", new ConfigOptionFloatOrPercent(0., false));
    EXPECT_THROW(Flow::resolve_line_width("top_surface_line_width", noNozzle, 0), FlowErrorMissingVariable);
    EXPECT_THROW(Flow::resolve_line_width("support_line_width", noNozzle, 0), FlowErrorMissingVariable);
}
