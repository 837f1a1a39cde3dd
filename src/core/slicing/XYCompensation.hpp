#ifndef LAMVEX_CORE_SLICING_XYCOMPENSATION_HPP
#define LAMVEX_CORE_SLICING_XYCOMPENSATION_HPP

// Size corrections of an object's slices: outer contours and holes grown or
// shrunk on their own (XY compensation), and the lowest layers shrunk less
// and less against the elephant foot.

#include <cstddef>

#include "core/geometry/ExPolygon.hpp"

namespace Lamvex {

// Grows every contour by `contour_delta` and every hole by `hole_delta`
// (scaled units; negative shrinks), miter joins with limit 3, and unites the
// result. A hole that grows past its contour cuts the island open; an island
// whose contour vanishes is dropped.
ExPolygons apply_xy_compensation(double contour_delta, double hole_delta, const ExPolygons &regions);

// The elephant-foot shrink of layer `layer_index`: the full `foot` on the
// first layer, falling linearly to foot / layers on layer layers - 1, and 0
// above (and everywhere when `layers` or `foot` is not positive).
float elephant_foot_layer_amount(float foot, int layers, size_t layer_index);

} // namespace Lamvex

#endif
