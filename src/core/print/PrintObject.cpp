#include "core/print/PrintObject.hpp"

#include <algorithm>
#include <array>
#include <boost/log/trivial.hpp>
#include <chrono>
#include <cmath>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/clipping/ClipperUtils.hpp"
#include "core/fill/Ironing.hpp"
#include "core/geometry/Tesselate.hpp"
#include "core/fill/LayerFill.hpp"
#include "core/fill/LightningGenerator.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Translate.hpp"
#include "core/print/ObjectConfig.hpp"
#include "core/print/Print.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"
#include "core/walls/LayerWalls.hpp"

namespace Lamvex {

namespace {

// Densities within this of 0 % or 100 % change which walls are built.
constexpr double density_epsilon_percent = 0.0001;
// Message id of the support-necessity warning.
constexpr int support_necessity_message_id = 2;

// Direct dependants of each step; invalidation follows them transitively.
const std::vector<PrintObjectStep> &direct_dependents(PrintObjectStep step)
{
    static const std::array<std::vector<PrintObjectStep>, size_t(posCount)> table = [] {
        std::array<std::vector<PrintObjectStep>, size_t(posCount)> t;
        t[posSlice] = {posPerimeters,
                       posOverhangEstimation,
                       posPrepareInfill,
                       posInfill,
                       posIroning,
                       posSupportMaterial,
                       posSimplifyWallPaths,
                       posSimplifySupportPaths,
                       posDetectOverhangsForLift,
                       posSimplifyInfillPaths};
        t[posPerimeters] = {
            posOverhangEstimation,  posPrepareInfill,         posInfill, posIroning, posSimplifyWallPaths,
            posSimplifyInfillPaths, posDetectOverhangsForLift};
        t[posPrepareInfill] = {posInfill, posIroning, posSimplifyWallPaths, posSimplifyInfillPaths};
        t[posInfill] = {posIroning, posSimplifyInfillPaths};
        t[posSupportMaterial] = {posSimplifySupportPaths};
        return t;
    }();
    return table[size_t(step)];
}

// Steps whose results the print's skirt and brim read.
bool feeds_skirt_brim(PrintObjectStep step)
{
    return step == posSlice || step == posPerimeters || step == posInfill || step == posSupportMaterial;
}

// The box of the object's parts placed by `trafo`: copies of one object may
// be turned differently, so the first copy's box does not fit every print
// object.
BoundingBox3d model_parts_box(const ModelObject &object, const Transform3d &trafo)
{
    BoundingBox3d box;
    for (const ModelVolume *v : object.volumes)
        if (v->is_model_part())
            box.merge(v->mesh().transformed_bounding_box(trafo * v->get_transformation()));
    return box;
}

bool near_solid_or_empty(double percent)
{
    return std::abs(percent) < density_epsilon_percent || std::abs(percent - 100.) < density_epsilon_percent;
}

double option_float(const ConfigBase &config, const std::string &key)
{
    const ConfigOption *opt = config.option(key);
    return opt != nullptr ? opt->getFloat() : 0.;
}

std::string option_text(const ConfigBase &config, const std::string &key)
{
    const ConfigOption *opt = config.option(key);
    return opt != nullptr ? opt->serialize() : std::string();
}

enum class KeyAction {
    Support,           // posSupportMaterial (brim_type may add posPerimeters)
    Perimeters,        // posPerimeters
    Slice,             // posSlice
    EnableSupport,     // posSupportMaterial, posSlice without a support gap
    PrepareInfill,     // posPrepareInfill
    Infill,            // posInfill
    Density,           // posPrepareInfill, posPerimeters at 0 % or 100 %
    PerimetersPrepare, // posPerimeters, posPrepareInfill
    PerimetersSupport, // posPerimeters, posSupportMaterial (wall_filament may add posSlice)
    BridgeFlow,        // posPerimeters, posInfill, posSupportMaterial with a support gap
    GCodeOnly,         // psGCodeExport
    WipeTower,         // psWipeTower, psGCodeExport
};

struct KeyGroup
{
    KeyAction action;
    std::vector<const char *> keys;
};

// The first group that lists a key decides; a key no group lists
// invalidates everything.
const std::vector<KeyGroup> &key_groups()
{
    // clang-format off
    static const std::vector<KeyGroup> groups = {
        {KeyAction::Support, {"brim_width", "brim_object_gap", "brim_type", "brim_ears_max_angle",
            "brim_ears_detection_length", "outer_wall_speed", "small_perimeter_speed", "small_perimeter_threshold",
            "sparse_infill_speed", "inner_wall_speed", "support_speed", "internal_solid_infill_speed",
            "top_surface_speed"}},
        {KeyAction::Perimeters, {"wall_loops", "alternate_extra_wall", "top_one_wall_type", "min_width_top_surface",
            "only_one_wall_first_layer", "extra_perimeters_on_overhangs", "detect_overhang_wall",
            "initial_layer_line_width", "inner_wall_line_width", "infill_wall_overlap",
            "top_bottom_infill_wall_overlap", "seam_gap", "role_based_wipe_speed", "wipe_on_loops", "wipe_speed"}},
        {KeyAction::Slice, {"small_area_infill_flow_compensation_model"}},
        {KeyAction::Perimeters, {"gap_infill_speed", "filter_out_gap_fill"}},
        {KeyAction::Slice, {"layer_height", "dithering_z_step_size", "dithering_local_z_mode",
            "dithering_local_z_whole_objects", "dithering_local_z_direct_multicolor",
            "dithering_step_painted_zones_only", "mixed_filament_component_bias_enabled",
            "mixed_filament_region_collapse", "mmu_segmented_region_max_width",
            "mmu_segmented_region_interlocking_depth", "raft_layers", "raft_contact_distance",
            "slice_closing_radius", "slicing_mode", "slowdown_for_curled_perimeters", "make_overhang_printable",
            "make_overhang_printable_angle", "make_overhang_printable_hole_size", "interlocking_beam",
            "interlocking_orientation", "interlocking_beam_layer_count", "interlocking_depth",
            "interlocking_boundary_avoidance", "interlocking_beam_width", "mixed_filament_gradient_mode",
            "mixed_filament_height_lower_bound", "mixed_filament_height_upper_bound",
            "mixed_filament_advanced_dithering", "mixed_filament_surface_indentation", "mixed_filament_definitions",
            "elefant_foot_compensation", "elefant_foot_compensation_layers", "support_top_z_distance",
            "support_bottom_z_distance", "xy_hole_compensation", "xy_contour_compensation", "support_type",
            "bridge_no_support", "max_bridge_length", "support_interface_top_layers",
            "support_critical_regions_only", "hole_to_polyhole", "hole_to_polyhole_threshold",
            "hole_to_polyhole_twisted"}},
        {KeyAction::EnableSupport, {"enable_support"}},
        {KeyAction::Support, {"support_angle", "support_on_build_plate_only", "support_remove_small_overhang",
            "enforce_support_layers", "support_filament", "support_line_width", "support_interface_bottom_layers",
            "support_interface_pattern", "support_interface_loop_pattern", "support_interface_filament",
            "support_interface_not_for_body", "support_interface_spacing", "support_interface_min_area",
            "support_bottom_interface_spacing", "support_base_pattern", "support_style",
            "support_object_xy_distance", "support_object_first_layer_gap", "support_base_pattern_spacing",
            "support_expansion", "support_threshold_angle", "support_threshold_overlap", "support_ironing",
            "support_ironing_pattern", "support_ironing_flow", "support_ironing_spacing", "raft_expansion",
            "raft_first_layer_density", "raft_first_layer_expansion", "tree_support_adaptive_layer_height",
            "tree_support_auto_brim", "tree_support_brim_width", "tree_support_top_rate",
            "tree_support_branch_distance", "tree_support_branch_distance_organic", "tree_support_tip_diameter",
            "tree_support_branch_diameter", "tree_support_branch_diameter_organic",
            "tree_support_branch_diameter_angle", "tree_support_branch_angle", "tree_support_branch_angle_organic",
            "tree_support_angle_slow", "tree_support_wall_count", "tree_support_transition_layers",
            "support_transition_perimeter", "support_transition_speed", "support_transition_flow_ratio"}},
        {KeyAction::Slice, {"bottom_shell_layers", "top_shell_layers", "bottom_color_penetration_layers",
            "top_color_penetration_layers"}},
        {KeyAction::PrepareInfill, {"interface_shells", "infill_multiline", "infill_combination",
            "infill_combination_max_layer_height", "bottom_shell_thickness", "top_shell_thickness",
            "minimum_sparse_infill_area", "sparse_infill_filament", "solid_infill_filament",
            "sparse_infill_line_width", "skin_infill_line_width", "skeleton_infill_line_width", "infill_direction",
            "solid_infill_direction", "align_infill_direction_to_model", "extra_solid_infills",
            "ensure_vertical_shell_thickness", "bridge_angle", "internal_bridge_angle", "bridge_density",
            "internal_bridge_density"}},
        {KeyAction::Infill, {"top_surface_pattern", "bottom_surface_pattern", "internal_solid_infill_pattern",
            "external_fill_link_max_length", "infill_anchor", "infill_anchor_max", "top_surface_line_width",
            "top_surface_density", "bottom_surface_density", "small_area_infill_flow_compensation",
            "lateral_lattice_angle_1", "lateral_lattice_angle_2", "infill_overhang_angle"}},
        {KeyAction::PrepareInfill, {"sparse_infill_pattern", "symmetric_infill_y_axis", "infill_shift_step",
            "sparse_infill_rotate_template", "solid_infill_rotate_template", "skeleton_infill_density",
            "skin_infill_density", "infill_lock_depth", "skin_infill_depth"}},
        {KeyAction::Density, {"sparse_infill_density"}},
        {KeyAction::PerimetersPrepare, {"internal_solid_infill_line_width"}},
        {KeyAction::PerimetersSupport, {"outer_wall_line_width", "wall_filament", "fuzzy_skin",
            "fuzzy_skin_thickness", "fuzzy_skin_point_distance", "fuzzy_skin_first_layer", "fuzzy_skin_mode",
            "fuzzy_skin_noise_type", "fuzzy_skin_scale", "fuzzy_skin_octaves", "fuzzy_skin_persistence",
            "overhang_reverse", "overhang_reverse_internal_only", "overhang_reverse_threshold", "wall_direction",
            "enable_overhang_speed", "detect_thin_wall", "precise_outer_wall"}},
        {KeyAction::BridgeFlow, {"bridge_flow", "internal_bridge_flow"}},
        {KeyAction::Slice, {"wall_generator", "wall_transition_length", "wall_transition_filter_deviation",
            "wall_transition_angle", "wall_distribution_count", "min_feature_size", "min_length_factor",
            "min_bead_width"}},
        {KeyAction::GCodeOnly, {"seam_position", "seam_slope_type", "seam_slope_conditional",
            "scarf_angle_threshold", "scarf_overhang_threshold", "scarf_joint_speed", "scarf_joint_flow_ratio",
            "seam_slope_start_height", "seam_slope_entire_loop", "seam_slope_min_length", "seam_slope_steps",
            "seam_slope_inner_walls", "support_interface_speed", "overhang_1_4_speed", "overhang_2_4_speed",
            "overhang_3_4_speed", "overhang_4_4_speed", "bridge_speed", "internal_bridge_speed", "bed_mesh_min",
            "bed_mesh_max", "adaptive_bed_mesh_margin", "bed_mesh_probe_distance"}},
        {KeyAction::WipeTower, {"flush_into_infill", "flush_into_objects", "flush_into_support",
            "dithering_local_z_infill"}},
    };
    // clang-format on
    return groups;
}

const KeyGroup *find_key_group(const std::string &key)
{
    for (const KeyGroup &g : key_groups())
        for (const char *k : g.keys)
            if (key == k)
                return &g;
    return nullptr;
}

// One pattern grid for every layer of the object: a box centred on the origin
// that holds the object (and this layer, should it stick out).
BoundingBox object_fill_box(const PrintObject &object, const Layer &layer)
{
    const std::array<coord_t, 3> &size = object.size();
    const coord_t half = std::max(size[0], size[1]) / 2 + 1;
    BoundingBox box(Point(-half, -half), Point(half, half));
    for (const ExPolygon &island : layer.sliced_polygons)
        box.merge(island.contour.points);
    return box;
}

} // namespace

ObjectStepFunctions default_object_step_functions()
{
    ObjectStepFunctions f;
    f.slice = [](PrintObject &object) { return slice_object_layers(object); };
    f.make_perimeters = [](Layer &layer) { make_perimeters(layer); };
    f.make_fills = [](Layer &layer) {
        const PrintObject *object = layer.object();
        if (object == nullptr) {
            make_fills(layer);
            return;
        }
        make_fills(layer, object_fill_box(*object, layer), &object->adaptive_octrees(), object->lightning_generator());
    };
    return f;
}

PrintObject::PrintObject(Print *print, const ModelObject *model_object, const Transform3d &trafo,
                         PrintInstances instances)
    : m_print(print), m_model_object(model_object), m_trafo(trafo)
{
    if (print == nullptr || model_object == nullptr || instances.empty())
        throw InvalidArgument("Creating a print object failed: no print, model object or instance");
    const BoundingBox3d box = model_parts_box(*model_object, trafo);
    const Vector3d center = box.center();
    m_center_offset = Point(coord_t(center.x() / SCALE_UNIT_MM()), coord_t(center.y() / SCALE_UNIT_MM()));
    const Vector3d size = box.size();
    m_size = {coord_t(size.x() / SCALE_UNIT_MM()), coord_t(size.y() / SCALE_UNIT_MM()),
              coord_t(size.z() / SCALE_UNIT_MM())};
    m_max_z = double(coord_t(model_object->instance_bounding_box(0, false).max.z() / SCALE_UNIT_MM()));
    m_layer_context.object = this;
    m_layer_context.object_id = this->id();
    m_layer_context.object_config = &m_config;
    m_layer_context.print_config = &print->config();
    m_layer_context.regions = &m_region_ptrs;
    this->assign_instances(std::move(instances));
}

PrintObject::~PrintObject()
{
    m_support_layers.clear();
    m_layers.clear();
}

int PrintObject::assign_instances(PrintInstances instances)
{
    for (PrintInstance &pi : instances) {
        pi.shift.x += m_center_offset.x;
        pi.shift.y += m_center_offset.y;
    }
    bool equal = instances.size() == m_instances.size();
    for (size_t i = 0; equal && i < instances.size(); ++i)
        equal = instances[i].model_instance == m_instances[i].model_instance &&
                instances[i].shift.x == m_instances[i].shift.x && instances[i].shift.y == m_instances[i].shift.y;
    if (equal)
        return apply_status_unchanged;
    int status = apply_status_changed;
    const bool tree = m_config.support_type.value == stTreeAuto || m_config.support_type.value == stTree;
    if ((tree && this->invalidate_step(posSupportMaterial)) ||
        m_print->invalidate_steps({psSkirtBrim, psGCodeExport}) ||
        (instances.size() != m_instances.size() && m_print->invalidate_step(psWipeTower)))
        status = apply_status_invalidated;
    m_instances = std::move(instances);
    for (PrintInstance &pi : m_instances)
        pi.print_object = this;
    this->number_instances(0);
    return status;
}

void PrintObject::number_instances(size_t first)
{
    for (size_t i = 0; i < m_instances.size(); ++i) {
        m_instances[i].index_in_object = i;
        m_instances[i].index_in_print = first + i;
    }
}

void PrintObject::set_region_configs(const std::vector<PrintRegionConfig> &configs)
{
    PrintObjectRegions plan;
    for (size_t i = 0; i < configs.size(); ++i)
        plan.all_regions.push_back(std::make_unique<PrintRegion>(configs[i], int(i)));
    this->set_region_plan(std::move(plan));
}

void PrintObject::set_region_plan(PrintObjectRegions plan)
{
    this->clear_layers();
    m_region_plan = std::move(plan);
    m_region_ptrs = m_region_plan.region_pointers();
    m_slicing_params.initialized = false;
}

Transform3d PrintObject::trafo_centered() const
{
    Transform3d t = m_trafo;
    t.pretranslate(Vector3d(-unscale(m_center_offset.x), -unscale(m_center_offset.y), 0.));
    return t;
}

void PrintObject::refresh_slicing_parameters()
{
    if (m_slicing_params.initialized)
        return;
    const double height = model_parts_box(*m_model_object, m_trafo).size().z();
    m_slicing_params = make_object_slicing_params(m_print->config(), m_config, height, this->object_filaments());
}

std::vector<unsigned int> PrintObject::object_filaments() const
{
    const size_t n = m_print->config().filament_diameter.values.size();
    const bool brim = m_print->any_object_has_brim();
    std::vector<unsigned int> out;
    out.reserve(3 * m_region_plan.all_regions.size());
    for (const auto &r : m_region_plan.all_regions)
        collect_region_filaments(r->config(), n, brim, out);
    for (const ModelVolume *v : m_model_object->volumes)
        for (int f : v->get_painted_extruders())
            if (f >= 1)
                out.push_back(unsigned(f - 1));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

Layer *PrintObject::add_layer(int id, double height, double print_z, double slice_z)
{
    auto layer = std::make_unique<Layer>(size_t(id), m_layer_context, height, print_z, slice_z);
    for (const PrintRegion *r : m_region_ptrs)
        layer->add_region(r);
    if (!m_layers.empty()) {
        layer->lower_layer = m_layers.back().get();
        m_layers.back()->upper_layer = layer.get();
    }
    m_layers.push_back(std::move(layer));
    return m_layers.back().get();
}

void PrintObject::clear_layers()
{
    this->clear_support_layers();
    m_layers.clear();
}

void PrintObject::set_layers(std::vector<std::unique_ptr<Layer>> layers)
{
    for (const auto &l : layers)
        if (!l || l->region_count() != m_region_plan.all_regions.size())
            throw InvalidArgument(
                "Taking over sliced layers failed: a layer does not hold one region per object region");
    m_layers = std::move(layers);
    for (size_t i = 0; i < m_layers.size(); ++i) {
        m_layers[i]->set_id(i);
        m_layers[i]->lower_layer = i > 0 ? m_layers[i - 1].get() : nullptr;
        m_layers[i]->upper_layer = i + 1 < m_layers.size() ? m_layers[i + 1].get() : nullptr;
        m_layers[i]->backup_raw_slices();
    }
    m_typed_slices = false;
}

SupportLayer *PrintObject::add_support_layer(int id, size_t /*interface_id*/, double height, double print_z)
{
    m_support_layers.push_back(std::make_unique<SupportLayer>(size_t(id), m_layer_context, height, print_z, -1.));
    return m_support_layers.back().get();
}

void PrintObject::clear_support_layers() { m_support_layers.clear(); }

namespace {
template<typename LayerT> size_t first_not_below(const std::vector<std::unique_ptr<LayerT>> &layers, double z)
{
    return size_t(std::lower_bound(layers.begin(), layers.end(), z,
                                   [](const std::unique_ptr<LayerT> &l, double v) { return l->print_z < v; }) -
                  layers.begin());
}
} // namespace

const Layer *PrintObject::get_layer_at_print_z(double print_z) const
{
    const auto &layers = this->layer_list();
    const size_t i = first_not_below(layers, print_z);
    return i < layers.size() && layers[i]->print_z == print_z ? layers[i].get() : nullptr;
}

const Layer *PrintObject::get_layer_at_print_z(double print_z, double epsilon) const
{
    const auto &layers = this->layer_list();
    const size_t i = first_not_below(layers, print_z - epsilon);
    return i < layers.size() && layers[i]->print_z <= print_z + epsilon ? layers[i].get() : nullptr;
}

const Layer *PrintObject::get_first_layer_below_print_z(double print_z, double epsilon) const
{
    const int count = this->count_layers_below_print_z(print_z, epsilon);
    return count > 0 ? this->layer_list()[size_t(count - 1)].get() : nullptr;
}

int PrintObject::count_layers_below_print_z(double print_z, double epsilon) const
{
    const size_t i = first_not_below(this->layer_list(), print_z + epsilon);
    return i == 0 ? -1 : int(i);
}

const Layer *PrintObject::get_layer_at_bottom_z(double bottom_z, double epsilon) const
{
    for (const auto &l : this->layer_list()) {
        const double bottom = l->print_z - l->height;
        if (bottom > bottom_z - epsilon)
            return bottom < bottom_z + epsilon ? l.get() : nullptr;
    }
    return nullptr;
}

const SupportLayer *PrintObject::get_support_layer_at_print_z(double print_z, double epsilon) const
{
    const auto &layers = this->support_layer_list();
    const size_t i = first_not_below(layers, print_z - epsilon);
    return i < layers.size() && layers[i]->print_z <= print_z + epsilon ? layers[i].get() : nullptr;
}

// ---- step states ----

bool PrintObject::set_started(PrintObjectStep step)
{
    // The memory question may block until answered; never under the lock.
    m_print->check_memory();
    std::lock_guard<std::mutex> lock(m_print->state_mutex());
    if (m_print->canceled())
        throw CanceledException();
    return m_state.start(step);
}

uint64_t PrintObject::set_done(PrintObjectStep step)
{
    uint64_t stamp = 0;
    bool dropped = false;
    {
        std::lock_guard<std::mutex> lock(m_print->state_mutex());
        if (m_print->canceled())
            throw CanceledException();
        dropped = m_state.finish(step, stamp);
    }
    if (dropped)
        m_print->status_update_warnings(int(step), 0, std::string(), this, 0);
    return stamp;
}

bool PrintObject::is_step_done(PrintObjectStep step) const
{
    std::lock_guard<std::mutex> lock(m_print->state_mutex());
    return m_state.is_done(step);
}

StepStateRecord PrintObject::step_state(PrintObjectStep step) const
{
    std::lock_guard<std::mutex> lock(m_print->state_mutex());
    return m_state.record(step);
}

void PrintObject::active_step_add_warning(int level, const std::string &message, int message_id)
{
    StepWarningResult result;
    {
        std::lock_guard<std::mutex> lock(m_print->state_mutex());
        result = m_state.add_warning_to_active_step(level, message, message_id);
    }
    if (result.step < 0)
        BOOST_LOG_TRIVIAL(warning) << "Object warning raised while no object step runs: " << message;
    else if (result.report)
        m_print->status_update_warnings(result.step, level, message, this, message_id);
}

// ---- invalidation ----

std::vector<PrintObjectStep> PrintObject::dependent_steps(PrintObjectStep step)
{
    std::array<bool, size_t(posCount)> seen{};
    std::vector<PrintObjectStep> todo = direct_dependents(step);
    while (!todo.empty()) {
        const PrintObjectStep s = todo.back();
        todo.pop_back();
        if (seen[size_t(s)])
            continue;
        seen[size_t(s)] = true;
        for (PrintObjectStep d : direct_dependents(s))
            todo.push_back(d);
    }
    std::vector<PrintObjectStep> out;
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i] && PrintObjectStep(i) != step)
            out.push_back(PrintObjectStep(i));
    return out;
}

