#ifndef LAMVEX_CORE_PRINT_OBJECTCONFIG_HPP
#define LAMVEX_CORE_PRINT_OBJECTCONFIG_HPP

// Folding the overrides of a model object into the configuration of its
// print objects, and the filaments objects and regions print with.

#include <cstddef>
#include <vector>

#include "core/model/Model.hpp"
#include "core/printconfig/PrintConfig.hpp"

namespace Lamvex {

// The object's override folded over the defaults; support filaments beyond
// the `num_filaments` available become filament 1.
PrintObjectConfig make_object_config(const PrintObjectConfig &defaults, const ModelObject &object,
                                     size_t num_filaments);
// The region configuration of a volume is the slicing area's
// `region_config_for_volume` (core/slicing/PrintObjectRegions.hpp), the one
// fold the region plan uses too.
// Appends the 0-based filaments that print a region: walls (also for a
// brim), sparse infill when it has density, solid infill when it has shells.
void collect_region_filaments(const PrintRegionConfig &config, size_t num_filaments, bool with_brim,
                              std::vector<unsigned int> &out);
// Whether an object with this configuration gets a brim.
bool object_config_has_brim(const PrintObjectConfig &config, const ModelObject &object);

} // namespace Lamvex

#endif
