#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "FillTestShapes.hpp"
#include "core/fill/FillRectilinear.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;
using namespace Lamvex::FillTest;

TEST(ScanLines, ExactCrossingsPairIntoChords)
{
    // A triangle with a vertex exactly on a scan line, and a square hole.
    const Polygons polys{Polygon({Point(0, 0), Point(1000, 0), Point(500, 1000)}),
                         Polygon({Point(400, 100), Point(400, 300), Point(600, 300), Point(600, 100)})};
    const ScanChords c = cut_by_scan_lines(polys, 0, 250, 5);
    ASSERT_EQ(c.size(), 5u);
    // x = 0: the vertex (0, 0) only touches; x = 500 passes the hole and the apex.
    EXPECT_TRUE(c[0].empty());
    ASSERT_EQ(c[2].size(), 2u);
    EXPECT_EQ(c[2][0].y0, 0);
    EXPECT_EQ(c[2][0].y1, 100);
    EXPECT_EQ(c[2][1].y0, 300);
    EXPECT_EQ(c[2][1].y1, 1000);
    ASSERT_EQ(c[1].size(), 1u);
    EXPECT_EQ(c[1][0].y1, 500);
    EXPECT_TRUE(c[4].empty());
    EXPECT_THROW(cut_by_scan_lines(polys, 0, 0, 5), InvalidArgument);
}

// The monotonic order: every chord after all overlapping chords of the line on its left.
TEST(MonotonicOrder, EveryChordAfterItsLeftNeighbours)
{
    // Two prongs of a fork (the middle line split in two) joining again.
    ScanChords c(5);
    c[0] = {{0, 0, 100}};
    c[1] = {{1, 0, 30}, {1, 60, 100}};
    c[2] = {{2, 0, 30}, {2, 60, 100}};
    c[3] = {{3, 0, 100}};
    c[4] = {{4, 50, 100}};
    const auto order = monotonic_chord_order(c);
    ASSERT_EQ(order.size(), 7u);
    std::map<std::pair<size_t, size_t>, size_t> pos;
    for (size_t k = 0; k < order.size(); ++k)
        pos[order[k]] = k;
    for (size_t i = 1; i < c.size(); ++i)
        for (size_t j = 0; j < c[i].size(); ++j)
            for (size_t l = 0; l < c[i - 1].size(); ++l)
                if (c[i - 1][l].y0 <= c[i][j].y1 && c[i - 1][l].y1 >= c[i][j].y0) {
                    EXPECT_LT(pos[std::make_pair(i - 1, l)], pos[std::make_pair(i, j)]);
                }
}

namespace {

// The vertical pieces of the output, in print order, keyed by x.
struct Piece
{
    coord_t x, y0, y1;
};

std::vector<Piece> vertical_pieces(const Polylines &out, coord_t min_len)
{
    std::vector<Piece> pieces;
    for (const Polyline &pl : out)
        for (size_t i = 1; i < pl.points.size(); ++i) {
            const Point &a = pl.points[i - 1], &b = pl.points[i];
            if (std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) >= min_len)
                pieces.push_back({a.x, std::min(a.y, b.y), std::max(a.y, b.y)});
        }
    return pieces;
}

} // namespace

