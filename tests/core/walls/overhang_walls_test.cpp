// Extra walls over overhangs, polyline merging, the steep-overhang test and
// the single wall on top surfaces.

#include <gtest/gtest.h>

#include "WallsTestSupport.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/walls/LayerWalls.hpp"
#include "core/walls/OverhangPerimeters.hpp"
#include "core/walls/PerimeterGenerator.hpp"
#include "core/walls/PolylineMerge.hpp"
#include "core/walls/WallLoops.hpp"

using namespace Lamvex;
using namespace Lamvex::WallsTest;

namespace {

Polyline line_of(std::initializer_list<std::pair<coord_t, coord_t>> pts)
{
    Polyline pl;
    for (const auto &[x, y] : pts)
        pl.points.emplace_back(x, y);
    return pl;
}

double area_of(const Polygons &polygons)
{
    double a = 0;
    for (const Polygon &p : polygons)
        a += p.area();
    return a;
}

Flow overhang_flow() { return Flow(0.45f, 0.2f, 0.4f); }

} // namespace

TEST(MergePolylines, JoinsAtEndsInEveryOrientation)
{
    const Polyline a = line_of({{0, 0}, {10, 0}});
    const Polyline b = line_of({{10, 0}, {20, 0}});
    const Polyline b_reversed = line_of({{20, 0}, {10, 0}});
    struct Row
    {
        Polylines input;
        Points expected;
    };
    // clang-format off
    const Row rows[] = {
        {{a, b},          {{0, 0}, {10, 0}, {20, 0}}}, // end to start
        {{b, a},          {{20, 0}, {10, 0}, {0, 0}}}, // start to end: the joined line runs backwards
        {{a, b_reversed}, {{0, 0}, {10, 0}, {20, 0}}}, // head to head
    };
    // clang-format on
    for (const Row &r : rows) {
        const Polylines out = merge_polylines_by_ends(r.input, 1.);
        ASSERT_EQ(out.size(), 1u);
        Points pts = out.front().points;
        EXPECT_EQ(pts, r.expected);
    }
}

TEST(MergePolylines, EndsAtExactlyTheToleranceStaySeparate)
{
    const Polylines in{line_of({{0, 0}, {10, 0}}), line_of({{15, 0}, {20, 0}})};
    EXPECT_EQ(merge_polylines_by_ends(in, 5.).size(), 2u);
    EXPECT_EQ(merge_polylines_by_ends(in, 5.001).size(), 1u);
}

TEST(MergePolylines, LaterPiecesJoinOnlyAfterTheirNeighbour)
{
    const Polyline a = line_of({{0, 0}, {10, 0}});
    const Polyline b = line_of({{10, 0}, {20, 0}});
    const Polyline c = line_of({{20, 0}, {30, 0}});
    EXPECT_EQ(merge_polylines_by_ends({a, b, c}, 1.).size(), 1u);
    EXPECT_EQ(merge_polylines_by_ends({a, c, b}, 1.).size(), 2u);
    EXPECT_TRUE(merge_polylines_by_ends({}, 1.).empty());
    EXPECT_EQ(merge_polylines_by_ends({Polyline(), a}, 1.).size(), 1u);
}

TEST(MergePolylines, TotalLengthOfPolygons)
{
    EXPECT_EQ(polygons_total_length({Polygon({{5, 5}})}), 0.);
    EXPECT_EQ(polygons_total_length({rectangle(0, 0, 1, 1).contour}), double(mm(4)));
}

TEST(OverhangPerimeters, CantileverGetsOverhangRingsAnchoredBelow)
{
    // The infill area reaches 6 mm beyond the layer below on one side.
    const ExPolygons infill{rectangle(0, 0, 10, 16)};
    const Polygons lower{rectangle(0, 0, 10, 10).contour};
    const OverhangPerimeters result = generate_overhang_perimeters(infill, lower, 2, overhang_flow());
    size_t paths = 0;
    for (const ExtrusionPaths &part : result.parts_paths)
        for (const ExtrusionPath &p : part) {
            ++paths;
            EXPECT_EQ(p.role(), ExtrusionKind::OverhangWall);
            EXPECT_GT(p.polyline.length(), 3. * double(scaled(overhang_flow().spacing())));
        }
    EXPECT_GT(paths, 0u);
    EXPECT_GT(area_of(result.covered), 0.);
    // What the paths cover lies in the infill area.
    EXPECT_NEAR(area_of(polygons_difference(result.covered, infill)), 0., 1e6);
}

