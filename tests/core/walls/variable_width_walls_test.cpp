// Variable-width walls of a layer region: walls checked against GEOS (inside
// the region, widths in the strategy's bounds, closed loops, the infill area
// is the region less the walls' footprint), the same result on repeat and on
// any thread count, the width-carrying clipping, and which entry runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "WallsTestSupport.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/walls/LayerWalls.hpp"
#include "core/walls/VariableWidthWalls.hpp"
#include "core/walls/WallLoops.hpp"

using namespace Lamvex;
using namespace Lamvex::WallsTest;

namespace {

constexpr double layer_height_mm = 0.2;
// Wall widths may not exceed this many inner-wall spacings (the strategy splits a bead before it doubles).
constexpr double max_width_in_spacings = 2.;
// Points of the walls may stick out of the region by this much (mm): simplification and rounding.
constexpr double outside_slack_mm = 0.01;
// Width of the band along the region's outlines where the infill area may differ from the region less the
// walls' footprint (mm).
constexpr double band_tolerance_mm = 0.05;

void variable_width_defaults(PrintRegionConfig &cfg)
{
    cfg.wall_loops.value = 3;
    cfg.detect_thin_wall.value = false; // classic walls only
    cfg.gap_infill_speed.values = {0.};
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
    // The infill area then ends where the walls do.
    cfg.infill_wall_overlap.value = 0.;
    cfg.top_bottom_infill_wall_overlap.value = 0.;
}

// Three layers of the same slices, the middle one walled.
struct VariableWidthCase
{
    LayerStack stack;
    Layer *layer = nullptr;
    LayerRegion *region = nullptr;

    explicit VariableWidthCase(const ExPolygons &slices, const std::function<void(PrintRegionConfig &)> &edit = {},
                               PerimeterGeneratorType generator = pgtArachne, bool layer_above = true)
    {
        stack.object.wall_generator.value = generator;
        stack.object.raft_layers.value = 0;
        stack.add_region([&](PrintRegionConfig &cfg) {
            variable_width_defaults(cfg);
            if (edit)
                edit(cfg);
        });
        stack.add_layer({slices}, layer_height_mm);
        layer = &stack.add_layer({slices}, layer_height_mm);
        if (layer_above)
            stack.add_layer({slices}, layer_height_mm);
        region = layer->get_region(0);
        make_perimeters(*layer);
    }
};

void collect_paths(const ExtrusionEntity &e, std::vector<const ExtrusionPath *> &out)
{
    if (const auto *c = dynamic_cast<const ExtrusionEntityCollection *>(&e)) {
        for (const ExtrusionEntity *sub : c->entities)
            collect_paths(*sub, out);
    } else if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(&e)) {
        for (const ExtrusionPath &p : loop->paths)
            out.push_back(&p);
    } else if (const auto *multi = dynamic_cast<const ExtrusionMultiPath *>(&e)) {
        for (const ExtrusionPath &p : multi->paths)
            out.push_back(&p);
    } else if (const auto *path = dynamic_cast<const ExtrusionPath *>(&e)) {
        out.push_back(path);
    }
}

std::vector<const ExtrusionPath *> paths_of(const ExtrusionEntityCollection &c)
{
    std::vector<const ExtrusionPath *> out;
    collect_paths(c, out);
    return out;
}

// Bead width of a path (mm): its flow width less the rounded ends of the layer.
double bead_width_mm(const ExtrusionPath &p) { return double(p.width) - double(p.height) * flow_round_end_loss; }

// Everything a region's walls and infill areas hold, as text, for exact comparisons.
std::string dump(const LayerRegion &r)
{
    std::ostringstream s;
    for (const ExtrusionPath *p : paths_of(r.perimeters)) {
        s << int(p->role()) << ' ' << p->width << ' ' << p->wall_index << ':';
        for (const Point &pt : p->polyline.points)
            s << ' ' << pt.x << ',' << pt.y;
        s << '\n';
    }
    for (const ExPolygon &ex : r.fill_expolygons)
        for (const Polygon &poly : to_polygons(ex)) {
            s << "fill:";
            for (const Point &pt : poly.points)
                s << ' ' << pt.x << ',' << pt.y;
            s << '\n';
        }
    return s.str();
}

