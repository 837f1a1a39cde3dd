#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/clipping/ClipperUtils.hpp"
#include "core/slicing/ExtrusionEntity.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Numeric.hpp"

using namespace Lamvex;

namespace {

coord_t mm(double v) { return scaled<coord_t>(v); }
Point pt(double x, double y) { return Point(mm(x), mm(y)); }

ExtrusionPath path(ExtrusionKind role, std::initializer_list<Point> pts, double mm3 = 0.05, float w = 0.45f,
                   float h = 0.2f)
{
    ExtrusionPath p(role, mm3, w, h);
    p.polyline = Polyline(pts);
    return p;
}

// A closed square of side `s` mm at the origin, counter-clockwise, as one path.
ExtrusionLoop square_loop(double s, ExtrusionKind role = ExtrusionKind::OuterWall)
{
    return ExtrusionLoop(path(role, {pt(0, 0), pt(s, 0), pt(s, s), pt(0, s), pt(0, 0)}));
}

// The same square split into four paths, one per side.
ExtrusionLoop square_loop_sides(double s)
{
    const Point a = pt(0, 0), b = pt(s, 0), c = pt(s, s), d = pt(0, s);
    return ExtrusionLoop(
        ExtrusionPaths{path(ExtrusionKind::OuterWall, {a, b}), path(ExtrusionKind::OverhangWall, {b, c}),
                       path(ExtrusionKind::OuterWall, {c, d}), path(ExtrusionKind::OuterWall, {d, a})});
}

Points random_chain(std::mt19937 &rng, size_t n)
{
    std::uniform_int_distribution<coord_t> coord(-mm(50), mm(50));
    Points out;
    for (size_t i = 0; i < n; ++i)
        out.emplace_back(coord(rng), coord(rng));
    return out;
}

ExtrusionPaths random_paths(std::mt19937 &rng, size_t n, bool closed)
{
    std::uniform_int_distribution<size_t> count(2, 6);
    std::uniform_real_distribution<double> mm3(0.01, 0.2);
    ExtrusionPaths out;
    Point last = pt(0, 0);
    for (size_t i = 0; i < n; ++i) {
        Points pts = random_chain(rng, count(rng));
        pts.front() = last; // each path starts where the previous one ends
        if (closed && i + 1 == n)
            pts.back() = out.empty() ? pts.front() : out.front().polyline.points.front();
        last = pts.back();
        ExtrusionPath p(ExtrusionKind(1 + i % 5), mm3(rng), 0.45f, 0.2f);
        p.polyline = Polyline(std::move(pts));
        out.push_back(std::move(p));
    }
    return out;
}

Points points_of(const ExtrusionEntity &e)
{
    Points out;
    e.append_points(out);
    return out;
}

double relative(double a, double b) { return std::abs(a - b) / std::max(1., std::abs(b)); }

} // namespace

TEST(ExtrusionEntity, VolumeOfAPath)
{
    const ExtrusionPath p = path(ExtrusionKind::InnerWall, {pt(0, 0), pt(10, 0)}, 0.05);
    EXPECT_NEAR(p.volume(), 0.5, 1e-12);
    EXPECT_EQ(p.min_mm3_per_mm(), 0.05);
    EXPECT_EQ(ExtrusionLoop().min_mm3_per_mm(), std::numeric_limits<double>::max());
}

TEST(ExtrusionEntity, SimplifyAndFitArcs)
{
    ExtrusionPath p = path(ExtrusionKind::InnerWall, {pt(0, 0), pt(1, 0.001), pt(2, 0), pt(3, 1), pt(4, 0)});
    p.fit_arcs(scaled<double>(0.0001));
    ASSERT_EQ(p.polyline.fitting.size(), 1u);
    EXPECT_EQ(p.polyline.fitting[0].kind, FittedMoveKind::Straight);
    EXPECT_EQ(p.polyline.fitting[0].start_index, 0u);
    EXPECT_EQ(p.polyline.fitting[0].end_index, p.polyline.size() - 1);

    p.simplify(scaled<double>(0.01));
    EXPECT_TRUE(p.polyline.fitting.empty());
    EXPECT_EQ(p.polyline.points, (Points{pt(0, 0), pt(2, 0), pt(3, 1), pt(4, 0)}));
}