TEST(OverhangPerimeters, BridgeBetweenTwoSupportsStaysInfill)
{
    const ExPolygons infill{rectangle(0, 0, 30, 10)};
    const Polygons lower{rectangle(0, 0, 10, 10).contour, rectangle(20, 0, 30, 10).contour};
    const OverhangPerimeters result = generate_overhang_perimeters(infill, lower, 2, overhang_flow());
    for (const ExtrusionPaths &part : result.parts_paths)
        EXPECT_TRUE(part.empty());
}

TEST(OverhangPerimeters, FullySupportedAreaGetsNothing)
{
    const OverhangPerimeters result =
        generate_overhang_perimeters({rectangle(1, 1, 9, 9)}, {rectangle(0, 0, 10, 10).contour}, 2, overhang_flow());
    EXPECT_TRUE(result.parts_paths.empty());
    EXPECT_TRUE(result.covered.empty());
}

// The overhang walls went to "the last entity of the wall output", which does not exist when the surface made
// no walls (and is another surface's collection when an earlier one did).
TEST(OverhangPerimeters, SurfaceWithoutWallsGetsItsOwnCollection)
{
    LayerStack stack;
    stack.add_region([](PrintRegionConfig &cfg) {
        cfg.wall_loops.value = 2;
        cfg.detect_overhang_wall.value = true;
        cfg.extra_perimeters_on_overhangs.value = true;
    });
    Layer &lower_layer = stack.add_layer({{rectangle(0, 0, 10, 10)}});
    Layer &layer = stack.add_layer({{rectangle(0, 0, 10, 16)}});
    LayerRegion &region = *layer.get_region(0);

    ExtrusionEntityCollection walls, gaps;
    Surfaces fill{Surface(SurfaceKind::Internal, rectangle(0, 0, 10, 16))};
    ExPolygons no_overlap;
    const LayerRegionPtrs group{&region};
    PerimeterGenerator generator(&region.slices, &group, layer.height, layer.slice_z, region.flow(FlowKind::InnerWall),
                                 &region.region().config(), &stack.object, &stack.print, &walls, &gaps, &fill,
                                 &no_overlap, false);
    generator.layer_id = 1;
    generator.lower_layer_slices = &lower_layer.sliced_polygons;
    generator.lower_layer_polygons = to_polygons(lower_layer.sliced_polygons);
    ASSERT_TRUE(walls.empty());

    ExtrusionEntityCollection surface_walls; // this surface made no walls
    generator.add_extra_perimeters_on_overhangs({rectangle(0, 0, 10, 16)}, surface_walls);
    ASSERT_FALSE(surface_walls.empty());
    for (const ExtrusionEntity *e : surface_walls.entities)
        EXPECT_EQ(e->role(), ExtrusionKind::OverhangWall);
    EXPECT_TRUE(walls.empty()); // nothing else was touched
    // The covered area left the fill surfaces.
    double fill_area = 0;
    for (const Surface &s : fill)
        fill_area += s.expolygon.area();
    EXPECT_LT(fill_area, rectangle(0, 0, 10, 16).area());
}

TEST(OverhangPerimeters, OverhangWallsPrintBeforeTheSurfaceWalls)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtClassic;
    stack.add_region([](PrintRegionConfig &cfg) {
        cfg.wall_loops.value = 2;
        cfg.detect_overhang_wall.value = true;
        cfg.extra_perimeters_on_overhangs.value = true;
        cfg.gap_infill_speed.values = {0.};
        cfg.only_one_wall_top.value = false;
    });
    stack.add_layer({{rectangle(0, 0, 10, 10)}});
    Layer &layer = stack.add_layer({{rectangle(0, 0, 10, 20)}});
    stack.add_layer({{rectangle(0, 0, 10, 20)}});
    make_perimeters(layer);
    const LayerRegion &region = *layer.get_region(0);
    ASSERT_EQ(region.perimeters.size(), 1u);
    const auto *surface = dynamic_cast<const ExtrusionEntityCollection *>(region.perimeters.entities.front());
    ASSERT_NE(surface, nullptr);
    ASSERT_FALSE(surface->entities.empty());
    EXPECT_FALSE(surface->entities.front()->is_loop());
    EXPECT_EQ(surface->entities.front()->role(), ExtrusionKind::OverhangWall);
    EXPECT_TRUE(surface->entities.back()->is_loop());
}