TEST(FillMonotonic, LinesPrintedAfterAllTheirLeftNeighbours)
{
    // A C shape: lines in the gap are split in two.
    ExPolygon c(Polygon({Point(0, 0), Point(scaled(30.), 0), Point(scaled(30.), scaled(10.)),
                         Point(scaled(10.), scaled(10.)), Point(scaled(10.), scaled(20.)),
                         Point(scaled(30.), scaled(20.)), Point(scaled(30.), scaled(30.)), Point(0, scaled(30.))}));
    for (const int pattern : {int(ipMonotonic), int(ipMonotonicLine)})
        for (const float density : {0.2f, 1.f}) {
            const std::unique_ptr<Fill> f = Fill::create_by_pattern(pattern);
            f->spacing = 0.4;
            f->angle = -fill_quarter_turn; // vertical lines, no rotation
            FillParams p;
            p.density = density;
            const Surface s(c);
            const Polylines out = f->fill_surface(&s, p);
            ASSERT_FALSE(out.empty());
            const std::vector<Piece> pieces = vertical_pieces(out, scaled(1.));
            ASSERT_GT(pieces.size(), 10u);
            std::vector<coord_t> xs;
            for (const Piece &q : pieces)
                xs.push_back(q.x);
            std::sort(xs.begin(), xs.end());
            xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
            for (size_t k = 0; k < pieces.size(); ++k) {
                const size_t col = size_t(std::lower_bound(xs.begin(), xs.end(), pieces[k].x) - xs.begin());
                if (col == 0)
                    continue;
                for (size_t l = k + 1; l < pieces.size(); ++l)
                    EXPECT_FALSE(pieces[l].x == xs[col - 1] && pieces[l].y0 <= pieces[k].y1 &&
                                 pieces[l].y1 >= pieces[k].y0)
                        << "piece " << l << " left of " << k << " printed after it";
            }
        }
}

TEST(FillRectilinear, SolidSpacingIsStretchedToFit)
{
    const Surface s(ExPolygon(rect_mm(0, 0, 10, 10)));
    const std::unique_ptr<Fill> f = Fill::create_by_pattern(ipRectilinear);
    f->spacing = 0.45;
    f->angle = -fill_quarter_turn;
    FillParams p;
    p.density = 1.f;
    p.keep_spacing = false;
    const Polylines out = f->fill_surface(&s, p);
    EXPECT_FALSE(out.empty());
    EXPECT_GT(f->spacing, 0.45);
    EXPECT_LE(f->spacing, 0.45 * 1.2);
}

TEST(FillRectilinear, MirrorAndZagShift)
{
    const Surface s(ExPolygon(rect_mm(0, 0, 10, 10)));
    const std::unique_ptr<Fill> f = Fill::create_by_pattern(ipCrossZag);
    f->spacing = 0.4;
    f->angle = -fill_quarter_turn;
    FillParams p;
    p.density = 0.2f;
    p.pattern = ipCrossZag;
    p.mirror_lines = true;
    p.mirror_axis_x = scaled(5.);
    const Polylines a = f->fill_surface(&s, p);
    p.mirror_lines = false;
    const Polylines b = f->fill_surface(&s, p);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < a[i].points.size(); ++j)
            EXPECT_EQ(a[i].points[j].x, 2 * scaled(5.) - b[i].points[j].x);
}

namespace {

// Straight distance between chord ends, in mm.
ChordLinkLength straight_links(const ScanChords &c)
{
    return [&c](size_t la, size_t ja, bool ah, size_t lb, size_t jb, bool bh) {
        const ScanChord &a = c[la][ja], &b = c[lb][jb];
        return float(Point(a.x, ah ? a.y1 : a.y0).distance_to(Point(b.x, bh ? b.y1 : b.y0)) * SCALE_UNIT_MM());
    };
}

// A fork: one line splits into two prongs that join again, then a short tail.
ScanChords fork_chords()
{
    ScanChords c(6);
    c[0] = {{0, 0, 1000}};
    c[1] = {{100, 0, 300}, {100, 600, 1000}};
    c[2] = {{200, 0, 300}, {200, 600, 1000}};
    c[3] = {{300, 0, 1000}};
    c[4] = {{400, 500, 1000}};
    c[5] = {{500, 500, 900}};
    return c;
}

} // namespace

