#ifndef LAMVEX_CORE_WALLS_OVERHANGPERIMETERS_HPP
#define LAMVEX_CORE_WALLS_OVERHANGPERIMETERS_HPP

// Extra wall paths over the unsupported part of an infill area: rings that
// start on the layer below and grow over the overhang, each resting on the
// previous one.

#include <utility>
#include <vector>

#include "core/geometry/ExPolygon.hpp"
#include "core/slicing/ExtrusionEntity.hpp"
#include "core/slicing/Flow.hpp"

namespace Lamvex {

struct OverhangPerimeters
{
    Polygons covered;                        // area the new paths cover
    std::vector<ExtrusionPaths> parts_paths; // one list per analysed overhang part (may be empty)
};

// @pre overhang_flow has a positive spacing
OverhangPerimeters generate_overhang_perimeters(const ExPolygons &infill_area, const Polygons &lower_outline,
                                                int wall_count, const Flow &overhang_flow);

// Orders the paths (the first `anchored` rest on the layer below) so that
// each is printed after a path it touches, joins consecutive ones and drops
// the short ones. Spacing in scaled units.
ExtrusionPaths sort_overhang_paths(const ExtrusionPaths &paths, size_t anchored, coord_t spacing);

// Whether some vertex of either path lies closer than `distance` to a segment of the other.
bool paths_touch(const ExtrusionPath &a, const ExtrusionPath &b, double distance);

// How badly the free (unanchored) edges of `area` agree on one bridging
// direction: 0 without free edges.
double anchoring_direction_cost(const Polygons &area, const Polygons &anchors);

} // namespace Lamvex

#endif
