#ifndef LAMVEX_TESTS_SUPPORT_GEOSORACLE_HPP
#define LAMVEX_TESTS_SUPPORT_GEOSORACLE_HPP

// GEOS as an independent polygon oracle for the tests. Our scaled integer
// coordinates go over multiplied by `unit`: 1 keeps scaled units, SCALING_FACTOR
// gives millimetres. Builders return owned raw geometries (GEOS's own style);
// wrap them in `Geom` to have them freed.

#include <geos_c.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry/ExPolygon.hpp"

namespace Lamvex::Test {

class Geos
{
public:
    GEOSContextHandle_t h = GEOS_init_r();

    explicit Geos(double unit = 1.) : m_unit(unit) {}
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
        ~Geom()
        {
            if (g != nullptr)
                GEOSGeom_destroy_r(h, g);
        }
    };

    // A closed ring of `n` vertices; `xy(i)` gives vertex i in the oracle's units.
    // @pre n >= 3
    template<class XY> GEOSGeometry *ring_of(size_t n, XY xy) const
    {
        GEOSCoordSequence *seq = GEOSCoordSeq_create_r(h, unsigned(n + 1), 2);
        for (size_t i = 0; i <= n; ++i) {
            const auto [x, y] = xy(i % n);
            GEOSCoordSeq_setXY_r(h, seq, unsigned(i), double(x), double(y));
        }
        return GEOSGeom_createLinearRing_r(h, seq);
    }
    template<class XY> GEOSGeometry *polygon_of(size_t n, XY xy) const
    {
        return GEOSGeom_createPolygon_r(h, ring_of(n, xy), nullptr, 0);
    }

    GEOSGeometry *ring(const Points &pts) const
    {
        return ring_of(pts.size(), [&](size_t i) { return converted(pts[i]); });
    }
    // The ring as a closed line string: its edges, without an inside.
    GEOSGeometry *ring_line(const Points &pts) const
    {
        return line_of(pts.size() + 1, [&](size_t i) { return converted(pts[i % pts.size()]); });
    }
    GEOSGeometry *line(const Points &pts) const
    {
        return line_of(pts.size(), [&](size_t i) { return converted(pts[i]); });
    }
    GEOSGeometry *polygon(const Points &contour, const Polygons &holes = {}) const
    {
        std::vector<GEOSGeometry *> hs;
        for (const Polygon &hole : holes)
            hs.push_back(ring(hole.points));
        return GEOSGeom_createPolygon_r(h, ring(contour), hs.data(), unsigned(hs.size()));
    }
    GEOSGeometry *polygon(const ExPolygon &ex) const { return polygon(ex.contour.points, ex.holes); }
    GEOSGeometry *multipolygon(const ExPolygons &regions) const
    {
        std::vector<GEOSGeometry *> polys;
        for (const ExPolygon &ex : regions)
            polys.push_back(polygon(ex));
        return GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polys.data(), unsigned(polys.size()));
    }
    // The region of possibly self-crossing rings under the even-odd rule: the
    // exclusive or of the rings, each made valid first. Rings of fewer than
    // three points add nothing.
    GEOSGeometry *even_odd_region(const Polygons &rings) const
    {
        GEOSGeometry *acc = GEOSGeom_createEmptyPolygon_r(h);
        for (const Polygon &r : rings) {
            if (r.points.size() < 3)
                continue;
            Geom raw(h, polygon(r.points));
            Geom valid(h, GEOSMakeValid_r(h, raw.g));
            GEOSGeometry *next = GEOSSymDifference_r(h, acc, valid.g);
            GEOSGeom_destroy_r(h, acc);
            acc = next;
        }
        return acc;
    }
    // Null when the text does not parse.
    GEOSGeometry *from_wkt(const std::string &wkt) const
    {
        GEOSWKTReader *reader = GEOSWKTReader_create_r(h);
        GEOSGeometry *g = GEOSWKTReader_read_r(h, reader, wkt.c_str());
        GEOSWKTReader_destroy_r(h, reader);
        return g;
    }

    // `g` grown by `d` (oracle units; negative shrinks) with mitred corners.
    GEOSGeometry *mitred_buffer(const GEOSGeometry *g, double d) const
    {
        return GEOSBufferWithStyle_r(h, g, d, quadrant_segments, GEOSBUF_CAP_FLAT, GEOSBUF_JOIN_MITRE, mitre_limit);
    }
    // The region shrunk by `d` (oracle units) with mitred corners.
    GEOSGeometry *inset(const ExPolygon &ex, double d) const
    {
        Geom g(h, polygon(ex));
        return mitred_buffer(g.g, -d);
    }
    double area(const GEOSGeometry *g) const
    {
        double a = 0;
        GEOSArea_r(h, g, &a);
        return a;
    }
    double sym_difference_area(const GEOSGeometry *a, const GEOSGeometry *b) const
    {
        Geom x(h, GEOSSymDifference_r(h, a, b));
        return area(x.g);
    }
    // Whether `g` lies inside `region` grown by `slack` (oracle units).
    bool covers_grown(const GEOSGeometry *region, const GEOSGeometry *g, double slack) const
    {
        Geom grown(h, GEOSBuffer_r(h, region, slack, quadrant_segments));
        return GEOSCovers_r(h, grown.g, g) == 1;
    }
    bool inside(const ExPolygon &region, const GEOSGeometry *g, double slack) const
    {
        Geom r(h, polygon(region));
        return covers_grown(r.g, g, slack);
    }

    // Segments per quarter circle of rounded buffers, and the mitre limit of
    // mitred ones (the same as our offsets').
    static constexpr int quadrant_segments = 8;
    static constexpr double mitre_limit = 3.;

private:
    double m_unit;

    std::pair<double, double> converted(const Point &p) const { return {double(p.x) * m_unit, double(p.y) * m_unit}; }
    template<class XY> GEOSGeometry *line_of(size_t n, XY xy) const
    {
        GEOSCoordSequence *seq = GEOSCoordSeq_create_r(h, unsigned(n), 2);
        for (size_t i = 0; i < n; ++i) {
            const auto [x, y] = xy(i);
            GEOSCoordSeq_setXY_r(h, seq, unsigned(i), x, y);
        }
        return GEOSGeom_createLineString_r(h, seq);
    }
};

} // namespace Lamvex::Test

#endif
