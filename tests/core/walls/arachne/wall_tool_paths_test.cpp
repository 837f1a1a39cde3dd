// Variable-width walls checked against GEOS: the bead footprints (each line
// buffered by half its width) must cover the region between the outline and
// the inner contour, lines must stay inside the region, widths must stay
// within the strategy's bounds, and a run must repeat exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <cmath>
#include <string>
#include <vector>

#include "core/printconfig/PrintConfig.hpp"
#include "core/utils/Exception.hpp"
#include "core/walls/arachne/WallOrder.hpp"
#include "core/walls/arachne/WallToolPaths.hpp"
#include "support/GeosOracle.hpp"

namespace {

using namespace Lamvex;
using namespace Lamvex::Arachne;

// Sides of the polygons that approximate the round ends of a bead.
constexpr int circle_sides = 16;

// The area one line deposits: the hull of two discs around the ends of every segment.
GEOSGeometry *line_footprint(GEOSContextHandle_t h, const ExtrusionLine &line)
{
    std::vector<GEOSGeometry *> parts;
    const size_t n = line.junctions.size();
    const size_t segments = line.closed ? n : (n == 0 ? 0 : n - 1);
    for (size_t i = 0; i < segments; ++i) {
        const ExtrusionJunction &a = line.junctions[i], &b = line.junctions[(i + 1) % n];
        GEOSCoordSequence *seq = GEOSCoordSeq_create_r(h, 2 * circle_sides, 2);
        for (int k = 0; k < circle_sides; ++k) {
            const double ang = 2. * M_PI * k / circle_sides;
            GEOSCoordSeq_setXY_r(h, seq, unsigned(k), double(a.position.x) + std::cos(ang) * double(a.width) / 2.,
                                 double(a.position.y) + std::sin(ang) * double(a.width) / 2.);
            GEOSCoordSeq_setXY_r(h, seq, unsigned(circle_sides + k),
                                 double(b.position.x) + std::cos(ang) * double(b.width) / 2.,
                                 double(b.position.y) + std::sin(ang) * double(b.width) / 2.);
        }
        GEOSGeometry *multipoint = GEOSGeom_createLineString_r(h, seq);
        GEOSGeometry *hull = GEOSConvexHull_r(h, multipoint);
        GEOSGeom_destroy_r(h, multipoint);
        parts.push_back(hull);
    }
    if (parts.empty())
        return GEOSGeom_createEmptyPolygon_r(h);
    GEOSGeometry *coll = GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size()));
    GEOSGeometry *u = GEOSUnaryUnion_r(h, coll);
    GEOSGeom_destroy_r(h, coll);
    return u;
}

struct Coverage
{
    double target_area = 0.;    // region minus inner contour
    double uncovered = 0.;      // fraction of the target no bead covers
    double doubly_covered = 0.; // fraction of the target covered by two different lines
    double outside_lines = 0.;  // total length of centre lines outside the region (scaled units)
};

