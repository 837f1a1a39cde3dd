#include <gtest/gtest.h>

#include "core/geometry/Line.hpp"

using namespace Lamvex;

TEST(Line, Intersection)
{
    struct Case { Line l1, l2; bool hit; Point at; };
    const Case cases[] = {
        {Line({0, 0}, {10, 0}), Line({10, 0}, {10, 10}), true, {10, 0}},   // shared end
        {Line({0, 0}, {10, 10}), Line({0, 10}, {10, 0}), true, {5, 5}},
        {Line({0, 0}, {10, 0}), Line({5, 0}, {15, 0}), false, {}},         // collinear overlap
        {Line({0, 0}, {10, 0}), Line({0, 1}, {10, 1}), false, {}},         // parallel
        {Line({0, 0}, {10, 0}), Line({20, -5}, {20, 5}), false, {}},       // beyond the end
        {Line({0, 0}, {3, 1}), Line({1, -5}, {1, 5}), true, {1, 0}},       // y = 0.333 truncated
    };
    for (const Case &c : cases) {
        Point p(-99, -99);
        EXPECT_EQ(c.l1.intersection(c.l2, &p), c.hit);
        if (c.hit) {
            EXPECT_EQ(p, c.at);
        }
    }
}

TEST(Line, IntersectionTruncatesTowardZero)
{
    Point p;
    // The crossing lies at y = -2.7.
    ASSERT_TRUE(Line({0, 0}, {0, -10}).intersection(Line({-7, -2}, {3, -3}), &p));
    EXPECT_EQ(p, Point(0, -2));
}

TEST(Line, IntersectionInfinite)
{
    Point p;
    ASSERT_TRUE(Line({0, 0}, {1, 0}).intersection_infinite(Line({5, 5}, {5, 6}), &p));
    EXPECT_EQ(p, Point(5, 0));
    EXPECT_FALSE(Line({0, 0}, {1, 0}).intersection_infinite(Line({0, 1}, {1, 1}), &p));
    // Nearly parallel lines meet far beyond the 64-bit range.
    EXPECT_FALSE(Line({0, 0}, {4000000000000000000LL, 1}).intersection_infinite(Line({0, 1000}, {4000000000000000000LL, 1000 + 2}), &p));
}

TEST(Line, DirectionAndOrientation)
{
    EXPECT_DOUBLE_EQ(Line({0, 0}, {-5, 0}).direction(), 0.);
    EXPECT_DOUBLE_EQ(Line({0, 0}, {0, -5}).direction(), PI / 2.);
    EXPECT_DOUBLE_EQ(Line({0, 0}, {0, -5}).orientation(), 3. * PI / 2.);
    EXPECT_DOUBLE_EQ(Line({0, 0}, {5, 5}).direction(), Line({5, 5}, {0, 0}).direction());
}

TEST(Line, ParallelPerpendicular)
{
    const Line h({0, 0}, {10, 0}), h2({0, 5}, {-10, 5}), v({3, 3}, {3, 10}), deg({1, 1}, {1, 1});
    EXPECT_TRUE(h.parallel_to(h2));
    EXPECT_FALSE(h.parallel_to(v));
    EXPECT_TRUE(h.perpendicular_to(v));
    EXPECT_FALSE(h.parallel_to(deg));
    EXPECT_FALSE(h.perpendicular_to(deg));
    EXPECT_TRUE(h.parallel_to(PI));
    EXPECT_TRUE(v.perpendicular_to(0.));
}

TEST(Line, PerpDistanceAndExtend)
{
    EXPECT_DOUBLE_EQ(Line({0, 0}, {10, 0}).perp_distance_to(Point(50, 7)), 7.);
    EXPECT_DOUBLE_EQ(Line({0, 0}, {0, 0}).perp_distance_to(Point(3, 4)), 5.);
    Line l({0, 0}, {3, 4});
    l.extend(10);
    EXPECT_EQ(l, Line({-6, -8}, {9, 12}));
    Line d({2, 2}, {2, 2});
    d.extend(10);
    EXPECT_EQ(d, Line({2, 2}, {2, 2}));
}

TEST(Line, ClipWithBbox)
{
    const BoundingBox box(Point(0, 0), Point(10, 10));
    Line outside({20, 20}, {30, 25});
    EXPECT_FALSE(outside.clip_with_bbox(box));
    EXPECT_EQ(outside, Line({20, 20}, {30, 25}));
    Line inside({1, 1}, {9, 8});
    EXPECT_TRUE(inside.clip_with_bbox(box));
    EXPECT_EQ(inside, Line({1, 1}, {9, 8}));
    Line crossing({-10, 5}, {20, 5});
    EXPECT_TRUE(crossing.clip_with_bbox(box));
    EXPECT_EQ(crossing, Line({0, 5}, {10, 5}));
    Line diag({-5, -4}, {15, 16});
    EXPECT_TRUE(diag.clip_with_bbox(box));
    EXPECT_EQ(diag, Line({0, 1}, {9, 10}));
}

TEST(Line, LiangBarsky)
{
    const BoundingBox2d box(Vector2d(0, 0), Vector2d(1, 1));
    Vector2d a, b;
    EXPECT_TRUE(liang_barsky_clip(Vector2d(-1, 0.5), Vector2d(2, 0.5), box, a, b));
    EXPECT_NEAR(a.x(), 0., 1e-12);
    EXPECT_NEAR(b.x(), 1., 1e-12);
    EXPECT_FALSE(liang_barsky_clip(Vector2d(-1, 2), Vector2d(2, 2), box, a, b));
    EXPECT_EQ(a, Vector2d(-1, 2));
    EXPECT_EQ(b, Vector2d(2, 2));
}

TEST(Line, BoundingBoxOfLines)
{
    EXPECT_FALSE(bounding_box_of(Lines{}).defined);
    const BoundingBox b = bounding_box_of(Lines{Line({0, 5}, {10, 5})});
    EXPECT_TRUE(b.defined); // merged point by point
    EXPECT_EQ(b.min, Point(0, 5));
    EXPECT_EQ(b.max, Point(10, 5));
}

TEST(Line, Line3d)
{
    const Line3d l(Vector3d(0, 0, 0), Vector3d(10, 20, 10));
    const Vector3d p = l.intersect_plane(2.5);
    EXPECT_NEAR(p.x(), 2.5, 1e-12);
    EXPECT_NEAR(p.y(), 5., 1e-12);
    EXPECT_EQ(p.z(), 2.5);
    Affine3d t = Affine3d::Identity();
    t.translate(Vector3d(1, 2, 3));
    const Line3d m = transform_line(l, t);
    EXPECT_EQ(m.a, Vector3d(1, 2, 3));
    EXPECT_EQ(m.b, Vector3d(11, 22, 13));
}
