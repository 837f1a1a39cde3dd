#ifndef LAMVEX_CORE_WALLS_LAYERWALLS_HPP
#define LAMVEX_CORE_WALLS_LAYERWALLS_HPP

#include "core/slicing/Layer.hpp"

namespace Lamvex {

// The wall step of one layer: regions with the same wall settings share one
// set of walls; fills each region's perimeters, thin_fills, fill_surfaces,
// fill_expolygons and fill_no_overlap_expolygons.
// @pre the layer's regions hold their slices; touches only this layer
void make_perimeters(Layer &layer);

// Walls of `slices` (the region's own, or the merged slices of the
// compatible regions walled together) with the region's settings: fills the
// region's perimeters and thin_fills (cleared first), appends the infill
// areas to fill_surfaces and fill_no_overlap.
// @pre `region` belongs to a layer; `compatible` holds the regions walled together
void generate_walls(LayerRegion &region, const Surfaces &slices, const LayerRegionPtrs &compatible,
                    Surfaces &fill_surfaces, ExPolygons &fill_no_overlap);

// The share of a group's fill surfaces that lies in one region's slices, kind by kind.
Surfaces distribute_fill_surfaces(const Surfaces &fill_surfaces, const LayerRegion &region);

} // namespace Lamvex

#endif
