// Elephant-foot compensation: wide parts shrink by the amount (GEOS's mitred
// inset as the oracle), narrow ones keep their width, and the result always
// lies inside the original.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/slicing/ElephantFoot.hpp"
#include "core/slicing/Flow.hpp"
#include "support/GeosOracle.hpp"

using namespace Lamvex;
using Test::Geos;

namespace {

constexpr double min_width = 0.9; // mm
constexpr double amount = 0.2;    // mm

coord_t mm(double v) { return coord_t(std::llround(v / SCALE_UNIT_MM())); }

Polygon rect(double x0, double y0, double x1, double y1)
{
    return Polygon({Point(mm(x0), mm(y0)), Point(mm(x1), mm(y0)), Point(mm(x1), mm(y1)), Point(mm(x0), mm(y1))});
}

Polygon hole(double x0, double y0, double x1, double y1)
{
    Polygon h = rect(x0, y0, x1, y1);
    h.make_clockwise();
    return h;
}

// Two 10 mm squares joined by a 6 mm long bar of the given width.
ExPolygon dumbbell(double bar_width)
{
    const double y0 = 5. - bar_width / 2., y1 = 5. + bar_width / 2.;
    return ExPolygon(Polygon({Point(0, 0), Point(mm(10), 0), Point(mm(10), mm(y0)), Point(mm(16), mm(y0)),
                              Point(mm(16), 0), Point(mm(26), 0), Point(mm(26), mm(10)), Point(mm(16), mm(10)),
                              Point(mm(16), mm(y1)), Point(mm(10), mm(y1)), Point(mm(10), mm(10)), Point(0, mm(10))}));
}

double mm2(double scaled_area) { return scaled_area * SCALE_UNIT_MM() * SCALE_UNIT_MM(); }

// Area of the region inside a thin vertical strip at x, divided by the
// strip's width: the material's extent across the strip, in mm.
double extent_across_x(const Geos &geos, const ExPolygon &region, double x)
{
    constexpr double strip = 0.1;
    Geos::Geom r(geos.h, geos.polygon(region));
    Geos::Geom s(geos.h, geos.polygon(rect(x - strip / 2., -100., x + strip / 2., 100.).points));
    Geos::Geom i(geos.h, GEOSIntersection_r(geos.h, r.g, s.g));
    return mm2(geos.area(i.g)) / strip;
}

double extent_across_y(const Geos &geos, const ExPolygon &region, double y)
{
    constexpr double strip = 0.1;
    Geos::Geom r(geos.h, geos.polygon(region));
    Geos::Geom s(geos.h, geos.polygon(rect(-100., y - strip / 2., 100., y + strip / 2.).points));
    Geos::Geom i(geos.h, GEOSIntersection_r(geos.h, r.g, s.g));
    return mm2(geos.area(i.g)) / strip;
}

void expect_inside(const Geos &geos, const ExPolygon &original, const ExPolygon &result)
{
    Geos::Geom g(geos.h, geos.polygon(result));
    EXPECT_TRUE(geos.inside(original, g.g, double(mm(0.001))));
}

} // namespace

TEST(ElephantFoot, WideSquareShrinksByTheAmountLikeAMitredInset)
{
    Geos geos;
    const ExPolygon square(rect(0, 0, 20, 20));
    const ExPolygon out = compensate_elephant_foot(square, min_width, amount);
    expect_inside(geos, square, out);
    // Perimeter times amount, less the four corner squares.
    const double lost = mm2(square.area() - out.area());
    EXPECT_NEAR(lost, 80. * amount - 4. * amount * amount, 0.05);
    Geos::Geom inset(geos.h, geos.inset(square, double(mm(amount))));
    Geos::Geom ours(geos.h, geos.polygon(out));
    EXPECT_LT(mm2(geos.sym_difference_area(ours.g, inset.g)), 0.05);
    // Along the straight edges, away from the corners, exactly the amount.
    EXPECT_NEAR(extent_across_x(geos, out, 10.), 20. - 2. * amount, 0.002);
    EXPECT_NEAR(extent_across_y(geos, out, 7.), 20. - 2. * amount, 0.002);
}

TEST(ElephantFoot, FrameNarrowerThanTheMinimumWidthKeepsItsShape)
{
    Geos geos;
    ExPolygon frame(rect(0, 0, 20, 20));
    frame.holes.push_back(hole(0.6, 0.6, 19.4, 19.4));
    const ExPolygon out = compensate_elephant_foot(frame, min_width, amount);
    Geos::Geom a(geos.h, geos.polygon(frame));
    Geos::Geom b(geos.h, geos.polygon(out));
    EXPECT_LT(mm2(geos.sym_difference_area(a.g, b.g)), 1e-4);
    EXPECT_EQ(out.holes.size(), 1u);
}

TEST(ElephantFoot, RegionNarrowerThanTheFullShrinkWidthIsReturnedUnchanged)
{
    // Wc = 0.9 + 2 * 0.2 = 1.3 mm; a 1.2 mm wide bar is not touched.
    const ExPolygon bar(rect(0, 0, 30, 1.2));
    EXPECT_EQ(compensate_elephant_foot(bar, min_width, amount), bar);
    // A region smaller in area than 5 * Wc^2 neither.
    const ExPolygon small(rect(0, 0, 2, 2));
    EXPECT_EQ(compensate_elephant_foot(small, min_width, amount), small);
}

