#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/geometry/Angles.hpp"

using namespace Lamvex;

TEST(Angles, ParallelAndPerpendicular)
{
    EXPECT_TRUE(angles_parallel(0., PI - 0.00005, 0.));
    EXPECT_FALSE(angles_parallel(0., 2. * PI, 0.));
    EXPECT_TRUE(angles_parallel(1., 1.05, 0.1));
    EXPECT_TRUE(angles_perpendicular(0., PI / 2., 0.));
    EXPECT_TRUE(angles_perpendicular(0., 3. * PI / 2., 0.));
    EXPECT_FALSE(angles_perpendicular(0., PI / 4., 0.));
}

TEST(Angles, RightAngleMultiple)
{
    EXPECT_TRUE(is_right_angle_multiple(3. * PI / 2. + 0.0009));
    EXPECT_TRUE(is_right_angle_multiple(-PI - 0.0009));
    EXPECT_FALSE(is_right_angle_multiple(PI / 4.));
    EXPECT_FALSE(is_right_angle_multiple(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(is_right_angle_multiple(std::nan("")));
}

TEST(Angles, DirectionPrecedesCcw)
{
    const Point O(0, 0), east(10, 0), north(0, 10), west(-10, 0), south(0, -10);
    EXPECT_TRUE(direction_precedes_ccw(north, O, west, east));
    EXPECT_FALSE(direction_precedes_ccw(west, O, north, east));
    // South lies in the second half of the sweep, after west.
    EXPECT_TRUE(direction_precedes_ccw(west, O, south, east));
    // The direction of C itself counts as last.
    EXPECT_TRUE(direction_precedes_ccw(south, O, east, east));
}

TEST(Angles, RemapLinear)
{
    EXPECT_DOUBLE_EQ(remap_linear(2., 2., 6., 10., 30.), 10.);
    EXPECT_DOUBLE_EQ(remap_linear(6., 2., 6., 10., 30.), 30.);
    EXPECT_DOUBLE_EQ(remap_linear(4., 2., 6., 10., 30.), 20.);
}

TEST(Angles, WrapAnglePositive)
{
    const double two_pi = 6.283185307179586;
    EXPECT_NEAR(wrap_angle_positive(-PI / 2.), 3. * PI / 2., 1e-12);
    EXPECT_EQ(wrap_angle_positive(two_pi), two_pi);
    EXPECT_EQ(wrap_angle_positive(0.), 0.);
    EXPECT_NEAR(wrap_angle_positive(two_pi + 0.1), 0.1, 1e-12);
    EXPECT_NEAR(wrap_angle_positive(-4. * PI), 0., 1e-12);
    EXPECT_NEAR(wrap_angle_positive(7. * PI), PI, 1e-12);
}

TEST(Angles, WrapAnglePositiveEndsOnHugeAndNonFiniteInput)
{
    // Stepping by whole turns would never finish on these.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(wrap_angle_positive(inf), inf);
    EXPECT_EQ(wrap_angle_positive(-inf), -inf);
    EXPECT_TRUE(std::isnan(wrap_angle_positive(std::nan(""))));
    for (double a : {1e300, -1e300, 1e17, -3e16, 12345678.9}) {
        const double w = wrap_angle_positive(a);
        EXPECT_GE(w, 0.) << a;
        EXPECT_LE(w, 6.283185307179586) << a;
    }
}

TEST(Angles, Degrees)
{
    EXPECT_DOUBLE_EQ(radians_to_degrees(PI), 180.);
    EXPECT_DOUBLE_EQ(radians_to_degrees(-PI / 2.), -90.);
    // Bearing: east is 90 degrees, north is 0.
    EXPECT_NEAR(direction_angle_to_degrees(0.), 90., 1e-9);
    EXPECT_NEAR(direction_angle_to_degrees(PI / 2.), 0., 1e-9);
    EXPECT_NEAR(direction_angle_to_degrees(3. * PI / 2.), 360., 1e-9);
    EXPECT_NEAR(direction_angle_to_degrees(-PI / 4.), 135., 1e-9);
}
