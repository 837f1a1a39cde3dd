#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/utils/Exception.hpp"
#include "core/geometry/Polyline.hpp"

using namespace Lamvex;

namespace {
using K = FittedMoveKind;

ArcFittingRecord rec(uint64_t s, uint64_t e, K k = K::Straight, FittedArc arc = FittedArc())
{
    return ArcFittingRecord(s, e, k, arc);
}

struct RecView
{
    uint64_t s, e;
    K k;
    bool operator==(const RecView &o) const { return s == o.s && e == o.e && k == o.k; }
};
std::vector<RecView> view(const ArcFittingRecords &r)
{
    std::vector<RecView> v;
    for (const auto &x : r)
        v.push_back({x.start_index, x.end_index, x.kind});
    return v;
}
std::ostream &operator<<(std::ostream &os, const RecView &r) { return os << "{" << r.s << "," << r.e << "," << int(r.k) << "}"; }

Point on_circle(const Point &c, double r, double deg)
{
    const double a = deg * PI / 180.;
    return Point(c.x + coord_t(std::llround(std::cos(a) * r)), c.y + coord_t(std::llround(std::sin(a) * r)));
}

// The records must partition the point list.
void expect_consistent(const Polyline &pl)
{
    if (pl.fitting.empty())
        return;
    EXPECT_EQ(pl.fitting.front().start_index, 0u);
    EXPECT_EQ(pl.fitting.back().end_index, pl.points.size() - 1);
    for (size_t i = 1; i < pl.fitting.size(); ++i)
        EXPECT_EQ(pl.fitting[i].start_index, pl.fitting[i - 1].end_index);
}

// An arc of radius 1000 about the origin from 0 to 90 degrees through 5 points (one per 22.5 degrees).
Polyline arc_polyline_ccw()
{
    Polyline pl;
    for (int i = 0; i <= 4; ++i)
        pl.points.push_back(on_circle(Point(0, 0), 1000., 22.5 * i));
    return pl;
}
} // namespace

TEST(Polyline, AppendPoint)
{
    Polyline pl(Point(0, 0), Point(10, 0));
    pl.fitting = {rec(0, 1)};
    pl.append_point(Point(10, 0));
    EXPECT_EQ(pl.points.size(), 2u);
    EXPECT_EQ(view(pl.fitting), (std::vector<RecView>{{0, 1, K::Straight}}));
    pl.append_point(Point(20, 0));
    EXPECT_EQ(view(pl.fitting), (std::vector<RecView>{{0, 2, K::Straight}}));

    Polyline a = arc_polyline_ccw();
    FittedArc arc(Point(0, 0), 1000., a.points.front(), a.points.back(), ArcDirection::CCW);
    a.fitting = {rec(0, 4, K::ArcCCW, arc)};
    a.append_point(Point(-500, 1000));
    EXPECT_EQ(view(a.fitting), (std::vector<RecView>{{0, 4, K::ArcCCW}, {4, 5, K::Straight}}));
    Polyline two(Point(3, 3), Point(3, 3));
    EXPECT_EQ(two.points.size(), 2u);
}

TEST(Polyline, PrependPoint)
{
    Polyline one(Points{{5, 5}});
    one.fitting = {rec(0, 0)};
    one.prepend_point(Point(1, 1));
    EXPECT_EQ(one.points, (Points{{1, 1}, {5, 5}}));
    EXPECT_TRUE(one.fitting.empty());
    Polyline pl(Points{{0, 0}, {10, 0}});
    pl.fitting = {rec(0, 1)};
    pl.prepend_point(Point(-10, 0));
    EXPECT_EQ(pl.points, (Points{{-10, 0}, {0, 0}, {10, 0}}));
    expect_consistent(pl);
}

