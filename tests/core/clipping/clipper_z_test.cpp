#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/clipping/clipper/clipper_z.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex::ClipperLib_Z;

namespace {

IntPoint P(cInt x, cInt y, cInt z = 0) { return IntPoint(x, y, z); }

Path square(cInt x0, cInt y0, cInt x1, cInt y1, cInt z)
{
    return { P(x0, y0, z), P(x1, y0, z), P(x1, y1, z), P(x0, y1, z) };
}

Paths flatten(PolyTree &tree)
{
    Paths out;
    PolyTreeToPaths(std::move(tree), out);
    return out;
}

const IntPoint *find_xy(const Paths &paths, cInt x, cInt y)
{
    for (const Path &p : paths)
        for (const IntPoint &pt : p)
            if (pt.x() == x && pt.y() == y)
                return &pt;
    return nullptr;
}

} // namespace

// One row per caller contract: what each caller keeps in z and reads back.
TEST(ClipperZ, ClassicWallWidthsAreInterpolated)
{
    // Subject: one open extrusion path, z = width; clip: a square, z = 0.
    Clipper c;
    c.ZFillFunction([](const IntPoint &e1bot, const IntPoint &e1top, const IntPoint &e2bot, const IntPoint &e2top, IntPoint &pt) {
        const bool first = e1bot.z() > 0 || e1top.z() > 0;
        const IntPoint &a = first ? e1bot : e2bot;
        const IntPoint &b = first ? e1top : e2top;
        const double len = std::hypot(double(b.x() - a.x()), double(b.y() - a.y()));
        const double t = len > 0 ? std::hypot(double(pt.x() - a.x()), double(pt.y() - a.y())) / len : 0;
        pt.z() = cInt(std::llround(double(a.z()) + t * double(b.z() - a.z())));
    });
    c.AddPath({ P(-100, 50, 400), P(200, 50, 1000) }, ptSubject, false);
    c.AddPath(square(0, 0, 100, 100, 0), ptClip, true);
    PolyTree tree;
    ASSERT_TRUE(c.Execute(ctIntersection, tree, pftNonZero, pftNonZero));
    const Paths out = flatten(tree);
    ASSERT_EQ(out.size(), 1u);
    const IntPoint *in = find_xy(out, 0, 50), *outPt = find_xy(out, 100, 50);
    ASSERT_TRUE(in && outPt);
    EXPECT_EQ(in->z(), 600);
    EXPECT_EQ(outPt->z(), 800);

    // The difference keeps the input ends with their own widths.
    Clipper d;
    d.AddPath({ P(-100, 50, 400), P(200, 50, 1000) }, ptSubject, false);
    d.AddPath(square(0, 0, 100, 100, 0), ptClip, true);
    PolyTree t2;
    ASSERT_TRUE(d.Execute(ctDifference, t2, pftNonZero, pftNonZero));
    const Paths out2 = flatten(t2);
    ASSERT_EQ(out2.size(), 2u);
    EXPECT_EQ(find_xy(out2, -100, 50)->z(), 400);
    EXPECT_EQ(find_xy(out2, 200, 50)->z(), 1000);
    // No function set: crossings keep z 0.
    EXPECT_EQ(find_xy(out2, 0, 50)->z(), 0);
}

TEST(ClipperZ, VariableWidthWallCrossingsNameTheSubjectEdge)
{
    constexpr cInt clipZ = INT64_MAX;
    Clipper c;
    c.PreserveCollinear(true);
    c.ZFillFunction([](const IntPoint &a, const IntPoint &b, const IntPoint &d, const IntPoint &e, IntPoint &pt) {
        pt.z() = ~std::min({ a.z(), b.z(), d.z(), e.z() });
    });
    // Vertex indices 0..3; the path crosses the square's left side on edge 0
    // and its right side on edge 2.
    c.AddPath({ P(-50, 50, 0), P(30, 50, 1), P(60, 50, 2), P(150, 50, 3) }, ptSubject, false);
    c.AddPath(square(0, 0, 100, 100, clipZ), ptClip, true);
    PolyTree tree;
    ASSERT_TRUE(c.Execute(ctIntersection, tree, pftNonZero, pftNonZero));
    const Paths out = flatten(tree);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(~find_xy(out, 0, 50)->z(), 0);
    EXPECT_EQ(~find_xy(out, 100, 50)->z(), 2);
    EXPECT_EQ(find_xy(out, 30, 50)->z(), 1); // collinear input vertices stay, with their index
    EXPECT_EQ(find_xy(out, 60, 50)->z(), 2);
}

