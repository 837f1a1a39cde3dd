// XY compensation against GEOS buffers: a grown contour is the mitred buffer
// of the contour minus the holes; grown holes are the contour minus the
// mitred buffers of the holes.

#include <gtest/gtest.h>

#include <cmath>

#include "core/slicing/XYCompensation.hpp"
#include "support/GeosOracle.hpp"

using namespace Lamvex;

namespace {

using Test::Geos;

// Area of the symmetric difference between our result and GEOS's.
double mismatch(const Geos &geos, const ExPolygons &ours, const GEOSGeometry *theirs)
{
    Geos::Geom g(geos.h, geos.multipolygon(ours));
    return geos.sym_difference_area(g.g, theirs);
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
    Geos::Geom contour(geos.h, geos.polygon(island.contour.points));
    ExPolygons hole_regions;
    for (const Polygon &hole : island.holes)
        hole_regions.emplace_back(hole);
    Geos::Geom holes(geos.h, geos.multipolygon(hole_regions));
    const double tolerance = 1e-4 * geos.area(contour.g); // rounding of scaled coordinates

    for (double d_mm : {0.1, 0.5, -0.3}) {
        SCOPED_TRACE(d_mm);
        const double d = double(mm(d_mm));
        // Contour only.
        Geos::Geom grown(geos.h, geos.mitred_buffer(contour.g, d));
        Geos::Geom grown_expected(geos.h, GEOSDifference_r(geos.h, grown.g, holes.g));
        EXPECT_LT(mismatch(geos, apply_xy_compensation(d, 0., {island}), grown_expected.g), tolerance);
        // Holes only: a positive amount makes them larger.
        Geos::Geom bigger(geos.h, geos.mitred_buffer(holes.g, d));
        Geos::Geom bigger_expected(geos.h, GEOSDifference_r(geos.h, contour.g, bigger.g));
        EXPECT_LT(mismatch(geos, apply_xy_compensation(0., d, {island}), bigger_expected.g), tolerance);
    }
}