TEST(MonotonicBlocks, ForkSplitsIntoOneToOneChains)
{
    const ScanChords c = fork_chords();
    const std::vector<MonotonicBlock> b = build_monotonic_blocks(c, straight_links(c));
    // Line 0 alone (it meets two chords), each prong, then the join with its tail.
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].chords.size(), 1u);
    EXPECT_TRUE(b[0].flips); // a block of one line
    EXPECT_EQ(b[1].first_line, 1u);
    EXPECT_EQ(b[1].chords, (std::vector<size_t>{0, 0}));
    EXPECT_EQ(b[2].chords, (std::vector<size_t>{1, 1}));
    EXPECT_FALSE(b[1].flips);
    EXPECT_EQ(b[3].first_line, 3u);
    EXPECT_EQ(b[3].chords.size(), 3u);
    EXPECT_EQ(b[0].right_neighbours, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(b[3].left_neighbours, (std::vector<size_t>{1, 2}));
    for (size_t i = 0; i < b.size(); ++i) {
        EXPECT_TRUE(b[i].len_from_low == 0.f || b[i].len_from_high == 0.f);
        for (const size_t r : b[i].right_neighbours) {
            const auto &l = b[r].left_neighbours;
            EXPECT_NE(std::find(l.begin(), l.end(), i), l.end()) << "neighbours are not symmetric";
        }
    }
    // Entered at the bottom, the three-line tail leaves at the top.
    EXPECT_TRUE(b[3].exits_high(false));
    EXPECT_FALSE(b[1].exits_high(false));
}

TEST(MonotonicChain, OrderKeepsLeftNeighboursFirstAndRepeats)
{
    // Random staircases of chords: every order must put a block after all its
    // left neighbours, and the same generator state gives the same order.
    std::mt19937_64 shapes_rng(7);
    for (int trial = 0; trial < 30; ++trial) {
        ScanChords c(3 + shapes_rng() % 12);
        for (size_t i = 0; i < c.size(); ++i) {
            coord_t y = coord_t(shapes_rng() % 50);
            const size_t n = shapes_rng() % 4;
            for (size_t j = 0; j < n; ++j) {
                const coord_t y0 = y + coord_t(shapes_rng() % 40), y1 = y0 + 1 + coord_t(shapes_rng() % 80);
                c[i].push_back({coord_t(i) * 50, y0, y1});
                y = y1 + 1;
            }
        }
        const std::vector<MonotonicBlock> b = build_monotonic_blocks(c, straight_links(c));
        std::mt19937_64 r1(5489), r2(5489);
        const std::vector<BlockPathStep> p1 = chain_monotonic_blocks(b, straight_links(c), r1);
        const std::vector<BlockPathStep> p2 = chain_monotonic_blocks(b, straight_links(c), r2);
        ASSERT_EQ(p1.size(), b.size());
        std::vector<size_t> pos(b.size(), SIZE_MAX);
        for (size_t k = 0; k < p1.size(); ++k) {
            EXPECT_EQ(p1[k].block, p2[k].block);
            EXPECT_EQ(p1[k].flipped, p2[k].flipped);
            pos[p1[k].block] = k;
        }
        for (size_t i = 0; i < b.size(); ++i) {
            ASSERT_NE(pos[i], SIZE_MAX) << "block " << i << " never printed";
            for (const size_t l : b[i].left_neighbours)
                EXPECT_LT(pos[l], pos[i]);
        }
    }
}

TEST(MonotonicChain, SingleBlockAndShortConnections)
{
    ScanChords one(1);
    one[0] = {{0, 0, 500}};
    std::mt19937_64 rng(5489);
    const std::vector<MonotonicBlock> b1 = build_monotonic_blocks(one, straight_links(one));
    const std::vector<BlockPathStep> p1 = chain_monotonic_blocks(b1, straight_links(one), rng);
    ASSERT_EQ(p1.size(), 1u);
    EXPECT_EQ(p1[0].block, 0u);
    // Two separate columns, far apart in y: the chain connects the near ends.
    ScanChords two(2);
    two[0] = {{0, 0, 100}, {0, 100000, 100100}};
    two[1] = {{50, 100000, 100100}};
    const std::vector<MonotonicBlock> b2 = build_monotonic_blocks(two, straight_links(two));
    ASSERT_EQ(b2.size(), 2u);
    std::mt19937_64 rng2(5489);
    const std::vector<BlockPathStep> p2 = chain_monotonic_blocks(b2, straight_links(two), rng2);
    ASSERT_EQ(p2.size(), 2u);
    EXPECT_EQ(p2[0].block, 0u);
    EXPECT_EQ(p2[0].flipped, false); // ends at its top, next to the upper block
    EXPECT_EQ(p2[1].block, 1u);
}

