#ifndef LAMVEX_CORE_FILL_IRONING_HPP
#define LAMVEX_CORE_FILL_IRONING_HPP

// Ironing: a second pass of the nozzle over finished top areas with a very
// small flow, in dense lines, to smooth them.

#include <vector>

#include "core/geometry/BoundingBox.hpp"
#include "core/printconfig/PrintConfigEnums.hpp"
#include "core/slicing/Layer.hpp"

namespace Lamvex {

// What one layer region asks to be ironed with; regions whose requests are
// equal are ironed together.
struct IroningRequest
{
    InfillPattern pattern = ipRectilinear;
    int extruder = 1;                    // 1-based solid-infill filament
    double line_spacing = 0.;            // mm
    double height = 0.;                  // mm, layer height scaled by the ironing flow
    double speed = 0.;                   // mm/s; only separates requests
    double angle = 0.;                   // radians
    double inset = 0.;                   // mm
    LayerRegion *layer_region = nullptr; // not owned

    // Order of grouping: extruder, spacing, height, speed, angle, inset.
    bool operator<(const IroningRequest &o) const;
    // Requests that are ironed together (the pattern must match too).
    bool same_group(const IroningRequest &o) const;
};

// The ironing requests of a layer's regions, in region order (unsorted).
std::vector<IroningRequest> ironing_requests(Layer &layer);

// Drops the ironing collections from the fills of the layer's regions.
void remove_ironing(Layer &layer);

// Appends "Ironing" paths to the fills of the layer's regions, after their
// infill, replacing those of an earlier run. The pattern grid is aligned to `object_box` (centred on the origin).
// @pre make_fills ran for the layer; touches only this layer
void make_ironing(Layer &layer, const BoundingBox &object_box);

} // namespace Lamvex

#endif
