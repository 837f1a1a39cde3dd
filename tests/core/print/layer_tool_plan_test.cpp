#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <string>

#include "core/print/LayerToolPlan.hpp"
#include "PrintTestSupport.hpp"
#include "core/print/Print.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;

TEST(LayerToolPlan, HeightsMergeWithinToleranceOfTheGroupStart)
{
    LayerToolPlan plan;
    plan.build_layers({0.20015, 0.2, 0.20008, 0.4, 0.4});
    ASSERT_EQ(plan.layers().size(), 3u);
    EXPECT_DOUBLE_EQ(plan.layers()[0].print_z, 0.20004);
    EXPECT_DOUBLE_EQ(plan.layers()[1].print_z, 0.20015);
    EXPECT_DOUBLE_EQ(plan.layers()[2].print_z, 0.4);
}

TEST(LayerToolPlan, LookupTakesTheNearestAndTheLowerOnTies)
{
    LayerToolPlan plan;
    plan.build_layers({0.2, 0.4, 0.6});
    EXPECT_DOUBLE_EQ(plan.layer_at(0.4).print_z, 0.4);
    EXPECT_DOUBLE_EQ(plan.layer_at(0.30).print_z, 0.2);
    EXPECT_DOUBLE_EQ(plan.layer_at(0.41).print_z, 0.4);
    // Above the top the top layer answers; the lookup never reads past the plan.
    EXPECT_DOUBLE_EQ(plan.layer_at(5.0).print_z, 0.6);
    EXPECT_EQ(LayerToolPlan().tools_for_layer(0.2), nullptr);
}

TEST(LayerToolPlan, FilamentOrderQuery)
{
    ToolPlanLayer layer(0.2);
    layer.filaments = {2, 0, 1};
    EXPECT_TRUE(layer.is_filament_order(2, 1));
    EXPECT_FALSE(layer.is_filament_order(1, 2));
    EXPECT_FALSE(layer.is_filament_order(1, 1));
    EXPECT_FALSE(layer.is_filament_order(5, 6));
}

namespace {

FlushMatrix random_matrix(size_t n, unsigned int seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> volume(0, 500);
    std::vector<double> entries(n * n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            entries[i * n + j] = i == j ? 0. : double(volume(rng));
    return FlushMatrix(entries);
}

double path_flush(const FlushMatrix &matrix, std::optional<unsigned int> start, const std::vector<unsigned int> &order)
{
    double sum = 0.;
    std::optional<unsigned int> last = start;
    for (unsigned int f : order) {
        if (last)
            sum += matrix.at(*last, f);
        last = f;
    }
    return sum;
}

// Least flush over every order that begins with the start when the list holds
// it; without a start the list's first filament stays first.
double brute_force_flush(const FlushMatrix &matrix, std::vector<unsigned int> filaments,
                         std::optional<unsigned int> start)
{
    if (!start)
        start = filaments.front();
    std::sort(filaments.begin(), filaments.end());
    double best = std::numeric_limits<double>::max();
    do {
        const bool holds_start = start && std::find(filaments.begin(), filaments.end(), *start) != filaments.end();
        if (holds_start && filaments.front() != *start)
            continue;
        best = std::min(best, path_flush(matrix, start, filaments));
    } while (std::next_permutation(filaments.begin(), filaments.end()));
    return best;
}

bool is_permutation_of(std::vector<unsigned int> a, std::vector<unsigned int> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

} // namespace

TEST(LayerToolPlan, CheapestOrderMatchesBruteForce)
{
    struct Case
    {
        size_t filaments;
        size_t matrix_side;
        std::optional<unsigned int> start;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {1, 4, std::nullopt}, {2, 4, 1u}, {3, 5, std::nullopt}, {4, 6, 0u}, {5, 8, 7u},
        {6, 8, 2u}, {7, 9, std::nullopt}, {8, 10, 9u}, {8, 8, 3u},
    };
    // clang-format on
    for (unsigned int seed = 1; seed <= 5; ++seed)
        for (const Case &c : cases) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(c.filaments) + " filaments");
            const FlushMatrix matrix = random_matrix(c.matrix_side, seed * 31u + unsigned(c.filaments));
            std::vector<unsigned int> filaments(c.filaments);
            std::iota(filaments.begin(), filaments.end(), 0u);
            std::shuffle(filaments.begin(), filaments.end(), std::mt19937(seed));
            const auto order = LayerToolPlan::cheapest_order(matrix, filaments, c.start);
            ASSERT_TRUE(is_permutation_of(order, filaments));
            if (c.start && *c.start < c.filaments) {
                EXPECT_EQ(order.front(), *c.start);
            }
            EXPECT_NEAR(path_flush(matrix, c.start, order), brute_force_flush(matrix, filaments, c.start), 1e-3);
        }
}

