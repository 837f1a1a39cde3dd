#ifndef LAMVEX_CORE_PRINT_PRINTOBJECT_HPP
#define LAMVEX_CORE_PRINT_PRINTOBJECT_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config/ConfigBase.hpp"
#include "core/fill/FillAdaptive.hpp"
#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Point.hpp"
#include "core/model/Model.hpp"
#include "core/model/ObjectID.hpp"
#include "core/print/StepState.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/slicing/Layer.hpp"
#include "core/slicing/PrintObjectRegions.hpp"
#include "core/slicing/SlicingParameters.hpp"

namespace Lamvex {

class Print;
class PrintObject;
struct VerticalFacet;
namespace FillLightning {
class Generator;
}

// The steps of a print object, in their stored order.
enum PrintObjectStep : int {
    posSlice = 0,
    posPerimeters,
    posOverhangEstimation,
    posPrepareInfill,
    posInfill,
    posIroning,
    posSupportMaterial,
    posSimplifyWallPaths,
    posSimplifySupportPaths,
    posDetectOverhangsForLift,
    posUnused10, // kept so that the table has the stored width; no step uses it
    posSimplifyInfillPaths,
    posCount
};

// The steps of the print itself.
enum PrintStep : int {
    psWipeTower = 0,
    psSkirtBrim,
    psGCodeExport,
    psReserved, // only invalidated with every other print step
    psCount
};

using PrintObjectStepTable = StepStateTable<PrintObjectStep, size_t(posCount)>;
using PrintStepTable = StepStateTable<PrintStep, size_t(psCount)>;

// One printed copy of an object.
struct PrintInstance
{
    PrintObject *print_object = nullptr;
    const ModelInstance *model_instance = nullptr;
    Point shift{0, 0}; // scaled XY position of the copy plus the object's centre offset
    size_t index_in_object = 0;
    size_t index_in_print = 0;
};
using PrintInstances = std::vector<PrintInstance>;

// Apply results.
constexpr int apply_status_unchanged = 0;
constexpr int apply_status_changed = 1;
constexpr int apply_status_invalidated = 2;

// The per-layer work of the object steps that other areas provide. The print
// holds one set; tests and tools may replace it.
struct ObjectStepFunctions
{
    // Cuts the object into layers with their region slices.
    std::function<std::vector<std::unique_ptr<Layer>>(PrintObject &)> slice;
    std::function<void(Layer &)> make_perimeters;
    std::function<void(Layer &)> make_fills;
};
ObjectStepFunctions default_object_step_functions();

// Cuts the object into layers with their region slices (the default slice
// step). @pre the object's regions are set
std::vector<std::unique_ptr<Layer>> slice_object_layers(PrintObject &object);

// Reason codes of the support-necessity check.
enum class SupportNecessity : int { NotNeeded = 0, FloatingRegions = 1, FloatingCantilever = 2, LargeOverhangs = 3 };

// The slicing state of one model object inside one print: configuration,
// placement, regions, layers and the state of its steps.
class PrintObject : public ObjectBase
{
public:
    // @pre model_object has at least one instance; instances is not empty
    PrintObject(Print *print, const ModelObject *model_object, const Transform3d &trafo, PrintInstances instances);
    PrintObject(const PrintObject &) = delete;
    PrintObject &operator=(const PrintObject &) = delete;
    ~PrintObject() override;

    Print *print() { return m_print; }
    const Print *print() const { return m_print; }
    const ModelObject *model_object() const { return m_model_object; }
    const PrintObjectConfig &config() const { return m_config; }
    // Replaced only while nothing processes the print (apply).
    void set_config(const PrintObjectConfig &config) { m_config = config; }
    const Transform3d &trafo() const { return m_trafo; }
    // The transformation the volumes are sliced with: the object's, with its
    // raw box centred on the origin in XY.
    Transform3d trafo_centered() const;
    const PrintInstances &instances() const { return m_instances; }
    // Numbers the instances: their place in the object, and from `first` on over the whole print.
    void number_instances(size_t first);
    const Point &center_offset() const { return m_center_offset; }
    const std::array<coord_t, 3> &size() const { return m_size; }
    double max_z() const { return m_max_z; }
    int assign_instances(PrintInstances instances);

