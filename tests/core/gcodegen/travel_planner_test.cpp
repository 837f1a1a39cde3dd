// Travels around walls and the retraction skip inside internal surfaces. GEOS checks the routes: it measures
// how often a path crosses the slice outlines and whether it stays inside them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "core/clipping/ClipperUtils.hpp"
#include "core/gcodegen/InternalSurfaceIndex.hpp"
#include "core/gcodegen/TravelDetourPlanner.hpp"
#include "core/slicing/Layer.hpp"
#include "core/utils/Numeric.hpp"
#include "support/GeosOracle.hpp"
#include "support/Shapes.hpp"

using namespace Lamvex;
using test_shapes::cw;

namespace {

coord_t mm(double v) { return coord_t(std::llround(v / SCALE_UNIT_MM())); }
Point pt(double x, double y) { return Point(mm(x), mm(y)); }
Polygon rect(double x0, double y0, double x1, double y1)
{
    return test_shapes::rectangle(mm(x0), mm(y0), mm(x1), mm(y1));
}

// The oracle in millimetres, with the two questions these cases ask of a route.
struct Geos : Test::Geos
{
    Geos() : Test::Geos(SCALE_UNIT_MM()) {}

    // Points where the path meets the outlines of the regions.
    int crossings(const ExPolygons &in, const Polyline &path) const
    {
        Geom r(h, multipolygon(in));
        Geom b(h, GEOSBoundary_r(h, r.g));
        Geom l(h, line(path.points));
        Geom x(h, GEOSIntersection_r(h, b.g, l.g));
        return GEOSisEmpty_r(h, x.g) == 1 ? 0 : GEOSGetNumGeometries_r(h, x.g);
    }
    bool covers(const ExPolygons &in, const Polyline &path) const
    {
        Geom r(h, multipolygon(in));
        Geom l(h, line(path.points));
        return GEOSCovers_r(h, r.g, l.g) == 1;
    }
};

// One object layer with one region, built by hand.
struct LayerFixture : ::testing::Test
{
    PrintObjectConfig object;
    PrintConfig print;
    PrintRegionConfig region_config;
    std::unique_ptr<PrintRegion> region;

    void SetUp() override { region = std::make_unique<PrintRegion>(region_config, 0); }

    std::unique_ptr<Layer> make_layer(const ExPolygons &slices, SurfaceKind kind = SurfaceKind::Internal)
    {
        LayerContext c;
        c.object_config = &object;
        c.print_config = &print;
        auto layer = std::make_unique<Layer>(0, c, 0.2, 0.2, 0.1);
        LayerRegion *r = layer->add_region(region.get());
        for (const ExPolygon &e : slices)
            r->slices.emplace_back(kind, e);
        layer->sliced_polygons = slices;
        return layer;
    }
};

// A 20 mm square with an 8 mm hole in its middle, and a 10 mm square 20 mm to the right of it.
ExPolygons two_islands()
{
    ExPolygon a(rect(0, 0, 20, 20));
    a.holes.push_back(cw(rect(6, 6, 14, 14)));
    return {a, ExPolygon(rect(40, 5, 50, 15))};
}

// A C shape opening to the right: the straight line between the tips of its arms leaves it.
ExPolygons c_shape()
{
    return {ExPolygon(Polygon{pt(0, 0), pt(20, 0), pt(20, 6), pt(6, 6), pt(6, 14), pt(20, 14), pt(20, 20), pt(0, 20)})};
}

const FloatOrPercent no_limit(0., false);

} // namespace

