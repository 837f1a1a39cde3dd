#include <gtest/gtest.h>

#include <sstream>

#include "core/clipping/clipper/clipper.hpp"

using namespace Lamvex;
using namespace Lamvex::ClipperLib;

namespace {

Path square(cInt x0, cInt y0, cInt x1, cInt y1) { return { { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 } }; }

// Rotates a ring so that it starts at its smallest point, for comparisons that
// ignore the starting vertex.
Path canonical(Path p)
{
    auto it = std::min_element(p.begin(), p.end(), [](const Point &a, const Point &b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    std::rotate(p.begin(), it, p.end());
    return p;
}

} // namespace

TEST(ClipperPrimitives, RoundHalvesUp)
{
    EXPECT_EQ(Round(0.49999999999999994), 0);
    EXPECT_EQ(Round(0.5), 1);
    EXPECT_EQ(Round(2.5), 3);
    EXPECT_EQ(Round(-2.5), -2);
    EXPECT_EQ(Round(-0.5), 0);
    // Saturates instead of overflowing.
    EXPECT_EQ(Round(1e300), hiRange);
    EXPECT_EQ(Round(-1e300), -hiRange);
}

TEST(ClipperPrimitives, AreaOrientationPointInPolygon)
{
    const Path sq = square(0, 0, 10, 10);
    EXPECT_DOUBLE_EQ(Area(sq), 100.);
    Path rev = sq;
    ReversePath(rev);
    EXPECT_DOUBLE_EQ(Area(rev), -100.);
    EXPECT_TRUE(Orientation(sq));
    EXPECT_FALSE(Orientation(rev));

    const Path two { { 0, 0 }, { 5, 5 } };
    EXPECT_EQ(Area(two), 0.);
    EXPECT_TRUE(Orientation(two));
    EXPECT_EQ(PointInPolygon({ 1, 1 }, two), 0);

    EXPECT_EQ(PointInPolygon({ 5, 5 }, sq), 1);
    EXPECT_EQ(PointInPolygon({ 15, 5 }, sq), 0);
    EXPECT_EQ(PointInPolygon({ 0, 0 }, sq), -1);   // vertex
    EXPECT_EQ(PointInPolygon({ 5, 0 }, sq), -1);   // horizontal edge
    EXPECT_EQ(PointInPolygon({ 10, 5 }, sq), -1);  // vertical edge
    const Path tri { { 0, 0 }, { 10, 0 }, { 0, 10 } };
    EXPECT_EQ(PointInPolygon({ 5, 5 }, tri), -1);  // sloped edge
    EXPECT_EQ(PointInPolygon({ 4, 5 }, tri), 1);
    EXPECT_EQ(PointInPolygon({ 6, 5 }, tri), 0);
}

TEST(ClipperPrimitives, PointInPolygonExactForLargeCoordinates)
{
    // A sloped edge through huge coordinates: doubles cannot tell the point on
    // the edge from its neighbours one unit away.
    const cInt B = cInt(1) << 61;
    const Path tri { { -B, -B }, { B, -B + 2 }, { B, B } };
    // The edge from (-B,-B) to (B,B) has slope 1; (x, x) lies on it.
    EXPECT_EQ(PointInPolygon({ 12345, 12345 }, tri), -1);
    EXPECT_EQ(PointInPolygon({ 12346, 12345 }, tri), 1);
    EXPECT_EQ(PointInPolygon({ 12344, 12345 }, tri), 0);
    // Arbitrary 64-bit input does not overflow.
    const Path extreme { { INT64_MIN, INT64_MIN }, { INT64_MAX, INT64_MIN }, { INT64_MAX, INT64_MAX } };
    EXPECT_EQ(PointInPolygon({ 0, 0 }, extreme), -1);
    EXPECT_EQ(PointInPolygon({ 1, 0 }, extreme), 1);
}

TEST(ClipperPrimitives, CleanPolygon)
{
    Path out { { 1, 1 } };
    CleanPolygon(Path {}, out, 1.);
    EXPECT_TRUE(out.empty());
    CleanPolygon(Path { { 0, 0 }, { 1, 0 }, { 0, 1 } }, out, 2.);
    EXPECT_TRUE(out.empty());
    Path p { { 0, 0 }, { 50, 1 }, { 100, 0 }, { 100, 100 }, { 0, 100 } };
    CleanPolygon(p, 1.5);
    EXPECT_EQ(p.size(), 4u);
    Paths ps { p, {} };
    Paths outs;
    CleanPolygons(ps, outs, 1.5);
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0].size(), 4u);
    EXPECT_TRUE(outs[1].empty());
}

