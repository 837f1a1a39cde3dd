#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <set>

#include "ArrangeCheck.hpp"
#include "core/arrange/Arrange.hpp"
#include "core/arrange/Nesting.hpp"

using namespace Lamvex;
using namespace Lamvex::arrangement;
using namespace ArrangeTest;

namespace {

ArrangePolygon item(const ExPolygon &outline, double margin_mm = 0., const std::string &name = "")
{
    ArrangePolygon r;
    r.outline = outline;
    r.inflate_by = scaled(margin_mm);
    r.name = name;
    r.extruder_ids = {1};
    return r;
}

ArrangeParams quiet_params()
{
    ArrangeParams p;
    p.progress_callback = nullptr;
    return p;
}

int count_on_plate(const ArrangePolygonList &items, int plate)
{
    int n = 0;
    for (const ArrangePolygon &r : items)
        n += r.bed_idx == plate;
    return n;
}

// An L-shaped outline of the given arm length and width (mm).
ExPolygon l_shape(double len, double width)
{
    return points_mm({{0, 0}, {len, 0}, {len, width}, {width, width}, {width, len}, {0, len}});
}

// A mixed set drawn from a seeded generator: rectangles, L shapes, discs.
ArrangePolygonList random_items(unsigned seed, size_t count, double max_mm)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> size(5., max_mm);
    std::uniform_int_distribution<int> kind(0, 2);
    std::uniform_real_distribution<double> margin(0., 3.);
    std::uniform_real_distribution<double> turn(0., 2 * M_PI);
    ArrangePolygonList out;
    for (size_t i = 0; i < count; ++i) {
        ExPolygon e;
        switch (kind(gen)) {
        case 0: e = rect_mm(size(gen), size(gen)); break;
        case 1: e = l_shape(size(gen) + 5., 5.); break;
        default: {
            const double r = size(gen) / 2;
            std::vector<std::pair<double, double>> pts;
            for (int k = 0; k < 24; ++k)
                pts.emplace_back(r * std::cos(2 * M_PI * k / 24), r * std::sin(2 * M_PI * k / 24));
            e = points_mm(pts);
        }
        }
        ArrangePolygon r = item(e, margin(gen), "i" + std::to_string(i));
        r.rotation = turn(gen);
        r.translation = Point(scaled(size(gen) * 7), scaled(-size(gen) * 3));
        out.push_back(r);
    }
    return out;
}

} // namespace

TEST(ArrangeRecords, DefaultsAndCopies)
{
    const ArrangePolygon rec;
    EXPECT_EQ(rec.bed_idx, -1);
    EXPECT_TRUE(rec.outline.contour.points.empty());
    EXPECT_FALSE(rec.result_setter);

    ArrangeParams p;
    EXPECT_FLOAT_EQ(p.accuracy, 1.f);
    EXPECT_TRUE(p.parallel && p.do_final_align && p.allow_multi_materials_on_same_plate &&
                p.avoid_extrusion_cali_region);
    EXPECT_FLOAT_EQ(p.bed_shrink_x, 1.f);
    EXPECT_FLOAT_EQ(p.bed_shrink_y, 1.f);
    EXPECT_FLOAT_EQ(p.printable_height, 256.f);
    EXPECT_EQ(p.align_point[0], 0.5);
    EXPECT_EQ(p.align_point[1], 0.5);

    int calls = 0;
    p.packed_callback = [&calls](const ArrangePolygon &) { ++calls; };
    p.cancel_check = [] { return false; };
    p.blocked_regions.push_back(item(rect_mm(1, 1)));
    p.discouraged_regions.push_back(item(rect_mm(2, 2)));
    const ArrangeParams copy = p; // NOLINT(performance-unnecessary-copy-initialization)
    ASSERT_TRUE(copy.packed_callback && copy.cancel_check && copy.progress_callback);
    copy.packed_callback(ArrangePolygon{});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(copy.blocked_regions.size(), 1u);
    EXPECT_EQ(copy.discouraged_regions.size(), 1u);
    ArrangeParams &self = p;
    p = self;
    EXPECT_EQ(p.blocked_regions.size(), 1u);
    EXPECT_TRUE(p.packed_callback);
}

