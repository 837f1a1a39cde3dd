#ifndef LAMVEX_CORE_SLICING_ELEPHANTFOOT_HPP
#define LAMVEX_CORE_SLICING_ELEPHANTFOOT_HPP

// Elephant-foot compensation: the first layers are squashed against the bed
// and bulge outward, so their outlines are shrunk; but only where the part is
// wide enough to take it. Where the material between two boundaries is
// narrower than a minimum width plus twice the amount, the shrink is reduced,
// down to none, so thin walls and small islands are never eaten away.

#include <cstddef>
#include <vector>

#include "core/geometry/ExPolygon.hpp"

namespace Lamvex {

class Flow;

// One point of a resampled ring.
struct ContourSample
{
    size_t source_index = 0; // the source vertex that ends the edge the point lies on
    bool inserted = false;   // false for the source vertex itself
    double position = 0.;    // along the ring from its last vertex, scaled units
};

// Region simplification before compensation: 0.0001 mm.
constexpr double elephant_foot_simplify_tolerance_mm = 0.0001;
// Rings are measured at points this far apart (mm).
constexpr double elephant_foot_resample_step_mm = 0.5;

// Every region simplified (a region may come back as several pieces), the
// pieces appended in input order. Tolerance in scaled units.
ExPolygons simplify_regions(const ExPolygons &regions, double tolerance);

// Shrinks the regions by `amount_mm` where the material is at least the
// minimum width plus twice the amount wide, less where it is narrower, and
// not at all below the minimum width. The regions are simplified first.
// @pre min_width_mm > 0, amount_mm >= 0
ExPolygons compensate_elephant_foot(const ExPolygons &regions, double min_width_mm, double amount_mm);
// The same with the minimum width of a flow: its width plus its spacing.
ExPolygons compensate_elephant_foot(const ExPolygons &regions, const Flow &external_wall_flow, double amount_mm);
// One region; a region too small to touch, or whose compensated outline does
// not come out as exactly one region, is returned unchanged.
// @pre min_width_mm > 0, amount_mm >= 0
ExPolygon compensate_elephant_foot(const ExPolygon &region, double min_width_mm, double amount_mm);

// The ring's points every at most `step` (scaled units) along it, each with
// its sample. A ring of fewer than 3 points gives nothing.
Points resample_ring(const Points &ring, double step, std::vector<ContourSample> &samples);

// Smooths per-point offsets (never positive) along a closed ring: each pass
// blends every offset with the offsets one `band` behind and ahead of it, and
// keeps the larger value, so the shrink only ever gets smaller.
void smooth_ring_offsets(const Points &ring, std::vector<float> &offsets, float band, float strength, int passes);

} // namespace Lamvex

#endif