TEST(ClipperZ, RegionExpansionRecordsPairsOfRegions)
{
    std::vector<std::pair<cInt, cInt>> pairs;
    Clipper c;
    c.ZFillFunction([&pairs](const IntPoint &a, const IntPoint &b, const IntPoint &d, const IntPoint &e, IntPoint &pt) {
        cInt z[4] = { a.z(), b.z(), d.z(), e.z() };
        std::sort(z, z + 4);
        cInt *end = std::unique(z, z + 4);
        if (end - z == 1)
            pt.z() = z[0];
        else {
            pairs.emplace_back(z[0], z[1]);
            pt.z() = -cInt(pairs.size());
        }
    });
    // Two touching regions with ids 1 and 2; an open path with id 7 crosses both.
    c.AddPath({ P(-10, 50, 7), P(250, 50, 7) }, ptSubject, false);
    c.AddPaths(Paths { square(0, 0, 100, 100, 1), square(150, 0, 200, 100, 2) }, ptClip, true);
    PolyTree tree;
    ASSERT_TRUE(c.Execute(ctIntersection, tree, pftNonZero, pftNonZero));
    const Paths out = flatten(tree);
    ASSERT_EQ(out.size(), 2u);
    for (auto [x, expected] : { std::pair<cInt, std::pair<cInt, cInt>> { 0, { 1, 7 } }, { 100, { 1, 7 } }, { 150, { 2, 7 } }, { 200, { 2, 7 } } }) {
        const IntPoint *pt = find_xy(out, x, 50);
        ASSERT_TRUE(pt) << x;
        ASSERT_LT(pt->z(), 0) << x;
        EXPECT_EQ(pairs.at(size_t(-pt->z() - 1)), expected) << x;
    }
}

TEST(ClipperZ, SupportOutlinesTellWhichOutlineAVertexLiesOn)
{
    Clipper c;
    c.ZFillFunction([](const IntPoint &, const IntPoint &, const IntPoint &, const IntPoint &, IntPoint &pt) { pt.z() = -1; });
    c.AddPath(square(0, 0, 100, 100, 0), ptSubject, true);
    // Hole 1 inside, hole 2 crossing the contour.
    c.AddPaths(Paths { square(20, 20, 40, 40, 1), square(80, 40, 120, 60, 2) }, ptClip, true);
    Paths out;
    ASSERT_TRUE(c.Execute(ctDifference, out, pftNonZero, pftNonZero));
    ASSERT_EQ(out.size(), 2u);
    double area = 0;
    for (const Path &p : out) {
        area += Area(p);
        for (const IntPoint &pt : p) {
            const bool onHole1 = pt.x() >= 20 && pt.x() <= 40 && pt.y() >= 20 && pt.y() <= 40;
            const bool crossing = pt.x() == 100 && (pt.y() == 40 || pt.y() == 60);
            const cInt expected = crossing ? -1 : onHole1 ? 1 : pt.x() == 80 ? 2 : 0;
            EXPECT_EQ(pt.z(), expected) << pt.x() << "," << pt.y();
        }
    }
    EXPECT_DOUBLE_EQ(area, 10000. - 400. - 20. * 20.);
}

TEST(ClipperZ, FillStepRules)
{
    int calls = 0;
    auto counting = [&calls](const IntPoint &, const IntPoint &, const IntPoint &, const IntPoint &, IntPoint &pt) {
        ++calls;
        pt.z() = 99;
    };
    // Input vertices keep their z, also 0 at a minimum; crossings get the function's value.
    Clipper c;
    c.ZFillFunction(counting);
    c.AddPath({ P(0, 0, 0), P(10, 10, 5), P(10, 0, 6), P(0, 10, 7) }, ptSubject, true);
    Paths out;
    ASSERT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
    EXPECT_EQ(find_xy(out, 0, 0)->z(), 0);
    EXPECT_EQ(find_xy(out, 10, 10)->z(), 5);
    EXPECT_EQ(find_xy(out, 5, 5)->z(), 99);
    EXPECT_GE(calls, 1);

    // A crossing exactly at an edge end takes that end's z without a call.
    calls = 0;
    Clipper e;
    e.ZFillFunction(counting);
    e.AddPath({ P(0, 0, 1), P(10, 0, 1), P(10, 10, 1), P(0, 10, 1) }, ptSubject, true);
    e.AddPath({ P(5, 10, 42), P(15, 5, 43), P(5, 0, 44) }, ptClip, true);
    ASSERT_TRUE(e.Execute(ctIntersection, out, pftNonZero, pftNonZero));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(find_xy(out, 5, 10)->z(), 42);
    EXPECT_EQ(find_xy(out, 5, 0)->z(), 44);

    // Execution can repeat on the same input with another operation.
    ASSERT_TRUE(e.Execute(ctUnion, out, pftNonZero, pftNonZero));
    EXPECT_EQ(out.size(), 1u);
}