TEST(ArrangeRecords, ParamsTextIsOneJsonObjectWithTheFieldKeys)
{
    ArrangeParams p;
    p.accuracy = std::numeric_limits<float>::quiet_NaN();
    p.min_obj_distance = 6000000;
    const std::string t = arrange_params_text(p);
    EXPECT_EQ(t.front(), '{');
    EXPECT_EQ(t.back(), '}');
    for (const char *key : {"min_obj_distance", "accuracy", "parallel", "allow_rotations", "do_final_align",
                            "allow_multi_materials_on_same_plate", "avoid_extrusion_cali_region", "is_seq_print",
                            "bed_shrink_x", "bed_shrink_y", "brim_skirt_distance", "clearance_height_to_rod",
                            "clearance_height_to_lid", "clearance_radius", "printable_height"})
        EXPECT_NE(t.find(std::string("\"") + key + "\": "), std::string::npos) << key;
    // NaN is no JSON number.
    EXPECT_NE(t.find("\"accuracy\": null"), std::string::npos) << t;
    EXPECT_NE(t.find("\"min_obj_distance\": 6000000"), std::string::npos) << t;
    EXPECT_EQ(to_json(p), t);
}

TEST(Arrange, SquaresWithMarginsShareOnePlate)
{
    ArrangePolygonList items;
    for (int i = 0; i < 20; ++i)
        items.push_back(item(rect_mm(30, 30), 3., "sq" + std::to_string(i)));
    const Points bed = rect_bed_mm(256, 256);
    arrange_items(items, bed, quiet_params());
    EXPECT_EQ(count_on_plate(items, 0), 20);
    EXPECT_EQ(check_arrangement(items, {}, bed), "");
}

TEST(Arrange, OverflowOpensFurtherPlates)
{
    ArrangePolygonList items;
    for (int i = 0; i < 30; ++i)
        items.push_back(item(rect_mm(90, 90), 1., "big" + std::to_string(i)));
    const Points bed = rect_bed_mm(200, 200);
    arrange_items(items, bed, quiet_params());
    int max_plate = -1;
    for (const ArrangePolygon &r : items) {
        ASSERT_GE(r.bed_idx, 0) << r.name;
        max_plate = std::max(max_plate, r.bed_idx);
    }
    // Four per plate at most (90 + 2 + 90 < 200): at least 8 plates.
    EXPECT_GE(max_plate, 7);
    for (int p = 0; p <= max_plate; ++p)
        EXPECT_LE(count_on_plate(items, p), 4);
    EXPECT_EQ(check_arrangement(items, {}, bed), "");
}

struct BedCase
{
    const char *name;
    Points bed;
};

class ArrangeOnBeds : public ::testing::TestWithParam<int>
{};

