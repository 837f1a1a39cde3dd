// The curl estimate of outer walls: the curl of one segment, the annotation
// of wall paths (cuts, crossings, curvature windows), the line index checked
// against a brute-force search, and whole stacks of layers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "PrintTestSupport.hpp"
#include "core/print/WallCurling.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {

constexpr float w = 0.45f; // flow width (mm)
constexpr float h = 0.2f;  // layer height (mm)

Points square_path_mm(double x0, double y0, double side)
{
    return {Point(scaled(x0), scaled(y0)), Point(scaled(x0 + side), scaled(y0)),
            Point(scaled(x0 + side), scaled(y0 + side)), Point(scaled(x0), scaled(y0 + side)),
            Point(scaled(x0), scaled(y0))};
}

} // namespace

TEST(WallCurling, CurledHeightOfOneLine)
{
    const SupportSpotsParams params;
    struct Case
    {
        float d, c, below, expected;
        const char *what;
    };
    const float straight = std::max(0.f, (0.3f - h) / 4.f);
    const float r = std::sqrt(float(1. / 0.5 / 100.));
    // clang-format off
    const Case cases[] = {
        {0.f,    0.f,  0.f,  0.f,                          "on the wall below, nothing below"},
        {0.f,    0.f,  1.f,  1.f - 0.75f * h,              "on the wall below carries the curl less 3/4 layer"},
        {0.f,    0.f,  0.1f, 0.f,                          "a carried curl never drops below 0"},
        {0.3f,   0.f,  0.f,  straight,                     "overhang on a straight path"},
        {0.3f,   0.f,  5.f,  10.f * h,                     "capped at 10 layer heights"},
        {0.3f,   0.5f, 0.f,  straight + std::sqrt(0.09f - r * w * r * w), "left turn adds the curvature term"},
        {0.3f,   -0.5f, 0.f, straight,                     "right turn adds nothing"},
        {-0.3f,  0.f,  1.f,  1.f - 0.75f * h,              "inside the layer below only carries"},
        {0.6f,   0.f,  1.f,  1.f - 0.75f * h,              "beyond the band only carries"},
        {2.f,    0.f,  1.f,  0.f,                          "far from any wall below"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(curled_height_of_line(c.d, c.c, h, w, c.below, params), c.expected, 1e-6);
    }
}

TEST(WallCurling, LongSegmentsAreCutAtTheBridgeDistance)
{
    const WallLineIndex none;
    struct Case
    {
        double length;
        std::vector<double> xs;
    };
    for (const Case &c : {Case{40., {0., 16., 32., 40.}}, Case{32., {0., 16., 32.}}, Case{10., {0., 10.}}}) {
        SCOPED_TRACE(c.length);
        const Points path{Point(0, 0), Point(scaled(c.length), 0)};
        const std::vector<AnnotatedPoint> pts = annotate_path_points(path, none, w, 16.f);
        ASSERT_EQ(pts.size(), c.xs.size());
        for (size_t i = 0; i < pts.size(); ++i) {
            EXPECT_NEAR(pts[i].position.x(), c.xs[i], 1e-9);
            EXPECT_TRUE(std::isinf(pts[i].distance));
        }
    }
}

TEST(WallCurling, CurvatureWrapsAroundClosedPathsAndEndsOpenOnesAtZero)
{
    const WallLineIndex none;
    const Points closed = square_path_mm(0, 0, 10);
    const std::vector<AnnotatedPoint> c = annotate_path_points(closed, none, w, 0.f);
    // Every corner of a counter-clockwise square turns left, the start too.
    for (size_t i = 0; i + 1 < c.size(); ++i)
        EXPECT_GT(c[i].curvature, 0.1f) << i;
    Points open = closed;
    open.pop_back();
    const std::vector<AnnotatedPoint> o = annotate_path_points(open, none, w, 0.f);
    EXPECT_EQ(o.front().curvature, 0.f);
    EXPECT_EQ(o.back().curvature, 0.f);
    EXPECT_GT(o[1].curvature, 0.1f);
    // Coinciding points have no curvature at all.
    const std::vector<AnnotatedPoint> same = annotate_path_points(Points(4, Point(7, 7)), none, w, 0.f);
    for (const AnnotatedPoint &p : same)
        EXPECT_EQ(p.curvature, 0.f);
    // A closed path shorter than half a window walks around more than once and ends.
    const std::vector<AnnotatedPoint> tiny = annotate_path_points(square_path_mm(0, 0, 0.1), none, w, 0.f);
    EXPECT_EQ(tiny.size(), 5u);
}

TEST(WallCurling, CrossingPointsAreInsertedWhereTheDistanceChangesSide)
{
    WallLine l;
    l.a = Vector2f(5.f, -5.f);
    l.b = Vector2f(5.f, 5.f);
    const WallLineIndex below({l});
    // From on the wall below (x = 5) to far off it, crossing nothing new: no insert.
    const Points path{Point(scaled(0.), 0), Point(scaled(5.), 0), Point(scaled(10.), 0)};
    const std::vector<AnnotatedPoint> pts = annotate_path_points(path, below, w, 0.f);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[1].distance, 0.f);
    // A path from a point on the wall line's extension to one far across it.
    WallLine across;
    across.a = Vector2f(0.f, 2.f);
    across.b = Vector2f(10.f, 2.f);
    const WallLineIndex two({l, across});
    const Points path2{Point(scaled(2.), scaled(2.)), Point(scaled(8.), scaled(-4.))};
    const std::vector<AnnotatedPoint> p2 = annotate_path_points(path2, two, w, 0.f);
    ASSERT_EQ(p2.size(), 3u);
    EXPECT_NEAR(p2[1].position.x(), 5., 1e-5);
    EXPECT_NEAR(p2[1].position.y(), -1., 1e-5);
    EXPECT_EQ(p2[1].distance, 0.f);
}