struct Shape
{
    std::string name;
    ExPolygon region;
    bool has_infill; // wide enough for an infill area inside four walls
};

ExPolygon star(double cx, double cy, double outer, double inner, int tips)
{
    ExPolygon ex;
    for (int i = 0; i < 2 * tips; ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double a = M_PI * double(i) / double(tips);
        ex.contour.points.emplace_back(mm(cx + r * std::cos(a)), mm(cy + r * std::sin(a)));
    }
    return ex;
}

std::vector<Shape> shapes()
{
    ExPolygon wedge;
    wedge.contour.points = {{mm(0), mm(0)}, {mm(20), mm(0)}, {mm(0), mm(5)}};
    return {{"square", rectangle(0, 0, 10, 10), true},
            {"ring", square_with_hole(10, 4), false},
            {"wedge", wedge, true},
            {"star", star(10, 10, 8, 3.5, 5), true},
            {"thin strip", rectangle(0, 0, 10, 0.6), false},
            {"strip of one and a half walls", rectangle(0, 0, 10, 1.1), false}};
}

using ShapeAndWalls = std::tuple<Shape, int>;

class VariableWidthShapes : public ::testing::TestWithParam<ShapeAndWalls>
{};

} // namespace

TEST_P(VariableWidthShapes, WallsAndInfillAreaAgreeWithTheRegion)
{
    const Shape &shape = std::get<0>(GetParam());
    const int walls_wanted = std::get<1>(GetParam());
    const VariableWidthCase c({shape.region}, [&](PrintRegionConfig &cfg) { cfg.wall_loops.value = walls_wanted; });
    const LayerRegion &r = *c.region;
    ASSERT_FALSE(r.perimeters.empty());
    EXPECT_TRUE(r.thin_fills.empty()) << "the variable-width walls make no gap fill";

    const double spacing = double(r.flow(FlowKind::InnerWall).spacing());
    const std::vector<const ExtrusionPath *> paths = paths_of(r.perimeters);
    ASSERT_FALSE(paths.empty());
    Geos geos;
    std::vector<GEOSGeometry *> beads;
    for (const ExtrusionPath *p : paths) {
        const double w = bead_width_mm(*p);
        EXPECT_GT(w, 0.);
        EXPECT_LE(w, max_width_in_spacings * spacing + 1e-6);
        EXPECT_TRUE(p->role() == ExtrusionKind::OuterWall || p->role() == ExtrusionKind::InnerWall);
        EXPECT_EQ(p->role() == ExtrusionKind::OuterWall, p->wall_index == 0);
        EXPECT_LT(p->wall_index, walls_wanted);
        Geos::Geom line(geos.h, geos.line(p->polyline.points));
        EXPECT_TRUE(geos.inside(shape.region, line.g, double(scaled(outside_slack_mm))));
        // The extruded footprint is the flow width; the beads' centre lines are spaced by their spacing.
        beads.push_back(GEOSBuffer_r(geos.h, line.g, double(p->width) / 2. / SCALE_UNIT_MM(), 8));
    }
    for (const ExtrusionLoop *loop : loops_of(r.perimeters)) {
        ASSERT_FALSE(loop->paths.empty());
        EXPECT_EQ(loop->paths.back().last_point(), loop->paths.front().first_point());
        for (size_t i = 1; i < loop->paths.size(); ++i)
            EXPECT_EQ(loop->paths[i - 1].last_point(), loop->paths[i].first_point());
        EXPECT_TRUE(loop->is_counter_clockwise()) << "no reversal asked for";
    }

    // The infill area is what the beads leave of the region, up to the clean-up offsets of the infill area.
    Geos::Geom collection(
        geos.h, GEOSGeom_createCollection_r(geos.h, GEOS_GEOMETRYCOLLECTION, beads.data(), unsigned(beads.size())));
    Geos::Geom walls(geos.h, GEOSUnaryUnion_r(geos.h, collection.g));
    Geos::Geom region(geos.h, geos.polygon(shape.region));
    Geos::Geom expected(geos.h, GEOSDifference_r(geos.h, region.g, walls.g));
    std::vector<GEOSGeometry *> fills;
    for (const ExPolygon &ex : r.fill_expolygons)
        fills.push_back(geos.polygon(ex));
    Geos::Geom fill_collection(
        geos.h, GEOSGeom_createCollection_r(geos.h, GEOS_GEOMETRYCOLLECTION, fills.data(), unsigned(fills.size())));
    Geos::Geom fill(geos.h, GEOSUnaryUnion_r(geos.h, fill_collection.g));
    // Differences live in a thin band along the outlines: the infill area ends at the beads' spacing, the
    // footprint at their width, and the infill area is cleaned by small offsets.
    double outline_length = 0.;
    for (const Polygon &p : to_polygons(shape.region))
        outline_length += p.length();
    const double tolerance = outline_length * double(scaled(band_tolerance_mm));
    if (shape.has_infill) {
        EXPECT_FALSE(r.fill_expolygons.empty());
    }
    EXPECT_LT(geos.sym_difference_area(fill.g, expected.g), tolerance)
        << "fill " << geos.area(fill.g) << " expected " << geos.area(expected.g);
    // The walls fill the region up to their infill area: little of the region is left to neither.
    Geos::Geom covered(geos.h, GEOSUnion_r(geos.h, walls.g, fill.g));
    Geos::Geom missed(geos.h, GEOSDifference_r(geos.h, region.g, covered.g));
    EXPECT_LT(geos.area(missed.g), tolerance);
    EXPECT_EQ(r.fill_surfaces.size(), r.fill_expolygons.size());
    for (const Surface &s : r.fill_surfaces)
        EXPECT_EQ(s.surface_type, SurfaceKind::Internal);
}