TEST(ClipperPrimitives, TextOutput)
{
    std::ostringstream s;
    s << Path { { 1, 2 }, { 3, 4 } };
    EXPECT_EQ(s.str(), "(1,2), (3,4)\n");
    std::ostringstream s2;
    s2 << Paths { { { 1, 2 } }, {} };
    EXPECT_EQ(s2.str(), "(1,2)\n\n");
    std::ostringstream s3;
    s3 << Point(-1, 5);
    EXPECT_EQ(s3.str(), "(-1,5)");
}

TEST(ClipperInput, AddPathCases)
{
    struct Case { const char *name; Path path; bool closed; PolyType type; bool expected; };
    const Case cases[] = {
        { "closed square with repeated start", { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 }, { 0, 0 } }, true, ptSubject, true },
        { "three collinear points", { { 0, 0 }, { 5, 0 }, { 10, 0 } }, true, ptSubject, false },
        { "closed flat path", { { 0, 0 }, { 5, 0 }, { 3, 0 }, { 9, 0 } }, true, ptSubject, false },
        { "closed A B A", { { 0, 0 }, { 5, 5 }, { 0, 0 } }, true, ptSubject, false },
        { "open flat path", { { 0, 0 }, { 5, 0 }, { 9, 0 } }, false, ptSubject, true },
        { "open single point", { { 3, 3 } }, false, ptSubject, false },
        { "open two equal points", { { 3, 3 }, { 3, 3 } }, false, ptClip, false },
        { "open segment", { { 0, 0 }, { 10, 5 } }, false, ptSubject, true },
        { "empty", {}, true, ptSubject, false },
    };
    for (const Case &c : cases) {
        Clipper clipper;
        EXPECT_EQ(clipper.AddPath(c.path, c.type, c.closed), c.expected) << c.name;
    }
    Clipper clipper;
    EXPECT_THROW(clipper.AddPath({ { 0, 0 }, { 10, 5 } }, ptClip, false), clipperException);
    try {
        clipper.AddPath({ { 0, 0 }, { 10, 5 } }, ptClip, false);
    } catch (const clipperException &e) {
        EXPECT_STREQ(e.what(), "AddPath: Open paths must be subject.");
    }
}

TEST(ClipperInput, CollinearAndSpikes)
{
    // (5,0) lies on a straight run: dropped unless collinear points are kept.
    const Path p { { 0, 0 }, { 5, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } };
    for (bool preserve : { false, true }) {
        Clipper c(preserve ? ioPreserveCollinear : 0);
        c.AddPath(p, ptSubject, true);
        Paths out;
        ASSERT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].size(), preserve ? 5u : 4u) << preserve;
    }
    // A spike doubling back along its line goes even when collinear points are kept.
    Clipper c(ioPreserveCollinear);
    c.AddPath({ { 0, 0 }, { 10, 0 }, { 5, 0 }, { 5, 10 } }, ptSubject, true);
    Paths out;
    ASSERT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(canonical(out[0]), canonical(Path { { 0, 0 }, { 5, 0 }, { 5, 10 } }));
}

