#ifndef LAMVEX_CORE_ARRANGE_ARRANGEPRINTDATA_HPP
#define LAMVEX_CORE_ARRANGE_ARRANGEPRINTDATA_HPP

// Arrangement records and options filled from a full print configuration:
// plate-type temperatures, nozzle and vitrification temperatures, filament
// temperature class, support margin, skirt and bed margins.

#include <functional>
#include <string>

#include "core/arrange/ArrangeModel.hpp"
#include "core/printconfig/PrintConfig.hpp"

namespace Lamvex {
namespace arrangement {

// The temperature class of a filament type name (0 high, 1 low, 2 both);
// supplied by the caller, which owns the filament classification.
using FilamentTempClass = std::function<int(const std::string &)>;

// Option keys of a plate type's bed temperature ("" for the default plate and
// any value outside 1..7).
std::string bed_temp_key(int plate_type);
std::string bed_temp_first_layer_key(int plate_type);

// The instance's record with the print data of `config` (and the object's own
// support settings first): bed temperatures of "curr_bed_type", nozzle and
// vitrification temperatures of the first filament, the filaments'
// temperature class (when `temp_class_of` is set), the support margin as
// brim_width (1, 6 or 24 mm; tree supports flagged), height and name.
ArrangePolygon instance_arrange_polygon_with_print_data(ModelInstance &instance, const DynamicPrintConfig &config,
                                                        const FilamentTempClass &temp_class_of = {});

// Bed margins from the configuration's skirt (see prepare_arrange_params).
void prepare_arrange_params(ArrangeParams &params, const DynamicPrintConfig &config);
// The configuration's bed outline with the margins applied.
Points shrunk_bed_outline(const DynamicPrintConfig &config, const ArrangeParams &params);

// The whole arrangement of a model for printing: a record with print data per
// instance (objects in model order, instances in object order), bed margins
// from the skirt, margins around the objects, the shrunk bed outline of the
// configuration, then arrange_items and the results applied to the instances
// (see apply_arrange_results). True when every instance landed on plate 0.
// `params` carries the caller's choices (distance, rotations, sequential
// printing, callbacks).
bool arrange_model_for_print(Model &model, const DynamicPrintConfig &config, ArrangeParams params,
                             const OffBedCallback &off_bed = {}, const FilamentTempClass &temp_class_of = {});

} // namespace arrangement
} // namespace Lamvex

#endif
