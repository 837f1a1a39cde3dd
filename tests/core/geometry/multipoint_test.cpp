#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>

#include <cmath>
#include <random>

#include "core/geometry/MultiPoint.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/geometry/Polyline.hpp"

using namespace Lamvex;
namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BLine = bg::model::linestring<BPoint>;

TEST(MultiPoint, Length)
{
    const Points pts{{0, 0}, {3, 0}, {3, 4}};
    EXPECT_DOUBLE_EQ(Polygon(pts).MultiPoint::length(), 12.);
    EXPECT_DOUBLE_EQ(Polyline(pts).length(), 7.);
    EXPECT_DOUBLE_EQ(Polyline(Points{{5, 5}}).length(), 0.);
}

TEST(MultiPoint, FindPoint)
{
    const Polyline pl(Points{{0, 0}, {5, 5}, {10, 0}, {5, 5}});
    EXPECT_EQ(pl.find_point(Point(5, 5)), 1);
    EXPECT_EQ(pl.find_point(Point(5, 5), 0.), 1);
    EXPECT_EQ(pl.find_point(Point(7, 7)), -1);
    EXPECT_EQ(pl.find_point(Point(20, 0), 10.), -1); // exactly 10 away: strict
    EXPECT_EQ(pl.find_point(Point(19, 0), 10.), 2);
    EXPECT_EQ(Polyline().find_point(Point(0, 0), 5.), -1);
}

TEST(MultiPoint, Duplicates)
{
    Polyline pl(Points{{0, 0}, {0, 0}, {1, 1}, {1, 1}, {0, 0}});
    EXPECT_TRUE(pl.has_duplicate_points());
    EXPECT_TRUE(pl.remove_duplicate_points());
    EXPECT_EQ(pl.points, (Points{{0, 0}, {1, 1}, {0, 0}}));
    EXPECT_FALSE(pl.remove_duplicate_points());
    EXPECT_TRUE(has_duplicate_points(Points{{1, 2}, {3, 4}, {1, 2}}));
    EXPECT_FALSE(has_duplicate_points(Points{{1, 2}, {3, 4}}));
}

TEST(MultiPoint, Transforms)
{
    Polyline pl(Points{{10, 0}});
    pl.rotate(0., 1.);
    EXPECT_EQ(pl.points.front(), Point(0, 10));
    Polyline c(Points{{10, 5}});
    c.rotate(PI / 2., Point(5, 5));
    EXPECT_EQ(c.points.front(), Point(5, 10));
    Polyline s(Points{{-3, 3}});
    s.scale(0.5);
    EXPECT_EQ(s.points.front(), Point(-1, 1));
    Polyline m(Points{{30, 7}});
    m.mirror_x(100);
    EXPECT_EQ(m.points.front(), Point(170, 7));
    m.translate(Point(1, 2));
    EXPECT_EQ(m.points.front(), Point(171, 9));
}

TEST(MultiPoint, Crossings)
{
    const Polyline zig(Points{{0, 0}, {10, 10}, {20, 0}});
    const Line l({20, 5}, {0, 5});
    Point p;
    ASSERT_TRUE(zig.intersection(l, &p));
    EXPECT_EQ(p, Point(5, 5));
    ASSERT_TRUE(zig.first_intersection(l, &p));
    EXPECT_EQ(p, Point(15, 5)); // nearer to the line's start
    Points all;
    EXPECT_TRUE(zig.intersections(l, &all));
    EXPECT_EQ(all, (Points{{5, 5}, {15, 5}}));
}

