// Regression tests of faults found in the clipper by independent checks. Each
// test is named after the fault it caught and uses the smallest input known
// to show it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>

#include "core/clipping/ClipperUtils.hpp"
#include "core/clipping/clipper/clipper.hpp"
#include "support/GeosOracle.hpp"

using namespace Lamvex;
using namespace Lamvex::ClipperUtils;

namespace {

Polygon rect(coord_t x0, coord_t y0, coord_t x1, coord_t y1) { return Polygon{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

double perimeter(const Polygons &ps)
{
    double len = 0;
    for (const Polygon &p : ps)
        for (size_t i = 0; i < p.points.size(); ++i)
            len += p.points[i].distance_to(p.points[(i + 1) % p.points.size()]);
    return len;
}

double signed_area_sum(const Polygons &ps)
{
    double a = 0;
    for (const Polygon &p : ps)
        a += ClipperLib::Area(p.points);
    return a;
}

// The oracle with the measures these cases compare.
struct Geos : Test::Geos
{
    double even_odd_area(const Polygons &rings) const
    {
        Geom r(h, even_odd_region(rings));
        return area(r.g);
    }
    // Whether the hole lies inside the contour, allowing `slack` units for
    // rounded crossings.
    bool hole_inside(const Polygon &contour, const Polygon &hole, double slack) const
    {
        Geom c(h, polygon(contour.points));
        Geom hl(h, polygon(hole.points));
        return covers_grown(c.g, hl.g, slack);
    }
    // Area of a boolean operation of two simple polygons.
    double op_area(ClipperLib::ClipType op, const Polygon &a, const Polygon &b) const
    {
        Geom ga(h, polygon(a.points)), gb(h, polygon(b.points));
        Geom r(h, op == ClipperLib::ctIntersection ? GEOSIntersection_r(h, ga.g, gb.g)
                  : op == ClipperLib::ctUnion      ? GEOSUnion_r(h, ga.g, gb.g)
                  : op == ClipperLib::ctDifference ? GEOSDifference_r(h, ga.g, gb.g)
                                                   : GEOSSymDifference_r(h, ga.g, gb.g));
        return area(r.g);
    }
    double union_area(const Polygons &polys) const
    {
        GEOSGeometry *acc = nullptr;
        for (const Polygon &p : polys) {
            GEOSGeometry *g = polygon(p.points);
            if (!acc) {
                acc = g;
                continue;
            }
            GEOSGeometry *u = GEOSUnion_r(h, acc, g);
            GEOSGeom_destroy_r(h, acc);
            GEOSGeom_destroy_r(h, g);
            acc = u;
        }
        double area = 0;
        if (acc) {
            GEOSArea_r(h, acc, &area);
            GEOSGeom_destroy_r(h, acc);
        }
        return area;
    }
};

} // namespace

// Output pieces of Polygons intersections and differences that share an edge
// were left unmerged when the piece below the shared horizontal edge started
// contributing only where its horizontal crossed the other operand's edge.
TEST(ClipperRegression, PiecesSharingAnEdgeAreMerged)
{
    const Polygons stacked{rect(0, 0, 100, 100), rect(0, 100, 100, 200)};
    const Polygons sideBySide{rect(0, 0, 100, 100), rect(100, 0, 200, 100)};
    struct Row
    {
        const char *what;
        Polygons result;
        Polygon expected;
    };
    const Row rows[] = {
        {"intersection of stacked squares", polygons_intersection(stacked, Polygons{rect(50, -50, 150, 250)}),
         rect(50, 0, 100, 200)},
        {"intersection of stacked squares, strip on the left",
         polygons_intersection(stacked, Polygons{rect(-50, -50, 50, 250)}), rect(0, 0, 50, 200)},
        {"difference of stacked squares", polygons_difference(stacked, Polygons{rect(-50, -50, 50, 250)}),
         rect(50, 0, 100, 200)},
        {"difference of stacked squares, strip on the right",
         polygons_difference(stacked, Polygons{rect(50, -50, 150, 250)}), rect(0, 0, 50, 200)},
        {"intersection of side-by-side squares", polygons_intersection(sideBySide, Polygons{rect(-50, 50, 250, 150)}),
         rect(0, 50, 200, 100)},
        {"difference of side-by-side squares", polygons_difference(sideBySide, Polygons{rect(-50, 50, 250, 150)}),
         rect(0, 0, 200, 50)},
    };
    for (const Row &row : rows) {
        ASSERT_EQ(row.result.size(), 1u) << row.what;
        EXPECT_EQ(row.result.front().points.size(), 4u) << row.what;
        EXPECT_DOUBLE_EQ(signed_area_sum(row.result), ClipperLib::Area(row.expected.points)) << row.what;
        for (const Point &p : row.expected.points)
            EXPECT_NE(std::find(row.result.front().points.begin(), row.result.front().points.end(), p),
                      row.result.front().points.end())
                << row.what;
    }
}

// Near the end of the full range the X offset of a point along an edge was
// clamped at 2^62, so an edge spanning more than that was cut short and the
// union of two triangles near 4.6e18 came out 0.2 % too small. The table runs
// the union at and near the range boundary against GEOS and checks that the
// boundary itself is where coordinates start to be refused.
TEST(ClipperRegression, AreaIsRightUpToTheRangeLimit)
{
    const Geos geos;
    const coord_t hi = ClipperLib::hiRange;
    for (const coord_t m : {coord_t(1) << 40, coord_t(1) << 61, hi / 3 * 2, hi - 1, hi}) {
        // Triangles whose edges span the whole range, with vertices in between
        // so that scanbeams stop part way along the long edges.
        const Polygons shapes[] = {
            {Polygon{{-m, -m}, {m, m}, {-m, m}}, Polygon{{m, -m}, {m, m}, {-m, m}}},
            {Polygon{{-m, -m}, {m, -m / 3}, {-m, m}}, Polygon{{m, -m}, {m, m}, {-m, m / 5}}},
            {Polygon{{-m, -m}, {m, m / 7}, {-m / 2, m}}, Polygon{{m, -m}, {m / 3, m}, {-m, m / 9}}},
        };
        for (const Polygons &tris : shapes) {
            const double expected = geos.union_area(tris);
            const Polygons u = polygons_union(tris);
            ASSERT_FALSE(u.empty()) << m;
            EXPECT_NEAR(signed_area_sum(u), expected, expected * 1e-12) << m;
            // The same through the intersection and the difference.
            const double a = ClipperLib::Area(tris[0].points), b = ClipperLib::Area(tris[1].points);
            const double inter = signed_area_sum(polygons_intersection(Polygons{tris[0]}, Polygons{tris[1]}));
            const double diff = signed_area_sum(polygons_difference(Polygons{tris[0]}, Polygons{tris[1]}));
            EXPECT_NEAR(inter + diff, a, a * 1e-12) << m;
            EXPECT_NEAR(a + b - inter, expected, expected * 1e-12) << m;
        }
    }

    struct Row
    {
        coord_t x, y;
        bool accepted;
    };
    const Row rows[] = {
        {hi, hi, true},
        {-hi, -hi, true},
        {hi + 1, 0, false},
        {0, -hi - 1, false},
        {std::numeric_limits<coord_t>::min(), 0, false},
        {std::numeric_limits<coord_t>::max(), 0, false},
    };
    for (const Row &row : rows) {
        ClipperLib::Clipper c;
        const ClipperLib::Path tri{{0, 0}, {row.x, row.y}, {0, 5}};
        if (row.accepted) {
            EXPECT_TRUE(c.AddPath(tri, ClipperLib::ptSubject, true)) << row.x << "," << row.y;
        } else {
            try {
                c.AddPath(tri, ClipperLib::ptSubject, true);
                ADD_FAILURE() << "accepted " << row.x << "," << row.y;
            } catch (const ClipperLib::clipperException &e) {
                EXPECT_STREQ(e.what(), "Coordinate outside allowed range");
            }
        }
    }
}

namespace {

std::string describe(const Polygons &ps)
{
    std::ostringstream s;
    for (const Polygon &p : ps) {
        s << "{";
        for (const Point &pt : p.points)
            s << " (" << pt.x << "," << pt.y << ")";
        s << " }";
    }
    return s.str();
}

// Every hole of a union's regions lies inside its contour, and the regions
// cover the area GEOS finds for the fill rule. Returns a description of the
// first fault, empty when there is none.
std::string union_faults(const Geos &geos, const Polygons &in, ClipperLib::PolyFillType fill)
{
    // Rounded crossings move output by up to a unit.
    const double slack = 2;
    const ExPolygons regions = expolygons_union(in, fill);
    double area = 0;
    std::ostringstream why;
    for (const ExPolygon &r : regions) {
        area += ClipperLib::Area(r.contour.points);
        for (const Polygon &hole : r.holes) {
            area += ClipperLib::Area(hole.points);
            if (!geos.hole_inside(r.contour, hole, slack)) {
                why << "hole outside its contour:";
                for (const Point &p : hole.points)
                    why << " (" << p.x << "," << p.y << ")";
                return why.str();
            }
        }
    }
    const double expected = fill == ClipperLib::pftEvenOdd ? geos.even_odd_area(in) : geos.union_area(in);
    const double tol = perimeter(in) * slack;
    if (std::abs(area - expected) > tol)
        why << "area " << area << " instead of " << expected;
    return why.str();
}

} // namespace

// An even-odd union at ordinary scale gave a region whose hole lay 14 units
// outside its contour: a rounded crossing turned a sliver of the output round,
// and when the joins split it off, its direction alone made it a hole.
TEST(ClipperRegression, HoleOfEvenOddUnionLiesInsideItsContour)
{
    const Geos geos;
    const Polygons fixtures[] = {
        {Polygon{{324, 5}, {340, 9}, {332, 12}}, Polygon{{326, 7}, {354, 9}, {330, 8}}},
        // Found by the search below.
        {Polygon{{34, 13}, {5, 9}, {6, 9}}, Polygon{{33, 39}, {10, 9}, {23, 14}}},
    };
    for (const Polygons &fixture : fixtures)
        for (ClipperLib::PolyFillType fill : {ClipperLib::pftEvenOdd, ClipperLib::pftNonZero}) {
            EXPECT_EQ(union_faults(geos, fixture, fill), "") << describe(fixture) << " fill " << fill;
            Polygons scaled = fixture;
            for (Polygon &p : scaled)
                for (Point &pt : p.points)
                    pt = Point(pt.x * 1000, pt.y * 1000);
            EXPECT_EQ(union_faults(geos, scaled, fill), "") << describe(scaled) << " fill " << fill;
        }

    // Pairs of small triangles on a grid of a few dozen units, where rounded
    // crossings are as coarse as they get.
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<coord_t> coord(0, 40);
    int checked = 0;
    for (int i = 0; i < 2000; ++i) {
        Polygons in(2);
        for (Polygon &p : in) {
            for (int k = 0; k < 3; ++k)
                p.points.emplace_back(coord(rng), coord(rng));
            // Both counter-clockwise, so that the non-zero union is the plain union.
            if (ClipperLib::Area(p.points) < 0)
                std::reverse(p.points.begin(), p.points.end());
        }
        for (ClipperLib::PolyFillType fill : {ClipperLib::pftEvenOdd, ClipperLib::pftNonZero}) {
            const std::string why = union_faults(geos, in, fill);
            EXPECT_EQ(why, "") << "case " << i << " fill " << fill << ": " << describe(in);
            ++checked;
        }
        if (HasFailure())
            break;
    }
    EXPECT_GT(checked, 0);
}

namespace {

// A star-like polygon whose radii jump at random between rmin and rmax.
Polygon jagged_star(size_t n, coord_t rmin, coord_t rmax, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<coord_t> rad(rmin, rmax);
    Polygon p;
    for (size_t k = 0; k < n; ++k) {
        const double a = 2 * M_PI * double(k) / double(n);
        const double r = double(rad(rng));
        p.points.emplace_back(coord_t(std::llround(r * std::cos(a))), coord_t(std::llround(r * std::sin(a))));
    }
    return p;
}

} // namespace

// Intersecting two jagged polygons took time growing with the square of their
// vertex count, since every scanbeam walked the whole active edge list; the
// sweep now visits only the edges where something happens. Its results on
// such polygons, crossing each other all round, must still match GEOS.
TEST(ClipperRegression, JaggedPolygonsClipLikeGeos)
{
    const Geos geos;
    struct Row
    {
        size_t n;
        coord_t rmin, rmax;
    };
    const Row rows[] = {{1500, 80000000, 100000000}, {1500, 20000000, 100000000}, {400, 90, 100}};
    for (const Row &row : rows) {
        const Polygon a = jagged_star(row.n, row.rmin, row.rmax, 1);
        const Polygon b = jagged_star(row.n + 7, row.rmin, row.rmax, 2);
        const double tol = (perimeter({a}) + perimeter({b})) * 2;
        for (ClipperLib::ClipType op :
             {ClipperLib::ctIntersection, ClipperLib::ctUnion, ClipperLib::ctDifference, ClipperLib::ctXor}) {
            ClipperLib::Paths out;
            ClipperLib::Clipper c;
            c.AddPath(a.points, ClipperLib::ptSubject, true);
            c.AddPath(b.points, ClipperLib::ptClip, true);
            ASSERT_TRUE(c.Execute(op, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero));
            double area = 0;
            for (const ClipperLib::Path &p : out)
                area += ClipperLib::Area(p);
            EXPECT_NEAR(area, geos.op_area(op, a, b), tol) << "n " << row.n << " radii " << row.rmin << " op " << op;
        }
    }
}