    // Regions: index k is the LayerRegion k of every layer. Set while no
    // processing runs; setting them drops the layers.
    void set_region_configs(const std::vector<PrintRegionConfig> &configs);
    // The region plan of the slicing area (regions and the z ranges of the
    // volumes); drops the layers.
    void set_region_plan(PrintObjectRegions plan);
    const PrintObjectRegions &region_plan() const { return m_region_plan; }
    size_t num_regions() const { return m_region_plan.all_regions.size(); }
    const PrintRegion &region(size_t idx) const { return *m_region_plan.all_regions[idx]; }
    PrintRegion &region(size_t idx) { return *m_region_plan.all_regions[idx]; }
    std::vector<const PrintRegion *> all_regions() const { return m_region_ptrs; }
    // 0-based filaments the object prints with (regions and painting),
    // sorted, without duplicates.
    std::vector<unsigned int> object_filaments() const;
    const LayerContext &layer_context() const { return m_layer_context; }

    // ---- layers ----
    // A linked object (see shared_object()) reads the layers and support
    // layers of its shared object; they stay owned by that object.
    size_t layer_count() const { return this->layer_list().size(); }
    Layer *get_layer(size_t idx) { return this->layer_list()[idx].get(); }
    const Layer *get_layer(size_t idx) const { return this->layer_list()[idx].get(); }
    const std::vector<std::unique_ptr<Layer>> &layers() const { return this->layer_list(); }
    // A new top layer with one empty LayerRegion per region, linked to the
    // layer below it.
    Layer *add_layer(int id, double height, double print_z, double slice_z);
    void clear_layers();
    // Takes over layers built elsewhere (slicing); ids and neighbour links are
    // renumbered in order. @pre each layer has one region per object region
    void set_layers(std::vector<std::unique_ptr<Layer>> layers);
    size_t support_layer_count() const { return this->support_layer_list().size(); }
    SupportLayer *get_support_layer(size_t idx) { return this->support_layer_list()[idx].get(); }
    const SupportLayer *get_support_layer(size_t idx) const { return this->support_layer_list()[idx].get(); }
    SupportLayer *add_support_layer(int id, size_t interface_id, double height, double print_z);
    void clear_support_layers();
    // Lookups by height over layers sorted by print_z (mm).
    // The layer whose print_z equals `print_z` exactly, or null.
    const Layer *get_layer_at_print_z(double print_z) const;
    // The first layer with print_z in [print_z - epsilon, print_z + epsilon], or null.
    const Layer *get_layer_at_print_z(double print_z, double epsilon) const;
    // The last layer whose print_z is below print_z + epsilon, or null.
    const Layer *get_first_layer_below_print_z(double print_z, double epsilon) const;
    // The number of layers whose print_z is below print_z + epsilon; -1 for none.
    int count_layers_below_print_z(double print_z, double epsilon) const;
    // The first layer whose bottom lies within epsilon of `bottom_z`, or null.
    const Layer *get_layer_at_bottom_z(double bottom_z, double epsilon) const;
    const SupportLayer *get_support_layer_at_print_z(double print_z, double epsilon) const;
    bool typed_slices() const { return m_typed_slices; }
    // The adaptive and support cubic octrees, built by the infill
    // preparation; read-only while layers are filled.
    const FillAdaptive::OctreePair &adaptive_octrees() const { return m_octrees; }
    bool slicing_params_valid() const { return m_slicing_params.initialized; }
    const ObjectSlicingParams &slicing_parameters() const { return m_slicing_params; }
    // Computes the slicing parameters when they are not valid.
    void refresh_slicing_parameters();

    // ---- step states ----
    // Under the print's state mutex: throws CanceledException when the print
    // is canceled; false when the step is done.
    bool set_started(PrintObjectStep step);
    uint64_t set_done(PrintObjectStep step);
    bool is_step_done(PrintObjectStep step) const;
    StepStateRecord step_state(PrintObjectStep step) const;
    int active_step() const { return m_state.active_step(); }
    // Adds a warning to the running step and reports it when new. A warning
    // raised while no step runs is logged and dropped.
    void active_step_add_warning(int level, const std::string &message, int message_id = 0);

    // ---- invalidation; @pre the caller holds the print's state mutex ----
    // The step and every step that depends on it, transitively, plus the print
    // steps that read it. True when any state changed.
    bool invalidate_step(PrintObjectStep step);
    bool invalidate_steps(const std::vector<PrintObjectStep> &steps);
    bool invalidate_all_steps();
    // Decides from changed option keys (object or region options) which steps
    // lose their results. `old_config` is the current one, read for values.
    bool invalidate_by_changed_keys(const ConfigBase &old_config, const ConfigBase &new_config,
                                    const std::vector<std::string> &keys);
    // Every object step that depends on `step` (not the step itself), in
    // ascending order, following dependants of dependants.
    static std::vector<PrintObjectStep> dependent_steps(PrintObjectStep step);

    // ---- step drivers, in the order the print runs them ----
    void slice();
    void generate_walls();
    void estimate_overhang_curling();
    void prepare_fill_surfaces();
    void infill();
    void ironing();
    void generate_support_material();
    void detect_overhangs_for_lift();
    void simplify_extrusion_path();

