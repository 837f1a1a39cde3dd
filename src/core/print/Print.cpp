#include "core/print/Print.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <boost/filesystem/operations.hpp>
#include <boost/log/trivial.hpp>
#include <tbb/parallel_for.h>

#include "core/gcode/GCodeProcessor.hpp"
#include "core/model/Translate.hpp"
#include "core/print/ObjectConfig.hpp"
#include "core/print/PrintValidation.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"
#include "core/utils/Thread.hpp"

namespace Lamvex {

namespace {

// Print heights closer than this are one layer of the file (mm).
constexpr double print_layer_merge_tolerance_mm = 1e-4;

// The index of the print layer (all objects' layers and support layers merged
// by height) that starts at `bottom_z`: the number of layers below it.
size_t print_layer_index_at(const Print &print, double bottom_z)
{
    std::vector<double> heights;
    for (size_t i = 0; i < print.num_objects(); ++i) {
        const PrintObject &object = *print.get_object(i);
        for (const auto &layer : object.layers())
            heights.push_back(layer->print_z);
        for (size_t k = 0; k < object.support_layer_count(); ++k)
            heights.push_back(object.get_support_layer(k)->print_z);
    }
    std::sort(heights.begin(), heights.end());
    size_t count = 0;
    double last = -1.;
    for (double z : heights) {
        if (z > bottom_z + print_layer_merge_tolerance_mm)
            break;
        if (count == 0 || z > last + print_layer_merge_tolerance_mm) {
            ++count;
            last = z;
        }
    }
    return count;
}
constexpr const char *empty_print_message =
    "The print is empty. The model is not printable with current print settings.";
constexpr const char *gcode_extension = ".gcode";

// Print-wide options that change how objects are cut into layers or walled:
// every object starts again from slicing.
const std::vector<std::string> &object_slicing_keys()
{
    // clang-format off
    static const std::vector<std::string> keys = {
        "nozzle_diameter", "initial_layer_print_height", "max_layer_height", "min_layer_height", "resolution",
        "spiral_mode", "filament_shrink", "filament_shrinkage_compensation_z", "independent_support_layer_height",
        "small_area_infill_flow_compensation_model", "enable_arc_fitting", "enable_prime_tower",
        "filament_is_support", "filament_soluble", "mixed_color_layer_height_a", "mixed_color_layer_height_b",
        "dithering_z_step_size", "dithering_local_z_mode", "dithering_local_z_whole_objects",
        "dithering_local_z_direct_multicolor", "dithering_step_painted_zones_only"};
    // clang-format on
    return keys;
}

// Print-wide options read by the skirt and the brims.
const std::vector<std::string> &skirt_brim_keys()
{
    // clang-format off
    static const std::vector<std::string> keys = {
        "skirt_distance", "skirt_height", "skirt_loops", "single_loop_draft_shield", "min_skirt_length",
        "initial_layer_line_width", "printable_area", "bed_exclude_area"};
    // clang-format on
    return keys;
}

// Print-wide options the walls of every object read.
const std::vector<std::string> &object_wall_keys()
{
    // clang-format off
    static const std::vector<std::string> keys = {"initial_layer_line_width"};
    // clang-format on
    return keys;
}

// Print-wide options read by the tool plan and the wipe tower, named or by
// prefix.
const std::vector<std::string> &wipe_tower_keys()
{
    // clang-format off
    static const std::vector<std::string> keys = {
        "enable_tower_interface_features", "enable_tower_interface_cooldown_during_tower", "wiping_volumes_extruders",
        "prime_volume", "local_z_wipe_tower_purge_lines", "single_extruder_multi_material",
        "single_extruder_multi_material_priming", "purge_in_prime_tower", "enable_filament_ramming",
        "ramming_line_width_ratio", "filament_ramming_parameters", "filament_minimal_purge_on_wipe_tower",
        "filament_toolchange_delay", "parking_pos_retraction", "extra_loading_move", "ooze_prevention",
        "first_layer_print_sequence", "other_layers_print_sequence", "other_layers_print_sequence_nums",
        "filament_type", "filament_adhesiveness_category", "filament_grouping_mode", "manual_filament_change",
        "filament_diameter", "filament_max_volumetric_speed", "nozzle_temperature", "idle_temperature",
        "standby_temperature_delta", "enable_change_pressure_when_wiping", "ramming_pressure_advance_value",
        "mixed_filament_gradient_mode", "mixed_filament_height_lower_bound", "mixed_filament_height_upper_bound",
        "mixed_filament_advanced_dithering", "mixed_filament_pointillism_pixel_size",
        "mixed_filament_pointillism_line_gap", "mixed_filament_component_bias_enabled",
        "mixed_filament_surface_indentation", "mixed_filament_region_collapse", "mixed_filament_definitions",
        "dithering_local_z_infill"};
    // clang-format on
    return keys;
}

bool is_wipe_tower_key(const std::string &key)
{
    static const std::vector<std::string> prefixes = {
        "wipe_tower_",         "prime_tower_",       "flush_",          "filament_cooling_",   "filament_loading_",
        "filament_unloading_", "filament_stamping_", "filament_tower_", "filament_multitool_", "cooling_tube_"};
    const std::vector<std::string> &keys = wipe_tower_keys();
    if (std::find(keys.begin(), keys.end(), key) != keys.end())
        return true;
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&key](const std::string &p) { return key.compare(0, p.size(), p) == 0; });
}

