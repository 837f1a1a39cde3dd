#ifndef LAMVEX_CORE_SLICING_OBJECTSLICING_HPP
#define LAMVEX_CORE_SLICING_OBJECTSLICING_HPP

// The slice step of a print object: layers from the layer-height profile, the
// volumes sliced into the object's regions, the bottom repaired, overhangs
// made printable, XY and elephant-foot compensation, polyholes, first-layer groups, and
// the layers finished (merged slices, their boxes, raw-slice backups).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/slicing/Layer.hpp"
#include "core/slicing/PrintObjectRegions.hpp"
#include "core/slicing/SlicingParameters.hpp"
#include "core/slicing/VolumeSlicing.hpp"

namespace Lamvex {

class ModelObject;

// Part volumes that touch, with their share of the first layer's islands.
struct FirstLayerGroup
{
    int group_id = -1;                // position of the group's first volume among the part volumes
    std::vector<ObjectID> volume_ids; // in volume order
    ExPolygons slices;                // whole islands of the first layer
};

struct ObjectSlicingInput
{
    const ModelObject *model_object = nullptr;
    // Places the object's volumes in the slicing frame: the object's
    // transformation (the print object's centred one, z shrinkage scaling
    // included) moved so that the object's bottom is at z = 0, whatever the
    // raft: layer heights are measured from the object's bottom.
    Affine3d object_trafo = Affine3d::Identity();
    const PrintObjectRegions *regions = nullptr;
    const ObjectSlicingParams *slicing_params = nullptr;
    // The object's current profile; empty takes the model object's stored
    // one, or builds one from its layer ranges (refresh_layer_height_profile).
    LayerHeightProfileValues layer_height_profile;
    // Given to every layer. object_config and print_config must be set;
    // regions, when set, must list regions->all_regions in order.
    LayerContext context;
    // Throws CanceledException to stop; empty means no cancellation. Called
    // from worker threads as well.
    SlicingCancelFn cancel;
    // Warnings for the user (the object's slice step); may be empty. Called
    // on the calling thread only. No step raises one yet: the cases that
    // warn (XY compensation on a painted object) are refused for now.
    std::function<void(const std::string &)> warning;
};

struct ObjectSlicingResult
{
    std::vector<std::unique_ptr<Layer>> layers;         // bottom first, linked, ids after the raft layers
    LayerHeightProfileValues layer_height_profile;      // the profile the layers came from
    std::vector<VolumeLayerSlices> volume_layer_slices; // ascending by volume id, one entry per created layer
    std::vector<FirstLayerGroup> first_layer_groups;
    int first_layer_replaced_by = 0;
};

// The whole slice step. Throws SlicingError when no layer is left or the
// object is colour- or fuzzy-skin-painted (not supported yet),
// CanceledException from `cancel`, ConfigurationError / SlicingError for a
// bad profile or configuration. Same result on any thread count.
// @pre model_object, regions, slicing_params (initialized), context.object_config, context.print_config set
ObjectSlicingResult slice_object(const ObjectSlicingInput &input);

// ---- the steps, for the slice step and for tests ---------------------------------

// The profile to build layers from: `current`, else the stored profile, else
// from the layer ranges; a profile of odd length or not ending at the object's
// height (within 0.001 mm) is rebuilt from the ranges.
LayerHeightProfileValues refresh_layer_height_profile(const ModelObject &model_object,
                                                      const ObjectSlicingParams &params,
                                                      LayerHeightProfileValues current);

// One Layer per (bottom, top) of `heights`, linked, ids after the raft layers.
std::vector<std::unique_ptr<Layer>> build_layers_from_heights(const ObjectSlicingParams &params,
                                                              const ObjectLayerList &heights,
                                                              const LayerContext &context);

// Repairs bottom layers that are empty or thinner than half an outer wall,
// from the first good layer above, below 1 mm; deletes empty bottom layers and
// renumbers. Sets first_layer_replaced_by to 1 when the first layer was bad
// and more than one layer is left.
void fix_slicing_errors(std::vector<std::unique_ptr<Layer>> &layers, const SlicingCancelFn &cancel,
                        int &first_layer_replaced_by);

// Grows layers under overhangs steeper than the object's
// "make_overhang_printable_angle" (clamped to 0..90 degrees; 90 and above is off).
void make_overhang_printable(std::vector<std::unique_ptr<Layer>> &layers, const PrintObjectConfig &object_config,
                             const SlicingCancelFn &cancel);

// XY contour / hole compensation and the elephant foot, then make_slices, on
// layer `layer_index`. Amounts in scaled units; the elephant foot spares
// material narrower than foot_min_width_mm (mm); uncompensated_first_layers
// has one slot per elephant-foot layer.
// @pre foot_min_width_mm > 0 when foot > 0
void compensate_layer_slices(Layer &layer, size_t layer_index, float contour, float hole, float foot, int foot_layers,
                             double foot_min_width_mm, double slice_closing_radius_mm,
                             std::vector<ExPolygons> &uncompensated_first_layers);

// Groups touching part volumes with their first-layer islands.
std::vector<FirstLayerGroup> group_first_layer_volumes(const ModelObject &model_object,
                                                       const std::vector<VolumeLayerSlices> &volume_slices,
                                                       const ExPolygons &first_layer_islands,
                                                       int first_layer_replaced_by, double resolution_mm);

} // namespace Lamvex

#endif