    SupportNecessity is_support_necessary();
    // The support painting of the object's parts for one painted state
    // (enforcers, blockers) projected per layer: the down-facing painted
    // facets within each layer's slab, in the coordinates of the slices. Parts
    // are appended in volume order, not unioned; an object without such
    // painting leaves `per_layer` untouched. `vertical_facets`, when given,
    // collects the painted facets that stand vertical. (PrintObjectSupportPainting.cpp)
    // @pre per_layer is empty or has one entry per layer
    void project_painted_support_facets(EnforcerBlockerType state, std::vector<Polygons> &per_layer,
                                        std::vector<VerticalFacet> *vertical_facets = nullptr) const;

    // ---- shared slicing results ----
    // The primary object whose layers this one prints (identical objects
    // elsewhere on the plate slice once); null for an object sliced by itself.
    // Links are never chained. Set and dropped by Print::process only.
    const PrintObject *shared_object() const { return m_shared_object; }
    // @pre other is a primary object of the same print, other != this
    void set_shared_object(PrintObject *other);
    // Drops the link and invalidates this object's steps (not the print's,
    // and without a cancel request: processing itself calls it). No-op
    // without a link. True when a step state changed.
    // @pre the caller holds the print's state mutex
    bool clear_shared_object();
    // Releases the layers this object sliced itself before it was linked; from
    // then on it shows its shared object's lists. No-op without a link.
    void copy_layers_from_shared_object();
    // The lightning trees of the object's layers; null unless a region fills
    // lightning infill. Built by the infill step, read-only afterwards.
    const FillLightning::Generator *lightning_generator() const { return m_lightning_generator.get(); }

    // ---- infill preparation stages (public for tests) ----
    void detect_solid_surfaces();
    void discover_vertical_shells();
    void discover_horizontal_shells();
    void process_external_surfaces();
    // Solid infill over sparse infill becomes anchored internal bridges
    // (PrintObjectBridges.cpp).
    void bridge_over_infill();
    void apply_infill_combination();
    // Builds the octrees of the regions whose sparse infill is adaptive or
    // support cubic (or drops them when none is).
    void prepare_adaptive_octrees();

private:
    friend class Print;
    friend class SlicingCacheAccess; // hands over the layers of a loaded cache at once

    // Resets the listed steps without cascading; calls the cancel callback
    // once when any changed.
    bool reset_steps(const std::vector<PrintObjectStep> &steps);
    void restore_untyped_slices();
    // Builds the lightning trees for the first region asking for lightning
    // infill with a density above 0; none when no region does.
    void make_lightning_generator();
    void mark_extra_bottom_bridges(size_t region_id);
    void add_extra_internal_bridge_layer();
    template<typename Fn> void for_each_layer_parallel(Fn &&fn);
    const std::vector<std::unique_ptr<Layer>> &layer_list() const
    {
        return m_shared_object != nullptr ? m_shared_object->m_layers : m_layers;
    }
    const std::vector<std::unique_ptr<SupportLayer>> &support_layer_list() const
    {
        return m_shared_object != nullptr ? m_shared_object->m_support_layers : m_support_layers;
    }
    // A linked object marks `step` started and done without work; true then.
    bool skip_step_as_shared(PrintObjectStep step);
    void run_layer_step(PrintObjectStep step, int percent, const char *status, const char *start_log,
                        const char *end_log, const std::function<void(Layer &)> &work);

    Print *m_print;
    const ModelObject *m_model_object;
    PrintObjectStepTable m_state;
    PrintObjectConfig m_config;
    Transform3d m_trafo;
    PrintInstances m_instances;
    Point m_center_offset{0, 0};
    std::array<coord_t, 3> m_size{0, 0, 0};
    double m_max_z = 0;
    PrintObjectRegions m_region_plan;
    std::vector<const PrintRegion *> m_region_ptrs;
    LayerContext m_layer_context;
    std::vector<std::unique_ptr<Layer>> m_layers;
    std::vector<std::unique_ptr<SupportLayer>> m_support_layers;
    bool m_typed_slices = false;
    ObjectSlicingParams m_slicing_params;
    FillAdaptive::OctreePair m_octrees;
    std::unique_ptr<FillLightning::Generator> m_lightning_generator;
    PrintObject *m_shared_object = nullptr;
};

// Whether print object `a` may print the slicing results of `b`: equal
// placement matrices, the same volumes in the same order (type, the very same
// mesh object, near-equal transformations, equal painting and settings) and
// equal object settings.
bool print_objects_equivalent(const PrintObject &a, const PrintObject &b);

} // namespace Lamvex

#endif