TEST(ClipperZ, ThrowingFillFunctionFailsTheExecution)
{
    Clipper c;
    c.ZFillFunction([](const IntPoint &, const IntPoint &, const IntPoint &, const IntPoint &, IntPoint &) { throw std::runtime_error("no"); });
    c.AddPath({ P(0, 0), P(10, 10), P(10, 0), P(0, 10) }, ptSubject, true);
    Paths out { { P(1, 1) } };
    EXPECT_FALSE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
    EXPECT_TRUE(out.empty());
    PolyTree tree;
    tree.AllNodes.resize(1);
    tree.AddChild(tree.AllNodes[0]);
    EXPECT_FALSE(c.Execute(ctUnion, tree, pftNonZero, pftNonZero));
    EXPECT_EQ(tree.ChildCount(), 1); // unchanged
    // Usable again without the function.
    c.ZFillFunction(nullptr);
    EXPECT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
    EXPECT_EQ(out.size(), 2u);
}

TEST(ClipperZ, TrimmingAndRanges)
{
    // Through AddPath the earlier of two vertices differing only in z survives;
    // through AddPaths with several paths both are distinct and the later one survives
    // the edge building.
    {
        Clipper c;
        c.AddPath({ P(0, 0, 1), P(10, 0, 2), P(10, 0, 3) }, ptSubject, false);
        c.AddPath(square(-5, -5, 20, 5, 0), ptClip, true);
        PolyTree tree;
        ASSERT_TRUE(c.Execute(ctIntersection, tree, pftNonZero, pftNonZero));
        const Paths out = flatten(tree);
        EXPECT_EQ(find_xy(out, 10, 0)->z(), 2);
    }
    {
        Clipper c;
        c.AddPaths(Paths { { P(0, 0, 1), P(10, 0, 2), P(10, 0, 3) }, { P(0, 2, 0), P(1, 2, 0) } }, ptSubject, false);
        c.AddPath(square(-5, -5, 20, 5, 0), ptClip, true);
        PolyTree tree;
        ASSERT_TRUE(c.Execute(ctIntersection, tree, pftNonZero, pftNonZero));
        const Paths out = flatten(tree);
        EXPECT_EQ(find_xy(out, 10, 0)->z(), 3);
    }
    // z takes no part in the range test.
    {
        Clipper c;
        EXPECT_TRUE(c.AddPath({ P(0, 0, INT64_MIN), P(10, 0, INT64_MAX), P(0, 10, 0) }, ptSubject, true));
        Paths out;
        ASSERT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
        EXPECT_EQ(find_xy(out, 0, 0)->z(), INT64_MIN);
        EXPECT_EQ(find_xy(out, 10, 0)->z(), INT64_MAX);
        Clipper bad;
        EXPECT_THROW(bad.AddPath({ P(0, 0), P(hiRange + 1, 0), P(0, 10) }, ptSubject, true), clipperException);
    }
    // Open clip paths: too short gives false, otherwise the open-path error.
    {
        Clipper c;
        EXPECT_FALSE(c.AddPath({ P(1, 1, 1), P(1, 1, 2) }, ptClip, false));
        EXPECT_THROW(c.AddPath({ P(1, 1), P(2, 2) }, ptClip, false), clipperException);
        c.AddPath({ P(1, 1), P(2, 2) }, ptSubject, false);
        Paths out { { P(3, 3) } };
        EXPECT_THROW(c.Execute(ctUnion, out, pftNonZero, pftNonZero), clipperException);
        EXPECT_EQ(out.size(), 1u);
    }
    std::ostringstream s;
    s << Path { P(1, 2, 3), P(4, 5, 6) };
    EXPECT_EQ(s.str(), "(1,2), (4,5)\n");
}

TEST(ClipperZ, OffsetterKeepsSourceVerticesAtConcaveCorners)
{
    ClipperOffset off;
    // An L shape with its concave corner at (50,50).
    off.AddPath({ P(0, 0, 1), P(100, 0, 2), P(100, 50, 3), P(50, 50, 4), P(50, 100, 5), P(0, 100, 6) }, jtMiter, etClosedPolygon);
    Paths zero;
    off.Execute(zero, 0.0);
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(find_xy(zero, 50, 50)->z(), 4);
    Paths grown;
    off.Execute(grown, 5.0);
    ASSERT_EQ(grown.size(), 1u);
    for (const IntPoint &pt : grown[0])
        EXPECT_EQ(pt.z(), 0);
}

// A callback that cancels must stop the clipping, not turn into a failed
// execution the caller would take for an empty result.
TEST(ClipperZ, CancellationFromTheCallbackPassesThrough)
{
    Clipper c;
    c.ZFillFunction([](const IntPoint &, const IntPoint &, const IntPoint &, const IntPoint &, IntPoint &) {
        throw Lamvex::CanceledException();
    });
    c.AddPath(square(0, 0, 100, 100, 0), ptSubject, true);
    c.AddPath(square(50, 50, 150, 150, 1), ptClip, true);
    Paths out;
    EXPECT_THROW(c.Execute(ctIntersection, out, pftNonZero, pftNonZero), Lamvex::CanceledException);
}
