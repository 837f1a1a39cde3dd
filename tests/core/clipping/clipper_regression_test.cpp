// Regression tests of faults found in the clipper by independent checks. Each
// test is named after the fault it caught and uses the smallest input known
// to show it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <geos_c.h>

#include "core/clipping/ClipperUtils.hpp"
#include "core/clipping/clipper/clipper.hpp"

using namespace Lamvex;
using namespace Lamvex::ClipperUtils;

namespace {

Polygon rect(coord_t x0, coord_t y0, coord_t x1, coord_t y1) { return Polygon { { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 } }; }

double signed_area_sum(const Polygons &ps)
{
    double a = 0;
    for (const Polygon &p : ps)
        a += ClipperLib::Area(p.points);
    return a;
}

struct Geos
{
    GEOSContextHandle_t h = GEOS_init_r();
    Geos() = default;
    Geos(const Geos &) = delete;
    Geos &operator=(const Geos &) = delete;
    ~Geos() { GEOS_finish_r(h); }

    // Owns one geometry.
    struct Geom
    {
        GEOSContextHandle_t h;
        GEOSGeometry *g;
        Geom(GEOSContextHandle_t ctx, GEOSGeometry *geom) : h(ctx), g(geom) {}
        Geom(const Geom &) = delete;
        Geom &operator=(const Geom &) = delete;
        ~Geom() { if (g) GEOSGeom_destroy_r(h, g); }
    };

    GEOSGeometry *ring(const Points &pts) const
    {
        GEOSCoordSequence *seq = GEOSCoordSeq_create_r(h, unsigned(pts.size() + 1), 2);
        for (size_t i = 0; i <= pts.size(); ++i) {
            const Point &pt = pts[i % pts.size()];
            GEOSCoordSeq_setXY_r(h, seq, unsigned(i), double(pt.x), double(pt.y));
        }
        return GEOSGeom_createLinearRing_r(h, seq);
    }
    GEOSGeometry *polygon(const Points &contour, const Polygons &holes = {}) const
    {
        std::vector<GEOSGeometry *> hs;
        for (const Polygon &hole : holes)
            hs.push_back(ring(hole.points));
        return GEOSGeom_createPolygon_r(h, ring(contour), hs.data(), unsigned(hs.size()));
    }
    // The region of the rings under the even-odd rule: the exclusive or of the
    // (possibly self-crossing) rings, each made valid first.
    double even_odd_area(const Polygons &rings) const
    {
        GEOSGeometry *acc = nullptr;
        for (const Polygon &r : rings) {
            GEOSGeometry *raw = polygon(r.points);
            GEOSGeometry *valid = GEOSMakeValid_r(h, raw);
            GEOSGeom_destroy_r(h, raw);
            if (!acc) {
                acc = valid;
                continue;
            }
            GEOSGeometry *x = GEOSSymDifference_r(h, acc, valid);
            GEOSGeom_destroy_r(h, acc);
            GEOSGeom_destroy_r(h, valid);
            acc = x;
        }
        double area = 0;
        if (acc) {
            GEOSArea_r(h, acc, &area);
            GEOSGeom_destroy_r(h, acc);
        }
        return area;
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
    const Polygons stacked { rect(0, 0, 100, 100), rect(0, 100, 100, 200) };
    const Polygons sideBySide { rect(0, 0, 100, 100), rect(100, 0, 200, 100) };
    struct Row { const char *what; Polygons result; Polygon expected; };
    const Row rows[] = {
        { "intersection of stacked squares", polygons_intersection(stacked, Polygons { rect(50, -50, 150, 250) }),
          rect(50, 0, 100, 200) },
        { "intersection of stacked squares, strip on the left", polygons_intersection(stacked, Polygons { rect(-50, -50, 50, 250) }),
          rect(0, 0, 50, 200) },
        { "difference of stacked squares", polygons_difference(stacked, Polygons { rect(-50, -50, 50, 250) }),
          rect(50, 0, 100, 200) },
        { "difference of stacked squares, strip on the right", polygons_difference(stacked, Polygons { rect(50, -50, 150, 250) }),
          rect(0, 0, 50, 200) },
        { "intersection of side-by-side squares", polygons_intersection(sideBySide, Polygons { rect(-50, 50, 250, 150) }),
          rect(0, 50, 200, 100) },
        { "difference of side-by-side squares", polygons_difference(sideBySide, Polygons { rect(-50, 50, 250, 150) }),
          rect(0, 0, 200, 50) },
    };
    for (const Row &row : rows) {
        ASSERT_EQ(row.result.size(), 1u) << row.what;
        EXPECT_EQ(row.result.front().points.size(), 4u) << row.what;
        EXPECT_DOUBLE_EQ(signed_area_sum(row.result), ClipperLib::Area(row.expected.points)) << row.what;
        for (const Point &p : row.expected.points)
            EXPECT_NE(std::find(row.result.front().points.begin(), row.result.front().points.end(), p),
                      row.result.front().points.end()) << row.what;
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
    for (const coord_t m : { coord_t(1) << 40, coord_t(1) << 61, hi / 3 * 2, hi - 1, hi }) {
        // Triangles whose edges span the whole range, with vertices in between
        // so that scanbeams stop part way along the long edges.
        const Polygons shapes[] = {
            { Polygon { { -m, -m }, { m, m }, { -m, m } }, Polygon { { m, -m }, { m, m }, { -m, m } } },
            { Polygon { { -m, -m }, { m, -m / 3 }, { -m, m } }, Polygon { { m, -m }, { m, m }, { -m, m / 5 } } },
            { Polygon { { -m, -m }, { m, m / 7 }, { -m / 2, m } }, Polygon { { m, -m }, { m / 3, m }, { -m, m / 9 } } },
        };
        for (const Polygons &tris : shapes) {
            const double expected = geos.union_area(tris);
            const Polygons u = polygons_union(tris);
            ASSERT_FALSE(u.empty()) << m;
            EXPECT_NEAR(signed_area_sum(u), expected, expected * 1e-12) << m;
            // The same through the intersection and the difference.
            const double a = ClipperLib::Area(tris[0].points), b = ClipperLib::Area(tris[1].points);
            const double inter = signed_area_sum(polygons_intersection(Polygons { tris[0] }, Polygons { tris[1] }));
            const double diff = signed_area_sum(polygons_difference(Polygons { tris[0] }, Polygons { tris[1] }));
            EXPECT_NEAR(inter + diff, a, a * 1e-12) << m;
            EXPECT_NEAR(a + b - inter, expected, expected * 1e-12) << m;
        }
    }

    struct Row { coord_t x, y; bool accepted; };
    const Row rows[] = {
        { hi, hi, true },
        { -hi, -hi, true },
        { hi + 1, 0, false },
        { 0, -hi - 1, false },
        { std::numeric_limits<coord_t>::min(), 0, false },
        { std::numeric_limits<coord_t>::max(), 0, false },
    };
    for (const Row &row : rows) {
        ClipperLib::Clipper c;
        const ClipperLib::Path tri { { 0, 0 }, { row.x, row.y }, { 0, 5 } };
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
