#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <cmath>

#include "core/geometry/PrincipalAxes.hpp"
#include "support/Shapes.hpp"

using namespace Lamvex;

namespace {

Polygon rotated(const Polygon &p, double angle)
{
    Polygon out = p;
    for (Point &q : out.points)
        q.rotate(angle);
    return out;
}

// The angle between two directions, ignoring their sign (radians).
double axis_angle(const Vector2d &a, const Vector2d &b)
{
    return std::acos(std::min(1., std::abs(a.normalized().dot(b.normalized()))));
}

} // namespace

TEST(PrincipalAxes, RectangleAlongX)
{
    const Polygons rect{test_shapes::rectangle(0, 0, scaled(10.), scaled(2.))};
    const auto [first, second] = principal_axes(rect);
    EXPECT_NEAR(first.x(), 0., 1e-4);
    EXPECT_NEAR(first.y(), 1. / 3., 1e-3);
    EXPECT_NEAR(second.x(), 100. / 12., 1e-2);
    EXPECT_NEAR(second.y(), 0., 1e-4);
}

TEST(PrincipalAxes, SquareAndDegenerateInputs)
{
    const auto [first, second] = principal_axes(Polygons{test_shapes::square(0, 0, scaled(4.))});
    EXPECT_EQ(first.x(), 0.f); // var_x < var_y is false for a square
    EXPECT_GT(first.y(), 0.f);
    EXPECT_GT(second.x(), 0.f);
    for (const Polygons &none : {Polygons{}, Polygons{Polygon{{0, 0}, {10, 10}}},
                                 Polygons{test_shapes::cw(test_shapes::square(0, 0, scaled(4.)))}}) {
        const auto [a, b] = principal_axes(none);
        EXPECT_EQ(a, Vector2f::Zero());
        EXPECT_EQ(b, Vector2f::Zero());
    }
}

// A hole in the middle keeps the centroid and spreads the area out.
TEST(PrincipalAxes, HoleRaisesBothVariances)
{
    const Polygon outer = test_shapes::rectangle(0, 0, scaled(10.), scaled(4.));
    const Polygon hole = test_shapes::cw(test_shapes::rectangle(scaled(4.), scaled(1.), scaled(6.), scaled(3.)));
    const auto [f0, s0] = principal_axes(Polygons{outer});
    const auto [f1, s1] = principal_axes(Polygons{outer, hole});
    EXPECT_GT(f1.y(), f0.y());
    EXPECT_GT(s1.x(), s0.x());
}

// Turned rectangles: the axes agree with the eigenvectors Eigen finds for the
// covariance of densely sampled points of the same region.
TEST(PrincipalAxes, TurnedRectanglesMatchEigenSolver)
{
    const Polygon rect = test_shapes::rectangle(scaled(-6.), scaled(-1.5), scaled(6.), scaled(1.5));
    for (double angle : {0.1, 0.5, 0.785398, 1.2, 2.0, 2.9}) {
        const Polygon p = rotated(rect, angle);
        const auto [first, second] = principal_axes(Polygons{p});
        Eigen::Matrix2d cov = Eigen::Matrix2d::Zero();
        int n = 0;
        for (double u = -5.95; u < 6.; u += 0.1)
            for (double v = -1.45; v < 1.5; v += 0.1) {
                const Vector2d q(u * std::cos(angle) - v * std::sin(angle), u * std::sin(angle) + v * std::cos(angle));
                cov += q * q.transpose();
                ++n;
            }
        cov /= double(n);
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> solver(cov);
        const Vector2d least = solver.eigenvectors().col(0), most = solver.eigenvectors().col(1);
        EXPECT_LT(axis_angle(first.cast<double>(), least), 1e-3) << angle;
        EXPECT_LT(axis_angle(second.cast<double>(), most), 1e-3) << angle;
    }
}