TEST_P(VariableWidthShapes, RepeatedRunsGiveTheSameWalls)
{
    const Shape &shape = std::get<0>(GetParam());
    const int walls_wanted = std::get<1>(GetParam());
    auto edit = [&](PrintRegionConfig &cfg) { cfg.wall_loops.value = walls_wanted; };
    const VariableWidthCase a({shape.region}, edit);
    const VariableWidthCase b({shape.region}, edit);
    EXPECT_EQ(dump(*a.region), dump(*b.region));
}

INSTANTIATE_TEST_SUITE_P(Table, VariableWidthShapes,
                         ::testing::Combine(::testing::ValuesIn(shapes()), ::testing::Values(1, 2, 3, 4)),
                         [](const ::testing::TestParamInfo<ShapeAndWalls> &param_info) {
                             std::string n = std::get<0>(param_info.param).name;
                             for (char &ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n + "_" + std::to_string(std::get<1>(param_info.param)) + "_walls";
                         });

TEST(VariableWidthWalls, OneThreadAndManyThreadsGiveTheSameLayers)
{
    auto build = [](size_t threads) {
        auto stack = std::make_unique<LayerStack>();
        stack->object.wall_generator.value = pgtArachne;
        stack->add_region(variable_width_defaults);
        const std::vector<Shape> table = shapes();
        for (size_t i = 0; i < 24; ++i)
            stack->add_layer({{table[i % table.size()].region}}, layer_height_mm);
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        tbb::parallel_for(size_t(0), stack->layers.size(), [&](size_t i) { make_perimeters(*stack->layers[i]); });
        std::vector<std::string> out;
        for (const auto &layer : stack->layers)
            out.push_back(dump(*layer->get_region(0)));
        return out;
    };
    const std::vector<std::string> one = build(1);
    const std::vector<std::string> many = build(8);
    ASSERT_EQ(one.size(), many.size());
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_FALSE(one[i].empty());
        EXPECT_EQ(one[i], many[i]) << "layer " << i;
    }
}

// A 0.3 mm strip is too thin for a classic loop (thin-wall detection off) but gets a variable-width wall.
TEST(VariableWidthWalls, ClassicEntryRunsForClassicAndSpiralLayers)
{
    const ExPolygons strip{rectangle(0, 0, 10, 0.3)};
    EXPECT_FALSE(VariableWidthCase(strip).region->perimeters.empty());
    EXPECT_TRUE(VariableWidthCase(strip, {}, pgtClassic).region->perimeters.empty());

    LayerStack stack;
    stack.object.wall_generator.value = pgtArachne;
    stack.print.spiral_mode.value = true;
    stack.add_region([](PrintRegionConfig &cfg) {
        variable_width_defaults(cfg);
        cfg.bottom_shell_layers.value = 1;
        cfg.bottom_shell_thickness.value = 0.;
    });
    stack.add_layer({strip}, layer_height_mm);
    Layer &spiral = stack.add_layer({strip}, layer_height_mm);
    make_perimeters(spiral);
    EXPECT_TRUE(spiral.get_region(0)->perimeters.empty());
}