bool PrintObject::reset_steps(const std::vector<PrintObjectStep> &steps)
{
    const PrintBase::CancelCallback cancel = m_print->cancel_callback();
    bool changed = false;
    for (PrintObjectStep s : steps)
        changed |= m_state.reset(s);
    if (changed) {
        if (cancel)
            cancel();
        m_state.clear_active_step();
    }
    for (PrintObjectStep s : steps)
        m_state.mark_warnings_not_current(s);
    return changed;
}

bool PrintObject::invalidate_steps(const std::vector<PrintObjectStep> &steps)
{
    bool changed = false;
    for (PrintObjectStep s : steps)
        changed |= this->invalidate_step(s);
    return changed;
}

bool PrintObject::invalidate_step(PrintObjectStep step)
{
    const std::vector<PrintObjectStep> deps = dependent_steps(step);
    bool changed = this->reset_steps({step});
    if (!deps.empty())
        changed |= this->reset_steps(deps);
    bool skirt = feeds_skirt_brim(step);
    for (PrintObjectStep d : deps)
        skirt |= feeds_skirt_brim(d);
    if (skirt)
        changed |= m_print->invalidate_steps({psSkirtBrim});
    if (step == posSlice || step == posSupportMaterial)
        m_slicing_params.initialized = false;
    changed |= m_print->invalidate_step(psWipeTower);
    changed |= m_print->invalidate_step(psGCodeExport);
    return changed;
}

