#ifndef LAMVEX_CORE_SLICING_SLICINGPARAMETERS_HPP
#define LAMVEX_CORE_SLICING_SLICINGPARAMETERS_HPP

// The z plan of one print object: base, minimum and maximum layer heights,
// the raft, the support gaps and the object's z range; the variable layer
// height as a profile of (z, height) points; and the object's layer list.
// All lengths are millimetres.

#include <map>
#include <utility>
#include <vector>

#include "core/printconfig/PrintConfig.hpp"

namespace Lamvex {

class ModelConfig;

// Thinnest layer any plan produces (mm), unless the base layer height is
// thinner still. Thinner layers only come from typing errors and would fill
// the memory.
constexpr double layer_height_floor_mm = 0.01;
// Thinnest base layer height accepted (mm): below any printer's resolution,
// and it bounds the layer count of the floor below.
constexpr double min_base_layer_height_mm = 0.001;
// Tolerance of z comparisons (mm).
constexpr double slicing_z_epsilon_mm = 0.0001;

struct ObjectSlicingParams
{
    bool initialized = false;
    unsigned raft_base_layers = 0;
    unsigned raft_interface_layers = 0;
    double raft_base_layer_height = 0;
    double raft_interface_layer_height = 0;
    double raft_contact_layer_height = 0;
    double layer_height = 0;
    double min_layer_height = 0;
    double max_layer_height = 0;
    double support_max_layer_height = 0;
    double bed_layer_height = 0;
    double object_first_layer_height = 0;
    bool object_first_layer_bridges = false;
    bool zero_top_gap = false;
    double raft_object_gap = 0;
    double support_bottom_gap = 0;
    double support_top_gap = 0;
    double z_raft_base_top = 0;
    double z_raft_interface_top = 0;
    double z_raft_top = 0;
    double z_object_bottom = 0;
    double z_object_top = 0;
    double z_object_top_uncompensated = 0;
    double z_shrink_factor = 1;

    unsigned raft_layer_count() const { return raft_base_layers + raft_interface_layers; }
    bool has_raft() const { return raft_layer_count() > 0; }
    bool object_first_layer_fixed() const { return !has_raft() || object_first_layer_bridges; }
    // Compensated (Hc) and uncompensated (Hu) object heights above z_object_bottom.
    double object_height() const { return z_object_top - z_object_bottom; }
    double object_height_uncompensated() const { return z_object_top_uncompensated - z_object_bottom; }
    // The thinnest layer the planners make: layer_height_floor_mm, or the
    // base layer height when that is thinner.
    double height_floor() const;
};

// A variable layer height: flat (z, height) pairs, z ascending from z_object_bottom.
using LayerHeightProfileValues = std::vector<double>;
// Object layers: flat (bottom, top) pairs above z_object_bottom, ascending and contiguous.
using ObjectLayerList = std::vector<double>;
// The object's layer ranges: (lower, upper) in mm above its bottom -> options with "layer_height".
using LayerConfigRanges = std::map<std::pair<double, double>, ModelConfig>;

double extruder_min_layer_height(const PrintConfig &config, int extruder);
double extruder_max_layer_height(const PrintConfig &config, int extruder);

// Throws ConfigurationError when "layer_height" is not finite or below
// min_base_layer_height_mm, or the object height is not finite.
// @pre object_height >= 0, shrink_z > 0
ObjectSlicingParams make_object_slicing_params(const PrintConfig &print_config, const PrintObjectConfig &object_config,
                                               double object_height, const std::vector<unsigned> &object_extruders,
                                               double shrink_z = 1.);

// Throws SlicingError for a range whose "layer_height" is missing, not finite or not positive.
// @pre params.initialized
LayerHeightProfileValues profile_from_layer_ranges(const ObjectSlicingParams &params, const LayerConfigRanges &ranges);

bool is_default_layer_profile(const ObjectSlicingParams &params, const LayerHeightProfileValues &profile);

// Throws SlicingError when the profile has an odd length, a value that is not
// finite, a z below the previous one or a height that is not positive. Profile
// heights thinner than params.height_floor() are raised to it, so the list
// holds at most Hc / floor + 2 layers.
// @pre params.initialized
ObjectLayerList object_layers_from_profile(const ObjectSlicingParams &params, const LayerHeightProfileValues &profile,
                                           bool align_top);

// Reshapes the last five layers so that the list ends at Hc; false (list
// unchanged) when it cannot.
bool align_layers_to_object_top(const ObjectSlicingParams &params, ObjectLayerList &layers);

} // namespace Lamvex

#endif
