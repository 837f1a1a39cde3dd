#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <cmath>
#include <random>

#include "core/utils/Exception.hpp"
#include "core/geometry/Polygon.hpp"

using namespace Lamvex;
namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, true /*clockwise*/, false /*open*/>;

namespace {
const Polygon square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

BPolygon to_boost(const Polygon &p)
{
    BPolygon b;
    for (const Point &q : p.points)
        b.outer().emplace_back(double(q.x), double(q.y));
    return b;
}

// A random simple (star-shaped) polygon around a centre.
Polygon random_star(std::mt19937 &rng, coord_t radius, int n, Point center)
{
    std::uniform_real_distribution<double> r(0.2, 1.0);
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * PI * i / n;
        const double rr = r(rng) * double(radius);
        p.points.emplace_back(center.x + coord_t(std::cos(a) * rr), center.y + coord_t(std::sin(a) * rr));
    }
    p.remove_duplicate_points();
    return p;
}
} // namespace

TEST(Polygon, SquareMeasures)
{
    EXPECT_DOUBLE_EQ(square.area(), 100.);
    EXPECT_EQ(square.centroid(), Point(5, 5));
    EXPECT_DOUBLE_EQ(square.length(), 40.);
    EXPECT_TRUE(square.is_counter_clockwise());
    EXPECT_TRUE(points_form_convex_polygon(square.points));
    Polygon r = square;
    r.reverse();
    EXPECT_DOUBLE_EQ(r.area(), -100.);
    EXPECT_TRUE(r.is_clockwise());
    Polygon m = square;
    EXPECT_FALSE(m.make_counter_clockwise());
    EXPECT_TRUE(m.make_clockwise());
    EXPECT_TRUE(m.is_clockwise());
    EXPECT_DOUBLE_EQ(Polygon({{0, 0}, {5, 0}}).length(), 10.);
}

TEST(Polygon, CollinearRing)
{
    Polygon c{{0, 0}, {5, 0}, {10, 0}};
    EXPECT_EQ(c.area(), 0.);
    EXPECT_TRUE(c.is_counter_clockwise());
    EXPECT_TRUE(c.make_clockwise());
    EXPECT_EQ(c.points.front(), Point(10, 0));
}

TEST(Polygon, CentroidOfDegenerateRingsIsDefined)
{
    // No area: no area centroid; the centre of the extent instead of NaN.
    EXPECT_EQ(Polygon({{0, 0}, {5, 0}, {10, 0}}).centroid(), Point(5, 0));
    EXPECT_EQ(Polygon({{4, 4}, {4, 4}, {4, 4}}).centroid(), Point(4, 4));
    EXPECT_EQ(Polygon({{2, 2}}).centroid(), Point(2, 2));
    EXPECT_EQ(Polygon().centroid(), Point(0, 0));
}

TEST(Polygon, CentroidMatchesBoostGeometry)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 30; ++i) {
        const Polygon p = random_star(rng, 1000000, 12 + i, Point(i * 1000, -i * 777));
        BPoint c;
        bg::centroid(to_boost(p), c);
        const Point mine = p.centroid();
        EXPECT_NEAR(double(mine.x), c.x(), 1.);
        EXPECT_NEAR(double(mine.y), c.y(), 1.);
    }
}

TEST(Polygon, AreaMatchesBoostGeometry)
{
    std::mt19937 rng(11);
    for (int i = 0; i < 50; ++i) {
        const Polygon p = random_star(rng, 50000000, 5 + i, Point(0, 0));
        // Boost's model here is clockwise, so its area of our counter-clockwise ring is negative.
        EXPECT_NEAR(p.area(), -bg::area(to_boost(p)), std::abs(p.area()) * 1e-12);
        EXPECT_DOUBLE_EQ(p.area(), points_signed_area(p.points));
    }
}

