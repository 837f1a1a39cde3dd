#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/arrange/Nesting.hpp"

using namespace Lamvex;
using namespace Lamvex::nesting;

namespace {

// The no-fit polygon computed the slow way: hull of every difference of a
// fixed vertex and a moving vertex.
ConvexShape brute_nfp(const ConvexShape &fixed, const ConvexShape &moving)
{
    Points pts;
    for (const Point &a : fixed)
        for (const Point &b : moving)
            pts.push_back(a - b);
    return convex_hull_of(pts);
}

ConvexShape regular(coord_t r, int n, double phase, Point c = Point(0, 0))
{
    Points pts;
    for (int i = 0; i < n; ++i)
        pts.push_back(c +
                      Point::new_round(r * std::cos(phase + 2 * M_PI * i / n), r * std::sin(phase + 2 * M_PI * i / n)));
    return convex_hull_of(pts);
}

} // namespace

TEST(NoFitPolygon, MatchesTheHullOfAllDifferences)
{
    // clang-format off
    const std::vector<std::pair<ConvexShape, ConvexShape>> cases = {
        {{Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)}, {Point(0, 0), Point(4, 0), Point(4, 4), Point(0, 4)}},
        {{Point(0, 0), Point(10, 0), Point(5, 8)}, {Point(0, 0), Point(4, 0), Point(4, 4), Point(0, 4)}},
        {regular(1000, 7, 0.1), regular(300, 5, 0.7, Point(50, -20))},
        {regular(1000, 64, 0.), regular(1000, 64, 0.)},
        // Parallel edges in both polygons.
        {{Point(0, 0), Point(6, 0), Point(6, 2), Point(0, 2)}, {Point(0, 0), Point(3, 0), Point(3, 9), Point(0, 9)}},
        // Coordinates over two metres at 1e-6 mm: cross products need 128 bits.
        {{Point(-3000000000, -3000000000), Point(3000000000, -3000000000), Point(3000000000, 3000000000),
          Point(-3000000000, 3000000000)},
         regular(2500000000, 9, 0.3)},
    };
    // clang-format on
    for (size_t i = 0; i < cases.size(); ++i) {
        const ConvexShape nfp = no_fit_polygon(cases[i].first, cases[i].second);
        ConvexShape expect = brute_nfp(cases[i].first, cases[i].second);
        EXPECT_EQ(nfp, expect) << "case " << i;
    }
}

TEST(NoFitPolygon, SeededPolygonsAgreeWithTheSlowHull)
{
    std::mt19937 gen(5);
    std::uniform_int_distribution<coord_t> coord(-1000000, 1000000);
    for (int round = 0; round < 200; ++round) {
        Points a, b;
        for (int k = 0; k < 12; ++k) {
            a.emplace_back(coord(gen), coord(gen));
            b.emplace_back(coord(gen) / 3, coord(gen) / 3);
        }
        const ConvexShape ha = convex_hull_of(a);
        const ConvexShape hb = convex_hull_of(b);
        ASSERT_EQ(no_fit_polygon(ha, hb), brute_nfp(ha, hb)) << round;
    }
}

TEST(ConvexShapes, OverlapAndInsideTestsTreatTouchingAsApart)
{
    const ConvexShape sq{Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)};
    const ConvexShape right{Point(10, 0), Point(20, 0), Point(20, 10), Point(10, 10)};
    const ConvexShape inside{Point(9, 1), Point(19, 1), Point(19, 9), Point(9, 9)};
    const ConvexShape corner{Point(10, 10), Point(20, 10), Point(20, 20)};
    EXPECT_FALSE(interiors_overlap(sq, right));
    EXPECT_TRUE(interiors_overlap(sq, inside));
    EXPECT_FALSE(interiors_overlap(sq, corner));
    EXPECT_TRUE(strictly_inside(sq, Point(5, 5)));
    EXPECT_FALSE(strictly_inside(sq, Point(10, 5)));
    EXPECT_FALSE(strictly_inside(sq, Point(0, 0)));
}

TEST(ConvexShapes, InflationKeepsAtLeastTheMargin)
{
    const ConvexShape tri{Point(0, 0), Point(1000000, 0), Point(0, 500000)};
    const coord_t by = 3000000;
    const ConvexShape grown = inflate_convex(tri, by);
    // Every edge of the grown polygon stays at least `by` away from the
    // original vertices.
    for (size_t i = 0; i < grown.size(); ++i) {
        const Point a = grown[i];
        const Point b = grown[(i + 1) % grown.size()];
        const double len = std::hypot(double(b.x - a.x), double(b.y - a.y));
        for (const Point &v : tri) {
            const double d = (double(b.x - a.x) * double(v.y - a.y) - double(b.y - a.y) * double(v.x - a.x)) / len;
            EXPECT_GE(d, double(by)) << i;
        }
    }
    EXPECT_EQ(inflate_convex(tri, 0), tri);
    EXPECT_EQ(inflate_convex(tri, -10), tri);
}

