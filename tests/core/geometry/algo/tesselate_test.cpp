#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/Tesselate.hpp"

using namespace Lamvex;

namespace {
double signed_area(const Vector3d &a, const Vector3d &b, const Vector3d &c)
{
    return 0.5 * ((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x()));
}
Polygon square_mm(double x0, double y0, double size)
{
    const double u = 1. / SCALE_UNIT_MM();
    return Polygon{{coord_t(x0 * u), coord_t(y0 * u)}, {coord_t((x0 + size) * u), coord_t(y0 * u)},
                   {coord_t((x0 + size) * u), coord_t((y0 + size) * u)}, {coord_t(x0 * u), coord_t((y0 + size) * u)}};
}
// Sum of triangle areas (mm²) and whether every triangle has the given orientation.
double area_sum(const std::vector<Vector3d> &tri, int expected_sign)
{
    double sum = 0;
    for (size_t i = 0; i + 2 < tri.size(); i += 3) {
        const double a = signed_area(tri[i], tri[i + 1], tri[i + 2]);
        if (std::abs(a) > 1e-12) {
            EXPECT_EQ(a > 0 ? 1 : -1, expected_sign);
        }
        sum += std::abs(a);
    }
    return sum;
}
} // namespace

TEST(Tesselate, SquareAndFlip)
{
    const ExPolygon sq(square_mm(0, 0, 10));
    const std::vector<Vector3d> t = triangulate_expolygon_3d(sq, 2.5, false);
    ASSERT_EQ(t.size(), 6u);
    for (const Vector3d &v : t)
        EXPECT_EQ(v.z(), 2.5);
    EXPECT_NEAR(area_sum(t, 1), 100., 1e-9);
    const std::vector<Vector3d> f = triangulate_expolygon_3d(sq, 2.5, true);
    ASSERT_EQ(f.size(), 6u);
    for (size_t i = 0; i < 6; i += 3) {
        EXPECT_EQ(f[i], t[i]);
        EXPECT_EQ(f[i + 1], t[i + 2]);
        EXPECT_EQ(f[i + 2], t[i + 1]);
    }
    EXPECT_TRUE(triangulate_expolygon_3d(ExPolygon(), 0, false).empty());
}

TEST(Tesselate, AreasSumToRegionArea)
{
    ExPolygon ring(square_mm(0, 0, 10));
    Polygon hole = square_mm(3, 3, 4);
    hole.reverse();
    ring.holes.push_back(hole);
    const std::vector<Vector3d> t = triangulate_expolygon_3d(ring, 0, false);
    EXPECT_NEAR(area_sum(t, 1), 84., 1e-9);
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        const Vector3d c = (t[i] + t[i + 1] + t[i + 2]) / 3.;
        EXPECT_FALSE(c.x() > 3 && c.x() < 7 && c.y() > 3 && c.y() < 7);
    }
    // A star with many vertices (fans and strips appear).
    ExPolygon star;
    for (int i = 0; i < 40; ++i) {
        const double a = M_PI * i / 20, r = i % 2 ? 3. : 10.;
        star.contour.points.emplace_back(coord_t(r * std::cos(a) / SCALE_UNIT_MM()), coord_t(r * std::sin(a) / SCALE_UNIT_MM()));
    }
    EXPECT_NEAR(area_sum(triangulate_expolygon_3d(star, 0, false), 1), star.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM(), 1e-6);
    EXPECT_NEAR(area_sum(triangulate_expolygon_3d(star, 0, true), -1), star.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM(), 1e-6);
}

TEST(Tesselate, ListAndTwoDimensionalForms)
{
    const ExPolygons two{ExPolygon(square_mm(0, 0, 1)), ExPolygon(square_mm(5, 5, 2))};
    const std::vector<Vector3d> t = triangulate_expolygons_3d(two, 1., false);
    ASSERT_EQ(t.size(), 12u);
    EXPECT_LT(t[0].x(), 2.);
    EXPECT_GT(t[6].x(), 4.);
    EXPECT_NEAR(area_sum(t, 1), 5., 1e-9);
    EXPECT_EQ(triangulate_expolygon_2d(two[1], false).size(), 6u);
    EXPECT_EQ(triangulate_expolygon_2f(two[1], false).size(), 6u);
    // A self-intersecting bow tie makes the tessellator add a vertex at height z.
    const double u = 1. / SCALE_UNIT_MM();
    const ExPolygon bow(Polygon{{0, 0}, {coord_t(10 * u), coord_t(10 * u)}, {coord_t(10 * u), 0}, {0, coord_t(10 * u)}});
    const std::vector<Vector3d> b = triangulate_expolygon_3d(bow, 3., false);
    EXPECT_EQ(b.size(), 6u);
    for (const Vector3d &v : b)
        EXPECT_EQ(v.z(), 3.);
}
