// Fuzzy skin: the resamplers, the selection of walls, settings that cannot
// sample, and reproducible draws.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "WallsTestSupport.hpp"
#include "core/walls/FuzzySkin.hpp"
#include "core/walls/LayerWalls.hpp"

using namespace Lamvex;
using namespace Lamvex::WallsTest;
using namespace Lamvex::Feature::FuzzySkin;

namespace {

FuzzySkinSettings settings_of(FuzzySkinType type, double thickness_mm, double distance_mm)
{
    FuzzySkinSettings s;
    s.type = type;
    s.thickness = mm(thickness_mm);
    s.point_distance = mm(distance_mm);
    return s;
}

Polygon square(double side) { return rectangle(0, 0, side, side).contour; }

double distance_to_outline(const Polygon &outline, const Point &p)
{
    double best = std::numeric_limits<double>::infinity();
    for (const Line &l : outline.lines()) {
        const double dx = double(l.b.x - l.a.x), dy = double(l.b.y - l.a.y);
        const double t = std::clamp(((p.x - l.a.x) * dx + (p.y - l.a.y) * dy) / (dx * dx + dy * dy), 0., 1.);
        best =
            std::min(best, std::hypot(double(p.x) - (double(l.a.x) + t * dx), double(p.y) - (double(l.a.y) + t * dy)));
    }
    return best;
}

// A junction of a variable-width line, as the resampler reads it.
struct Junction
{
    Point position;
    coord_t width = 0;
    size_t inset_index = 0;
};

void fuzzy_region(PrintRegionConfig &cfg)
{
    cfg.wall_loops.value = 2;
    cfg.gap_infill_speed.values = {0.};
    cfg.detect_overhang_wall.value = false;
    cfg.only_one_wall_top.value = false;
    cfg.fuzzy_skin.value = fstAll;
    cfg.fuzzy_skin_thickness.value = 0.3;
    cfg.fuzzy_skin_point_distance.value = 0.8;
}

Points wall_points(const std::function<void(PrintRegionConfig &)> &edit, size_t layers = 2)
{
    LayerStack stack;
    stack.object.wall_generator.value = pgtClassic;
    stack.add_region(edit);
    Layer *layer = nullptr;
    for (size_t i = 0; i < layers; ++i)
        layer = &stack.add_layer({{square_with_hole(12, 4)}});
    make_perimeters(*layer);
    Points pts;
    layer->get_region(0)->perimeters.append_points(pts);
    return pts;
}

} // namespace

TEST(FuzzySkin, SquareOfTenMillimetresGetsAboutFortyDisplacedSamples)
{
    const Polygon input = square(10.);
    FuzzyRandomEngine engine(7);
    Points pts = input.points;
    fuzzify_points(pts, true, 0.3, settings_of(fstAll, 0.3, 1.), engine);
    EXPECT_GT(pts.size(), 32u);
    EXPECT_LT(pts.size(), 50u);
    for (const Point &p : pts) {
        EXPECT_TRUE(std::find(input.points.begin(), input.points.end(), p) == input.points.end());
        EXPECT_LE(distance_to_outline(input, p), double(mm(0.3)) + 2.);
    }
}

TEST(FuzzySkin, ShortOpenRunStaysAsItWas)
{
    Points run{{0, 0}, {mm(0.1), 0}};
    FuzzyRandomEngine engine(1);
    fuzzify_points(run, false, 0., settings_of(fstAll, 0.3, 5.), engine);
    EXPECT_EQ(run, (Points{{0, 0}, {mm(0.1), 0}}));
}

// A point distance of 0 is allowed by the option; the sampler never advanced and the slice hung.
TEST(FuzzySkin, PointDistanceZeroSwitchesFuzzySkinOff)
{
    FuzzySkinSettings s = settings_of(fstAll, 0.3, 0.);
    EXPECT_FALSE(s.usable(0.01));
    Points pts = square(10.).points;
    FuzzyRandomEngine engine(1);
    fuzzify_points(pts, true, 0., s, engine);
    EXPECT_EQ(pts, square(10.).points);

    const Points smooth = wall_points([](PrintRegionConfig &cfg) {
        fuzzy_region(cfg);
        cfg.fuzzy_skin.value = fstNone;
    });
    const Points zero = wall_points([](PrintRegionConfig &cfg) {
        fuzzy_region(cfg);
        cfg.fuzzy_skin_point_distance.value = 0.;
    });
    EXPECT_EQ(zero, smooth);
}

