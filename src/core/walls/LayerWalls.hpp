#ifndef LAMVEX_CORE_WALLS_LAYERWALLS_HPP
#define LAMVEX_CORE_WALLS_LAYERWALLS_HPP

#include "core/slicing/Layer.hpp"

namespace Lamvex {

// The wall step of one layer: regions with the same wall settings share one
// set of walls; fills each region's perimeters, thin_fills, fill_surfaces,
// fill_expolygons and fill_no_overlap_expolygons.
// @pre the layer's regions hold their slices; touches only this layer
void make_perimeters(Layer &layer);

} // namespace Lamvex

#endif
