#include <gtest/gtest.h>

#include "core/walls/arachne/WallToolPaths.hpp"

namespace {

using namespace Lamvex;
using namespace Lamvex::Arachne;

Polygon poly(std::initializer_list<Point> pts)
{
    Polygon p;
    p.points = pts;
    return p;
}

const coord_t mm = 1000000;

TEST(OutlinePreparation, SimplifyDropsAVertexOneMicronOffAStraightSide)
{
    Polygon p = poly({Point(0, 0), Point(5 * mm, 1000), Point(10 * mm, 0), Point(10 * mm, 10 * mm), Point(0, 10 * mm)});
    WallToolPaths::simplify_polygon(p, 250'000'000'000, 625'000'000);
    EXPECT_EQ(p.points.size(), 4u);
    for (const Point &q : p.points)
        EXPECT_NE(q, Point(5 * mm, 1000));
}

// The running area of the simplification sums cross products of full coordinates; beyond about a metre
// those sums leave 64 bits.
TEST(OutlinePreparation, SimplifyOfAPolygonBeyondOneMetreKeepsItsCorners)
{
    const coord_t s = 3'000'000'000; // 3 m
    Polygon p = poly(
        {Point(-s, -s), Point(0, -s), Point(s, -s), Point(s, 0), Point(s, s), Point(0, s), Point(-s, s), Point(-s, 0)});
    WallToolPaths::simplify_polygon(p, 250'000'000'000, 625'000'000);
    ASSERT_EQ(p.points.size(), 4u);
    for (const Point &q : p.points) {
        EXPECT_EQ(std::llabs(q.x), s);
        EXPECT_EQ(std::llabs(q.y), s);
    }
}

TEST(OutlinePreparation, SimplifyKeepsTrianglesAndEmptiesTwoPointPolygons)
{
    Polygon tri = poly({Point(0, 0), Point(10, 0), Point(0, 10)});
    const Polygon before = tri;
    WallToolPaths::simplify_polygon(tri, 250'000'000'000, 625'000'000);
    EXPECT_EQ(tri.points, before.points);
    Polygon two = poly({Point(0, 0), Point(10, 0)});
    WallToolPaths::simplify_polygon(two, 250'000'000'000, 625'000'000);
    EXPECT_TRUE(two.points.empty());
}

TEST(OutlinePreparation, StraightVerticesAndFoldsGoButASquareStays)
{
    Polygon p = poly({Point(0, 0), Point(5 * mm, 0), Point(10 * mm, 0), Point(10 * mm, 10 * mm), Point(0, 10 * mm)});
    WallToolPaths::remove_straight_vertices(p, 0.005);
    EXPECT_EQ(p.points.size(), 4u);
    Polygon square = poly({Point(0, 0), Point(mm, 0), Point(mm, mm), Point(0, mm)});
    const Polygon before = square;
    WallToolPaths::remove_straight_vertices(square, 0.005);
    EXPECT_EQ(square.points, before.points);
}

TEST(OutlinePreparation, SpikesAreCutAndPolygonsLeftWithTwoPointsGo)
{
    const Point a(0, 0), b(mm, 0), c(2 * mm, 0);
    Polygons only_spike{poly({a, b, c, b})};
    WallToolPaths::remove_spikes(only_spike);
    EXPECT_TRUE(only_spike.empty());

    Polygons with_spike{
        poly({Point(0, 0), Point(mm, 0), Point(mm, mm), Point(mm, 2 * mm), Point(mm, mm), Point(0, mm)})};
    WallToolPaths::remove_spikes(with_spike);
    ASSERT_EQ(with_spike.size(), 1u);
    EXPECT_EQ(with_spike[0].points.size(), 4u);
}

TEST(OutlinePreparation, SmallHolesInsideARemovedIslandGoWithIt)
{
    const Polygon big = poly({Point(0, 0), Point(10 * mm, 0), Point(10 * mm, 10 * mm), Point(0, 10 * mm)});
    const Polygon small_hole_in_big =
        poly({Point(mm, mm), Point(mm, 1100000), Point(1100000, 1100000), Point(1100000, mm)});
    const Polygon small_island =
        poly({Point(20 * mm, 0), Point(20 * mm + 200000, 0), Point(20 * mm + 200000, 200000), Point(20 * mm, 200000)});
    const Polygon hole_in_island = poly({Point(20 * mm + 50000, 50000), Point(20 * mm + 50000, 60000),
                                         Point(20 * mm + 60000, 60000), Point(20 * mm + 60000, 50000)});
    Polygons polygons{big, small_hole_in_big, small_island, hole_in_island};
    const double min_area = 225000. * 225000.;
    WallToolPaths::drop_small_areas(polygons, min_area, false);
    ASSERT_EQ(polygons.size(), 2u);
    EXPECT_EQ(polygons[0].points, big.points);
    EXPECT_EQ(polygons[1].points, small_hole_in_big.points);

    Polygons all{big, small_hole_in_big};
    WallToolPaths::drop_small_areas(all, min_area, true);
    EXPECT_EQ(all.size(), 1u);
}

TEST(OutlinePreparation, SeparatingEdgesLeavesDistantVerticesAlone)
{
    Polygons polygons{poly({Point(0, 0), Point(10 * mm, 0), Point(10 * mm, 10 * mm), Point(0, 10 * mm)})};
    WallToolPaths::separate_touching_edges(12499, polygons);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].points.size(), 4u);
    EXPECT_DOUBLE_EQ(std::fabs(polygons[0].area()), 100. * double(mm) * double(mm));
}

// A zero-length edge next to a vertex gives no direction to move that vertex along; it must be passed over
// instead of dividing by its length.
TEST(OutlinePreparation, ZeroLengthEdgeNearAVertexIsIgnored)
{
    Polygons polygons{
        poly({Point(10 * mm, 0), Point(10 * mm, 0), Point(10 * mm, 10 * mm), Point(0, 10 * mm), Point(0, 0)}),
        poly({Point(10 * mm + 3000, 3000), Point(20 * mm, 5 * mm), Point(20 * mm, 6 * mm)})};
    EXPECT_NO_THROW(WallToolPaths::separate_touching_edges(12499, polygons));
    ASSERT_EQ(polygons.size(), 2u);
    for (const Polygon &p : polygons)
        for (const Point &q : p.points) {
            EXPECT_GE(q.x, -mm);
            EXPECT_LE(q.x, 21 * mm);
            EXPECT_GE(q.y, -mm);
            EXPECT_LE(q.y, 11 * mm);
        }
}

} // namespace
