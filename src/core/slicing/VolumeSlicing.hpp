#ifndef LAMVEX_CORE_SLICING_VOLUMESLICING_HPP
#define LAMVEX_CORE_SLICING_VOLUMESLICING_HPP

// Cutting an object's volumes at its layer heights, and sharing the volume
// slices out to the object's print regions (modifiers, negative volumes and
// overlapping parts settled).

#include <functional>
#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/model/ObjectID.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/slicing/Layer.hpp"
#include "core/slicing/PrintObjectRegions.hpp"

namespace Lamvex {

class ModelVolume;
enum class VolumeKind : int;

// Throws CanceledException to stop; empty means no cancellation.
using SlicingCancelFn = std::function<void()>;

// One volume's slices, one entry per layer height.
struct VolumeLayerSlices
{
    ObjectID volume_id = 0;
    std::vector<ExPolygons> slices;
};

// The slice z of every layer, bottom first (mm).
std::vector<float> layer_slice_heights(const LayerPtrs &layers);

// Slices every part, negative volume and modifier of `volumes` at the heights
// of the plan's ranges it takes part in. The result is ascending by volume
// id; volumes without slices at any height have no record.
// @pre zs ascending
std::vector<VolumeLayerSlices> slice_object_volumes(const PrintConfig &print_config,
                                                    const PrintObjectConfig &object_config,
                                                    const Affine3d &object_trafo,
                                                    std::vector<const ModelVolume *> volumes,
                                                    const std::vector<ObjectRegionRange> &ranges,
                                                    const std::vector<float> &zs, const SlicingCancelFn &cancel);

// The range holding z; ranges meeting at z give the upper one. Null when
// `ranges` is empty.
const ObjectRegionRange *layer_range_at_z(const std::vector<ObjectRegionRange> &ranges, double z);

// Per region (by print_region_id), per layer height, the region's slices.
// `volume_slices` (ascending by id) is consumed.
std::vector<std::vector<ExPolygons>> assign_volume_slices_to_regions(const PrintObjectRegions &plan,
                                                                     const std::vector<float> &zs,
                                                                     std::vector<VolumeLayerSlices> &volume_slices,
                                                                     bool clip_multipart_objects,
                                                                     const SlicingCancelFn &cancel);

// The support blockers (VolumeKind::SupportBlocker) or enforcers
// (SupportEnforcer) of `volumes` at heights `zs`, placed by `object_trafo`:
// one Polygons per height, overlapping volumes united; empty when no volume of
// the kind gave slices.
std::vector<Polygons> slice_support_volumes(const std::vector<const ModelVolume *> &volumes, VolumeKind kind,
                                            const Affine3d &object_trafo, const std::vector<float> &zs,
                                            const SlicingCancelFn &cancel);

} // namespace Lamvex

#endif
