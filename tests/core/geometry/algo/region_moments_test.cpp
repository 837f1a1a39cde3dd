#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/GeometryUtils.hpp"

using namespace Lamvex;
using namespace Lamvex::Geometry;

namespace {
Polygon rect(coord_t x0, coord_t y0, coord_t x1, coord_t y1)
{
    return Polygon(Points{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}
Polygon reversed(Polygon p)
{
    std::reverse(p.points.begin(), p.points.end());
    return p;
}
double rel(double a, double b) { return std::abs(a - b) / std::max(std::abs(b), 1.); }
} // namespace

TEST(RegionSecondMoments, AnalyticShapes)
{
    const double W = 3e6, H = 1e6, a = 1e6, b = 4e5, s = 1e6, d = 5e6;
    // The same shapes moved far from the origin must give the same moments.
    for (const coord_t off : {coord_t(0), coord_t(-2000000000), coord_t(4000000000)}) {
        SCOPED_TRACE(off);
        struct Case
        {
            const char *name;
            ExPolygons  regions;
            double      ix, iy;
        };
        ExPolygon ring(rect(off, off, off + coord_t(W), off + coord_t(H)));
        ring.holes.push_back(reversed(rect(off + coord_t((W - a) / 2), off + coord_t((H - b) / 2),
                                           off + coord_t((W + a) / 2), off + coord_t((H + b) / 2))));
        // A hole given counter-clockwise is still subtracted.
        ExPolygon ring_ccw_hole = ring;
        ring_ccw_hole.holes.front() = reversed(ring_ccw_hole.holes.front());
        const Case cases[] = {
            {"rectangle", {ExPolygon(rect(off, off, off + coord_t(W), off + coord_t(H)))}, W * H * H * H / 12,
             H * W * W * W / 12},
            {"clockwise rectangle", {ExPolygon(reversed(rect(off, off, off + coord_t(W), off + coord_t(H))))},
             W * H * H * H / 12, H * W * W * W / 12},
            {"rectangle with centred hole", {ring}, (W * H * H * H - a * b * b * b) / 12,
             (H * W * W * W - b * a * a * a) / 12},
            {"hole of either orientation", {ring_ccw_hole}, (W * H * H * H - a * b * b * b) / 12,
             (H * W * W * W - b * a * a * a) / 12},
            {"two separated squares",
             {ExPolygon(rect(off - coord_t(d + s / 2), off - coord_t(s / 2), off - coord_t(d - s / 2), off + coord_t(s / 2))),
              ExPolygon(rect(off + coord_t(d - s / 2), off - coord_t(s / 2), off + coord_t(d + s / 2), off + coord_t(s / 2)))},
             2 * s * s * s * s / 12, 2 * (s * s * s * s / 12 + s * s * d * d)},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            double ix = -1, iy = -1;
            ASSERT_TRUE(region_second_moments(c.regions, ix, iy));
            EXPECT_LT(rel(ix, c.ix), 1e-9) << ix << " vs " << c.ix;
            EXPECT_LT(rel(iy, c.iy), 1e-9) << iy << " vs " << c.iy;
        }
    }
}

TEST(RegionSecondMoments, NoAreaLeavesOutputsUntouched)
{
    const ExPolygons lists[] = {
        {},
        {ExPolygon()},
        {ExPolygon(Polygon(Points{{0, 0}, {10, 10}}))},
        {ExPolygon(Polygon(Points{{0, 0}, {10, 10}, {20, 20}}))},
    };
    for (const ExPolygons &l : lists) {
        double ix = 7, iy = 8;
        EXPECT_FALSE(region_second_moments(l, ix, iy));
        EXPECT_EQ(ix, 7);
        EXPECT_EQ(iy, 8);
    }
}

TEST(InertiaScaledWidth, Cases)
{
    const auto square_mm = [](double side) {
        return ExPolygon(rect(0, 0, scaled(side), scaled(side)));
    };
    // 10 mm square: I = 10^4 / 12 mm^4, so e = 10 * 800 / I * 800 / 1920 = 4.
    EXPECT_NEAR(inertia_scaled_width(square_mm(10), 1., 800.), 4., 1e-9);
    EXPECT_NEAR(inertia_scaled_width(square_mm(10), 0.5, 800.), 2., 1e-9);
    EXPECT_EQ(inertia_scaled_width(square_mm(10), 0., 800.), 0.);
    EXPECT_EQ(inertia_scaled_width(square_mm(10), -1., 800.), 0.);
    EXPECT_EQ(inertia_scaled_width(square_mm(10), 1., 0.), 0.);
    EXPECT_EQ(inertia_scaled_width(square_mm(10), 1., -5.), 0.);
    // Large squat region: the lower limit.
    EXPECT_EQ(inertia_scaled_width(square_mm(100), 1., 10.), 1.);
    // Tall slender load on a small region: the upper limit.
    EXPECT_EQ(inertia_scaled_width(square_mm(2), 1., 200.), 10.);
    // The weaker axis decides: a 20 x 4 mm bar, Ix = 20 * 64 / 12, Iy = 4 * 8000 / 12.
    const ExPolygon bar(rect(0, 0, scaled(20.), scaled(4.)));
    const double ix = 20. * 64. / 12., iy = 4. * 8000. / 12., h = 400.;
    const double expected = std::max(20. * (h / iy), 4. * (h / ix)) * h / 1920.;
    ASSERT_GT(expected, 1.);
    ASSERT_LT(expected, 10.);
    EXPECT_NEAR(inertia_scaled_width(bar, 1., h), expected, 1e-9);
    // A region without area has no stiffness: the upper limit, never NaN.
    EXPECT_EQ(inertia_scaled_width(ExPolygon(Polygon(Points{{0, 0}, {100, 0}, {200, 0}})), 1., 10.), 10.);
    EXPECT_EQ(inertia_scaled_width(ExPolygon(), 1., 10.), 10.);
}