bool PrintObject::invalidate_all_steps()
{
    std::vector<PrintObjectStep> all;
    for (int s = 0; s < int(posCount); ++s)
        all.push_back(PrintObjectStep(s));
    bool changed = this->reset_steps(all);
    changed |= m_print->invalidate_all_steps();
    m_slicing_params.initialized = false;
    return changed;
}

bool PrintObject::invalidate_by_changed_keys(const ConfigBase &old_config, const ConfigBase &new_config,
                                             const std::vector<std::string> &keys)
{
    if (keys.empty())
        return false;
    std::vector<PrintObjectStep> steps;
    bool changed = false;
    const bool support_gap = m_config.support_top_z_distance.value > 0;
    for (const std::string &key : keys) {
        const KeyGroup *group = find_key_group(key);
        if (group == nullptr) {
            this->invalidate_all_steps();
            changed = true;
            continue;
        }
        switch (group->action) {
        case KeyAction::Support:
            steps.push_back(posSupportMaterial);
            if (key == "brim_type" &&
                (option_text(old_config, key) == "outer_only" || option_text(new_config, key) == "outer_only"))
                steps.push_back(posPerimeters);
            break;
        case KeyAction::Perimeters: steps.push_back(posPerimeters); break;
        case KeyAction::Slice: steps.push_back(posSlice); break;
        case KeyAction::EnableSupport:
            steps.push_back(posSupportMaterial);
            if (m_config.support_top_z_distance.value == 0.)
                steps.push_back(posSlice);
            break;
        case KeyAction::PrepareInfill: steps.push_back(posPrepareInfill); break;
        case KeyAction::Infill: steps.push_back(posInfill); break;
        case KeyAction::Density:
            steps.push_back(posPrepareInfill);
            if (near_solid_or_empty(option_float(old_config, key)) ||
                near_solid_or_empty(option_float(new_config, key)))
                steps.push_back(posPerimeters);
            break;
        case KeyAction::PerimetersPrepare:
            steps.push_back(posPerimeters);
            steps.push_back(posPrepareInfill);
            break;
        case KeyAction::PerimetersSupport:
            steps.push_back(posPerimeters);
            steps.push_back(posSupportMaterial);
            if (key == "wall_filament" && m_print->config().dithering_local_z_mode.value &&
                m_print->config().dithering_local_z_whole_objects.value)
                steps.push_back(posSlice);
            break;
        case KeyAction::BridgeFlow:
            if (support_gap) {
                steps.push_back(posPerimeters);
                steps.push_back(posInfill);
                steps.push_back(posSupportMaterial);
            }
            break;
        case KeyAction::GCodeOnly: changed |= m_print->invalidate_step(psGCodeExport); break;
        case KeyAction::WipeTower:
            changed |= m_print->invalidate_step(psWipeTower);
            changed |= m_print->invalidate_step(psGCodeExport);
            break;
        }
    }
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    for (PrintObjectStep s : steps)
        changed |= this->invalidate_step(s);
    return changed;
}

