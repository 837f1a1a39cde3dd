#ifndef LAMVEX_CORE_FILL_NARROWINFILL_HPP
#define LAMVEX_CORE_FILL_NARROWINFILL_HPP

// Detection of narrow internal solid infill: straight-line solid patterns
// print narrow strips as many short strokes, so those strips are found by
// simulating the pattern's scan lines and handed to a concentric fill.

#include <vector>

#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Line.hpp"

namespace Lamvex {

// Scan segments shorter than this (mm) count as short strokes.
constexpr double narrow_infill_short_segment_mm = 4.;

struct NarrowInfillSplit
{
    ExPolygons normal; // areas left to the straight-line pattern
    ExPolygons narrow; // areas for the concentric internal pattern
};

// Splits the internal solid areas of one fill group. `line_angle` is the
// angle by which the filler turns its lines (the areas turned by -line_angle
// have vertical lines). Both parts are empty when nothing is narrow, and for
// patterns other than the monotonic and rectilinear ones.
// @pre spacing > 0 (scaled); overlap scaled
NarrowInfillSplit split_narrow_solid_infill(const ExPolygons &areas, int pattern, coord_t spacing, double line_angle,
                                            coord_t overlap);

// Drops the removable short segments of vertical scan lines (one list per
// line, each segment from its lower end `a` to its upper end `b`, lines in x
// order): runs of more than five short segments, and short segments that
// lead nowhere and are not anchored next to a long one. Returns the kept
// segments, per line, in their order.
std::vector<Lines> filter_scan_segments(const std::vector<Lines> &lines);

} // namespace Lamvex

#endif
