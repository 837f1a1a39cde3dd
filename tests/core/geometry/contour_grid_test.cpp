// The contour grid against brute force: every cell a segment crosses lists
// it, and the nearest-point query finds what a scan of every segment finds.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "core/geometry/ContourGrid.hpp"
#include "core/geometry/Line.hpp"

using namespace Lamvex;
using Geometry::ContourGrid;

namespace {

// A square with a square hole (clockwise), 100 x 100 units.
ExPolygon framed_square()
{
    ExPolygon ex(Polygon({Point(0, 0), Point(100, 0), Point(100, 100), Point(0, 100)}));
    ex.holes.emplace_back(Points{Point(30, 30), Point(30, 70), Point(70, 70), Point(70, 30)});
    return ex;
}

// A star-like polygon with random radii: many segments of all directions.
Polygon random_star(std::mt19937 &rng, size_t n, double radius)
{
    std::uniform_real_distribution<double> r(0.3 * radius, radius);
    Polygon p;
    for (size_t i = 0; i < n; ++i) {
        const double a = 2. * M_PI * double(i) / double(n);
        const double d = r(rng);
        p.points.emplace_back(coord_t(std::lround(d * std::cos(a))), coord_t(std::lround(d * std::sin(a))));
    }
    return p;
}

std::pair<size_t, size_t> cell_of(const ContourGrid &grid, const Point &p)
{
    return {size_t((p.y - grid.bbox().min.y) / grid.resolution()),
            size_t((p.x - grid.bbox().min.x) / grid.resolution())};
}

bool cell_lists(const ContourGrid &grid, size_t row, size_t col, size_t contour, size_t segment)
{
    auto [it, end] = grid.cell_refs(row, col);
    for (; it != end; ++it)
        if (it->contour_index == contour && it->segment_index == segment)
            return true;
    return false;
}

} // namespace

TEST(ContourGrid, BuildWidensTheBoxAndCountsCells)
{
    const ExPolygon ex = framed_square();
    ContourGrid grid(BoundingBox(Point(0, 0), Point(10, 10)));
    grid.build(ex, 20);
    EXPECT_EQ(grid.bbox().min, Point(-16, -16));
    EXPECT_EQ(grid.bbox().max, Point(116, 116));
    EXPECT_EQ(grid.cols(), 7u); // ceil(132 / 20)
    EXPECT_EQ(grid.rows(), 7u);
    ASSERT_EQ(grid.contours().size(), 2u);
    EXPECT_FALSE(grid.contours()[0].open);
    // The closing segment of the hole ends at its first point.
    const auto [a, b] = grid.segment({1, 3});
    EXPECT_EQ(a, Point(70, 30));
    EXPECT_EQ(b, Point(30, 30));
}

TEST(ContourGrid, OpenPolylinesHaveOneSegmentLessUnlessTheyCloseOnThemselves)
{
    const Polylines lines{Polyline(Points{Point(0, 0), Point(50, 0), Point(50, 50)}),
                          Polyline(Points{Point(0, 10), Point(40, 10), Point(40, 40), Point(0, 10)}),
                          Polyline(Points{Point(5, 5)})};
    ContourGrid grid(BoundingBox(Point(0, 0), Point(1, 1)));
    grid.build(Polygons{}, lines, 10);
    ASSERT_EQ(grid.contours().size(), 2u);
    EXPECT_TRUE(grid.contours()[0].open);
    EXPECT_EQ(grid.contours()[0].segment_count(), 2u);
    EXPECT_FALSE(grid.contours()[1].open);
    EXPECT_EQ(grid.contours()[1].size(), 3u);
}

