#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/convex_hull_2.h>

#include "core/geometry/ConvexHull.hpp"

using namespace Lamvex;
using namespace Lamvex::Geometry;

namespace {
using K = CGAL::Exact_predicates_inexact_constructions_kernel;

// The hull's corners according to CGAL (coordinates exact in doubles).
std::set<std::pair<coord_t, coord_t>> cgal_hull(const Points &pts)
{
    std::vector<K::Point_2> in, out;
    for (const Point &p : pts)
        in.emplace_back(double(p.x), double(p.y));
    CGAL::convex_hull_2(in.begin(), in.end(), std::back_inserter(out));
    std::set<std::pair<coord_t, coord_t>> s;
    for (const K::Point_2 &p : out)
        s.emplace(coord_t(p.x()), coord_t(p.y()));
    return s;
}

void expect_matches_cgal(const Points &pts)
{
    const Polygon h = convex_hull(pts);
    const auto ref = cgal_hull(pts);
    if (ref.size() < 3) {
        EXPECT_LT(h.points.size(), 3u);
        return;
    }
    ASSERT_EQ(h.points.size(), ref.size());
    std::set<std::pair<coord_t, coord_t>> mine;
    for (const Point &p : h.points)
        mine.emplace(p.x, p.y);
    EXPECT_EQ(mine, ref);
    EXPECT_EQ(h.points.front(), *std::min_element(pts.begin(), pts.end()));
    for (size_t i = 0; i < h.points.size(); ++i)
        EXPECT_EQ(turn_sign(h.points[i], h.points[(i + 1) % h.points.size()], h.points[(i + 2) % h.points.size()]), 1);
}
} // namespace