// A feature size of 0 made the coherent noise's frequency infinite and its values NaN.
TEST(FuzzySkin, FeatureSizeZeroSwitchesCoherentNoiseOff)
{
    FuzzySkinSettings s = settings_of(fstAll, 0.3, 0.8);
    s.noise_type = ntPerlin;
    s.scale = 0.;
    EXPECT_FALSE(s.usable(0.01));
    s.noise_type = ntClassic;
    EXPECT_TRUE(s.usable(0.01)); // uniform noise has no feature size

    const Points smooth = wall_points([](PrintRegionConfig &cfg) {
        fuzzy_region(cfg);
        cfg.fuzzy_skin.value = fstNone;
    });
    for (const NoiseType noise : {ntPerlin, ntBillow, ntRidgedMulti, ntVoronoi}) {
        const Points zero = wall_points([&](PrintRegionConfig &cfg) {
            fuzzy_region(cfg);
            cfg.fuzzy_skin_noise_type.value = noise;
            cfg.fuzzy_skin_scale.value = 0.;
        });
        EXPECT_EQ(zero, smooth) << int(noise);
    }
}

TEST(FuzzySkin, SettingsThatCannotSampleSwitchFuzzySkinOff)
{
    EXPECT_FALSE(settings_of(fstAll, 0.3, 0.005).usable(0.001));
    EXPECT_FALSE(settings_of(fstAll, 0.3, 0.05).usable(0.1));
    EXPECT_TRUE(settings_of(fstAll, 0.3, 0.05).usable(0.01));
    // Octave counts the noise library refuses with an exception of its own.
    FuzzySkinSettings s = settings_of(fstAll, 0.3, 0.5);
    s.noise_type = ntPerlin;
    s.octaves = 0;
    EXPECT_FALSE(s.usable(0.01));
    s.octaves = 31;
    EXPECT_FALSE(s.usable(0.01));
    s.octaves = 4;
    EXPECT_TRUE(s.usable(0.01));
}

TEST(FuzzySkin, CoherentNoiseStaysFiniteAndWithinTheThickness)
{
    for (const NoiseType noise : {ntPerlin, ntBillow, ntRidgedMulti, ntVoronoi}) {
        FuzzySkinSettings s = settings_of(fstAll, 0.2, 0.5);
        s.noise_type = noise;
        s.scale = 2.;
        s.octaves = 4;
        Points pts = square(10.).points;
        FuzzyRandomEngine engine(3);
        fuzzify_points(pts, true, 1.0, s, engine);
        EXPECT_GT(pts.size(), 60u) << int(noise);
        for (const Point &p : pts)
            // Multi-octave and cell noise run somewhat beyond [-1, 1].
            EXPECT_LE(distance_to_outline(square(10.), p), double(mm(0.2)) * 4.) << int(noise);
    }
}

TEST(FuzzySkin, SameInputGivesTheSameWalls)
{
    const auto edit = [](PrintRegionConfig &cfg) { fuzzy_region(cfg); };
    const Points a = wall_points(edit);
    const Points b = wall_points(edit);
    EXPECT_EQ(a, b);
    const Points smooth = wall_points([](PrintRegionConfig &cfg) {
        fuzzy_region(cfg);
        cfg.fuzzy_skin.value = fstNone;
    });
    EXPECT_NE(a, smooth);
    // Another layer draws other numbers.
    EXPECT_NE(wall_points(edit, 3), a);
}