TEST(TravelSegmentTest, MeetsCountsCrossingsAndOverlapsButNotEndTouches)
{
    struct Case
    {
        const char *name;
        Point s1, s2, e1, e2;
        bool meet;
    };
    // clang-format off
    const Case cases[] = {
        {"crossing",                   {0, 0}, {10, 10}, {0, 10}, {10, 0},  true},
        {"apart",                      {0, 0}, {10, 0},  {0, 5},  {10, 5},  false},
        {"end to end",                 {0, 0}, {10, 0},  {10, 0}, {10, 10}, false},
        {"collinear overlap",          {0, 0}, {10, 0},  {5, 0},  {15, 0},  true},
        {"collinear touching at end",  {0, 0}, {10, 0},  {10, 0}, {20, 0},  true},
        {"collinear apart",            {0, 0}, {10, 0},  {11, 0}, {20, 0},  false},
        {"end inside the edge",        {5, 0}, {5, 10},  {0, 0},  {10, 0},  true},
        {"edge end inside the segment",{0, 0}, {10, 0},  {5, 0},  {5, 10},  true},
        {"touching at one end only",   {0, 0}, {10, 0},  {0, 0},  {-5, 5},  false},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(segments_meet(c.s1, c.s2, c.e1, c.e2), c.meet) << c.name;
}

TEST(TravelBoundaryTest, EdgePositionsCloseThePolygon)
{
    const std::vector<float> square = polygon_edge_positions(rect(0, 0, 1, 2));
    ASSERT_EQ(square.size(), 5u);
    EXPECT_FLOAT_EQ(square.back(), float(mm(6)));
    EXPECT_EQ(polygon_edge_positions(Polygon{Point(3, 4)}), (std::vector<float>{0.f, 0.f}));
}

TEST(TravelBoundaryTest, ResampleAddsPointsNearTheEndsAndSplitsLongEdges)
{
    Polygon p = rect(0, 0, 3, 0.1);
    resample_polygon(p, double(mm(0.5)), double(mm(0.5)));
    // The 3 mm edges get points 0.5 mm from each end and 2 mm between them in 4 pieces; the short ones none.
    EXPECT_EQ(p.points.size(), 4u + 2u * 5u);
    for (size_t i = 0; i < p.points.size(); ++i)
        EXPECT_LE(p.points[i].distance_to(p.points[(i + 1) % p.points.size()]), double(mm(0.5)) + 1.);
}

TEST(TravelBoundaryTest, TravelCrossingNothingFarFromTheBoundaryStaysStraight)
{
    TravelBoundary b;
    b.build({rect(0, 0, 10, 10)}, {pt(2, 5), pt(8, 5)});
    const Polyline path = b.find_detour(pt(2, 5), pt(8, 5), float(mm(0.4)));
    EXPECT_EQ(path.points, (Points{pt(2, 5), pt(8, 5)}));
}

TEST(TravelBoundaryTest, WalksAroundAHoleAndKeepsInsideTheArea)
{
    // The area around a 10 mm square hole; the travel passes straight through the hole.
    TravelBoundary b;
    const Polygon hole = cw(rect(5, 5, 15, 15));
    b.build({rect(0, 0, 20, 20), hole}, {pt(1, 9), pt(19, 10)});
    const Polyline path = b.find_detour(pt(1, 9), pt(19, 10), float(mm(0.4)));
    ASSERT_GE(path.size(), 3u);
    EXPECT_EQ(path.points.front(), pt(1, 9));
    EXPECT_EQ(path.points.back(), pt(19, 10));
    Geos g;
    ExPolygon area(rect(0, 0, 20, 20));
    area.holes.push_back(hole);
    EXPECT_TRUE(g.covers({area}, path));
    // The shorter way round: below the hole, since the travel passes below its centre.
    for (size_t i = 1; i + 1 < path.size(); ++i)
        EXPECT_LT(path.points[i].y, mm(10));
}

TEST(TravelBoundaryTest, TravelAlongAWallFollowsItBetweenPinnedFeet)
{
    // Parallel to the left edge, 0.3 mm inside: nothing is crossed, but both ends lie near the same polygon.
    TravelBoundary b;
    b.build({rect(0, 0, 10, 10)}, {});
    const std::vector<DetourPoint> points = find_detour_points(b, pt(0.3, 5), pt(0.3, 8), float(mm(0.4)));
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[1].point, Point(100, mm(5)));
    EXPECT_EQ(points[2].point, Point(100, mm(8)));
    EXPECT_TRUE(points[1].pinned);
    EXPECT_TRUE(points[2].pinned);
    EXPECT_EQ(points[1].boundary_index, 0);
}

