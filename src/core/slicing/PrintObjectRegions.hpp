#ifndef LAMVEX_CORE_SLICING_PRINTOBJECTREGIONS_HPP
#define LAMVEX_CORE_SLICING_PRINTOBJECTREGIONS_HPP

// The region plan of a print object: its print regions, one per distinct
// region configuration, and the z ranges of the object with the volumes
// that take part in each and the region their slices go to.

#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/model/ModelConfig.hpp"
#include "core/model/ObjectID.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/slicing/Layer.hpp"

namespace Lamvex {

class ModelObject;
class ModelVolume;

// One z span of an object's layer ranges (mm): the options of a range, or
// none for the gaps between them.
struct LayerRangeSpan
{
    double low = 0.;
    double high = 0.;
    const ModelConfig *options = nullptr; // owned by the model object
};
// The layer ranges of an object as spans covering z from 0 upward without
// gaps: overlapping ranges start where the one before ends, ranges thinner
// than 0.0001 mm vanish, and the last span reaches the largest double.
std::vector<LayerRangeSpan> layer_range_list(const std::map<std::pair<double, double>, ModelConfig> &ranges);

// No filament limit: filament options are taken as given.
constexpr size_t unlimited_filaments = std::numeric_limits<size_t>::max();

// Applies a model-level override to a region configuration: a non-zero
// "extruder" sets the wall, sparse and solid infill filaments, a filament
// key set to 0 keeps what was there, keys the region does not hold are
// skipped.
void apply_region_override(PrintRegionConfig &config, const DynamicPrintConfig &override_config);

// The region configuration of one volume over `base`: for a normal part the
// owning object's options first (a modifier's base is its parent region's
// configuration), then the volume's, its material's and the range's
// (`range` may be null). Filaments beyond `num_filaments` become 1, the
// sparse density is clamped into 0..100 % (below 0.00011 % is none) and
// fuzzy skin finer than it can print is dropped.
PrintRegionConfig region_config_for_volume(const PrintRegionConfig &base, const ModelConfig *range,
                                           const ModelVolume &volume, size_t num_filaments);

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
// `region_config_for_volume(base, range options, part)`; each modifier gets,
// under every earlier part or modifier region whose box it touches, a region
// of `region_config_for_volume(parent's options, none, modifier)`; a negative
// volume gets no region; support volumes are left out. Equal configurations
// share one region. `object_trafo` places the volumes in the slicing frame
// (the transformation the volumes are sliced with); `num_filaments` is the
// number of filament ids the print has.
PrintObjectRegions build_object_regions(const ModelObject &object, const PrintRegionConfig &base_region_config,
                                        const Affine3d &object_trafo = Affine3d::Identity(),
                                        size_t num_filaments = unlimited_filaments);
// Whether two plans have the same ranges and volume regions (volumes,
// parents and region indices); region configurations are not compared.
bool same_region_layout(const PrintObjectRegions &a, const PrintObjectRegions &b);

} // namespace Lamvex

#endif
