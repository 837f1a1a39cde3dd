#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/clipping/ClipperUtils.hpp"
#include "core/utils/Exception.hpp"
#include "core/voronoi/VoronoiOffset.hpp"

using namespace Lamvex;
using namespace Lamvex::Geometry;

namespace {

constexpr double MM = 1e6; // scaled units per millimetre at the default scale

Polygon square(double x0, double y0, double size)
{
    return Polygon(Points{Point(coord_t(x0 * MM), coord_t(y0 * MM)), Point(coord_t((x0 + size) * MM), coord_t(y0 * MM)),
                          Point(coord_t((x0 + size) * MM), coord_t((y0 + size) * MM)),
                          Point(coord_t(x0 * MM), coord_t((y0 + size) * MM))});
}

Polygon regular(double r_mm, int n)
{
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * M_PI * i / n;
        p.points.emplace_back(coord_t(std::llround(r_mm * MM * std::cos(a))),
                              coord_t(std::llround(r_mm * MM * std::sin(a))));
    }
    return p;
}

Polygon mm_polygon(std::initializer_list<std::pair<double, double>> pts)
{
    Polygon p;
    for (const auto &q : pts)
        p.points.emplace_back(coord_t(std::llround(q.first * MM)), coord_t(std::llround(q.second * MM)));
    return p;
}

struct OffsetCase
{
    const char *name;
    ExPolygon region;
    double delta_mm;
};

// The Voronoi offset against the clipper's offset with round joins: the two
// outlines may differ by the arc discretisation and the truncation only.
void expect_matches_clipper(const OffsetCase &c)
{
    SCOPED_TRACE(c.name);
    const Lines lines = c.region.lines();
    VoronoiDiagram vd;
    vd.construct_from_lines(lines, true);
    const double delta = c.delta_mm * MM, error = 0.005 * MM;
    const Polygons ours = offset_by_voronoi(vd, lines, delta, error);
    ASSERT_FALSE(ours.empty());
    const Polygons theirs = polygons_offset(ExPolygons{c.region}, float(delta), ClipperLib::jtRound, error);

    // Outer contours counter-clockwise, holes clockwise: the signed sum is the area.
    const double area = total_area(ours), expected = total_area(theirs);
    double perimeter = 0.;
    for (const Polygon &p : theirs)
        perimeter += p.length();
    const double tol = perimeter * (error + 2.);
    EXPECT_NEAR(area, expected, tol);
    const double xor_area =
        total_area(expolygons_difference(ours, theirs)) + total_area(expolygons_difference(theirs, ours));
    EXPECT_LT(xor_area, tol);
    EXPECT_EQ(ours.size(), theirs.size());
}

} // namespace

TEST(VoronoiOffset, MatchesClipperOffsets)
{
    ExPolygon ring(square(0, 0, 20));
    ring.holes.push_back(square(6, 6, 8));
    ring.holes.back().reverse();
    const OffsetCase cases[] = {
        {"square grown", ExPolygon(square(0, 0, 10)), 1.},
        {"square shrunk", ExPolygon(square(0, 0, 10)), -1.5},
        {"circle-like grown", ExPolygon(regular(10., 64)), 2.},
        {"circle-like shrunk", ExPolygon(regular(10., 64)), -3.},
        {"ring grown", ring, 1.},
        {"ring shrunk", ring, -1.},
        {"L shape grown", ExPolygon(mm_polygon({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}})), 2.},
        {"L shape shrunk", ExPolygon(mm_polygon({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}})), -2.},
    };
    for (const OffsetCase &c : cases)
        expect_matches_clipper(c);
}

TEST(VoronoiOffset, RingGrownClosesItsHole)
{
    // Growing a ring by more than half the hole closes the hole: one contour.
    ExPolygon ring(square(0, 0, 20));
    ring.holes.push_back(square(8, 8, 4));
    ring.holes.back().reverse();
    const Lines lines = ring.lines();
    VoronoiDiagram vd;
    vd.construct_from_lines(lines, true);
    const Polygons out = offset_by_voronoi(vd, lines, 3. * MM, 0.01 * MM);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_GT(out.front().area(), 0.);
}

