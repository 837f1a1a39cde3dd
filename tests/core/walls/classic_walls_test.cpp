// Classic walls of a layer region: the loops against GEOS insets of the
// region, the direction and printing order of walls, gap fill and thin walls.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "WallsTestSupport.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/walls/LayerWalls.hpp"
#include "core/walls/WallLoops.hpp"

using namespace Lamvex;
using namespace Lamvex::WallsTest;

namespace {

void classic_defaults(PrintRegionConfig &cfg)
{
    cfg.wall_loops.value = 3;
    cfg.gap_infill_speed.values = {0.};
    cfg.detect_thin_wall.value = false;
    cfg.detect_overhang_wall.value = false;
    cfg.only_one_wall_top.value = false;
    cfg.precise_outer_wall.value = false;
    cfg.overhang_reverse.value = false;
    cfg.alternate_extra_wall.value = false;
    cfg.wall_direction.value = wdAuto;
    cfg.wall_sequence.value = wsInnerOuter;
    cfg.fuzzy_skin.value = fstNone;
    cfg.extra_perimeters_on_overhangs.value = false;
    cfg.sparse_infill_density.value = 15.;
}

// Two layers of the same slices; the walls of the upper one (no first-layer widths, a layer below and none above
// unless asked).
struct ClassicCase
{
    LayerStack stack;
    Layer *layer = nullptr;
    LayerRegion *region = nullptr;

    ClassicCase(const ExPolygons &slices, const std::function<void(PrintRegionConfig &)> &edit = {},
                bool layer_above = true)
    {
        stack.object.wall_generator.value = pgtClassic;
        stack.object.raft_layers.value = 0;
        stack.add_region([&](PrintRegionConfig &cfg) {
            classic_defaults(cfg);
            if (edit)
                edit(cfg);
        });
        stack.add_layer({slices});
        layer = &stack.add_layer({slices});
        if (layer_above)
            stack.add_layer({slices});
        region = layer->get_region(0);
        make_perimeters(*layer);
    }
};

ExPolygon loops_region(const std::vector<const ExtrusionLoop *> &loops, int depth)
{
    ExPolygon ex;
    for (const ExtrusionLoop *l : loops) {
        if (l->wall_index != depth)
            continue;
        if ((l->loop_role & lkHole) != 0)
            ex.holes.push_back(l->to_polygon());
        else
            ex.contour = l->to_polygon();
    }
    return ex;
}

} // namespace

TEST(ClassicWalls, LoopsAreTheRegionsInwardOffsets)
{
    const ExPolygon region = square_with_hole(20., 6.);
    ClassicCase c({region});
    const std::vector<const ExtrusionLoop *> loops = loops_of(c.region->perimeters);
    ASSERT_EQ(loops.size(), 6u); // three around the island, three around the hole

    const Flow outer = c.region->flow(FlowKind::OuterWall);
    const Flow inner = c.region->flow(FlowKind::InnerWall);
    const double ew = double(scaled(outer.width()));
    const double es2 = double(scaled((outer.spacing() + inner.spacing()) / 2.f));
    const double ps = double(scaled(inner.spacing()));
    const double offsets[] = {ew / 2, ew / 2 + es2, ew / 2 + es2 + ps};
    Geos geos;
    for (int depth = 0; depth < 3; ++depth) {
        const ExPolygon ours = loops_region(loops, depth);
        ASSERT_FALSE(ours.contour.points.empty()) << depth;
        ASSERT_EQ(ours.holes.size(), 1u) << depth;
        Geos::Geom expected(geos.h, geos.inset(region, offsets[depth]));
        Geos::Geom got(geos.h, geos.polygon(ours));
        const double perimeter = ours.contour.length() + ours.holes.front().length();
        // Within a micrometre on average along the outline.
        EXPECT_LT(geos.sym_difference_area(expected.g, got.g), perimeter * double(scaled(0.001))) << depth;
    }
    // The infill area lies inside the innermost loops.
    ASSERT_FALSE(c.region->fill_expolygons.empty());
    const ExPolygon innermost = loops_region(loops, 2);
    for (const ExPolygon &fill : c.region->fill_expolygons) {
        Geos::Geom g(geos.h, geos.polygon(fill));
        EXPECT_TRUE(geos.inside(innermost, g.g, double(scaled(0.001))));
    }
    for (const Surface &s : c.region->fill_surfaces)
        EXPECT_EQ(s.surface_type, SurfaceKind::Internal);
}

