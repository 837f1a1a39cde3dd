#ifndef LAMVEX_CORE_ARRANGE_ARRANGE_HPP
#define LAMVEX_CORE_ARRANGE_ARRANGE_HPP

// The front door of the arrangement: records in, placements out.

#include "core/arrange/ArrangeRecords.hpp"
#include "core/geometry/Point.hpp"

namespace Lamvex {
namespace arrangement {

// Places `items` on plates of the bed given by its outline (scaled points):
// no point or one point is an unbounded bed around (0, 0) or that point; an
// outline that fills its bounding box is a box bed, one whose vertices keep
// the same distance from the box centre a circle, anything else an irregular
// bed. `fixed` records stay where they are on their plate (`bed_idx`,
// negative meaning 0); `params.blocked_regions` stay free on every plate.
// Writes translation, rotation, bed_idx (-1: fits nowhere) and arrange_order
// of each record; records whose contour has fewer than three points are left
// as they are. Results depend only on the input (not on threads or runs).
// Throws CanceledException never; a cancel_check answering true stops early
// and records not reached keep their values.
void arrange_items(ArrangePolygonList &items, const ArrangePolygonList &fixed, const Points &bed,
                   const ArrangeParams &params);
void arrange_items(ArrangePolygonList &items, const Points &bed, const ArrangeParams &params);

} // namespace arrangement
} // namespace Lamvex

#endif