// ---- drivers ----

template<typename Fn> void PrintObject::for_each_layer_parallel(Fn &&fn)
{
    if (m_layers.empty())
        return;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, m_layers.size(), 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t i = range.begin(); i < range.end(); ++i) {
            m_print->throw_if_canceled();
            fn(i);
        }
    });
}

void PrintObject::run_layer_step(PrintObjectStep step, int percent, const char *status, const char *start_log,
                                 const char *end_log, const std::function<void(Layer &)> &work)
{
    if (this->skip_step_as_shared(step) || !this->set_started(step))
        return;
    if (status != nullptr)
        m_print->set_status(percent, translate_text(status));
    BOOST_LOG_TRIVIAL(debug) << start_log;
    this->for_each_layer_parallel([&](size_t i) { work(*m_layers[i]); });
    m_print->throw_if_canceled();
    BOOST_LOG_TRIVIAL(debug) << end_log;
    this->set_done(step);
}

void PrintObject::restore_untyped_slices()
{
    for (auto &layer : m_layers) {
        layer->restore_raw_slices();
        m_print->throw_if_canceled();
    }
}

void PrintObject::slice()
{
    if (this->skip_step_as_shared(posSlice))
        return;
    if (!this->set_started(posSlice))
        return;
    m_print->set_status(5, translate_text("Slicing mesh"), PrintBase::SlicingStatus::ReloadScene);
    this->clear_layers();
    const auto &fn = m_print->object_step_functions().slice;
    if (!fn)
        throw LogicError("Slicing an object failed: no slicing function is installed");
    this->set_layers(fn(*this));
    m_print->throw_if_canceled();
    this->set_done(posSlice);
}