TEST(ExtrusionEntity, ConstructorsCarryAttributes)
{
    ExtrusionPath templ(ExtrusionKind::GapInfill, 0.03, 0.3f, 0.1f);
    templ.wall_index = 4;
    templ.no_extrusion = true;
    templ.reversible = false;
    const ExtrusionPath copy(Polyline{pt(0, 0), pt(1, 0)}, templ);
    EXPECT_EQ(copy.role(), ExtrusionKind::GapInfill);
    EXPECT_EQ(copy.wall_index, 4);
    EXPECT_TRUE(copy.no_extrusion);
    EXPECT_FALSE(copy.can_reverse());
    EXPECT_EQ(ExtrusionLoop(copy, 3).wall_index, 4);
    EXPECT_EQ(ExtrusionLoop(copy, 3).loop_role, 3);
    EXPECT_EQ(ExtrusionMultiPath(ExtrusionPaths{copy}).wall_index, 4);

    const ExtrusionPath bare(ExtrusionKind::Skirt);
    EXPECT_EQ(bare.mm3_per_mm, -1.);
    EXPECT_EQ(bare.width, -1.f);
    EXPECT_TRUE(bare.can_reverse());
    EXPECT_EQ(bare.wall_index, -1);

    // Clones keep their kind.
    ExtrusionLoopSloped sloped(ExtrusionPaths{path(ExtrusionKind::OuterWall, {pt(0, 0), pt(20, 0)})}, 0, 5, mm(1), 0.3);
    std::unique_ptr<ExtrusionEntity> clone(static_cast<const ExtrusionEntity &>(sloped).clone());
    ASSERT_NE(dynamic_cast<ExtrusionLoopSloped *>(clone.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ExtrusionLoopSloped *>(clone.get())->starts.size(), sloped.starts.size());
}

TEST(ExtrusionEntity, PerKindOperations)
{
    ExtrusionMultiPath multi(ExtrusionPaths{path(ExtrusionKind::InnerWall, {pt(0, 0), pt(1, 0)}, 0.04),
                                            path(ExtrusionKind::Bridge, {pt(1, 0), pt(1, 2), pt(3, 2)}, 0.02)});
    EXPECT_EQ(multi.role(), ExtrusionKind::InnerWall);
    EXPECT_EQ(multi.first_point(), pt(0, 0));
    EXPECT_EQ(multi.last_point(), pt(3, 2));
    EXPECT_EQ(multi.to_polyline().points, (Points{pt(0, 0), pt(1, 0), pt(1, 2), pt(3, 2)}));
    EXPECT_EQ(points_of(multi).size(), 5u); // the junction twice
    EXPECT_EQ(multi.min_mm3_per_mm(), 0.02);
    EXPECT_TRUE(multi.can_reverse());
    multi.disable_reverse();
    EXPECT_FALSE(multi.can_reverse());
    EXPECT_EQ(ExtrusionMultiPath().role(), ExtrusionKind::Undefined);

    ExtrusionLoop loop = square_loop_sides(2);
    EXPECT_TRUE(loop.is_loop());
    EXPECT_FALSE(loop.can_reverse());
    loop.disable_reverse(); // does nothing
    EXPECT_FALSE(loop.can_reverse());
    EXPECT_EQ(loop.last_point(), loop.first_point());
    EXPECT_EQ(loop.to_polygon().points, (Points{pt(0, 0), pt(2, 0), pt(2, 2), pt(0, 2)}));
    EXPECT_EQ(loop.to_polyline().points, (Points{pt(0, 0), pt(2, 0), pt(2, 2), pt(0, 2), pt(0, 0)}));
    EXPECT_NEAR(loop.length(), double(mm(8)), 1.);
    EXPECT_TRUE(loop.is_counter_clockwise());
    EXPECT_FALSE(loop.orient_counter_clockwise());
    EXPECT_TRUE(loop.orient_clockwise());
    EXPECT_FALSE(loop.is_counter_clockwise());
    EXPECT_EQ(loop.paths.front().role(), ExtrusionKind::OuterWall);

    ExtrusionPath p = path(ExtrusionKind::SparseInfill, {pt(0, 0), pt(1, 1)});
    p.disable_reverse();
    EXPECT_FALSE(p.can_reverse());
    EXPECT_EQ(p.to_polylines().size(), 1u);
    EXPECT_TRUE(ExtrusionPath(ExtrusionKind::SparseInfill).to_polylines().empty());
}

// Asking an empty entity for its ends once read past the end of a list.
TEST(ExtrusionEntity, EmptyEntitiesHaveNoEnds)
{
    const ExtrusionPath emptyPath(ExtrusionKind::InnerWall);
    const ExtrusionMultiPath emptyMulti;
    const ExtrusionLoop emptyLoop;
    const ExtrusionEntityCollection emptyCollection;
    const ExtrusionMultiPath multiOfEmpty(ExtrusionPaths{emptyPath});
    const std::vector<const ExtrusionEntity *> all = {&emptyPath, &emptyMulti, &emptyLoop, &emptyCollection,
                                                      &multiOfEmpty};
    for (const ExtrusionEntity *e : all) {
        EXPECT_THROW(e->first_point(), OutOfRange);
        EXPECT_THROW(e->last_point(), OutOfRange);
        EXPECT_FALSE(has_extrusions(*e));
    }
}

TEST(ExtrusionEntity, DoubleReverseIsIdentityAndKeepsLengthAndVolume)
{
    std::mt19937 rng(101);
    for (int round = 0; round < 30; ++round) {
        ExtrusionMultiPath multi(random_paths(rng, 1 + size_t(round % 4), false));
        ExtrusionLoop loop(random_paths(rng, 1 + size_t(round % 3), true));
        ExtrusionEntityCollection coll;
        coll.append(multi);
        coll.append(loop);
        coll.append(multi.paths.front());
        const std::vector<ExtrusionEntity *> entities = {&multi, &loop, &coll};
        for (ExtrusionEntity *e : entities) {
            const Points before = points_of(*e);
            const double volume = e->volume();
            const double length = e->is_collection() ? 0. : e->length();
            e->reverse();
            EXPECT_NEAR(e->volume(), volume, 1e-9 * std::max(1., volume));
            if (!e->is_collection()) {
                EXPECT_NEAR(e->length(), length, 1e-6 * length);
            }
            e->reverse();
            EXPECT_EQ(points_of(*e), before) << round;
        }
        const ExtrusionKind first = multi.paths.front().role();
        multi.reverse();
        EXPECT_EQ(multi.paths.back().role(), first);
    }
}

TEST(ExtrusionEntity, StartAtPointSplitsAnEdge)
{
    // A, B, C, D, A split at F in the middle of B-C.
    ExtrusionLoop loop = square_loop(10);
    loop.start_at_point(pt(10, 5), false, scaled<double>(0.001));
    ASSERT_EQ(loop.paths.size(), 1u);
    EXPECT_EQ(loop.paths[0].polyline.points,
              (Points{pt(10, 5), pt(10, 10), pt(0, 10), pt(0, 0), pt(10, 0), pt(10, 5)}));

    // Within the snap distance of a vertex, the loop starts exactly there.
    ExtrusionLoop snapped = square_loop(10);
    snapped.start_at_point(Point(mm(10) + 300, mm(10) - 200), false, scaled<double>(0.001));
    EXPECT_EQ(snapped.first_point(), pt(10, 10));
    EXPECT_EQ(snapped.paths[0].polyline.points.back(), pt(10, 10));

    // Several paths: the split path becomes two, the loop starts at the foot.
    ExtrusionLoop sides = square_loop_sides(10);
    sides.paths[1].wall_index = 7;
    sides.start_at_point(pt(11, 4), false, scaled<double>(0.001));
    ASSERT_EQ(sides.paths.size(), 5u);
    EXPECT_EQ(sides.first_point(), pt(10, 4));
    EXPECT_EQ(sides.paths.back().polyline.points.back(), pt(10, 4));
    EXPECT_EQ(sides.paths.front().role(), ExtrusionKind::OverhangWall);
    EXPECT_EQ(sides.paths.front().wall_index, -1); // fresh pieces

    // prefer_non_bridge moves the start off the overhang side.
    ExtrusionLoop prefer = square_loop_sides(10);
    const LoopPoint lp = prefer.closest_path_point(pt(11, 4), true);
    EXPECT_NE(prefer.paths[lp.path_idx].role(), ExtrusionKind::OverhangWall);
    EXPECT_EQ(prefer.closest_path_point(pt(11, 4), false).path_idx, 1u);

    ExtrusionLoop empty;
    empty.start_at_point(pt(1, 1), false, 10.); // nothing to do
    EXPECT_TRUE(empty.paths.empty());
    const LoopPoint none = empty.closest_path_point(pt(1, 1), false);
    EXPECT_EQ(none.path_idx, 0u);
    EXPECT_EQ(none.foot_pt, Point(0, 0));
}

TEST(ExtrusionEntity, StartAtVertex)
{
    ExtrusionLoop sides = square_loop_sides(10);
    sides.paths[2].wall_index = 9;
    const ExtrusionLoop before = sides;
    EXPECT_FALSE(sides.start_at_vertex(pt(5, 5), scaled<double>(0.001)));
    EXPECT_EQ(points_of(sides), points_of(before));

    EXPECT_TRUE(sides.start_at_vertex(Point(mm(10) + 10, mm(10)), scaled<double>(0.001)));
    EXPECT_EQ(sides.first_point(), pt(10, 10));
    ASSERT_EQ(sides.paths.size(), 4u);
    EXPECT_EQ(sides.paths.front().wall_index, 9);                        // every attribute kept
    EXPECT_FALSE(sides.start_at_vertex(Point(mm(10) + 10, mm(10)), 0.)); // 0: exact match only
}

TEST(ExtrusionEntity, StartAtPointKeepsLengthAndVolume)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<coord_t> coord(-mm(60), mm(60));
    for (int round = 0; round < 40; ++round) {
        ExtrusionLoop loop(random_paths(rng, 1 + size_t(round % 4), true));
        const double length = loop.length(), volume = loop.volume();
        const Point q(coord(rng), coord(rng));
        loop.start_at_point(q, round % 2 == 0, scaled<double>(0.001));
        // Splitting adds a point on a segment, rounded to whole units.
        EXPECT_NEAR(loop.length(), length, 4.) << round;
        EXPECT_LT(relative(loop.volume(), volume), 1e-6) << round;
        EXPECT_EQ(loop.first_point(), loop.paths.back().polyline.points.back()) << round;
    }
}