TEST(Polyline, AppendPolylineMergesRecords)
{
    Polyline A(Points{{0, 0}, {1, 0}, {2, 0}});
    Polyline B = arc_polyline_ccw();
    B.translate(Point(5000, 0));
    FittedArc arc(Point(5000, 0), 1000., B.points[2], B.points[4], ArcDirection::CW);
    B.fitting = {rec(0, 2), rec(2, 4, K::ArcCW, arc)};
    A.append(B);
    EXPECT_EQ(A.points.size(), 8u);
    EXPECT_EQ(view(A.fitting), (std::vector<RecView>{{0, 3, K::Straight}, {3, 5, K::Straight}, {5, 7, K::ArcCW}}));
    expect_consistent(A);

    Polyline empty;
    empty.append(B);
    EXPECT_EQ(view(empty.fitting), view(B.fitting));
    Polyline unchanged(Points{{0, 0}, {1, 1}});
    unchanged.append(Polyline(Points{{9, 9}}));
    EXPECT_EQ(unchanged.points.size(), 2u);

    Polyline moved_from = B;
    Polyline target(Points{{-5, -5}, {0, 0}});
    target.append(std::move(moved_from));
    EXPECT_TRUE(moved_from.points.empty());
    EXPECT_TRUE(moved_from.fitting.empty());
    expect_consistent(target);
}

TEST(Polyline, Reverse)
{
    Polyline pl = arc_polyline_ccw();
    FittedArc arc(Point(0, 0), 1000., pl.points[2], pl.points[4], ArcDirection::CCW);
    pl.fitting = {rec(0, 2), rec(2, 4, K::ArcCCW, arc)};
    pl.reverse();
    EXPECT_EQ(view(pl.fitting), (std::vector<RecView>{{0, 2, K::ArcCW}, {2, 4, K::Straight}}));
    EXPECT_EQ(pl.fitting[0].arc.start_point, arc.end_point);
    Polyline no_arc(Points{{0, 0}, {1, 0}, {2, 0}});
    no_arc.fitting = {rec(0, 2, K::ArcCCW)};
    no_arc.reverse();
    EXPECT_EQ(no_arc.fitting[0].kind, K::ArcCCW);
}

TEST(Polyline, TrimEnd)
{
    struct Case { double d; Points expect; };
    for (const Case &c : {Case{5., {{0, 0}, {5, 0}}}, Case{10., {{0, 0}}}, Case{15., {}}, Case{0., {{0, 0}, {10, 0}}},
                          Case{std::numeric_limits<double>::infinity(), {}}, Case{std::nan(""), {{0, 0}, {10, 0}}}}) {
        Polyline pl(Point(0, 0), Point(10, 0));
        pl.trim_end(c.d);
        EXPECT_EQ(pl.points, c.expect) << c.d;
    }
    Polyline withrec(Points{{0, 0}, {10, 0}, {20, 0}});
    withrec.fitting = {rec(0, 2)};
    withrec.trim_end(15.);
    EXPECT_EQ(withrec.points, (Points{{0, 0}, {5, 0}}));
    expect_consistent(withrec);
    withrec.trim_end(100.);
    EXPECT_TRUE(withrec.fitting.empty());
    Polyline ts(Points{{0, 0}, {10, 0}, {20, 0}});
    ts.trim_start(15.);
    EXPECT_EQ(ts.points, (Points{{15, 0}, {20, 0}}));
}

TEST(Polyline, TrimEndInsideArc)
{
    Polyline pl = arc_polyline_ccw();
    FittedArc arc(Point(0, 0), 1000., pl.points.front(), pl.points.back(), ArcDirection::CCW);
    pl.fitting = {rec(0, 4, K::ArcCCW, arc)};
    pl.trim_end(100.);
    ASSERT_EQ(pl.fitting.size(), 1u);
    EXPECT_EQ(pl.fitting[0].kind, K::ArcCCW);
    EXPECT_EQ(pl.points.back(), pl.fitting[0].arc.end_point);
    EXPECT_NEAR(pl.points.back().norm(), 1000., 1.5);
    expect_consistent(pl);

    // An arc that cannot be clipped at the new end becomes straight.
    Polyline bad = arc_polyline_ccw();
    FittedArc tiny(Point(0, 0), 1000., bad.points[0], bad.points[1], ArcDirection::CCW); // only spans 0..22.5 degrees
    bad.fitting = {rec(0, 4, K::ArcCCW, tiny)};
    bad.trim_end(100.);
    EXPECT_EQ(bad.fitting[0].kind, K::Straight);
    expect_consistent(bad);
}