TEST(ClassicWalls, NoWallsLeaveTheWholeSurfaceToInfill)
{
    const ExPolygon region = rectangle(0, 0, 10, 10);
    ClassicCase c({region}, [](PrintRegionConfig &cfg) { cfg.wall_loops.value = 0; });
    EXPECT_TRUE(c.region->perimeters.empty());
    EXPECT_TRUE(c.region->thin_fills.empty());
    double area = 0;
    for (const ExPolygon &ex : c.region->fill_expolygons)
        area += ex.area();
    EXPECT_NEAR(area, region.area(), region.area() * 1e-6);
}

TEST(ClassicWalls, TopLayerWithOneWallOnTopGetsOneWall)
{
    ClassicCase c(
        {rectangle(0, 0, 10, 10)}, [](PrintRegionConfig &cfg) { cfg.only_one_wall_top.value = true; }, false);
    const std::vector<const ExtrusionLoop *> loops = loops_of(c.region->perimeters);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops.front()->wall_index, 0);
}

TEST(ClassicWalls, TooNarrowForAllWallsGetsFewerAndNoInfill)
{
    // 1.6 mm leaves room for two walls on each side, not three.
    ClassicCase c({rectangle(0, 0, 20, 1.6)});
    const std::vector<const ExtrusionLoop *> loops = loops_of(c.region->perimeters);
    EXPECT_EQ(loops.size(), 2u);
    EXPECT_TRUE(c.region->fill_expolygons.empty());
}

// Orientation and printing order for every direction and sequence.
TEST(ClassicWalls, DirectionAndSequenceTable)
{
    struct Row
    {
        WallDirection direction;
        WallSequence sequence;
        int loops;
        bool clockwise;
        std::vector<int> order; // wall indices of one island, in printing order
    };
    // clang-format off
    const Row rows[] = {
        {wdAuto, wsInnerOuter,      3, false, {2, 1, 0}},
        {wdAuto, wsOuterInner,      3, false, {0, 1, 2}},
        {wdAuto, wsInnerOuterInner, 3, false, {2, 0, 1}},
        {wdAuto, wsInnerOuterInner, 4, false, {3, 2, 0, 1}},
        {wdAuto, wsInnerOuterInner, 2, false, {0, 1}},
        {wdCCW,  wsInnerOuter,      3, false, {2, 1, 0}},
        {wdCCW,  wsOuterInner,      3, false, {0, 1, 2}},
        {wdCCW,  wsInnerOuterInner, 3, false, {2, 0, 1}},
        {wdCW,   wsInnerOuter,      3, true,  {2, 1, 0}},
        {wdCW,   wsOuterInner,      3, true,  {0, 1, 2}},
        {wdCW,   wsInnerOuterInner, 3, true,  {2, 0, 1}},
    };
    // clang-format on
    for (const Row &row : rows) {
        const std::string label = "direction " + std::to_string(int(row.direction)) + ", sequence " +
                                  std::to_string(int(row.sequence)) + ", loops " + std::to_string(row.loops);
        // The island alone fixes the order; the island with a hole fixes the direction of hole walls too.
        ClassicCase plain({rectangle(0, 0, 12, 12)}, [&](PrintRegionConfig &cfg) {
            cfg.wall_direction.value = row.direction;
            cfg.wall_sequence.value = row.sequence;
            cfg.wall_loops.value = row.loops;
        });
        std::vector<int> order;
        for (const ExtrusionLoop *l : loops_of(plain.region->perimeters))
            order.push_back(l->wall_index);
        EXPECT_EQ(order, row.order) << label;

        ClassicCase holed({square_with_hole(16, 5)}, [&](PrintRegionConfig &cfg) {
            cfg.wall_direction.value = row.direction;
            cfg.wall_sequence.value = row.sequence;
            cfg.wall_loops.value = row.loops;
        });
        const std::vector<const ExtrusionLoop *> loops = loops_of(holed.region->perimeters);
        EXPECT_EQ(loops.size(), size_t(2 * row.loops)) << label;
        for (const ExtrusionLoop *l : loops)
            EXPECT_EQ(l->to_polygon().is_clockwise(), row.clockwise)
                << label << ", loop " << l->wall_index << ", role " << int(l->loop_role);
    }
}