TEST(ContourGrid, EveryCellAlongASegmentListsIt)
{
    std::mt19937 rng(7);
    const Polygons polygons{random_star(rng, 37, 5000.), random_star(rng, 11, 2000.)};
    ContourGrid grid(BoundingBox(Point(-10, -10), Point(10, 10)));
    grid.build(polygons, 337);
    for (size_t c = 0; c < polygons.size(); ++c)
        for (size_t s = 0; s < polygons[c].points.size(); ++s) {
            const auto [a, b] = grid.segment({c, s});
            // Points along the segment, each rounded onto the lattice, lie in
            // listed cells (allowing the cell next to one on a cell border).
            for (int k = 0; k <= 64; ++k) {
                const double t = k / 64.;
                const Point p(coord_t(std::lround(double(a.x) + t * double(b.x - a.x))),
                              coord_t(std::lround(double(a.y) + t * double(b.y - a.y))));
                bool listed = false;
                for (coord_t dx = -1; dx <= 1 && !listed; ++dx)
                    for (coord_t dy = -1; dy <= 1 && !listed; ++dy) {
                        const auto [row, col] = cell_of(grid, p + Point(dx, dy));
                        listed = row < grid.rows() && col < grid.cols() && cell_lists(grid, row, col, c, s);
                    }
                ASSERT_TRUE(listed) << "contour " << c << " segment " << s << " at " << t;
            }
        }
}

TEST(ContourGrid, WalkVisitsNeighbouringCellsInOrderAndCanStop)
{
    const Polygons square{Polygon({Point(0, 0), Point(1000, 0), Point(1000, 1000), Point(0, 1000)})};
    ContourGrid grid(BoundingBox(Point(0, 0), Point(1000, 1000)));
    grid.build(square, 100);
    // Diagonal through cell corners: the cells step in both axes at once.
    std::vector<std::pair<size_t, size_t>> cells;
    grid.walk_segment(Point(-16, -16), Point(984, 984), [&](size_t r, size_t c) {
        cells.emplace_back(r, c);
        return true;
    });
    ASSERT_EQ(cells.size(), 11u);
    for (size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(cells[i], std::make_pair(i, i));
    // A shallow walk left and down; each step changes one neighbour cell.
    cells.clear();
    grid.walk_segment(Point(950, 620), Point(20, 130), [&](size_t r, size_t c) {
        cells.emplace_back(r, c);
        return true;
    });
    ASSERT_GE(cells.size(), 2u);
    EXPECT_EQ(cells.front(), cell_of(grid, Point(950, 620)));
    EXPECT_EQ(cells.back(), cell_of(grid, Point(20, 130)));
    for (size_t i = 1; i < cells.size(); ++i) {
        const long dr = long(cells[i].first) - long(cells[i - 1].first);
        const long dc = long(cells[i].second) - long(cells[i - 1].second);
        EXPECT_TRUE((dr == 0 && dc == -1) || (dr == -1 && dc == 0)) << i;
    }
    size_t visited = 0;
    grid.walk_segment(Point(0, 0), Point(1000, 0), [&](size_t, size_t) { return ++visited < 3; });
    EXPECT_EQ(visited, 3u);
}

TEST(ContourGrid, NearestPointMatchesBruteForceAndSignsTheSide)
{
    std::mt19937 rng(11);
    const Polygons stars{random_star(rng, 53, 10000.)};
    const Polygon &star = stars.front();
    // The grid refers to the points: they must outlive it.
    ContourGrid grid(BoundingBox(Point(-1, -1), Point(1, 1)));
    grid.build(stars, 900);
    std::uniform_int_distribution<coord_t> coord(-12000, 12000);
    const coord_t radius = 3000;
    for (int i = 0; i < 400; ++i) {
        const Point p(coord(rng), coord(rng));
        double best = std::numeric_limits<double>::max();
        const size_t n = star.points.size();
        for (size_t s = 0; s < n; ++s) {
            const Point &a = star.points[s];
            const Point &b = star.points[(s + 1) % n];
            const double sx = double(b.x - a.x), sy = double(b.y - a.y);
            const double t = std::clamp(((p.x - a.x) * sx + (p.y - a.y) * sy) / (sx * sx + sy * sy), 0., 1.);
            best = std::min(best, std::hypot(double(a.x) + t * sx - double(p.x), double(a.y) + t * sy - double(p.y)));
        }
        const ContourGrid::NearestPointResult r = grid.nearest_point(p, radius);
        if (best < double(radius) - 1e-6) {
            ASSERT_TRUE(r.valid()) << i;
            EXPECT_NEAR(std::abs(r.signed_distance), best, 1e-6) << i;
            if (best > 1.) {
                EXPECT_EQ(r.signed_distance < 0., star.contains(p)) << i;
            }
            double d = 0.;
            bool on_segment = false;
            ASSERT_TRUE(grid.signed_distance_near(p, radius, d, &on_segment));
            EXPECT_EQ(d, r.signed_distance);
        } else if (best > double(radius) + 1e-6) {
            EXPECT_FALSE(r.valid()) << i;
            double d = 12345.;
            EXPECT_FALSE(grid.signed_distance_near(p, radius, d));
            EXPECT_EQ(d, 12345.);
        }
    }
}

TEST(ContourGrid, VisitBoxCoversOverlappingCellsOnly)
{
    const Polygons square{Polygon({Point(0, 0), Point(1000, 0), Point(1000, 1000), Point(0, 1000)})};
    ContourGrid grid(BoundingBox(Point(0, 0), Point(1000, 1000)));
    grid.build(square, 100);
    std::set<std::pair<size_t, size_t>> cells;
    grid.visit_box(BoundingBox(Point(84, 84), Point(284, 184)), [&](size_t r, size_t c) { cells.emplace(r, c); });
    // Origin -16: x 100..300 covers columns 1 and 2, y 100..200 covers row 1.
    EXPECT_EQ(cells, (std::set<std::pair<size_t, size_t>>{{1, 1}, {1, 2}}));
}

namespace {

// Stars of different sizes around the origin (the smaller ones sit inside the
// larger, so holes and islands alternate), a square frame with a hole, and a
// two-point contour that encloses nothing.
Polygons nested_contours()
{
    std::mt19937 rng(23);
    Polygons out{random_star(rng, 41, 12000.), random_star(rng, 29, 3000.)};
    const ExPolygon frame = framed_square();
    for (Polygon p : {frame.contour, frame.holes.front()}) {
        for (Point &q : p.points)
            q = Point(q.x * 40 + 14000, q.y * 40 - 2000);
        out.push_back(p);
    }
    out.push_back(Polygon({Point(-5000, 13000), Point(5000, 13000)}));
    return out;
}

// Queries on vertices, on grid lines, on edges and at random.
Points query_points(const Polygons &contours, const ContourGrid &grid)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<coord_t> coord(-14000, 20000);
    Points out;
    for (int i = 0; i < 300; ++i)
        out.emplace_back(coord(rng), coord(rng));
    for (const Polygon &p : contours)
        for (size_t i = 0; i < p.points.size(); ++i) {
            out.push_back(p.points[i]);
            const Point &b = p.points[(i + 1) % p.points.size()];
            out.push_back(Point((p.points[i].x + b.x) / 2, (p.points[i].y + b.y) / 2));
        }
    for (coord_t k = 0; k < 12; ++k)
        out.emplace_back(grid.bbox().min.x + k * grid.resolution(), coord(rng));
    return out;
}

} // namespace

