#include <gtest/gtest.h>

#include "core/utils/Exception.hpp"
#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Polygon.hpp"

using namespace Lamvex;

TEST(BoundingBox, DefinedRulesDiffer)
{
    // Built from a list: strict rule.
    BoundingBox single(Points{{5, 5}});
    EXPECT_EQ(single.min, Point(5, 5));
    EXPECT_EQ(single.max, Point(5, 5));
    EXPECT_FALSE(single.defined);
    EXPECT_FALSE(BoundingBox(Points{{0, 0}, {10, 0}}).defined);
    EXPECT_TRUE(BoundingBox(Points{{0, 0}, {10, 1}}).defined);
    // Merged point by point: defined at once.
    BoundingBox merged;
    merged.merge(Point(5, 5));
    EXPECT_TRUE(merged.defined);
    EXPECT_EQ(merged.size(), Point(0, 0));
    EXPECT_EQ(merged.min, Point(5, 5));
}

TEST(BoundingBox, EmptyLists)
{
    BoundingBox b(Points{});
    EXPECT_FALSE(b.defined);
    EXPECT_EQ(b.min, Point(0, 0));
    EXPECT_EQ(b.max, Point(0, 0));
    EXPECT_FALSE(BoundingBox2d(std::vector<Vector2d>{}).defined);
    try {
        BoundingBox3d bb(std::vector<Vector3d>{});
        FAIL() << "no exception";
    } catch (const InvalidArgument &e) {
        EXPECT_STREQ(e.what(), "Empty point set supplied to BoundingBox3Base constructor");
    }
    EXPECT_THROW(BoundingBox3(Points3{}), InvalidArgument);
    BoundingBox3d d(std::vector<Vector3d>{Vector3d(0, 0, 0), Vector3d(1, 1, 1)});
    EXPECT_THROW(d.merge(std::vector<Vector3d>{}), InvalidArgument);
    BoundingBox e(Points{{0, 0}, {3, 3}});
    const BoundingBox before = e;
    e.merge(Points{});
    EXPECT_EQ(e, before);
}

TEST(BoundingBox, MergeListsAndBoxes)
{
    BoundingBox b(Points{{1, 1}, {2, 2}});
    b.merge(Points{{0, 0}, {5, 0}}); // the list's own box is not defined
    EXPECT_EQ(b.min, Point(1, 1));
    EXPECT_EQ(b.max, Point(2, 2));
    b.merge(Point(0, 0));
    b.merge(Point(5, 0));
    EXPECT_EQ(b.min, Point(0, 0));
    EXPECT_EQ(b.max, Point(5, 2));

    BoundingBox undefined(Points{{100, 100}});
    BoundingBox defined(Points{{0, 0}, {10, 10}});
    BoundingBox d2 = defined;
    d2.merge(undefined);
    EXPECT_EQ(d2, defined);
    BoundingBox empty;
    empty.merge(defined);
    EXPECT_TRUE(empty.defined);
    EXPECT_EQ(empty.min, defined.min);
    EXPECT_EQ(empty.max, defined.max);

    BoundingBox2f f;
    f.merge(Vector2f(1.f, 2.f));
    f.merge(Vector2f(-1.f, 5.f));
    EXPECT_TRUE(f.defined);
    EXPECT_EQ(f.min, Vector2f(-1.f, 2.f));
    EXPECT_EQ(f.max, Vector2f(1.f, 5.f));
}

TEST(BoundingBox, Measures)
{
    struct Case { Point min, max, center; };
    for (const Case &c : {Case{{-3, -3}, {0, 0}, {-1, -1}}, Case{{1, 1}, {4, 4}, {2, 2}}}) {
        BoundingBox b(c.min, c.max);
        EXPECT_EQ(b.center(), c.center);
    }
    EXPECT_DOUBLE_EQ(BoundingBox(Point(0, 0), Point(3, 4)).radius(), 2.5);
    EXPECT_DOUBLE_EQ(BoundingBox2d(Vector2d(0, 0), Vector2d(3, 4)).radius(), 2.5);
    BoundingBox3d b3(Vector3d(0, 0, 0), Vector3d(1, 7, 2));
    EXPECT_DOUBLE_EQ(b3.max_size(), 7.);
    BoundingBox3f b3f(Vector3f(0, 0, 0), Vector3f(1, 2, 9));
    EXPECT_DOUBLE_EQ(b3f.max_size(), 9.);
    EXPECT_EQ(b3f.center(), Vector3f(0.5f, 1.f, 4.5f));
    EXPECT_EQ(BoundingBox2d(Vector2d(1, 1), Vector2d(2, 4)).center(), Vector2d(1.5, 2.5));
}

TEST(BoundingBox, InflateRoundsIntegerDistances)
{
    struct Case { double d; coord_t expect; };
    for (const Case &c : {Case{0.5, 1}, Case{0.4, 0}, Case{2.5, 3}, Case{-1.5, -2}}) {
        BoundingBox b(Point(0, 0), Point(10, 10));
        b.inflate(c.d);
        EXPECT_EQ(b.min, Point(-c.expect, -c.expect)) << c.d;
        EXPECT_EQ(b.max, Point(10 + c.expect, 10 + c.expect)) << c.d;
    }
    BoundingBox3d d(Vector3d(0, 0, 0), Vector3d(1, 1, 1));
    d.inflate(0.25);
    EXPECT_EQ(d.min, Vector3d(-0.25, -0.25, -0.25));
}