TEST(FuzzySkin, SeedDependsOnEveryIdentity)
{
    const uint32_t base = fuzzy_skin_seed(1, 2, 3);
    EXPECT_EQ(base, fuzzy_skin_seed(1, 2, 3));
    EXPECT_NE(base, fuzzy_skin_seed(2, 2, 3));
    EXPECT_NE(base, fuzzy_skin_seed(1, 3, 3));
    EXPECT_NE(base, fuzzy_skin_seed(1, 2, 4));
    FuzzyRandomEngine engine(base);
    for (int i = 0; i < 1000; ++i) {
        const double u = uniform_random_unit(engine);
        EXPECT_GE(u, 0.);
        EXPECT_LT(u, 1.);
    }
}

TEST(FuzzySkin, SelectionTable)
{
    struct Row
    {
        FuzzySkinType type;
        bool first_layer;
        int layer;
        size_t perimeter;
        bool contour;
        bool applies;
    };
    // clang-format off
    const Row rows[] = {
        {fstNone,     true,  3, 0, true,  false},
        {fstExternal, false, 0, 0, true,  false},
        {fstExternal, true,  0, 0, true,  true},
        {fstExternal, false, 1, 0, true,  true},
        {fstExternal, false, 1, 0, false, false},
        {fstExternal, false, 1, 1, true,  false},
        {fstAll,      false, 1, 0, false, true},
        {fstAll,      false, 1, 1, true,  false},
        {fstAllWalls, false, 1, 1, false, true},
        {fstAllWalls, false, 0, 1, false, false},
    };
    // clang-format on
    for (const Row &r : rows) {
        FuzzySkinSettings s = settings_of(r.type, 0.3, 0.8);
        s.first_layer = r.first_layer;
        EXPECT_EQ(s.applies(r.layer, r.perimeter, r.contour), r.applies)
            << int(r.type) << " " << r.first_layer << " " << r.layer << " " << r.perimeter << " " << r.contour;
    }
}

// Widths of variable-width junctions reached 0 in the extrusion modes and the slice failed.
TEST(FuzzySkin, JunctionWidthsNeverDropBelowTheLeastBeadWidth)
{
    const coord_t min_width = mm(0.2);
    for (const FuzzySkinMode mode : {fsmExtrusion, fsmCombined}) {
        std::vector<Junction> line{{{0, 0}, mm(0.25), 0}, {{mm(20), 0}, mm(0.25), 0}};
        FuzzySkinSettings s = settings_of(fstAll, 1.0, 0.3); // noise far larger than the width
        s.mode = mode;
        FuzzyRandomEngine engine(11);
        fuzzify_junctions(line, 0., s, min_width, engine);
        ASSERT_GT(line.size(), 30u) << int(mode);
        for (const Junction &j : line) {
            EXPECT_GE(j.width, min_width) << int(mode);
            if (mode == fsmExtrusion) {
                EXPECT_EQ(j.position.y, 0) << "extrusion mode never moves a junction";
            } else {
                // One bead edge stays on the input path: the centre moves by half the width change.
                EXPECT_NEAR(double(j.position.y), (double(j.width) - double(mm(0.25))) / 2., 2.);
            }
        }
    }
}

TEST(FuzzySkin, DisplacementModeKeepsWidths)
{
    std::vector<Junction> line{{{0, 0}, mm(0.4), 1}, {{mm(10), 0}, mm(0.4), 1}};
    FuzzyRandomEngine engine(5);
    fuzzify_junctions(line, 0., settings_of(fstAllWalls, 0.2, 0.5), mm(0.1), engine);
    ASSERT_GT(line.size(), 10u);
    for (const Junction &j : line) {
        EXPECT_EQ(j.width, mm(0.4));
        EXPECT_EQ(j.inset_index, 1u);
        EXPECT_LE(std::abs(j.position.y), mm(0.2) + 1);
    }
}