TEST(VariableWidthWalls, HoleWallsAreMarkedAsHoles)
{
    const VariableWidthCase c({square_with_hole(10, 4)});
    size_t holes = 0, contours = 0;
    for (const ExtrusionLoop *loop : loops_of(c.region->perimeters)) {
        const bool is_hole = (loop->loop_role & lkHole) != 0;
        // Hole walls lie around the hole, contour walls around the outside.
        const BoundingBox box = loop->to_polygon().bounding_box();
        EXPECT_EQ(is_hole, box.max.x - box.min.x < scaled(7.)) << box.max.x - box.min.x;
        (is_hole ? holes : contours) += 1;
    }
    EXPECT_EQ(holes, 3u);
    EXPECT_EQ(contours, 3u);
}

TEST(VariableWidthWalls, ClockwiseDirectionReversesEveryLoop)
{
    const VariableWidthCase c({square_with_hole(10, 4)},
                              [](PrintRegionConfig &cfg) { cfg.wall_direction.value = wdCW; });
    const std::vector<const ExtrusionLoop *> loops = loops_of(c.region->perimeters);
    ASSERT_FALSE(loops.empty());
    for (const ExtrusionLoop *loop : loops)
        EXPECT_FALSE(loop->is_counter_clockwise());
}

TEST(VariableWidthWalls, NoWallLoopsLeaveTheWholeRegionToInfill)
{
    const ExPolygon square = rectangle(0, 0, 10, 10);
    const VariableWidthCase c({square}, [](PrintRegionConfig &cfg) { cfg.wall_loops.value = 0; });
    EXPECT_TRUE(c.region->perimeters.empty());
    double area = 0.;
    for (const ExPolygon &ex : c.region->fill_expolygons)
        area += ex.area();
    // The outline moves in by half the difference of the outer wall's width and spacing.
    EXPECT_NEAR(area, square.area(), 0.02 * square.area());
}

// Regression: the precise outer wall (on by default) asks for an outward move of the outer bead, which the
// wall generator refused, so the default settings gave no walls at all.
TEST(VariableWidthWalls, PreciseOuterWallEndsOnTheOutlineAndPushesTheInnerWallsIn)
{
    auto left_edges = [](bool precise) {
        const VariableWidthCase c({rectangle(0, 0, 10, 10)},
                                  [&](PrintRegionConfig &cfg) { cfg.precise_outer_wall.value = precise; });
        std::map<int, coord_t> left;
        for (const ExtrusionLoop *loop : loops_of(c.region->perimeters))
            left[loop->wall_index] = loop->to_polygon().bounding_box().min.x;
        return std::make_pair(left, c.region->flow(FlowKind::OuterWall));
    };
    const auto [precise, outer_flow] = left_edges(true);
    const auto plain = left_edges(false).first;
    ASSERT_EQ(precise.size(), 3u);
    ASSERT_EQ(plain.size(), 3u);
    const double half_width = double(scaled(double(outer_flow.width()) / 2.));
    const double half_difference = double(scaled(double(outer_flow.width() - outer_flow.spacing()) / 2.));
    // Both put the outer wall's edge on the outline; the precise one moves the inner walls in by the rest.
    EXPECT_NEAR(double(precise.at(0)), half_width, 2.);
    EXPECT_NEAR(double(plain.at(0)), half_width, 2.);
    EXPECT_NEAR(double(precise.at(1) - plain.at(1)), half_difference, 2.);
}

bool fill_contains(const LayerRegion &r, const Point &p)
{
    return std::any_of(r.fill_expolygons.begin(), r.fill_expolygons.end(),
                       [&](const ExPolygon &ex) { return ex.contains(p); });
}

TEST(VariableWidthWalls, TopLayerWithOneTopWallGetsOneWall)
{
    const VariableWidthCase c(
        {rectangle(0, 0, 10, 10)}, [](PrintRegionConfig &cfg) { cfg.only_one_wall_top.value = true; }, pgtArachne,
        false);
    const std::vector<const ExtrusionLoop *> loops = loops_of(c.region->perimeters);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops.front()->wall_index, 0);
    EXPECT_TRUE(fill_contains(*c.region, Point(scaled(5.), scaled(5.))));
}

