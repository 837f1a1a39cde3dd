#include <gtest/gtest.h>

#include "core/utils/Exception.hpp"
#include "core/walls/arachne/CellGrid.hpp"

namespace {

using namespace Lamvex;
using namespace Lamvex::Arachne;

TEST(CellGrid, CellsAroundZeroSpanBothSigns)
{
    const CellGrid<int> grid(10, 0);
    EXPECT_EQ(grid.cell_of(Point(-1, 1)), Point(0, 0));
    EXPECT_EQ(grid.cell_of(Point(-10, 25)), Point(-1, 2));
}

TEST(CellGrid, NonPositiveCellSizeIsRejected) { EXPECT_THROW(CellGrid<int>(0, 0), InvalidArgument); }

TEST(CellGrid, VisitNearCoversTheCellsWithinTheRadius)
{
    CellGrid<int> grid(10, 0);
    int v = 0;
    for (coord_t y = -25; y <= 25; y += 10)
        for (coord_t x = -25; x <= 25; x += 10)
            grid.insert_point(Point(x, y), v++);
    // Radius 0: only the cell of the point, which holds the points at -5 and 5 on both axes.
    EXPECT_EQ(grid.collect_near(Point(5, 5), 0).size(), 4u);
    // Radius equal to the cell size around the origin: cells -1..1 on both axes.
    EXPECT_EQ(grid.collect_near(Point(0, 0), 10).size(), 16u);
}

TEST(CellGrid, HorizontalSegmentVisitsEachColumnOnce)
{
    const CellGrid<int> grid(10, 0);
    std::vector<Point> cells;
    grid.visit_segment_cells(Point(5, 5), Point(45, 5), [&](const Point &c) {
        cells.push_back(c);
        return true;
    });
    EXPECT_EQ(cells, (std::vector<Point>{Point(0, 0), Point(1, 0), Point(2, 0), Point(3, 0), Point(4, 0)}));
}

TEST(CellGrid, DiagonalSegmentReachesItsEndCell)
{
    const CellGrid<int> grid(10, 0);
    std::vector<Point> cells;
    const bool done = grid.visit_segment_cells(Point(45, 45), Point(5, 5), [&](const Point &c) {
        cells.push_back(c);
        return true;
    });
    EXPECT_TRUE(done);
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.front(), Point(0, 0));
    EXPECT_EQ(cells.back(), Point(4, 4));
}

TEST(CellGrid, SegmentGridFindsEveryPolygonEdge)
{
    Polygon square;
    square.points = {Point(0, 0), Point(100, 0), Point(100, 100), Point(0, 100)};
    const CellGrid<PathsPointIndex> grid = make_segment_grid({square}, 30);
    std::vector<char> seen(4, 0);
    grid.visit_near(Point(50, 50), 60, [&](const PathsPointIndex &i) {
        seen[i.point_idx] = 1;
        return true;
    });
    EXPECT_EQ(seen, (std::vector<char>{1, 1, 1, 1}));
}

} // namespace