TEST(ClassicWalls, OverhangReverseWithoutDetectionAlternatesByLayer)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtClassic;
    stack.add_region([](PrintRegionConfig &cfg) {
        classic_defaults(cfg);
        cfg.overhang_reverse.value = true;
    });
    const ExPolygons slices{square_with_hole(16, 5)};
    for (int i = 0; i < 4; ++i)
        stack.add_layer({slices});
    for (int i = 1; i < 4; ++i) {
        Layer &layer = *stack.layers[size_t(i)];
        make_perimeters(layer);
        for (const ExtrusionLoop *l : loops_of(layer.get_region(0)->perimeters))
            EXPECT_EQ(l->to_polygon().is_clockwise(), i % 2 == 1) << "layer " << i;
    }
}

TEST(ClassicWalls, FirstLayerOuterOnlyBrimPrintsOuterWallFirst)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtClassic;
    stack.object.brim_type.value = btOuterOnly;
    stack.object.brim_width.value = 5.;
    stack.add_region([](PrintRegionConfig &cfg) { classic_defaults(cfg); });
    Layer &layer = stack.add_layer({{rectangle(0, 0, 12, 12)}});
    stack.add_layer({{rectangle(0, 0, 12, 12)}});
    make_perimeters(layer);
    std::vector<int> order;
    for (const ExtrusionLoop *l : loops_of(layer.get_region(0)->perimeters))
        order.push_back(l->wall_index);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(ClassicWalls, GapFillLiesInsideTheRegion)
{
    // Widths between whole loop counts leave gaps between the walls.
    Geos geos;
    bool any_gap = false;
    for (const double width : {2.1, 2.4, 2.7, 3.0, 3.3}) {
        const ExPolygon region = rectangle(0, 0, 15, width);
        ClassicCase c({region}, [](PrintRegionConfig &cfg) {
            cfg.gap_infill_speed.values = {30.};
            cfg.filter_out_gap_fill.value = 0.;
        });
        Polylines lines;
        c.region->thin_fills.append_polylines(lines);
        for (const ExtrusionEntity *e : c.region->thin_fills.entities)
            EXPECT_EQ(e->role(), ExtrusionKind::GapInfill);
        for (const Polyline &pl : lines) {
            any_gap = true;
            Geos::Geom g(geos.h, geos.line(pl.points));
            EXPECT_TRUE(geos.inside(region, g.g, 1.)) << width;
        }
        // Gap fill is not infill: the infill area stays clear of it.
        Polygons gap_area;
        c.region->thin_fills.footprint_by_width(gap_area, 0.f);
        const ExPolygons overlap = expolygons_intersection(c.region->fill_expolygons, polygons_offset(gap_area, -10.f));
        double overlap_area = 0;
        for (const ExPolygon &ex : overlap)
            overlap_area += ex.area();
        EXPECT_LT(overlap_area, double(scaled(0.01)) * double(scaled(0.01))) << width;
    }
    EXPECT_TRUE(any_gap);
}

TEST(ClassicWalls, GapFillOffMakesNoGapFill)
{
    ClassicCase c({rectangle(0, 0, 15, 2.4)});
    EXPECT_TRUE(c.region->thin_fills.empty());
}