TEST(ExtrusionEntity, TrimEndRemovesTheDistance)
{
    const ExtrusionLoop sides = square_loop_sides(10);
    ExtrusionPaths out;
    sides.trim_end(double(mm(10)), out); // exactly the last path's length
    EXPECT_EQ(out.size(), 3u);

    std::mt19937 rng(77);
    for (int round = 0; round < 40; ++round) {
        const ExtrusionLoop loop(random_paths(rng, 1 + size_t(round % 5), true));
        const double length = loop.length();
        const double d = std::uniform_real_distribution<double>(0., length * 0.99)(rng);
        ExtrusionPaths trimmed;
        loop.trim_end(d, trimmed);
        double left = 0.;
        for (const ExtrusionPath &p : trimmed)
            left += p.length();
        EXPECT_NEAR(length - left, d, 3.) << round;
    }
    // Trimming a list in place, and past its length.
    ExtrusionLoop self = square_loop_sides(10);
    self.trim_end(double(mm(100)), self.paths);
    EXPECT_TRUE(self.paths.empty());
}

TEST(ExtrusionEntity, IsSmooth)
{
    const double deg = PI / 180.;
    EXPECT_FALSE(square_loop(10).is_smooth(100. * deg, 1.));
    ExtrusionPath circle(ExtrusionKind::OuterWall, 0.05, 0.45f, 0.2f);
    for (int i = 0; i <= 64; ++i) {
        const double a = 2. * PI * (i % 64) / 64.;
        circle.polyline.points.emplace_back(mm(10. * std::cos(a)), mm(10. * std::sin(a)));
    }
    const ExtrusionLoop round(circle);
    EXPECT_TRUE(round.is_smooth(30. * deg, 1.));
    EXPECT_TRUE(ExtrusionLoop().is_smooth(30. * deg, 1.));
}