Coverage measure(const Polygons &outline, const Polygons &inner, const VariableWidthLines &lines)
{
    Test::Geos g;
    Coverage c;
    GEOSGeometry *region = g.even_odd_region(outline);
    GEOSGeometry *inner_region = g.even_odd_region(inner);
    GEOSGeometry *target = GEOSDifference_r(g.h, region, inner_region);
    c.target_area = g.area(target);

    std::vector<GEOSGeometry *> footprints;
    double sum = 0.;
    GEOSGeometry *slack = GEOSBuffer_r(g.h, region, double(scaled(0.001)), 8);
    for (const ExtrusionLines &inset : lines)
        for (const ExtrusionLine &line : inset) {
            GEOSGeometry *f = line_footprint(g.h, line);
            sum += g.area(f);
            footprints.push_back(f);
            if (line.junctions.size() >= 2) {
                Points centre;
                for (const ExtrusionJunction &j : line.junctions)
                    centre.push_back(j.position);
                GEOSGeometry *ls = g.line(centre);
                GEOSGeometry *out = GEOSDifference_r(g.h, ls, slack);
                double len = 0.;
                GEOSLength_r(g.h, out, &len);
                c.outside_lines += len;
                GEOSGeom_destroy_r(g.h, out);
                GEOSGeom_destroy_r(g.h, ls);
            }
        }
    GEOSGeometry *covered = nullptr;
    if (footprints.empty()) {
        covered = GEOSGeom_createEmptyPolygon_r(g.h);
    } else {
        GEOSGeometry *coll =
            GEOSGeom_createCollection_r(g.h, GEOS_GEOMETRYCOLLECTION, footprints.data(), unsigned(footprints.size()));
        covered = GEOSUnaryUnion_r(g.h, coll);
        GEOSGeom_destroy_r(g.h, coll);
    }
    GEOSGeometry *covered_target = GEOSIntersection_r(g.h, covered, target);
    GEOSGeometry *missing = GEOSDifference_r(g.h, target, covered);
    if (c.target_area > 0.) {
        c.uncovered = g.area(missing) / c.target_area;
        c.doubly_covered = std::max(0., sum - g.area(covered)) / c.target_area;
    }
    for (GEOSGeometry *x : {region, inner_region, target, slack, covered, covered_target, missing})
        GEOSGeom_destroy_r(g.h, x);
    return c;
}

Polygon rect(double x0, double y0, double x1, double y1)
{
    Polygon p;
    p.points = {Point(scaled(x0), scaled(y0)), Point(scaled(x1), scaled(y0)), Point(scaled(x1), scaled(y1)),
                Point(scaled(x0), scaled(y1))};
    return p;
}

Polygon reversed(Polygon p)
{
    std::reverse(p.points.begin(), p.points.end());
    return p;
}

Polygon circle(double cx, double cy, double r, int n)
{
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * M_PI * i / n;
        p.points.emplace_back(scaled(cx + r * std::cos(a)), scaled(cy + r * std::sin(a)));
    }
    return p;
}

Polygon star(double cx, double cy, double r_out, double r_in, int tips)
{
    Polygon p;
    for (int i = 0; i < 2 * tips; ++i) {
        const double a = M_PI * i / tips;
        const double r = i % 2 == 0 ? r_out : r_in;
        p.points.emplace_back(scaled(cx + r * std::cos(a)), scaled(cy + r * std::sin(a)));
    }
    return p;
}

struct Shape
{
    std::string name;
    Polygons outline;
    // Largest fraction of the wall area that may stay uncovered, and that may be covered twice.
    double max_uncovered;
    double max_doubly_covered;
};

std::vector<Shape> shapes()
{
    Polygon wedge;
    wedge.points = {Point(0, 0), Point(scaled(20.), scaled(-2.)), Point(scaled(20.), scaled(2.))};
    // clang-format off
    return {
        {"square", {rect(0, 0, 10, 10)}, 0.01, 0.01},
        {"wedge", {wedge}, 0.08, 0.01},
        {"ring", {circle(0, 0, 8, 96), reversed(circle(0, 0, 5, 72))}, 0.02, 0.01},
        {"star", {star(0, 0, 10, 4, 5)}, 0.05, 0.01},
        {"strip_0_3", {rect(0, 0, 20, 0.3)}, 0.02, 0.01},
        {"strip_0_5", {rect(0, 0, 20, 0.5)}, 0.02, 0.01},
        {"strip_0_8", {rect(0, 0, 20, 0.8)}, 0.02, 0.01},
        {"strip_1_2", {rect(0, 0, 20, 1.2)}, 0.02, 0.01},
        // Width 0.4 to 1.6 mm around a closed central loop: the bead count changes along the loop, and where
        // it does the ends of the lines overlap.
        {"eccentric_ring", {circle(0, 0, 5, 120), reversed(circle(0.6, 0, 4, 100))}, 0.03, 0.04},
        {"holes", {rect(0, 0, 30, 20), reversed(rect(3, 3, 8, 8)), reversed(circle(20, 10, 4, 64)),
                   reversed(rect(10, 14, 26, 15.2))}, 0.02, 0.01},
    };
    // clang-format on
}

