#include <gtest/gtest.h>

#include "core/geometry/ExPolygon.hpp"
#include "support/Shapes.hpp"

using namespace Lamvex;
using test_shapes::cw;
using test_shapes::square;

TEST(ExPolygon, AreaWithHoles)
{
    ExPolygon ex(square(0, 0, 10), cw(square(4, 4, 2)));
    EXPECT_DOUBLE_EQ(ex.area(), 96.);
    ExPolygon wrong(square(0, 0, 10), square(4, 4, 2));
    EXPECT_DOUBLE_EQ(wrong.area(), 104.);
}

TEST(ExPolygon, ContainsPoint)
{
    const ExPolygon ex(square(0, 0, 10), cw(square(4, 4, 2)));
    struct Case { Point p; bool with_boundary, without_boundary; };
    for (const Case &c : {Case{{1, 1}, true, true}, Case{{10, 5}, true, false}, Case{{5, 5}, false, false},
                          Case{{4, 5}, true, false}, Case{{20, 20}, false, false}}) {
        EXPECT_EQ(ex.contains(c.p, true), c.with_boundary) << c.p.x << "," << c.p.y;
        EXPECT_EQ(ex.contains(c.p, false), c.without_boundary) << c.p.x << "," << c.p.y;
    }
}

TEST(ExPolygon, BoundaryAndProjection)
{
    const ExPolygon ex(square(0, 0, 1000), cw(square(400, 400, 200)));
    EXPECT_TRUE(ex.has_boundary_point(Point(500, 395), 10.));
    EXPECT_FALSE(ex.has_boundary_point(Point(500, 300), 10.));
    EXPECT_EQ(ex.point_projection(Point(500, 390)), Point(500, 400));
    EXPECT_EQ(ex.point_projection(Point(500, 50)), Point(500, 0));
    EXPECT_EQ(ExPolygon::point_projection(ExPolygons{}, Point(5, 5)), Point(0, 0));
    const ExPolygons list{ExPolygon(square(0, 0, 10)), ExPolygon(square(100, 0, 10))};
    EXPECT_EQ(ExPolygon::point_projection(list, Point(95, 5)), Point(100, 5));
}

TEST(ExPolygon, EqualityAndValidity)
{
    ExPolygon a(square(0, 0, 10));
    ExPolygon b(Polygon{{10, 0}, {10, 10}, {0, 10}, {0, 0}});
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == ExPolygon(cw(square(0, 0, 10))));
    EXPECT_FALSE(ExPolygon() == ExPolygon());
    EXPECT_TRUE(ExPolygon(square(0, 0, 10), cw(square(2, 2, 2))).is_valid());
    EXPECT_FALSE(ExPolygon(cw(square(0, 0, 10))).is_valid());
    ExPolygon twohole(square(0, 0, 10));
    twohole.holes.push_back(Polygon{{1, 1}, {2, 2}});
    EXPECT_FALSE(twohole.is_valid());
    ExPolygon dup(square(0, 0, 10), cw(Polygon{{0, 0}, {3, 1}, {1, 3}}));
    EXPECT_TRUE(dup.has_duplicate_points());
    EXPECT_TRUE(has_duplicate_points(ExPolygons{ExPolygon(square(0, 0, 10)), ExPolygon(square(10, 10, 5))}));
    EXPECT_FALSE(ExPolygon(square(0, 0, 10), cw(square(2, 2, 2))).has_duplicate_points());
}

TEST(ExPolygon, LinesAndPolylines)
{
    const ExPolygon ex(square(0, 0, 10), cw(square(4, 4, 2)));
    EXPECT_EQ(ex.lines().size(), 8u);
    const Polylines pls = to_polylines(ex);
    ASSERT_EQ(pls.size(), 2u);
    EXPECT_EQ(pls[0].points.size(), 5u);
    EXPECT_EQ(pls[0].points.front(), pls[0].points.back());
    EXPECT_EQ(to_lines(ExPolygons{ex}).size(), 8u);
    EXPECT_EQ(to_polygons(ex).size(), 2u);
}