TEST(ConvexHull, SmallCases)
{
    EXPECT_TRUE(convex_hull(Points{}).points.empty());
    EXPECT_TRUE(convex_hull(Points{{1, 1}}).points.empty());
    EXPECT_TRUE(convex_hull(Points{{1, 1}, {2, 2}, {1, 1}, {2, 2}}).points.empty());
    const Polygon line = convex_hull(Points{{5, 5}, {0, 0}, {10, 10}});
    EXPECT_EQ(line.points, (Points{{0, 0}, {10, 10}}));
    const Polygon sq = convex_hull(Points{{10, 10}, {0, 10}, {5, 0}, {0, 0}, {10, 0}, {5, 5}, {0, 5}, {0, 0}});
    EXPECT_EQ(sq.points, (Points{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    const Polygon left = convex_hull(Points{{0, 7}, {0, -3}, {5, 0}, {3, 9}});
    EXPECT_EQ(left.points.front(), Point(0, -3));
}

TEST(ConvexHull, ListForms)
{
    const Polygons squares{Polygon{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, Polygon{{20, 0}, {30, 0}, {30, 10}, {20, 10}}};
    EXPECT_EQ(convex_hull(squares).points, (Points{{0, 0}, {30, 0}, {30, 10}, {0, 10}}));
    ExPolygon region(Polygon{{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    region.holes.push_back(Polygon{{-50, -50}, {-50, 50}, {50, 50}, {50, -50}}); // a (bogus) hole never counts
    EXPECT_EQ(convex_hull(ExPolygons{region}).points, (Points{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
}

TEST(ConvexHull, MatchesCgal)
{
    std::mt19937_64 rng(17);
    for (coord_t range : {coord_t(10), coord_t(1000000), coord_t(1) << 40, coord_t(1) << 50}) {
        std::uniform_int_distribution<coord_t> d(-range, range);
        for (int rep = 0; rep < 20; ++rep) {
            Points pts;
            for (int i = 0; i < 5 + rep * 10; ++i)
                pts.emplace_back(d(rng), d(rng));
            expect_matches_cgal(pts);
        }
    }
}

TEST(ConvexHull, LargeCoordinatesDoNotOverflow)
{
    // The raw determinant of these coordinates wraps around in 64 bits.
    const coord_t big = coord_t(3) << 40;
    const Points pts{{big, big}, {big + 1000000, big}, {big + 1000000, big + 1000000}, {big, big + 1000000},
                     {big + 500000, big + 500000}};
    EXPECT_EQ(convex_hull(pts).points.size(), 4u);
    const coord_t huge = coord_t(1) << 62;
    EXPECT_EQ(turn_sign(Point(-huge, -huge), Point(huge, -huge), Point(huge, huge)), 1);
    EXPECT_EQ(turn_sign(Point(-huge, -huge), Point(0, 0), Point(huge, huge)), 0);
}

TEST(ConvexHull, ThreeDimensional)
{
    const std::vector<Vector3d> pts{{0, 0, 1}, {1, 0, 2}, {1, 1, 3}, {0, 1, 4}, {0.5, 0.5, 9}};
    const std::vector<Vector3d> h = convex_hull(pts);
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h[0], Vector3d(0, 0, 1));
    EXPECT_EQ(h[2], Vector3d(1, 1, 3));
    EXPECT_TRUE(convex_hull(std::vector<Vector3d>{{0, 0, 0}, {1, 1, 1}}).empty());
    // Far beyond the 64-bit scaled range: still a defined answer.
    const std::vector<Vector3d> far{{0, 0, 0}, {1e20, 0, 0}, {1e20, 1e20, 0}, {0, 1e20, 0}};
    EXPECT_EQ(convex_hull(far).size(), 4u);
}

TEST(ConvexOutline, RectangleAndTriangle)
{
    const std::vector<Vector2d> rect{{0, 0}, {10, 0}, {10, 5}, {0, 5}};
    const ConvexOutlineChains c = make_convex_outline_chains(rect);
    EXPECT_EQ(c.lower, (std::vector<Vector2d>{{0, 0}, {10, 0}}));
    EXPECT_EQ(c.upper, (std::vector<Vector2d>{{0, 5}, {10, 5}}));
    const ConvexOutlineChains c2 = make_convex_outline_chains({{10, 5}, {0, 5}, {0, 0}, {10, 0}});
    EXPECT_EQ(c2.lower, c.lower);
    EXPECT_EQ(c2.upper, c.upper);
    for (const Vector2d &p : {Vector2d(5, 2), Vector2d(0, 0), Vector2d(0, 5), Vector2d(10, 5), Vector2d(5, 5), Vector2d(10, 2)})
        EXPECT_TRUE(point_inside_convex_chains(c, p)) << p.transpose();
    for (const Vector2d &p : {Vector2d(0, 6), Vector2d(-0.1, 2), Vector2d(10.1, 2), Vector2d(5, -0.1)})
        EXPECT_FALSE(point_inside_convex_chains(c, p)) << p.transpose();

    const ConvexOutlineChains t = make_convex_outline_chains({{0, 0}, {4, 0}, {2, 3}});
    EXPECT_EQ(t.upper, (std::vector<Vector2d>{{0, 0}, {2, 3}, {4, 0}}));
    EXPECT_TRUE(point_inside_convex_chains(t, Vector2d(2, 1)));
    EXPECT_TRUE(point_inside_convex_chains(t, Vector2d(2, 3)));
    EXPECT_FALSE(point_inside_convex_chains(t, Vector2d(3, 2)));

    const ConvexOutlineChains pt = make_convex_outline_chains({{1, 1}, {1, 1}});
    EXPECT_TRUE(pt.lower.empty() && pt.upper.empty());
    EXPECT_FALSE(point_inside_convex_chains(pt, Vector2d(1, 1)));
}

TEST(ConvexOutline, RegionList)
{
    EXPECT_FALSE(any_region_contains({}, Point(0, 0)));
    ExPolygon r(Polygon{{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    r.holes.push_back(Polygon{{40, 40}, {40, 60}, {60, 60}, {60, 40}});
    EXPECT_FALSE(any_region_contains({r}, Point(50, 50)));
    EXPECT_TRUE(any_region_contains({r}, Point(40, 50)));
    EXPECT_TRUE(any_region_contains({r}, Point(10, 10)));
}