TEST(TravelBoundaryTest, CrossingAtAVertexMovesAlongItsBisector)
{
    const Polygon square = rect(0, 0, 10, 10);
    // 100 units along (-1, 1) / sqrt 2, truncated toward zero.
    EXPECT_EQ(crossing_offset_point(square, 0, pt(10, 0)), Point(mm(10) - 70, 70));
    // Inside an edge: along the edge's left normal.
    EXPECT_EQ(crossing_offset_point(square, 0, pt(4, 0)), Point(mm(4), 100));
}

TEST(TravelBoundaryTest, EqualWaysRoundWalkBackward)
{
    const Polygon square = rect(0, 0, 10, 10);
    const float L = float(mm(40));
    const BoundaryCrossing entry{0, 0, pt(5, 0), float(mm(5)), false};
    const BoundaryCrossing exit{0, 2, pt(5, 10), float(mm(25)), false};
    EXPECT_TRUE(walk_backward(entry, exit, square, L));
    // Exit nearer forward (on the right edge): forward.
    const BoundaryCrossing right{0, 1, pt(10, 5), float(mm(15)), false};
    EXPECT_FALSE(walk_backward(entry, right, square, L));
}

TEST(TravelAreaTest, StripNarrowerThanTheFirstLevelKeepsItsWidth)
{
    const ExPolygon strip(rect(0, 0, 20, 0.2));
    const ExPolygons out = inset_by_local_width({strip}, double(mm(0.6)));
    ASSERT_EQ(out.size(), 1u);
    // Along its length the strip stays as wide as it was (its ends, with no wall in front, are pulled in).
    for (double x = 3.; x <= 17.; x += 1.) {
        EXPECT_TRUE(out.front().contains(pt(x, 0.001))) << x;
        EXPECT_TRUE(out.front().contains(pt(x, 0.199))) << x;
    }
}

TEST_F(LayerFixture, TravelBetweenIslandsLeavesTheFirstOneOnce)
{
    const ExPolygons slices = two_islands();
    auto layer = make_layer(slices);
    TravelDetourPlanner planner;
    planner.begin_layer(*layer);
    ASSERT_EQ(planner.islands().size(), 2u);
    const Point from = pt(2, 10), to = pt(45, 10);
    const Polyline path = planner.plan_travel(from, to, Vector2d(0., 0.), no_limit);
    EXPECT_EQ(path.points.front(), from);
    EXPECT_EQ(path.points.back(), to);
    Geos g;
    // Straight, the travel crosses the hole's wall twice, the first island's outline and the second's.
    EXPECT_EQ(g.crossings(slices, Polyline(from, to)), 4);
    EXPECT_EQ(g.crossings(slices, path), 2);
    // It is deterministic.
    TravelDetourPlanner again;
    again.begin_layer(*layer);
    EXPECT_EQ(again.plan_travel(from, to, Vector2d(0., 0.), no_limit).points, path.points);
}

TEST_F(LayerFixture, RouteInsideOneIslandNeverCrossesItsOutline)
{
    const ExPolygons slices = c_shape();
    auto layer = make_layer(slices);
    TravelDetourPlanner planner;
    planner.begin_layer(*layer);
    Geos g;
    const Point ends[][2] = {{pt(18, 3), pt(18, 17)}, {pt(19, 2), pt(17, 18)}, {pt(3, 3), pt(18, 17)}};
    for (const auto &e : ends) {
        const Polyline path = planner.plan_travel(e[0], e[1], Vector2d(0., 0.), no_limit);
        EXPECT_TRUE(g.covers(slices, path)) << path.size() << " points";
        EXPECT_EQ(g.crossings(slices, path), 0);
    }
    // A travel inside one island is answered by the islands alone: straight, no area built.
    const Polyline inside = planner.plan_travel(pt(2, 2), pt(2, 18), Vector2d(0., 0.), no_limit);
    EXPECT_EQ(inside.points, (Points{pt(2, 2), pt(2, 18)}));
    // A travel that goes nowhere, next to the wall, is not pulled to the travel area.
    const Polyline nowhere = planner.plan_travel(pt(19.9, 3), pt(19.9, 3), Vector2d(0., 0.), no_limit);
    EXPECT_EQ(nowhere.points, (Points{pt(19.9, 3), pt(19.9, 3)}));
}