TEST(ClipperInput, RangeAndBounds)
{
    {
        Clipper c;
        EXPECT_EQ(c.GetBounds().right, 0);
        c.AddPath(square(0, 0, 10, 10), ptSubject, true);
        const IntRect r = c.GetBounds();
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right, 10);
        EXPECT_EQ(r.bottom, 10);
    }
    {
        // Beyond the low range the clipper switches to exact wide products.
        Clipper c;
        EXPECT_TRUE(c.AddPath({ { 0, 0 }, { 0x40000000, 0 }, { 0, 10 } }, ptSubject, true));
        Paths out;
        EXPECT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
        EXPECT_EQ(out.size(), 1u);
    }
    for (cInt bad : { cInt(0x4000000000000000LL), INT64_MIN, INT64_MAX, -cInt(0x4000000000000000LL) }) {
        Clipper c;
        try {
            c.AddPath({ { 0, 0 }, { bad, 0 }, { 0, 10 } }, ptSubject, true);
            FAIL() << bad;
        } catch (const clipperException &e) {
            EXPECT_STREQ(e.what(), "Coordinate outside allowed range");
        }
        // Nothing was added: the clipper still runs and returns nothing.
        Paths out;
        EXPECT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
        EXPECT_TRUE(out.empty());
    }
}

TEST(ClipperInput, BulkAddRollsBackOnError)
{
    Clipper c;
    Paths paths { square(0, 0, 10, 10), square(20, 0, 30, 10), { { 0, 0 }, { INT64_MIN, 0 }, { 0, 10 } } };
    EXPECT_THROW(c.AddPaths(paths, ptSubject, true), clipperException);
    // The clipper stays usable; the paths of the failed call are gone.
    c.AddPath(square(100, 100, 110, 110), ptSubject, true);
    Paths out;
    EXPECT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(Area(out[0]), 100.);
}

TEST(ClipperSweep, EmptyAndRepeatedExecution)
{
    Clipper c;
    Paths out { { { 1, 1 } } };
    EXPECT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
    EXPECT_TRUE(out.empty());
    c.AddPath(square(0, 0, 10, 10), ptSubject, true);
    EXPECT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
    EXPECT_EQ(out.size(), 1u);
    // The minima were consumed.
    EXPECT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
    EXPECT_TRUE(out.empty());
}

TEST(ClipperSweep, BooleansOfTwoSquares)
{
    struct Case { ClipType type; std::vector<Path> expected; };
    const Case cases[] = {
        { ctIntersection, { { { 5, 5 }, { 10, 5 }, { 10, 10 }, { 5, 10 } } } },
        { ctDifference, { { { 0, 0 }, { 10, 0 }, { 10, 5 }, { 5, 5 }, { 5, 10 }, { 0, 10 } } } },
        { ctUnion, { { { 0, 0 }, { 10, 0 }, { 10, 5 }, { 15, 5 }, { 15, 15 }, { 5, 15 }, { 5, 10 }, { 0, 10 } } } },
    };
    for (const Case &cs : cases) {
        Clipper c;
        c.AddPath(square(0, 0, 10, 10), ptSubject, true);
        c.AddPath(square(5, 5, 15, 15), ptClip, true);
        Paths out;
        ASSERT_TRUE(c.Execute(cs.type, out, pftNonZero, pftNonZero));
        ASSERT_EQ(out.size(), cs.expected.size());
        EXPECT_EQ(canonical(out[0]), canonical(cs.expected[0])) << cs.type;
        EXPECT_GT(Area(out[0]), 0);
    }
    Clipper c;
    c.AddPath(square(0, 0, 10, 10), ptSubject, true);
    c.AddPath(square(5, 5, 15, 15), ptClip, true);
    Paths out;
    ASSERT_TRUE(c.Execute(ctXor, out, pftNonZero, pftNonZero));
    double area = 0;
    for (const Path &p : out)
        area += Area(p);
    EXPECT_DOUBLE_EQ(area, 150.);
}

