#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/Arc.hpp"

using namespace Lamvex;

namespace {
Point on_circle(const Point &c, double r, double deg)
{
    const double a = deg * PI / 180.;
    return Point(c.x + coord_t(std::llround(std::cos(a) * r)), c.y + coord_t(std::llround(std::sin(a) * r)));
}
} // namespace

TEST(FittedArc, NotAnArc)
{
    for (const FittedArc &bad : {FittedArc(Point(0, 0), 10., Point(10, 0), Point(10, 0), ArcDirection::CCW),
                                 FittedArc(Point(0, 0), 0., Point(10, 0), Point(0, 10), ArcDirection::CCW),
                                 FittedArc(Point(0, 0), 10., Point(0, 0), Point(0, 10), ArcDirection::CCW)}) {
        FittedArc a = bad;
        EXPECT_FALSE(a.is_arc);
        EXPECT_FALSE(a.reverse());
        EXPECT_FALSE(a.clip_start(Point(7, 7)));
        EXPECT_FALSE(a.clip_end(Point(7, 7)));
        FittedArc f, s;
        EXPECT_FALSE(a.split_at(Point(7, 7), f, s));
        EXPECT_EQ(a.start_point, bad.start_point);
        EXPECT_EQ(a.end_point, bad.end_point);
    }
}

TEST(FittedArc, WrappingSweepAndCoverage)
{
    const Point c(0, 0);
    const double r = 1000000.;
    FittedArc a(c, r, on_circle(c, r, 350), on_circle(c, r, 10), ArcDirection::CCW);
    ASSERT_TRUE(a.is_arc);
    EXPECT_NEAR(a.angle, 20. * PI / 180., 1e-5);
    EXPECT_NEAR(a.length, r * 20. * PI / 180., 10.);
    EXPECT_TRUE(a.covers_angle(on_circle(c, r, 0)));
    EXPECT_FALSE(a.covers_angle(on_circle(c, r, 350)));
    EXPECT_FALSE(a.covers_angle(on_circle(c, r, 10)));
    EXPECT_FALSE(a.covers_angle(on_circle(c, r, 180)));

    FittedArc cw(c, r, on_circle(c, r, 10), on_circle(c, r, 350), ArcDirection::CW);
    EXPECT_NEAR(cw.angle, -20. * PI / 180., 1e-5);
    EXPECT_TRUE(cw.covers_angle(on_circle(c, r, 0)));
    EXPECT_FALSE(cw.covers_angle(on_circle(c, r, 90)));
}

TEST(FittedArc, ReverseTwiceRestores)
{
    const Point c(100, 200);
    const FittedArc a(c, 5000., on_circle(c, 5000., 30), on_circle(c, 5000., 120), ArcDirection::CCW);
    FittedArc b = a;
    ASSERT_TRUE(b.reverse());
    EXPECT_EQ(b.direction, ArcDirection::CW);
    EXPECT_EQ(b.start_point, a.end_point);
    EXPECT_DOUBLE_EQ(b.angle, -a.angle);
    ASSERT_TRUE(b.reverse());
    EXPECT_EQ(b.start_point, a.start_point);
    EXPECT_EQ(b.end_point, a.end_point);
    EXPECT_EQ(b.angle, a.angle);
    EXPECT_EQ(b.start_angle, a.start_angle);
    EXPECT_EQ(b.end_angle, a.end_angle);
    EXPECT_EQ(b.direction, a.direction);
    EXPECT_EQ(b.length, a.length);
}

TEST(FittedArc, ClipAndSplit)
{
    const Point c(0, 0);
    const double r = 1000.;
    FittedArc a(c, r, Point(1000, 0), Point(0, 1000), ArcDirection::CCW);
    FittedArc first, second;
    ASSERT_TRUE(a.split_at(Point(5000, 5000), first, second));
    EXPECT_EQ(first.end_point, Point(707, 707));
    EXPECT_EQ(second.start_point, Point(707, 707));
    EXPECT_TRUE(first.is_arc && second.is_arc);
    EXPECT_FALSE(a.clip_end(Point(-10, -10))); // outside the span
    EXPECT_FALSE(a.clip_end(c));
    ASSERT_TRUE(a.clip_end(Point(10, 10)));
    EXPECT_EQ(a.end_point, Point(707, 707));
    EXPECT_NEAR(a.angle, PI / 4., 1e-3);
}