// The layer above covers the left half: the right half is top surface inside the outer wall only.
TEST(VariableWidthWalls, UncoveredPartKeepsOnlyTheOuterWall)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtArachne;
    stack.add_region([](PrintRegionConfig &cfg) {
        variable_width_defaults(cfg);
        cfg.only_one_wall_top.value = true;
    });
    stack.add_layer({{rectangle(0, 0, 20, 10)}}, layer_height_mm);
    Layer &layer = stack.add_layer({{rectangle(0, 0, 20, 10)}}, layer_height_mm);
    stack.add_layer({{rectangle(0, 0, 10, 10)}}, layer_height_mm);
    make_perimeters(layer);
    const LayerRegion &r = *layer.get_region(0);
    size_t outer = 0, inner = 0;
    for (const ExtrusionPath *p : paths_of(r.perimeters)) {
        const BoundingBox box(p->polyline.points);
        if (p->wall_index == 0) {
            ++outer;
        } else {
            ++inner;
            EXPECT_LT(box.max.x, scaled(11.5)) << "inner walls only under the layer above";
        }
        EXPECT_LE(p->wall_index, 2);
    }
    EXPECT_GT(outer, 0u);
    EXPECT_GT(inner, 0u);
    EXPECT_TRUE(fill_contains(r, Point(scaled(15.), scaled(5.))));
    EXPECT_TRUE(fill_contains(r, Point(scaled(5.), scaled(5.))));
    EXPECT_TRUE(fill_contains(r, Point(scaled(19.), scaled(5.)))) << "the top area reaches the outer wall";
}

// Covered everywhere: the one-wall first pass is replaced by all the walls.
TEST(VariableWidthWalls, CoveredSurfaceWithOneTopWallKeepsAllWalls)
{
    const VariableWidthCase c({rectangle(0, 0, 10, 10)},
                              [](PrintRegionConfig &cfg) { cfg.only_one_wall_top.value = true; });
    std::vector<int> indices;
    for (const ExtrusionLoop *loop : loops_of(c.region->perimeters))
        indices.push_back(loop->wall_index);
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2}));
}

// Without overhang detection, overhang reversal turns every loop of an odd layer.
TEST(VariableWidthWalls, OverhangReversalTurnsTheLoopsOfOddLayers)
{
    auto loops_clockwise = [](size_t walled_layer) {
        LayerStack stack;
        stack.object.wall_generator.value = pgtArachne;
        stack.add_region([](PrintRegionConfig &cfg) {
            variable_width_defaults(cfg);
            cfg.overhang_reverse.value = true;
        });
        for (size_t i = 0; i < 4; ++i)
            stack.add_layer({{square_with_hole(10, 4)}}, layer_height_mm);
        Layer &layer = *stack.layers[walled_layer];
        make_perimeters(layer);
        std::vector<bool> out;
        for (const ExtrusionLoop *loop : loops_of(layer.get_region(0)->perimeters))
            out.push_back(!loop->is_counter_clockwise());
        return out;
    };
    const std::vector<bool> odd = loops_clockwise(1);
    const std::vector<bool> even = loops_clockwise(2);
    ASSERT_EQ(odd.size(), 6u);
    ASSERT_EQ(even.size(), 6u);
    EXPECT_EQ(odd, std::vector<bool>(6, true));
    EXPECT_EQ(even, std::vector<bool>(6, false));
}

