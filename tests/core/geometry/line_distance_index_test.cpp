#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/geometry/LineDistanceIndex.hpp"
#include "support/Shapes.hpp"

using namespace Lamvex;

namespace {

double segment_distance(const Vector2d &p, const Vector2d &a, const Vector2d &b)
{
    const Vector2d ab = b - a;
    const double t = std::clamp((p - a).dot(ab) / ab.squaredNorm(), 0., 1.);
    return (a + t * ab - p).norm();
}

} // namespace

// A 20 mm square with a 10 mm square hole: distances and signs against a
// scan of the edges and the point-in-region test.
TEST(LineDistanceIndex, SignedDistanceToRegionWithHole)
{
    ExPolygon ring;
    ring.contour = test_shapes::square(0, 0, scaled(20.));
    ring.holes.push_back(test_shapes::cw(test_shapes::square(scaled(5.), scaled(5.), scaled(10.))));
    const LineDistanceIndex index(ExPolygons{ring});
    ASSERT_EQ(index.edge_count(), 8u);

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-5., 25.);
    for (int i = 0; i < 500; ++i) {
        const Vector2d p(d(rng), d(rng));
        double best = std::numeric_limits<double>::max();
        for (const Polygon *ringp : {&ring.contour, &ring.holes.front()}) {
            const Points &pts = ringp->points;
            for (size_t k = 0; k < pts.size(); ++k) {
                const Point &a = pts[k], &b = pts[(k + 1) % pts.size()];
                best = std::min(best, segment_distance(p, Vector2d(a.x * SCALE_UNIT_MM(), a.y * SCALE_UNIT_MM()),
                                                       Vector2d(b.x * SCALE_UNIT_MM(), b.y * SCALE_UNIT_MM())));
            }
        }
        const bool inside = ring.contains(Point(scaled(p.x()), scaled(p.y())));
        const LineDistance got = index.signed_distance(p);
        EXPECT_NEAR(std::abs(got.distance), best, 1e-9);
        if (best > 1e-6) {
            EXPECT_EQ(got.distance < 0, inside) << p.transpose();
        }
    }
}

TEST(LineDistanceIndex, EmptyRegionsGiveInfinity)
{
    const LineDistanceIndex index(ExPolygons{});
    EXPECT_TRUE(std::isinf(index.signed_distance(Vector2d(1, 2)).distance));
}
