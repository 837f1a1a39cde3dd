#ifndef LAMVEX_CORE_WALLS_VARIABLEWIDTHWALLS_HPP
#define LAMVEX_CORE_WALLS_VARIABLEWIDTHWALLS_HPP

// From variable-width wall lines to extrusion entities: lines (or pieces of
// them clipped with the z-carrying clipper, whose z holds the width) become
// paths of one role and flow; ordered walls become loops and multipaths,
// split against the layer below into supported and overhanging stretches.

#include <cstdint>
#include <vector>

#include "core/clipping/clipper/clipper_z.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/Flow.hpp"
#include "core/walls/PerimeterGenerator.hpp"
#include "core/walls/arachne/ExtrusionLine.hpp"
#include "core/walls/arachne/WallOrder.hpp"
#include "core/walls/arachne/WallToolPaths.hpp"

namespace Lamvex {

// A line whose points carry (x, y, width), all in scaled units.
using WidthPath = ClipperLib_Z::Path;
using WidthPaths = ClipperLib_Z::Paths;

// Width change (mm) within which a piece of a wall keeps one extrusion width.
constexpr double wall_width_tolerance_mm = 0.05;
// Width difference (mm) under which two neighbouring pieces merge.
constexpr double wall_width_merge_tolerance_mm = 1e-4;

// Points of the path with two widths per segment (start, end); no end flags.
ThickPolyline thick_polyline_from_width_path(const WidthPath &path);

// The paths of one line appended to `out` in junction order. Lines of fewer than two junctions add nothing.
void extrusion_line_to_paths(ExtrusionPaths &out, const Arachne::ExtrusionLine &line, ExtrusionKind role,
                             const Flow &flow);
// The same for each width path in order.
void width_paths_to_paths(ExtrusionPaths &out, const WidthPaths &paths, ExtrusionKind role, const Flow &flow);
// Moves every path of `src` to the end of `dst`; `src` ends empty without storage.
void append_extrusion_paths(ExtrusionPaths &dst, ExtrusionPaths &src);

// Clips an open width-carrying subject by closed outlines (non-zero fill both ways). Crossing points get a
// width interpolated along the subject edge; points still without width take it from the nearest subject
// segment when the subject has more than two points.
// @pre clip_type is ctIntersection or ctDifference
WidthPaths clip_variable_width_path(const WidthPath &subject, const WidthPaths &clip, ClipperLib_Z::ClipType clip_type);

// Z-fill rule of the clipping above: the width at `point` along the first edge that carries a width.
void zfill_wall_width(const ClipperLib_Z::IntPoint &e1_bottom, const ClipperLib_Z::IntPoint &e1_top,
                      const ClipperLib_Z::IntPoint &e2_bottom, const ClipperLib_Z::IntPoint &e2_top,
                      ClipperLib_Z::IntPoint &point);

// The ordered walls of one surface as loops (closed lines) and multipaths (open lines), in wall order.
// Fuzzy skin roughens copies of the lines (widths kept at least `min_bead_width`, scaled); with overhang
// detection the walls are split against generator.lower_layer_polygons. The reversal flags are only ever set.
ExtrusionEntityCollection variable_width_walls_to_extrusions(PerimeterGenerator &generator,
                                                             const std::vector<Arachne::OrderedWall> &walls,
                                                             coord_t min_bead_width, bool &reverse_contour_walls,
                                                             bool &reverse_hole_walls);

// The wall tool-path settings of one layer: fields whose option is 0 keep the option's default value.
Arachne::WallToolPathSettings wall_tool_path_settings_for_layer(int32_t layer_index,
                                                                const PrintObjectConfig &object_config,
                                                                const PrintConfig &print_config);

} // namespace Lamvex

#endif