void PrintObject::generate_walls()
{
    this->slice();
    if (this->skip_step_as_shared(posPerimeters) || !this->set_started(posPerimeters))
        return;
    m_print->set_status(15, translate_text("Generating walls"));
    BOOST_LOG_TRIVIAL(info) << "Generating walls..." << memory_info_string();
    // Walls are always built from the slices as sliced.
    if (m_typed_slices) {
        this->restore_untyped_slices();
        m_typed_slices = false;
    }
    const auto &fn = m_print->object_step_functions().make_perimeters;
    if (!fn)
        throw LogicError("Generating walls failed: no wall function is installed");
    BOOST_LOG_TRIVIAL(debug) << "Generating perimeters in parallel - start";
    this->for_each_layer_parallel([&](size_t i) { fn(*m_layers[i]); });
    m_print->throw_if_canceled();
    BOOST_LOG_TRIVIAL(debug) << "Generating perimeters in parallel - end";
    this->set_done(posPerimeters);
}

void PrintObject::estimate_overhang_curling()
{
    if (this->skip_step_as_shared(posOverhangEstimation) || !this->set_started(posOverhangEstimation))
        return;
    // The curl estimate itself lives with the brims; the step keeps its place
    // so that its invalidation follows the walls.
    BOOST_LOG_TRIVIAL(debug) << "Overhang curl estimation: nothing to estimate for this object";
    this->set_done(posOverhangEstimation);
}