TEST_F(LayerFixture, RoutesAcrossAPerforatedPlateStayInsideTheSlices)
{
    // A 40 mm square with a 4 x 4 grid of 3 mm square holes; travels between points of a ring cross several.
    ExPolygon plate(rect(-20, -20, 20, 20));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            plate.holes.push_back(cw(rect(-13.5 + 9 * i, -13.5 + 9 * j, -10.5 + 9 * i, -10.5 + 9 * j)));
    const ExPolygons slices{plate};
    auto layer = make_layer(slices);
    TravelDetourPlanner planner;
    planner.begin_layer(*layer);
    Geos g;
    // Travels start and end where walls or infill are printed: half a millimetre inside the slices.
    const ExPolygons printed = expolygons_offset(slices, -float(mm(0.5)));
    const auto on_print = [&](const Point &p) {
        return std::any_of(printed.begin(), printed.end(), [&](const ExPolygon &e) { return e.contains(p); });
    };
    int straight_crossings = 0, travels = 0;
    for (int k = 0; k < 48; ++k) {
        const double a = 2. * PI * k / 48., b = a + PI * (0.6 + 0.1 * (k % 5));
        const Point from = pt(17 * std::cos(a), 17 * std::sin(a)), to = pt(17 * std::cos(b), 17 * std::sin(b));
        if (!on_print(from) || !on_print(to))
            continue;
        ++travels;
        const Polyline path = planner.plan_travel(from, to, Vector2d(0., 0.), no_limit);
        EXPECT_EQ(path.points.front(), from);
        EXPECT_EQ(path.points.back(), to);
        EXPECT_TRUE(g.covers(slices, path)) << "travel " << k;
        straight_crossings += g.crossings(slices, Polyline(from, to));
    }
    EXPECT_GT(travels, 12);
    EXPECT_GT(straight_crossings, travels);
}

TEST_F(LayerFixture, RoutesAmongSeededHolesStayInsideTheSlices)
{
    // Plates with holes of seeded sizes and places, one per cell of a 5 x 5 grid; travels between seeded
    // printed points. The draws depend only on the seed.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        // mt19937's draws are fixed by the standard; the distributions are not.
        const auto unit = [](std::mt19937 &r) { return double(r()) / 4294967296.; };
        ExPolygon plate(rect(0, 0, 50, 50));
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                if (unit(rng) < 0.3)
                    continue;
                const double w = 2.5 + 4. * unit(rng), h = 2.5 + 4. * unit(rng);
                const double x = 10. * i + 1.5 + (7. - w) * unit(rng), y = 10. * j + 1.5 + (7. - h) * unit(rng);
                plate.holes.push_back(cw(rect(x, y, x + w, y + h)));
            }
        const ExPolygons slices{plate};
        auto layer = make_layer(slices);
        TravelDetourPlanner planner;
        planner.begin_layer(*layer);
        const ExPolygons printed = expolygons_offset(slices, -float(mm(0.5)));
        Geos g;
        int travels = 0;
        for (int k = 0; k < 200 && travels < 30; ++k) {
            const Point from = pt(50. * unit(rng), 50. * unit(rng)), to = pt(50. * unit(rng), 50. * unit(rng));
            const auto on_print = [&](const Point &p) {
                return std::any_of(printed.begin(), printed.end(), [&](const ExPolygon &e) { return e.contains(p); });
            };
            if (!on_print(from) || !on_print(to))
                continue;
            ++travels;
            const Polyline path = planner.plan_travel(from, to, Vector2d(0., 0.), no_limit);
            EXPECT_TRUE(g.covers(slices, path)) << "seed " << seed << " travel " << k;
        }
        EXPECT_EQ(travels, 30);
    }
}