TEST(ContourGrid, ClosestPointAndInsideMatchAScanOfEveryContour)
{
    const Polygons contours = nested_contours();
    ContourGrid grid(BoundingBox(Point(-1, -1), Point(1, 1)));
    grid.build(contours, 1500);
    for (const Point &p : query_points(contours, grid)) {
        double best = std::numeric_limits<double>::max();
        Point foot = p;
        size_t inside_count = 0;
        bool on_boundary = false;
        for (const Polygon &poly : contours) {
            if (poly.points.size() < ContourGrid::min_enclosing_points)
                continue;
            const size_t n = poly.points.size();
            for (size_t i = 0; i < n; ++i) {
                Point f;
                const double d2 = project_point_on_segment(Line(poly.points[(i + n - 1) % n], poly.points[i]), p, &f);
                if (d2 < best) {
                    best = d2;
                    foot = f;
                }
            }
            const int r = point_in_polygon(p, poly.points);
            on_boundary |= r < 0;
            inside_count += r > 0 ? 1 : 0;
        }
        const ContourGrid::ClosestPoint c = grid.closest_point(p);
        ASSERT_TRUE(c.valid());
        EXPECT_EQ(c.squared_distance, best) << p.x << " " << p.y;
        EXPECT_EQ(c.foot, foot) << p.x << " " << p.y;
        EXPECT_EQ(grid.inside(p), on_boundary || inside_count % 2 == 1) << p.x << " " << p.y;
    }
    // Far outside the box: still the nearest point, and not inside.
    EXPECT_TRUE(grid.closest_point(Point(-100000, 0)).valid());
    EXPECT_FALSE(grid.inside(Point(-100000, 0)));
    // Only degenerate contours: nothing to be near or inside of.
    const Polygons line{Polygon({Point(0, 0), Point(100, 0)})};
    ContourGrid thin;
    thin.build(line, 10);
    EXPECT_FALSE(thin.closest_point(Point(5, 5)).valid());
    EXPECT_EQ(thin.closest_point(Point(5, 5)).foot, Point(5, 5));
    EXPECT_FALSE(thin.inside(Point(50, 0)));
}

