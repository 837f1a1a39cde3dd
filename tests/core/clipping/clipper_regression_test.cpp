// Regression tests of faults found in the clipper by independent checks. Each
// test is named after the fault it caught and uses the smallest input known
// to show it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/clipping/ClipperUtils.hpp"
#include "core/clipping/clipper/clipper.hpp"

using namespace Lamvex;
using namespace Lamvex::ClipperUtils;

namespace {

Polygon rect(coord_t x0, coord_t y0, coord_t x1, coord_t y1) { return Polygon { { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 } }; }

double signed_area_sum(const Polygons &ps)
{
    double a = 0;
    for (const Polygon &p : ps)
        a += ClipperLib::Area(p.points);
    return a;
}

} // namespace

// Output pieces of Polygons intersections and differences that share an edge
// were left unmerged when the piece below the shared horizontal edge started
// contributing only where its horizontal crossed the other operand's edge.
TEST(ClipperRegression, PiecesSharingAnEdgeAreMerged)
{
    const Polygons stacked { rect(0, 0, 100, 100), rect(0, 100, 100, 200) };
    const Polygons sideBySide { rect(0, 0, 100, 100), rect(100, 0, 200, 100) };
    struct Row { const char *what; Polygons result; Polygon expected; };
    const Row rows[] = {
        { "intersection of stacked squares", polygons_intersection(stacked, Polygons { rect(50, -50, 150, 250) }),
          rect(50, 0, 100, 200) },
        { "intersection of stacked squares, strip on the left", polygons_intersection(stacked, Polygons { rect(-50, -50, 50, 250) }),
          rect(0, 0, 50, 200) },
        { "difference of stacked squares", polygons_difference(stacked, Polygons { rect(-50, -50, 50, 250) }),
          rect(50, 0, 100, 200) },
        { "difference of stacked squares, strip on the right", polygons_difference(stacked, Polygons { rect(50, -50, 150, 250) }),
          rect(0, 0, 50, 200) },
        { "intersection of side-by-side squares", polygons_intersection(sideBySide, Polygons { rect(-50, 50, 250, 150) }),
          rect(0, 50, 200, 100) },
        { "difference of side-by-side squares", polygons_difference(sideBySide, Polygons { rect(-50, 50, 250, 150) }),
          rect(0, 0, 200, 50) },
    };
    for (const Row &row : rows) {
        ASSERT_EQ(row.result.size(), 1u) << row.what;
        EXPECT_EQ(row.result.front().points.size(), 4u) << row.what;
        EXPECT_DOUBLE_EQ(signed_area_sum(row.result), ClipperLib::Area(row.expected.points)) << row.what;
        for (const Point &p : row.expected.points)
            EXPECT_NE(std::find(row.result.front().points.begin(), row.result.front().points.end(), p),
                      row.result.front().points.end()) << row.what;
    }
}