TEST(ConvexShapes, ContainmentInAnLShapedOutline)
{
    const Points l{Point(0, 0), Point(200, 0), Point(200, 80), Point(80, 80), Point(80, 200), Point(0, 200)};
    EXPECT_TRUE(convex_within_polygon({Point(0, 0), Point(200, 0), Point(200, 80), Point(0, 80)}, l));
    EXPECT_TRUE(convex_within_polygon({Point(10, 10), Point(50, 10), Point(50, 150), Point(10, 150)}, l));
    // Spans the notch: all corners inside, yet crossing the missing square.
    EXPECT_FALSE(convex_within_polygon({Point(70, 70), Point(150, 70), Point(70, 150)}, l));
    EXPECT_FALSE(convex_within_polygon({Point(100, 100), Point(150, 100), Point(150, 150)}, l));
}

TEST(Calipers, SmallestBoxTurn)
{
    // A 40 x 10 rectangle turned by 30 degrees: turning back gives the
    // smallest box; the result is taken modulo a quarter turn.
    const double a = 30. * M_PI / 180.;
    const ConvexShape r = rotate_convex({Point(0, 0), Point(40000, 0), Point(40000, 10000), Point(0, 10000)}, a);
    const double turn = min_area_box_rotation(r);
    const ConvexShape back = rotate_convex(r, turn);
    const NestBox b = box_of_points(back);
    EXPECT_NEAR(double(b.width()) * double(b.height()), 40000. * 10000., 40000. * 10000. * 1e-3);
    // A box that is already the smallest is not turned.
    EXPECT_EQ(min_area_box_rotation({Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)}), 0.);
    EXPECT_EQ(min_area_box_rotation({Point(0, 0), Point(10, 0)}), 0.);
}

TEST(Calipers, FitIntoBoxTurnsABarDiagonally)
{
    // 300 x 20 does not fit 256 x 256 lying straight, but does at a slant.
    const ConvexShape bar{Point(0, 0), Point(300, 0), Point(300, 20), Point(0, 20)};
    const double a = fit_into_box_rotation(bar, 256, 256);
    const NestBox b = box_of_points(rotate_convex(bar, a));
    EXPECT_LE(b.width(), 256);
    EXPECT_LE(b.height(), 256);
    // Too long for any turn: the smallest box is the fallback.
    EXPECT_EQ(fit_into_box_rotation(bar, 100, 100), min_area_box_rotation(bar));
}

struct BedRecognitionCase
{
    const char *name;
    Points outline;
    BedKind kind;
};

TEST(BedRecognition, KindsFromOutlines)
{
    Points circle;
    for (int i = 0; i < 90; ++i)
        circle.push_back(Point::new_round(100e6 * std::cos(2 * M_PI * i / 90), 100e6 * std::sin(2 * M_PI * i / 90)));
    Points wobbly = circle;
    wobbly[3].x += 5000; // 0.005 mm off the mean radius
    // clang-format off
    const std::vector<BedRecognitionCase> cases = {
        {"empty", {}, BedKind::Unbounded},
        {"one point", {Point(5, 7)}, BedKind::Unbounded},
        {"rectangle with collinear points", {Point(0, 0), Point(50, 0), Point(100, 0), Point(100, 80), Point(0, 80)},
         BedKind::Box},
        {"clockwise rectangle", {Point(0, 0), Point(0, 80), Point(100, 80), Point(100, 0)}, BedKind::Box},
        {"circle", circle, BedKind::Circle},
        {"wobbly circle", wobbly, BedKind::Irregular},
        {"L", {Point(0, 0), Point(200000000, 0), Point(200000000, 80000000), Point(80000000, 80000000),
               Point(80000000, 200000000), Point(0, 200000000)}, BedKind::Irregular},
        {"segment", {Point(0, 0), Point(100, 100)}, BedKind::Box},
    };
    // clang-format on
    for (const BedRecognitionCase &c : cases) {
        const Bed bed = recognise_bed(c.outline);
        EXPECT_EQ(int(bed.kind), int(c.kind)) << c.name;
    }
    EXPECT_EQ(recognise_bed({Point(5, 7)}).centre, Point(5, 7));
    EXPECT_TRUE(recognise_bed({Point(0, 0), Point(100, 100)}).empty());
    EXPECT_FALSE(recognise_bed({}).empty());
    // The unbounded box holds far-off points without overflowing.
    const Bed far = recognise_bed({Point(std::numeric_limits<coord_t>::max(), 0)});
    EXPECT_LT(far.box.min.x, far.box.max.x);
}

TEST(Accuracy, ClampedIntoTheUnitRange)
{
    EXPECT_EQ(clamp_accuracy(std::nanf("")), 1.f);
    EXPECT_EQ(clamp_accuracy(2.f), 1.f);
    EXPECT_EQ(clamp_accuracy(-0.5f), 0.f);
    EXPECT_EQ(clamp_accuracy(0.65f), 0.65f);
}
