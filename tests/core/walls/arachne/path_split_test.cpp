#include <gtest/gtest.h>

#include <algorithm>

#include "core/walls/arachne/PathSplit.hpp"

namespace {

using namespace Lamvex;
using namespace Lamvex::Arachne;

const coord_t mm = 1000000;

ZPath zpath(std::initializer_list<Point> pts)
{
    ZPath out;
    int64_t k = 0;
    for (const Point &p : pts)
        out.emplace_back(p.x, p.y, k++);
    return out;
}

ExPolygon square(coord_t x0, coord_t y0, coord_t x1, coord_t y1)
{
    ExPolygon ex;
    ex.contour.points = {Point(x0, y0), Point(x1, y0), Point(x1, y1), Point(x0, y1)};
    return ex;
}

TEST(PathSplit, CrossingPointTakesTheSegmentTagWhicheverEndIsTheBottom)
{
    ZPoint p(5, 5, 0);
    zfill_source_segment(ZPoint(0, 0, 7), ZPoint(10, 0, 8), ZPoint(5, -5, z_unset), ZPoint(5, 5, z_unset), p);
    EXPECT_EQ(p.z(), ~int64_t(7));
    zfill_source_segment(ZPoint(10, 0, 8), ZPoint(0, 0, 7), ZPoint(5, 5, z_unset), ZPoint(5, -5, z_unset), p);
    EXPECT_EQ(p.z(), -8);
}

TEST(PathSplit, SearchRadiusIsStrictAtOneHundredUnits)
{
    const LineSearchTree tree(Lines{Line(Point(0, 0), Point(1000, 0)), Line(Point(0, 5000), Point(1000, 5000))});
    const double r = 0.0001 / SCALE_UNIT_MM();
    std::vector<int64_t> found;
    tree.collect_lines_within(r * r, Point(500, 100), found);
    EXPECT_EQ(found, std::vector<int64_t>{0});
    found.clear();
    tree.collect_lines_within(r * r, Point(500, 101), found);
    EXPECT_TRUE(found.empty());
}

TEST(PathSplit, UnsetPointsAreLocatedOnTheirSourceSegment)
{
    const ZPath source = zpath({Point(0, 0), Point(1000, 0), Point(1000, 1000)});
    SourcePathLocator locator(source);
    ZPoint on_segment(1000, 300, z_unset);
    locator.resolve_unset_z(on_segment);
    EXPECT_EQ(on_segment.z(), ~int64_t(1));
    ZPoint vertex(0, 0, 0);
    locator.resolve_unset_z(vertex);
    EXPECT_EQ(vertex.z(), 0);
    ZPoint at_vertex(1000, 0, z_unset);
    locator.resolve_unset_z(at_vertex);
    EXPECT_EQ(at_vertex.z(), 1);
}

TEST(PathSplit, PiecePointsSortAlongThePath)
{
    const ZPath source = zpath({Point(0, 0), Point(0, 0), Point(0, 0), Point(0, 0), Point(1000, 0)});
    ZPath piece{ZPoint(900, 0, ~int64_t(3)), ZPoint(1000, 0, 4), ZPoint(0, 0, 3), ZPoint(100, 0, ~int64_t(3))};
    std::sort(piece.begin(), piece.end(),
              [&](const ZPoint &a, const ZPoint &b) { return source_order_less(source, a, b); });
    EXPECT_EQ(piece[0].z(), 3);
    EXPECT_EQ(piece[1].x(), 100);
    EXPECT_EQ(piece[2].x(), 900);
    EXPECT_EQ(piece[3].z(), 4);
}

TEST(PathSplit, PathMissingTheAreasGivesNothing)
{
    const ZPath path = zpath({Point(0, 0), Point(10 * mm, 0)});
    EXPECT_TRUE(split_path_by_areas(path, {square(0, 5 * mm, 10 * mm, 6 * mm)}, false).empty());
}

TEST(PathSplit, StraightPathCrossingASquareOnce)
{
    const ZPath path = zpath({Point(0, 0), Point(10 * mm, 0), Point(20 * mm, 0), Point(30 * mm, 0)});
    const std::vector<PathSplitPoint> r = split_path_by_areas(path, {square(12 * mm, -5 * mm, 18 * mm, 5 * mm)}, false);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].index, 0);
    EXPECT_FALSE(r[0].inside);
    EXPECT_EQ(r[1].index, 1);
    EXPECT_FALSE(r[1].inside);
    EXPECT_EQ(r[2].position, Point(12 * mm, 0));
    EXPECT_EQ(r[2].index, ~int64_t(1));
    EXPECT_TRUE(r[2].inside);
    EXPECT_EQ(r[3].position, Point(18 * mm, 0));
    EXPECT_FALSE(r[3].inside);
    EXPECT_EQ(r[4].index, 2);
    EXPECT_EQ(r[5].index, 3);
}

TEST(PathSplit, ClosedModeLeavesOutTheRepeatedFirstPoint)
{
    const ZPath path = zpath({Point(0, 0), Point(10 * mm, 0), Point(10 * mm, 10 * mm), Point(0, 10 * mm), Point(0, 0)});
    const std::vector<PathSplitPoint> open = split_path_by_areas(path, {square(-mm, -mm, 5 * mm, 5 * mm)}, false);
    const std::vector<PathSplitPoint> closed = split_path_by_areas(path, {square(-mm, -mm, 5 * mm, 5 * mm)}, true);
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(closed.size() + 1, open.size());
    for (const PathSplitPoint &p : closed)
        EXPECT_NE(p.index, 4);
}

TEST(PathSplit, EveryInputPointAppearsInOrder)
{
    ZPath path;
    for (int k = 0; k < 40; ++k)
        path.emplace_back(coord_t(k) * mm, (k % 2) * 3 * mm, k);
    const ExPolygons areas{square(5 * mm, -mm, 12 * mm, 4 * mm), square(20 * mm, 2 * mm, 31 * mm, 10 * mm)};
    const std::vector<PathSplitPoint> r = split_path_by_areas(path, areas, false);
    int64_t last_key = -1;
    for (const PathSplitPoint &p : r) {
        const int64_t key = p.index >= 0 ? p.index : ~p.index;
        EXPECT_GE(key, last_key);
        last_key = key;
    }
    for (int64_t k = 0; k < 40; ++k)
        EXPECT_TRUE(std::any_of(r.begin(), r.end(), [&](const PathSplitPoint &p) {
            return p.position == Point(coord_t(k) * mm, (k % 2) * 3 * mm);
        })) << k;
}

} // namespace