// Fuzzy skin on the outer walls: roughened, widths kept positive, the same on every run.
TEST(VariableWidthWalls, FuzzySkinRoughensTheOuterWallsOnly)
{
    auto edit = [](PrintRegionConfig &cfg) {
        cfg.fuzzy_skin.value = fstExternal;
        cfg.fuzzy_skin_mode.value = fsmCombined;
        cfg.fuzzy_skin_thickness.value = 0.3;
        cfg.fuzzy_skin_point_distance.value = 0.5;
    };
    const VariableWidthCase plain({rectangle(0, 0, 10, 10)});
    const VariableWidthCase fuzzy({rectangle(0, 0, 10, 10)}, edit);
    const VariableWidthCase again({rectangle(0, 0, 10, 10)}, edit);
    EXPECT_EQ(dump(*fuzzy.region), dump(*again.region));
    size_t plain_outer = 0, fuzzy_outer = 0, plain_inner = 0, fuzzy_inner = 0;
    for (const ExtrusionPath *p : paths_of(plain.region->perimeters))
        (p->wall_index == 0 ? plain_outer : plain_inner) += p->polyline.points.size();
    for (const ExtrusionPath *p : paths_of(fuzzy.region->perimeters)) {
        (p->wall_index == 0 ? fuzzy_outer : fuzzy_inner) += p->polyline.points.size();
        EXPECT_GT(bead_width_mm(*p), 0.);
    }
    EXPECT_GT(fuzzy_outer, 4 * plain_outer);
    EXPECT_EQ(fuzzy_inner, plain_inner);
}

// A wall over the edge of the layer below: the part beyond it is overhang, the widths pass through the cut.
TEST(VariableWidthWalls, WallOverTheEdgeOfTheLayerBelowIsSplitIntoOverhang)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtArachne;
    stack.add_region([](PrintRegionConfig &cfg) {
        variable_width_defaults(cfg);
        cfg.detect_overhang_wall.value = true;
        cfg.wall_loops.value = 2;
    });
    stack.add_layer({{rectangle(0, 0, 10, 10)}}, layer_height_mm);
    stack.add_layer({{rectangle(0, 0, 10, 10)}}, layer_height_mm);
    Layer &layer = stack.add_layer({{rectangle(0, 0, 20, 10)}}, layer_height_mm);
    stack.add_layer({{rectangle(0, 0, 20, 10)}}, layer_height_mm);
    make_perimeters(layer);
    const LayerRegion &r = *layer.get_region(0);
    size_t overhang = 0, supported = 0;
    for (const ExtrusionPath *p : paths_of(r.perimeters)) {
        const BoundingBox box(p->polyline.points);
        if (p->role() == ExtrusionKind::OverhangWall) {
            ++overhang;
            EXPECT_GT(box.max.x, scaled(10.));
        } else {
            ++supported;
            EXPECT_LT(box.min.x, scaled(10.2));
            EXPECT_GT(bead_width_mm(*p), 0.);
        }
    }
    EXPECT_GT(overhang, 0u);
    EXPECT_GT(supported, 0u);
    for (const ExtrusionLoop *loop : loops_of(r.perimeters)) {
        for (size_t i = 1; i < loop->paths.size(); ++i)
            EXPECT_EQ(loop->paths[i - 1].last_point(), loop->paths[i].first_point());
        EXPECT_EQ(loop->paths.back().last_point(), loop->paths.front().first_point());
    }
}

// An open wall whose end hangs in the air starts at its supported free end, and stays one multipath.
TEST(VariableWidthWalls, OpenWallWithAnOverhangingEndStartsOnTheSupportedEnd)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtArachne;
    stack.add_region([](PrintRegionConfig &cfg) {
        variable_width_defaults(cfg);
        cfg.detect_overhang_wall.value = true;
    });
    stack.add_layer({{rectangle(0, -5, 10, 5)}}, layer_height_mm);
    Layer &layer = stack.add_layer({{rectangle(0, -0.25, 20, 0.25)}}, layer_height_mm);
    stack.add_layer({{rectangle(0, -0.25, 20, 0.25)}}, layer_height_mm);
    make_perimeters(layer);
    std::vector<const ExtrusionMultiPath *> multis;
    std::function<void(const ExtrusionEntityCollection &)> walk = [&](const ExtrusionEntityCollection &c) {
        for (const ExtrusionEntity *e : c.entities) {
            if (const auto *sub = dynamic_cast<const ExtrusionEntityCollection *>(e))
                walk(*sub);
            else if (const auto *m = dynamic_cast<const ExtrusionMultiPath *>(e))
                multis.push_back(m);
        }
    };
    walk(layer.get_region(0)->perimeters);
    ASSERT_EQ(multis.size(), 1u);
    const ExtrusionMultiPath &m = *multis.front();
    ASSERT_GE(m.paths.size(), 2u);
    EXPECT_NE(m.paths.front().role(), ExtrusionKind::OverhangWall);
    EXPECT_EQ(m.paths.back().role(), ExtrusionKind::OverhangWall);
    EXPECT_LT(m.first_point().x, scaled(1.));
    EXPECT_GT(m.last_point().x, scaled(19.));
    for (size_t i = 1; i < m.paths.size(); ++i)
        EXPECT_EQ(m.paths[i - 1].last_point(), m.paths[i].first_point());
}

