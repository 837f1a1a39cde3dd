#include <gtest/gtest.h>

#include "core/clipping/RegionOps.hpp"
#include "core/utils/Exception.hpp"
#include "support/Shapes.hpp"

using namespace Lamvex;
using test_shapes::cw;
using test_shapes::square;
using namespace Lamvex::Geometry;

TEST(RegionOps, ContainsPaths)
{
    const ExPolygon ex(square(0, 0, 1000), cw(square(400, 400, 200)));
    EXPECT_TRUE(contains(ex, Line({100, 100}, {900, 100})));
    EXPECT_FALSE(contains(ex, Line({100, 500}, {900, 500})));     // crosses the hole
    EXPECT_FALSE(contains(ex, Line({2000, 2000}, {3000, 2500}))); // outside the box
    EXPECT_FALSE(contains(ex, Line({500, 100}, {500, 1500})));
    EXPECT_TRUE(contains(ex, Polyline(Points{{100, 100}, {900, 100}, {900, 900}})));
    EXPECT_TRUE(contains(
        ex, Polylines{Polyline(Point(100, 100), Point(300, 300)), Polyline(Point(700, 700), Point(900, 900))}));
    EXPECT_FALSE(contains(
        ex, Polylines{Polyline(Point(100, 100), Point(300, 300)), Polyline(Point(300, 500), Point(700, 500))}));
}

TEST(RegionOps, OverlapsWith)
{
    const ExPolygon big(square(0, 0, 1000)), small(square(400, 400, 100)), far(square(5000, 5000, 100));
    EXPECT_TRUE(overlaps_with(small, big));
    EXPECT_TRUE(overlaps_with(big, small));
    EXPECT_FALSE(overlaps_with(big, far));
    EXPECT_FALSE(overlaps_with(far, big));
    EXPECT_FALSE(overlaps_with(ExPolygon(), big));
    const ExPolygon crossing(square(900, 900, 500));
    EXPECT_TRUE(overlaps_with(big, crossing));
    EXPECT_TRUE(overlaps_with(ExPolygons{far, small}, ExPolygons{big}));
    EXPECT_FALSE(overlaps_with(ExPolygons{far}, big));
}

TEST(RegionOps, SimplifyResolvesSelfCrossings)
{
    // A bow-tie contour crossing itself at (500, 500): Douglas-Peucker alone
    // keeps the crossing, the simplification's union resolves it.
    const ExPolygon ex(Polygon{{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}});
    ExPolygon dp = ex;
    dp.douglas_peucker(10.);
    EXPECT_EQ(dp.contour.points.size(), 4u);
    const ExPolygons out = simplify(ex, 10.);
    ASSERT_EQ(out.size(), 2u);
    for (const ExPolygon &r : out) {
        EXPECT_TRUE(r.is_valid());
        EXPECT_NEAR(r.area(), 250000., 1.);
    }
    ExPolygons appended{ExPolygon(square(-100, -100, 10))};
    simplify(ex, 10., appended);
    EXPECT_EQ(appended.size(), out.size() + 1);
    Polygons pp;
    simplify_polygons(ex, 10., pp);
    EXPECT_FALSE(pp.empty());
}

TEST(RegionOps, IntersectsAny)
{
    const Polygon a = square(0, 0, 1000);
    EXPECT_TRUE(intersects_any(a, Polygons{square(500, 500, 1000)}));
    EXPECT_TRUE(intersects_any(a, Polygons{square(100, 100, 100)})); // inside
    EXPECT_TRUE(intersects_any(square(100, 100, 100), Polygons{a})); // first point inside
    EXPECT_FALSE(intersects_any(a, Polygons{square(5000, 0, 10)}));
    EXPECT_FALSE(intersects_any(a, Polygons{}));
    EXPECT_FALSE(intersects_any(Polygon(), Polygons{a}));
    EXPECT_TRUE(any_polygon_intersects(Polygons{square(5000, 0, 10), a}, Polygons{square(900, 900, 300)}));
    EXPECT_FALSE(any_polygon_intersects(Polygons{square(5000, 0, 10)}, Polygons{a}));
}

TEST(SimplifyPolygons, DouglasPeuckerThenUnion)
{
    Polygons in{Polygon{{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}}};
    Polygons out;
    simplify_polygons_dp(in, 1., out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].points.size(), 4u);
    EXPECT_DOUBLE_EQ(std::abs(out[0].area()), 10000.);
    // In place, overlapping squares merge.
    Polygons two{Polygon{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, Polygon{{5, 5}, {15, 5}, {15, 15}, {5, 15}}};
    simplify_polygons_dp(two, 0.5, two);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_DOUBLE_EQ(std::abs(two[0].area()), 175.);
    Polygons none;
    simplify_polygons_dp({}, 1., none);
    EXPECT_TRUE(none.empty());
}

TEST(SplitAroundHole, QuadrantsAndChoice)
{
    const coord_t mm = 1000000;
    Polygon hole{{3 * mm, 3 * mm}, {3 * mm, 7 * mm}, {7 * mm, 7 * mm}, {7 * mm, 3 * mm}};
    ExPolygon ring(Polygon{{0, 0}, {10 * mm, 0}, {10 * mm, 10 * mm}, {0, 10 * mm}});
    EXPECT_TRUE(split_around_hole(ring, mm / 2, {}).empty());
    ring.holes.push_back(hole);
    const ExPolygons pieces = split_around_hole(ring, mm / 2, {});
    ASSERT_EQ(pieces.size(), 4u);
    double area = 0;
    for (const ExPolygon &p : pieces) {
        area += p.area();
        EXPECT_TRUE(p.holes.empty());
        // Nothing inside the gap along the hole's centre lines.
        EXPECT_FALSE(p.contains(Point(5 * mm, mm)));
        EXPECT_FALSE(p.contains(Point(mm, 5 * mm)));
    }
    // 100 - 16 mm² minus the two 1 mm bands outside the hole (4 pieces of 3 mm each).
    EXPECT_NEAR(area / double(mm) / double(mm), 84. - 4 * 3., 1e-6);
    EXPECT_THROW(split_around_hole(ring, -1, {}), InvalidArgument);

    // With an obstacle over the smaller hole, the cut goes through that one.
    ExPolygon two(Polygon{{0, 0}, {20 * mm, 0}, {20 * mm, 10 * mm}, {0, 10 * mm}});
    two.holes.push_back(Polygon{{2 * mm, 2 * mm}, {2 * mm, 8 * mm}, {8 * mm, 8 * mm}, {8 * mm, 2 * mm}});
    two.holes.push_back(Polygon{{14 * mm, 4 * mm}, {14 * mm, 6 * mm}, {16 * mm, 6 * mm}, {16 * mm, 4 * mm}});
    const ExPolygons obstacle{
        ExPolygon(Polygon{{15 * mm, 5 * mm}, {18 * mm, 5 * mm}, {18 * mm, 8 * mm}, {15 * mm, 8 * mm}})};
    const ExPolygons cut = split_around_hole(two, mm / 4, obstacle);
    ASSERT_FALSE(cut.empty());
    for (const ExPolygon &p : cut)
        EXPECT_FALSE(p.contains(Point(15 * mm, 9 * mm))); // gap along x = 15 mm
}