TEST(LayerToolPlan, CheapestOrderTieRulesAndUnknownFilaments)
{
    // clang-format off
    const FlushMatrix chain({0, 10, 100,
                             10, 0, 10,
                             10, 100, 0});
    // clang-format on
    EXPECT_EQ(LayerToolPlan::cheapest_order(chain, {0, 1, 2}, 0u), (std::vector<unsigned int>{0, 1, 2}));
    // A start the list lacks is loaded before the layer and not part of it.
    EXPECT_EQ(LayerToolPlan::cheapest_order(FlushMatrix(4, 50.), {0, 1, 2}, 3u), (std::vector<unsigned int>{2, 1, 0}));
    // A filament outside the matrix leaves the list as it is.
    EXPECT_EQ(LayerToolPlan::cheapest_order(chain, {2, 5, 0}, 0u), (std::vector<unsigned int>{2, 5, 0}));
    // Ids past what a set key holds are still ordered.
    const auto wide = LayerToolPlan::cheapest_order(random_matrix(140, 7), {139, 130, 5}, 130u);
    EXPECT_EQ(wide.front(), 130u);
    EXPECT_TRUE(is_permutation_of(wide, {139, 130, 5}));
}

TEST(LayerToolPlan, CheapestOrderOfManyFilamentsIsNoWorseThanNearestNext)
{
    const size_t m = 30;
    const FlushMatrix matrix = random_matrix(m, 99);
    std::vector<unsigned int> filaments(m);
    std::iota(filaments.begin(), filaments.end(), 0u);
    std::shuffle(filaments.begin(), filaments.end(), std::mt19937(3));
    const unsigned int start = filaments[4];
    const auto order = LayerToolPlan::cheapest_order(matrix, filaments, start);
    ASSERT_TRUE(is_permutation_of(order, filaments));
    EXPECT_EQ(order.front(), start);

    std::vector<unsigned int> greedy{start};
    std::vector<unsigned int> rest;
    for (unsigned int f : filaments)
        if (f != start)
            rest.push_back(f);
    while (!rest.empty()) {
        auto best = std::min_element(rest.begin(), rest.end(), [&](unsigned int a, unsigned int b) {
            return matrix.at(greedy.back(), a) < matrix.at(greedy.back(), b);
        });
        greedy.push_back(*best);
        rest.erase(best);
    }
    EXPECT_LE(path_flush(matrix, start, order), path_flush(matrix, start, greedy));
}

TEST(LayerToolPlan, FilamentSetKeyIgnoresListOrderButNotTheCurrentFilament)
{
    EXPECT_EQ(LayerToolPlan::filament_set_key({3, 100, 0}, 2u), LayerToolPlan::filament_set_key({0, 3, 100}, 2u));
    EXPECT_FALSE(LayerToolPlan::filament_set_key({0, 3}, 2u) == LayerToolPlan::filament_set_key({0, 3}, 3u));
    EXPECT_FALSE(LayerToolPlan::filament_set_key({0, 3}, std::nullopt) == LayerToolPlan::filament_set_key({0, 3}, 0u));
    EXPECT_FALSE(LayerToolPlan::filament_set_key({64}, std::nullopt) ==
                 LayerToolPlan::filament_set_key({0}, std::nullopt));
    EXPECT_THROW(LayerToolPlan::filament_set_key({128}, std::nullopt), InvalidArgument);
}

