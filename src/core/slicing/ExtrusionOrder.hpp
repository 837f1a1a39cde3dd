#ifndef LAMVEX_CORE_SLICING_EXTRUSIONORDER_HPP
#define LAMVEX_CORE_SLICING_EXTRUSIONORDER_HPP

// Short visiting orders of extrusions: nearest-end chaining
// (core/geometry/ShortestPath.hpp) over their first and last points.

#include "core/geometry/ShortestPath.hpp"
#include "core/slicing/ExtrusionEntity.hpp"

namespace Lamvex {

// Every path may be entered at either end. @pre every path holds a point (else OutOfRange)
ChainOrder order_extrusion_paths(const ExtrusionPaths &paths, const Point *start_point = nullptr);
// The paths copied into the new order, reversed ones reversed.
void reorder_extrusion_paths(ExtrusionPaths &paths, const Point *start_point = nullptr);

// An entity is entered at its last point only when it can be reversed; loops
// may start anywhere and are never marked reversed.
// @pre no pointer is null, every entity has extrusions (else OutOfRange)
ChainOrder order_extrusion_entities(const ExtrusionEntitiesPtr &entities, const Point *start_point = nullptr);
// Drops null pointers and entities without extrusions from the list (it
// does not delete them: the list need not own its entities), then puts the
// rest in chained order and reverses those entered at their last point.
void reorder_extrusion_entities(ExtrusionEntitiesPtr &entities, const Point *start_point = nullptr);

} // namespace Lamvex

#endif
