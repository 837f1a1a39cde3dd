#ifndef LAMVEX_CORE_CLIPPING_REGIONOPS_HPP
#define LAMVEX_CORE_CLIPPING_REGIONOPS_HPP

// Tests and simplifications of polygons and regions that rest on the clipper.
// They are free functions here rather than members of the geometry types so
// that geometry stays below clipping.

#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Line.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/geometry/Polyline.hpp"

namespace Lamvex {

// Overlap with any polygon of the list (boundary crossing or containment of
// the polygon's first point).
bool intersects_any(const Polygon &polygon, const Polygons &others);
bool any_polygon_intersects(const Polygons &a, const Polygons &b);

// True when the path lies inside the region (holes excluded).
bool contains(const ExPolygon &region, const Line &line);
bool contains(const ExPolygon &region, const Polyline &polyline);
bool contains(const ExPolygon &region, const Polylines &polylines);

// Boundary crossing, or containment of one region's first contour point.
bool overlaps_with(const ExPolygon &a, const ExPolygon &b);
bool overlaps_with(const ExPolygons &a, const ExPolygons &b);
bool overlaps_with(const ExPolygons &a, const ExPolygon &b);

// Douglas-Peucker on contour and holes, then made strictly simple again.
Polygons simplify_polygons(const ExPolygon &region, double tolerance);
void simplify_polygons(const ExPolygon &region, double tolerance, Polygons &out);
ExPolygons simplify(const ExPolygon &region, double tolerance);
void simplify(const ExPolygon &region, double tolerance, ExPolygons &out);

namespace Geometry {

// Douglas-Peucker per polygon (closed), then a union with the non-zero rule
// into strictly simple polygons. `in` and `out` may be the same list.
void simplify_polygons_dp(const Polygons &in, double tolerance, Polygons &out);

// Cuts a region with holes into the four quadrant pieces around one hole (the
// largest one touching `obstacles`, else the largest), leaving a cross-shaped
// gap of width 2 * half_gap through its centroid. Empty when there is no hole
// to cut around. Throws InvalidArgument for a negative half gap.
ExPolygons split_around_hole(const ExPolygon &region, coord_t half_gap, const ExPolygons &obstacles);

} // namespace Geometry
} // namespace Lamvex

#endif