TEST(Polyline, Lengthen)
{
    Polyline pl(Point(0, 0), Point(10, 0));
    pl.lengthen_end(3.);
    EXPECT_EQ(pl.points.back(), Point(13, 0));
    pl.lengthen_start(2.);
    EXPECT_EQ(pl.points.front(), Point(-2, 0));
    Polyline z(Points{{0, 0}, {5, 5}, {5, 5}});
    z.lengthen_end(3.);
    EXPECT_EQ(z.points.size(), 3u);
    Polyline one(Points{{1, 1}});
    one.lengthen_end(3.); // too short to have a direction: nothing happens
    EXPECT_EQ(one.points.size(), 1u);
}

TEST(Polyline, StraightLeftmostAndHelpers)
{
    EXPECT_FALSE(Polyline(Points{{0, 0}, {5, 1}, {10, 0}}).is_straight_line());
    EXPECT_TRUE(Polyline(Points{{0, 0}, {5, 0}, {10, 0}, {3, 0}}).is_straight_line());
    EXPECT_TRUE(Polyline(Points{{4, 4}}).is_straight_line());
    const Polylines pls{Polyline(Points{{5, 0}, {1, 7}}), Polyline(Points{{1, -3}, {2, 2}})};
    EXPECT_EQ(leftmost_point(pls), Point(1, 7));
    try {
        leftmost_point(Polylines{});
        FAIL();
    } catch (const InvalidArgument &e) {
        EXPECT_STREQ(e.what(), "leftmost_point() called on empty PolylineCollection");
    }
    const auto cp = closest_point_on_chain(Points{{0, 0}, {10, 0}, {10, 10}}, Point(12, 5));
    EXPECT_EQ(cp.first, 1);
    EXPECT_EQ(cp.second, Point(10, 5));
    EXPECT_EQ(closest_point_on_chain(Points{{1, 1}}, Point(0, 0)).first, -1);
}

TEST(Polyline, BoundingBoxOfPolylinesIncludesAxisParallelOnes)
{
    // Horizontal and vertical polylines have undefined boxes of their own;
    // the list's box must still cover them.
    const Polylines pls{Polyline(Point(0, 0), Point(10, 0)), Polyline(Point(50, -20), Point(50, 30)),
                        Polyline(Point(-5, 7), Point(-5, 7))};
    const BoundingBox b = bounding_box_of(pls);
    EXPECT_TRUE(b.defined);
    EXPECT_EQ(b.min, Point(-5, -20));
    EXPECT_EQ(b.max, Point(50, 30));
    const BoundingBox h = bounding_box_of(Polylines{Polyline(Point(0, 3), Point(10, 3))});
    EXPECT_EQ(h.min, Point(0, 3));
    EXPECT_EQ(h.max, Point(10, 3));
    EXPECT_FALSE(bounding_box_of(Polylines{}).defined);
}

TEST(Polyline, DropDegenerateAndRepeated)
{
    Polyline A(Points{{0, 0}, {1, 1}});
    A.fitting = {rec(0, 1)};
    Polylines pls{Polyline(Points{{7, 7}}), A, Polyline(Points{{2, 2}, {3, 3}})};
    EXPECT_TRUE(drop_degenerate_polylines(pls));
    ASSERT_EQ(pls.size(), 2u);
    EXPECT_EQ(pls[0].fitting.size(), 1u);
    EXPECT_FALSE(drop_degenerate_polylines(pls));
    Polylines single{Polyline(Points{{1, 1}})};
    EXPECT_FALSE(remove_repeated_points(single));
    EXPECT_TRUE(single.empty());
    Polylines rep{Polyline(Points{{1, 1}, {1, 1}, {2, 2}})};
    EXPECT_TRUE(remove_repeated_points(rep));
    EXPECT_EQ(rep[0].points.size(), 2u);
    Polylines none;
    EXPECT_FALSE(remove_repeated_points(none));
}