void PrintObject::prepare_fill_surfaces()
{
    if (this->skip_step_as_shared(posPrepareInfill) || !this->set_started(posPrepareInfill))
        return;
    m_print->set_status(25, translate_text("Generating infill regions"));
    if (m_typed_slices)
        this->restore_untyped_slices();
    this->detect_solid_surfaces();
    m_print->throw_if_canceled();
    BOOST_LOG_TRIVIAL(info) << "Preparing fill surfaces..." << memory_info_string();
    for (auto &layer : m_layers)
        for (const auto &region : layer->regions()) {
            region->normalize_fill_surface_kinds();
            m_print->throw_if_canceled();
        }
    this->discover_vertical_shells();
    m_print->throw_if_canceled();
    this->discover_horizontal_shells();
    m_print->throw_if_canceled();
    this->process_external_surfaces();
    m_print->throw_if_canceled();
    this->bridge_over_infill();
    m_print->throw_if_canceled();
    this->apply_infill_combination();
    m_print->throw_if_canceled();
    this->prepare_adaptive_octrees();
    m_print->throw_if_canceled();
    this->set_done(posPrepareInfill);
}

void PrintObject::prepare_adaptive_octrees()
{
    m_octrees = FillAdaptive::OctreePair();
    const auto [adaptive_spacing, support_spacing] =
        FillAdaptive::octree_line_spacings(m_region_ptrs, m_layers, m_print->config());
    if ((adaptive_spacing == 0. && support_spacing == 0.) || m_layers.empty())
        return;
    BOOST_LOG_TRIVIAL(debug) << "Building the adaptive infill octrees of object \"" << m_model_object->name << "\"";
    // The mesh as sliced (the layers' frame), turned into the octree's frame.
    indexed_triangle_set mesh = m_model_object->raw_indexed_triangle_set();
    const Matrix3d to_octree = FillAdaptive::rotation_to_octree().toRotationMatrix();
    Transform3d placed = this->trafo_centered();
    placed.prerotate(to_octree);
    its_transform(mesh, placed, true);
    if (mesh.vertices.empty())
        return;
    // Internal overhangs: solid infill resting on sparse infill or on nothing
    // solid below; the support cubic octree refines under them.
    std::vector<Vector3d> overhangs;
    if (support_spacing > 0.)
        for (size_t i = 1; i < m_layers.size(); ++i) {
            const Layer &layer = *m_layers[i];
            const Layer &below = *m_layers[i - 1];
            for (size_t r = 0; r < layer.region_count(); ++r) {
                ExPolygons solid, sparse_below;
                for (const Surface &s : layer.get_region(r)->fill_surfaces)
                    if (s.surface_type == SurfaceKind::InternalSolid || s.surface_type == SurfaceKind::InternalBridge ||
                        s.surface_type == SurfaceKind::Top)
                        solid.push_back(s.expolygon);
                if (r < below.region_count())
                    for (const Surface &s : below.get_region(r)->fill_surfaces)
                        if (s.surface_type == SurfaceKind::Internal || s.surface_type == SurfaceKind::InternalVoid)
                            sparse_below.push_back(s.expolygon);
                if (solid.empty() || sparse_below.empty())
                    continue;
                const ExPolygons over = expolygons_intersection(solid, sparse_below);
                for (const Vector3d &p : triangulate_expolygons_3d(over, layer.print_z - layer.height))
                    overhangs.push_back(to_octree * p);
            }
            m_print->throw_if_canceled();
        }
    if (support_spacing > 0.)
        m_octrees.support = FillAdaptive::make_octree(mesh, overhangs, support_spacing, true);
    m_print->throw_if_canceled();
    if (adaptive_spacing > 0.)
        m_octrees.adaptive = FillAdaptive::make_octree(mesh, overhangs, adaptive_spacing, false);
    m_print->throw_if_canceled();
}

