#include <gtest/gtest.h>

#include <cmath>

#include "core/slicing/XYCompensation.hpp"

using namespace Lamvex;

namespace {

coord_t mm(double v) { return scaled<coord_t>(v); }

Polygon square(double x0, double y0, double x1, double y1)
{
    return Polygon{{mm(x0), mm(y0)}, {mm(x1), mm(y0)}, {mm(x1), mm(y1)}, {mm(x0), mm(y1)}};
}

// A 10 mm plate with a 4 mm square hole in its middle.
ExPolygon plate()
{
    ExPolygon r(square(0, 0, 10, 10));
    Polygon hole = square(3, 3, 7, 7);
    hole.reverse();
    r.holes.push_back(hole);
    return r;
}

double area_mm2(const ExPolygons &regions)
{
    double a = 0.;
    for (const ExPolygon &r : regions)
        a += r.area();
    return a * SCALE_UNIT_MM() * SCALE_UNIT_MM();
}

} // namespace

TEST(XYCompensation, ContoursAndHolesMoveOnTheirOwn)
{
    // Square corners stay square with miter joins, so the areas are exact.
    // clang-format off
    const struct { double contour, hole, want_mm2; size_t holes; } cases[] = {
        {0.,   0.,   100. - 16.,        1},
        {0.1,  0.,   10.2 * 10.2 - 16., 1},  // the hole keeps its size
        {0.,   0.1,  100. - 4.2 * 4.2,  1},
        {-0.5, 0.,   81. - 16.,         1},
        {0.,  -0.5,  100. - 9.,         1},
        {0.2, -0.2,  10.4 * 10.4 - 3.6 * 3.6, 1},
        {0.,  -3.,   100.,              0},  // the hole closes
    };
    // clang-format on
    for (const auto &c : cases) {
        const ExPolygons got = apply_xy_compensation(scaled<double>(c.contour), scaled<double>(c.hole), {plate()});
        ASSERT_EQ(got.size(), 1u) << c.contour << " " << c.hole;
        EXPECT_EQ(got[0].holes.size(), c.holes) << c.contour << " " << c.hole;
        EXPECT_NEAR(area_mm2(got), c.want_mm2, 1e-4) << c.contour << " " << c.hole;
    }
}

TEST(XYCompensation, IslandsVanishOrOpen)
{
    // A 0.8 mm wide island shrunk by 0.5 mm is gone.
    EXPECT_TRUE(apply_xy_compensation(scaled<double>(-0.5), 0., {ExPolygon(square(0, 0, 0.8, 20))}).empty());

    // A hole grown past its contour cuts the ring open: a 1 mm ring around a
    // 2 mm hole, the hole grown by 1.5 mm, leaves nothing.
    ExPolygon ring(square(0, 0, 4, 4));
    Polygon hole = square(1, 1, 3, 3);
    hole.reverse();
    ring.holes.push_back(hole);
    EXPECT_TRUE(apply_xy_compensation(0., scaled<double>(1.5), {ring}).empty());

    // Two islands grown into each other are united.
    const ExPolygons two{ExPolygon(square(0, 0, 1, 1)), ExPolygon(square(1.1, 0, 2, 1))};
    EXPECT_EQ(apply_xy_compensation(scaled<double>(0.1), 0., two).size(), 1u);
}

TEST(XYCompensation, ElephantFootFallsLinearly)
{
    const float foot = float(scaled<double>(0.3));
    EXPECT_FLOAT_EQ(elephant_foot_layer_amount(foot, 3, 0), foot);
    EXPECT_NEAR(elephant_foot_layer_amount(foot, 3, 1), scaled<double>(0.2), 1.);
    EXPECT_NEAR(elephant_foot_layer_amount(foot, 3, 2), scaled<double>(0.1), 1.);
    EXPECT_EQ(elephant_foot_layer_amount(foot, 3, 3), 0.f);
    EXPECT_EQ(elephant_foot_layer_amount(foot, 0, 0), 0.f);
    EXPECT_EQ(elephant_foot_layer_amount(0.f, 3, 0), 0.f);
    EXPECT_EQ(elephant_foot_layer_amount(std::nanf(""), 3, 0), 0.f);
}
