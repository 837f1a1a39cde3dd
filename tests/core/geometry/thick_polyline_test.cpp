#include <gtest/gtest.h>

#include "core/geometry/Polyline.hpp"

using namespace Lamvex;

TEST(ThickPolyline, SegmentsAndReverse)
{
    ThickPolyline tp;
    tp.points = {{0, 0}, {10, 0}, {20, 0}};
    tp.widths = {1, 2, 3, 4};
    tp.free_start = true;
    const ThickSegments segs = tp.thick_segments();
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].a, Point(0, 0));
    EXPECT_EQ(segs[0].b, Point(10, 0));
    EXPECT_EQ(segs[0].width_a, 1.);
    EXPECT_EQ(segs[0].width_b, 2.);
    EXPECT_EQ(segs[1].width_a, 3.);
    EXPECT_EQ(segs[1].width_b, 4.);
    tp.reverse();
    EXPECT_EQ(tp.points, (Points{{20, 0}, {10, 0}, {0, 0}}));
    EXPECT_EQ(tp.widths, (std::vector<double>{4, 3, 2, 1}));
    EXPECT_FALSE(tp.free_start);
    EXPECT_TRUE(tp.free_end);
    EXPECT_TRUE(ThickPolyline().thick_segments().empty());
}

TEST(ThickPolyline, RotateStart)
{
    const Point A(0, 0), B(10, 0), C(10, 10);
    ThickPolyline closed;
    closed.points = {A, B, C, A};
    closed.widths = {1, 2, 3, 4, 5, 1};
    ThickPolyline t = closed;
    t.rotate_start(1);
    EXPECT_EQ(t.points, (Points{B, C, A, B}));
    EXPECT_EQ(t.widths, (std::vector<double>{3, 4, 5, 1, 1, 2}));

    for (int k : {0, 3, -1, 7}) {
        ThickPolyline u = closed;
        u.rotate_start(k);
        EXPECT_EQ(u.points, closed.points) << k;
        EXPECT_EQ(u.widths, closed.widths) << k;
    }
    ThickPolyline open = closed;
    open.points.back() = Point(1, 1);
    open.rotate_start(1);
    EXPECT_EQ(open.points.front(), A);
    ThickPolyline diff = closed;
    diff.widths.back() = 9;
    diff.rotate_start(1);
    EXPECT_EQ(diff.points.front(), A);
}