void PrintObject::infill()
{
    this->prepare_fill_surfaces();
    if (this->skip_step_as_shared(posInfill))
        return;
    const auto &fn = m_print->object_step_functions().make_fills;
    if (!fn)
        throw LogicError("Generating infill failed: no infill function is installed");
    if (!this->is_step_done(posInfill))
        this->make_lightning_generator();
    this->run_layer_step(posInfill, 35, "Generating infill toolpath", "Filling layers in parallel - start",
                         "Filling layers in parallel - end", fn);
}

void PrintObject::make_lightning_generator()
{
    m_lightning_generator.reset();
    for (const PrintRegion *region : m_region_ptrs) {
        const PrintRegionConfig &cfg = region->config();
        if (cfg.sparse_infill_pattern.value != ipLightning || !(cfg.sparse_infill_density.value > 0.))
            continue;
        std::vector<const Layer *> layers;
        layers.reserve(m_layers.size());
        for (const auto &layer : m_layers)
            layers.push_back(layer.get());
        m_lightning_generator = FillLightning::make_generator(layers, cfg, m_config, m_print->config(),
                                                              [this] { m_print->throw_if_canceled(); });
        return;
    }
}

void PrintObject::ironing()
{
    this->run_layer_step(posIroning, 0, nullptr, "Ironing in parallel - start", "Ironing in parallel - end",
                         [this](Layer &layer) { make_ironing(layer, object_fill_box(*this, layer)); });
}

SupportNecessity PrintObject::is_support_necessary()
{
    // The answer needs the tree-support overhang detection; until it exists
    // the least this step can compute is "not needed", said out loud.
    BOOST_LOG_TRIVIAL(info) << "Support necessity of object \"" << m_model_object->name
                            << "\": not checked (no overhang detection available); reporting not needed";
    return SupportNecessity::NotNeeded;
}

void PrintObject::generate_support_material()
{
    if (this->skip_step_as_shared(posSupportMaterial) || !this->set_started(posSupportMaterial))
        return;
    this->clear_support_layers();
    const bool wanted = m_config.enable_support.value || m_config.enforce_support_layers.value > 0;
    if (!wanted && !m_print->no_check()) {
        m_print->set_status(50, translate_text("Checking support necessity"));
        const auto t0 = std::chrono::steady_clock::now();
        const SupportNecessity need = this->is_support_necessary();
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0);
        BOOST_LOG_TRIVIAL(info) << "is_support_necessary takes " << secs.count() << " secs.";
        if (need != SupportNecessity::NotNeeded) {
            const char *reason = need == SupportNecessity::FloatingRegions      ? "floating regions"
                                 : need == SupportNecessity::FloatingCantilever ? "floating cantilever"
                                                                                : "large overhangs";
            this->active_step_add_warning(0,
                                          "It seems object " + m_model_object->name + " has " + translate_text(reason) +
                                              ". Please re-orient the object or enable support generation.",
                                          support_necessity_message_id);
        }
    }
    if ((wanted && m_layers.size() >= 2) || (m_config.raft_layers.value > 0 && !m_layers.empty())) {
        m_print->set_status(50, translate_text("Generating support"));
        BOOST_LOG_TRIVIAL(warning) << "Support generation for object \"" << m_model_object->name
                                   << "\" is not available; the object is printed without supports";
        this->active_step_add_warning(1, "Supports of object " + m_model_object->name +
                                             " could not be generated: support generation is not available.");
        m_print->throw_if_canceled();
    }
    this->set_done(posSupportMaterial);
}

void PrintObject::detect_overhangs_for_lift()
{
    if (this->skip_step_as_shared(posDetectOverhangsForLift) || !this->set_started(posDetectOverhangsForLift))
        return;
    m_print->set_status(71, translate_text("Detect overhangs for auto-lift"));
    BOOST_LOG_TRIVIAL(debug) << "Auto-lift overhang detection: nothing detected for this object";
    m_print->throw_if_canceled();
    this->set_done(posDetectOverhangsForLift);
}