TEST(Polygon, ContainsAgreesWithBoostGeometry)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<coord_t> coord(-1100, 1100);
    for (int i = 0; i < 20; ++i) {
        const Polygon p = random_star(rng, 1000, 9, Point(0, 0));
        const BPolygon bp = to_boost(p);
        for (int k = 0; k < 300; ++k) {
            const Point q(coord(rng), coord(rng));
            const BPoint bq(double(q.x), double(q.y));
            const bool within = bg::within(bq, bp);
            const bool covered = bg::covered_by(bq, bp);
            EXPECT_EQ(p.contains(q, false), within) << q.x << "," << q.y;
            EXPECT_EQ(p.contains(q, true), covered) << q.x << "," << q.y;
        }
    }
}

TEST(Polygon, ContainsIsExactForHugeCoordinates)
{
    // Differences near 2^62: the cross products need 128 bits. A point one
    // unit off a long diagonal edge must be classified correctly.
    const coord_t M = coord_t(1) << 61;
    const Polygon tri{{-M, -M}, {M, -M}, {M, M}};
    EXPECT_EQ(point_in_polygon(Point(0, 0), tri.points), -1);          // on the diagonal
    EXPECT_EQ(point_in_polygon(Point(1, 0), tri.points), 1);           // just inside
    EXPECT_EQ(point_in_polygon(Point(0, 1), tri.points), 0);           // just outside
    EXPECT_EQ(point_in_polygon(Point(M - 1, M - 2), tri.points), 1);
    EXPECT_EQ(point_in_polygon(Point(M - 2, M - 1), tri.points), 0);
    EXPECT_EQ(point_in_polygon(Point(M, 0), tri.points), -1);
    EXPECT_TRUE(tri.contains(Point(0, 0), true));
    EXPECT_FALSE(tri.contains(Point(0, 0), false));
}

TEST(Polygon, ContainsBoundaryAndLists)
{
    EXPECT_TRUE(square.contains(Point(10, 5), true));
    EXPECT_FALSE(square.contains(Point(10, 5), false));
    EXPECT_TRUE(square.contains(Point(0, 0), true));
    EXPECT_FALSE(square.contains(Point(0, 0), false));
    EXPECT_TRUE(square.contains(Point(5, 5)));
    EXPECT_FALSE(Polygon({{0, 0}, {1, 1}}).contains(Point(0, 0), true));
    const Polygon hole{{4, 4}, {4, 6}, {6, 6}, {6, 4}};
    const Polygons list{square, hole};
    EXPECT_FALSE(polygons_contain_point(list, Point(5, 5)));
    EXPECT_TRUE(polygons_contain_point(list, Point(2, 2)));
    EXPECT_TRUE(polygons_contain_point(list, Point(4, 5), true));
    EXPECT_FALSE(polygons_contain_point(list, Point(4, 5), false));
}

