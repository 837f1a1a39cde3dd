#include <gtest/gtest.h>

#include <cmath>

#include "PrintTestSupport.hpp"
#include "core/utils/Numeric.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {

Polygon round_hole(double cx, double cy, double r, int points)
{
    Polygon p;
    for (int k = 0; k < points; ++k) {
        const double a = -2. * PI * k / points; // clockwise, as holes are
        p.points.emplace_back(scaled(cx + r * std::cos(a)), scaled(cy + r * std::sin(a)));
    }
    return p;
}

Stack holed_stack(size_t layers, int hole_points, size_t first_hole_layer = 0)
{
    Stack stack;
    for (size_t i = 0; i < layers; ++i) {
        ExPolygon e = rectangle_mm(0, 0, 10, 10);
        if (i >= first_hole_layer)
            e.holes.push_back(round_hole(5, 5, 1., hole_points));
        stack.push_back({ExPolygons{e}});
    }
    return stack;
}

size_t hole_points(const PrintObject &object, size_t layer)
{
    const Surfaces &s = object.get_layer(layer)->get_region(0)->slices;
    return s.empty() || s.front().expolygon.holes.empty() ? 0 : s.front().expolygon.holes.front().points.size();
}

} // namespace

TEST(Polyholes, OneMillimetreRadiusBecomesASquare)
{
    const Polygons p = make_polyholes(Point(0, 0), scaled(1.), scaled(0.4), false);
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p.front().points.size(), 4u);
    EXPECT_LT(p.front().area(), 0.); // clockwise
    EXPECT_NEAR(std::abs(p.front().area()) * SCALE_UNIT_MM() * SCALE_UNIT_MM(), 4., 1e-3);
    EXPECT_EQ(make_polyholes(Point(0, 0), scaled(5.), scaled(0.4), true).size(), 5u);
    EXPECT_EQ(make_polyholes(Point(0, 0), scaled(5.), scaled(0.4), true).front().points.size(), 20u);
}

TEST(Polyholes, ColumnsOfRoundHolesAreConverted)
{
    struct Row
    {
        int points;
        size_t first_hole_layer;
        bool converted;
    };
    // 8 points are too few; a single hole above layer 0 forms no column.
    for (const Row &row : {Row{32, 0, true}, Row{8, 0, false}, Row{32, 3, false}}) {
        PrintRegionConfig region;
        region.hole_to_polyhole.value = true;
        region.hole_to_polyhole_twisted.value = false;
        StackPrint sp({holed_stack(row.first_hole_layer == 3 ? 4 : 3, row.points, row.first_hole_layer)}, {region});
        PrintObject &object = *sp.print.get_object(0);
        object.slice();
        object.convert_holes_to_polyholes();
        const size_t last = object.layer_count() - 1;
        const size_t expected = row.converted ? 4u : size_t(row.points);
        EXPECT_EQ(hole_points(object, last), expected) << row.points << " " << row.first_hole_layer;
        EXPECT_EQ(object.get_layer(last)->sliced_polygons.front().holes.front().points.size(), expected);
    }
}

TEST(Polyholes, ZeroNozzleDiameterLeavesHolesAlone)
{
    PrintRegionConfig region;
    region.hole_to_polyhole.value = true;
    StackPrint sp({holed_stack(3, 32)}, {region});
    PrintConfig config = sp.print.config();
    config.nozzle_diameter.values = {0.};
    sp.print.set_config(config);
    PrintObject &object = *sp.print.get_object(0);
    object.slice();
    EXPECT_NO_THROW(object.convert_holes_to_polyholes());
    EXPECT_EQ(hole_points(object, 2), 32u);
}

TEST(Polyholes, SliceStepConvertsAndKeepsThemAcrossRestores)
{
    PrintRegionConfig region;
    region.hole_to_polyhole.value = true;
    region.hole_to_polyhole_twisted.value = false;
    StackPrint sp({holed_stack(3, 32)}, {region});
    sp.print.process();
    PrintObject &object = *sp.print.get_object(0);
    EXPECT_EQ(hole_points(object, 1), 4u);
    {
        std::lock_guard<std::mutex> lock(sp.print.state_mutex());
        object.invalidate_step(posPerimeters); // walls restore the untyped slices
    }
    sp.print.process();
    EXPECT_EQ(hole_points(object, 1), 4u);
}