TEST(MultiPoint, ProjectionAndBoundary)
{
    const Polygon sq{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    EXPECT_EQ(sq.MultiPoint::point_projection(Point(500, -50)), Point(500, 0));
    EXPECT_TRUE(sq.has_boundary_point(Point(500, 99)));
    EXPECT_FALSE(sq.has_boundary_point(Point(500, 101)));
    EXPECT_EQ(project_onto_segment(Point(5, 5), Point(0, 0), Point(10, 0)), Point(5, 0));
    EXPECT_EQ(project_onto_segment(Point(-5, 5), Point(0, 0), Point(10, 0)), Point(0, 0));
}

TEST(MultiPoint, RotatedBoundingBox)
{
    const BoundingBox b = rotated_bounding_box(Polyline(Points{{3, 4}}), 0.3);
    EXPECT_TRUE(b.defined);
    EXPECT_EQ(b.min, b.max);
    EXPECT_FALSE(rotated_bounding_box(Points{}, 1.).defined);
}

TEST(MultiPoint, DistanceBetweenChains)
{
    EXPECT_DOUBLE_EQ(squared_distance_to_segment(Point(5, 5), Point(0, 0), Point(10, 0)), 25.);
    EXPECT_DOUBLE_EQ(squared_distance_to_segment(Point(13, 4), Point(0, 0), Point(10, 0)), 25.);
    EXPECT_DOUBLE_EQ(squared_distance_to_segment(Point(3, 4), Point(0, 0), Point(0, 0)), 25.);
    EXPECT_DOUBLE_EQ(min_distance_between(Points{{0, 0}, {10, 0}}, Points{{5, 3}, {5, 10}}), 3.);
    EXPECT_DOUBLE_EQ(min_distance_between(Points{{5, 7}}, Points{{0, 0}, {10, 0}}), 7.);
    // Full-range coordinates: the squared length of the segment exceeds 64 bits.
    const coord_t big = coord_t(1) << 40;
    EXPECT_DOUBLE_EQ(squared_distance_to_segment(Point(0, 5), Point(-big, 0), Point(big, 0)), 25.);
}

TEST(Simplify, DouglasPeuckerCases)
{
    EXPECT_EQ(MultiPoint::douglas_peucker(Points{}, 1.), Points{});
    EXPECT_EQ(MultiPoint::douglas_peucker(Points{{1, 1}}, 1.), (Points{{1, 1}}));
    EXPECT_EQ(MultiPoint::douglas_peucker(Points{{0, 0}, {1, 1}}, 10.), (Points{{0, 0}, {1, 1}}));
    EXPECT_EQ(MultiPoint::douglas_peucker(Points{{0, 0}, {5, 0}, {10, 0}}, 0.), (Points{{0, 0}, {10, 0}}));
    EXPECT_EQ(MultiPoint::douglas_peucker(Points{{0, 0}, {5, 1}, {10, 0}}, 0.5), (Points{{0, 0}, {5, 1}, {10, 0}}));
    EXPECT_EQ(MultiPoint::douglas_peucker(Points{{0, 0}, {5, 1}, {10, 0}}, 1.), (Points{{0, 0}, {10, 0}}));
    // Two interior points equally far: the first one splits.
    EXPECT_EQ(MultiPoint::douglas_peucker(Points{{0, 0}, {3, 5}, {7, 5}, {10, 0}}, 4.9),
              (Points{{0, 0}, {3, 5}, {10, 0}}));
    // A closed outline keeps both ends.
    EXPECT_EQ(MultiPoint::douglas_peucker(Points{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, 100.), (Points{{0, 0}, {0, 0}}));
}

TEST(Simplify, DouglasPeuckerStaysWithinToleranceOfInput)
{
    // Oracle: Boost.Geometry's point-to-linestring distance. Every input
    // point must lie within the tolerance of the simplified chain, and the
    // simplified chain must be a subsequence of the input.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> step(-300, 300);
    for (int trial = 0; trial < 50; ++trial) {
        Points pts;
        Point cur(0, 0);
        for (int i = 0; i < 200; ++i) {
            cur += Point(100 + step(rng), step(rng));
            pts.push_back(cur);
        }
        const double tol = 50. + 10. * trial;
        const Points out = MultiPoint::douglas_peucker(pts, tol);
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out.front(), pts.front());
        EXPECT_EQ(out.back(), pts.back());
        size_t k = 0;
        for (const Point &p : out) {
            while (k < pts.size() && pts[k] != p)
                ++k;
            ASSERT_LT(k, pts.size()) << "not a subsequence";
        }
        BLine ls;
        for (const Point &p : out)
            ls.emplace_back(double(p.x), double(p.y));
        for (const Point &p : pts)
            EXPECT_LE(bg::distance(BPoint(double(p.x), double(p.y)), ls), tol + 1e-9);
    }
}

TEST(Simplify, VisvalingamWhyatt)
{
    EXPECT_EQ(MultiPoint::visvalingam_whyatt(Points{{0, 0}, {5, 0}, {10, 0}}, 0.), (Points{{0, 0}, {10, 0}}));
    EXPECT_EQ(MultiPoint::visvalingam_whyatt(Points{{0, 0}, {5, 5}, {10, 0}}, 24.), (Points{{0, 0}, {5, 5}, {10, 0}}));
    EXPECT_EQ(MultiPoint::visvalingam_whyatt(Points{{0, 0}, {5, 5}, {10, 0}}, 25.), (Points{{0, 0}, {10, 0}}));
    const Points wavy{{0, 0}, {1, 3}, {2, 0}, {30, 40}, {60, 0}, {61, 1}, {62, 0}};
    const Points out = MultiPoint::visvalingam_whyatt(wavy, 50.);
    EXPECT_EQ(out, (Points{{0, 0}, {30, 40}, {62, 0}}));
}

TEST(Simplify, HullWithTolerance)
{
    EXPECT_TRUE(MultiPoint::hull_with_tolerance(Points{{0, 0}, {1, 1}}, 5.).empty());
    const Points pts{{0, 0}, {10, 0}, {10, 10}, {5, 9}, {0, 10}};
    EXPECT_EQ(MultiPoint::hull_with_tolerance(pts, 3.), (Points{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    EXPECT_EQ(MultiPoint::hull_with_tolerance(pts, 2.), pts);
}