TEST(ContourGrid, SegmentsAlongAWalkIncludeEveryOneItMeets)
{
    const Polygons contours = nested_contours();
    ContourGrid grid(BoundingBox(Point(-1, -1), Point(1, 1)));
    grid.build(contours, 1500);
    const Points pts = query_points(contours, grid);
    const auto sign = [](int128_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
    for (size_t q = 0; q + 1 < pts.size(); q += 2) {
        const Point &a = pts[q], &b = pts[q + 1];
        // Walks clamp their ends onto the box, which bends a segment leaving it.
        if (!grid.bbox().contains(a) || !grid.bbox().contains(b))
            continue;
        std::set<std::pair<size_t, size_t>> seen;
        grid.visit_segments_along(a, b, [&](const ContourGrid::SegmentRef &ref) {
            seen.emplace(ref.contour_index, ref.segment_index);
            return true;
        });
        for (size_t ci = 0; ci < grid.contours().size(); ++ci)
            for (size_t si = 0; si < grid.contours()[ci].segment_count(); ++si) {
                const auto [s, e] = grid.segment(ContourGrid::SegmentRef{ci, si});
                const int d1 = sign(cross2_exact(e - s, a - s)), d2 = sign(cross2_exact(e - s, b - s));
                const int d3 = sign(cross2_exact(b - a, s - a)), d4 = sign(cross2_exact(b - a, e - a));
                // Proper crossings and end points on the other segment; collinear overlaps are left out.
                const bool meet = d1 * d2 <= 0 && d3 * d4 <= 0 && !(d1 == 0 && d2 == 0);
                if (meet) {
                    EXPECT_EQ(seen.count({ci, si}), 1u) << q << " " << ci << " " << si;
                }
            }
    }
    // A visitor that says stop ends the walk at once.
    size_t calls = 0;
    grid.visit_segments_along(Point(-13000, 0), Point(20000, 0), [&](const ContourGrid::SegmentRef &) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1u);
}

// A resolution of 0 divided by zero, and a fine one over a huge box asked for
// more cells than memory holds: both are coarsened, and the queries still answer.
TEST(ContourGrid, UnusableResolutionsAreCoarsened)
{
    const Polygons huge = {
        Polygon{Point(0, 0), Point(scaled(2000.), 0), Point(scaled(2000.), scaled(2000.)), Point(0, scaled(2000.))}};
    struct Row
    {
        const char *name;
        coord_t resolution;
    } rows[] = {{"zero", 0}, {"negative", -5}, {"one unit over two metres", 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Geometry::ContourGrid grid;
        grid.build(huge, r.resolution);
        EXPECT_GE(grid.resolution(), 1);
        EXPECT_LE(grid.cols() * grid.rows(), Geometry::ContourGrid::max_cells);
        EXPECT_TRUE(grid.inside(Point(scaled(1000.), scaled(1000.))));
        EXPECT_FALSE(grid.inside(Point(scaled(3000.), scaled(1000.))));
    }
}
