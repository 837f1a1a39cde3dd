// The search tools of the nesting engine (arc-length walk, bounded local
// solver, enclosing circle), the score helpers, and the placer's start corner.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/arrange/Nesting.hpp"
#include "core/arrange/NestingSearch.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;
using namespace Lamvex::nesting;

namespace {

const Points k_open_square = {Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)};
const Points k_closed_square = {Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10), Point(0, 0)};

// A contour of n unit sides along the X axis.
Points straight(size_t n)
{
    Points pts;
    for (size_t i = 0; i <= n; ++i)
        pts.emplace_back(coord_t(i), 0);
    return pts;
}

} // namespace

TEST(ArcLength, PointsAtRelativeDistances)
{
    struct Case
    {
        const char *name;
        Points contour;
        double t;
        Point expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"open square halfway",        k_open_square,   0.5,  Point(10, 5)},
        {"open square end",            k_open_square,   1.0,  Point(0, 10)},
        {"open square wraps",          k_open_square,   1.5,  Point(10, 5)},
        {"open square start",          k_open_square,   0.0,  Point(0, 0)},
        {"on a side's end, not next",  k_closed_square, 0.25, Point(10, 0)},
        {"closed square end",          k_closed_square, 1.0,  Point(0, 0)},
        {"closed square closing side", k_closed_square, 0.875, Point(0, 5)},
        {"no sides",                   Points{Point(7, 7)}, 0.5, Point(0, 0)},
    };
    // clang-format on
    for (const Case &c : cases) {
        ExPolygon e;
        e.contour.points = c.contour;
        const ArcLengthCache cache(e);
        EXPECT_EQ(cache.point_at(c.t), c.expected) << c.name;
    }
    ExPolygon e;
    e.contour.points = k_open_square;
    EXPECT_DOUBLE_EQ(ArcLengthCache(e).perimeter(), 30.);
    e.contour.points = k_closed_square;
    EXPECT_DOUBLE_EQ(ArcLengthCache(e).perimeter(), 40.);
}

TEST(ArcLength, StartPositionsThinOutWithAccuracy)
{
    ExPolygon e;
    e.contour.points = k_open_square;
    ArcLengthCache cache(e);
    EXPECT_EQ(cache.start_positions(), (std::vector<double>{0., 1. / 3, 2. / 3}));
    cache.set_accuracy(0.);
    EXPECT_EQ(cache.start_positions(), (std::vector<double>{0., 1. / 3}));

    // Stride by accuracy and number of sides: the starts after the first are
    // the ends of every stride-th side but the last.
    struct Case
    {
        double accuracy;
        size_t sides;
        size_t stride;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {0.65, 4, 1}, {0.65, 10, 1}, {0.65, 100, 2}, {0.65, 1000, 3},
        {0.3, 4, 2}, {0.3, 1000, 10},
        {1., 1000, 1}, {0., 10, 10},
        // Out of range and NaN are clamped: the stride never becomes 0.
        {2., 100, 1}, {-1., 10, 10}, {std::numeric_limits<double>::quiet_NaN(), 100, 1},
    };
    // clang-format on
    for (const Case &c : cases) {
        ExPolygon line;
        line.contour.points = straight(c.sides);
        ArcLengthCache lc(line);
        lc.set_accuracy(c.accuracy);
        const std::vector<double> starts = lc.start_positions();
        const size_t expected = 1 + (c.sides - 2) / c.stride + 1;
        ASSERT_EQ(starts.size(), expected) << c.accuracy << " " << c.sides;
        if (starts.size() > 2) {
            EXPECT_DOUBLE_EQ(starts[2] - starts[1], double(c.stride) / double(c.sides)) << c.accuracy << " " << c.sides;
        }
    }
}

TEST(ArcLength, HolesHaveTheirOwnLengthsAndStarts)
{
    ExPolygon e;
    e.contour.points = {Point(0, 0), Point(100, 0), Point(100, 100), Point(0, 100), Point(0, 0)};
    e.holes.emplace_back(Points{Point(10, 10), Point(10, 20), Point(20, 20), Point(20, 10), Point(10, 10)});
    e.holes.emplace_back(Points{Point(50, 50), Point(50, 80), Point(80, 50), Point(50, 50)});
    const ArcLengthCache cache(e);
    ASSERT_EQ(cache.number_of_holes(), 2u);
    EXPECT_DOUBLE_EQ(cache.perimeter(), 400.);
    EXPECT_DOUBLE_EQ(cache.perimeter_of_hole(0), 40.);
    EXPECT_DOUBLE_EQ(cache.perimeter_of_hole(1), 60. + std::hypot(30., 30.));
    EXPECT_EQ(cache.start_positions_of_hole(0).size(), 4u);
    EXPECT_EQ(cache.start_positions_of_hole(1).size(), 3u);
    EXPECT_EQ(cache.point_on_hole(0, 0.25), Point(10, 20));
}