TEST(ClipperSweep, SharedEdgeAndReverseSolution)
{
    Clipper c;
    c.AddPath(square(0, 0, 10, 10), ptSubject, true);
    c.AddPath(square(10, 0, 20, 10), ptSubject, true);
    Paths out;
    ASSERT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(canonical(out[0]), canonical(square(0, 0, 20, 10)));

    Clipper r(ioReverseSolution);
    r.AddPath(square(0, 0, 10, 10), ptSubject, true);
    r.AddPath(square(2, 2, 8, 8), ptClip, true);
    ASSERT_TRUE(r.Execute(ctDifference, out, pftNonZero, pftNonZero));
    ASSERT_EQ(out.size(), 2u);
    for (const Path &p : out)
        EXPECT_EQ(std::abs(Area(p)) > 50, Area(p) < 0) << "outer clockwise, hole counter-clockwise";
}

TEST(ClipperSweep, FillRules)
{
    Path cw = square(0, 0, 10, 10);
    ReversePath(cw);
    struct Case { Path path; PolyFillType fill; size_t count; };
    const Case cases[] = {
        { cw, pftPositive, 0 }, { cw, pftNegative, 1 }, { square(0, 0, 10, 10), pftNegative, 0 },
        { square(0, 0, 10, 10), pftPositive, 1 }, { cw, pftEvenOdd, 1 }, { cw, pftNonZero, 1 },
    };
    for (const Case &cs : cases) {
        Clipper c;
        c.AddPath(cs.path, ptSubject, true);
        Paths out;
        ASSERT_TRUE(c.Execute(ctUnion, out, cs.fill, cs.fill));
        EXPECT_EQ(out.size(), cs.count) << cs.fill;
        for (const Path &p : out)
            EXPECT_GT(Area(p), 0);
    }
    // The self-crossing bow tie comes out as two triangles meeting at (5,5).
    Clipper c;
    c.AddPath({ { 0, 0 }, { 10, 10 }, { 10, 0 }, { 0, 10 } }, ptSubject, true);
    Paths out;
    ASSERT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
    ASSERT_EQ(out.size(), 2u);
    for (const Path &p : out) {
        EXPECT_EQ(p.size(), 3u);
        EXPECT_DOUBLE_EQ(Area(p), 25.);
        EXPECT_NE(std::find(p.begin(), p.end(), Point(5, 5)), p.end());
    }
}

TEST(ClipperSweep, TreesAndOpenPaths)
{
    // A square with a hole holding an island.
    Clipper c;
    c.AddPath(square(0, 0, 100, 100), ptSubject, true);
    Path hole = square(10, 10, 90, 90);
    ReversePath(hole);
    c.AddPath(hole, ptSubject, true);
    c.AddPath(square(20, 20, 80, 80), ptSubject, true);
    PolyTree tree;
    ASSERT_TRUE(c.Execute(ctUnion, tree, pftNonZero, pftNonZero));
    ASSERT_EQ(tree.ChildCount(), 1);
    const PolyNode *outer = tree.Children[0];
    EXPECT_FALSE(outer->IsHole());
    ASSERT_EQ(outer->ChildCount(), 1);
    EXPECT_TRUE(outer->Children[0]->IsHole());
    ASSERT_EQ(outer->Children[0]->ChildCount(), 1);
    EXPECT_FALSE(outer->Children[0]->Children[0]->IsHole());
    EXPECT_EQ(tree.Total(), 3);
    EXPECT_LT(Area(outer->Children[0]->Contour), 0);

    Paths all, closed, open;
    PolyTreeToPaths(tree, all);
    ClosedPathsFromPolyTree(tree, closed);
    OpenPathsFromPolyTree(tree, open);
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(closed.size(), 3u);
    EXPECT_TRUE(open.empty());

    // Moving keeps the nodes and re-parents the top level.
    PolyTree moved(std::move(tree));
    EXPECT_EQ(moved.ChildCount(), 1);
    EXPECT_EQ(moved.Children[0]->Parent, &moved);
    EXPECT_EQ(tree.ChildCount(), 0);
    Paths movedOut;
    PolyTreeToPaths(std::move(moved), movedOut);
    EXPECT_EQ(movedOut.size(), 3u);

    // An open polyline clipped by a square needs a tree.
    Clipper o;
    o.AddPath({ { -5, 5 }, { 15, 5 } }, ptSubject, false);
    o.AddPath(square(0, 0, 10, 10), ptClip, true);
    Paths p;
    try {
        o.Execute(ctIntersection, p, pftNonZero, pftNonZero);
        FAIL();
    } catch (const clipperException &e) {
        EXPECT_STREQ(e.what(), "Error: PolyTree struct is needed for open path clipping.");
    }
    PolyTree ot;
    ASSERT_TRUE(o.Execute(ctIntersection, ot, pftNonZero, pftNonZero));
    ASSERT_EQ(ot.ChildCount(), 1);
    EXPECT_TRUE(ot.Children[0]->IsOpen());
    Path line = ot.Children[0]->Contour;
    if (line.front().x > line.back().x)
        ReversePath(line);
    EXPECT_EQ(line, (Path { { 0, 5 }, { 10, 5 } }));
    OpenPathsFromPolyTree(ot, open);
    EXPECT_EQ(open.size(), 1u);
}

