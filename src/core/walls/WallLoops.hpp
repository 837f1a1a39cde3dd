#ifndef LAMVEX_CORE_WALLS_WALLLOOPS_HPP
#define LAMVEX_CORE_WALLS_WALLLOOPS_HPP

// From a tree of wall outlines to ordered wall loops: overhang splitting,
// direction (clockwise or not) and the printing order of walls.

#include <cstdint>

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Polyline.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/walls/PerimeterGenerator.hpp"

namespace Lamvex {

// Loop roles of wall loops.
enum LoopKind : uint8_t {
    lkContourWithIsland = 0, // a contour enclosing another contour loop
    lkHole = 1,
    lkContourNoIsland = 2,
};

// Every polyline of at least two points becomes one path; `polylines` is emptied.
void append_wall_paths(ExtrusionPaths &paths, Polylines &polylines, ExtrusionKind role, double mm3_per_mm, float width,
                       float height);

// Whether a wall hangs over the layer below by more than the reverse
// threshold; sets the flag of its kind when it does. Width in mm.
bool has_steep_overhang(const PrintRegionConfig &config, bool is_contour, const BoundingBox &bbox, double width,
                        Polygons paths, const ExPolygons &lower_layer_slices, bool &reverse_contour_walls,
                        bool &reverse_hole_walls);
bool has_steep_overhang(const PrintRegionConfig &config, bool is_contour, const BoundingBox &bbox, double width,
                        Polylines paths, const ExPolygons &lower_layer_slices, bool &reverse_contour_walls,
                        bool &reverse_hole_walls);

// The loops of one tree level (and, at the top level, the thin walls, which
// the call consumes) as one ordered collection: every loop counter-clockwise,
// inner walls before the outer wall of the same island or hole.
ExtrusionEntityCollection outlines_to_extrusions(const WallOutlines &outlines, PerimeterGenerator &generator,
                                                 ThickPolylines &thin_walls, bool &reverse_contour_walls,
                                                 bool &reverse_hole_walls);

// Makes clockwise the loops whose kind's flag is set; with internal_only,
// loops holding an outer-wall path are left alone.
void reorient_loops(ExtrusionEntityCollection &loops, bool reverse_contour_walls, bool reverse_hole_walls,
                    bool internal_only);

// The printing order of "wall_sequence" applied to one surface's walls.
// `reverse_for_brim`: the first layer with an outer-only brim prints the outer wall first.
void apply_wall_sequence(ExtrusionEntityCollection &walls, WallSequence sequence, bool reverse_for_brim);

} // namespace Lamvex

#endif