TEST(MonotonicChain, UniformIndexStaysInRange)
{
    std::mt19937_64 rng(5489);
    std::vector<int> seen(7, 0);
    for (int i = 0; i < 7000; ++i)
        ++seen[size_t(uniform_index(rng, 7))];
    for (const int n : seen)
        EXPECT_GT(n, 800);
    EXPECT_EQ(uniform_index(rng, 1), 0u);
    EXPECT_THROW(uniform_index(rng, 0), InvalidArgument);
}

namespace {

Polylines support_base(const ExPolygon &region, float density, const BoundingBox &grid_box = BoundingBox())
{
    const std::unique_ptr<Fill> f = Fill::create_by_pattern(fill_pattern_support_base);
    f->spacing = 0.4;
    f->angle = -fill_quarter_turn; // vertical lines, no rotation
    f->bounding_box = grid_box;
    f->layer_index = 3;
    FillParams p;
    p.density = density;
    const Surface s(region);
    return f->fill_surface(&s, p);
}

// The x of the vertical pieces away from the region's left and right sides
// (pieces along the sides are boundary, not lines).
std::vector<coord_t> line_xs(const Polylines &out, const ExPolygon &region)
{
    const BoundingBox box = region.contour.bounding_box();
    const coord_t margin = scaled(0.25);
    std::vector<coord_t> xs;
    for (const Piece &q : vertical_pieces(out, scaled(2.)))
        if (q.x > box.min.x + margin && q.x < box.max.x - margin)
            xs.push_back(q.x);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    return xs;
}

} // namespace

TEST(FillSupportBase, LineDistanceFollowsDensityAndLinesJoin)
{
    const ExPolygon square(rect_mm(0, 0, 20, 20));
    for (const float density : {1.f, 0.5f, 0.2f}) {
        SCOPED_TRACE(density);
        const Polylines out = support_base(square, density);
        ASSERT_FALSE(out.empty());
        // The lines of a convex region join into one zig-zag; pieces of the
        // boundary beside the outermost lines may come as polylines of their own.
        const auto longest = std::max_element(out.begin(), out.end(), [](const Polyline &a, const Polyline &b) {
            return a.points.size() < b.points.size();
        });
        const std::vector<coord_t> xs = line_xs({*longest}, square);
        ASSERT_GT(xs.size(), 3u);
        const coord_t ls = coord_t((0.4 / SCALE_UNIT_MM()) / double(density));
        for (size_t i = 1; i < xs.size(); ++i)
            EXPECT_EQ(xs[i] - xs[i - 1], ls);
        for (const Polyline &pl : out)
            if (&pl != &*longest) {
                for (const coord_t x : line_xs({pl}, square))
                    EXPECT_FALSE(std::binary_search(xs.begin(), xs.end(), x)) << "a line left unjoined at " << x;
            }
    }
}

TEST(FillSupportBase, LayersOfDifferentOutlinesShareTheGrid)
{
    const BoundingBox grid(Point(0, 0), Point(scaled(50.), scaled(50.)));
    const ExPolygon ra(rect_mm(0, 0, 20, 20)), rb(rect_mm(3.3, 1, 27.7, 19));
    const std::vector<coord_t> a = line_xs(support_base(ra, 0.25f, grid), ra);
    const std::vector<coord_t> b = line_xs(support_base(rb, 0.25f, grid), rb);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const coord_t ls = coord_t((0.4 / SCALE_UNIT_MM()) / 0.25);
    for (const coord_t x : b)
        EXPECT_EQ(((x - a.front()) % ls + ls) % ls, 0) << x;
}

