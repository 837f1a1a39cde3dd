#include <gtest/gtest.h>

#include <cmath>

#include "core/voronoi/MedialAxis.hpp"

using namespace Lamvex;
using namespace Lamvex::Geometry;

namespace {

Polygon regular(double r, int n, bool ccw = true)
{
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * M_PI * i / n;
        p.points.emplace_back(coord_t(std::llround(r * std::cos(a))), coord_t(std::llround(r * std::sin(a))));
    }
    if (!ccw)
        p.reverse();
    return p;
}

double dist_to_boundary(const ExPolygon &ex, const Point &p)
{
    double best = 1e300;
    for (const Line &l : ex.lines())
        best = std::min(best, std::sqrt(project_point_on_segment(l, p)));
    return best;
}

// Width at every point equals twice its distance to the boundary.
void expect_widths_match_boundary(const ExPolygon &ex, const ThickPolylines &tps, double tol)
{
    for (const ThickPolyline &t : tps) {
        ASSERT_EQ(t.widths.size(), 2 * t.points.size() - 2);
        for (size_t i = 0; i + 1 < t.points.size(); ++i) {
            EXPECT_NEAR(t.widths[2 * i], 2. * dist_to_boundary(ex, t.points[i]), tol);
            EXPECT_NEAR(t.widths[2 * i + 1], 2. * dist_to_boundary(ex, t.points[i + 1]), tol);
        }
    }
}

} // namespace

TEST(MedialAxis, EmptyRegion)
{
    ThickPolylines out;
    MedialAxis(0, 1e9, ExPolygon()).build(out);
    EXPECT_TRUE(out.empty());
}

TEST(MedialAxis, RingGivesClosedLoop)
{
    ExPolygon ring(regular(10000000, 24));
    ring.holes.push_back(regular(9000000, 24, false));
    ThickPolylines out;
    MedialAxis(500000, 3000000, ring).build(out);
    ASSERT_EQ(out.size(), 1u);
    const ThickPolyline &t = out.front();
    EXPECT_EQ(t.first_point(), t.last_point());
    EXPECT_FALSE(t.free_start);
    EXPECT_FALSE(t.free_end);
    expect_widths_match_boundary(ring, out, 10.);
    for (double w : t.widths)
        EXPECT_NEAR(w, 1000000 * std::cos(M_PI / 24), 20000);
}

TEST(MedialAxis, StripWidthBounds)
{
    const ExPolygon strip(Polygon{{0, 0}, {10000000, 0}, {10000000, 1000000}, {0, 1000000}});
    ThickPolylines narrow, wide, ok;
    MedialAxis(2000000, 5000000, strip).build(narrow);
    EXPECT_TRUE(narrow.empty());
    MedialAxis(100000, 500000, strip).build(wide);
    EXPECT_TRUE(wide.empty());
    MedialAxis(100000, 1500000, strip).build(ok);
    ASSERT_FALSE(ok.empty());
    expect_widths_match_boundary(strip, ok, 10.);
}

TEST(MedialAxis, RegionEntryExtendsAndFilters)
{
    const ExPolygon strip(Polygon{{0, 0}, {10000000, 0}, {10000000, 1000000}, {0, 1000000}});
    ThickPolylines out;
    const size_t before = 1;
    out.emplace_back();
    medial_axis(strip, 100000, 1500000, out);
    ASSERT_EQ(out.size(), before + 1);
    const ThickPolyline &t = out.back();
    // Free ends are carried out to the contour along the centre line.
    EXPECT_TRUE(strip.has_boundary_point(t.first_point(), 200.));
    EXPECT_TRUE(strip.has_boundary_point(t.last_point(), 200.));
    EXPECT_NEAR(t.length(), 10000000., 1000.);
    for (size_t i = 1; i + 1 < t.points.size(); ++i)
        EXPECT_NEAR(double(t.points[i].y), 500000., 2.);

    Polylines plain;
    medial_axis(strip, 100000, 1500000, plain);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].points, t.points);
}

TEST(MedialAxis, StarWidthsMatchBoundary)
{
    ExPolygon star;
    for (int i = 0; i < 10; ++i) {
        const double a = M_PI * i / 5, r = i % 2 ? 2000000 : 5000000;
        star.contour.points.emplace_back(coord_t(r * std::cos(a)), coord_t(r * std::sin(a)));
    }
    ThickPolylines out;
    MedialAxis(10000, 10000000, star).build(out);
    ASSERT_FALSE(out.empty());
    expect_widths_match_boundary(star, out, 10.);
    for (const ThickPolyline &t : out)
        for (const Point &p : t.points)
            EXPECT_TRUE(star.contains(p, true));
}

TEST(MedialAxis, BrokenDiagramFallsBackToClosing)
{
    // Two opposite segments on one line: no diagram vertex exists, the repair
    // fails, and the region is closed morphologically (here: to nothing).
    const ExPolygon sliver(Polygon{{0, 0}, {1000000, 0}});
    MedialAxis ma(1000, 100000, sliver);
    ThickPolylines out;
    ma.build(out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(ma.lines().empty());
}
