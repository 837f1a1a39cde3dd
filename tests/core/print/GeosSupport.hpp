#ifndef LAMVEX_TESTS_PRINT_GEOSSUPPORT_HPP
#define LAMVEX_TESTS_PRINT_GEOSSUPPORT_HPP

// GEOS as an independent oracle for the print tests: regions in millimetres.

#include <geos_c.h>

#include <vector>

#include "core/geometry/ExPolygon.hpp"

namespace Lamvex::Test {

struct Geos
{
    GEOSContextHandle_t h;
    Geos() : h(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(h); }
    Geos(const Geos &) = delete;
    Geos &operator=(const Geos &) = delete;
};

inline GEOSGeometry *ring(GEOSContextHandle_t h, const Polygon &p)
{
    GEOSCoordSequence *seq = GEOSCoordSeq_create_r(h, unsigned(p.points.size() + 1), 2);
    for (size_t i = 0; i <= p.points.size(); ++i) {
        const Point &pt = p.points[i % p.points.size()];
        GEOSCoordSeq_setXY_r(h, seq, unsigned(i), unscale(pt.x), unscale(pt.y));
    }
    return GEOSGeom_createLinearRing_r(h, seq);
}

// A multipolygon of the regions.
inline GEOSGeometry *to_geos(GEOSContextHandle_t h, const ExPolygons &regions)
{
    std::vector<GEOSGeometry *> polys;
    for (const ExPolygon &e : regions) {
        std::vector<GEOSGeometry *> holes;
        for (const Polygon &hole : e.holes)
            holes.push_back(ring(h, hole));
        polys.push_back(GEOSGeom_createPolygon_r(h, ring(h, e.contour), holes.data(), unsigned(holes.size())));
    }
    return GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polys.data(), unsigned(polys.size()));
}

} // namespace Lamvex::Test

#endif