TEST_F(LayerFixture, SupportLayersSearchEveryTravelObjectLayersOnlyThoseLeavingAnIsland)
{
    const Point from = pt(2, 2), to = pt(2, 18); // inside the C's back, one island
    auto layer = make_layer(c_shape());
    TravelDetourPlanner planner;
    planner.begin_layer(*layer);
    planner.plan_travel(from, to, Vector2d(0., 0.), no_limit);
    EXPECT_TRUE(planner.object_boundary().empty());

    LayerContext c;
    c.object_config = &object;
    c.print_config = &print;
    SupportLayer support(0, c, 0.2, 0.2, 0.1);
    support.add_region(region.get())->slices.emplace_back(SurfaceKind::Internal, c_shape().front());
    support.sliced_polygons = c_shape();
    planner.begin_layer(support);
    planner.plan_travel(from, to, Vector2d(0., 0.), no_limit);
    EXPECT_FALSE(planner.object_boundary().empty());
}

TEST_F(LayerFixture, TravelAreaIsReusedWhileTravelsStayInItsBox)
{
    auto layer = make_layer(c_shape());
    TravelDetourPlanner planner;
    planner.begin_layer(*layer);
    planner.plan_travel(pt(18, 3), pt(18, 17), Vector2d(0., 0.), no_limit);
    const BoundingBox2d first = planner.object_boundary().box;
    // Leaves the slices but stays in the grown box: the same area, although built for another travel.
    planner.plan_travel(pt(18, 3), pt(23, 10), Vector2d(0., 0.), no_limit);
    EXPECT_EQ(planner.object_boundary().box, first);
    // Far outside: rebuilt around the new travel.
    planner.plan_travel(pt(18, 3), pt(80, 10), Vector2d(0., 0.), no_limit);
    EXPECT_NE(planner.object_boundary().box, first);
    EXPECT_TRUE(planner.object_boundary().contains(pt(80, 10)));
}

TEST_F(LayerFixture, DetourLongerThanTheLimitFallsBackToStraight)
{
    auto layer = make_layer(c_shape());
    TravelDetourPlanner planner;
    planner.begin_layer(*layer);
    const Point from = pt(18, 3), to = pt(18, 17);
    const Polyline detour = planner.plan_travel(from, to, Vector2d(0., 0.), no_limit);
    ASSERT_GT(detour.size(), 2u);
    const double straight = from.distance_to(to);
    const double extra_mm = unscale(detour.length() - straight);
    const Polyline straight_path(from, to);
    struct Case
    {
        FloatOrPercent limit;
        bool detour;
    };
    const double extra_percent = 100. * (detour.length() - straight) / straight;
    const Case cases[] = {
        {FloatOrPercent(extra_mm * 1.001, false), true},
        {FloatOrPercent(extra_mm * 0.999, false), false},
        {FloatOrPercent(extra_percent * 1.001, true), true},
        {FloatOrPercent(extra_percent * 0.999, true), false},
        {FloatOrPercent(1000., false), true},
    };
    for (const Case &c : cases) {
        const Polyline p = planner.plan_travel(from, to, Vector2d(0., 0.), c.limit);
        EXPECT_EQ(p.points, c.detour ? detour.points : straight_path.points)
            << c.limit.value << (c.limit.percent ? "%" : " mm");
    }
}

TEST_F(LayerFixture, LayerWithoutIslandsNeverDetours)
{
    // A 0.3 mm strip vanishes at every shrink ratio of the outer-wall width.
    auto layer = make_layer({ExPolygon(rect(0, 0, 20, 0.3))});
    TravelDetourPlanner planner;
    planner.begin_layer(*layer);
    EXPECT_TRUE(planner.islands().empty());
    const Polyline p = planner.plan_travel(pt(1, 5), pt(19, 5), Vector2d(0., 0.), no_limit);
    EXPECT_EQ(p.points, (Points{pt(1, 5), pt(19, 5)}));
}

TEST_F(LayerFixture, PlateModeAnswersInObjectCoordinates)
{
    auto layer = make_layer(c_shape());
    TravelDetourPlanner planner;
    planner.begin_layer(*layer);
    planner.set_plate_mode(true);
    // Without a print there are no holes between objects: the travel stays straight, in object coordinates.
    const Polyline p = planner.plan_travel(pt(1, 1), pt(5, 5), Vector2d(100., 50.), no_limit);
    EXPECT_EQ(p.points, (Points{pt(1, 1), pt(5, 5)}));
}