TEST(ArcCircle, FromThreePoints)
{
    ArcCircle c;
    ASSERT_TRUE(ArcCircle::from_three_points(Point(0, 0), Point(1000000, 1000000), Point(2000000, 0), 1e12, c));
    EXPECT_EQ(c.center, Point(1000000, 0));
    EXPECT_DOUBLE_EQ(c.radius, 1000000.);
    EXPECT_FALSE(ArcCircle::from_three_points(Point(0, 0), Point(1000, 0), Point(2000, 0), 1e12, c));
    EXPECT_FALSE(ArcCircle::from_three_points(Point(0, 0), Point(5, 5), Point(10, 0), 1e12, c)); // tiny area
    EXPECT_FALSE(ArcCircle::from_three_points(Point(0, 0), Point(1000000, 1000000), Point(2000000, 0), 999999., c));
}

TEST(ArcCircle, TryMakeArc)
{
    const ArcCircle circle{Point(0, 0), 1000000.};
    auto pt = [&](double a) { return Point(coord_t(std::llround(std::cos(a) * 1e6)), coord_t(std::llround(std::sin(a) * 1e6))); };
    FittedArc arc;
    ASSERT_TRUE(circle.try_make_arc(pt(0.1), pt(1.0), pt(2.0), arc, 1e6 * 1.9, 0.05));
    EXPECT_EQ(arc.direction, ArcDirection::CCW);
    EXPECT_NEAR(arc.angle, 1.9, 1e-5);
    ASSERT_TRUE(circle.try_make_arc(pt(0.1), pt(3.0), pt(2.0), arc, 1e6 * (2. * PI - 1.9), 0.05));
    EXPECT_EQ(arc.direction, ArcDirection::CW);
    EXPECT_NEAR(arc.angle, -(2. * PI - 1.9), 1e-5);
    // The middle point says counter-clockwise, the length only fits the other way round.
    ASSERT_TRUE(circle.try_make_arc(pt(0.1), pt(1.0), pt(2.0), arc, 1e6 * (2. * PI - 1.9), 0.05));
    EXPECT_EQ(arc.direction, ArcDirection::CW);
    EXPECT_NEAR(arc.angle, -(2. * PI - 1.9), 1e-5);
    EXPECT_NEAR(arc.length, 1e6 * (2. * PI - 1.9), 1.);
    EXPECT_FALSE(circle.try_make_arc(pt(0.1), pt(1.0), pt(2.0), arc, 1e6 * 1.0, 0.05));
    EXPECT_FALSE(circle.try_make_arc(pt(0.1), pt(1.0), pt(2.0), arc, 0., 0.05));
}

TEST(FittedArc, TryFit)
{
    const Point c(0, 0);
    const double r = 10000000.; // 10 mm
    Points run;
    for (int deg = 0; deg <= 60; deg += 6)
        run.push_back(on_circle(c, r, deg));
    double len = 0;
    for (size_t i = 1; i < run.size(); ++i)
        len += run[i - 1].distance_to(run[i]);
    FittedArc arc;
    ASSERT_TRUE(FittedArc::try_fit(run, arc, len, 2e9, 50000., 0.05));
    EXPECT_EQ(arc.direction, ArcDirection::CCW);
    EXPECT_NEAR(double(arc.center.x), 0., 2.);
    EXPECT_NEAR(arc.radius, r, 5.);
    Points bad = run;
    bad[5] = on_circle(c, r + 200000., 30);
    FittedArc untouched;
    EXPECT_FALSE(FittedArc::try_fit(bad, untouched, len, 2e9, 50000., 0.05));
    EXPECT_FALSE(untouched.is_arc);
}

TEST(ArcHelpers, SinglePrecision)
{
    EXPECT_FLOAT_EQ(arc_sweep_angle(Vector2f(1, 0), Vector2f(1, 0), Vector2f(0, 0), true), float(2. * PI));
    EXPECT_NEAR(arc_length(Vector2f(10, 0), Vector2f(0, -10), Vector2f(0, 0), false), 5. * PI, 1e-4);
    EXPECT_NEAR(arc_length(Vector2f(10, 0), Vector2f(0, -10), Vector2f(0, 0), true), 15. * PI, 1e-4);
    const Vector3f t = arc_tangent(Vector2f(10, 0), Vector2f(0, 0), true);
    EXPECT_NEAR(t.x(), 0.f, 1e-6);
    EXPECT_NEAR(t.y(), 1.f, 1e-6);
    EXPECT_FLOAT_EQ(distance(Vector2f(0, 0), Vector2f(3, 4)), 5.f);
    EXPECT_NEAR(polar_angle(Point(0, -5), Point(0, 0)), 1.5 * PI, 1e-12);
}