bool is_listed(const std::vector<std::string> &keys, const std::string &key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}
} // namespace

Print::Print() : m_step_functions(default_object_step_functions()) {}

Print::~Print() { this->clear(); }

PrintObject *Print::add_object(const ModelObject *model_object, const std::vector<PrintRegionConfig> &region_configs)
{
    if (model_object == nullptr || model_object->instances.empty())
        throw InvalidArgument("Adding a print object failed: the model object has no instance");
    PrintInstances instances;
    for (const ModelInstance *mi : model_object->instances) {
        PrintInstance pi;
        pi.model_instance = mi;
        const Vector3d offset = mi->get_offset();
        pi.shift = Point(scaled(offset.x()), scaled(offset.y()));
        instances.push_back(pi);
    }
    // The object stands on z = 0 with its first instance's rotation and
    // scaling; the instances place it in XY.
    Transform3d trafo = model_object->instances.front()->transformation;
    trafo.translation() = Vector3d::Zero();
    trafo.pretranslate(Vector3d(0., 0., -model_object->raw_bounding_box().min.z()));
    m_objects.push_back(std::make_unique<PrintObject>(this, model_object, trafo, std::move(instances)));
    PrintObject *object = m_objects.back().get();
    object->set_config(m_default_object_config);
    if (region_configs.empty())
        object->set_region_plan(build_object_regions(*model_object, m_default_region_config, object->trafo_centered()));
    else
        object->set_region_configs(region_configs);
    return object;
}

std::vector<ObjectID> Print::print_object_ids() const
{
    std::vector<ObjectID> ids;
    ids.reserve(m_objects.size());
    for (const auto &o : m_objects)
        ids.push_back(o->id());
    return ids;
}

std::vector<const PrintRegion *> Print::print_regions() const
{
    std::vector<const PrintRegion *> out;
    for (const auto &o : m_objects)
        for (const PrintRegion *r : o->all_regions())
            out.push_back(r);
    return out;
}