TEST(LocalSolver, BoundedMinimisation)
{
    SolverLimits limits = placer_solver_limits(1.f);
    // A parabola with its minimum inside the bounds.
    const std::function<double(const std::vector<double> &)> parabola = [](const std::vector<double> &x) {
        return (x[0] - 0.3) * (x[0] - 0.3);
    };
    SolverResult r = minimise(parabola, {0.9}, {{0., 1.}}, limits);
    EXPECT_NEAR(r.optimum[0], 0.3, 1e-3);
    EXPECT_GE(r.result_code, 0);
    // Closed bounds: a slope ends exactly on the bound.
    const std::function<double(const std::vector<double> &)> slope = [](const std::vector<double> &x) { return x[0]; };
    r = minimise(slope, {0.5}, {{0., 1.}}, limits);
    EXPECT_EQ(r.optimum[0], 0.);
    EXPECT_EQ(r.score, 0.);
    // Two parameters.
    const std::function<double(const std::vector<double> &)> bowl = [](const std::vector<double> &x) {
        return std::abs(x[0] + 0.5) + std::abs(x[1] - 0.25);
    };
    r = minimise(bowl, {0., 0.}, {{-1., 1.}, {-1., 1.}}, limits);
    EXPECT_NEAR(r.optimum[0], -0.5, 1e-3);
    EXPECT_NEAR(r.optimum[1], 0.25, 1e-3);
}