TEST_F(LayerFixture, SmallHolesAreNotWalkedAround)
{
    ExPolygon slice(rect(0, 0, 20, 20));
    slice.holes.push_back(cw(rect(9, 9, 10.5, 10.5))); // 1.5 mm: gone when shrunk by 1 mm
    slice.holes.push_back(cw(rect(3, 3, 7, 7)));
    const ExPolygons out = inset_by_local_width({slice}, double(mm(0.6)));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().holes.size(), 1u);
    EXPECT_LT(out.front().area(), slice.area());
}

TEST_F(LayerFixture, InternalAreaKeepsOffTopSurfaces)
{
    auto layer = make_layer({ExPolygon(rect(0, 0, 20, 20))});
    layer->get_region(0)->fill_surfaces.emplace_back(SurfaceKind::Top, ExPolygon(rect(5, 5, 15, 15)));
    const ExPolygons area = internal_travel_area(*layer, float(mm(0.4)));
    ASSERT_EQ(area.size(), 1u);
    ASSERT_EQ(area.front().holes.size(), 1u);
    EXPECT_TRUE(area.front().contains(pt(1, 10)));
    EXPECT_FALSE(area.front().contains(pt(10, 10)));
}

TEST_F(LayerFixture, RetractionIsSkippedOnlyInsideOneInternalSurface)
{
    PrintRegion second(region_config, 1);
    LayerContext c;
    c.object_config = &object;
    c.print_config = &print;
    Layer layer(0, c, 0.2, 0.2, 0.1);
    LayerRegion *r = layer.add_region(region.get());
    ExPolygon sparse(rect(0, 0, 20, 20));
    sparse.holes.push_back(cw(rect(8, 8, 12, 12)));
    r->slices.emplace_back(SurfaceKind::Internal, sparse);
    r->slices.emplace_back(SurfaceKind::InternalSolid, ExPolygon(rect(30, 0, 40, 10)));
    r->slices.emplace_back(SurfaceKind::Top, ExPolygon(rect(50, 0, 60, 10)));
    r->slices.emplace_back(SurfaceKind::Bottom, ExPolygon(rect(70, 0, 80, 10)));
    LayerRegion *r2 = layer.add_region(&second);
    r2->slices.emplace_back(SurfaceKind::Internal, ExPolygon(rect(40, 0, 45, 10))); // touches the solid one
    struct Case
    {
        const char *name;
        Polyline travel;
        bool covered;
    };
    // clang-format off
    const Case cases[] = {
        {"inside sparse infill",            Polyline(pt(1, 1), pt(19, 1)),   true},
        {"inside internal solid infill",    Polyline(pt(31, 1), pt(39, 9)),  true},
        {"through a hole of the surface",   Polyline(pt(1, 10), pt(19, 10)), false},
        {"leaving the surface",             Polyline(pt(10, 1), pt(25, 1)),  false},
        {"between two surfaces",            Polyline(pt(1, 1), pt(31, 1)),   false},
        {"across two touching surfaces",    Polyline(pt(35, 5), pt(44, 5)),  false},
        {"inside a top surface",            Polyline(pt(51, 1), pt(59, 9)),  false},
        {"inside a bottom surface",         Polyline(pt(71, 1), pt(79, 9)),  false},
        {"around the hole, inside",         Polyline({pt(1, 1), pt(19, 1), pt(19, 19)}), true},
    };
    // clang-format on
    InternalSurfaceIndex index;
    for (const Case &k : cases)
        EXPECT_EQ(index.covers_travel(layer, k.travel), k.covered) << k.name;
    EXPECT_EQ(index.build_count(), 1u);

    Layer other(1, c, 0.2, 0.4, 0.3);
    other.add_region(region.get())->slices.emplace_back(SurfaceKind::Top, ExPolygon(rect(0, 0, 20, 20)));
    EXPECT_FALSE(index.covers_travel(other, Polyline(pt(1, 1), pt(19, 1))));
    EXPECT_TRUE(index.covers_travel(layer, Polyline(pt(1, 1), pt(19, 1))));
    EXPECT_EQ(index.build_count(), 3u);
}