TEST(FillSupportBase, HoleNoLineReachesIsItsOwnLoop)
{
    // Lines 4 mm apart; a 1.5 mm hole between two of them is untouched.
    const BoundingBox grid(Point(0, 0), Point(scaled(40.), scaled(40.)));
    ExPolygon region(rect_mm(0, 0, 40, 40));
    std::vector<coord_t> xs = line_xs(support_base(region, 0.1f, grid), region);
    ASSERT_GT(xs.size(), 3u);
    const double mid = (double(xs[2]) + double(xs[3])) * 0.5 * SCALE_UNIT_MM();
    Polygon hole = rect_mm(mid - 0.75, 15, mid + 0.75, 16.5);
    hole.reverse();
    region.holes.push_back(hole);
    const Polylines out = support_base(region, 0.1f, grid);
    // Untouched contours come first: the hole, 0.3 of a half width short of closing.
    ASSERT_FALSE(out.empty());
    // The hole grows by half a line width in the region offset.
    const Polyline &loop = out.front();
    const double hole_len = 4. * 1.9 - 0.3 * 0.2;
    EXPECT_NEAR(loop.length() * SCALE_UNIT_MM(), hole_len, 0.01);
    for (const Point &q : loop.points)
        EXPECT_TRUE(q.x >= scaled(mid - 0.96) && q.x <= scaled(mid + 0.96)) << q.x;
    EXPECT_NE(loop.points.front(), loop.points.back());
}

namespace {

struct LockedZagRun
{
    std::vector<PolylinesWithFlow> groups;
    size_t skeleton_groups = 0; // the first groups are the skeleton's
};

// A 30 mm square with the skin 3 mm deep; skeleton 15 %, skin 30 %.
LockedZagRun locked_zag(float skin_depth_mm, float lock_depth_mm,
                        const ExPolygon &region = ExPolygon(rect_mm(0, 0, 30, 30)),
                        std::map<float, ExPolygons> skeleton = {})
{
    FillLockedZag f;
    f.spacing = 0.4;
    f.angle = -fill_quarter_turn;
    ZagLockParams lock;
    lock.skin_density_areas[0.3f] = {region};
    lock.skeleton_density_areas = skeleton.empty() ? std::map<float, ExPolygons>{{0.15f, {region}}} : skeleton;
    ZagLockParams::add_by_flow(lock.skin_flow_areas, Flow(0.5f, 0.2f, 0.4f), region);
    ZagLockParams::add_by_flow(lock.skeleton_flow_areas, Flow(0.45f, 0.2f, 0.4f), region);
    f.set_lock_params(lock);
    FillParams p;
    p.density = 0.2f;
    p.pattern = ipLockedZag;
    p.quarter_turn = true;
    p.skin_depth = float(scaled(double(skin_depth_mm)));
    p.lock_depth = float(scaled(double(lock_depth_mm)));
    const Surface s(region);
    LockedZagRun run;
    f.fill_locked_zag(&s, p, run.groups);
    run.skeleton_groups = lock.skeleton_flow_areas.size();
    return run;
}

// Length (mm) of the segments running mostly along x and mostly along y.
std::pair<double, double> lengths_by_axis(const Polylines &lines)
{
    double along_x = 0., along_y = 0.;
    for (const Polyline &pl : lines)
        for (size_t i = 1; i < pl.points.size(); ++i) {
            const Point d = pl.points[i] - pl.points[i - 1];
            (std::abs(d.x) > std::abs(d.y) ? along_x : along_y) += d.norm() * SCALE_UNIT_MM();
        }
    return {along_x, along_y};
}

// Whether every point lies within `d` mm of the square's centre in both axes.
bool within_centre(const Polylines &lines, double half_mm)
{
    for (const Polyline &pl : lines)
        for (const Point &q : pl.points)
            if (std::abs(q.x - scaled(15.)) > scaled(half_mm) || std::abs(q.y - scaled(15.)) > scaled(half_mm))
                return false;
    return true;
}

} // namespace