constexpr double layer_height = 0.2;
const coord_t bead_width = 450000; // 0.45 mm

class WallToolPathsShapes : public ::testing::TestWithParam<std::tuple<size_t, size_t>>
{};

TEST_P(WallToolPathsShapes, WallsCoverTheRegionInsideTheOutline)
{
    const Shape shape = shapes()[std::get<0>(GetParam())];
    const size_t walls = std::get<1>(GetParam());
    const WallToolPathSettings settings;
    WallToolPaths generator(shape.outline, bead_width, bead_width, walls, 0, layer_height, settings);
    const VariableWidthLines lines = generator.tool_paths();
    const Polygons inner = generator.inner_outline();
    ASSERT_FALSE(lines.empty()) << shape.name;

    const Coverage c = measure(shape.outline, inner, lines);
    SCOPED_TRACE(shape.name + " with " + std::to_string(walls) + " walls");
    EXPECT_LT(c.uncovered, shape.max_uncovered);
    EXPECT_LT(c.doubly_covered, shape.max_doubly_covered);
    EXPECT_LT(c.outside_lines, double(scaled(0.01)));

    // Widths stay within what the strategy chain can produce: nothing below the narrowest bead a thin feature
    // may get (transitions blend down to it) and nothing above twice the optimal width.
    for (const ExtrusionLines &inset : lines)
        for (const ExtrusionLine &line : inset) {
            EXPECT_GE(line.junctions.size(), 2u);
            for (const ExtrusionJunction &j : line.junctions) {
                EXPECT_GT(j.width, 0);
                EXPECT_LE(j.width, 2 * bead_width);
                EXPECT_LT(j.inset_index, walls);
            }
        }

    // The same input gives the same output.
    WallToolPaths again(shape.outline, bead_width, bead_width, walls, 0, layer_height, settings);
    const VariableWidthLines lines2 = again.tool_paths();
    ASSERT_EQ(lines.size(), lines2.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), lines2[i].size());
        for (size_t k = 0; k < lines[i].size(); ++k) {
            EXPECT_EQ(lines[i][k].junctions, lines2[i][k].junctions);
            EXPECT_EQ(lines[i][k].closed, lines2[i][k].closed);
            EXPECT_EQ(lines[i][k].odd, lines2[i][k].odd);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WallToolPathsShapes,
                         ::testing::Combine(::testing::Range<size_t>(0, shapes().size()),
                                            ::testing::Range<size_t>(1, 5)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>> &param_info) {
                             return shapes()[std::get<0>(param_info.param)].name + "_" +
                                    std::to_string(std::get<1>(param_info.param)) + "_walls";
                         });

TEST_P(WallToolPathsShapes, EveryWallIsOrderedOnceAndAfterTheWallsItWaitsFor)
{
    const Shape shape = shapes()[std::get<0>(GetParam())];
    const size_t walls = std::get<1>(GetParam());
    WallToolPaths generator(shape.outline, bead_width, bead_width, walls, 0, layer_height, WallToolPathSettings{});
    const VariableWidthLines &lines = generator.tool_paths();
    size_t total = 0;
    for (const ExtrusionLines &inset : lines)
        total += inset.size();
    for (const WallSequence sequence : {wsInnerOuter, wsOuterInner, wsInnerOuterInner}) {
        const std::vector<OrderedWall> order = order_variable_width_walls(lines, sequence, 1, bead_width, bead_width);
        ASSERT_EQ(order.size(), total);
        std::map<const ExtrusionLine *, size_t> position;
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_TRUE(position.emplace(order[i].line, i).second) << "a wall is ordered twice";
        if (sequence == wsInnerOuterInner)
            continue;
        std::vector<const ExtrusionLine *> all;
        for (const ExtrusionLines &inset : lines)
            for (const ExtrusionLine &line : inset)
                all.push_back(&line);
        for (const LineOrderPair &p : get_region_order(all, sequence == wsOuterInner))
            EXPECT_LT(position[p.first], position[p.second]);
    }
}

