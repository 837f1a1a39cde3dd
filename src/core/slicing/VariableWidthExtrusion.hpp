#ifndef LAMVEX_CORE_SLICING_VARIABLEWIDTHEXTRUSION_HPP
#define LAMVEX_CORE_SLICING_VARIABLEWIDTHEXTRUSION_HPP

// Builders that turn variable-width centre lines into extrusion entities:
// constant-width runs become paths, a run that closes on itself a loop.

#include "core/geometry/Polyline.hpp"
#include "core/printconfig/ExtrusionRole.hpp"
#include "core/slicing/ExtrusionEntity.hpp"
#include "core/slicing/Flow.hpp"

namespace Lamvex {

// Width change (mm) within which a run keeps one extrusion width.
constexpr double variable_width_tolerance_mm = 0.05;
// Segments shorter than this (scaled units) neither start nor end a run.
constexpr double variable_width_min_segment = 100.;

// The extrusion of a centre line of scaled width w: the flow re-widthed to
// w * SCALE_UNIT_MM + height * (1 - pi/4).
// @pre the resulting width is larger than the height's round-end loss (else FlowErrorNegativeSpacing)
Flow variable_width_flow(const Flow &flow, double scaled_width);

// One entity group per polyline: a loop when its runs close, else one path per run.
// Gap-fill loops that coincide with an earlier one are dropped first.
void build_variable_width_entities(const ThickPolylines &polylines, ExtrusionKind role, const Flow &flow,
                                   ExtrusionEntitiesPtr &out);
ExtrusionPaths split_thick_polyline_by_width(const ThickPolyline &polyline, ExtrusionKind role, const Flow &flow,
                                             float tolerance);
ExtrusionPaths closed_gap_loop_as_single_path(const ThickPolyline &polyline, ExtrusionKind role, const Flow &flow);
bool gap_loops_coincide(const ThickPolyline &candidate, const ThickPolyline &kept);
bool point_rings_match(const Points &a, const Points &b, coord_t tolerance, bool reversed);
double point_list_length(const Points &points);
ExtrusionMultiPath multipath_from_thick_polyline(const ThickPolyline &polyline, ExtrusionKind role, const Flow &flow,
                                                 float tolerance, float merge_tolerance);
// Reorders by chaining the first points.
void sort_thick_polylines_by_chaining(ThickPolylines &polylines);
void append_thick_polylines(ThickPolylines &dst, ThickPolylines &&src);

} // namespace Lamvex

#endif