// A chord longer than the whole loop once walked around it forever.
TEST(ExtrusionEntity, IsSmoothEndsWhenTheChordExceedsTheLoop)
{
    const double deg = PI / 180.;
    ExtrusionPath circle(ExtrusionKind::OuterWall, 0.05, 0.45f, 0.2f);
    for (int i = 0; i <= 64; ++i) {
        const double a = 2. * PI * (i % 64) / 64.;
        circle.polyline.points.emplace_back(mm(0.2 * std::cos(a)), mm(0.2 * std::sin(a)));
    }
    EXPECT_TRUE(ExtrusionLoop(circle).is_smooth(30. * deg, 1000.));
    EXPECT_FALSE(square_loop(0.3).is_smooth(100. * deg, 5.));
    const ExtrusionLoop dot(path(ExtrusionKind::OuterWall, {pt(1, 1), pt(1, 1)}));
    dot.is_smooth(30. * deg, 1e9); // returns
    EXPECT_THROW(dot.is_smooth(30. * deg, std::nan("")), InvalidArgument);
}

TEST(ExtrusionEntity, Footprints)
{
    const ExtrusionPath p = path(ExtrusionKind::InnerWall, {pt(0, 0), pt(10, 0)}, 0.05, 0.5f, 0.2f);
    Polygons out;
    p.footprint_by_width(out, 0.f);
    ASSERT_EQ(out.size(), 1u);
    // Flat ends: exactly the rectangle.
    EXPECT_NEAR(std::abs(out[0].area()), double(mm(10)) * double(mm(0.5)), double(mm(10)) * 4.);

    Polygons spaced;
    p.footprint_by_spacing(spaced, 0.f);
    const double spacing = 0.5 - 0.2 * 0.21460183;
    EXPECT_NEAR(std::abs(spaced[0].area()), double(mm(10)) * double(mm(spacing)), double(mm(10)) * 4.);

    Polygons bridged;
    path(ExtrusionKind::Bridge, {pt(0, 0), pt(10, 0)}, 0.05, 0.5f, 0.5f).footprint_by_spacing(bridged, 0.f);
    EXPECT_NEAR(std::abs(bridged[0].area()), double(mm(10)) * double(mm(0.55)), double(mm(10)) * 4.);

    // A line too narrow for its height has no spacing.
    Polygons none;
    EXPECT_THROW(
        path(ExtrusionKind::InnerWall, {pt(0, 0), pt(1, 0)}, 0.05, 0.05f, 0.3f).footprint_by_spacing(none, 0.f),
        FlowErrorNegativeSpacing);

    // Entities append path after path.
    Polygons loopArea;
    square_loop_sides(10).footprint_by_width(loopArea, 0.f);
    EXPECT_EQ(loopArea.size(), 4u);
}

