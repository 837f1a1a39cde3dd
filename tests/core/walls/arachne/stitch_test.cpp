#include <gtest/gtest.h>

#include "core/walls/arachne/WallToolPaths.hpp"

namespace {

using namespace Lamvex;
using namespace Lamvex::Arachne;

const coord_t width = 400000;
const coord_t max_stitch = width - 1;
const coord_t snap = 10000;

ExtrusionLine piece(std::initializer_list<Point> pts, bool odd = false)
{
    ExtrusionLine line(0, odd);
    for (const Point &p : pts)
        line.junctions.emplace_back(p, width, 0);
    return line;
}

const Point A(0, 0), B(1000000, 0), C(2000000, 0);

TEST(StitchLines, EvenPiecesSharingAnEndJoinOnce)
{
    ExtrusionLines lines{piece({A, B}), piece({B, C})}, result, loops;
    WallToolPaths::stitch_line_set(lines, result, loops, max_stitch, snap);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_TRUE(loops.empty());
    ASSERT_EQ(result[0].junctions.size(), 3u);
    EXPECT_EQ(result[0].junctions[0].position, A);
    EXPECT_EQ(result[0].junctions[1].position, B);
    EXPECT_EQ(result[0].junctions[2].position, C);
}

TEST(StitchLines, EvenPiecesPointingAtEachOtherStaySeparate)
{
    ExtrusionLines lines{piece({A, B}), piece({C, B})}, result, loops;
    WallToolPaths::stitch_line_set(lines, result, loops, max_stitch, snap);
    EXPECT_EQ(result.size(), 2u);
}

TEST(StitchLines, OddPiecesJoinAtWhicheverEndsMeet)
{
    ExtrusionLines lines{piece({A, B}, true), piece({C, B}, true)}, result, loops;
    WallToolPaths::stitch_line_set(lines, result, loops, max_stitch, snap);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].junctions.size(), 3u);
}

TEST(StitchLines, ChainComingBackToItsStartBecomesAClosedLoop)
{
    const Point D(2000000, 2000000), E(0, 2000000);
    VariableWidthLines lines{{piece({A, C}), piece({C, D}), piece({D, E}), piece({E, Point(3000, 0)})}};
    WallToolPaths::stitch_lines(lines, width);
    ASSERT_EQ(lines[0].size(), 1u);
    EXPECT_TRUE(lines[0][0].closed);
    // The gap of 3 µm is closed by a copy of the first junction.
    EXPECT_EQ(lines[0][0].junctions.back().position, A);
}

// The stitcher's grid needs a positive cell size: beads narrower than 2 units stay unjoined instead of
// building a grid of cell size 0.
TEST(StitchLines, InnerBeadWidthBelowTwoLeavesLinesUnjoined)
{
    VariableWidthLines lines{{piece({A, B}), piece({B, C})}};
    EXPECT_NO_THROW(WallToolPaths::stitch_lines(lines, 1));
    EXPECT_EQ(lines[0].size(), 2u);
}

} // namespace