TEST(FillLockedZag, SkeletonReachesLockDepthIntoSkinAtRightAngles)
{
    const LockedZagRun run = locked_zag(3.f, 1.f);
    ASSERT_EQ(run.groups.size(), 2u);
    const Polylines &skeleton = run.groups[0].polylines, &skin = run.groups[1].polylines;
    EXPECT_FLOAT_EQ(run.groups[0].flow.width(), 0.45f);
    EXPECT_FLOAT_EQ(run.groups[1].flow.width(), 0.5f);
    ASSERT_FALSE(skeleton.empty());
    ASSERT_FALSE(skin.empty());
    // Skeleton: the 24 mm core grown by the 1 mm lock depth.
    EXPECT_TRUE(within_centre(skeleton, 13.01));
    EXPECT_FALSE(within_centre(skeleton, 12.5));
    // Skin: only the 3 mm ring.
    for (const Polyline &pl : skin)
        for (size_t i = 1; i < pl.points.size(); ++i) {
            const Point mid((pl.points[i].x + pl.points[i - 1].x) / 2, (pl.points[i].y + pl.points[i - 1].y) / 2);
            EXPECT_FALSE(std::abs(mid.x - scaled(15.)) < scaled(11.9) && std::abs(mid.y - scaled(15.)) < scaled(11.9));
        }
    // The skeleton keeps the quarter turn, the skin loses it.
    const auto [sk_x, sk_y] = lengths_by_axis(skeleton);
    const auto [sn_x, sn_y] = lengths_by_axis(skin);
    EXPECT_GT(sk_x, 3. * sk_y);
    EXPECT_GT(sn_y, 3. * sn_x);
}

TEST(FillLockedZag, DepthEdgeCases)
{
    {
        SCOPED_TRACE("no skin: the skeleton fills the whole surface");
        const LockedZagRun run = locked_zag(0.f, 0.f);
        ASSERT_EQ(run.groups.size(), 2u);
        EXPECT_FALSE(run.groups[0].polylines.empty());
        EXPECT_TRUE(run.groups[1].polylines.empty());
        EXPECT_FALSE(within_centre(run.groups[0].polylines, 14.));
    }
    {
        SCOPED_TRACE("no lock depth: the skeleton stops at the core");
        const LockedZagRun run = locked_zag(3.f, 0.f);
        EXPECT_TRUE(within_centre(run.groups[0].polylines, 12.01));
    }
    {
        SCOPED_TRACE("lock depth as deep as the skin: the skeleton covers it all");
        const LockedZagRun run = locked_zag(3.f, 3.f);
        EXPECT_FALSE(within_centre(run.groups[0].polylines, 14.));
        EXPECT_FALSE(run.groups[1].polylines.empty());
    }
}

TEST(FillLockedZag, TwoSkeletonDensitiesEachInTheirOwnArea)
{
    const ExPolygon left(rect_mm(0, 0, 15, 30)), right(rect_mm(15, 0, 30, 30));
    const LockedZagRun run = locked_zag(0.f, 0.f, ExPolygon(rect_mm(0, 0, 30, 30)), {{0.1f, {left}}, {0.4f, {right}}});
    const Polylines &lines = run.groups[0].polylines;
    // Lines run along x after the quarter turn: 4 mm apart on the left, 1 mm on
    // the right (y in hundredths of a mm, links along the top and bottom left out).
    std::set<coord_t> ys_left, ys_right;
    for (const Polyline &pl : lines)
        for (size_t i = 1; i < pl.points.size(); ++i) {
            const Point &a = pl.points[i - 1], &b = pl.points[i];
            if (std::abs(a.y - b.y) <= 2 && std::abs(a.x - b.x) > scaled(2.) && a.y > scaled(0.3) && a.y < scaled(29.7))
                (a.x + b.x < 2 * scaled(15.) ? ys_left : ys_right).insert((a.y + scaled(0.005)) / scaled(0.01));
        }
    ASSERT_GT(ys_left.size(), 3u);
    ASSERT_GT(ys_right.size(), 3u);
    const auto mean_gap_mm = [](const std::set<coord_t> &ys) {
        return double(*ys.rbegin() - *ys.begin()) / double(ys.size() - 1) * 0.01;
    };
    EXPECT_NEAR(mean_gap_mm(ys_left), 0.4 / 0.1, 0.01);
    EXPECT_NEAR(mean_gap_mm(ys_right), 0.4 / 0.4, 0.01);
}

