// XY compensation against GEOS buffers: a grown contour is the mitred buffer
// of the contour minus the holes; grown holes are the contour minus the
// mitred buffers of the holes.

#include <gtest/gtest.h>

#include <geos_c.h>

#include <cmath>
#include <sstream>
#include <string>

#include "core/slicing/XYCompensation.hpp"

using namespace Lamvex;

namespace {

// Same as the offsets' miter limit.
constexpr double mitre_limit = 3.;
constexpr int quadrant_segments = 8;

struct Geos
{
    GEOSContextHandle_t h;
    Geos() : h(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(h); }
    Geos(const Geos &) = delete;
    Geos &operator=(const Geos &) = delete;
};

std::string ring_wkt(const Points &pts)
{
    std::ostringstream s;
    s << "(";
    for (const Point &p : pts)
        s << p.x << " " << p.y << ", ";
    s << pts.front().x << " " << pts.front().y << ")";
    return s.str();
}

GEOSGeometry *read(GEOSContextHandle_t h, const std::string &wkt)
{
    GEOSWKTReader *r = GEOSWKTReader_create_r(h);
    GEOSGeometry *g = GEOSWKTReader_read_r(h, r, wkt.c_str());
    GEOSWKTReader_destroy_r(h, r);
    return g;
}

GEOSGeometry *mitre_buffer(GEOSContextHandle_t h, const GEOSGeometry *g, double d)
{
    return GEOSBufferWithStyle_r(h, g, d, quadrant_segments, GEOSBUF_CAP_FLAT, GEOSBUF_JOIN_MITRE, mitre_limit);
}

double area_of(GEOSContextHandle_t h, const GEOSGeometry *g)
{
    double a = 0;
    GEOSArea_r(h, g, &a);
    return a;
}

// Area of the symmetric difference between our result and GEOS's.
double mismatch(GEOSContextHandle_t h, const ExPolygons &ours, const GEOSGeometry *theirs)
{
    std::string wkt = "MULTIPOLYGON (";
    for (size_t i = 0; i < ours.size(); ++i) {
        wkt += (i ? ", (" : "(") + ring_wkt(ours[i].contour.points);
        for (const Polygon &hole : ours[i].holes)
            wkt += ", " + ring_wkt(hole.points);
        wkt += ")";
    }
    wkt += ")";
    GEOSGeometry *g = read(h, ours.empty() ? "POLYGON EMPTY" : wkt);
    GEOSGeometry *x = GEOSSymDifference_r(h, g, theirs);
    const double a = area_of(h, x);
    GEOSGeom_destroy_r(h, x);
    GEOSGeom_destroy_r(h, g);
    return a;
}

coord_t mm(double v) { return coord_t(std::llround(v / SCALE_UNIT_MM())); }

// An L-shaped island with a square hole and a pentagonal hole.
ExPolygon sample()
{
    ExPolygon e(Polygon({Point(0, 0), Point(mm(20), 0), Point(mm(20), mm(8)), Point(mm(9), mm(8)), Point(mm(9), mm(20)),
                         Point(0, mm(20))}));
    Polygon square({Point(mm(2), mm(2)), Point(mm(2), mm(5)), Point(mm(5), mm(5)), Point(mm(5), mm(2))});
    Polygon penta(
        {Point(mm(2), mm(12)), Point(mm(3), mm(15)), Point(mm(5), mm(15)), Point(mm(6), mm(12)), Point(mm(4), mm(10))});
    penta.make_clockwise();
    square.make_clockwise();
    e.holes = {square, penta};
    return e;
}

} // namespace

TEST(XYCompensationOracle, MatchesGeosMitredBuffers)
{
    Geos geos;
    const ExPolygon island = sample();
    GEOSGeometry *contour = read(geos.h, "POLYGON (" + ring_wkt(island.contour.points) + ")");
    std::string holes_wkt = "MULTIPOLYGON (";
    for (size_t i = 0; i < island.holes.size(); ++i)
        holes_wkt += (i ? ", (" : "(") + ring_wkt(island.holes[i].points) + ")";
    holes_wkt += ")";
    GEOSGeometry *holes = read(geos.h, holes_wkt);
    ASSERT_NE(contour, nullptr);
    ASSERT_NE(holes, nullptr);
    const double tolerance = 1e-4 * area_of(geos.h, contour); // rounding of scaled coordinates

    for (double d_mm : {0.1, 0.5, -0.3}) {
        SCOPED_TRACE(d_mm);
        const double d = double(mm(d_mm));
        // Contour only.
        GEOSGeometry *grown = mitre_buffer(geos.h, contour, d);
        GEOSGeometry *expected = GEOSDifference_r(geos.h, grown, holes);
        EXPECT_LT(mismatch(geos.h, apply_xy_compensation(d, 0., {island}), expected), tolerance);
        GEOSGeom_destroy_r(geos.h, expected);
        GEOSGeom_destroy_r(geos.h, grown);
        // Holes only: a positive amount makes them larger.
        GEOSGeometry *bigger = mitre_buffer(geos.h, holes, d);
        expected = GEOSDifference_r(geos.h, contour, bigger);
        EXPECT_LT(mismatch(geos.h, apply_xy_compensation(0., d, {island}), expected), tolerance);
        GEOSGeom_destroy_r(geos.h, expected);
        GEOSGeom_destroy_r(geos.h, bigger);
    }
    GEOSGeom_destroy_r(geos.h, holes);
    GEOSGeom_destroy_r(geos.h, contour);
}