TEST(VoronoiOffset, ShrinkPastInscribedRadiusGivesNothing)
{
    const ExPolygon sq(square(0, 0, 10));
    const Lines lines = sq.lines();
    VoronoiDiagram vd;
    vd.construct_from_lines(lines, true);
    EXPECT_TRUE(offset_by_voronoi(vd, lines, -5.5 * MM, 0.01 * MM).empty());

    // r at or beyond the largest distance of an edge's vertices: no point.
    classify_inside_outside(vd, lines);
    const std::vector<double> d = vertex_signed_distances(vd, lines);
    const EdgePoints pts = edge_offset_points(vd, lines, d, -5. * MM);
    for (const Vector2d &p : pts)
        EXPECT_TRUE(std::isnan(p.x()));
}

TEST(VoronoiOffset, SignedVertexDistances)
{
    const ExPolygon sq(square(0, 0, 10));
    const Lines lines = sq.lines();
    VoronoiDiagram vd;
    vd.construct_from_lines(lines, true);
    classify_inside_outside(vd, lines);
    const std::vector<double> d = vertex_signed_distances(vd, lines);
    ASSERT_EQ(d.size(), vd.vertices().size());
    bool centre = false;
    for (size_t i = 0; i < d.size(); ++i) {
        const auto &v = vd.vertices()[i];
        switch (vertex_side(v)) {
        case Side::Contour: EXPECT_EQ(d[i], 0.); break;
        case Side::Inside:
            EXPECT_LT(d[i], 0.);
            if (std::abs(v.x() - 5. * MM) < 1. && std::abs(v.y() - 5. * MM) < 1.) {
                EXPECT_NEAR(d[i], -5. * MM, 1.);
                centre = true;
            }
            break;
        default: EXPECT_GE(d[i], 0.); break;
        }
    }
    EXPECT_TRUE(centre);
}

TEST(VoronoiOffset, BadArguments)
{
    const ExPolygon sq(square(0, 0, 10));
    const Lines lines = sq.lines();
    VoronoiDiagram vd;
    vd.construct_from_lines(lines, true);
    EXPECT_THROW(offset_by_voronoi(vd, lines, 1. * MM, 0.), InvalidArgument);
    EXPECT_THROW(offset_by_voronoi(vd, lines, 1. * MM, 2. * MM), InvalidArgument);
    EXPECT_THROW(offset_by_voronoi(vd, lines, 0., 1.), InvalidArgument);
    EXPECT_THROW(edge_offset_points(vd, lines, std::vector<double>(1, 0.), 1.), InvalidArgument);
    classify_inside_outside(vd, lines);
    EXPECT_THROW(edge_offset_points(vd, lines, vertex_signed_distances(vd, lines), INFINITY), InvalidArgument);
    EXPECT_THROW(skeleton_edges_by_angle(vd, lines, -0.1), InvalidArgument);
    EXPECT_THROW(skeleton_edges_by_angle(vd, lines, NAN), InvalidArgument);
    // A chord error far below one scaled unit still gives a bounded outline.
    const Polygons fine = offset_by_voronoi(vd, lines, 1. * MM, 1e-12);
    ASSERT_EQ(fine.size(), 1u);
    EXPECT_LT(fine.front().points.size(), 4u * 200000u);
    // Lines that did not build the diagram are refused, not read past their end.
    EXPECT_THROW(vertex_signed_distances(vd, Lines(lines.begin(), lines.begin() + 2)), OutOfRange);
}

