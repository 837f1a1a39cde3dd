#ifndef LAMVEX_CORE_ARRANGE_ARRANGEMODEL_HPP
#define LAMVEX_CORE_ARRANGE_ARRANGEMODEL_HPP

// The arrangement applied to the project model: one record per instance,
// margins and bed margins from the options, results written back to the
// instances, whole-model arrangement and duplication.

#include <functional>

#include "core/arrange/ArrangeRecords.hpp"
#include "core/model/Model.hpp"

namespace Lamvex {
namespace arrangement {

// Called for records that did not land on plate 0; it may change the record
// (for example set bed_idx to -1 so that the instance stays where it was).
using OffBedCallback = std::function<void(ArrangePolygon &)>;

// The record of one instance: the convex hull of its object under the
// instance's transformation without Z turn and offset, its offset and Z turn,
// the object's filaments (1 when none), bed_idx 0, height and name, and a
// result_setter that writes a placed result (bed_idx not -1) back to the
// instance (Z turn, X and Y offset, arrangement order).
ArrangePolygon instance_arrange_polygon(ModelInstance &instance);

// One record per instance of every object, objects in model order, instances
// in object order; `instances` is refilled in the same order. No setters.
ArrangePolygonList collect_arrange_polygons(const Model &model, ModelInstancePtrs &instances);
// Record i to instance i; true when every record is on plate 0. Records with
// bed_idx -1 (also after the callback) leave their instance alone.
// @pre records.size() == instances.size() (else InvalidArgument).
bool apply_arrange_results(const ArrangePolygonList &records, const ModelInstancePtrs &instances,
                           const OffBedCallback &off_bed = {});
// Arranges every instance of the model on the bed (outline in scaled points,
// see arrange_items) and applies the results; true when all landed on plate 0.
bool arrange_model(Model &model, const Points &bed, const ArrangeParams &params, const OffBedCallback &off_bed = {});

// One record whose contour is the hull of all instances as placed.
ArrangePolygon model_outline_polygon(const Model &model);
// Adds copies_num - 1 copies of every instance, at the same place.
void duplicate_instances(Model &model, size_t copies_num);
// Replaces every object's instances by one per (old instance, copy), moved by
// the copy's translation. Copies off plate 0 go through `off_bed` first
// (@pre set when such a copy exists, else InvalidArgument).
void duplicate_by_copies(Model &model, const ArrangePolygonList &copies, const OffBedCallback &off_bed);
// Arranges copies_num copies of the model's outline and duplicates the model
// by them. copies_num 0 does nothing.
void duplicate_model(Model &model, size_t copies_num, const Points &bed, const ArrangeParams &params,
                     const OffBedCallback &off_bed);

// ---- margins ------------------------------------------------------------------------------

// Adds the skirt distance (mm) to both bed margins; in sequential printing
// both margins shrink by half the clearance radius.
void prepare_arrange_params(ArrangeParams &params, float skirt_distance_mm);
// The bed outline (scaled) with every vertex moved toward the centre of its
// box by the margins (outward for negative margins).
Points shrunk_bed_outline(const Points &bed, const ArrangeParams &params);
// Sets each record's inflate_by from min_obj_distance (half of it), else from
// the records' brim margins (half the largest when tree supports are used);
// sequential printing raises min_obj_distance to the gap it needs first.
// Inflation is capped so that each record still fits the shrunk bed.
void inflate_selected_items(ArrangePolygonList &items, const Points &shrunk_bed, ArrangeParams &params);
// Fixed records: objects keep half min_obj_distance (else their brim
// margin), calibration regions nothing, other regions 1 mm (or the
// sequential-printing gap).
void inflate_fixed_items(ArrangePolygonList &fixed, const ArrangeParams &params);
// Turns elongated records (by their second moments) so they run along Y,
// when params.align_to_y_axis is set.
void align_items_to_y_axis(ArrangePolygonList &items, const ArrangeParams &params);

// The number of copies of the model's outline that may fit the bed at most:
// bed area / outline area with its margin (at least 1). Bounds the first try
// of a search for the largest number of copies that fits.
size_t max_copies_by_area(const ArrangePolygon &outline, const Points &bed);

// The largest number of copies (at most `requested`) for which `fits`
// answers true, found by bisection between the largest count known to fit
// (0 at first) and the smallest known to fail (`requested` at first), the
// requested count tried first: 7 when 4 fit tries 7, 3, 5, 4. A count that
// fitted once but fails later lowers both bounds by one. 0 when not even one
// copy fits. `tried`, when given, receives the counts in the order tried.
// Cap `requested` with max_copies_by_area first.
size_t search_copy_count(size_t requested, const std::function<bool(size_t)> &fits,
                         std::vector<size_t> *tried = nullptr);

} // namespace arrangement
} // namespace Lamvex

#endif