TEST(Polygon, Convexity)
{
    EXPECT_TRUE(points_form_convex_polygon(Points{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}));
    EXPECT_FALSE(points_form_convex_polygon(Points{{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}));
    EXPECT_FALSE(points_form_convex_polygon(Points{{0, 0}, {1, 1}}));
    const coord_t M = coord_t(1) << 61;
    EXPECT_TRUE(points_form_convex_polygon(Points{{-M, -M}, {M, -M}, {M, M}, {-M, M}}));
}

TEST(Polygon, CyclicEquality)
{
    const Point A(0, 0), B(10, 0), C(0, 10);
    EXPECT_TRUE(Polygon({A, B, C}) == Polygon({B, C, A}));
    EXPECT_FALSE(Polygon({A, B, C}) == Polygon({A, C, B}));
    EXPECT_FALSE(Polygon() == Polygon());
    EXPECT_FALSE(Polygon({A, B, C}) == Polygon({A, B}));
    EXPECT_TRUE(polygons_have_repeated_points(Polygons{Polygon({A, B, C}), Polygon({C, Point(5, 5), Point(7, 7)})}));
    EXPECT_FALSE(polygons_have_repeated_points(Polygons{Polygon({A, B, C})}));
}

TEST(Polygon, VertexClassification)
{
    const Points convex0 = square.convex_vertices(0.);
    EXPECT_EQ(convex0, (Points{{0, 10}, {0, 0}, {10, 0}, {10, 10}}));
    EXPECT_TRUE(square.concave_vertices(0.).empty());
    EXPECT_EQ(square.convex_vertices(PI / 4.).size(), 4u);
    EXPECT_TRUE(square.convex_vertices(2.).empty());
    const Polygon L{{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
    EXPECT_EQ(L.concave_vertices(0.), (Points{{5, 5}}));
}

TEST(Polygon, ProjectionAndClosestPoint)
{
    Point foot;
    EXPECT_DOUBLE_EQ(project_point_on_segment(Line({0, 0}, {10, 0}), Point(5, 5), &foot), 25.);
    EXPECT_EQ(foot, Point(5, 0));
    EXPECT_DOUBLE_EQ(project_point_on_segment(Line({0, 0}, {10, 0}), Point(-3, 4), &foot), 25.);
    EXPECT_EQ(foot, Point(0, 0));
    EXPECT_DOUBLE_EQ(project_point_on_segment(Line({2, 2}, {2, 2}), Point(5, 6), &foot), 25.);
    EXPECT_EQ(foot, Point(2, 2));
    EXPECT_EQ(square.closest_boundary_point(Point(5, -1)), Point(5, 0));
    EXPECT_EQ(square.closest_boundary_point(Point(-3, -4)), Point(0, 0));
    EXPECT_EQ(Polygon().closest_boundary_point(Point(3, 3)), Point(3, 3));
}

TEST(Polygon, Crossings)
{
    const Line l({-5, 5}, {15, 5});
    Point p;
    ASSERT_TRUE(square.any_crossing(l, &p));
    EXPECT_EQ(p, Point(0, 5)); // the closing edge is tried first
    Points all;
    ASSERT_TRUE(square.all_crossings(l, &all));
    EXPECT_EQ(all, (Points{{0, 5}, {10, 5}}));
    const Line r({15, 5}, {-5, 5});
    ASSERT_TRUE(square.closest_crossing(r, &p));
    EXPECT_EQ(p, Point(10, 5));
    EXPECT_FALSE(square.any_crossing(Line({20, 20}, {30, 30}), &p));
    EXPECT_FALSE(Polygon({{1, 1}}).any_crossing(l, &p));
}

TEST(Polygon, Circles)
{
    const Polygon two = Polygon::make_circle(100., 100.);
    EXPECT_EQ(two.points, (Points{{100, 0}, {-100, 0}}));
    EXPECT_EQ(Polygon::make_regular(10., 4).points, (Points{{10, 0}, {0, 10}, {-10, 0}, {0, -10}}));
    const Polygon c = Polygon::make_circle(1000000., 100.);
    EXPECT_GT(c.points.size(), 100u);
    EXPECT_TRUE(c.is_counter_clockwise());
    for (const Point &q : c.points)
        EXPECT_NEAR(q.norm(), 1000000., 2.);
}

TEST(Polygon, CirclesRejectBadInput)
{
    // Bad parameters used to give NaN counts (undefined casts) or unbounded allocations.
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    for (auto rd : {std::pair<double, double>{0., 1.}, {-5., 1.}, {10., 0.}, {10., -1.}, {nan, 1.}, {10., nan},
                    {inf, 1.}, {10., inf}, {1e15, 1e-9}})
        EXPECT_THROW(Polygon::make_circle(rd.first, rd.second), InvalidArgument) << rd.first << " " << rd.second;
    // A deviation beyond the diameter is satisfied by any ring.
    EXPECT_EQ(Polygon::make_circle(10., 1000.).points.size(), 1u);
    EXPECT_THROW(Polygon::make_regular(10., size_t(1) << 40), InvalidArgument);
    EXPECT_TRUE(Polygon::make_regular(10., 0).points.empty());
}

TEST(Polygon, EdgesAndOpening)
{
    EXPECT_TRUE(edges_of(Polygon({{0, 0}, {1, 1}})).empty());
    const Lines e = edges_of(Polygon({{0, 0}, {10, 0}, {0, 10}}));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e.back(), Line({0, 10}, {0, 0}));
    const Point A(0, 0), B(10, 0), C(10, 10), D(0, 10);
    EXPECT_EQ(Polygon({A, B, C, D}).split_at_index(2).points, (Points{C, D, A, B, C}));
    EXPECT_EQ(Polygon({A, B, C, D}).split_at_point(B).points, (Points{B, C, D, A, B}));
    try {
        Polygon({A, B, C}).split_at_point(Point(7, 7));
        FAIL();
    } catch (const InvalidArgument &ex) {
        EXPECT_STREQ(ex.what(), "Point not found");
    }
    EXPECT_THROW(Polygon().split_at_point(A), InvalidArgument);
    EXPECT_THROW(Polygon({A, B, C}).split_at_index(3), InvalidArgument);
    const Polylines cl = closed_polylines_of(Polygons{Polygon({A, B, C})});
    ASSERT_EQ(cl.size(), 1u);
    EXPECT_EQ(cl[0].points, (Points{A, B, C, A}));
    EXPECT_TRUE(cl[0].fitting.empty());
}

TEST(Polygon, FanTriangulationAndTransform)
{
    Polygons tris;
    square.fan_triangulate(tris);
    EXPECT_EQ(tris.size(), 2u);
    Polygon cw = square;
    cw.reverse();
    Polygons none;
    cw.fan_triangulate(none);
    EXPECT_TRUE(none.empty());

    Affine3d t = Affine3d::Identity();
    t.translate(Vector3d(0.5, -0.5, 7));
    t.rotate(Eigen::AngleAxisd(PI / 2., Vector3d::UnitZ()));
    const Polygon moved = Polygon({{10, 0}}).transformed(t);
    EXPECT_EQ(moved.points.front(), Point(1, 10)); // (0.5, 9.5) rounded half away from zero
    const std::vector<Vector3d> tp = transform_points({Vector3d(1, 0, 0)}, t);
    ASSERT_EQ(tp.size(), 1u);
    EXPECT_NEAR(tp[0].y(), 0.5, 1e-12);
    EXPECT_NEAR(tp[0].z(), 7., 1e-12);
    EXPECT_TRUE(transform_points({}, t).empty());
}

TEST(Polygon, SubdivideAndSnap)
{
    Polygon sq = square;
    std::vector<float> len = sq.cumulative_lengths();
    EXPECT_EQ(len, (std::vector<float>{0, 10, 20, 30, 40}));
    EXPECT_EQ(Polygon().cumulative_lengths(), (std::vector<float>{0}));
    sq.subdivide(4.f, &len);
    EXPECT_EQ(sq.points.size(), 12u);
    EXPECT_EQ(len.back(), 40.f);
    EXPECT_EQ(len.size(), 13u);
    EXPECT_EQ(sq.points[1], Point(4, 0));
    EXPECT_EQ(sq.points[2], Point(8, 0));
    EXPECT_EQ(sq.points[11], Point(0, 2));

    Polygon own = square;
    own.subdivide(4.f);
    EXPECT_EQ(own.points, sq.points);
    // A step of zero or less would insert points forever; it changes nothing.
    Polygon z = square;
    z.subdivide(0.f);
    z.subdivide(-1.f);
    z.subdivide(std::nanf(""));
    EXPECT_EQ(z.points, square.points);
    // A step far below the table's float resolution cannot advance: refused.
    Polygon big{{0, 0}, {1000000000, 0}, {1000000000, 10}};
    EXPECT_THROW(big.subdivide(1e-3f), InvalidArgument);

    Polygon g{{149, -151}};
    g.snap_to_grid(0.);
    EXPECT_EQ(g.points.front(), Point(149, -151));
    g.snap_to_grid(100.);
    EXPECT_EQ(g.points.front(), Point(100, -200));
}

TEST(Polygon, CleanupAndSimplifyInPlace)
{
    Polygon p{{0, 0}, {0, 0}, {10, 0}, {10, 10}, {0, 0}};
    EXPECT_TRUE(p.remove_duplicate_points());
    EXPECT_EQ(p.points, (Points{{0, 0}, {10, 0}, {10, 10}}));
    EXPECT_FALSE(p.remove_duplicate_points());
    Polygon one{{3, 3}};
    EXPECT_TRUE(one.remove_duplicate_points());
    EXPECT_TRUE(one.points.empty());

    Polygon q{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}};
    q.simplify_in_place(0.5);
    EXPECT_EQ(q.points, (Points{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    Polygon e;
    e.simplify_in_place(1.);
    EXPECT_TRUE(e.points.empty());
}