TEST(ExtrusionEntity, SlopedLoop)
{
    // A 40 mm square of 4 paths; a 5 mm slope from 30 % at the seam.
    const ExtrusionLoop sides = square_loop_sides(10);
    const ExtrusionLoopSloped sloped(sides.paths, 0., 5., double(mm(1)), 0.3);
    ASSERT_FALSE(sloped.starts.empty());
    EXPECT_DOUBLE_EQ(sloped.starts.front().slope_begin.z_ratio, 0.3);
    EXPECT_DOUBLE_EQ(sloped.starts.back().slope_end.e_ratio, 1.);
    EXPECT_EQ(sloped.wall_index, -1);
    for (const ExtrusionPathSloped &s : sloped.starts)
        for (const Line &l : s.polyline.lines())
            EXPECT_LE(l.length(), double(mm(1)) + 1.);
    double slope = 0.;
    for (const ExtrusionPathSloped &s : sloped.starts)
        slope += s.length();
    EXPECT_NEAR(slope, double(mm(5)), 2.);
    EXPECT_NEAR(slope + sloped.length(), sides.length(), 4.); // nothing lost
    ASSERT_EQ(sloped.ends.size(), sloped.starts.size());
    EXPECT_DOUBLE_EQ(sloped.ends.front().slope_begin.e_ratio, 0.7);
    EXPECT_EQ(sloped.all_paths().size(), sloped.starts.size() + sloped.paths.size() + sloped.ends.size());
    EXPECT_EQ(sloped.all_paths().front(), &sloped.starts.front());

    // A slope longer than the loop takes every path; the ends never reach
    // full height, so every piece has an end pass.
    const ExtrusionLoopSloped whole(sides.paths, double(mm(0.5)), 100., double(mm(1)), 0.3);
    EXPECT_TRUE(whole.paths.empty());
    EXPECT_EQ(whole.starts.size(), 4u);
    EXPECT_EQ(whole.ends.size(), 4u);

    // An end gap longer than the last slope piece leaves that piece no end pass.
    const ExtrusionLoopSloped gap(sides.paths, double(mm(6)), 5., double(mm(1)), 0.3);
    EXPECT_TRUE(gap.ends.empty());
    const ExtrusionLoopSloped shortGap(sides.paths, double(mm(1)), 5., double(mm(1)), 0.3);
    ASSERT_EQ(shortGap.ends.size(), 1u);
    EXPECT_NEAR(shortGap.ends[0].length(), double(mm(4)), 2.);
    EXPECT_NEAR(shortGap.ends[0].slope_end.e_ratio, 1. - (0.2 * 0.3 + 0.8), 1e-6);
}

