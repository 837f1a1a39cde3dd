#include <gtest/gtest.h>

#include "core/walls/arachne/WallOrder.hpp"

namespace {

using namespace Lamvex;
using namespace Lamvex::Arachne;

const coord_t width = 450000;

// A closed square loop centred on the origin with half side h; clockwise when cw.
ExtrusionLine loop(coord_t h, size_t inset, bool cw = false, bool odd = false)
{
    ExtrusionLine line(inset, odd);
    line.closed = true;
    std::vector<Point> pts{Point(-h, -h), Point(h, -h), Point(h, h), Point(-h, h)};
    if (cw)
        std::reverse(pts.begin(), pts.end());
    for (const Point &p : pts)
        line.junctions.emplace_back(p, width, inset);
    return line;
}

TEST(RegionOrder, NeighbouringEvenWallsFollowTheSequence)
{
    const ExtrusionLine outer = loop(5000000, 0), inner = loop(5000000 - 450000, 1);
    const std::vector<const ExtrusionLine *> lines{&outer, &inner};
    EXPECT_EQ(get_region_order(lines, true), (std::vector<LineOrderPair>{{&outer, &inner}}));
    EXPECT_EQ(get_region_order(lines, false), (std::vector<LineOrderPair>{{&inner, &outer}}));
}

TEST(RegionOrder, OddCentreLineComesAfterItsEvenNeighbour)
{
    const ExtrusionLine outer = loop(5000000, 0), centre = loop(5000000 - 450000, 1, false, true);
    const std::vector<const ExtrusionLine *> lines{&outer, &centre};
    EXPECT_EQ(get_region_order(lines, false), (std::vector<LineOrderPair>{{&outer, &centre}}));
    const ExtrusionLine odd_outer = loop(5000000, 0, false, true), even_inner = loop(5000000 - 450000, 1);
    EXPECT_TRUE(get_region_order({&odd_outer, &even_inner}, true).empty());
}

TEST(RegionOrder, DistantOrNonAdjacentInsetsAndZeroWidthsGiveNothing)
{
    const ExtrusionLine outer = loop(5000000, 0), far = loop(5000000 - 900000, 1), skip = loop(5000000 - 450000, 2);
    EXPECT_TRUE(get_region_order({&outer, &far}, true).empty());
    EXPECT_TRUE(get_region_order({&outer, &skip}, true).empty());
    ExtrusionLine zero = loop(5000000, 0), zero2 = loop(5000000 - 450000, 1);
    for (ExtrusionLine *l : {&zero, &zero2})
        for (ExtrusionJunction &j : l->junctions)
            j.width = 0;
    EXPECT_TRUE(get_region_order({&zero, &zero2}, true).empty());
}

std::vector<size_t> insets_of(const std::vector<OrderedWall> &walls)
{
    std::vector<size_t> out;
    for (const OrderedWall &w : walls)
        out.push_back(w.line->inset_index);
    return out;
}

VariableWidthLines three_walls()
{
    return {{loop(5000000, 0, true)}, {loop(5000000 - 450000, 1, true)}, {loop(5000000 - 900000, 2, true)}};
}

TEST(WallOrder, InnerToOuterPrintsTheInnermostWallFirst)
{
    const VariableWidthLines walls = three_walls();
    const std::vector<OrderedWall> order = order_variable_width_walls(walls, wsInnerOuter, 3, 450000, 450000);
    EXPECT_EQ(insets_of(order), (std::vector<size_t>{2, 1, 0}));
    EXPECT_TRUE(order.front().is_island);
}

TEST(WallOrder, OuterToInnerHoldsOnTheFirstLayerToo)
{
    const VariableWidthLines walls = three_walls();
    EXPECT_EQ(insets_of(order_variable_width_walls(walls, wsOuterInner, 0, 450000, 450000)),
              (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(insets_of(order_variable_width_walls(walls, wsOuterInner, 5, 450000, 450000)),
              (std::vector<size_t>{0, 1, 2}));
}

TEST(WallOrder, InnerOuterInnerSandwichesTheOuterWall)
{
    const VariableWidthLines walls{{loop(5000000, 0, true)},
                                   {loop(5000000 - 450000, 1, true)},
                                   {loop(5000000 - 900000, 2, true)},
                                   {loop(5000000 - 1350000, 3, true)}};
    EXPECT_EQ(insets_of(order_variable_width_walls(walls, wsInnerOuterInner, 4, 450000, 450000)),
              (std::vector<size_t>{3, 2, 0, 1}));
    const VariableWidthLines two{{loop(5000000, 0, true)}, {loop(5000000 - 450000, 1, true)}};
    EXPECT_EQ(insets_of(order_variable_width_walls(two, wsInnerOuterInner, 4, 450000, 450000)),
              (std::vector<size_t>{0, 1}));
}

TEST(WallOrder, NearestFreeWallComesNext)
{
    ExtrusionLine near_open(0, false), far_open(0, false);
    near_open.junctions = {{Point(100, 0), width, 0}, {Point(20000000, 0), width, 0}};
    far_open.junctions = {{Point(10000000, 10000000), width, 0}, {Point(20000000, 10000000), width, 0}};
    ExtrusionLine first(0, false);
    first.junctions = {{Point(0, 0), width, 0}, {Point(0, 10), width, 0}};
    const VariableWidthLines walls{{first, far_open, near_open}};
    const std::vector<OrderedWall> order = order_variable_width_walls(walls, wsOuterInner, 1, width, width);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].line, &walls[0][0]);
    EXPECT_EQ(order[1].line, &walls[0][2]);
    EXPECT_EQ(order[2].line, &walls[0][1]);
}

TEST(WallOrder, IslandGroupingAppendsWallsNoOuterWallReaches)
{
    const VariableWidthLines walls{{loop(5000000, 0, true)},
                                   {loop(5000000 - 450000, 1, true), loop(200000, 1, true)},
                                   {loop(5000000 - 900000, 2, true)}};
    std::vector<OrderedWall> ordered;
    for (const ExtrusionLines &inset : walls)
        for (const ExtrusionLine &line : inset)
            ordered.push_back(OrderedWall{&line, true});
    const std::vector<OrderedWall> grouped = group_walls_by_island(ordered, width, width);
    ASSERT_EQ(grouped.size(), 4u);
    EXPECT_EQ(grouped[0].line, &walls[0][0]);
    EXPECT_EQ(grouped[1].line, &walls[1][0]);
    EXPECT_EQ(grouped[2].line, &walls[2][0]);
    EXPECT_EQ(grouped[3].line, &walls[1][1]);
}

TEST(PolylineDistance, SmallestPointToSegmentDistanceBothWays)
{
    std::vector<ExtrusionJunction> a{{Point(0, 0), 1, 0}, {Point(100, 0), 1, 0}};
    std::vector<ExtrusionJunction> b{{Point(50, 30), 1, 0}, {Point(50, 100), 1, 0}};
    EXPECT_DOUBLE_EQ(polyline_distance(a, b), 30.);
    EXPECT_DOUBLE_EQ(polyline_distance(b, a), 30.);
}

} // namespace