// A strip too narrow for a loop gets one thin wall along its middle.
TEST(ClassicWalls, ThinWallsOfNarrowStrips)
{
    Geos geos;
    for (const double width : {0.3, 0.45, 0.6}) {
        const ExPolygon region = rectangle(0, 0, 10, width);
        ClassicCase c({region}, [](PrintRegionConfig &cfg) { cfg.detect_thin_wall.value = true; });
        EXPECT_TRUE(loops_of(c.region->perimeters).empty()) << width;
        Polylines lines;
        c.region->perimeters.append_polylines(lines);
        ASSERT_FALSE(lines.empty()) << width;
        double length = 0;
        for (const Polyline &pl : lines) {
            length += pl.length();
            Geos::Geom g(geos.h, geos.line(pl.points));
            EXPECT_TRUE(geos.inside(region, g.g, 1.)) << width;
        }
        // Runs most of the strip's length.
        EXPECT_GT(length, double(scaled(8.))) << width;
        const ExtrusionEntityCollection flat = c.region->perimeters.flatten();
        for (const ExtrusionEntity *e : flat.entities) {
            const auto *path = dynamic_cast<const ExtrusionPath *>(e);
            const auto *multi = dynamic_cast<const ExtrusionMultiPath *>(e);
            ASSERT_TRUE(path != nullptr || multi != nullptr) << width;
            for (const ExtrusionPath &p : multi != nullptr ? multi->paths : ExtrusionPaths{*path}) {
                EXPECT_EQ(p.role(), ExtrusionKind::OuterWall);
                EXPECT_GT(p.width, 0.4 / 3. - 0.01) << width;
                EXPECT_LT(p.width, width + 0.06) << width;
                EXPECT_GT(p.mm3_per_mm, 0.) << width;
            }
        }
        EXPECT_TRUE(c.region->fill_expolygons.empty()) << width;
    }
}

TEST(ClassicWalls, NarrowStripWithoutThinWallDetectionGetsNoThinWall)
{
    ClassicCase c({rectangle(0, 0, 10, 0.3)});
    EXPECT_TRUE(c.region->perimeters.empty());
}

TEST(ClassicWalls, SpiralLayerWallsOnlyTheLargestIslandOfASurface)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtArachne; // spiral layers always take the classic walls
    stack.print.spiral_mode.value = true;
    stack.add_region([](PrintRegionConfig &cfg) {
        classic_defaults(cfg);
        cfg.bottom_shell_layers.value = 1;
        cfg.bottom_shell_thickness.value = 0.;
        cfg.wall_loops.value = 1;
    });
    // One surface whose first inset falls apart into two islands at a thin neck.
    ExPolygon dumbbell;
    dumbbell.contour.points = {{mm(0), mm(0)},    {mm(10), mm(0)},   {mm(10), mm(4.9)}, {mm(14), mm(4.9)},
                               {mm(14), mm(3)},   {mm(18), mm(3)},   {mm(18), mm(7)},   {mm(14), mm(7)},
                               {mm(14), mm(5.1)}, {mm(10), mm(5.1)}, {mm(10), mm(10)},  {mm(0), mm(10)}};
    const ExPolygons slices{dumbbell};
    stack.add_layer({slices});
    Layer &layer = stack.add_layer({slices});
    stack.add_layer({slices});
    make_perimeters(layer);
    const std::vector<const ExtrusionLoop *> loops = loops_of(layer.get_region(0)->perimeters);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_LT(loops.front()->to_polygon().bounding_box().max.x, scaled(10.));
    for (const ExPolygon &ex : layer.get_region(0)->fill_expolygons)
        EXPECT_LT(ex.bounding_box().max.x, scaled(10.));
}

TEST(ClassicWalls, VariableWidthSettingGivesAsManyLoopsOnASquare)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtArachne;
    stack.add_region([](PrintRegionConfig &cfg) { classic_defaults(cfg); });
    stack.add_layer({{rectangle(0, 0, 10, 10)}});
    Layer &layer = stack.add_layer({{rectangle(0, 0, 10, 10)}});
    make_perimeters(layer);
    EXPECT_EQ(loops_of(layer.get_region(0)->perimeters).size(), 3u);
}
