#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/utils/Exception.hpp"
#include "core/voronoi/Voronoi.hpp"

using namespace Lamvex;
using namespace Lamvex::Geometry;

namespace {

Lines polygon_lines(const Points &pts)
{
    Lines out;
    for (size_t i = 0; i < pts.size(); ++i)
        out.emplace_back(pts[i], pts[(i + 1) % pts.size()]);
    return out;
}

double dist_to_segment(double x, double y, const Line &l)
{
    const double ax = double(l.a.x), ay = double(l.a.y), bx = double(l.b.x), by = double(l.b.y);
    const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / l2 : 0.;
    t = std::max(0., std::min(1., t));
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// Distance from a point to the site of a cell.
double dist_to_site(double x, double y, const VD::cell_type &c, const Lines &lines)
{
    if (c.contains_segment())
        return dist_to_segment(x, y, lines[c.source_index()]);
    const Point p = get_source_point(c, lines);
    return std::hypot(x - double(p.x), y - double(p.y));
}

// Every finite vertex is equidistant from the sites of the cells around it,
// and no site is nearer to it than those.
void expect_vertices_equidistant(const VoronoiDiagram &vd, const Lines &lines, double rel_tol)
{
    ASSERT_FALSE(vd.vertices().empty());
    for (const VD::vertex_type &v : vd.vertices()) {
        const VD::edge_type *e = v.incident_edge();
        double dmin = 1e300, dmax = 0;
        do {
            const double d = dist_to_site(v.x(), v.y(), *e->cell(), lines);
            dmin = std::min(dmin, d);
            dmax = std::max(dmax, d);
            e = e->rot_next();
        } while (e != v.incident_edge());
        double nearest = 1e300;
        for (const Line &l : lines)
            nearest = std::min(nearest, dist_to_segment(v.x(), v.y(), l));
        const double tol = rel_tol * std::max(1., dmax);
        EXPECT_NEAR(dmin, dmax, tol);
        EXPECT_NEAR(nearest, dmin, tol);
    }
}

Points star(int n, double r1, double r2, coord_t ox = 0, coord_t oy = 0)
{
    Points pts;
    for (int i = 0; i < 2 * n; ++i) {
        const double a = M_PI * i / n, r = i % 2 ? r2 : r1;
        pts.emplace_back(ox + coord_t(std::llround(r * std::cos(a))), oy + coord_t(std::llround(r * std::sin(a))));
    }
    return pts;
}

} // namespace

TEST(Voronoi, EmptyInput)
{
    VoronoiDiagram vd;
    EXPECT_EQ(vd.state(), VD::RepairState::Unchecked);
    EXPECT_EQ(vd.issue(), VD::IssueType::Unknown);
    const Lines none;
    vd.construct_from_segments(none.begin(), none.end(), true);
    EXPECT_EQ(vd.state(), VD::RepairState::Valid);
    EXPECT_EQ(vd.issue(), VD::IssueType::None);
    EXPECT_TRUE(vd.vertices().empty());
}

TEST(Voronoi, StarIsValidAndEquidistant)
{
    const Lines lines = polygon_lines(star(7, 1000000, 400000));
    VoronoiDiagram vd;
    vd.construct_from_segments(lines.begin(), lines.end(), true);
    EXPECT_EQ(vd.state(), VD::RepairState::Valid);
    EXPECT_FALSE(vd.is_modified());
    expect_vertices_equidistant(vd, lines, 1e-6);

    vd.construct_from_segments(lines.begin(), lines.end(), false);
    EXPECT_EQ(vd.state(), VD::RepairState::Unchecked);
    EXPECT_EQ(vd.issue(), VD::IssueType::Unknown);
}

TEST(Voronoi, RotatedRebuildPinsEndpoints)
{
    const Lines lines = polygon_lines(star(5, 2000000, 700000));
    VoronoiDiagram vd;
    EXPECT_EQ(vd.rebuild_rotated(lines, M_PI / 6), VD::IssueType::None);
    EXPECT_TRUE(vd.is_modified());
    // Vertices on input end points carry their exact coordinates.
    size_t exact = 0;
    for (const VD::vertex_type &v : vd.vertices())
        for (const Line &l : lines)
            if (v.x() == double(l.a.x) && v.y() == double(l.a.y))
                ++exact;
    EXPECT_EQ(exact, lines.size());
    EXPECT_EQ(vd.detect_issues(lines), VD::IssueType::None);
    expect_vertices_equidistant(vd, lines, 1e-5);
    // A new construction starts from an emptied diagram.
    vd.construct_from_segments(lines.begin(), lines.end(), true);
    EXPECT_FALSE(vd.is_modified());
}

TEST(Voronoi, FarFromOriginIsBuiltLocally)
{
    // Coordinates beyond 32 bits used to lose their high bits.
    const coord_t off = coord_t(5) << 32;
    const Lines lines = polygon_lines(star(6, 3000000, 1000000, off, -off));
    VoronoiDiagram vd;
    vd.construct_from_segments(lines.begin(), lines.end(), true);
    EXPECT_EQ(vd.state(), VD::RepairState::Valid);
    expect_vertices_equidistant(vd, lines, 1e-6);
    EXPECT_EQ(vd.rebuild_rotated(lines, 0.5), VD::IssueType::None);
    expect_vertices_equidistant(vd, lines, 1e-5);

    const Lines huge{Line(Point(-(coord_t(1) << 40), 0), Point(coord_t(1) << 40, 5)), Line(Point(0, 0), Point(7, 100))};
    EXPECT_THROW(vd.construct_from_segments(huge.begin(), huge.end(), true), InvalidArgument);
}

TEST(Voronoi, SingleSegmentIsMissingVertex)
{
    const Lines one{Line(Point(0, 0), Point(1000, 0))};
    VoronoiDiagram vd;
    vd.construct_from_segments(one.begin(), one.end(), true);
    EXPECT_EQ(vd.state(), VD::RepairState::RepairFailed);
    EXPECT_EQ(vd.issue(), VD::IssueType::MissingVertex);
    EXPECT_TRUE(vd.is_modified());
}

TEST(Voronoi, ZeroLengthSegmentDoesNotBreak)
{
    Lines lines = polygon_lines({{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}});
    lines.insert(lines.begin() + 2, Line(Point(100000, 100000), Point(100000, 100000)));
    VoronoiDiagram vd;
    vd.construct_from_segments(lines.begin(), lines.end(), true);
    EXPECT_NE(vd.state(), VD::RepairState::Unchecked);
    classify_inside_outside(vd, lines);
    for (const VD::cell_type &c : vd.cells())
        EXPECT_LT(c.source_index(), lines.size());
}

TEST(VoronoiCells, SourceQueries)
{
    const Lines lines = polygon_lines({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    VoronoiDiagram vd;
    vd.construct_from_segments(lines.begin(), lines.end(), false);
    bool seen_point = false, seen_segment = false;
    for (const VD::cell_type &c : vd.cells()) {
        if (c.contains_segment()) {
            seen_segment = true;
            EXPECT_EQ(get_source_segment(c, lines), lines[c.source_index()]);
            EXPECT_THROW(get_source_point(c, lines), InvalidArgument);
            EXPECT_THROW(get_source_segment(c, Lines(lines.begin(), lines.begin() + long(c.source_index()))),
                         OutOfRange);
            const SegmentCellEdges sce = find_segment_cell_edges(c, lines);
            EXPECT_EQ(sce.segment_start, lines[c.source_index()].b);
            EXPECT_NE(sce.edge_begin, nullptr);
            EXPECT_NE(sce.edge_end, nullptr);
        } else {
            seen_point = true;
            const Point p = get_source_point(c, lines);
            const Line &l = lines[c.source_index()];
            EXPECT_TRUE(p == (c.source_category() == boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT ? l.a : l.b));
            EXPECT_THROW(get_source_segment(c, lines), InvalidArgument);
        }
    }
    EXPECT_TRUE(seen_point && seen_segment);
}

TEST(VoronoiCells, VertexHelpers)
{
    const double two63 = 9.223372036854776e18;
    EXPECT_TRUE(vertex_in_coordinate_range(VD::vertex_type(two63, -two63)));
    EXPECT_FALSE(vertex_in_coordinate_range(VD::vertex_type(std::nan(""), 0)));
    EXPECT_FALSE(vertex_is_finite(VD::vertex_type(0, INFINITY)));
    VD::vertex_type v(1, 0);
    v.color(5);
    const VD::vertex_type r = rotate_vertex(v, M_PI / 2);
    EXPECT_NEAR(r.x(), 0, 1e-15);
    EXPECT_EQ(r.y(), 1);
    EXPECT_EQ(r.color(), 5u);
    EXPECT_EQ(vertex_to_point(VD::vertex_type(2.5, -2.5)), Point(3, -3));
    EXPECT_EQ(vertex_to_point(VD::vertex_type(std::nan(""), 1e300)).y, std::numeric_limits<coord_t>::max());
    EXPECT_EQ(rotate_point_rounded(Point(10, 0), 0.5, 0.5), Point(5, 5));
    Point foot;
    EXPECT_DOUBLE_EQ(project_point_on_line(Line(Point(0, 0), Point(10, 0)), Point(20, 5), foot), 25.);
    EXPECT_EQ(foot, Point(20, 0));
    EXPECT_TRUE(vertex_equals_point(VD::vertex_type(std::nextafter(100., 200.), 7.), Point(100, 7)));
}

TEST(VoronoiClassify, SquareWithHole)
{
    Lines lines = polygon_lines({{0, 0}, {1000000, 0}, {1000000, 1000000}, {0, 1000000}});
    const Lines hole = polygon_lines({{300000, 300000}, {300000, 700000}, {700000, 700000}, {700000, 300000}});
    lines.insert(lines.end(), hole.begin(), hole.end());
    VoronoiDiagram vd;
    vd.construct_from_segments(lines.begin(), lines.end(), true);
    classify_inside_outside(vd, lines);
    auto inside_region = [](double x, double y) {
        const bool in_outer = x > 0 && x < 1e6 && y > 0 && y < 1e6;
        const bool in_hole = x > 3e5 && x < 7e5 && y > 3e5 && y < 7e5;
        return in_outer && !in_hole;
    };
    size_t inside = 0;
    for (const VD::vertex_type &v : vd.vertices()) {
        const Side s = vertex_side(v);
        if (s == Side::Inside) {
            ++inside;
            EXPECT_TRUE(inside_region(v.x(), v.y())) << v.x() << "," << v.y();
        } else if (s == Side::Outside) {
            EXPECT_FALSE(inside_region(v.x(), v.y())) << v.x() << "," << v.y();
        }
    }
    EXPECT_GT(inside, 4u);
    // A second run gives the same labels.
    std::vector<std::size_t> first;
    for (const VD::edge_type &e : vd.edges())
        first.push_back(e.color());
    classify_inside_outside(vd, lines);
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i], vd.edges()[i].color());
}

TEST(VoronoiCells, DiscretizeParabola)
{
    const Line seg(Point(-1000000, 0), Point(1000000, 0));
    const Point focus(0, 200000);
    const Point p0(-300000, (300000LL * 300000LL) / 400000 + 100000),
        p1(400000, (400000LL * 400000LL) / 400000 + 100000);
    const Points pts = discretize_parabolic_edge(focus, seg, p0, p1, 10000, 0.5f);
    ASSERT_GT(pts.size(), 50u);
    EXPECT_EQ(pts.front(), p0);
    EXPECT_EQ(pts.back(), p1);
    // Every point is (nearly) as far from the focus as from the segment's line.
    for (const Point &p : pts)
        EXPECT_NEAR(p.distance_to(focus), double(p.y), 3.) << p.x << "," << p.y;
    // The apex (0, 100000) is among the points.
    EXPECT_NE(std::find(pts.begin(), pts.end(), Point(0, 100000)), pts.end());

    // Focus on the line, zero-length directrix: a straight edge.
    EXPECT_EQ(discretize_parabolic_edge(Point(5, 0), seg, p0, p1, 1000, 0.5f), (Points{p0, p1}));
    EXPECT_EQ(discretize_parabolic_edge(focus, Line(Point(3, 3), Point(3, 3)), p0, p1, 1000, 0.5f), (Points{p0, p1}));
    EXPECT_THROW(discretize_parabolic_edge(focus, seg, p0, p1, 0, 0.5f), InvalidArgument);
    // One step or less: start, the pending apex, the pending end mark, end
    // (never the start mark).
    const Points short_one = discretize_parabolic_edge(focus, seg, p0, p1, 1000000, 2.f);
    ASSERT_EQ(short_one.size(), 4u);
    EXPECT_EQ(short_one[1], Point(0, 100000));
    EXPECT_GT(short_one[2].x, 0);
    EXPECT_NEAR(short_one[2].distance_to(focus), double(short_one[2].y), 3.);
}

TEST(VoronoiClassify, UlpTolerance)
{
    auto step = [](double x, int n) {
        for (int i = 0; i < n; ++i)
            x = std::nextafter(x, 1e300);
        return x;
    };
    EXPECT_TRUE(vertex_equals_point(VD::vertex_type(step(100., 128), 5.), Point(100, 5)));
    EXPECT_FALSE(vertex_equals_point(VD::vertex_type(step(100., 129), 5.), Point(100, 5)));
    // -0 and +0 coincide.
    EXPECT_TRUE(vertex_equals_point(VD::vertex_type(-0., 0.), Point(0, 0)));
}