TEST(LayerToolPlan, MinimiseFlushSolvesEachProblemOnceAndKeepsTheFirstLayer)
{
    const FlushMatrix matrix = random_matrix(6, 11);
    LayerToolPlan plan;
    plan.build_layers({0.2, 0.4, 0.6, 0.8, 1.0});
    plan.layers()[0].filaments = {4, 1, 2};
    plan.layers()[1].filaments = {2, 5, 0, 3};
    plan.layers()[2].filaments = {3, 0, 5, 2};
    plan.layers()[3].filaments = {5, 0, 3};
    plan.layers()[4].filaments = {0, 3, 5};
    LayerToolPlan copy = plan;
    plan.minimise_flush(matrix, {});

    EXPECT_EQ(plan.layers()[0].filaments, (std::vector<unsigned int>{4, 1, 2}));
    std::optional<unsigned int> current = 2u;
    for (size_t i = 1; i < plan.layers().size(); ++i) {
        const auto &order = plan.layers()[i].filaments;
        EXPECT_EQ(order, LayerToolPlan::cheapest_order(matrix, copy.layers()[i].filaments, current)) << i;
        current = order.back();
    }
    // Each layer above the first is its own problem unless set and current
    // filament repeat; a second pass finds them all in the cache.
    const size_t solved = plan.order_cache_size();
    EXPECT_LE(solved, 4u);
    copy = plan;
    plan.minimise_flush(matrix, {});
    EXPECT_EQ(plan.order_cache_size(), solved);
    for (size_t i = 0; i < plan.layers().size(); ++i)
        EXPECT_EQ(plan.layers()[i].filaments, copy.layers()[i].filaments);
}

TEST(LayerToolPlan, SameSetAndCurrentFilamentHitTheCache)
{
    LayerToolPlan plan;
    plan.build_layers({0.2, 0.4, 0.6, 0.8});
    for (auto &layer : plan.layers())
        layer.filaments = {0, 1};
    // Each layer ends on the filament the next starts with, so the problems
    // above the first are (set {0, 1}, current 1), (set, current 0), ...
    plan.minimise_flush(FlushMatrix(2, 10.), {});
    EXPECT_EQ(plan.layers()[1].filaments, (std::vector<unsigned int>{1, 0}));
    EXPECT_EQ(plan.layers()[2].filaments, (std::vector<unsigned int>{0, 1}));
    EXPECT_EQ(plan.layers()[3].filaments, (std::vector<unsigned int>{1, 0}));
    EXPECT_EQ(plan.order_cache_size(), 2u);
}

TEST(LayerToolPlan, LayerSequenceRecords)
{
    struct Case
    {
        const char *name;
        std::vector<int> list;
        int count;
        size_t records;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"two records",            {2, 5, 3, 1, 6, 9, 1, 3}, 2, 2},
        {"no count",               {2, 5, 3, 1},             0, 0},
        {"negative count",         {2, 5, 3, 1},            -1, 0},
        {"count above entries",    {2, 5, 3},                4, 0},
        {"groups without a range", {2, 5, 3},                3, 0},
        {"reversed range dropped", {5, 2, 1, 2, 3, 1},       2, 1},
        {"zero layer dropped",     {0, 2, 1, 2, 3, 1},       2, 1},
        {"zero filament dropped",  {1, 2, 0, 2, 3, 1},       2, 1},
        {"range only",             {1, 2},                   1, 1},
        {"empty list",             {},                       2, 0},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(parse_layer_sequences(c.list, c.count).size(), c.records) << c.name;
    const auto records = parse_layer_sequences({2, 5, 3, 1, 6, 9, 1, 3}, 2);
    EXPECT_EQ(records[0].first_layer, 2);
    EXPECT_EQ(records[0].last_layer, 5);
    EXPECT_EQ(records[0].filaments, (std::vector<int>{3, 1}));
    EXPECT_EQ(records[1].filaments, (std::vector<int>{1, 3}));
}

TEST(LayerToolPlan, LayerSequenceRecordFixesTheOrderAndKeepsUnnamedFilaments)
{
    LayerToolPlan plan;
    plan.build_layers({0.2, 0.4, 0.6, 0.8});
    plan.layers()[0].filaments = {0, 2};
    plan.layers()[1].filaments = {0, 1, 2, 3};
    plan.layers()[2].filaments = {0, 2};
    plan.layers()[3].filaments = {3, 1};
    // Layers 2-3 print 3 then 1; the later record fixes layer 3 to 1 then 3,
    // and layer 4 is covered by a record naming none of its filaments.
    const auto records = parse_layer_sequences({2, 3, 3, 1, 3, 4, 1, 3}, 2);
    plan.minimise_flush(FlushMatrix(4, 10.), records);
    EXPECT_EQ(plan.layers()[0].filaments, (std::vector<unsigned int>{0, 2}));
    // Filaments 2 and 4 are not named: they follow the named ones in their order.
    EXPECT_EQ(plan.layers()[1].filaments, (std::vector<unsigned int>{2, 0, 1, 3}));
    EXPECT_EQ(plan.layers()[2].filaments, (std::vector<unsigned int>{0, 2}));
    EXPECT_EQ(plan.layers()[3].filaments, (std::vector<unsigned int>{3, 1}));
    EXPECT_EQ(plan.order_cache_size(), 0u);
}

