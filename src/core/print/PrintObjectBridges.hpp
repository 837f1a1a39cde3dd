#ifndef LAMVEX_CORE_PRINT_PRINTOBJECTBRIDGES_HPP
#define LAMVEX_CORE_PRINT_PRINTOBJECTBRIDGES_HPP

// Bridges inside an object: the direction and the anchored area of a bridge
// over sparse infill, the sparse infill deep enough below a layer to carry
// one, and the removal of bridgeable areas from the overhangs that supports
// would otherwise hold up. `PrintObject::bridge_over_infill` drives them.

#include <cstddef>
#include <vector>

#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Line.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/printconfig/PrintConfigEnums.hpp"
#include "core/slicing/Flow.hpp"
#include "core/slicing/Layer.hpp"

namespace Lamvex {

class PrintObject;

// The direction (radians, counter-clockwise from +x; directions a half turn
// apart are the same) of bridge lines over `area` that crosses most of the
// anchor lines met along the area's outline. `infill_direction_deg` matters
// only for the patterns that fix the direction themselves.
// @pre anchors is not empty
double choose_bridging_direction(const Polygons &area, const Lines &anchors, InfillPattern pattern,
                                 double infill_direction_deg);

// The area a bridge over `area` really covers when each of its lines (at
// `direction`, one flow spacing apart) is carried on to the nearest anchor
// line beyond the area, plus one flow width. Empty when no line crosses the
// area. Scaled units in and out.
Polygons build_anchored_bridge_area(Polygons area, Lines anchors, const Flow &flow, double direction);

// The sparse infill (and void) under layer `layer_index` that is at least
// `target_height` mm deep, less anything solid in the same layers.
// @pre 0 < layer_index < object.layer_count()
Polygons gather_deep_sparse_area(const PrintObject &object, size_t layer_index, float target_height);

// An overhang region with the kind the support detection gave it.
struct TypedOverhang
{
    ExPolygon region;
    int kind = 0;
};

// Removes from a layer's overhangs what prints without support: straight wall
// runs whose both ends (extended by `line_width`) rest on the layer below and
// that are at most `max_bridge_length` long, and bottom bridges with a
// direction whose box is shorter than that in both directions (except near
// the region's unsupported bridge edges). `typed`, when given, is cut the
// same way and keeps the order and kinds of its records. Lengths scaled.
void subtract_bridges_from_overhangs(const Layer &lower_layer, const Layer &layer, float line_width,
                                     ExPolygons &overhangs, float max_bridge_length,
                                     std::vector<TypedOverhang> *typed = nullptr);

} // namespace Lamvex

#endif