TEST(ClipperSweep, RemoveOuterFrame)
{
    PolyTree tree;
    tree.AllNodes.resize(4);
    tree.AddChild(tree.AllNodes[0]);
    for (int i = 1; i <= 3; ++i)
        tree.AllNodes[0].AddChild(tree.AllNodes[size_t(i)]);
    tree.RemoveOuterFrame();
    ASSERT_EQ(tree.ChildCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tree.Children[size_t(i)]->Index, i);
        EXPECT_EQ(tree.Children[size_t(i)]->Parent, &tree);
    }
    EXPECT_EQ(tree.Total(), 3);

    PolyTree flat;
    flat.AllNodes.resize(2);
    flat.AddChild(flat.AllNodes[0]);
    flat.AddChild(flat.AllNodes[1]);
    flat.RemoveOuterFrame();
    EXPECT_EQ(flat.ChildCount(), 0);
    EXPECT_TRUE(flat.AllNodes.empty());
}

TEST(ClipperSweep, StrictlySimpleSplitsTouchingRings)
{
    // Two squares touching at one corner, given as one figure-of-eight ring.
    const Path eight { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 20, 10 }, { 20, 20 }, { 10, 20 }, { 10, 10 }, { 0, 10 } };
    const Paths simple = SimplifyPolygon(eight, pftNonZero, true);
    ASSERT_EQ(simple.size(), 2u);
    for (const Path &p : simple) {
        EXPECT_DOUBLE_EQ(Area(p), 100.);
        Path sorted = p;
        std::sort(sorted.begin(), sorted.end(), [](const Point &a, const Point &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    }
}

TEST(ClipperMinkowski, Cases)
{
    Paths out { { { 1, 1 } } };
    MinkowskiSum(Path {}, square(0, 0, 10, 10), out, true);
    EXPECT_TRUE(out.empty());
    MinkowskiSum(square(0, 0, 1, 1), Path {}, out, true);
    EXPECT_TRUE(out.empty());
    MinkowskiSum(Path { { 0, 0 } }, square(0, 0, 10, 10), out, true);
    EXPECT_TRUE(out.empty());

    // A square swept along a closed square outline: a band with a hole.
    MinkowskiSum(square(-1, -1, 1, 1), square(0, 0, 10, 10), out, true);
    double area = 0;
    for (const Path &p : out)
        area += Area(p);
    EXPECT_DOUBLE_EQ(area, 12. * 12. - 8. * 8.);

    MinkowskiDiff(square(-1, -1, 1, 1), square(0, 0, 10, 10), out);
    EXPECT_FALSE(out.empty());
}