TEST(SteepOverhang, ThresholdZeroCountsEveryWallAsSteep)
{
    PrintRegionConfig cfg;
    cfg.overhang_reverse_threshold.value = 0.;
    cfg.overhang_reverse_threshold.percent = false;
    bool contour = false, hole = false;
    const Polygon wall = rectangle(0, 0, 10, 10).contour;
    EXPECT_TRUE(has_steep_overhang(cfg, false, wall.bounding_box(), 0.45, Polygons{wall}, {}, contour, hole));
    EXPECT_FALSE(contour);
    EXPECT_TRUE(hole);
}

TEST(SteepOverhang, SupportedWallIsNotSteepAndAnOverhangingOneIs)
{
    PrintRegionConfig cfg;
    cfg.overhang_reverse_threshold.value = 50.; // percent of the wall width
    cfg.overhang_reverse_threshold.percent = true;
    const ExPolygons lower{rectangle(0, 0, 10, 10)};
    BoundingBox box(Points{{mm(-5), mm(-5)}, {mm(20), mm(20)}});
    bool contour = false, hole = false;
    const Polygon inside = rectangle(1, 1, 9, 9).contour;
    EXPECT_FALSE(has_steep_overhang(cfg, true, box, 0.45, Polygons{inside}, lower, contour, hole));
    EXPECT_FALSE(contour || hole);
    const Polygon beyond = rectangle(1, 1, 12, 9).contour;
    EXPECT_TRUE(has_steep_overhang(cfg, true, box, 0.45, Polygons{beyond}, lower, contour, hole));
    EXPECT_TRUE(contour);
    EXPECT_FALSE(hole);
    // The open-line member reads the same rule.
    bool c2 = false, h2 = false;
    EXPECT_TRUE(
        has_steep_overhang(cfg, true, box, 0.45, Polylines{line_of({{mm(5), mm(5)}, {mm(12), mm(5)}})}, lower, c2, h2));
}

TEST(TopSurfaceWall, CoveredIslandKeepsAllWalls)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtClassic;
    stack.add_region([](PrintRegionConfig &cfg) {
        cfg.wall_loops.value = 3;
        cfg.only_one_wall_top.value = true;
        cfg.gap_infill_speed.values = {0.};
        cfg.detect_overhang_wall.value = false;
    });
    stack.add_layer({{rectangle(0, 0, 12, 12)}});
    Layer &layer = stack.add_layer({{rectangle(0, 0, 12, 12)}});
    stack.add_layer({{rectangle(0, 0, 12, 12)}});
    make_perimeters(layer);
    EXPECT_EQ(loops_of(layer.get_region(0)->perimeters).size(), 3u);
}

TEST(TopSurfaceWall, UncoveredPartGetsOnlyTheOuterWall)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtClassic;
    stack.add_region([](PrintRegionConfig &cfg) {
        cfg.wall_loops.value = 3;
        cfg.only_one_wall_top.value = true;
        cfg.gap_infill_speed.values = {0.};
        cfg.detect_overhang_wall.value = false;
    });
    stack.add_layer({{rectangle(0, 0, 30, 12)}});
    Layer &layer = stack.add_layer({{rectangle(0, 0, 30, 12)}});
    stack.add_layer({{rectangle(0, 0, 10, 12)}}); // only the left third is covered
    make_perimeters(layer);
    const std::vector<const ExtrusionLoop *> loops = loops_of(layer.get_region(0)->perimeters);
    ASSERT_GE(loops.size(), 2u);
    for (const ExtrusionLoop *l : loops) {
        if (l->wall_index == 0)
            continue;
        // Inner walls stay near the covered part.
        EXPECT_LT(l->to_polygon().bounding_box().max.x, mm(20)) << l->wall_index;
    }
    // The top part is infill.
    double right = 0;
    for (const ExPolygon &ex : layer.get_region(0)->fill_expolygons)
        for (const ExPolygon &piece : expolygons_intersection({ex}, {rectangle(20, 0, 30, 12)}))
            right += piece.area();
    EXPECT_GT(right, 0.8 * double(mm(9)) * double(mm(11)));
}
