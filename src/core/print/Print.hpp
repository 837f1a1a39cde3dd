#ifndef LAMVEX_CORE_PRINT_PRINT_HPP
#define LAMVEX_CORE_PRINT_PRINT_HPP

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/print/CalibrationRequest.hpp"
#include "core/print/PathConflicts.hpp"
#include "core/print/PrintBase.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintStats.hpp"
#include "core/print/Brim.hpp"
#include "core/print/Skirt.hpp"
#include "core/printconfig/PrintConfig.hpp"

namespace Lamvex {

class GCodeProcessorResult;

// The filament print of one plate: its configurations, its objects and the
// state of its own steps.
class Print : public PrintBase
{
public:
    Print();
    ~Print() override;

    const PrintConfig &config() const { return m_config; }
    // The printer belongs to the vendor whose firmware reads the vendor's
    // own comment tags and commands.
    bool is_dvk_printer() const { return m_dvk_printer; }
    void set_dvk_printer(bool on) { m_dvk_printer = on; }
    // The complete configuration the print was applied with (the G-code
    // generator and custom G-code read options by key).
    const DynamicPrintConfig &full_print_config() const { return m_full_config; }
    void set_full_print_config(const DynamicPrintConfig &config) { m_full_config = config; }
    // The calibration this print is made for (mode None for an ordinary print).
    const CalibrationRequest &calibration() const { return m_calibration; }
    // Set while no processing runs (apply).
    void set_calibration(const CalibrationRequest &request) { m_calibration = request; }
    // Crossing paths of two objects found by process(), with `layer` the
    // index of the print layer that starts at its height; empty when none
    // was found or the check was skipped (no_check()).
    const std::optional<PathConflict> &path_conflict() const { return m_path_conflict; }
    // The skirt and the brims made by the skirt-and-brim step.
    const SkirtResult &skirt() const { return m_skirt; }
    const BrimResult &brims() const { return m_brims; }
    const PrintObjectConfig &default_object_config() const { return m_default_object_config; }
    const PrintRegionConfig &default_region_config() const { return m_default_region_config; }
    // Set while no processing runs (apply).
    void set_config(const PrintConfig &config) { m_config = config; }
    void set_default_object_config(const PrintObjectConfig &config) { m_default_object_config = config; }
    void set_default_region_config(const PrintRegionConfig &config) { m_default_region_config = config; }

    // A print object for a model object of the print's model copy, placed at
    // its instances, with the default object configuration and one region
    // per given configuration (the default region configuration when none).
    // @pre model_object belongs to model() and has an instance
    PrintObject *add_object(const ModelObject *model_object, const std::vector<PrintRegionConfig> &region_configs = {});
    size_t num_objects() const { return m_objects.size(); }
    PrintObject *get_object(size_t idx) { return m_objects[idx].get(); }
    const PrintObject *get_object(size_t idx) const { return m_objects[idx].get(); }
    bool empty() const { return m_objects.empty(); }
    std::vector<ObjectID> print_object_ids() const;
    // Every region of every object, in object order.
    std::vector<const PrintRegion *> print_regions() const;
    // The flow brims are laid with: the first-layer width, else the first
    // region's inner-wall width, else the first object's line width. A print
    // without regions or objects reads the default configurations instead.
    Flow brim_extrusion_flow() const;
    // Some object prints a brim.
    bool any_object_has_brim() const;
    // Under the state mutex: invalidates every step, drops the objects and
    // the model copy's objects.
    void clear();

    const ObjectStepFunctions &object_step_functions() const { return m_step_functions; }
    void set_object_step_functions(ObjectStepFunctions functions) { m_step_functions = std::move(functions); }

    // Runs every object step that is not done, then the print steps this
    // print builds. Throws CanceledException when canceled and SlicingError
    // when no object has a layer.
    void process();

