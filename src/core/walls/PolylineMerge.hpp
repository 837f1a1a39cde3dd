#ifndef LAMVEX_CORE_WALLS_POLYLINEMERGE_HPP
#define LAMVEX_CORE_WALLS_POLYLINEMERGE_HPP

#include "core/geometry/Polygon.hpp"
#include "core/geometry/Polyline.hpp"

namespace Lamvex {

// Joins open polylines whose ends lie closer than `tolerance` (scaled units,
// strictly). Each line, in input order, absorbs the later lines that meet
// its current ends; the survivors are returned in input order. Empty
// polylines are dropped.
Polylines merge_polylines_by_ends(const Polylines &polylines, double tolerance);

// Sum of the perimeters (closing edge included) of the polygons, scaled units.
double polygons_total_length(const Polygons &polygons);

} // namespace Lamvex

#endif
