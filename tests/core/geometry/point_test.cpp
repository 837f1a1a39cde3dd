#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "core/geometry/Point.hpp"
#include "core/geometry/PointVec.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;

TEST(Point, Arithmetic)
{
    const Point a(3, 4), b(-1, 2);
    EXPECT_EQ(a + b, Point(2, 6));
    EXPECT_EQ(a - b, Point(4, 2));
    EXPECT_EQ(-a, Point(-3, -4));
    EXPECT_EQ(a * 2, Point(6, 8));
    EXPECT_DOUBLE_EQ(a.norm(), 5.);
    EXPECT_DOUBLE_EQ(a.distance_to(Point(0, 0)), 5.);
    EXPECT_DOUBLE_EQ(dot(a, b), 5.);
    EXPECT_DOUBLE_EQ(cross2(a, b), 10.);
    EXPECT_TRUE(Point(1, 5) < Point(2, 0));
    EXPECT_TRUE(Point(1, 0) < Point(1, 5));
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(a[1], 4);
    std::unordered_set<Point> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Point, ExactOrientationForHugeCoordinates)
{
    const coord_t M = coord_t(1) << 61;
    // The 64-bit products would overflow; the 128-bit ones keep the sign right.
    EXPECT_EQ(orientation(Point(-M, -M), Point(M, M), Point(0, 1)), 1);
    EXPECT_EQ(orientation(Point(-M, -M), Point(M, M), Point(1, 0)), -1);
    EXPECT_EQ(orientation(Point(-M, -M), Point(M, M), Point(7, 7)), 0);
    EXPECT_EQ(cross2_exact(Point(M, 1), Point(M, 2)), int128_t(M));
}

TEST(Point, ScaleUnit)
{
    ASSERT_DOUBLE_EQ(SCALE_UNIT_MM(), 1e-6);
    EXPECT_EQ(scaled(1.5), 1500000);
    EXPECT_DOUBLE_EQ(unscale(coord_t(2500000)), 2.5);
    EXPECT_NEAR(scaled_epsilon(), 100., 1e-9);
    EXPECT_EQ(scaled_point(Vector2d(1., -2.)), Point(1000000, -2000000));
    EXPECT_NEAR(unscaled(Point(1000000, 3000000)).y(), 3., 1e-12);

    EXPECT_DOUBLE_EQ(scale_unit_for_bed_size(2147.), 1e-6);
    EXPECT_DOUBLE_EQ(scale_unit_for_bed_size(2148.), 1e-5);
    set_SCALE_UNIT_MM(1e-5);
    EXPECT_EQ(scaled(1.5), 150000);
    EXPECT_NEAR(scaled_epsilon(), 10., 1e-9);
    for (double bad : {0., -1e-6, std::nan(""), double(INFINITY)})
        EXPECT_THROW(set_SCALE_UNIT_MM(bad), InvalidArgument);
    EXPECT_DOUBLE_EQ(SCALE_UNIT_MM(), 1e-5);
    set_SCALE_UNIT_MM(1e-6);
}