TEST(ExPolygon, Transforms)
{
    ExPolygon ex(square(0, 0, 10), cw(square(4, 4, 2)));
    ex.rotate(PI / 2.);
    EXPECT_EQ(ex.contour.points[1], Point(0, 10));
    ex.rotate(-PI / 2., Point(0, 0));
    EXPECT_EQ(ex.contour.points[1], Point(10, 0));
    ex.scale(0.5);
    EXPECT_EQ(ex.holes[0].points.front(), Point(2, 3));
    ex.mirror_x(10);
    EXPECT_EQ(ex.contour.points[0], Point(20, 0));
    ex.translate(Point(1, 1));
    EXPECT_EQ(ex.contour.points[0], Point(21, 1));
}

TEST(ExPolygon, BoundingBoxes)
{
    const ExPolygons list{ExPolygon(), ExPolygon(square(5, 5, 10)), ExPolygon(square(-5, 0, 2))};
    const BoundingBox b = bounding_box_of(list);
    EXPECT_TRUE(b.defined);
    EXPECT_EQ(b.min, Point(-5, 0));
    EXPECT_EQ(b.max, Point(15, 15));
    EXPECT_FALSE(bounding_box_of(ExPolygons{}).defined);
    EXPECT_EQ(bounding_boxes_of(list).size(), 3u);
    const BoundingBox r = rotated_bounding_box(list, PI / 2.);
    EXPECT_TRUE(r.defined);
    EXPECT_EQ(r.min, Point(-15, -5));
    EXPECT_EQ(r.max, Point(0, 15));
}

TEST(ExPolygon, DouglasPeucker)
{
    ExPolygon ex(Polygon{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, cw(Polygon{{2, 2}, {3, 2}, {4, 2}, {4, 4}, {2, 4}}));
    ex.douglas_peucker(0.5);
    EXPECT_EQ(ex.contour.points.size(), 4u);
    EXPECT_EQ(ex.holes[0].points.size(), 4u);
}

TEST(ExPolygon, ListCleanup)
{
    ExPolygons list{ExPolygon(square(0, 0, 20), cw(square(5, 5, 5))), ExPolygon(square(50, 50, 9))};
    EXPECT_TRUE(remove_small_regions(list, 100.));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].holes.empty());
    EXPECT_DOUBLE_EQ(list[0].area(), 400.);

    ExPolygon withdup(square(0, 0, 20), cw(Polygon{{5, 5}, {5, 10}, {5, 10}, {10, 10}, {10, 5}}));
    ExPolygons dl{withdup};
    EXPECT_TRUE(remove_duplicate_points(dl));
    ASSERT_EQ(dl.size(), 1u);
    EXPECT_EQ(dl[0].holes[0].points.size(), 4u);
    ExPolygons degenerate{ExPolygon(Polygon{{0, 0}, {0, 0}, {1, 1}, {1, 1}}), ExPolygon(square(0, 0, 5))};
    EXPECT_TRUE(remove_duplicate_points(degenerate));
    EXPECT_EQ(degenerate.size(), 1u);

    ExPolygons one{ExPolygon(square(0, 0, 5))};
    keep_largest_region(one);
    EXPECT_EQ(one.size(), 1u);
    ExPolygons two{ExPolygon(square(0, 0, 5)), ExPolygon(square(10, 0, 5)), ExPolygon(square(0, 0, 3))};
    keep_largest_region(two);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].contour.points[0], Point(0, 0));

    ExPolygons dst, src{ExPolygon(square(0, 0, 5)), ExPolygon(square(10, 0, 5))};
    move_append(dst, std::move(src));
    EXPECT_EQ(dst.size(), 2u);
    EXPECT_TRUE(src.empty());
    ExPolygons more{ExPolygon(square(20, 0, 5))};
    move_append(dst, more);
    EXPECT_EQ(dst.size(), 3u);
    EXPECT_EQ(dst[2].contour.points[0], Point(20, 0));
    EXPECT_TRUE(more.empty());
}

TEST(ExPolygon, RemoveCollinearPoints)
{
    ExPolygon ex(Polygon{{0, 0}, {500, 0}, {1000, 0}, {1000, 1000}, {0, 1000}},
                 cw(Polygon{{200, 200}, {400, 200}, {600, 200}, {600, 600}, {200, 600}}));
    EXPECT_TRUE(ex.remove_collinear_points());
    EXPECT_EQ(ex.contour.points.size(), 4u);
    ASSERT_EQ(ex.holes.size(), 1u);
    EXPECT_EQ(ex.holes[0].points.size(), 4u);
    EXPECT_FALSE(ex.remove_collinear_points());
}