TEST(ElephantFoot, ThinBarBetweenWidePartsStaysPrintable)
{
    // clang-format off
    struct Case { double bar; double expected; };
    const Case cases[] = {
        { 0.3, 0.3 },                          // a plain shrink would remove it entirely
        { 0.6, 0.6 },                          // below the minimum width: untouched
        { 1.1, 1.1 - (1.1 - min_width) },      // in the ramp: each side gives (d - W) / 2
        { 2.0, 2.0 - 2. * amount },            // wide enough: the full amount
    };
    // clang-format on
    Geos geos;
    for (const Case &c : cases) {
        const ExPolygon region = dumbbell(c.bar);
        const ExPolygons out = compensate_elephant_foot(ExPolygons{region}, min_width, amount);
        ASSERT_EQ(out.size(), 1u) << c.bar;
        expect_inside(geos, region, out.front());
        EXPECT_NEAR(extent_across_x(geos, out.front(), 13.), c.expected, 0.02) << c.bar;
        // The squares themselves shrink by the full amount.
        EXPECT_NEAR(extent_across_x(geos, out.front(), 3.), 10. - 2. * amount, 0.01) << c.bar;
    }
}

TEST(ElephantFoot, HoleCloseToTheContourLimitsBothBoundaries)
{
    Geos geos;
    ExPolygon region(rect(0, 0, 20, 20));
    // 0.6 mm of material between the hole and the left edge.
    region.holes.push_back(hole(0.6, 5, 10, 15));
    const ExPolygon out = compensate_elephant_foot(region, min_width, amount);
    expect_inside(geos, region, out);
    // Across y = 10: the thin wall on the left keeps 0.6 mm, the wide part right
    // of the hole (10 mm) loses the amount on both sides.
    EXPECT_NEAR(extent_across_y(geos, out, 10.), 0.6 + 10. - 2. * amount, 0.03);
}

TEST(ElephantFoot, FlowGivesTheMinimumWidthAndOutputIsDeterministic)
{
    const Flow flow(0.45f, 0.2f, 0.4f);
    const ExPolygons regions{dumbbell(1.1), ExPolygon(rect(40, 0, 60, 20))};
    const ExPolygons a = compensate_elephant_foot(regions, flow, amount);
    const ExPolygons b = compensate_elephant_foot(regions, double(flow.width() + flow.spacing()), amount);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, compensate_elephant_foot(regions, flow, amount));
    ASSERT_EQ(a.size(), 2u);
}

TEST(ElephantFoot, ResamplingPlacesPointsAtMostOneStepApart)
{
    const Polygon square = rect(0, 0, 10, 10);
    std::vector<ContourSample> samples;
    const Points pts = resample_ring(square.points, double(mm(0.5)), samples);
    ASSERT_EQ(pts.size(), 80u);
    ASSERT_EQ(samples.size(), pts.size());
    // Positions start from the last vertex: vertex 0 sits one edge along, and
    // the last sample is the perimeter.
    EXPECT_FALSE(samples[19].inserted);
    EXPECT_EQ(samples[19].source_index, 0u);
    EXPECT_NEAR(samples[19].position, double(mm(10)), 1e-6);
    EXPECT_NEAR(samples.back().position, double(mm(40)), 1e-6);
    EXPECT_EQ(pts.back(), square.points.back());
    EXPECT_TRUE(resample_ring(Points{Point(0, 0), Point(10, 0)}, 1., samples).empty());
}

TEST(ElephantFoot, SmoothingOnlyReducesTheShrink)
{
    const Polygon square = rect(0, 0, 10, 10);
    std::vector<ContourSample> samples;
    const Points pts = resample_ring(square.points, double(mm(0.5)), samples);
    std::vector<float> offsets(pts.size(), -float(mm(amount)));
    // A notch of no shrink: its neighbours give some of theirs up.
    for (size_t i = 30; i < 34; ++i)
        offsets[i] = 0.f;
    const std::vector<float> before = offsets;
    smooth_ring_offsets(pts, offsets, float(mm(0.4)), 0.3f, 3);
    for (size_t i = 0; i < pts.size(); ++i) {
        EXPECT_GE(offsets[i], before[i]) << i;
        EXPECT_LE(offsets[i], 0.f) << i;
    }
    EXPECT_GT(offsets[29], before[29]);
    EXPECT_EQ(offsets[0], before[0]); // far from the notch nothing changes
}

TEST(ElephantFoot, RandomIslandsStayInsideTheirOriginals)
{
    Geos geos;
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> radius(2., 8.);
    for (int k = 0; k < 20; ++k) {
        // A star-shaped island around (0, 0), with a small square hole at its centre.
        Polygon contour;
        const int n = 12 + k;
        for (int i = 0; i < n; ++i) {
            const double a = 2. * M_PI * i / n;
            const double r = radius(rng);
            contour.points.emplace_back(mm(r * std::cos(a)), mm(r * std::sin(a)));
        }
        ExPolygon island(contour);
        island.holes.push_back(hole(-0.8, -0.8, 0.8, 0.8));
        const ExPolygons out = compensate_elephant_foot(ExPolygons{island}, min_width, amount);
        ASSERT_EQ(out.size(), 1u) << k;
        expect_inside(geos, island, out.front());
        // Never more than the amount off any edge: the result covers the
        // original shrunk by a little more than the amount with round corners.
        Geos::Geom ours(geos.h, geos.polygon(out.front()));
        Geos::Geom original(geos.h, geos.polygon(island));
        Geos::Geom eroded(geos.h, GEOSBuffer_r(geos.h, original.g, -double(mm(amount + 0.05)), 8));
        Geos::Geom lost(geos.h, GEOSDifference_r(geos.h, eroded.g, ours.g));
        EXPECT_LT(mm2(geos.area(lost.g)), 0.05) << k;
        EXPECT_EQ(out, compensate_elephant_foot(ExPolygons{island}, min_width, amount)) << k;
    }
}