    // ---- step states ----
    bool set_started(PrintStep step);
    uint64_t set_done(PrintStep step);
    bool is_step_done(PrintStep step) const;
    StepStateRecord step_state(PrintStep step) const;
    // False without objects; else whether the step is done in every object.
    bool is_object_step_done(PrintObjectStep step) const;
    bool finished() const { return this->is_step_done(psGCodeExport); }
    void active_step_add_warning(int level, const std::string &message, int message_id = 0);

    // ---- invalidation; @pre the caller holds state_mutex() ----
    // The step and, unless it is psGCodeExport, psGCodeExport.
    bool invalidate_step(PrintStep step);
    bool invalidate_steps(const std::vector<PrintStep> &steps);
    bool invalidate_all_steps();
    // Unlinks every object that prints the slicing results of `primary`
    // (before `primary` goes away).
    bool unlink_objects_shared_with(const PrintObject *primary);
    // The print steps, and for options that change how objects are cut or
    // walled every object's steps, that changed print-wide options reach.
    // Options not named reach only the G-code.
    bool invalidate_by_option_keys(const std::vector<std::string> &keys);

    // The G-code file name from "filename_format" with the default extension.
    // Besides the object placeholders it knows "plate_name", "plate_number",
    // "model_name", "num_filaments" and "num_extruders" (both the number of
    // nozzle diameters) and the statistics keys; until the export is done
    // each statistics key stands for its own placeholder text ("{print_time}").
    // Throws PlaceholderParserError.
    std::string output_filename(const std::string &filename_base) const override;

    // ---- the plate and queries of export and planning ----
    // 0-based index of the plate the print belongs to.
    int plate_index() const { return m_plate_index; }
    void set_plate_index(int index) { m_plate_index = index; }
    const std::string &plate_name() const { return m_plate_name; }
    void set_plate_name(const std::string &name) { m_plate_name = name; }
    // The plate's origin on the shared bed (mm).
    const Vector3d &plate_origin() const { return m_plate_origin; }
    void set_plate_origin(const Vector3d &origin) { m_plate_origin = origin; }
    // The model name of the model's information record; empty without one.
    std::string model_name() const;
    // Instances summed over all objects.
    uint32_t num_object_instances() const;
    // "initial_layer_print_height" (mm).
    double first_layer_height() const { return m_config.initial_layer_print_height.value; }
    // The statistics of the last export (cleared while none is done).
    const PrintStats &print_statistics() const { return m_print_statistics; }
    PrintStats &print_statistics() { return m_print_statistics; }

    // ---- G-code file state ----
    // The plate's G-code came from a file (a project or a viewed G-code): the
    // export step counts as done. Throws CanceledException when canceled.
    void set_gcode_file_ready();
    // That file's G-code no longer holds: only the export step goes back.
    void set_gcode_file_invalidated();
    // Fills `result` from a G-code file written earlier, without touching any
    // step. Throws RuntimeError when the file cannot be read or processed.
    void export_gcode_from_previous_file(const std::string &path, GCodeProcessorResult &result) const;

private:
    friend class PrintObject;
    friend class PrintApplier;

    // Links every object that may print the slicing results of an earlier
    // primary object (in print order) to the first such object.
    void link_shared_objects();
    // Runs the path conflict check into m_path_conflict (unless no_check()).
    void check_path_conflicts();

    PrintConfig m_config;
    bool m_dvk_printer = false;
    DynamicPrintConfig m_full_config;
    SkirtResult m_skirt;
    BrimResult m_brims;
    std::optional<PathConflict> m_path_conflict;
    CalibrationRequest m_calibration;
    PrintStats m_print_statistics;
    int m_plate_index = 0;
    std::string m_plate_name;
    Vector3d m_plate_origin = Vector3d::Zero();
    PrintObjectConfig m_default_object_config;
    PrintRegionConfig m_default_region_config;
    std::vector<std::unique_ptr<PrintObject>> m_objects;
    PrintStepTable m_state;
    ObjectStepFunctions m_step_functions;
};

} // namespace Lamvex

#endif