TEST(WallToolPathSettings, PercentagesAreOfTheSmallestNozzle)
{
    PrintObjectConfig object_config;
    PrintConfig print_config;
    print_config.nozzle_diameter.values = {0.6, 0.4};
    object_config.min_bead_width.value = 50.;
    object_config.initial_layer_min_bead_width.value = 85.;
    object_config.min_feature_size.value = 0.;
    object_config.wall_transition_length.value = 100.;
    object_config.wall_transition_filter_deviation.value = 25.;
    object_config.wall_transition_angle.value = 12.;
    object_config.wall_distribution_count.value = 2;
    object_config.min_length_factor.value = 0.;
    WallToolPathSettings given;
    given.min_feature_size = 0.123f;
    const WallToolPathSettings s1 = make_wall_tool_path_settings(1, object_config, print_config, given);
    EXPECT_FLOAT_EQ(s1.min_bead_width, 0.2f);
    EXPECT_FLOAT_EQ(s1.min_feature_size, 0.123f);
    EXPECT_FLOAT_EQ(s1.transition_length, 0.4f);
    EXPECT_FLOAT_EQ(s1.transition_filter_deviation, 0.1f);
    EXPECT_FLOAT_EQ(s1.transition_angle_degrees, 12.f);
    EXPECT_EQ(s1.distribution_count, 2);
    EXPECT_FLOAT_EQ(s1.min_length_factor, 0.5f);
    EXPECT_FALSE(s1.top_or_bottom_layer);
    const WallToolPathSettings s0 = make_wall_tool_path_settings(0, object_config, print_config, given);
    EXPECT_FLOAT_EQ(s0.min_bead_width, 0.34f);
}

TEST(WallToolPaths, NoWallsLeaveTheOutlineAsTheInnerOutline)
{
    const Polygons outline{rect(0, 0, 10, 10)};
    WallToolPaths generator(outline, bead_width, bead_width, 0, 0, layer_height, WallToolPathSettings{});
    EXPECT_TRUE(generator.tool_paths().empty());
    ASSERT_EQ(generator.inner_outline().size(), 1u);
    EXPECT_EQ(generator.inner_outline()[0].points, outline[0].points);
}

TEST(WallToolPaths, HairlineOutlineVanishes)
{
    WallToolPaths generator({rect(0, 0, 10, 0.02)}, bead_width, bead_width, 2, 0, layer_height, WallToolPathSettings{});
    EXPECT_TRUE(generator.tool_paths().empty());
    EXPECT_FALSE(generator.generated());
    EXPECT_TRUE(generator.inner_outline().empty());
}

// The strategies divide by the optimal width: a zero width is refused up front.
TEST(WallToolPaths, ZeroBeadWidthIsRefused)
{
    EXPECT_THROW(WallToolPaths({rect(0, 0, 10, 10)}, 0, bead_width, 2, 0, layer_height, WallToolPathSettings{}),
                 InvalidArgument);
    EXPECT_THROW(WallToolPaths({rect(0, 0, 10, 10)}, bead_width, 0, 2, 0, layer_height, WallToolPathSettings{}),
                 InvalidArgument);
    EXPECT_THROW(WallToolPaths({rect(0, 0, 10, 10)}, bead_width, bead_width, 2, 0, 0., WallToolPathSettings{}),
                 InvalidArgument);
}

// An inner bead width of 1 unit leaves the stitcher without a grid cell size; the lines stay unjoined.
TEST(WallToolPaths, InnerBeadWidthBelowTwoUnitsDoesNotStop)
{
    WallToolPaths generator({rect(0, 0, 2, 2)}, bead_width, 1, 1, 0, layer_height, WallToolPathSettings{});
    EXPECT_NO_THROW(generator.tool_paths());
}