TEST(Polyline, SplitAtIndex)
{
    Polyline pl(Points{{0, 0}, {10, 0}, {20, 0}});
    Polyline p1(Points{{99, 99}}), p2(Points{{98, 98}});
    EXPECT_FALSE(pl.split_at_index(3, p1, p2));
    EXPECT_EQ(p1.points, (Points{{99, 99}}));
    pl.fitting = {rec(0, 2)};
    ASSERT_TRUE(pl.split_at_index(0, p1, p2));
    EXPECT_EQ(p1.points, (Points{{0, 0}}));
    EXPECT_EQ(p2.points, pl.points);
    EXPECT_EQ(p2.fitting.size(), 1u);
    ASSERT_TRUE(pl.split_at_index(1, p1, p2));
    EXPECT_EQ(p1.points, (Points{{0, 0}, {10, 0}}));
    EXPECT_EQ(p2.points, (Points{{10, 0}, {20, 0}}));
    expect_consistent(p1);
    expect_consistent(p2);
    EXPECT_FALSE(Polyline().split_at_index(0, p1, p2));
}

TEST(Polyline, SplitAtIndexThroughArc)
{
    // 7 points: 0-2 straight, 2-6 counter-clockwise quarter arc.
    Polyline pl(Points{{3000, -2000}, {2000, -1000}});
    pl.points.push_back(Point(1000, 0));
    for (int i = 1; i <= 4; ++i)
        pl.points.push_back(on_circle(Point(0, 0), 1000., 22.5 * i));
    FittedArc arc(Point(0, 0), 1000., pl.points[2], pl.points[6], ArcDirection::CCW);
    pl.fitting = {rec(0, 2), rec(2, 6, K::ArcCCW, arc)};
    Polyline p1, p2;
    ASSERT_TRUE(pl.split_at_index(3, p1, p2));
    EXPECT_EQ(view(p1.fitting), (std::vector<RecView>{{0, 2, K::Straight}, {2, 3, K::ArcCCW}}));
    EXPECT_EQ(view(p2.fitting), (std::vector<RecView>{{0, 3, K::ArcCCW}}));
    EXPECT_EQ(p1.points.back(), p1.fitting.back().arc.end_point);
    EXPECT_EQ(p2.points.front(), p2.fitting.front().arc.start_point);
    expect_consistent(p1);
    expect_consistent(p2);

    // The same records with an arc that does not span the split vertex.
    Polyline q = pl;
    q.fitting[1].arc = FittedArc(Point(0, 0), 1000., pl.points[5], pl.points[6], ArcDirection::CCW);
    ASSERT_TRUE(q.split_at_index(3, p1, p2));
    EXPECT_EQ(view(p1.fitting), (std::vector<RecView>{{0, 2, K::Straight}, {2, 3, K::Straight}}));
    EXPECT_EQ(view(p2.fitting), (std::vector<RecView>{{0, 3, K::Straight}}));
}

TEST(Polyline, SplitAtPoint)
{
    const Polyline pl(Points{{0, 0}, {100, 0}, {100, 100}, {200, 100}});
    Polyline p1, p2;
    Point p(105, 50);
    pl.split_at_point(p, p1, p2);
    EXPECT_EQ(p1.points, (Points{{0, 0}, {100, 0}, {105, 50}}));
    EXPECT_EQ(p2.points, (Points{{105, 50}, {100, 100}, {200, 100}}));
    Point v(100, 0);
    pl.split_at_point(v, p1, p2);
    EXPECT_EQ(p1.points, (Points{{0, 0}, {100, 0}}));
    EXPECT_EQ(p2.points, (Points{{100, 0}, {100, 100}, {200, 100}}));
    Point before(-10, 0);
    pl.split_at_point(before, p1, p2);
    EXPECT_EQ(p1.points, (Points{{0, 0}, {-10, 0}}));
    EXPECT_EQ(p2.points.front(), Point(-10, 0));
}