TEST(VariableWidthClipping, CrossingWidthFollowsTheSubjectEdgeAsAThirdCoordinate)
{
    ClipperLib_Z::IntPoint p(500000, 0, 0);
    zfill_wall_width({0, 0, 400000}, {1000000, 0, 500000}, {500000, -10, 0}, {500000, 10, 0}, p);
    EXPECT_EQ(p.z(), 463713);
    // The edge without widths is skipped for the one that has them.
    ClipperLib_Z::IntPoint q(500000, 0, 0);
    zfill_wall_width({500000, -10, 0}, {500000, 10, 0}, {0, 0, 400000}, {1000000, 0, 500000}, q);
    EXPECT_EQ(q.z(), 463713);
}

TEST(VariableWidthClipping, PiecesKeepTheirWidthsAndCoverTheSubject)
{
    const WidthPath subject{{0, 0, 400000}, {1000000, 0, 400000}, {2000000, 0, 600000}};
    const WidthPaths clip{{{500000, -100000, 0}, {1500000, -100000, 0}, {1500000, 100000, 0}, {500000, 100000, 0}}};
    const WidthPaths inside = clip_variable_width_path(subject, clip, ClipperLib_Z::ctIntersection);
    const WidthPaths outside = clip_variable_width_path(subject, clip, ClipperLib_Z::ctDifference);
    ASSERT_EQ(inside.size(), 1u);
    ASSERT_EQ(outside.size(), 2u);
    double length = 0.;
    for (const WidthPaths *set : {&inside, &outside})
        for (const WidthPath &path : *set) {
            for (size_t i = 1; i < path.size(); ++i)
                length += std::hypot(double(path[i].x() - path[i - 1].x()), double(path[i].y() - path[i - 1].y()));
            for (const ClipperLib_Z::IntPoint &pt : path) {
                EXPECT_GE(pt.z(), 400000);
                EXPECT_LE(pt.z(), 600000);
                if (pt.x() <= 1000000) {
                    EXPECT_EQ(pt.z(), 400000);
                }
            }
        }
    EXPECT_NEAR(length, 2000000., 2.);
}

TEST(VariableWidthClipping, ThickPolylineOfAWidthPathHasTwoWidthsPerSegment)
{
    const ThickPolyline two = thick_polyline_from_width_path({{0, 0, 10}, {5, 0, 20}});
    EXPECT_EQ(two.points.size(), 2u);
    EXPECT_EQ(two.widths, (std::vector<double>{10., 20.}));
    const ThickPolyline three = thick_polyline_from_width_path({{0, 0, 10}, {5, 0, 20}, {9, 0, 30}});
    EXPECT_EQ(three.widths, (std::vector<double>{10., 20., 20., 30.}));
    EXPECT_FALSE(three.free_start || three.free_end);
}

TEST(VariableWidthWallSettings, ZeroOptionsStartFromTheOptionDefaults)
{
    PrintConfig print;
    print.nozzle_diameter.values = {0.6, 0.4};
    PrintObjectConfig object;
    object.min_bead_width.value = 0.;
    object.initial_layer_min_bead_width.value = 0.;
    object.min_feature_size.value = 0.;
    object.wall_transition_length.value = 0.;
    object.wall_transition_filter_deviation.value = 0.;
    for (int32_t layer : {0, 3}) {
        const Arachne::WallToolPathSettings s = wall_tool_path_settings_for_layer(layer, object, print);
        EXPECT_FLOAT_EQ(s.min_bead_width, 0.85f * 0.4f);
        EXPECT_FLOAT_EQ(s.min_feature_size, 0.25f * 0.4f);
        EXPECT_FLOAT_EQ(s.transition_length, 0.4f);
        EXPECT_FLOAT_EQ(s.transition_filter_deviation, 0.25f * 0.4f);
    }
    object.min_bead_width.value = 50.;
    EXPECT_FLOAT_EQ(wall_tool_path_settings_for_layer(3, object, print).min_bead_width, 0.2f);
}
