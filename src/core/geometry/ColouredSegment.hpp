#ifndef LAMVEX_CORE_GEOMETRY_COLOUREDSEGMENT_HPP
#define LAMVEX_CORE_GEOMETRY_COLOUREDSEGMENT_HPP

// A contour segment of the multi-material segmentation with the colour painted
// on it and where it came from. The segmentation builds its Voronoi diagram
// from a list of these; the builder reads only the line.

#include <cstdint>
#include <vector>

#include "core/geometry/Line.hpp"

namespace Lamvex {

namespace Geometry {
template<class T> struct VoronoiSegmentTraits;
}

struct ColouredSegment
{
    Line    line;
    int32_t color          = 0;
    int32_t poly_idx       = 0;
    // Index of the line within its polygon.
    int32_t local_line_idx = 0;
};

using ColouredSegments = std::vector<ColouredSegment>;

namespace Geometry {
template<> struct VoronoiSegmentTraits<ColouredSegment>
{
    static const Point &low(const ColouredSegment &s) { return s.line.a; }
    static const Point &high(const ColouredSegment &s) { return s.line.b; }
};
} // namespace Geometry

} // namespace Lamvex

#endif