TEST(BoundingBox, ScaleTruncatesAndKeepsOrder)
{
    BoundingBox b(Point(-3, 3), Point(5, 7));
    BoundingBox s = b.scaled(0.5);
    EXPECT_EQ(s.min, Point(-1, 1));
    EXPECT_EQ(s.max, Point(2, 3));
    EXPECT_EQ(s.defined, b.defined);
    b.scale(-1.);
    EXPECT_EQ(b.min, Point(3, -3));
    EXPECT_EQ(b.max, Point(-5, -7));
}

TEST(BoundingBox, AlignToGrid)
{
    struct Case { Point min, expect; };
    for (const Case &c : {Case{{-3, 17}, {-10, 10}}, Case{{-5, 15}, {-10, 10}}, Case{{-10, 20}, {-10, 20}}}) {
        BoundingBox b(c.min, Point(100, 100));
        b.align_to_grid(10);
        EXPECT_EQ(b.min, c.expect);
        EXPECT_EQ(b.max, Point(100, 100));
    }
    BoundingBox u(Points{{-5, 15}});
    u.align_to_grid(10);
    EXPECT_EQ(u.min, Point(-5, 15));
    // No grid for a step of zero or less: nothing changes (and no division by zero).
    BoundingBox z(Point(-5, 15), Point(100, 100));
    z.align_to_grid(0);
    z.align_to_grid(-10);
    EXPECT_EQ(z.min, Point(-5, 15));
}

TEST(BoundingBox, Outlines)
{
    const Polygon p = BoundingBox(Point(0, 0), Point(2, 1)).polygon();
    EXPECT_EQ(p.points, (Points{{0, 0}, {2, 0}, {2, 1}, {0, 1}}));
    Polygon q{{9, 9}};
    BoundingBox(Point(0, 0), Point(2, 1)).polygon(&q);
    EXPECT_EQ(q.points, p.points);

    const Polygon fp = BoundingBox3d(Vector3d(1, 2, 0), Vector3d(3, 4, 5)).polygon(true);
    EXPECT_EQ(fp.points, (Points{{1000000, 2000000}, {3000000, 2000000}, {3000000, 4000000}, {1000000, 4000000}}));
    const Polygon ff = BoundingBox3f(Vector3f(1.5f, 2, 0), Vector3f(3, 4, 5)).polygon(false);
    EXPECT_EQ(ff.points, (Points{{1, 2}, {3, 2}, {3, 4}, {1, 4}}));
}

TEST(BoundingBox, Rotated)
{
    const BoundingBox r = BoundingBox(Point(0, 0), Point(2, 1)).rotated(PI / 2.);
    EXPECT_TRUE(r.defined);
    EXPECT_EQ(r.min, Point(-1, 0));
    EXPECT_EQ(r.max, Point(0, 2));
    const BoundingBox rc = BoundingBox(Point(0, 0), Point(2, 1)).rotated(PI, Point(1, 1));
    EXPECT_EQ(rc.min, Point(0, 1));
    EXPECT_EQ(rc.max, Point(2, 2));
}

TEST(BoundingBox, Transformed)
{
    Affine3d rot = Affine3d::Identity();
    rot.rotate(Eigen::AngleAxisd(PI / 2., Vector3d::UnitZ()));
    const BoundingBox3d t = BoundingBox3d(Vector3d(0, 0, 0), Vector3d(2, 1, 1)).transformed(rot);
    EXPECT_TRUE(t.defined);
    EXPECT_NEAR(t.min.x(), -1., 1e-12);
    EXPECT_NEAR(t.min.y(), 0., 1e-12);
    EXPECT_NEAR(t.max.x(), 0., 1e-12);
    EXPECT_NEAR(t.max.y(), 2., 1e-12);
    EXPECT_NEAR(t.max.z(), 1., 1e-12);
    const BoundingBox3d flat = BoundingBox3d(Vector3d(0, 0, 0), Vector3d(2, 1, 0)).transformed(rot);
    EXPECT_FALSE(flat.defined);
}

TEST(BoundingBox, BoxesOfPolygons)
{
    EXPECT_EQ(bounding_box_of(Polygons{}), BoundingBox());
    const Polygons polys{Polygon{{-50, -50}}, Polygon{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    const BoundingBox b = bounding_box_of(polys);
    EXPECT_TRUE(b.defined);
    EXPECT_EQ(b.min, Point(0, 0));
    EXPECT_EQ(b.max, Point(10, 10));
    const BoundingBoxes boxes = bounding_boxes_of(polys);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_FALSE(boxes[0].defined);
    const BoundingBox rb = rotated_bounding_box(Points{{7, 3}}, 0.);
    EXPECT_TRUE(rb.defined);
    EXPECT_EQ(rb.min, rb.max);
    const BoundingBox rp = rotated_bounding_box(Polygons{Polygon{{0, 0}, {2, 0}, {2, 1}}}, PI / 2.);
    EXPECT_EQ(rp.min, Point(-1, 0));
    EXPECT_EQ(rp.max, Point(0, 2));
}

TEST(BoundingBox, PointRotation)
{
    EXPECT_EQ(Point(10, 0).rotated(PI / 2.), Point(0, 10));
    Point p(10, 5);
    p.rotate(PI / 2., Point(5, 5));
    EXPECT_EQ(p, Point(5, 10));
    EXPECT_EQ(round_half_up(0.49999999999999994), 0);
    EXPECT_EQ(round_half_up(0.5), 1);
    EXPECT_EQ(round_half_up(-0.5), 0);
    EXPECT_EQ(round_half_away(-0.5), -1);
}
