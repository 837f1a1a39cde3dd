// Region expansion: seeds found where inflated sources cross boundary
// regions, waves that never leave their boundary region, and the merge of
// grown pieces back into their sources.

#include <gtest/gtest.h>

#include <cmath>

#include "core/clipping/ClipperUtils.hpp"
#include "core/slicing/RegionExpansion.hpp"

using namespace Lamvex;

namespace {

coord_t mm(double v) { return coord_t(std::llround(v / SCALE_UNIT_MM())); }
float mmf(double v) { return float(v / SCALE_UNIT_MM()); }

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

double area_mm2(const ExPolygons &regions)
{
    double a = 0.;
    for (const ExPolygon &e : regions)
        a += e.area();
    return a * SCALE_UNIT_MM() * SCALE_UNIT_MM();
}

double area_mm2(const std::vector<ExpansionPiece> &pieces)
{
    Polygons all;
    for (const ExpansionPiece &p : pieces)
        all.push_back(p.polygon);
    return area_mm2(expolygons_union(all, ClipperLib::pftNonZero));
}

} // namespace

TEST(RegionExpansion, EmptyInputsGiveNothingAndMergeKeepsSources)
{
    const ExPolygons some{ExPolygon(rect(0, 0, 5, 5))};
    EXPECT_TRUE(find_expansion_seeds({}, some, mmf(0.05), true).empty());
    EXPECT_TRUE(find_expansion_seeds(some, {}, mmf(0.05), true).empty());
    const ExpansionParams params = make_expansion_params(mmf(1.), mmf(0.1), 5);
    EXPECT_TRUE(grow_seeds(some, ExPolygons{}, params).empty());
    ExPolygons sources = some;
    EXPECT_EQ(merge_expansions_into_sources(std::move(sources), std::vector<ExpansionPiece>{}), some);
}

TEST(RegionExpansion, SourceTouchingAlongAnEdgeGrowsByTheFullDistanceOnly)
{
    const ExPolygons sources{ExPolygon(rect(0, 0, 5, 5))};
    const ExPolygons boundaries{ExPolygon(rect(5, 0, 20, 5))};
    const ExpansionParams params = make_expansion_params(mmf(1.), mmf(0.1), 5);
    const std::vector<ExpansionSeed> seeds = find_expansion_seeds(sources, boundaries, params.seed_inflation, true);
    ASSERT_FALSE(seeds.empty());
    for (const ExpansionSeed &s : seeds) {
        EXPECT_EQ(s.source_id, 0u);
        EXPECT_EQ(s.boundary_id, 0u);
    }
    const std::vector<ExpansionPiece> pieces = grow_seeds(seeds, boundaries, params);
    ASSERT_FALSE(pieces.empty());
    // Inside the boundary the growth reaches 1 mm past the shared edge: about 5 x 1 mm.
    EXPECT_NEAR(area_mm2(pieces), 5., 0.15);
    for (const ExpansionPiece &p : pieces)
        for (const Point &pt : p.polygon.points) {
            EXPECT_GE(pt.x, mm(5) - 1);
            EXPECT_LE(pt.x, mm(6) + 2);
        }
    ExPolygons src = sources;
    const ExPolygons merged = merge_expansions_into_sources(std::move(src), std::vector<ExpansionPiece>(pieces));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_NEAR(area_mm2(merged), 30., 0.3);
}

TEST(RegionExpansion, WaveFlowsAroundAHoleAndNeverLeavesItsRegion)
{
    // A source left of a boundary region whose hole blocks the straight way.
    const ExPolygons sources{ExPolygon(rect(0, 0, 2, 10))};
    ExPolygon boundary(rect(2, 0, 12, 10));
    boundary.holes.push_back(hole(3, 2, 6, 8));
    const ExPolygons boundaries{boundary};
    const ExpansionParams params = make_expansion_params(mmf(3.), mmf(0.5), 0);
    const std::vector<ExpansionPiece> pieces = grow_seeds(sources, boundaries, params);
    ASSERT_FALSE(pieces.empty());
    Polygons all;
    for (const ExpansionPiece &p : pieces)
        all.push_back(p.polygon);
    const ExPolygons grown = expolygons_union(all, ClipperLib::pftNonZero);
    // Nothing outside the boundary region (a rounding unit aside).
    EXPECT_LT(area_mm2(expolygons_difference(grown, boundaries)), 1e-6);
    // Behind the hole, 4 mm from the source edge straight across but more
    // along any way around, stays out of reach of a 3 mm growth.
    EXPECT_LT(area_mm2(expolygons_intersection(grown, ExPolygons{ExPolygon(rect(6, 4.5, 6.5, 5.5))})), 1e-6);
    // Beside the hole the wave passes: 1 mm from the source edge.
    EXPECT_GT(area_mm2(expolygons_intersection(grown, ExPolygons{ExPolygon(rect(2.5, 0.5, 3, 1))})), 0.24);
}

