#include <gtest/gtest.h>

#include <cmath>

#include "core/clipping/clipper/clipper.hpp"

using namespace Lamvex;
using namespace Lamvex::ClipperLib;

namespace {

Path square(cInt x0, cInt y0, cInt x1, cInt y1) { return { { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 } }; }

double total_area(const Paths &ps)
{
    double a = 0;
    for (const Path &p : ps)
        a += Area(p);
    return a;
}

Paths offset(const Path &p, JoinType jt, EndType et, double delta, double miter = 2.0, double arc = 0.25)
{
    ClipperOffset co(miter, arc);
    co.AddPath(p, jt, et);
    Paths out;
    co.Execute(out, delta);
    return out;
}

bool contains_point(const Paths &ps, const Point &pt)
{
    for (const Path &p : ps)
        if (std::find(p.begin(), p.end(), pt) != p.end())
            return true;
    return false;
}

} // namespace

TEST(ClipperOffset, SquareJoins)
{
    const Path sq = square(0, 0, 100, 100);
    // Miter: the grown square.
    Paths out = offset(sq, jtMiter, etClosedPolygon, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(Area(out[0]), 120. * 120.);
    for (Point p : { Point(-10, -10), Point(110, -10), Point(110, 110), Point(-10, 110) })
        EXPECT_TRUE(contains_point(out, p));
    // Square join: each corner cut, at (100,0) from (104,-10) to (110,-4).
    out = offset(sq, jtSquare, etClosedPolygon, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(contains_point(out, { 104, -10 }));
    EXPECT_TRUE(contains_point(out, { 110, -4 }));
    // Round join against the analytic area, within the arc tolerance.
    for (double arc : { 0.25, 1.0, 5.0 }) {
        out = offset(sq, jtRound, etClosedPolygon, 10, 2.0, arc);
        ASSERT_EQ(out.size(), 1u);
        const double exact = 100. * 100. + 4 * 100. * 10. + M_PI * 100.;
        const double perimeter = 4 * 100. + 2 * M_PI * 10.;
        EXPECT_LE(Area(out[0]), exact + perimeter * 1.0) << arc;
        EXPECT_GE(Area(out[0]), exact - perimeter * (std::min(arc, 2.5) + 1.0)) << arc;
    }
    // Shrinking.
    out = offset(sq, jtMiter, etClosedPolygon, -10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(Area(out[0]), 80. * 80.);
    EXPECT_TRUE(contains_point(out, { 10, 10 }));
    EXPECT_TRUE(offset(sq, jtMiter, etClosedPolygon, -60).empty());
    // A clockwise input is turned first, so +10 still grows it.
    Path cw = sq;
    ReversePath(cw);
    out = offset(cw, jtMiter, etClosedPolygon, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(Area(out[0]), 120. * 120.);
}

TEST(ClipperOffset, CirclesAgainstAnalyticArea)
{
    // A point grown with round joins: 14 points on a circle of radius 10.
    Paths out = offset({ { 50, 50 } }, jtRound, etOpenRound, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 14u);
    EXPECT_TRUE(contains_point(out, { 60, 50 }));
    out = offset({ { 50, 50 } }, jtSquare, etOpenSquare, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(Area(out[0]), 400.);

    for (double r : { 1000., 100000., 1e7 }) {
        for (double arc : { 0.25, 10., 1000. }) {
            out = offset({ { 0, 0 } }, jtRound, etOpenRound, r, 2.0, arc);
            ASSERT_EQ(out.size(), 1u);
            const double tolerance = std::min(arc, r * 0.25);
            // Chords lie inside the circle, at most the tolerance (plus rounding) away.
            const double exact = M_PI * r * r;
            EXPECT_LE(Area(out[0]), exact + 2 * M_PI * r) << r << " " << arc;
            EXPECT_GE(Area(out[0]), M_PI * (r - tolerance - 1) * (r - tolerance - 1)) << r << " " << arc;
        }
    }
}

TEST(ClipperOffset, OpenPathsAndDegenerateInputs)
{
    const Path line { { 0, 0 }, { 100, 0 } };
    Paths out = offset(line, jtSquare, etOpenButt, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(Area(out[0]), 2000.);
    out = offset(line, jtSquare, etOpenSquare, 10);
    EXPECT_DOUBLE_EQ(Area(out[0]), 2400.);
    out = offset(line, jtRound, etOpenRound, 10);
    EXPECT_NEAR(Area(out[0]), 2000. + M_PI * 100., 30.);

    // Negative deltas remove lines, closed lines and too short polygons.
    EXPECT_TRUE(offset(line, jtSquare, etOpenButt, -10).empty());
    EXPECT_TRUE(offset(square(0, 0, 100, 100), jtSquare, etClosedLine, -10).empty());
    EXPECT_TRUE(offset({ { 0, 0 }, { 10, 0 } }, jtMiter, etClosedPolygon, -1).empty());

    // A closed line becomes a band on both sides.
    out = offset(square(0, 0, 100, 100), jtMiter, etClosedLine, 5);
    EXPECT_DOUBLE_EQ(total_area(out), 110. * 110. - 90. * 90.);

    // Zero delta returns the closed polygons (after the framed union) and drops lines.
    ClipperOffset co;
    co.AddPath(square(0, 0, 100, 100), jtMiter, etClosedPolygon);
    co.AddPath(line, jtMiter, etOpenButt);
    co.Execute(out, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(Area(out[0]), 10000.);

    // With a minimum edge length of 5 a tiny closed path keeps fewer than three points.
    ClipperOffset small(2.0, 0.25, 5.0);
    small.AddPath({ { 0, 0 }, { 3, 0 }, { 3, 3 }, { 0, 3 } }, jtMiter, etClosedPolygon);
    small.Execute(out, 10);
    EXPECT_TRUE(out.empty());

    // A tree result of a shrink has no frame.
    ClipperOffset tco;
    tco.AddPath(square(0, 0, 100, 100), jtMiter, etClosedPolygon);
    Path hole = square(40, 40, 60, 60);
    ReversePath(hole);
    tco.AddPath(hole, jtMiter, etClosedPolygon);
    PolyTree tree;
    tco.Execute(tree, -5);
    ASSERT_EQ(tree.ChildCount(), 1);
    EXPECT_DOUBLE_EQ(Area(tree.Children[0]->Contour), 90. * 90.);
    ASSERT_EQ(tree.Children[0]->ChildCount(), 1);
    EXPECT_DOUBLE_EQ(Area(tree.Children[0]->Children[0]->Contour), -30. * 30.);
}

TEST(ClipperOffset, OutOfRangeRaisesTheRangeError)
{
    const cInt big = hiRange - 5;
    for (double delta : { 100., 1e19, -1e19, std::nan("") }) {
        ClipperOffset co;
        co.AddPath(square(big - 1000, 0, big, 1000), jtMiter, etClosedPolygon);
        Paths out;
        EXPECT_THROW(co.Execute(out, delta), clipperException) << delta;
    }
    // A huge round offset inside the range stays bounded in size.
    ClipperOffset co(2.0, 0.25);
    co.AddPath({ { 0, 0 } }, jtRound, etOpenRound);
    Paths out;
    co.Execute(out, 1e15);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_LE(out[0].size(), 1000001u);
}
