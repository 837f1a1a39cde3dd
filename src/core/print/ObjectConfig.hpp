#ifndef LAMVEX_CORE_PRINT_OBJECTCONFIG_HPP
#define LAMVEX_CORE_PRINT_OBJECTCONFIG_HPP

// Folding the overrides of a model object, its volumes, materials and layer
// ranges into the configurations of print objects and regions, and the
// filaments they print with.

#include <cstddef>
#include <vector>

#include "core/model/Model.hpp"
#include "core/printconfig/PrintConfig.hpp"

namespace Lamvex {

// The object's override folded over the defaults; support filaments beyond
// the `num_filaments` available become filament 1.
PrintObjectConfig make_object_config(const PrintObjectConfig &defaults, const ModelObject &object,
                                     size_t num_filaments);
// Applies an override to a region configuration: "extruder" sets the three
// region filaments, a filament key set to 0 keeps what was there, keys the
// region does not hold are skipped.
void apply_to_region_config(PrintRegionConfig &config, const DynamicPrintConfig &override_config);
// The region configuration of one volume: object, volume, material and layer
// range overrides in that order, then filaments clamped to the available
// ones, the density clamped to 0..100 and fuzzy skin dropped when too fine.
// `layer_range` may be null.
PrintRegionConfig make_region_config(const PrintRegionConfig &defaults, const DynamicPrintConfig *layer_range,
                                     const ModelVolume &volume, size_t num_filaments);
// Appends the 0-based filaments that print a region: walls (also for a
// brim), sparse infill when it has density, solid infill when it has shells.
void collect_region_filaments(const PrintRegionConfig &config, size_t num_filaments, bool with_brim,
                              std::vector<unsigned int> &out);
// Whether an object with this configuration gets a brim.
bool object_config_has_brim(const PrintObjectConfig &config, const ModelObject &object);

} // namespace Lamvex

#endif