TEST_P(ArrangeOnBeds, SeededSetsAreSoundOnEveryBedKind)
{
    const std::vector<BedCase> beds = {
        {"box", rect_bed_mm(220, 180)},
        {"circle", circle_bed_mm(100, 100, 100)},
        {"L",
         {Point(0, 0), Point(scaled(200.), 0), Point(scaled(200.), scaled(80.)), Point(scaled(80.), scaled(80.)),
          Point(scaled(80.), scaled(200.)), Point(0, scaled(200.))}},
        {"unbounded", {}},
    };
    const unsigned seed = unsigned(GetParam());
    for (const BedCase &b : beds) {
        for (bool rotations : {false, true}) {
            ArrangePolygonList items = random_items(seed, 25, 45.);
            ArrangeParams p = quiet_params();
            p.allow_rotations = rotations;
            p.accuracy = 0.65f;
            arrange_items(items, b.bed, p);
            for (const ArrangePolygon &r : items) {
                EXPECT_GE(r.bed_idx, 0) << b.name << " " << r.name;
                EXPECT_TRUE(std::isfinite(r.rotation));
            }
            EXPECT_EQ(check_arrangement(items, {}, b.bed), "") << b.name << " rotations " << rotations;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ArrangeOnBeds, ::testing::Values(1, 2, 3));

TEST(Arrange, FixedItemsStayAndAreAvoided)
{
    const Points bed = rect_bed_mm(200, 200);
    ArrangePolygonList fixed;
    ArrangePolygon centre = item(rect_mm(60, 60), 1., "locked");
    centre.translation = Point(scaled(70.), scaled(70.));
    centre.bed_idx = 0;
    fixed.push_back(centre);
    ArrangePolygon second = item(rect_mm(150, 40), 1., "locked2");
    second.translation = Point(scaled(10.), scaled(5.));
    second.bed_idx = 1;
    fixed.push_back(second);
    const ArrangePolygonList fixed_before = fixed;

    ArrangePolygonList items;
    for (int i = 0; i < 16; ++i)
        items.push_back(item(rect_mm(35, 25), 2., "m" + std::to_string(i)));
    arrange_items(items, fixed, bed, quiet_params());
    for (size_t i = 0; i < fixed.size(); ++i) {
        EXPECT_EQ(fixed[i].translation, fixed_before[i].translation);
        EXPECT_EQ(fixed[i].bed_idx, fixed_before[i].bed_idx);
    }
    for (const ArrangePolygon &r : items)
        EXPECT_GE(r.bed_idx, 0);
    EXPECT_EQ(check_arrangement(items, fixed, bed), "");
}

// The final alignment used to move the whole pile, fixed items included, while
// their records stayed: later items then overlapped the real fixed objects.
TEST(Arrange, FinalAlignmentNeverMovesFixedItems)
{
    const Points bed = rect_bed_mm(200, 200);
    ArrangePolygonList fixed;
    ArrangePolygon corner = item(rect_mm(50, 50), 0., "locked");
    corner.translation = Point(scaled(2.), scaled(2.));
    corner.bed_idx = 0;
    fixed.push_back(corner);
    for (const Points &b : {bed, circle_bed_mm(100, 100, 100)}) {
        ArrangePolygonList items;
        for (int i = 0; i < 5; ++i)
            items.push_back(item(rect_mm(30, 30), 1., "m" + std::to_string(i)));
        arrange_items(items, fixed, b, quiet_params());
        EXPECT_EQ(check_arrangement(items, fixed, b), "");
    }
}

TEST(Arrange, ExclusionsHoldOnEveryPlate)
{
    const Points bed = rect_bed_mm(120, 120);
    ArrangeParams p = quiet_params();
    ArrangePolygon excl = item(rect_mm(120, 30), 0., "excluded");
    excl.is_virtual_object = true;
    p.blocked_regions.push_back(excl);
    ArrangePolygonList items;
    // Far more than 16 plates' worth.
    for (int i = 0; i < 40; ++i)
        items.push_back(item(rect_mm(70, 70), 0.5, "m" + std::to_string(i)));
    arrange_items(items, bed, p);
    int max_plate = 0;
    for (const ArrangePolygon &r : items)
        max_plate = std::max(max_plate, r.bed_idx);
    EXPECT_GE(max_plate, 20);
    EXPECT_EQ(check_arrangement(items, {}, bed, p.blocked_regions), "");
}

TEST(Arrange, PlateLimitLeavesTheRestUnplaced)
{
    const Points bed = rect_bed_mm(100, 100);
    ArrangePolygonList items;
    for (int i = 0; i < 40; ++i)
        items.push_back(item(rect_mm(80, 80), 0., "m" + std::to_string(i)));
    ArrangePolygonList fixed;
    ArrangePolygon far = item(rect_mm(10, 10), 0., "far");
    far.translation = Point(scaled(45.), scaled(45.));
    far.bed_idx = 40; // beyond the plate limit: ignored
    fixed.push_back(far);
    arrange_items(items, fixed, bed, quiet_params());
    int placed = 0;
    for (const ArrangePolygon &r : items) {
        EXPECT_LT(r.bed_idx, nesting::k_max_num_plates);
        placed += r.bed_idx >= 0;
    }
    EXPECT_EQ(placed, nesting::k_max_num_plates);
    EXPECT_EQ(check_arrangement(items, {}, bed), "");
}

TEST(Arrange, DegenerateInputsAreRefusedNotFatal)
{
    const Points bed = rect_bed_mm(100, 100);
    ArrangePolygonList items;
    items.push_back(item(points_mm({{0, 0}, {10, 0}}), 0., "two points"));
    items.back().translation = Point(123, 456);
    items.push_back(item(points_mm({{0, 0}, {10, 0}, {20, 0}}), 0., "flat"));
    items.push_back(item(rect_mm(150, 150), 0., "too big"));
    items.push_back(item(rect_mm(10, 10), 0., "fine"));
    items.back().rotation = std::numeric_limits<double>::quiet_NaN();
    arrange_items(items, bed, quiet_params());
    EXPECT_EQ(items[0].translation, Point(123, 456));
    EXPECT_EQ(items[0].bed_idx, -1);
    EXPECT_EQ(items[1].bed_idx, -1);
    EXPECT_EQ(items[2].bed_idx, -1);
    EXPECT_EQ(items[3].bed_idx, 0);
    EXPECT_TRUE(std::isfinite(items[3].rotation));
}

TEST(Arrange, BedWithoutAreaPlacesNothing)
{
    for (const Points &bed : {Points{Point(0, 0), Point(scaled(100.), 0)},
                              Points{Point(0, 0), Point(scaled(100.), 0), Point(scaled(200.), 0)}}) {
        ArrangePolygonList items{item(rect_mm(10, 10))};
        arrange_items(items, bed, quiet_params());
        EXPECT_EQ(items[0].bed_idx, -1);
    }
}

// Accuracy outside [0, 1] or NaN used to give a zero stride or no limit.
TEST(Arrange, AnyAccuracyTerminatesWithASoundResult)
{
    const Points bed = circle_bed_mm(0, 0, 80);
    for (float acc : {std::numeric_limits<float>::quiet_NaN(), 2.f, 1e9f, -1.f, 0.f, 0.0005f,
                      std::numeric_limits<float>::infinity()}) {
        ArrangePolygonList items = random_items(7, 8, 30.);
        ArrangeParams p = quiet_params();
        p.accuracy = acc;
        arrange_items(items, bed, p);
        for (const ArrangePolygon &r : items)
            EXPECT_GE(r.bed_idx, 0) << acc;
        EXPECT_EQ(check_arrangement(items, {}, bed), "") << acc;
    }
}

// Outlines over two metres on an unbounded bed overflowed 64-bit products.
TEST(Arrange, HugeOutlinesOnAnUnboundedBedStayExact)
{
    ArrangePolygonList items;
    for (int i = 0; i < 4; ++i)
        items.push_back(item(rect_mm(3000, 2500 + 100 * i), 10., "huge" + std::to_string(i)));
    items.push_back(item(l_shape(2500, 300), 10., "L"));
    arrange_items(items, Points{}, quiet_params());
    for (const ArrangePolygon &r : items)
        EXPECT_EQ(r.bed_idx, 0);
    EXPECT_EQ(check_arrangement(items, {}, Points{}), "");
}

TEST(Arrange, ResultsAreTheSameOnEveryRunAndThreadSetting)
{
    // Every bed kind: the circle's searches run the enclosing-circle solver
    // inside the placer's solver, the L its containment tests.
    const std::vector<std::pair<const char *, Points>> beds = {
        {"box", rect_bed_mm(256, 256)},
        {"circle", circle_bed_mm(100, 100, 100)},
        {"L",
         {Point(0, 0), Point(scaled(200.), 0), Point(scaled(200.), scaled(80.)), Point(scaled(80.), scaled(80.)),
          Point(scaled(80.), scaled(200.)), Point(0, scaled(200.))}},
        {"unbounded", {}},
    };
    for (const auto &bed : beds) {
        ArrangePolygonList first;
        const size_t all = size_t(tbb::info::default_concurrency());
        for (const auto &run :
             std::vector<std::pair<bool, size_t>>{{true, all}, {false, all}, {true, 1}, {true, 2}, {true, all}}) {
            tbb::global_control threads(tbb::global_control::max_allowed_parallelism, run.second);
            // Fewer items where each evaluation costs more.
            ArrangePolygonList items = random_items(11, bed.first == std::string("box") ? 60 : 25, 60.);
            ArrangeParams p = quiet_params();
            p.parallel = run.first;
            p.allow_rotations = true;
            arrange_items(items, bed.second, p);
            if (first.empty()) {
                first = items;
                continue;
            }
            for (size_t i = 0; i < items.size(); ++i) {
                EXPECT_EQ(items[i].translation, first[i].translation) << bed.first << " " << i;
                EXPECT_EQ(items[i].bed_idx, first[i].bed_idx) << bed.first << " " << i;
                EXPECT_EQ(items[i].arrange_order, first[i].arrange_order) << bed.first << " " << i;
                // Bit-identical turns.
                EXPECT_EQ(std::memcmp(&items[i].rotation, &first[i].rotation, sizeof(double)), 0)
                    << bed.first << " " << i;
            }
        }
    }
}

TEST(Arrange, CallbacksReportEveryPlacedItem)
{
    const Points bed = rect_bed_mm(100, 100);
    ArrangePolygonList items;
    for (int i = 0; i < 6; ++i)
        items.push_back(item(rect_mm(45, 45), 0., "n" + std::to_string(i)));
    items.push_back(item(rect_mm(500, 10), 0., "never"));
    std::vector<std::string> names;
    std::vector<int> plates;
    ArrangeParams p = quiet_params();
    p.progress_callback = [&names](unsigned, std::string name) { names.push_back(std::move(name)); };
    p.packed_callback = [&plates](const ArrangePolygon &r) { plates.push_back(r.bed_idx); };
    arrange_items(items, bed, p);
    EXPECT_EQ(names.size(), 6u);
    EXPECT_EQ(plates.size(), 6u);
    EXPECT_EQ(items.back().bed_idx, -1);
}

TEST(Arrange, CancelStopsAndKeepsUnreachedRecords)
{
    ArrangePolygonList items;
    for (int i = 0; i < 5; ++i)
        items.push_back(item(rect_mm(10, 10)));
    for (ArrangePolygon &r : items)
        r.translation = Point(7, 7);
    ArrangeParams p = quiet_params();
    p.cancel_check = [] { return true; };
    arrange_items(items, rect_bed_mm(100, 100), p);
    for (const ArrangePolygon &r : items)
        EXPECT_EQ(r.translation, Point(7, 7));
}

TEST(Arrange, IncompatibleTemperaturesGoToSeparatePlates)
{
    ArrangePolygonList items;
    for (int i = 0; i < 4; ++i) {
        items.push_back(item(rect_mm(20, 20), 1., "t" + std::to_string(i)));
        items.back().temp_class = i % 2; // 0 and 1 may not share a plate
    }
    arrange_items(items, rect_bed_mm(200, 200), quiet_params());
    for (const ArrangePolygon &a : items)
        for (const ArrangePolygon &b : items) {
            if (a.temp_class != b.temp_class) {
                EXPECT_NE(a.bed_idx, b.bed_idx);
            }
        }
}

TEST(Arrange, CustomAlignPointMovesThePile)
{
    ArrangePolygonList items{item(rect_mm(20, 20))};
    ArrangeParams p = quiet_params();
    p.align_point = {0.1, 0.9};
    arrange_items(items, rect_bed_mm(200, 200), p);
    ASSERT_EQ(items[0].bed_idx, 0);
    EXPECT_NEAR(unscale(items[0].translation.x) + 10., 20., 1e-3);
    EXPECT_NEAR(unscale(items[0].translation.y) + 10., 180., 1e-3);
}

TEST(ArrangeCheck, OracleSeesOverlapsGapsAndEscapes)
{
    const Points bed = rect_bed_mm(100, 100);
    ArrangePolygon a = item(rect_mm(20, 20), 1., "a");
    a.bed_idx = 0;
    ArrangePolygon b = a;
    b.name = "b";
    b.translation = Point(scaled(10.), 0);
    EXPECT_NE(check_arrangement({a, b}, {}, bed), "");
    b.translation = Point(scaled(21.), 0); // apart, but closer than 2 mm
    EXPECT_NE(check_arrangement({a, b}, {}, bed), "");
    b.translation = Point(scaled(22.), 0);
    EXPECT_EQ(check_arrangement({a, b}, {}, bed), "");
    b.bed_idx = 1;
    b.translation = Point(0, 0); // another plate
    EXPECT_EQ(check_arrangement({a, b}, {}, bed), "");
    b.translation = Point(scaled(90.), 0);
    EXPECT_NE(check_arrangement({a, b}, {}, bed), "");
}

TEST(Arrange, DiscouragedRegionsAreAvoidedWhileThereIsRoom)
{
    const Points bed = rect_bed_mm(200, 200);
    ArrangeParams p = quiet_params();
    ArrangePolygon avoid = item(rect_mm(100, 200), 0., "avoid"); // the right half
    avoid.translation = Point(scaled(100.), 0);
    p.discouraged_regions.push_back(avoid);
    p.do_final_align = false;
    ArrangePolygonList items;
    for (int i = 0; i < 4; ++i)
        items.push_back(item(rect_mm(40, 40), 1., "m" + std::to_string(i)));
    arrange_items(items, bed, p);
    for (const ArrangePolygon &r : items) {
        ASSERT_EQ(r.bed_idx, 0);
        EXPECT_LE(r.translation.x + scaled(40.), scaled(100.)) << r.name;
    }
    // Still usable when nothing else is left.
    ArrangePolygonList many;
    for (int i = 0; i < 12; ++i)
        many.push_back(item(rect_mm(45, 45), 1., "n" + std::to_string(i)));
    arrange_items(many, bed, p);
    for (const ArrangePolygon &r : many)
        EXPECT_EQ(r.bed_idx, 0);
}

TEST(Arrange, AWipeTowerDrawsThePileOfItsPlate)
{
    const Points bed = rect_bed_mm(250, 250);
    ArrangePolygonList fixed;
    ArrangePolygon tower = item(rect_mm(30, 30), 1., "tower");
    tower.translation = Point(scaled(20.), scaled(20.));
    tower.bed_idx = 0;
    tower.is_prime_tower = true;
    fixed.push_back(tower);
    ArrangeParams p = quiet_params();
    p.do_final_align = false;
    ArrangePolygonList items{item(rect_mm(20, 20), 1., "a")};
    arrange_items(items, fixed, bed, p);
    ASSERT_EQ(items[0].bed_idx, 0);
    // Beside the tower, not in the far corner.
    EXPECT_LT(unscale(items[0].translation.x) + unscale(items[0].translation.y), 150.);
    EXPECT_EQ(check_arrangement(items, fixed, bed), "");
}

TEST(Arrange, SeededSetsWithFixedItemsAndSequentialPrinting)
{
    const Points bed = rect_bed_mm(250, 210);
    for (unsigned seed : {21u, 22u, 23u}) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> pos(0., 180.);
        ArrangePolygonList fixed = random_items(seed + 100, 3, 30.);
        for (size_t i = 0; i < fixed.size(); ++i) {
            fixed[i].rotation = 0.;
            fixed[i].outline = rect_mm(25, 25);
            fixed[i].translation = Point(scaled(pos(gen)), scaled(pos(gen) * 0.9));
            fixed[i].bed_idx = int(i % 2);
        }
        for (bool seq : {false, true}) {
            ArrangePolygonList items = random_items(seed, 20, 40.);
            for (ArrangePolygon &r : items)
                r.height = 10.;
            ArrangeParams p = quiet_params();
            p.is_seq_print = seq;
            p.clearance_height_to_rod = 20.f;
            p.clearance_height_to_lid = 50.f;
            arrange_items(items, fixed, bed, p);
            for (const ArrangePolygon &r : items)
                EXPECT_GE(r.bed_idx, 0) << seed << " " << r.name;
            EXPECT_EQ(check_arrangement(items, fixed, bed), "") << seed << " seq " << seq;
        }
    }
}

// Sequential printing: objects taller than the rod clearance may share a
// plate only one behind the other (no overlap along Y); objects taller than
// the lid clearance get a plate each.
TEST(Arrange, SequentialClearancesKeepTallObjectsApart)
{
    for (float lid : {150.f, 50.f}) {
        ArrangePolygonList items;
        for (int i = 0; i < 3; ++i) {
            items.push_back(item(rect_mm(20, 20), 1., "tall" + std::to_string(i)));
            items.back().height = 100.;
        }
        ArrangeParams p = quiet_params();
        p.is_seq_print = true;
        p.clearance_height_to_rod = 30.f;
        p.clearance_height_to_lid = lid;
        arrange_items(items, rect_bed_mm(200, 200), p);
        std::set<int> plates;
        for (const ArrangePolygon &r : items)
            plates.insert(r.bed_idx);
        if (lid < 100.f) {
            EXPECT_EQ(plates.size(), 3u);
            continue;
        }
        EXPECT_EQ(plates.size(), 1u);
        for (size_t a = 0; a < items.size(); ++a)
            for (size_t b = a + 1; b < items.size(); ++b) {
                const coord_t ya = items[a].translation.y;
                const coord_t yb = items[b].translation.y;
                EXPECT_GE(std::abs(ya - yb), scaled(20.)) << a << " " << b;
            }
    }
}

TEST(Arrange, RecordsKeepTheirOutlineAndMargin)
{
    ArrangePolygonList items{item(rect_mm(30, 10), 2., "ccw"), item(l_shape(40, 8), 1., "L")};
    std::reverse(items[1].outline.contour.points.begin(), items[1].outline.contour.points.end()); // clockwise
    const ArrangePolygonList before = items;
    ArrangeParams p = quiet_params();
    p.allow_rotations = true;
    arrange_items(items, rect_bed_mm(100, 100), p);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].outline, before[i].outline) << i;
        EXPECT_EQ(items[i].inflate_by, before[i].inflate_by) << i;
        EXPECT_EQ(items[i].bed_idx, 0) << i;
    }
    EXPECT_EQ(check_arrangement(items, {}, rect_bed_mm(100, 100)), "");
}