TEST(VoronoiOffset, ResetSides)
{
    const ExPolygon sq(square(0, 0, 10));
    const Lines lines = sq.lines();
    VoronoiDiagram vd;
    vd.construct_from_lines(lines, true);
    classify_inside_outside(vd, lines);
    reset_sides(vd);
    for (const auto &v : vd.vertices())
        EXPECT_EQ(vertex_side(v), Side::Unknown);
    for (const auto &e : vd.edges())
        EXPECT_EQ(edge_side(e), Side::Unknown);
    for (const auto &c : vd.cells())
        EXPECT_EQ(cell_side(c), Side::Unknown);
    // The library's own colour bits are untouched.
    for (const auto &c : vd.cells())
        EXPECT_TRUE(c.contains_segment() || c.contains_point());
}

namespace {

using Segment2 = std::pair<Vector2d, Vector2d>;

std::vector<Segment2> kept_parts(const VoronoiDiagram &vd, const EdgePoints &pts)
{
    std::vector<Segment2> out;
    for (size_t i = 0; i < pts.size(); ++i) {
        const size_t j = size_t(vd.edges()[i].twin() - &vd.edges().front());
        if (j < i)
            continue;
        EXPECT_EQ(std::isnan(pts[i].x()), std::isnan(pts[j].x()));
        if (!std::isnan(pts[i].x()))
            out.emplace_back(pts[i], pts[j]);
    }
    return out;
}

bool has_part(const std::vector<Segment2> &parts, const Vector2d &a, const Vector2d &b, double tol)
{
    for (const Segment2 &s : parts)
        if (((s.first - a).norm() < tol && (s.second - b).norm() < tol) ||
            ((s.first - b).norm() < tol && (s.second - a).norm() < tol))
            return true;
    return false;
}

EdgePoints skeleton_of(const Polygon &contour, double angle, VoronoiDiagram &vd)
{
    const Lines lines = ExPolygon(contour).lines();
    vd.construct_from_lines(lines, true);
    return skeleton_edges_by_angle(vd, lines, angle);
}

} // namespace

