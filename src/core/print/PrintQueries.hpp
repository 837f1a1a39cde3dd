#ifndef LAMVEX_CORE_PRINT_PRINTQUERIES_HPP
#define LAMVEX_CORE_PRINT_PRINTQUERIES_HPP

// Small questions the tool planning and the G-code export ask while they
// work through a print's layers.

#include <vector>

#include "core/geometry/ExPolygon.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"

namespace Lamvex {

// The order in which a layer prints its filaments: `filaments` (expected
// sorted; adjacent duplicates are dropped) rotated so that `current` (the
// filament loaded, negative for none) comes first when the layer uses it,
// and `keep_for_next` (negative for none) moved to the end so that it stays
// loaded for the next layer. 1,2,3,4 with current 3 and keep 1 gives 3,4,2,1.
std::vector<unsigned int> order_filaments_for_layer(std::vector<unsigned int> filaments, int current,
                                                    int keep_for_next);

// Some extrusion of the collection (nested collections included) runs inside
// `regions`: a piece of at least two points survives clipping its centre
// line to them as an open line.
bool collection_crosses_regions(const ExtrusionEntityCollection &collection, const ExPolygons &regions);

} // namespace Lamvex

#endif
