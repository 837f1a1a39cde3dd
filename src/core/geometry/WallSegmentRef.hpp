#ifndef LAMVEX_CORE_GEOMETRY_WALLSEGMENTREF_HPP
#define LAMVEX_CORE_GEOMETRY_WALLSEGMENTREF_HPP

// One edge of a polygon list, by reference: the variable-width wall
// generator builds one per polygon edge and hands the list to the Voronoi
// builder, which reads only the edge's two end points.

#include <cstdint>

#include "core/utils/Exception.hpp"
#include "core/geometry/Point.hpp"
#include "core/geometry/Polygon.hpp"

namespace Lamvex {

namespace Geometry {
template<class T> struct VoronoiSegmentTraits;
}

namespace Arachne {

struct WallSegmentRef
{
    // Absent: the segment degenerates to the origin.
    const Polygons *polygons  = nullptr;
    uint32_t        poly_idx  = 0;
    uint32_t        point_idx = 0;

    // The polygon the indices select. Throws OutOfRange for an index past
    // the list or an empty polygon, so that a bad record never reads
    // outside the list.
    const Polygon &polygon() const
    {
        if (poly_idx >= polygons->size())
            throw OutOfRange("WallSegmentRef: polygon index is out of range");
        const Polygon &p = (*polygons)[poly_idx];
        if (p.points.empty())
            throw OutOfRange("WallSegmentRef: the polygon has no points");
        return p;
    }
    // The reference to the polygon's next point, wrapping past the last one.
    WallSegmentRef next() const
    {
        WallSegmentRef r = *this;
        r.point_idx = polygons ? uint32_t(point_idx + 1u) % uint32_t(polygon().points.size())
                               : uint32_t(point_idx + 1u);
        return r;
    }
    // The point this record refers to (its start point).
    Point point() const
    {
        if (!polygons)
            return Point(0, 0);
        const Polygon &p = polygon();
        if (point_idx >= p.points.size())
            throw OutOfRange("WallSegmentRef: point index is out of range");
        return p.points[point_idx];
    }
    Point start() const { return point(); }
    Point end() const { return next().point(); }
};

using WallSegmentRefs = std::vector<WallSegmentRef>;

} // namespace Arachne

namespace Geometry {
template<> struct VoronoiSegmentTraits<Arachne::WallSegmentRef>
{
    static Point low(const Arachne::WallSegmentRef &s) { return s.start(); }
    static Point high(const Arachne::WallSegmentRef &s) { return s.end(); }
};
} // namespace Geometry

} // namespace Lamvex

#endif