TEST(VoronoiSkeleton, RectangleKeepsItsCentreLine)
{
    VoronoiDiagram vd;
    const Polygon rect = mm_polygon({{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    const std::vector<Segment2> parts = kept_parts(vd, skeleton_of(rect, 0.1, vd));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_TRUE(has_part(parts, Vector2d(10 * MM, 10 * MM), Vector2d(90 * MM, 10 * MM), 1.));
}

TEST(VoronoiSkeleton, SegmentPairsWithinTheAngle)
{
    // The top side deviates by 10 degrees from antiparallel to the bottom.
    const double h = 100. * std::tan(10. * M_PI / 180.);
    const Polygon quad = mm_polygon({{0, 0}, {100, 0}, {100, 20 + h}, {0, 20}});
    struct Case
    {
        double angle_deg;
        bool kept;
    } cases[] = {{9., false}, {11., true}, {60., true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.angle_deg);
        VoronoiDiagram vd;
        const std::vector<Segment2> parts = kept_parts(vd, skeleton_of(quad, c.angle_deg * M_PI / 180., vd));
        EXPECT_EQ(!parts.empty(), c.kept);
    }
}

TEST(VoronoiSkeleton, LShapeClipsTheArcsAroundTheInnerCorner)
{
    // Reflex corner P = (10, 10); its arc with the bottom side y = 0 has
    // m = 10 and foot F = (10, 0); the arc runs from the junction with the
    // left side's arc (x = 20 - sqrt(200)) to (10, 5).
    const Polygon L = mm_polygon({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});
    const double j = (20. - std::sqrt(200.)) * MM;
    {
        // tan(angle / 2) = 0.2: the arc is kept where its foot is within 2 of F.
        VoronoiDiagram vd;
        const std::vector<Segment2> parts = kept_parts(vd, skeleton_of(L, 2. * std::atan(0.2), vd));
        EXPECT_TRUE(has_part(parts, Vector2d(8 * MM, 5.2 * MM), Vector2d(10 * MM, 5 * MM), 2.));
        EXPECT_TRUE(has_part(parts, Vector2d(5.2 * MM, 8 * MM), Vector2d(5 * MM, 10 * MM), 2.));
        // The antiparallel pairs around the arms.
        EXPECT_TRUE(has_part(parts, Vector2d(10 * MM, 5 * MM), Vector2d(15 * MM, 5 * MM), 2.));
        EXPECT_TRUE(has_part(parts, Vector2d(5 * MM, 10 * MM), Vector2d(5 * MM, 15 * MM), 2.));
        EXPECT_EQ(parts.size(), 4u);
    }
    {
        // A right angle keeps the whole arcs (|x| <= 4.14 < m = 10).
        VoronoiDiagram vd;
        const std::vector<Segment2> parts = kept_parts(vd, skeleton_of(L, M_PI / 2., vd));
        EXPECT_TRUE(has_part(parts, Vector2d(j, j), Vector2d(10 * MM, 5 * MM), 2.));
        EXPECT_TRUE(has_part(parts, Vector2d(j, j), Vector2d(5 * MM, 10 * MM), 2.));
    }
}

TEST(VoronoiSkeleton, PointPairsKeepTheMiddleOfTheirBisector)
{
    // Two notches leave a neck 4 wide between y = 8 and y = 12; left of it the
    // corners P = (8, 8) and Q = (8, 12) share the bisector y = 10 from
    // x = 4.25 to x = 8, right of it (12, 8) and (12, 12) from 12 to 15.75.
    const Polygon neck = mm_polygon(
        {{0, 0}, {8, 0}, {8, 8}, {12, 8}, {12, 0}, {20, 0}, {20, 20}, {12, 20}, {12, 12}, {8, 12}, {8, 20}, {0, 20}});
    // tan(angle / 2) = 0.5: kept within |PQ| / 2 * 0.5 = 1 of the midpoint.
    VoronoiDiagram vd;
    const std::vector<Segment2> parts = kept_parts(vd, skeleton_of(neck, 2. * std::atan(0.5), vd));
    EXPECT_TRUE(has_part(parts, Vector2d(7 * MM, 10 * MM), Vector2d(8 * MM, 10 * MM), 2.));
    EXPECT_TRUE(has_part(parts, Vector2d(12 * MM, 10 * MM), Vector2d(13 * MM, 10 * MM), 2.));
    EXPECT_TRUE(has_part(parts, Vector2d(8 * MM, 10 * MM), Vector2d(12 * MM, 10 * MM), 2.));
    // Nothing else on the bisector line beyond the kept neighbourhoods.
    for (const Segment2 &s : parts)
        if (std::abs(s.first.y() - 10 * MM) < 2. && std::abs(s.second.y() - 10 * MM) < 2.) {
            EXPECT_GE(std::min(s.first.x(), s.second.x()), 7 * MM - 2.);
            EXPECT_LE(std::max(s.first.x(), s.second.x()), 13 * MM + 2.);
        }
}

TEST(VoronoiOffset, BrokenDiagramGivesNoPointsOutOfRange)
{
    // Self-intersecting input whose diagram stays broken after the repair
    // (non-finite vertices): contours through such vertices are dropped
    // rather than truncated into garbage coordinates.
    ExPolygon region(Points{{0, 384}, {1507328, 1024}, {1280, 384}, {2064384, -3328512}});
    region.holes.emplace_back(Points{{-393088, 32768},
                                     {0, 0},
                                     {-524288, 32768},
                                     {31232, 128},
                                     {-4163968, -2728832},
                                     {268032, 32768},
                                     {-34304, -256},
                                     {-229376, -1639552}});
    const Lines lines = region.lines();
    VoronoiDiagram vd;
    vd.construct_from_lines(lines, true);
    EXPECT_EQ(vd.state(), VoronoiDiagram::RepairState::RepairFailed);
    const double delta = 12800.;
    BoundingBox box;
    for (const Line &l : lines) {
        box.merge(l.a);
        box.merge(l.b);
    }
    box.offset(coord_t(4 * delta));
    for (const Polygon &p : offset_by_voronoi(vd, lines, delta, 0.05 * delta))
        for (const Point &q : p.points)
            EXPECT_TRUE(box.contains(q));
}
