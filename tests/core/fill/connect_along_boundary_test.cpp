#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "FillTestShapes.hpp"
#include "core/fill/ConnectAlongBoundary.hpp"

using namespace Lamvex;
using namespace Lamvex::FillTest;

namespace {

// Vertical lines across a rectangle, every `step` mm, ends on its top and bottom edges.
Polylines vertical_lines(double x0, double x1, double y0, double y1, double step)
{
    Polylines out;
    int k = 0;
    for (double x = x0 + step; x < x1 - 1e-9; x += step, ++k) {
        const Point a(scaled(x), scaled(y0)), b(scaled(x), scaled(y1));
        out.push_back(k % 2 == 0 ? Polyline(a, b) : Polyline(b, a));
    }
    return out;
}

// Distance from p to the nearest edge of the polygon.
double distance_to_contour(const Polygon &poly, const Point &p)
{
    double best = 1e300;
    for (size_t i = 0; i < poly.points.size(); ++i) {
        const Line l(poly.points[i], poly.points[(i + 1) % poly.points.size()]);
        Point foot;
        project_point_on_segment(l, p, &foot);
        best = std::min(best, foot.distance_to(p));
    }
    return best;
}

FillParams anchors(float anchor, float anchor_max)
{
    FillParams p;
    p.anchor_length = anchor;
    p.anchor_length_max = anchor_max;
    return p;
}

} // namespace

TEST(ConnectAlongBoundary, ConnectorsLieOnTheContour)
{
    const Polygon box = rect_mm(0, 0, 20, 10);
    const Polylines lines = vertical_lines(0, 20, 0, 10, 1.);
    std::set<Point> line_points;
    for (const Polyline &l : lines)
        for (const Point &p : l.points)
            line_points.insert(p);
    for (const FillParams &p : {anchors(1000.f, 1000.f), anchors(0.5f, 2.f), anchors(1.f, 0.5f)}) {
        Polylines out;
        Polylines copy = lines;
        connect_lines_along_boundary(std::move(copy), Polygons{box}, box.bounding_box(), out, 0.4, p);
        ASSERT_FALSE(out.empty());
        for (const Polyline &pl : out)
            for (const Point &pt : pl.points)
                EXPECT_LE(distance_to_contour(box, pt), 2.) << pt.x << " " << pt.y;
        // Each line appears whole in the output.
        size_t found = 0;
        for (const Polyline &pl : out)
            for (const Point &pt : pl.points)
                found += line_points.count(pt);
        EXPECT_GE(found, line_points.size());
    }
}

TEST(ConnectAlongBoundary, ShortGapsJoinIntoOneZigZag)
{
    const Polygon box = rect_mm(0, 0, 20, 10);
    Polylines out;
    // No anchors, so the two free ends stay as they are.
    connect_lines_along_boundary(vertical_lines(0, 20, 0, 10, 1.), Polygons{box}, box.bounding_box(), out, 0.4,
                                 anchors(0.f, 1000.f));
    ASSERT_EQ(out.size(), 1u);
    // 19 lines of 10 mm plus 18 connectors of 1 mm.
    EXPECT_NEAR(out[0].length(), double(scaled(19 * 10. + 18 * 1.)), double(scaled(0.01)));
}

TEST(ConnectAlongBoundary, AnchorMaxBelowGapKeepsLinesApartWithBoundedAnchors)
{
    const Polygon box = rect_mm(0, 0, 20, 10);
    Polylines out;
    // Gaps of 2 mm, anchor_max 1 mm: no joins; anchors at most 0.5 mm.
    connect_lines_along_boundary(vertical_lines(0, 20, 0, 10, 2.), Polygons{box}, box.bounding_box(), out, 0.4,
                                 anchors(0.5f, 1.f));
    ASSERT_EQ(out.size(), 9u);
    for (const Polyline &pl : out) {
        EXPECT_LE(pl.length(), double(scaled(10. + 2 * 0.5 + 0.001)));
        EXPECT_GT(pl.length(), double(scaled(10.)));
    }
}

TEST(ConnectAlongBoundary, NoAnchorsWhenAnchorLengthIsZero)
{
    const Polygon box = rect_mm(0, 0, 20, 10);
    Polylines out;
    connect_lines_along_boundary(vertical_lines(0, 20, 0, 10, 2.), Polygons{box}, box.bounding_box(), out, 0.4,
                                 anchors(0.f, 1.f));
    ASSERT_EQ(out.size(), 9u);
    for (const Polyline &pl : out)
        EXPECT_EQ(pl.points.size(), 2u);
}

TEST(ConnectAlongBoundary, LinesAwayFromTheBoundaryStayOpen)
{
    const Polygon box = rect_mm(0, 0, 20, 10);
    Polylines lines{Polyline(Point(scaled(5.), scaled(2.)), Point(scaled(5.), scaled(8.))),
                    Polyline(Point(scaled(6.), scaled(2.)), Point(scaled(6.), scaled(8.)))};
    Polylines out;
    connect_lines_along_boundary(std::move(lines), Polygons{box}, box.bounding_box(), out, 0.4,
                                 anchors(1000.f, 1000.f));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].points.size(), 2u);
    EXPECT_EQ(out[1].points.size(), 2u);
}

TEST(ConnectAlongBoundary, HitGraphInsertsEndsInEdgeOrder)
{
    const Polygon box = rect_mm(0, 0, 10, 10);
    // Two ends on the bottom edge, one exactly on a vertex.
    Polylines lines{Polyline(Point(scaled(3.), 0), Point(scaled(3.), scaled(10.))),
                    Polyline(Point(scaled(10.), 0), Point(scaled(7.), scaled(10.)))};
    const BoundaryHitGraph g = build_hit_graph(lines, {&box}, box.bounding_box(), 0.4);
    ASSERT_EQ(g.hits.size(), 4u);
    // Square of 4 points plus the three ends not on a vertex.
    EXPECT_EQ(g.contours[0].size(), 7u);
    EXPECT_EQ(g.contours[0][g.hits[2].vertex_index], Point(scaled(10.), 0));
    EXPECT_LT(g.hits[0].param, g.hits[2].param);
    EXPECT_NEAR(g.params[0].back(), double(scaled(40.)), 1.);
    // Unattached ends.
    Polylines away{Polyline(Point(scaled(3.), scaled(1.)), Point(scaled(3.), scaled(2.)))};
    const BoundaryHitGraph g2 = build_hit_graph(away, {&box}, box.bounding_box(), 0.4);
    EXPECT_FALSE(g2.hits[0].attached());
    EXPECT_FALSE(g2.hits[1].attached());
}