TEST(FillLockedZag, ExtrusionsTakeGroupFlowsAndRefuseReversal)
{
    FillLockedZag f;
    f.spacing = 0.4;
    f.angle = -fill_quarter_turn;
    const ExPolygon square(rect_mm(0, 0, 30, 30));
    ZagLockParams lock;
    lock.skin_density_areas[0.3f] = {square};
    lock.skeleton_density_areas[0.15f] = {square};
    ZagLockParams::add_by_flow(lock.skin_flow_areas, Flow(0.5f, 0.2f, 0.4f), square);
    ZagLockParams::add_by_flow(lock.skeleton_flow_areas, Flow(0.45f, 0.25f, 0.4f), square);
    f.set_lock_params(lock);
    FillParams p;
    p.density = 0.2f;
    p.pattern = ipLockedZag;
    p.skin_depth = float(scaled(3.));
    p.flow = Flow(0.45f, 0.2f, 0.4f);
    p.extrusion_role = ExtrusionKind::SparseInfill;
    const Surface s(square);
    for (const bool as_given : {true, false})
        for (const bool can_reverse : {true, false}) {
            p.keep_flow_spacing = as_given;
            p.can_reverse = can_reverse;
            ExtrusionEntitiesPtr out;
            f.make_extrusions(&s, p, out);
            ASSERT_EQ(out.size(), 1u);
            const auto *c = dynamic_cast<const ExtrusionEntityCollection *>(out.front());
            ASSERT_NE(c, nullptr);
            ASSERT_FALSE(c->entities.empty());
            std::set<float> heights, widths;
            for (const ExtrusionEntity *e : c->entities) {
                EXPECT_EQ(e->can_reverse(), can_reverse);
                const auto *path = dynamic_cast<const ExtrusionPath *>(e);
                ASSERT_NE(path, nullptr);
                heights.insert(path->height);
                widths.insert(path->width);
            }
            // Heights are the groups' own; widths follow the spacing unless the flows are taken as given.
            EXPECT_EQ(heights, (std::set<float>{0.2f, 0.25f}));
            if (as_given) {
                EXPECT_EQ(widths, (std::set<float>{0.45f, 0.5f}));
            } else {
                for (const float w : widths)
                    EXPECT_NE(w, 0.5f);
            }
            for (ExtrusionEntity *e : out)
                delete e;
        }
    // Without lock areas nothing is drawn.
    FillLockedZag empty;
    empty.spacing = 0.4;
    ExtrusionEntitiesPtr none;
    empty.make_extrusions(&s, p, none);
    EXPECT_TRUE(none.empty());
}

// A region kilometres wide at a fraction of a millimetre used to cut hundreds
// of thousands of lines per line set and then link them for minutes; it is
// now refused with the count it would need.
TEST(FillRectilinear, HugeRegionForItsSpacingIsRefusedWithTheCount)
{
    const ExPolygon huge(rect_mm(0, 0, 100000, 100000));
    for (const int pattern : {int(ipRectilinear), int(ipMonotonic), int(ipLateralLattice), int(ipQuarterCubic),
                              int(ipCubic), int(fill_pattern_support_base)}) {
        SCOPED_TRACE(pattern);
        const std::unique_ptr<Fill> f = Fill::create_by_pattern(pattern);
        f->spacing = 0.1;
        f->angle = 0.2f;
        FillParams p;
        p.density = 0.5f;
        p.pattern = pattern;
        p.multiline = 3;
        p.anchor_length_max = 2.f;
        const Surface s(huge);
        try {
            f->fill_surface(&s, p);
            ADD_FAILURE() << "no refusal";
        } catch (const InfillFailedException &e) {
            EXPECT_NE(std::string(e.what()).find("at most"), std::string::npos) << e.what();
        }
    }
    // Within the limits the same spacing fills a plate-sized region.
    const std::unique_ptr<Fill> f = Fill::create_by_pattern(ipLateralLattice);
    f->spacing = 0.1;
    FillParams p;
    p.density = 0.5f;
    p.pattern = ipLateralLattice;
    p.multiline = 3;
    const Surface s(ExPolygon(rect_mm(0, 0, 100, 100)));
    EXPECT_FALSE(f->fill_surface(&s, p).empty());
}