void PrintObject::simplify_extrusion_path()
{
    this->run_layer_step(posSimplifyWallPaths, 75, "Optimizing toolpath",
                         "Simplify extrusion path of object in parallel - start",
                         "Simplify wall extrusion path of object in parallel - end", [](Layer &layer) {
                             for (const auto &region : layer.regions())
                                 region->simplify_entity_collection(&region->perimeters);
                         });
    this->run_layer_step(posSimplifyInfillPaths, 75, "Optimizing toolpath",
                         "Simplify infill extrusion path of object in parallel - start",
                         "Simplify infill extrusion path of object in parallel - end", [](Layer &layer) {
                             for (const auto &region : layer.regions())
                                 region->simplify_entity_collection(&region->fills);
                         });
    // Support layers carry no paths until supports are generated.
    if (this->set_started(posSimplifySupportPaths)) {
        m_print->set_status(75, translate_text("Optimizing toolpath"));
        BOOST_LOG_TRIVIAL(debug) << "Simplify extrusion path of support in parallel - start";
        m_print->throw_if_canceled();
        BOOST_LOG_TRIVIAL(debug) << "Simplify extrusion path of support in parallel - end";
        this->set_done(posSimplifySupportPaths);
    }
}

// ---- shared slicing results ----

bool PrintObject::skip_step_as_shared(PrintObjectStep step)
{
    if (m_shared_object == nullptr)
        return false;
    if (this->set_started(step))
        this->set_done(step);
    return true;
}

void PrintObject::set_shared_object(PrintObject *other)
{
    if (other == nullptr || other == this || other->m_shared_object != nullptr)
        throw InvalidArgument("Sharing slicing results failed: the shared object must be another primary object");
    m_shared_object = other;
    BOOST_LOG_TRIVIAL(info) << "Lamvex::PrintObject::set_shared_object: this=" << this << ", found shared object from "
                            << other;
}

bool PrintObject::clear_shared_object()
{
    if (m_shared_object == nullptr)
        return false;
    BOOST_LOG_TRIVIAL(info) << "Lamvex::PrintObject::clear_shared_object: this=" << this
                            << ", clear previous shared object data " << m_shared_object;
    // The borrowed lists belong to the shared object; this object's own lists
    // were released when it took them.
    m_shared_object = nullptr;
    bool changed = false;
    for (int s = 0; s < int(posCount); ++s)
        changed |= m_state.reset(PrintObjectStep(s));
    if (changed) {
        for (int s = 0; s < int(posCount); ++s)
            m_state.mark_warnings_not_current(PrintObjectStep(s));
        m_state.clear_active_step();
    }
    m_slicing_params.initialized = false;
    return changed;
}

void PrintObject::copy_layers_from_shared_object()
{
    if (m_shared_object == nullptr)
        return;
    m_support_layers.clear();
    m_layers.clear();
    m_octrees = FillAdaptive::OctreePair();
    m_lightning_generator.reset();
    m_typed_slices = m_shared_object->m_typed_slices;
    BOOST_LOG_TRIVIAL(info) << "Lamvex::PrintObject::copy_layers_from_shared_object: this=" << this
                            << ", copied layers from object " << m_shared_object;
}

namespace {

// Relative precision of volume transformations that count as equal.
constexpr double volume_trafo_relative_precision = 1e-12;

bool matrices_near_equal(const Transform3d &a, const Transform3d &b)
{
    const auto &ma = a.matrix();
    const auto &mb = b.matrix();
    const double difference = (ma - mb).squaredNorm();
    const double smaller = std::min(ma.squaredNorm(), mb.squaredNorm());
    return difference <= volume_trafo_relative_precision * volume_trafo_relative_precision * smaller;
}

// Both hold "extruder" with equal values, or neither holds it.
bool same_extruder_setting(const ModelConfig &a, const ModelConfig &b)
{
    const ConfigOption *oa = a.option("extruder");
    const ConfigOption *ob = b.option("extruder");
    if ((oa == nullptr) != (ob == nullptr))
        return false;
    return oa == nullptr || oa->getInt() == ob->getInt();
}

} // namespace

bool print_objects_equivalent(const PrintObject &a, const PrintObject &b)
{
    // Exact: a NaN entry never matches.
    const auto &ta = a.trafo().matrix();
    const auto &tb = b.trafo().matrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(ta(r, c) == tb(r, c)))
                return false;
    const ModelObject &ma = *a.model_object();
    const ModelObject &mb = *b.model_object();
    if (ma.volumes.size() != mb.volumes.size())
        return false;
    if (!same_extruder_setting(ma.config, mb.config))
        return false;
    for (size_t i = 0; i < ma.volumes.size(); ++i) {
        const ModelVolume &va = *ma.volumes[i];
        const ModelVolume &vb = *mb.volumes[i];
        if (va.type() != vb.type() || va.mesh_ptr() != vb.mesh_ptr())
            return false;
        if (!matrices_near_equal(va.get_transformation(), vb.get_transformation()))
            return false;
        if (!same_extruder_setting(va.config, vb.config))
            return false;
        if (va.paint_supports.data() != vb.paint_supports.data() || va.paint_seam.data() != vb.paint_seam.data() ||
            va.paint_color.data() != vb.paint_color.data() || va.paint_fuzzy_skin.data() != vb.paint_fuzzy_skin.data())
            return false;
        if (!(va.config == vb.config))
            return false;
    }
    return ma.config == mb.config;
}

} // namespace Lamvex