TEST(WallCurling, LineIndexMatchesBruteForce)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> coord(-50.f, 50.f);
    std::vector<WallLine> lines(300);
    for (WallLine &l : lines) {
        l.a = Vector2f(coord(rng), coord(rng));
        l.b = l.a + Vector2f(coord(rng), coord(rng)) * 0.1f;
    }
    const WallLineIndex index(lines);
    for (int q = 0; q < 200; ++q) {
        const Vector2f p(coord(rng), coord(rng));
        float best = std::numeric_limits<float>::infinity();
        for (const WallLine &l : lines) {
            const Vector2f d = l.b - l.a;
            const float t = std::clamp((p - l.a).dot(d) / d.squaredNorm(), 0.f, 1.f);
            best = std::min(best, (l.a + d * t - p).norm());
        }
        EXPECT_NEAR(index.nearest(p).distance, best, 1e-4f);
        const Vector2f e(coord(rng), coord(rng));
        size_t count = 0;
        for (const WallLine &l : lines) {
            const Vector2f d1 = e - p, d2 = l.b - l.a;
            const float c = d1.x() * d2.y() - d1.y() * d2.x();
            if (std::abs(c / (d1.norm() * d2.norm())) < 1e-4f)
                continue;
            const Vector2f r = l.a - p;
            const float t = (r.x() * d2.y() - r.y() * d2.x()) / c, u = (r.x() * d1.y() - r.y() * d1.x()) / c;
            count += t >= 0.f && t <= 1.f && u >= 0.f && u <= 1.f;
        }
        const std::vector<WallLineIndex::Crossing> xs = index.crossings(p, e);
        EXPECT_EQ(xs.size(), count);
        for (size_t i = 1; i < xs.size(); ++i)
            EXPECT_LE((xs[i - 1].point - p).norm(), (xs[i].point - p).norm());
    }
    EXPECT_TRUE(std::isinf(WallLineIndex().nearest(Vector2f(0.f, 0.f)).distance));
    EXPECT_EQ(WallLineIndex().nearest(Vector2f(0.f, 0.f)).index, -1);
}

TEST(WallCurling, OverhangingCornersOfAShiftedLayerCurl)
{
    // Two layers of a 10 mm square; the second shifted out by 0.3 mm in x.
    const double shift = 0.3;
    StackPrint sp(
        {Stack{{ExPolygons{rectangle_mm(0, 0, 10, 10)}}, {ExPolygons{rectangle_mm(shift, 0, 10 + shift, 10)}}}});
    PrintObject &o = *sp.print.get_object(0);
    o.set_layers(layers_from_stack(
        o, Stack{{ExPolygons{rectangle_mm(0, 0, 10, 10)}}, {ExPolygons{rectangle_mm(shift, 0, 10 + shift, 10)}}}));
    const double offsets[] = {0., shift};
    std::vector<const Layer *> layers;
    for (size_t i = 0; i < o.layer_count(); ++i) {
        LayerRegion &lr = *o.get_layer(i)->get_region(0);
        ExtrusionPath path(ExtrusionKind::OuterWall, 0.1, w, h);
        path.polyline.points = square_path_mm(offsets[i], 0, 10);
        lr.perimeters.append(ExtrusionLoop(path));
        layers.push_back(o.get_layer(i));
    }
    const std::vector<CurledSegments> curled = estimate_wall_curling(layers, SupportSpotsParams());
    ASSERT_EQ(curled.size(), 2u);
    // Nothing below the first layer to curl over.
    EXPECT_TRUE(curled[0].empty());
    ASSERT_FALSE(curled[1].empty());
    // Only the side hanging out over the edge curls.
    for (const CurledSegment &s : curled[1]) {
        EXPECT_GT(std::max(unscale(s.a.x), unscale(s.b.x)), 10. - 1e-6);
        EXPECT_GT(s.curled_height, 0.1f);
        EXPECT_LE(s.curled_height, 10.f * h + 1e-6f);
    }
}
