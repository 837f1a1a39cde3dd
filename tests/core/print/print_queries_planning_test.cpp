#include <gtest/gtest.h>

#include <vector>

#include "PrintTestSupport.hpp"
#include "core/print/PrintQueries.hpp"
#include "core/slicing/ExtrusionEntity.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

TEST(OrderFilamentsForLayer, FollowsTheTable)
{
    struct Case
    {
        std::vector<unsigned int> filaments;
        int current;
        int keep;
        std::vector<unsigned int> expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{1, 2, 3, 4}, 3,  1,  {3, 4, 2, 1}},
        {{2, 2, 5},    5,  -1, {5, 2}},       // adjacent duplicates go first
        {{1, 2, 3},    7,  -1, {1, 2, 3}},    // current filament not used: order kept
        {{1, 2, 3},    1,  1,  {1, 2, 3}},    // the kept filament is already first
        {{1, 2, 3},    -1, 2,  {1, 3, 2}},
        {{1, 2, 3},    -1, 9,  {1, 2, 3}},    // nothing to keep on this layer
        {{4},          -1, 4,  {4}},
        {{},           2,  1,  {}},
        {{1, 2, 1},    -1, -1, {1, 2, 1}},    // duplicates that are not adjacent stay
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(order_filaments_for_layer(c.filaments, c.current, c.keep), c.expected)
            << "current " << c.current << " keep " << c.keep;
}

namespace {

ExtrusionPath path_mm(std::vector<std::pair<double, double>> points)
{
    ExtrusionPath path(ExtrusionKind::SparseInfill, 0.1, 0.45f, 0.2f);
    for (const auto &p : points)
        path.polyline.points.emplace_back(scaled(p.first), scaled(p.second));
    return path;
}

} // namespace

TEST(CollectionCrossesRegions, OutsideInsideNestedAndEmpty)
{
    const ExPolygons region{rectangle_mm(0, 0, 10, 10)};
    ExtrusionEntityCollection outside;
    outside.append(path_mm({{20, 0}, {30, 0}}));
    outside.append(path_mm({{-5, 20}, {15, 20}}));
    EXPECT_FALSE(collection_crosses_regions(outside, region));

    ExtrusionEntityCollection crossing = outside;
    crossing.append(path_mm({{-5, 5}, {15, 5}}));
    EXPECT_TRUE(collection_crosses_regions(crossing, region));

    // A loop inside a nested collection counts too.
    ExtrusionEntityCollection nested;
    ExtrusionEntityCollection inner;
    inner.append(ExtrusionLoop(path_mm({{2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}})));
    nested.append(std::move(inner));
    EXPECT_TRUE(collection_crosses_regions(nested, region));

    // A multipath whose second path enters the region.
    ExtrusionEntityCollection multi;
    ExtrusionMultiPath mp;
    mp.paths.push_back(path_mm({{-10, -10}, {-5, -5}}));
    mp.paths.push_back(path_mm({{-5, -5}, {5, 5}}));
    multi.append(std::move(mp));
    EXPECT_TRUE(collection_crosses_regions(multi, region));

    EXPECT_FALSE(collection_crosses_regions(ExtrusionEntityCollection(), region));
    EXPECT_FALSE(collection_crosses_regions(crossing, ExPolygons()));
}