Flow Print::brim_extrusion_flow() const
{
    const std::vector<const PrintRegion *> regions = this->print_regions();
    const PrintRegionConfig &region = regions.empty() ? m_default_region_config : regions.front()->config();
    const PrintObjectConfig &object = m_objects.empty() ? m_default_object_config : m_objects.front()->config();
    ConfigOptionFloatOrPercent width = m_config.initial_layer_line_width;
    if (!(width.value > 0))
        width = region.inner_wall_line_width;
    if (!(width.value > 0))
        width = object.line_width;
    const std::vector<double> &nozzles = m_config.nozzle_diameter.values;
    const int filament = region.wall_filament.value;
    const double nozzle = filament >= 1 && size_t(filament) <= nozzles.size() ? nozzles[size_t(filament - 1)]
                          : nozzles.empty()                                   ? 0.
                                                                              : nozzles.front();
    return Flow::new_from_config_width(FlowKind::InnerWall, width, float(nozzle),
                                       float(m_config.initial_layer_print_height.value));
}

bool Print::any_object_has_brim() const
{
    return std::any_of(m_objects.begin(), m_objects.end(),
                       [](const auto &o) { return object_config_has_brim(o->config(), *o->model_object()); });
}

void Print::clear()
{
    std::lock_guard<std::mutex> lock(this->state_mutex());
    this->invalidate_all_steps();
    m_objects.clear();
    m_model.clear_objects();
}

bool Print::set_started(PrintStep step)
{
    // The memory question may block; ask it before taking the lock, which
    // the GUI's step queries need.
    this->check_memory();
    std::lock_guard<std::mutex> lock(this->state_mutex());
    if (this->canceled())
        throw CanceledException();
    return m_state.start(step);
}

uint64_t Print::set_done(PrintStep step)
{
    this->check_memory();
    uint64_t stamp = 0;
    bool dropped = false;
    {
        std::lock_guard<std::mutex> lock(this->state_mutex());
        if (this->canceled())
            throw CanceledException();
        dropped = m_state.finish(step, stamp);
    }
    if (dropped)
        this->status_update_warnings(int(step), 0, std::string(), nullptr, 0);
    return stamp;
}

bool Print::is_step_done(PrintStep step) const
{
    std::lock_guard<std::mutex> lock(this->state_mutex());
    return m_state.is_done(step);
}

StepStateRecord Print::step_state(PrintStep step) const
{
    std::lock_guard<std::mutex> lock(this->state_mutex());
    return m_state.record(step);
}

bool Print::is_object_step_done(PrintObjectStep step) const
{
    if (m_objects.empty())
        return false;
    std::lock_guard<std::mutex> lock(this->state_mutex());
    for (const auto &o : m_objects)
        if (!o->m_state.is_done(step))
            return false;
    return true;
}

void Print::active_step_add_warning(int level, const std::string &message, int message_id)
{
    StepWarningResult result;
    {
        std::lock_guard<std::mutex> lock(this->state_mutex());
        result = m_state.add_warning_to_active_step(level, message, message_id);
    }
    if (result.step < 0)
        BOOST_LOG_TRIVIAL(warning) << "Print warning raised while no print step runs: " << message;
    else if (result.report)
        this->status_update_warnings(result.step, level, message, nullptr, message_id);
}

bool Print::invalidate_steps(const std::vector<PrintStep> &steps)
{
    const CancelCallback cancel = this->cancel_callback();
    bool changed = false;
    for (PrintStep s : steps)
        changed |= m_state.reset(s);
    if (changed) {
        if (cancel)
            cancel();
        for (PrintStep s : steps)
            m_state.mark_warnings_not_current(s);
        m_state.clear_active_step();
    }
    return changed;
}

bool Print::invalidate_step(PrintStep step)
{
    bool changed = this->invalidate_steps({step});
    if (step != psGCodeExport)
        changed |= this->invalidate_steps({psGCodeExport});
    return changed;
}

bool Print::invalidate_all_steps()
{
    return this->invalidate_steps({psWipeTower, psSkirtBrim, psGCodeExport, psReserved});
}

