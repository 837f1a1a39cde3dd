#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/geometry/CircleFit.hpp"

using namespace Lamvex;
using namespace Lamvex::Geometry;

namespace {
std::vector<Vector2d> circle_points(const Vector2d &c, double r, int n, double phase = 0.1)
{
    std::vector<Vector2d> pts;
    for (int i = 0; i < n; ++i) {
        const double a = phase + 2. * M_PI * i / n;
        pts.emplace_back(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    }
    return pts;
}
} // namespace

TEST(CircleFit, ExactCircle)
{
    const auto pts = circle_points(Vector2d(3, 4), 5, 12);
    const FittedCircle t = fit_circle(pts, 100);
    EXPECT_NEAR(t.center.x(), 3, 1e-9);
    EXPECT_NEAR(t.center.y(), 4, 1e-9);
    EXPECT_NEAR(t.radius, 5, 1e-9);
    double err = -1;
    const FittedCircle r = fit_circle_ransac(pts, 20, &err);
    EXPECT_NEAR(r.center.x(), 3, 1e-9);
    EXPECT_NEAR(r.center.y(), 4, 1e-9);
    EXPECT_NEAR(r.radius, 5, 1e-9);
    EXPECT_NEAR(err, 0, 1e-9);
}

TEST(CircleFit, TooFewPointsAndZeroTrials)
{
    const std::vector<Vector2d> two{{0, 0}, {1, 1}};
    EXPECT_EQ(fit_circle(two, 10).radius, -1);
    double err = 42;
    const FittedCircle r = fit_circle_ransac(two, 10, &err);
    EXPECT_EQ(r.radius, -1);
    EXPECT_EQ(err, 42);
    const auto pts = circle_points(Vector2d(0, 0), 1, 5);
    const FittedCircle z = fit_circle_ransac(pts, 0, &err);
    EXPECT_EQ(z.radius, -1);
    EXPECT_EQ(z.center, Vector2d(0, 0));
    EXPECT_EQ(err, std::numeric_limits<double>::max());
}

TEST(CircleFit, RansacCollinearAndDeterministic)
{
    const std::vector<Vector2d> line{{0, 0}, {1, 0}, {4, 0}};
    double err = 0;
    const FittedCircle c = fit_circle_ransac(line, 5, &err);
    EXPECT_NEAR(c.center.x(), 2, 1e-12); // midpoint of the two farthest apart
    EXPECT_NEAR(c.center.y(), 0, 1e-12);
    EXPECT_NEAR(c.radius, (2. + 1. + 2.) / 3., 1e-12);
    EXPECT_NEAR(err, 2. / 3., 1e-12); // |1 - 5/3|

    auto noisy = circle_points(Vector2d(10, -3), 7, 40);
    for (size_t i = 0; i < noisy.size(); ++i)
        noisy[i] += Vector2d(0.01 * std::sin(double(i) * 7.), 0.01 * std::cos(double(i) * 3.));
    const FittedCircle a = fit_circle_ransac(noisy, 30), b = fit_circle_ransac(noisy, 30);
    EXPECT_EQ(a.center, b.center);
    EXPECT_EQ(a.radius, b.radius);
    EXPECT_NEAR(a.radius, 7, 0.05);
}

TEST(CircleFit, ScaledVariantTruncates)
{
    Points pts;
    for (const Vector2d &p : circle_points(Vector2d(0, 0), 5, 16))
        pts.emplace_back(coord_t(std::llround(p.x() / SCALE_UNIT_MM())), coord_t(std::llround(p.y() / SCALE_UNIT_MM())));
    const Point c = fit_circle_taubin(pts, 100);
    EXPECT_LE(std::abs(c.x), 1);
    EXPECT_LE(std::abs(c.y), 1);
    EXPECT_TRUE(std::isnan(fit_circle_taubin(std::vector<Vector2d>{}, 10).x()));
}
