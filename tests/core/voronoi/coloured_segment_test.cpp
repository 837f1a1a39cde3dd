#include <gtest/gtest.h>

#include "core/geometry/ColouredSegment.hpp"
#include "core/voronoi/Voronoi.hpp"

using namespace Lamvex;
using namespace Lamvex::Geometry;

TEST(ColouredSegment, DiagramBuildsFromTheLines)
{
    const Points square{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    ColouredSegments segs;
    for (int32_t i = 0; i < 4; ++i)
        segs.push_back({Line(square[i], square[(i + 1) % 4]), i % 2 ? 3 : 1, 0, i});
    VoronoiDiagram vd;
    vd.construct_from_segments(segs.begin(), segs.end(), true);
    EXPECT_EQ(vd.state(), VoronoiDiagram::RepairState::Valid);
    // One cell per segment and one per distinct end point.
    EXPECT_EQ(vd.cells().size(), 8u);
    int segment_cells = 0;
    for (const auto &cell : vd.cells()) {
        if (cell.contains_segment()) {
            ++segment_cells;
            const Line l = get_source_segment(cell, segs.begin(), segs.end());
            EXPECT_EQ(l.a, segs[cell.source_index()].line.a);
            EXPECT_EQ(l.b, segs[cell.source_index()].line.b);
        } else {
            const Point p = get_source_point(cell, segs.begin(), segs.end());
            const Line &l = segs[cell.source_index()].line;
            EXPECT_EQ(p, cell.source_category() == boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT ? l.a : l.b);
        }
    }
    EXPECT_EQ(segment_cells, 4);
}