bool Print::invalidate_by_option_keys(const std::vector<std::string> &keys)
{
    if (keys.empty())
        return false;
    std::vector<PrintStep> steps;
    bool slice_objects = false;
    bool wall_objects = false;
    for (const std::string &key : keys) {
        wall_objects |= is_listed(object_wall_keys(), key);
        if (is_listed(object_slicing_keys(), key)) {
            slice_objects = true;
            steps.push_back(psWipeTower);
            steps.push_back(psSkirtBrim);
        }
        if (is_listed(skirt_brim_keys(), key))
            steps.push_back(psSkirtBrim);
        if (is_wipe_tower_key(key))
            steps.push_back(psWipeTower);
        steps.push_back(psGCodeExport);
    }
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    bool changed = this->invalidate_steps(steps);
    for (auto &o : m_objects) {
        if (slice_objects)
            changed |= o->invalidate_step(posSlice);
        else if (wall_objects)
            changed |= o->invalidate_step(posPerimeters);
    }
    return changed;
}

std::string Print::output_filename(const std::string &filename_base) const
{
    DynamicConfig config =
        this->finished() ? statistics_to_config(m_print_statistics) : PrintStats::placeholder_config();
    const int nozzles = int(m_config.nozzle_diameter.values.size());
    config.set_key_value("num_filaments", new ConfigOptionInt(nozzles));
    config.set_key_value("num_extruders", new ConfigOptionInt(nozzles));
    config.set_key_value("plate_name", new ConfigOptionString(m_plate_name));
    config.set_key_value("plate_number", new ConfigOptionString(plate_number_label(m_plate_index)));
    config.set_key_value("model_name", new ConfigOptionString(this->model_name()));
    return this->make_output_filename(m_config.filename_format.value, gcode_extension, filename_base, &config);
}

std::string Print::model_name() const { return m_model.model_info ? m_model.model_info->model_name : std::string(); }

uint32_t Print::num_object_instances() const
{
    uint32_t count = 0;
    for (const auto &o : m_objects)
        count += uint32_t(o->instances().size());
    return count;
}

void Print::set_gcode_file_ready()
{
    this->set_started(psGCodeExport);
    this->set_done(psGCodeExport);
    BOOST_LOG_TRIVIAL(info) << "Lamvex::Print::set_gcode_file_ready: done";
}

void Print::set_gcode_file_invalidated()
{
    // Runs on the GUI thread while nothing is processed, without the lock.
    this->invalidate_steps({psGCodeExport});
    BOOST_LOG_TRIVIAL(info) << "Lamvex::Print::set_gcode_file_invalidated: done";
}

void Print::export_gcode_from_previous_file(const std::string &path, GCodeProcessorResult &result) const
{
    try {
        boost::system::error_code ec;
        if (!boost::filesystem::is_regular_file(path, ec))
            throw FileIOError("Reading G-code failed: not a regular file (" + path + ")", ec ? ec.value() : ENOENT);
        GCodeProcessor processor;
        processor.set_tag_style(m_dvk_printer ? TagStyle::newer : TagStyle::older);
        processor.set_plate_offset(m_plate_origin.x(), m_plate_origin.y());
        processor.read_gcode_file(path);
        result = std::move(processor.result());
    } catch (const CanceledException &) {
        throw;
    } catch (const std::exception &e) {
        BOOST_LOG_TRIVIAL(error)
            << "Lamvex::Print::export_gcode_from_previous_file: found errors when process gcode file " << path << ": "
            << e.what();
        throw RuntimeError("Failed to process the G-code file " + path + " from previous 3mf");
    }
    BOOST_LOG_TRIVIAL(info) << "Lamvex::Print::export_gcode_from_previous_file:  process the G-code file " << path
                            << " successfully";
}

bool Print::unlink_objects_shared_with(const PrintObject *primary)
{
    bool changed = false;
    for (auto &o : m_objects)
        if (o->shared_object() == primary)
            changed |= o->clear_shared_object();
    return changed;
}