TEST(LayerToolPlan, FirstLayerSequence)
{
    struct Case
    {
        const char *name;
        std::vector<int> sequence;
        std::vector<unsigned int> filaments;
        std::vector<unsigned int> expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"sorted by first mention",  {3, 1, 2, 3},    {0, 1, 2}, {2, 0, 1}},
        {"shorter than the list",    {3, 1},          {0, 1, 2}, {0, 1, 2}},
        {"unnamed go last in order", {4, 2, 9},       {3, 0, 1}, {3, 1, 0}},
        {"nothing named",            {7, 8, 9},       {2, 0, 1}, {2, 0, 1}},
        {"repeated entries",         {2, 2, 1, 2, 1}, {0, 1},    {1, 0}},
    };
    // clang-format on
    for (Case c : cases) {
        LayerToolPlan::apply_first_layer_sequence(c.sequence, c.filaments);
        EXPECT_EQ(c.filaments, c.expected) << c.name;
    }
}

TEST(LayerToolPlan, FlushMatrixSideAndOutOfRangeReads)
{
    const FlushMatrix m({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(m.size(), 3u);
    EXPECT_FLOAT_EQ(m.at(1, 2), 5.f);
    EXPECT_FLOAT_EQ(m.at(3, 0), 0.f);
    EXPECT_FLOAT_EQ(m.at(0, 7), 0.f);
    EXPECT_EQ(FlushMatrix(std::vector<double>{}).size(), 0u);
}

TEST(LayerToolPlan, ChainingFollowsTheFirstLayerSequenceAndTheFlushMatrixAbove)
{
    PrintConfig config;
    config.purge_in_prime_tower.value = true;
    config.single_extruder_multi_material.value = true;
    // clang-format off
    config.flush_volumes_matrix.values = {0,   10, 300,
                                          300, 0,  10,
                                          10,  300, 0};
    // clang-format on
    config.first_layer_print_sequence.values = {1, 3};
    LayerToolPlan plan;
    plan.build_layers({0.2, 0.4, 0.6});
    plan.layers()[0].filaments = {0, 2};
    plan.layers()[1].filaments = {0, 1, 2};
    plan.layers()[2].filaments = {0, 1, 2};
    plan.chain_layers(2, &config);
    // The user's first-layer sequence wins over the loaded filament.
    EXPECT_EQ(plan.layers()[0].filaments, (std::vector<unsigned int>{0, 2}));
    // Above, each layer starts where the one below ended and follows the
    // cheap changes 2 -> 0 -> 1 and 1 -> 2 -> 0.
    EXPECT_EQ(plan.layers()[1].filaments, (std::vector<unsigned int>{2, 0, 1}));
    EXPECT_EQ(plan.layers()[2].filaments, (std::vector<unsigned int>{1, 2, 0}));
}

TEST(LayerToolPlan, CustomGCodeEventsGoToTheLayerWhoseSpanHoldsThem)
{
    Print print;
    auto item = [](double z, CustomGCodeType type, int extruder = 1) {
        CustomGCodeItem i;
        i.print_z = z;
        i.type = int(type);
        i.extruder = extruder;
        i.extra = "; event at " + std::to_string(z);
        return i;
    };
    // Added out of order: the plan takes them by height.
    print.model().plate_custom_gcodes[0].gcodes = {item(1.02, CustomGCodeType::PausePrint),
                                                   item(1.0, CustomGCodeType::PausePrint),
                                                   item(0.5, CustomGCodeType::Custom)};
    LayerToolPlan plan;
    plan.build_layers({0.38, 0.58, 0.78, 0.98, 1.18});
    plan.attach_custom_gcodes(print);
    std::vector<double> attached;
    for (const ToolPlanLayer &layer : plan.layers())
        attached.push_back(plan.custom_gcode(layer) != nullptr ? plan.custom_gcode(layer)->print_z : 0.);
    // The top layer's span begins above 1.08: neither pause is its. The pause at 1.02 belongs to the layer at
    // 0.98; the one at 1.0 lies above 0.88, the upper midpoint of the layer at 0.78, and is skipped. The custom
    // block at 0.5 goes to the layer at 0.58, whose span begins above 0.48.
    EXPECT_EQ(attached, (std::vector<double>{0., 0.5, 0., 1.02, 0.}));
}

TEST(LayerToolPlan, ColourChangeOnlyWhileItsFilamentPrintsAbove)
{
    Print print;
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    config.set_deserialize_strict("filament_diameter", "1.75,1.75,1.75");
    PrintConfig print_config;
    print_config.apply(config, true);
    print.set_config(print_config);
    CustomGCodeInfo &info = print.model().plate_custom_gcodes[0];
    info.mode = CustomGCodeMode::MultiExtruder;
    CustomGCodeItem change;
    change.type = int(CustomGCodeType::ColorChange);
    change.print_z = 0.6;
    info.gcodes = {change};
    LayerToolPlan plan;
    plan.build_layers({0.2, 0.4, 0.6, 0.8});
    for (size_t i = 0; i < plan.layers().size(); ++i)
        plan.layers()[i].filaments = i < 2 ? std::vector<unsigned int>{0, 1, 2} : std::vector<unsigned int>{0, 1};
    struct Row
    {
        int extruder;
        bool attached;
    } rows[] = {{2, true}, {3, false}, {0, false}};
    for (const Row &r : rows) {
        info.gcodes.front().extruder = r.extruder;
        plan.attach_custom_gcodes(print);
        EXPECT_EQ(plan.custom_gcode(plan.layers()[2]) != nullptr, r.attached) << r.extruder;
    }
}

TEST(LayerToolPlan, SolubleFilamentGoesFirstOnTheFirstLayerWithAPrimeTower)
{
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    config.set_deserialize_strict("filament_soluble", "0,0,0,1");
    struct Row
    {
        bool tower;
        std::vector<unsigned int> first; // 0-based, after chaining
    } rows[] = {{true, {3, 1, 0}}, {false, {0, 1, 3}}};
    for (const Row &r : rows) {
        config.set_key_value("enable_prime_tower", new ConfigOptionBool(r.tower));
        PrintConfig print_config;
        print_config.apply(config, true);
        LayerToolPlan plan;
        plan.build_layers({0.2, 0.4});
        plan.layers()[0].filaments = {0, 1, 3};
        plan.layers()[1].filaments = {0, 1};
        plan.chain_layers(LayerToolPlan::none, &print_config);
        EXPECT_EQ(plan.layers()[0].filaments, r.first) << r.tower;
    }
}

TEST(LayerToolPlan, FirstLayerPrintsTheFilamentOfTheSmallestIslandsLast)
{
    PrintRegionConfig first;
    first.wall_filament.value = 1;
    PrintRegionConfig second;
    second.wall_filament.value = 2;
    struct Row
    {
        double side_first, side_second; // mm, the square each region's filament prints
        std::vector<unsigned int> order;
    } rows[] = {{10., 3., {0, 1}}, {3., 10., {1, 0}}};
    for (const Row &r : rows) {
        const Lamvex::Test::Stack stack = {
            {ExPolygons{Lamvex::Test::rectangle_mm(0, 0, r.side_first, r.side_first)},
             ExPolygons{Lamvex::Test::rectangle_mm(20, 0, 20 + r.side_second, r.side_second)}}};
        Lamvex::Test::StackPrint sp({stack}, {first, second});
        PrintObject &object = *sp.print.get_object(0);
        object.generate_walls();
        EXPECT_EQ(LayerToolPlan::first_layer_order(sp.print), r.order) << r.side_first;
        // The plan's first layer then follows that order.
        std::vector<unsigned int> layer = {0, 1};
        LayerToolPlan plan;
        plan.build_layers({0.2});
        plan.layers()[0].filaments = layer;
        plan.chain_layers(LayerToolPlan::first_layer_order(sp.print), nullptr);
        EXPECT_EQ(plan.layers()[0].filaments.front(), r.order.front()) << r.side_first;
    }
}