TEST(Polyline, SplitAtDistance)
{
    const Polyline pl(Points{{0, 0}, {1000, 0}});
    Polyline p1, p2;
    ASSERT_TRUE(pl.split_at_distance(50., p1, p2));
    EXPECT_EQ(p1.points, (Points{{0, 0}}));
    EXPECT_EQ(p2.points, pl.points);
    ASSERT_TRUE(pl.split_at_distance(1000., p1, p2));
    EXPECT_EQ(p2.points, (Points{{1000, 0}}));
    EXPECT_FALSE(pl.split_at_distance(1001., p1, p2));
    EXPECT_FALSE(pl.split_at_distance(-1., p1, p2));
    EXPECT_FALSE(pl.split_at_distance(std::nan(""), p1, p2));
    ASSERT_TRUE(pl.split_at_distance(400., p1, p2));
    EXPECT_EQ(p1.points, (Points{{0, 0}, {400, 0}}));
    EXPECT_EQ(p2.points, (Points{{400, 0}, {1000, 0}}));
    const Polyline bent(Points{{0, 0}, {1000, 0}, {1000, 1000}});
    ASSERT_TRUE(bent.split_at_distance(1000., p1, p2));
    EXPECT_EQ(p1.points, (Points{{0, 0}, {1000, 0}}));
    EXPECT_EQ(p2.points, (Points{{1000, 0}, {1000, 1000}}));
}

TEST(Polyline, SampleAndCut)
{
    EXPECT_EQ(Polyline(Point(0, 0), Point(10, 0)).sample_at_spacing(3.), (Points{{0, 0}, {3, 0}, {6, 0}, {9, 0}}));
    EXPECT_EQ(Polyline(Point(0, 0), Point(6, 0)).sample_at_spacing(3.), (Points{{0, 0}, {3, 0}, {6, 0}}));
    EXPECT_EQ(Polyline(Points{{0, 0}, {2, 0}, {2, 2}}).sample_at_spacing(3.), (Points{{0, 0}, {2, 1}}));
    const Polylines pieces = Polyline(Point(0, 0), Point(10, 0)).cut_into_equal_lines(10. / 3.);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].points, (Points{{0, 0}, {3, 0}}));
    EXPECT_EQ(pieces[1].points, (Points{{3, 0}, {6, 0}}));
    EXPECT_EQ(pieces[2].points, (Points{{6, 0}, {10, 0}}));
}

TEST(Polyline, SamplingRejectsStepsThatNeverAdvance)
{
    const Polyline pl(Point(0, 0), Point(10, 0));
    for (double d : {0., -1., std::nan(""), std::numeric_limits<double>::infinity(), 1e-12}) {
        EXPECT_THROW(pl.sample_at_spacing(d), InvalidArgument) << d;
        EXPECT_THROW(pl.cut_into_equal_lines(d), InvalidArgument) << d;
    }
    EXPECT_TRUE(Polyline().sample_at_spacing(1.).empty());
}

TEST(Polyline, SimplifyClearsRecords)
{
    Polyline pl(Points{{0, 0}, {5, 0}, {10, 0}});
    pl.fitting = {rec(0, 2)};
    pl.simplify(1.);
    EXPECT_EQ(pl.points, (Points{{0, 0}, {10, 0}}));
    EXPECT_TRUE(pl.fitting.empty());
    Polyline r(Points{{0, 0}, {5, 0}});
    r.reset_fitting();
    EXPECT_EQ(view(r.fitting), (std::vector<RecView>{{0, 1, K::Straight}}));
}