void Print::link_shared_objects()
{
    {
        std::lock_guard<std::mutex> lock(this->state_mutex());
        for (auto &o : m_objects)
            o->clear_shared_object();
    }
    // Print order, not addresses, picks the primary: the same plate links the
    // same way on every run.
    std::vector<PrintObject *> primaries;
    for (auto &o : m_objects) {
        const auto it = std::find_if(primaries.begin(), primaries.end(),
                                     [&o](const PrintObject *p) { return print_objects_equivalent(*o, *p); });
        if (it == primaries.end())
            primaries.push_back(o.get());
        else
            o->set_shared_object(*it);
    }
}

void Print::check_path_conflicts()
{
    m_path_conflict.reset();
    if (this->no_check())
        return;
    this->throw_if_canceled();
    const auto start = std::chrono::steady_clock::now();
    std::vector<const PrintObject *> objects;
    for (const auto &o : m_objects)
        objects.push_back(o.get());
    // The print has no wipe tower of its own yet.
    m_path_conflict = find_path_conflicts(objects, nullptr);
    BOOST_LOG_TRIVIAL(info) << "gcode path conflicts check takes "
                            << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!m_path_conflict)
        return;
    m_path_conflict->layer = int32_t(print_layer_index_at(*this, m_path_conflict->z));
    BOOST_LOG_TRIVIAL(info) << "gcode path conflicts found between " << m_path_conflict->first_object_name << " and "
                            << m_path_conflict->second_object_name;
}

void Print::process()
{
    name_worker_threads();
    BOOST_LOG_TRIVIAL(info) << "Print::process: this=" << this << ", enter, object size=" << m_objects.size();
    if (m_objects.empty())
        return;
    BOOST_LOG_TRIVIAL(info) << "Starting the slicing process." << memory_info_string();
    this->link_shared_objects();

    // Each stage goes through all objects before the next begins.
    for (auto &o : m_objects)
        o->generate_walls();
    for (auto &o : m_objects)
        o->estimate_overhang_curling();
    for (auto &o : m_objects)
        o->infill();
    for (auto &o : m_objects)
        o->ironing();
    tbb::parallel_for(tbb::blocked_range<size_t>(0, m_objects.size(), 1),
                      [this](const tbb::blocked_range<size_t> &range) {
                          for (size_t i = range.begin(); i < range.end(); ++i)
                              m_objects[i]->generate_support_material();
                      });
    for (auto &o : m_objects)
        o->detect_overhangs_for_lift();
    for (auto &o : m_objects)
        o->copy_layers_from_shared_object();

    if (this->set_started(psWipeTower)) {
        // The tool plan and the tower come with their own step; until then a
        // print needs at least one layer to be printable.
        const bool any_layer =
            std::any_of(m_objects.begin(), m_objects.end(), [](const auto &o) { return o->layer_count() > 0; });
        if (!any_layer)
            throw SlicingError(translate_text(empty_print_message), 0);
        this->set_done(psWipeTower);
    }
    if (this->set_started(psSkirtBrim)) {
        this->set_status(70, translate_text("Generating skirt & brim"));
        this->throw_if_canceled();
        m_brims = BrimResult();
        if (this->any_object_has_brim())
            m_brims = make_brims(*this, this->brim_extrusion_flow());
        m_skirt = SkirtResult();
        if (m_config.skirt_height.value >= 1) {
            // Without a draft shield the skirt goes around the brims too.
            Points around;
            for (const Polygon &island : m_brims.islands)
                around.insert(around.end(), island.points.begin(), island.points.end());
            m_skirt = build_skirt(*this, this->brim_extrusion_flow(), around);
        }
        this->set_done(psSkirtBrim);
    }
    for (auto &o : m_objects)
        o->simplify_extrusion_path();
    this->check_path_conflicts();
    BOOST_LOG_TRIVIAL(info) << "Slicing process finished." << memory_info_string();
}

} // namespace Lamvex