// Repeated and coincident outline points give Voronoi point sources at the same place.
TEST(WallToolPaths, CoincidentOutlinePointsStayInside)
{
    Polygon p = rect(0, 0, 10, 10);
    p.points.insert(p.points.begin() + 1, p.points[1]);
    p.points.insert(p.points.begin() + 3, p.points[3]);
    const Polygons outline{p, reversed(rect(2, 2, 5, 5)), reversed(rect(5, 5, 8, 8))};
    WallToolPaths generator(outline, bead_width, bead_width, 3, 0, layer_height, WallToolPathSettings{});
    const VariableWidthLines lines = generator.tool_paths();
    ASSERT_FALSE(lines.empty());
    const Coverage c = measure(outline, generator.inner_outline(), lines);
    EXPECT_LT(c.outside_lines, double(scaled(0.01)));
    EXPECT_LT(c.uncovered, 0.02);
}

// Cross products of coordinates a metre from the origin overflow 64-bit sums.
TEST(WallToolPaths, OutlineBeyondOneMetreKeepsItsWalls)
{
    const Polygons outline{rect(-750, -750, 750, 750), reversed(rect(-740, -740, 740, 740))};
    WallToolPaths generator(outline, bead_width, bead_width, 2, 0, layer_height, WallToolPathSettings{});
    const VariableWidthLines lines = generator.tool_paths();
    ASSERT_EQ(lines.size(), 2u);
    const Coverage c = measure(outline, generator.inner_outline(), lines);
    EXPECT_LT(c.outside_lines, double(scaled(0.01)));
    EXPECT_LT(c.uncovered, 0.01);
}

// An outline wider than the skeleton's coordinate range is refused before the preparation walks its edges
// cell by cell (which took minutes for a 10 m outline).
TEST(WallToolPaths, OutlineBeyondTheSkeletonRangeGivesNoWalls)
{
    WallToolPaths generator({rect(0, 0, 10000, 10000)}, bead_width, bead_width, 2, 0, layer_height,
                            WallToolPathSettings{});
    EXPECT_TRUE(generator.tool_paths().empty());
    EXPECT_FALSE(generator.generated());
}

TEST(WallToolPaths, ParallelRunsGiveTheSerialResult)
{
    const std::vector<Shape> table = shapes();
    std::vector<VariableWidthLines> serial;
    for (const Shape &s : table)
        serial.push_back(
            WallToolPaths(s.outline, bead_width, bead_width, 3, 0, layer_height, WallToolPathSettings{}).tool_paths());
    std::vector<VariableWidthLines> parallel(table.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < table.size(); ++t)
        threads.emplace_back([&, t] {
            WallToolPaths generator(table[t].outline, bead_width, bead_width, 3, 0, layer_height,
                                    WallToolPathSettings{});
            parallel[t] = generator.tool_paths();
        });
    for (std::thread &th : threads)
        th.join();
    for (size_t t = 0; t < table.size(); ++t) {
        ASSERT_EQ(serial[t].size(), parallel[t].size()) << table[t].name;
        for (size_t i = 0; i < serial[t].size(); ++i) {
            ASSERT_EQ(serial[t][i].size(), parallel[t][i].size());
            for (size_t k = 0; k < serial[t][i].size(); ++k)
                EXPECT_EQ(serial[t][i][k].junctions, parallel[t][i][k].junctions);
        }
    }
}

TEST(WallToolPaths, ShortOpenOddLinesAreMeasuredWithTheirClosingSegment)
{
    WallToolPathSettings settings;
    settings.min_length_factor = 1.f;
    WallToolPaths generator({rect(0, 0, 10, 10)}, bead_width, bead_width, 1, 0, layer_height, settings);
    ExtrusionLine odd(0, true);
    // 0.1 mm apart: 0.2 mm with the closing segment, below a minimum of 0.3 mm.
    odd.junctions = {{Point(0, 0), 300000, 0}, {Point(100000, 0), 300000, 0}};
    ExtrusionLine kept = odd;
    kept.junctions[1].position = Point(150000, 0);
    VariableWidthLines lines{{odd, kept}};
    generator.drop_short_odd_lines(lines);
    ASSERT_EQ(lines[0].size(), 1u);
    EXPECT_EQ(lines[0][0].junctions[1].position, Point(150000, 0));
}

} // namespace
