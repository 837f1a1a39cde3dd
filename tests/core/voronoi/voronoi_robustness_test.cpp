#include <gtest/gtest.h>

#include <random>

#include "core/voronoi/MedialAxis.hpp"
#include "core/voronoi/Voronoi.hpp"

using namespace Lamvex;
using namespace Lamvex::Geometry;

// Hostile inputs (self-crossing, repeated and collinear points, tiny and
// degenerate segments) must always give an answer: no crash, no hang, labels
// and widths defined.
TEST(VoronoiRobustness, RandomRegions)
{
    std::mt19937_64 rng(2024);
    for (int rep = 0; rep < 60; ++rep) {
        const coord_t range = rep % 3 == 0 ? 20 : (rep % 3 == 1 ? 100000 : 50000000);
        std::uniform_int_distribution<coord_t> d(-range, range);
        std::uniform_int_distribution<int> cnt(1, 40);
        ExPolygon ex;
        const int n = cnt(rng);
        for (int i = 0; i < n; ++i) {
            if (i > 0 && rep % 5 == 0 && i % 4 == 0)
                ex.contour.points.push_back(ex.contour.points.back()); // repeated point
            else
                ex.contour.points.emplace_back(d(rng), d(rng));
        }
        if (rep % 7 == 0) {
            Polygon hole;
            for (int i = 0; i < 5; ++i)
                hole.points.emplace_back(d(rng) / 4, d(rng) / 4);
            ex.holes.push_back(hole);
        }
        const Lines lines = ex.lines();
        VoronoiDiagram vd;
        vd.construct_from_lines(lines, true);
        EXPECT_NE(vd.state(), VD::RepairState::Unchecked);
        classify_inside_outside(vd, lines);
        for (const VD::edge_type &e : vd.edges())
            EXPECT_LE(e.color(), std::size_t(Side::Unknown));

        ThickPolylines out;
        medial_axis(ex, double(range) / 100., double(range), out);
        for (const ThickPolyline &t : out) {
            ASSERT_GE(t.points.size(), 2u);
            EXPECT_EQ(t.widths.size(), 2 * t.points.size() - 2);
            for (double w : t.widths)
                EXPECT_TRUE(std::isfinite(w));
        }
    }
}

TEST(VoronoiRobustness, CollinearInput)
{
    // All segments on one line: edges run to infinity on both sides.
    const Lines lines{Line(Point(0, 0), Point(10, 0)), Line(Point(10, 0), Point(20, 0)),
                      Line(Point(20, 0), Point(0, 0))};
    VoronoiDiagram vd;
    vd.construct_from_lines(lines, true);
    classify_inside_outside(vd, lines);
    ThickPolylines out;
    medial_axis(ExPolygon(Polygon{{0, 0}, {10, 0}, {20, 0}}), 1., 100., out);
    EXPECT_TRUE(out.empty());
}