// A max_segment of a few scaled units once halved segments without end.
TEST(ExtrusionEntity, SlopedLoopResamplingIsBounded)
{
    const ExtrusionLoop sides = square_loop_sides(10);
    for (double maxSegment : {0., 0.5, 1., 1.9, -5., std::nan("")}) {
        const ExtrusionLoopSloped sloped(sides.paths, 0., 2., maxSegment, 0.5);
        size_t points = 0;
        for (const ExtrusionPathSloped &s : sloped.starts)
            points += s.polyline.size();
        // Halving leaves pieces longer than half the finest slope segment.
        EXPECT_LE(points, size_t(2. * 2. / min_slope_segment_mm) + 2) << maxSegment;
        EXPECT_GE(points, 2u);
    }
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_THROW(ExtrusionLoopSloped(sides.paths, 0., inf, double(mm(1)), 0.5), InvalidArgument);
    EXPECT_THROW(ExtrusionLoopSloped(sides.paths, 0., 2., double(mm(1)), std::nan("")), InvalidArgument);
    // No slope: the loop is kept as it was.
    const ExtrusionLoopSloped flat(sides.paths, 0., 0., double(mm(1)), 0.5);
    EXPECT_TRUE(flat.starts.empty());
    EXPECT_EQ(flat.paths.size(), 4u);
}

TEST(ExtrusionEntity, TrimSlope)
{
    const ExtrusionLoop outer = square_loop_sides(10);
    ExtrusionLoopSloped sloped(outer.paths, 0., 5., double(mm(1)), 0.3);
    auto total = [](const ExtrusionPathSlopeds &v) {
        double s = 0.;
        for (const ExtrusionPathSloped &p : v)
            s += p.length();
        return s;
    };
    const double starts = total(sloped.starts), ends = total(sloped.ends);
    sloped.trim_slope(double(mm(0.5)));
    EXPECT_NEAR(total(sloped.ends), ends - double(mm(0.5)), 2.);
    EXPECT_NEAR(total(sloped.starts), starts - double(mm(1)), 2.);

    ExtrusionLoop inner = square_loop_sides(10);
    for (ExtrusionPath &p : inner.paths)
        p.set_role(ExtrusionKind::InnerWall);
    ExtrusionLoopSloped innerSloped(inner.paths, 0., 5., double(mm(1)), 0.3);
    const double innerStarts = total(innerSloped.starts);
    innerSloped.trim_slope_start(0.);
    EXPECT_NEAR(total(innerSloped.starts), innerStarts, 1.);
    innerSloped.trim_slope_start(1.); // 40 % whatever the distance
    EXPECT_NEAR(total(innerSloped.starts), 0.6 * innerStarts, 2.);
}