// With two settings groups only the stretch inside the applicable group's area changes; it enters and leaves
// at exact points of the wall.
TEST(FuzzySkin, OnlyTheAreaOfAnApplicableGroupIsRoughened)
{
    const Polygon wall = square(10.);
    FuzzySkinAreas areas;
    areas.emplace_back(settings_of(fstNone, 0.3, 0.5), ExPolygons{rectangle(-1, -1, 5, 11)});
    areas.emplace_back(settings_of(fstAll, 0.3, 0.5), ExPolygons{rectangle(5, -1, 11, 11)});
    FuzzyRandomEngine engine(9);
    const Polygon out = fuzzify_wall_polygon(wall, areas, 1, 0.2, 0, true, engine);
    size_t moved = 0;
    for (const Point &p : out.points) {
        const double d = distance_to_outline(wall, p);
        if (p.x < mm(4.99)) {
            EXPECT_LT(d, 1.) << p.x << "," << p.y;
        }
        if (d > 1.) {
            ++moved;
            EXPECT_GT(p.x, mm(4.7));
        }
    }
    EXPECT_GT(moved, 20u);
    // The corners of the smooth side are kept.
    EXPECT_NE(std::find(out.points.begin(), out.points.end(), Point(0, 0)), out.points.end());
    EXPECT_NE(std::find(out.points.begin(), out.points.end(), Point(0, mm(10))), out.points.end());
}

TEST(FuzzySkin, SplitOfAWallMarksCrossingsAndStretches)
{
    const Points path{{0, 0}, {mm(10), 0}};
    const std::vector<WallSplitPoint> open = split_wall_by_areas(path, {rectangle(4, -1, 6, 1)}, false);
    ASSERT_EQ(open.size(), 4u);
    EXPECT_EQ(open[0].position, Point(0, 0));
    EXPECT_FALSE(open[0].inside);
    EXPECT_EQ(open[0].index, 0);
    EXPECT_EQ(open[1].position, Point(mm(4), 0));
    EXPECT_TRUE(open[1].inside);
    EXPECT_EQ(open[1].index, ~int64_t(0));
    EXPECT_EQ(open[2].position, Point(mm(6), 0));
    EXPECT_FALSE(open[2].inside);
    EXPECT_EQ(open[3].position, Point(mm(10), 0));
    EXPECT_EQ(open[3].index, 1);

    // A closed square half inside: every corner once, two crossings, no repeated first point.
    const std::vector<WallSplitPoint> closed =
        split_wall_by_areas(square(10.).points, {rectangle(5, -1, 11, 11)}, true);
    EXPECT_EQ(closed.size(), 6u);
    size_t inside = 0;
    for (const WallSplitPoint &s : closed)
        inside += s.inside ? 1 : 0;
    EXPECT_EQ(inside, 3u); // the crossing at y = 0, the corner (10, 0) and the corner (10, 10)
}

namespace {

struct WallLine
{
    size_t inset_index = 0;
    std::vector<Junction> junctions;
};

} // namespace

TEST(FuzzySkin, VariableWidthLineIsRoughenedOnlyInsideTheArea)
{
    WallLine line;
    for (int i = 0; i <= 10; ++i)
        line.junctions.push_back({{mm(i), 0}, mm(0.4), 0});
    const std::vector<Junction> input = line.junctions;
    FuzzySkinAreas areas;
    areas.emplace_back(settings_of(fstNone, 0.3, 0.3), ExPolygons{rectangle(-1, -1, 4, 1)});
    areas.emplace_back(settings_of(fstAll, 0.3, 0.3), ExPolygons{rectangle(4, -1, 7, 1)});
    FuzzyRandomEngine engine(2);
    fuzzify_wall_line(line, areas, 1, 0.2, true, mm(0.2), engine);
    ASSERT_GT(line.junctions.size(), input.size());
    EXPECT_EQ(line.junctions.front().position, input.front().position);
    EXPECT_EQ(line.junctions.back().position, input.back().position);
    size_t moved = 0;
    for (const Junction &j : line.junctions) {
        if (j.position.x < mm(3.99) || j.position.x > mm(7.01)) {
            EXPECT_EQ(j.position.y, 0);
        }
        moved += j.position.y != 0 ? 1 : 0;
    }
    EXPECT_GT(moved, 5u);

    // A group that does not apply leaves the line alone.
    WallLine inner;
    inner.inset_index = 1;
    inner.junctions = input;
    fuzzify_wall_line(inner, areas, 1, 0.2, true, mm(0.2), engine);
    EXPECT_EQ(inner.junctions.size(), input.size());
}
