#ifndef LAMVEX_CORE_SLICING_PRINTOBJECTREGIONS_HPP
#define LAMVEX_CORE_SLICING_PRINTOBJECTREGIONS_HPP

// The region plan of a print object: its print regions, one per distinct
// region configuration, and the z ranges of the object with the volumes
// that take part in each and the region their slices go to.

#include <memory>
#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/model/ObjectID.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/slicing/Layer.hpp"

namespace Lamvex {

class ModelObject;
class ModelVolume;

// One volume in one z range of the plan.
struct VolumeRegion
{
    const ModelVolume *model_volume = nullptr;
    // A modifier's index, within the same range, of the volume region whose
    // slices it modifies; -1 otherwise.
    int parent = -1;
    // The region its slices go to; null for a negative volume.
    const PrintRegion *region = nullptr;
    // The volume's box in the object's slicing frame (mm).
    Vector3f bbox_min{0.f, 0.f, 0.f};
    Vector3f bbox_max{0.f, 0.f, 0.f};
};

// One z range of the plan, in mm above the object's bottom, [z_low, z_high).
struct ObjectRegionRange
{
    double z_low = 0.;
    double z_high = 0.;
    std::vector<ObjectID> volume_ids; // ascending
    std::vector<VolumeRegion> volume_regions;
};

struct PrintObjectRegions
{
    // All regions of the object; the index is the region's print_region_id.
    std::vector<std::unique_ptr<PrintRegion>> all_regions;
    // Ascending and contiguous in z.
    std::vector<ObjectRegionRange> layer_ranges;

    // The regions as the layers address them (LayerContext::regions).
    std::vector<const PrintRegion *> region_pointers() const;
};

// The plan of `object`: each normal part gets the region of
// base + object options + range options + its own options; each modifier
// gets, under every earlier part or modifier region whose box it touches, a
// region of that parent's options + its own; a negative volume gets no region;
// support volumes are left out. A volume's or object's non-zero "extruder"
// sets the wall, sparse and solid infill filaments. Equal configurations share
// one region. `object_trafo` places the volumes in the slicing frame (the
// transformation the volumes are sliced with).
PrintObjectRegions build_object_regions(const ModelObject &object, const PrintRegionConfig &base_region_config,
                                        const Affine3d &object_trafo = Affine3d::Identity());

} // namespace Lamvex

#endif
