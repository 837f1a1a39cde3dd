#ifndef LAMVEX_CORE_PRINT_PRINTAPPLY_HPP
#define LAMVEX_CORE_PRINT_PRINTAPPLY_HPP

// Bringing a print in line with a model and a full configuration while
// keeping every result the change does not touch, and the comparisons it is
// made of.

#include <string>
#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/model/Model.hpp"
#include "core/print/PrintObject.hpp"
#include "core/printconfig/PrintConfig.hpp"

namespace Lamvex {

class Print;

// Compares `model` and `config` with the copies `print` holds, invalidates
// the print and object steps the differences reach, copies the changes in,
// keeps, creates or deletes print objects (one per group of a model object's
// printable instances that differ only by an XY translation), and checks or
// rebuilds each object's regions. Returns apply_status_unchanged when nothing
// differs, apply_status_changed when something differs but no step had to go
// back, apply_status_invalidated when some step was set back.
// @pre no processing runs on `print`
int apply_model_to_print(Print &print, const Model &model, const DynamicPrintConfig &config);

// The keys of the print-wide configuration `current` that change with the
// full configuration `config`. A filament's "filament_<key>" override of a
// retraction option takes part in the comparison; every override that
// overrides something is stored in `filament_overrides` (the two
// cut-retraction keys only while "enable_long_retraction_when_cut" is 2). Of
// "wipe_tower_x" / "wipe_tower_y" only the element of `plate_index` counts.
std::vector<std::string> print_settings_diff(const PrintConfig &current, const DynamicPrintConfig &config,
                                             DynamicPrintConfig &filament_overrides, int plate_index);
// The keys of `config` that `current` lacks or holds with another value (of
// the wipe-tower position only the element of `plate_index` counts).
std::vector<std::string> full_config_diff(const DynamicPrintConfig &current, const DynamicPrintConfig &config,
                                          int plate_index);

// The printable instances of one model object that share a placement
// transform up to an XY translation; the translation stays with each
// instance as its shift.
struct TransformGroup
{
    Transform3d transform = Transform3d::Identity(); // X and Y translation 0
    PrintInstances instances;                        // model order; shifts in scaled units
};
// The groups of `object`'s printable instances (object and instance
// printable, instance inside the print volume), ascending by transform_less.
std::vector<TransformGroup> group_instances_by_transform(const ModelObject &object);
// Lexicographic over the 16 matrix elements in column order; pairs with a NaN
// are skipped.
bool transform_less(const Transform3d &a, const Transform3d &b);
// All 16 elements equal (a NaN never equals).
bool transform_equal(const Transform3d &a, const Transform3d &b);

// Whether two per-plate custom G-code lists differ in mode or in any entry.
bool custom_gcodes_differ(const CustomGCodeInfo &a, const CustomGCodeInfo &b);
// Whether the tool-change entries of two lists differ.
bool tool_changes_differ(const std::vector<CustomGCodeItem> &a, const std::vector<CustomGCodeItem> &b);

// The 1-based filaments the colour painting of `object` prints with, sorted
// and distinct: none with at most one physical filament; painted states above
// `total_filaments` are dropped with a warning.
std::vector<unsigned int> painting_filaments(const ModelObject &object, size_t total_filaments,
                                             size_t physical_filaments);

} // namespace Lamvex

#endif