TEST(ArcFitting, SmallChains)
{
    ArcFittingRecords r;
    fit_arc_records(Points{{0, 0}, {1, 1}}, r, 100.);
    EXPECT_EQ(view(r), (std::vector<RecView>{{0, 1, K::Straight}}));
    fit_arc_records(Points{{0, 0}}, r, 100.);
    EXPECT_EQ(view(r), (std::vector<RecView>{{0, 0, K::Straight}}));
    fit_arc_records(Points{{0, 0}, {1000000, 0}, {2000000, 0}}, r, 100.);
    EXPECT_EQ(view(r), (std::vector<RecView>{{0, 2, K::Straight}}));
    fit_arc_records(Points{}, r, 100.);
    EXPECT_TRUE(r.empty());
}

TEST(ArcFitting, QuarterCircle)
{
    // Radius 10 mm, points 1 mm apart, tolerance 0.05 mm.
    Points pts;
    const double r = 10000000.;
    const int n = int(std::floor(r * PI / 2. / 1000000.));
    for (int i = 0; i <= n; ++i)
        pts.push_back(on_circle(Point(0, 0), r, double(i) * 1000000. / r * 180. / PI));
    ArcFittingRecords recs;
    fit_arc_records(pts, recs, 50000.);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].kind, K::ArcCCW);
    EXPECT_EQ(recs[0].start_index, 0u);
    EXPECT_EQ(recs[0].end_index, pts.size() - 1);
    Points rev(pts.rbegin(), pts.rend());
    fit_arc_records(rev, recs, 50000.);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].kind, K::ArcCW);

    // Followed by a long straight tail.
    Points tail = pts;
    for (int i = 1; i <= 5; ++i)
        tail.push_back(Point(-coord_t(i) * 12000000, coord_t(r)));
    fit_arc_records(tail, recs, 50000.);
    ASSERT_GE(recs.size(), 2u);
    EXPECT_EQ(recs.front().kind, K::ArcCCW);
    EXPECT_EQ(recs.back().kind, K::Straight);
    EXPECT_EQ(recs.back().end_index, tail.size() - 1);
    for (size_t i = 1; i < recs.size(); ++i)
        EXPECT_EQ(recs[i].start_index, recs[i - 1].end_index);
}

TEST(ArcFitting, HugeRadiusStaysStraight)
{
    Points pts;
    const double r = 3000. / SCALE_UNIT_MM();
    for (int i = 0; i < 20; ++i)
        pts.push_back(on_circle(Point(0, 0), r, 0.02 * i));
    ArcFittingRecords recs;
    fit_arc_records(pts, recs, 50000.);
    EXPECT_EQ(view(recs), (std::vector<RecView>{{0, 19, K::Straight}}));
}

TEST(ArcFitting, FitAndSimplifyKeepsIndicesConsistent)
{
    Polyline pl;
    const double r = 10000000.;
    for (int i = 0; i <= 30; ++i)
        pl.points.push_back(on_circle(Point(0, 0), r, 3. * i));
    for (int i = 1; i <= 10; ++i)
        pl.points.push_back(Point(-coord_t(i) * 1000000, coord_t(r)));
    pl.fit_arcs_and_simplify(50000.);
    expect_consistent(pl);
    EXPECT_LT(pl.points.size(), 41u);

    // Tolerance 0: one straight record, exactly collinear points dropped.
    Points pts{{0, 0}, {5, 0}, {10, 0}, {10, 5}};
    ArcFittingRecords recs{rec(0, 1), rec(1, 3)}; // stale records are replaced
    fit_arc_records_and_simplify(pts, recs, 0.);
    EXPECT_EQ(pts, (Points{{0, 0}, {10, 0}, {10, 5}}));
    EXPECT_EQ(view(recs), (std::vector<RecView>{{0, 2, K::Straight}}));
}