TEST(LocalSolver, StopsErrorsAndLimits)
{
    SolverLimits limits;
    limits.iteration_limit = 1000;
    int calls = 0;
    limits.should_stop = [&] { return calls >= 3; };
    const std::function<double(const std::vector<double> &)> counted = [&](const std::vector<double> &x) {
        ++calls;
        return std::cos(10. * x[0]);
    };
    SolverResult r = minimise(counted, {0.5}, {{0., 1.}}, limits);
    EXPECT_EQ(r.result_code, k_nlopt_forced_stop);
    EXPECT_EQ(calls, 3);

    // An exception of the objective reaches the caller unchanged, through C.
    const std::function<double(const std::vector<double> &)> throwing = [](const std::vector<double> &) -> double {
        throw CanceledException();
    };
    EXPECT_THROW(minimise(throwing, {0.5}, {{0., 1.}}, SolverLimits()), CanceledException);
    EXPECT_THROW(minimise(counted, {0.5, 0.5}, {{0., 1.}}, SolverLimits()), InvalidArgument);
    EXPECT_THROW(minimise(counted, {0.5}, {{1., 0.}}, SolverLimits()), InvalidArgument);
    EXPECT_THROW(minimise(counted, {std::nan("")}, {{0., 1.}}, SolverLimits()), InvalidArgument);
    // A start outside the bounds begins on the nearest bound.
    const std::function<double(const std::vector<double> &)> first_x = [](const std::vector<double> &x) {
        return x[0];
    };
    SolverLimits one;
    one.iteration_limit = 1;
    EXPECT_EQ(minimise(first_x, {7.}, {{0., 1.}}, one).optimum[0], 1.);

    // Evaluation limits of the placer: a tiny accuracy still limits.
    struct Case
    {
        float accuracy;
        unsigned evaluations;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {1.f, 1000}, {0.65f, 650}, {0.0005f, 1}, {0.f, 1}, {5.f, 1000},
        {std::numeric_limits<float>::quiet_NaN(), 1000},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(placer_solver_limits(c.accuracy).iteration_limit, c.evaluations) << c.accuracy;
}

TEST(LocalSolver, EnclosingCircle)
{
    Circle c = enclosing_circle({});
    EXPECT_EQ(c.centre, Point(0, 0));
    EXPECT_EQ(c.radius, 0.);
    c = enclosing_circle({Point(3, 3)});
    EXPECT_EQ(c.centre, Point(2, 2)); // halves truncated, no box to search
    EXPECT_DOUBLE_EQ(c.radius, std::sqrt(2.));
    const Points square = {Point(-1000, -1000), Point(1000, -1000), Point(1000, 1000), Point(-1000, 1000)};
    c = enclosing_circle(square);
    EXPECT_NEAR(c.radius, std::hypot(1000., 1000.), 1.);
    // Identical on every call.
    EXPECT_EQ(enclosing_circle(square).centre, c.centre);
}

TEST(Scores, CornerDistanceAndBedGrowth)
{
    struct CornerCase
    {
        const char *name;
        NestBox box;
        Point reference;
        double expected;
    };
    // clang-format off
    const std::vector<CornerCase> corner = {
        {"right of and above",        {Point(5, 3), Point(15, 10), true},  Point(0, 0), 7. + 5. + 3.},
        {"5 left, 3 above",           {Point(-5, 3), Point(5, 10), true},  Point(0, 0), 7. + 50.},
        {"left and below",            {Point(-5, -3), Point(5, 10), true}, Point(0, 0), 13. + 50. + 30.},
        {"on the reference",          {Point(0, 0), Point(4, 4), true},    Point(0, 0), 4.},
    };
    // clang-format on
    for (const CornerCase &c : corner)
        EXPECT_DOUBLE_EQ(corner_distance(c.box, c.reference), c.expected) << c.name;

    const NestBox bed{Point(0, 0), Point(100, 100), true};
    struct GrowthCase
    {
        const char *name;
        NestBox pile;
        NestBox bed;
        double expected;
    };
    // clang-format off
    const std::vector<GrowthCase> growth = {
        {"inside",       {Point(10, 10), Point(50, 50), true},  bed, 1.5},
        {"sticks out",   {Point(90, 0), Point(110, 100), true}, bed, 1.5 + 1000.},
        {"no pile",      {Point(0, 0), Point(0, 0), false},     bed, 1.5},
        {"unbounded",    {Point(90, 0), Point(110, 100), true}, {Point(-(coord_t(1) << 60), -(coord_t(1) << 60)),
                                                                 Point(coord_t(1) << 60, coord_t(1) << 60), false}, 1.5},
    };
    // clang-format on
    for (const GrowthCase &c : growth)
        EXPECT_DOUBLE_EQ(score_with_bed_growth(c.pile, 1.5, c.bed), c.expected) << c.name;
}

// Start corners and searches: the first item of a plate goes 10 units inside
// the corner the objective draws to; the next one is searched along the free
// region's boundary and ends beside it.
TEST(Placer, FirstItemAtTheStartCornerNextBesideIt)
{
    const Bed bed = recognise_bed({Point(0, 0), Point(100000, 0), Point(100000, 100000), Point(0, 100000)});
    ASSERT_EQ(bed.kind, BedKind::Box);
    struct Case
    {
        const char *name;
        bool seq;
        Point first_max; // where the first item's box corner ends
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"upper right",                   false, Point(99990, 99990)},
        {"lower left, sequential",        true,  Point(10 + 20000, 10 + 10000)},
    };
    // clang-format on
    for (const Case &c : cases) {
        for (bool parallel : {false, true}) {
            std::vector<NestItem> items(2);
            for (NestItem &it : items) {
                it.hull = {Point(0, 0), Point(20000, 0), Point(20000, 10000), Point(0, 10000)};
                it.extruder_ids = {1};
                it.update_shape();
            }
            PackOptions opt;
            opt.do_final_align = false;
            opt.parallel = parallel;
            opt.is_seq_print = c.seq;
            opt.clearance_height_to_rod = 1000.f;
            opt.clearance_height_to_lid = 1000.f;
            pack(items, {}, {}, bed, opt);
            ASSERT_EQ(items[0].bed_id, 0) << c.name;
            ASSERT_EQ(items[1].bed_id, 0) << c.name;
            EXPECT_EQ(items[0].placed_box().max, c.first_max) << c.name;
            EXPECT_FALSE(interiors_overlap(items[0].placed_shape(), items[1].placed_shape())) << c.name;
            // The second item touches the first: the search ends on the
            // boundary of the region, not somewhere in the free space.
            const NestBox a = items[0].placed_box();
            const NestBox b = items[1].placed_box();
            const coord_t gap = std::max({b.min.x - a.max.x, a.min.x - b.max.x, b.min.y - a.max.y, a.min.y - b.max.y});
            EXPECT_LE(gap, 2) << c.name;
        }
    }
}

namespace {

NestItem square_item(coord_t side, std::vector<int> extruders = {1})
{
    NestItem it;
    it.hull = {Point(0, 0), Point(side, 0), Point(side, side), Point(0, side)};
    it.extruder_ids = std::move(extruders);
    it.update_shape();
    return it;
}

const Points k_bed_100k = {Point(0, 0), Point(100000, 0), Point(100000, 100000), Point(0, 100000)};

} // namespace