TEST(RegionExpansion, SourceFarFromEveryBoundaryStaysUnchanged)
{
    const ExPolygons sources{ExPolygon(rect(0, 0, 5, 5)), ExPolygon(rect(30, 0, 35, 5))};
    const ExPolygons boundaries{ExPolygon(rect(5, 0, 10, 5))};
    const ExpansionParams params = make_expansion_params(mmf(1.), mmf(0.25), 5);
    const std::vector<ExpansionSeed> seeds = find_expansion_seeds(sources, boundaries, params.seed_inflation, true);
    for (const ExpansionSeed &s : seeds)
        EXPECT_EQ(s.source_id, 0u);
    ExPolygons src = sources;
    const ExPolygons merged = merge_expansions_into_sources(std::move(src), grow_seeds(seeds, boundaries, params));
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_GT(area_mm2(ExPolygons{merged[0]}), 25.5);
    EXPECT_EQ(merged[1], sources[1]); // order kept, the far source untouched
}

TEST(RegionExpansion, SourceFillingAHoleIsFoundByContainment)
{
    // The boundary region surrounds the source all around: the inflated
    // contour lies wholly inside it and never crosses it.
    const ExPolygons sources{ExPolygon(rect(4, 4, 6, 6))};
    ExPolygon boundary(rect(0, 0, 10, 10));
    boundary.holes.push_back(hole(4, 4, 6, 6));
    const ExPolygons boundaries{boundary};
    const ExpansionParams params = make_expansion_params(mmf(1.), mmf(0.25), 5);
    const std::vector<ExpansionSeed> seeds = find_expansion_seeds(sources, boundaries, params.seed_inflation, true);
    ASSERT_EQ(seeds.size(), 1u);
    EXPECT_EQ(seeds[0].boundary_id, 0u);
    EXPECT_EQ(seeds[0].path.front(), seeds[0].path.back()); // closed, start point repeated
    // The grown ring: (2 + 2 * 1)^2 - 2^2 less the rounded corners.
    EXPECT_NEAR(area_mm2(grow_seeds(seeds, boundaries, params)), 12. - (4. - M_PI), 0.2);
}

TEST(RegionExpansion, SourceCutByABoundaryYieldsOnePiecePerCrossing)
{
    // The source spans two boundary regions and a gap: its inflated outline is
    // cut into pieces inside each, attributed to the right boundary.
    const ExPolygons sources{ExPolygon(rect(0, 4, 20, 6))};
    const ExPolygons boundaries{ExPolygon(rect(2, 0, 6, 10)), ExPolygon(rect(12, 0, 16, 10))};
    const ExpansionParams params = make_expansion_params(mmf(1.), mmf(0.25), 5);
    const std::vector<ExpansionSeed> seeds = find_expansion_seeds(sources, boundaries, params.seed_inflation, true);
    size_t per_boundary[2] = {0, 0};
    for (size_t i = 0; i < seeds.size(); ++i) {
        ASSERT_LT(seeds[i].boundary_id, 2u);
        ++per_boundary[seeds[i].boundary_id];
        if (i > 0) {
            EXPECT_LE(seeds[i - 1].boundary_id, seeds[i].boundary_id);
        }
        EXPECT_EQ(seeds[i].source_id, 0u);
    }
    // Above and below the source in each region.
    EXPECT_EQ(per_boundary[0], 2u);
    EXPECT_EQ(per_boundary[1], 2u);
    const std::vector<ExpandedRegion> regions = grow_seeds_to_regions(seeds, boundaries, params);
    // The bands above and below the source stay apart: two regions each.
    ASSERT_EQ(regions.size(), 4u);
    EXPECT_EQ(regions[0].boundary_id, 0u);
    EXPECT_EQ(regions[1].boundary_id, 0u);
    EXPECT_EQ(regions[2].boundary_id, 1u);
    EXPECT_EQ(regions[3].boundary_id, 1u);
}

TEST(RegionExpansion, DeterministicOutput)
{
    const ExPolygons sources{ExPolygon(rect(0, 0, 5, 5)), ExPolygon(rect(8, 0, 9, 5))};
    const ExPolygons boundaries{ExPolygon(rect(5, 0, 8, 5)), ExPolygon(rect(-5, -5, 20, 0))};
    const ExpansionParams params = make_expansion_params(mmf(1.), mmf(0.25), 5);
    const std::vector<ExpandedRegion> a = grow_sources_to_regions(sources, boundaries, params);
    const std::vector<ExpandedRegion> b = grow_sources_to_regions(sources, boundaries, params);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].region, b[i].region);
        EXPECT_EQ(a[i].source_id, b[i].source_id);
        EXPECT_EQ(a[i].boundary_id, b[i].boundary_id);
    }
}

TEST(RegionExpansion, PiecesMeetingAtTheOpenedStartPointAreOneSeed)
{
    // Every corner of the inflated source except the top two lies inside the
    // boundary region, so wherever the opened outline starts, the part inside
    // is one U-shaped seed.
    for (const ExPolygon &boundary : {ExPolygon(rect(-10, -10, 20, 3)), ExPolygon(rect(-10, 2, 20, 20))}) {
        const ExPolygons sources{ExPolygon(rect(0, 0, 5, 5))};
        const ExPolygons boundaries{boundary};
        const std::vector<ExpansionSeed> seeds = find_expansion_seeds(sources, boundaries, mmf(0.05), true);
        ASSERT_EQ(seeds.size(), 1u);
        EXPECT_NE(seeds[0].path.front(), seeds[0].path.back());
        EXPECT_GE(seeds[0].path.size(), 4u);
    }
}
