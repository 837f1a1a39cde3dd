#include <gtest/gtest.h>

#include "core/walls/arachne/ExtrusionLine.hpp"

namespace {

using namespace Lamvex;
using namespace Lamvex::Arachne;

ExtrusionLine make_line(std::initializer_list<Point> points, coord_t width, bool closed = false)
{
    ExtrusionLine line(0, false);
    line.closed = closed;
    for (const Point &p : points)
        line.junctions.emplace_back(p, width, 0);
    return line;
}

TEST(ExtrusionLine, LengthCountsTheClosingSegmentOfALoop)
{
    ExtrusionLine line = make_line({Point(0, 0), Point(3, 4)}, 10);
    EXPECT_EQ(line.length(), 5);
    line.closed = true;
    EXPECT_EQ(line.length(), 10);
    EXPECT_EQ(ExtrusionLine().length(), 0);
}

TEST(ExtrusionLine, ClockwiseLoopNeedsAClosedLine)
{
    ExtrusionLine cw = make_line({Point(0, 0), Point(0, 100), Point(100, 100), Point(100, 0)}, 10, true);
    EXPECT_TRUE(cw.is_clockwise_loop());
    cw.closed = false;
    EXPECT_FALSE(cw.is_clockwise_loop());
    ExtrusionLine ccw = make_line({Point(0, 0), Point(100, 0), Point(100, 100), Point(0, 100)}, 10, true);
    EXPECT_FALSE(ccw.is_clockwise_loop());
}

TEST(ExtrusionLine, ThickPolylineHasTwoWidthsPerSegment)
{
    ExtrusionLine line(0, false);
    line.junctions = {{Point(0, 0), 10, 0}, {Point(100, 0), 20, 0}, {Point(200, 0), 30, 0}};
    const ThickPolyline t = line.to_thick_polyline();
    ASSERT_EQ(t.points.size(), 3u);
    EXPECT_EQ(t.widths, (std::vector<double>{10, 20, 20, 30}));
    EXPECT_FALSE(t.free_start);
    EXPECT_TRUE(ExtrusionLine().to_thick_polyline().points.empty());
}

TEST(ExtrusionLineSimplify, ShortLinesStayUnchanged)
{
    ExtrusionLine open2 = make_line({Point(0, 0), Point(1000000, 0)}, 400000);
    const ExtrusionLine open2_before = open2;
    open2.simplify(wall_simplify_smallest_segment_sq, wall_simplify_allowed_error_sq, wall_simplify_max_area_deviation);
    EXPECT_EQ(open2.junctions, open2_before.junctions);

    ExtrusionLine closed3 = make_line({Point(0, 0), Point(1000000, 0), Point(0, 1000000)}, 400000, true);
    const ExtrusionLine closed3_before = closed3;
    closed3.simplify(wall_simplify_smallest_segment_sq, wall_simplify_allowed_error_sq,
                     wall_simplify_max_area_deviation);
    EXPECT_EQ(closed3.junctions, closed3_before.junctions);
}

TEST(ExtrusionLineSimplify, CollinearMiddleJunctionGoes)
{
    ExtrusionLine line = make_line({Point(0, 0), Point(2000000, 0), Point(4000000, 0)}, 400000);
    line.simplify(wall_simplify_smallest_segment_sq, wall_simplify_allowed_error_sq, wall_simplify_max_area_deviation);
    ASSERT_EQ(line.junctions.size(), 2u);
    EXPECT_EQ(line.junctions.back().position, Point(4000000, 0));
}

TEST(ExtrusionLineSimplify, JunctionsCloserThanAboutOneFiftyUnitsGoWhateverTheirWidth)
{
    ExtrusionLine line(0, false);
    line.junctions = {{Point(0, 0), 400000, 0},
                      {Point(100, 50), 900000, 0},
                      {Point(0, 2000000), 400000, 0},
                      {Point(2000000, 2000000), 400000, 0}};
    line.simplify(wall_simplify_smallest_segment_sq, wall_simplify_allowed_error_sq, wall_simplify_max_area_deviation);
    for (const ExtrusionJunction &j : line.junctions)
        EXPECT_NE(j.position, Point(100, 50));
}

// Collinear junctions whose removal changes the extruded area by more than the allowed deviation stay.
TEST(ExtrusionLineSimplify, StraightRunWithChangingWidthKeepsItsJunctionsBeyondTheAreaDeviation)
{
    ExtrusionLine line(0, false);
    // Removing the middle junction changes the area by 1 955 560 square units.
    line.junctions = {{Point(0, 0), 200000, 0}, {Point(1000003, 0), 800001, 0}, {Point(3000007, 0), 333333, 0}};
    ExtrusionLine strict = line;
    strict.simplify(wall_simplify_smallest_segment_sq, wall_simplify_allowed_error_sq, 1'000'000);
    EXPECT_EQ(strict.junctions.size(), 3u);
    line.simplify(wall_simplify_smallest_segment_sq, wall_simplify_allowed_error_sq, wall_simplify_max_area_deviation);
    EXPECT_EQ(line.junctions.size(), 2u);
}

// Cross-product sums of a loop a few metres across overflow 64 bits; the simplification must still see the
// straight junctions as straight and leave the corners where they are.
TEST(ExtrusionLineSimplify, LoopBeyondOneMetreDoesNotOverflow)
{
    const coord_t s = 3'000'000'000; // 3 m
    ExtrusionLine line = make_line(
        {Point(-s, -s), Point(0, -s), Point(s, -s), Point(s, 0), Point(s, s), Point(0, s), Point(-s, s), Point(-s, 0)},
        400000, true);
    line.simplify(wall_simplify_smallest_segment_sq, wall_simplify_allowed_error_sq, wall_simplify_max_area_deviation);
    for (const ExtrusionJunction &j : line.junctions) {
        EXPECT_TRUE(std::llabs(j.position.x) == s || j.position.x == 0);
        EXPECT_TRUE(std::llabs(j.position.y) == s || j.position.y == 0);
    }
    EXPECT_LT(line.junctions.size(), 8u);
    EXPECT_GE(line.junctions.size(), 4u);
}

} // namespace