// Extruder sets that do not nest keep to separate plates unless several
// materials may share one.
TEST(Placer, ExtruderSetsDecidePlateSharing)
{
    struct Case
    {
        const char *name;
        std::vector<int> first;
        std::vector<int> second;
        bool allow_multi;
        int second_plate;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"same extruder",            {1}, {1},    false, 0},
        {"nested sets",              {1}, {1, 2}, false, 0},
        {"apart sets",               {1}, {2},    false, 1},
        {"apart sets, multi allowed", {1}, {2},   true,  0},
    };
    // clang-format on
    const Bed bed = recognise_bed(k_bed_100k);
    for (const Case &c : cases) {
        std::vector<NestItem> items = {square_item(20000, c.first), square_item(10000, c.second)};
        PackOptions opt;
        opt.allow_multi_materials_on_same_plate = c.allow_multi;
        pack(items, {}, {}, bed, opt);
        EXPECT_EQ(items[0].bed_id, 0) << c.name;
        EXPECT_EQ(items[1].bed_id, c.second_plate) << c.name;
    }
}

// Fixed items framing an empty square split the free region into an outer
// piece with a hole and an island: the search walks every contour and the
// item lands in the island, next to the plate's start point at the centre.
TEST(Placer, SearchReachesAnIslandInsideFixedItems)
{
    const Bed bed = recognise_bed(k_bed_100k);
    std::vector<NestItem> fixed;
    auto bar = [&](coord_t x0, coord_t y0, coord_t x1, coord_t y1) {
        NestItem it;
        it.hull = {Point(x0, y0), Point(x1, y0), Point(x1, y1), Point(x0, y1)};
        it.fixed = true;
        it.bed_id = 0;
        it.extruder_ids = {1};
        it.update_shape();
        fixed.push_back(it);
    };
    bar(38000, 38000, 62000, 40000);
    bar(38000, 60000, 62000, 62000);
    bar(38000, 40000, 40000, 60000);
    bar(60000, 40000, 62000, 60000);
    for (float accuracy : {0.f, 0.65f, 1.f}) {
        std::vector<NestItem> items = {square_item(10000)};
        PackOptions opt;
        opt.accuracy = accuracy;
        pack(items, fixed, {}, bed, opt);
        ASSERT_EQ(items[0].bed_id, 0) << accuracy;
        const NestBox b = items[0].placed_box();
        EXPECT_TRUE(b.min.x >= 40000 && b.min.y >= 40000 && b.max.x <= 60000 && b.max.y <= 60000)
            << accuracy << ": " << b.min.x << "," << b.min.y;
        for (const NestItem &f : fixed)
            EXPECT_FALSE(interiors_overlap(f.placed_shape(), items[0].placed_shape())) << accuracy;
    }
}

// A fixed block on the alignment point: the final alignment cannot put the
// pile there, so it moves it to the nearest clear translation, which puts the
// item against the middle of one of the block's sides (the search had left
// it near the bed's centre). The block stays.
TEST(Placer, AlignmentBlockedByFixedItemsTakesTheNearestClearPlace)
{
    const Bed bed = recognise_bed(k_bed_100k);
    NestItem block;
    block.hull = {Point(10000, 10000), Point(50000, 10000), Point(50000, 50000), Point(10000, 50000)};
    block.fixed = true;
    block.bed_id = 0;
    block.extruder_ids = {1};
    block.update_shape();
    const std::vector<NestItem> fixed = {block};
    for (bool parallel : {false, true}) {
        std::vector<NestItem> items = {square_item(10000)};
        PackOptions opt;
        opt.parallel = parallel;
        opt.align_custom = true;
        opt.align_point[0] = 0.3;
        opt.align_point[1] = 0.3;
        pack(items, fixed, {}, bed, opt);
        ASSERT_EQ(items[0].bed_id, 0);
        EXPECT_FALSE(interiors_overlap(items[0].placed_shape(), fixed[0].placed_shape()));
        const Point c = items[0].placed_box().centre();
        const coord_t dx = std::abs(c.x - 30000);
        const coord_t dy = std::abs(c.y - 30000);
        EXPECT_LE(std::min(dx, dy), 1) << c.x << "," << c.y;
        EXPECT_NEAR(double(std::max(dx, dy)), 25000., 2.) << c.x << "," << c.y;
        EXPECT_EQ(fixed[0].placed_box().min, Point(10000, 10000));
    }
}
