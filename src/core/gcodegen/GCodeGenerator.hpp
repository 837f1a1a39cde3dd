#ifndef LAMVEX_CORE_GCODEGEN_GCODEGENERATOR_HPP
#define LAMVEX_CORE_GCODEGEN_GCODEGENERATOR_HPP

// The state of one G-code export and the operations that turn extrusions,
// travels, layer changes, filament switches and custom G-code into text.
// Every command comes from the generator's GCodeEmitter; the generator
// decides what to write (speeds, flows, retractions, markers) and keeps the
// position and role state between calls. It knows nothing of the print
// object: the export driver sets the configuration, the filaments, the
// current layer and the origin, and calls the emitters in order.
//
// Coordinates: paths are in scaled generator coordinates; the G-code
// position is origin + point - the current filament's extruder offset (mm).

#include "core/gcode/GCodeWriter.hpp"
#include "core/gcodegen/GCodeMacroState.hpp"
#include "core/gcodegen/OverhangSpeedEstimator.hpp"
#include "core/gcodegen/SmallAreaFlowModel.hpp"
#include "core/geometry/Point.hpp"
#include "core/geometry/Polyline.hpp"
#include "core/model/Model.hpp"
#include "core/printconfig/ExtrusionRole.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/slicing/ExtrusionEntity.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Lamvex {

// What the generator reads of the layer being written; the export driver fills it from the print's layer.
struct GCodeLayerInfo
{
    size_t id = 0;
    double print_z = 0.; // mm
    double height = 0.;  // mm
    // Raft layers of the layer's object (the slow-down of the first layers counts from above the raft).
    size_t raft_layers = 0;
};

// The path the next wipe follows, in scaled generator coordinates.
struct WipePath
{
    bool enabled = false;
    Polyline path;
    void reset() { path.clear(); }
};

// Whether a start G-code sets a temperature itself, and the last value it sets (-1 when none).
struct StartTemperature
{
    bool found = false;
    int temperature = -1;
};

// The option of the bed temperatures of a plate type (BedType) for the first or the other layers; empty for a
// type without its own options.
std::string bed_temperature_key(int plate_type, bool first_layer);
// Scans a start G-code for commands M<code_a> / M<code_b> (and G10 with an S word when accepted) that stand
// first on their line.
StartTemperature start_gcode_sets_temperature(const std::string &text, int code_a, int code_b, bool accept_g10);

// What the export-wide macro variables need of the print; the export driver fills it.
struct ExportVariables
{
    unsigned int initial_filament = 0;
    unsigned int first_non_support_filament = 0;
    std::vector<unsigned int> plan_filaments; // filaments of the filament plan
    std::vector<unsigned int> used_filaments; // filaments the print uses
    bool has_prime_tower = false;
    int total_toolchanges = 0;
    std::vector<Vector2d> first_layer_hull; // mm, plate coordinates
    Vector2d first_layer_objects_min = Vector2d::Zero();
    Vector2d first_layer_objects_max = Vector2d::Zero();
    std::string model_name;
    int plate_index = 0;
    std::string plate_name;
};

// 0 no chamber cooling, 1 some, 2 hard: from the lowest vitrification temperature of the filaments that are
// not high-temperature ones.
int chamber_cooling_mode(const GCodeConfig &config, const std::vector<unsigned int> &filaments);

// One region of an island of a layer: its settings and the walls and infill printed with them.
struct IslandRegionEntry
{
    const PrintRegionConfig *region = nullptr;
    ExtrusionEntitiesPtr perimeters; // not owned
    ExtrusionEntitiesPtr infills;    // not owned

    // Adds the collection's entities to the walls or the infill; a collection
    // whose order is fixed goes in whole, as one entity.
    void append(bool walls, const ExtrusionEntityCollection &collection);
};

// The footprint of one object on the bed (mm), for the filament-change travel points.
struct ObjectFootprint
{
    double min_x = 0.;
    double min_y = 0.;
    double max_x = 0.;
};

// (template display name, reserved tag) pairs of the custom G-code templates, at most five.
std::vector<std::pair<std::string, std::string>> find_reserved_tags_in_templates(const GCodeConfig &config,
                                                                                 TagStyle style);
// Three points (mm) a filament-change template can travel through, clear of the objects.
std::array<Vector2d, 3> compute_travel_points(const PrintConfig &config, const std::vector<ObjectFootprint> &objects);

// What the start sequence needs of the print.
struct StartSequence
{
    unsigned int initial_filament = 0;
    std::vector<unsigned int> used_filaments;
    bool vendor_printer = false;
    bool has_prime_tower = false;
};

// Plans a travel between two points (scaled generator coordinates) around the walls; the result runs from
// `from` to `to`.
using TravelPlanner = std::function<Polyline(const Point &from, const Point &to)>;
// Whether a travel stays inside regions where the nozzle may ooze unseen (sparse infill, a support island):
// such a travel needs no retraction.
using RetractionExemption = std::function<bool(const Polyline &travel, ExtrusionKind role)>;
// Whether the first piece of a travel crosses printed objects; an automatic lift then climbs on a helix.
using ObjectCrossingTest = std::function<bool(const Polyline &piece)>;

// How a loop's seam is chosen: given the loop and the reference point, make the loop start at its seam and
// return how far the seam overhangs (mm). The default starts the loop at its point nearest to the reference.
using SeamChooser = std::function<double(ExtrusionLoop &loop, const Point &reference)>;

class GCodeGenerator
{
public:
    // Two heights, lengths or retractions closer than this are equal (mm).
    static constexpr double length_tolerance_mm = 0.0001;
    // The height a travel keeps when the caller gives none.
    static constexpr double no_z = std::numeric_limits<double>::max();

    GCodeGenerator();
    ~GCodeGenerator();
    GCodeGenerator(const GCodeGenerator &) = delete;
    GCodeGenerator &operator=(const GCodeGenerator &) = delete;

    // ---- Set-up -----------------------------------------------------------
    // Takes the print configuration for the generator and its writer. The flow-variant indices of the
    // per-filament lists are read from it. Throws ConfigurationError for an unusable "resolution".
    void apply_print_config(const DynamicPrintConfig &config);
    // The filaments the print uses (0-based ids). Checks every filament's settings that would otherwise put
    // invalid numbers into the file (ExportError), and enables the wipe when any of them wipes.
    // @pre apply_print_config was called
    void assign_filaments(const std::vector<unsigned int> &ids);
    // Applies region settings over the configuration (the layer processing does it per region).
    void apply_region_config(const PrintRegionConfig &region) { m_config.apply(region, true); }
    void apply_object_config(const PrintObjectConfig &object) { m_config.apply(object, true); }
    // Loops end short of their seam (seam_gap) unless a spiral layer carries them on into the next.
    void set_loop_clipping(bool on) { m_loop_clipping = on; }

    const FullPrintConfig &config() const { return m_config; }
    GCodeEmitter &writer() { return m_writer; }
    const GCodeEmitter &writer() const { return m_writer; }
    GCodeMacroState &macro() { return m_macro; }
    PlaceholderParser &placeholder_parser() { return m_macro.parser(); }

    void set_cooling_markers(bool on) { m_cooling_markers = on; }
    void set_role_markers(bool on) { m_role_markers = on; }
    void set_layer_count(unsigned int n) { m_layer_count = n; }
    unsigned int layer_count() const { return m_layer_count; }
    int layer_index() const { return m_layer_index; }
    // The layer being written; none before the first layer and for the start and end sequences.
    void set_layer(const std::optional<GCodeLayerInfo> &layer) { m_layer = layer; }
    const std::optional<GCodeLayerInfo> &layer() const { return m_layer; }
    // The nominal Z of the layer (mm), the height sloped paths ramp up to.
    void set_nominal_z(double z) { m_nominal_z = z; }
    void set_seam_chooser(SeamChooser chooser) { m_seam_chooser = std::move(chooser); }
    // Hooks of the print's geometry; without them travels go straight, retract by length alone and an
    // automatic lift ramps up along the travel.
    void set_travel_planner(TravelPlanner planner) { m_travel_planner = std::move(planner); }
    void set_retraction_exemption(RetractionExemption test) { m_retraction_exemption = std::move(test); }
    void set_object_crossing_test(ObjectCrossingTest test) { m_object_crossing_test = std::move(test); }
    // The next travel goes straight even with the planner on.
    void disable_travel_planner_once() { m_planner_disabled_once = true; }

    // Moves the origin (mm); the last position and the wipe path keep their place in G-code coordinates.
    void set_origin(const Vector2d &origin);
    const Vector2d &origin() const { return m_origin; }
    const std::optional<Point> &last_pos() const { return m_last_pos; }
    void set_last_pos(const Point &p) { m_last_pos = p; }
    void clear_last_pos() { m_last_pos.reset(); }
    WipePath &wipe() { return m_wipe; }
    double travel_z() const { return m_travel_z; }
    bool layer_change_pending() const { return m_layer_change_pending; }
    int toolchange_count() const { return m_toolchange_count; }
    void set_start_gcode_filament(int id) { m_start_gcode_filament = id; }
    double max_layer_z() const { return m_max_layer_z; }
    void set_max_layer_z(double z) { m_max_layer_z = z; }
    ExtrusionKind last_extrusion_role() const { return m_last_extrusion_role; }
    // The role, width and height of the last markers; a prime-tower block sets them too.
    void set_last_marked_role(ExtrusionKind role) { m_last_marked_role = role; }
    void set_last_marked_height(float height) { m_last_height = height; }

    // ---- Option values of the current filament ------------------------------
    // Process options at the process variant of the writer's current filament (filament 0 when none).
    unsigned int process_variant() const;
    // Filament options at the filament variant of the current filament.
    unsigned int filament_variant() const;
    double process_value(const ConfigOptionFloats &opt) const;
    FloatOrPercent process_value(const ConfigOptionFloatsOrPercents &opt) const;
    bool filament_value(const ConfigOptionBools &opt) const;
    double filament_value(const ConfigOptionFloats &opt) const;
    // The current filament's id; 0 when none is active.
    unsigned int current_filament() const;

    // ---- Coordinates ------------------------------------------------------
    Vector2d point_to_gcode(const Point &point) const;
    // The same rounded to 0.001 mm, the resolution of the file.
    Vector2d point_to_gcode_quantized(const Point &point) const;
    bool on_first_layer() const;

    // ---- Travel, retraction, lift, wipe -------------------------------------
    // Travels from the last position to `point`, retracting and lifting when needed.
    // z: target height (mm), no_z for the travel height of the layer.
    std::string travel_to_point(const Point &point, ExtrusionKind role, const std::string &comment, double z = no_z);
    // Whether a travel needs a retraction, and how the nozzle lifts then. @pre a filament is active
    bool needs_retraction(const Polyline &travel, ExtrusionKind role, ZHopMove &lift) const;
    // Wipes (when enabled), retracts and lifts. Writes nothing without an active filament.
    std::string retract_filament(bool toolchange, bool is_final, ZHopMove lift, ExtrusionKind role);
    // Whether the climbing piece of a travel crosses the print's objects (the crossing test decides).
    bool travel_crosses_objects(const Polyline &travel) const;
    // Filament to retract before and while wiping (mm). @pre a filament is active
    std::pair<double, double> wipe_retract_lengths(bool toolchange) const;
    // Wipes along the wipe path, retracting `length` on the way.
    std::string wipe_nozzle(double length, bool toolchange, bool is_final);
    // The per-layer part of the travel state: layer counter, progress, the layer-change retraction.
    std::string change_layer(double print_z);
    // Drops the lift and primes the retracted filament.
    std::string unretract(float extra_e = 0.f);

    // ---- Extrusion ----------------------------------------------------------
    // One path: travel to its start, acceleration and jerk, speed, markers and moves. speed is mm/s; -1 takes
    // the speed of the role; 0 prints as fast as the volumetric limit allows. Throws InvalidArgument for
    // speed -1 with a role without a speed, ExportError for a path that would get no usable feed rate.
    std::string emit_extrusion(ExtrusionPath path, std::string description, double speed = -1.);
    // A piece of a scarf seam: Z and flow ramp between its slope records.
    std::string emit_sloped_extrusion(const ExtrusionPathSloped &path, std::string description, double speed = -1.);
    std::string emit_path(ExtrusionPath path, const std::string &description, double speed = -1.);
    std::string emit_multipath(ExtrusionMultiPath multipath, const std::string &description, double speed = -1.);
    // A closed loop from its seam; empty when clipping leaves nothing.
    // `region`, when given, holds the loop's neighbouring walls (an outer wall then enters from inside).
    std::string emit_loop(ExtrusionLoop loop, const std::string &description, double speed = -1.,
                          const std::optional<Point> &forced_start = std::nullopt,
                          const IslandRegionEntry *region = nullptr);
    // Dispatches a path, multipath or loop (InvalidArgument for anything else).
    std::string emit_entity(const ExtrusionEntity &entity, const std::string &description, double speed = -1.,
                            const IslandRegionEntry *region = nullptr);
    // Every member of a collection (nested ones included) in its order, or chained from the last position
    // unless the collection keeps its order.
    std::string emit_collection(const ExtrusionEntityCollection &collection, const std::string &description,
                                double speed = -1.);
    // The walls of an island's regions: on the first layer in pass 0, on other layers in the pass that
    // "is_infill_first" gives (0 before the infill, 1 after it).
    std::string emit_perimeters(const std::vector<IslandRegionEntry> &regions, bool first_layer, int pass);
    // The infill of an island's regions, ironing apart; chained from the last position.
    std::string emit_infill(const std::vector<IslandRegionEntry> &regions, bool ironing);
    // Support of one role selection (Support takes its transitions along, Multiple everything but ironing).
    std::string emit_support(const ExtrusionEntityCollection &support, ExtrusionKind selection);
    // The speed (mm/s) a path of `role` gets before the per-path limits; InvalidArgument for other roles.
    double role_speed(ExtrusionKind role, bool sloped) const;
    static bool has_role_speed(ExtrusionKind role);
    // Whether the small-area flow model scales the strokes of this path.
    bool needs_small_area_compensation(const ExtrusionPath &path) const;
    const SmallAreaFlowModel *small_area_model() const { return m_small_area_model.get(); }
    // The previous layers of the objects, which slow overhanging walls down; the layer processing feeds it.
    OverhangSpeedEstimator &overhang_estimator() { return m_overhang_estimator; }
    // The role's name in custom G-code variables.
    static std::string role_variable_name(ExtrusionKind role);

    // ---- Custom G-code ------------------------------------------------------
    // Runs a template through the macro language. A failing template leaves an error report in its place and
    // is recorded; throw_if_templates_failed ends the export later.
    std::string run_custom_gcode(const std::string &name, const std::string &templ, unsigned int filament,
                                 const DynamicConfig *extra = nullptr);
    // The process options of the filament's variant as single values, plus the extra variables.
    DynamicConfig process_flow_variables(unsigned int filament, const DynamicConfig *extra) const;
    // Throws PlaceholderParserError naming every failed template.
    void throw_if_templates_failed() const;
    // Prepares the macro variables of an export. @pre the filaments are assigned
    void reset_macro_state();
    // The export-wide variables of the start G-code. @pre reset_macro_state was called
    void publish_export_variables(const ExportVariables &in);
    // The timelapse block of a layer; empty without a timelapse template.
    std::string timelapse_gcode_for_layer(double print_z);
    // One per-height item of the plate (pause, template, colour or tool change, custom text).
    std::string custom_gcode_for_height(const CustomGCodeItem *item, unsigned int filament);
    // The points the filament-change templates offer as travel_point_*; per export.
    void set_travel_points(const std::array<Vector2d, 3> &points) { m_travel_points = points; }

    // ---- Filament switching -------------------------------------------------
    // Makes `filament` the active one at print height z. @pre filament was assigned
    std::string switch_filament(unsigned int filament, double z, bool flush_pending = false);
    // Flush volume from one filament to another (mm^3), 0 when the matrix does not cover both.
    double flush_volume(int from, unsigned int to) const;

    // ---- Start and end of the executable block -------------------------------
    // Machine limits, fans, temperatures, the start G-code, the preamble and the first filament.
    // @pre the filaments are assigned and the export variables published
    std::string start_sequence(const StartSequence &in);
    // The final retraction, fans off, the filament and machine end G-code, progress and postamble.
    std::string end_sequence(bool vendor_printer);
    // Between the instances of a sequential print, with the origin already on the next instance: retract (or
    // change to `filament`), rise to the highest layer printed, travel over the instance, then the
    // "printing_by_object_gcode" of the `finished` instances and the first-layer temperatures.
    // @pre a filament is active
    std::string next_object_sequence(size_t finished, unsigned int filament,
                                     const std::vector<unsigned int> &used_filaments);
    // What differs on the first layer: there its acceleration, jerk and junction deviation; once on the first
    // layer after it, the normal acceleration and jerk, the later layers' nozzle and bed temperatures (and the
    // vendor printers' power-loss recovery and first-layer scan).
    std::string layer_settings(bool first_layer, const std::vector<unsigned int> &used_filaments, bool vendor_printer);
    // Set once the layers after the first have begun.
    bool first_layer_started() const { return m_first_layer_started; }
    void clear_first_layer_started() { m_first_layer_started = false; }
    // A time-lapse shot taken within the layer: retract, write what the writer holds, run the template; the
    // writer then takes the Z the template leaves.
    std::string traditional_timelapse(double print_z);

    // ---- Temperatures -------------------------------------------------------
    // A nozzle temperature command; ExportError for a temperature below 0.
    std::string nozzle_temperature(int temperature, bool wait, int tool) const;
    std::string bed_temperature(int temperature, bool wait);
    // The bed temperature of the plate for the filaments used: the largest of theirs.
    int bed_temperature_for(const std::vector<unsigned int> &used_filaments, bool first_layer) const;
    // The temperature variables of the start G-code.
    void publish_temperature_variables(const std::vector<unsigned int> &used_filaments);
    // The commands before the start G-code, left out when the start G-code sets the temperature.
    std::string first_layer_bed_temperature(const std::vector<unsigned int> &used_filaments,
                                            const std::string &start_gcode, bool wait);
    std::string first_layer_nozzle_temperatures(const std::vector<unsigned int> &used_filaments,
                                                const std::string &start_gcode, unsigned int first_filament,
                                                bool wait) const;

private:
    std::string custom_role_tag_line() const;
    bool chamber_control_active() const;
    const ConfigOptionInts *bed_temperature_option(bool first_layer) const;
    Extruder *active_extruder();
    const Extruder *active_extruder() const;
    std::string write_acceleration_and_jerk(unsigned int acceleration, double jerk);
    // The marker that asks the pressure-advance stage to re-evaluate after a speed or flow change.
    std::string pressure_advance_ramp_marker(double new_feedrate, double old_feedrate, double mm3, ExtrusionKind role,
                                             const char *kind);
    std::string write_fan_marker(ExtrusionKind fan_role, const char *name, bool on);
    std::string write_support_and_ironing_fan_markers(ExtrusionKind role);
    std::string marker_for_cooling(ExtrusionKind role) const;
    double path_speed_limited(const ExtrusionPath &path, double speed, double mm3, bool sloped);
    unsigned int path_acceleration(ExtrusionKind role) const;
    double path_jerk(ExtrusionKind role) const;
    std::string emit_extrusion_piece(const ExtrusionPath &path, const ExtrusionPathSloped *sloped,
                                     std::string description, double speed);
    void start_multipath_pressure_state(const ExtrusionPaths &paths);
    // A collection through emit_collection, anything else through emit_entity.
    std::string dispatch_any(const ExtrusionEntity &entity, const std::string &description, double speed);
    bool scarf_seam_eligible(const ExtrusionLoop &loop, double seam_overhang) const;
    // The non-extruding move from inside the walls to the seam of an outer wall.
    std::string enter_from_inside(const ExtrusionLoop &loop, const ExtrusionPaths &paths, double speed,
                                  const IslandRegionEntry &region);
    std::string extrude_moves(const ExtrusionPath &path, const ExtrusionPathSloped *sloped, double e_per_mm,
                              const std::string &comment);
    // Per-point speeds over overhangs; empty when the path keeps one speed.
    std::vector<SpeedPoint> overhang_speeds(const ExtrusionPath &path, bool sloped, double speed, double mm3) const;
    std::string extrude_variable_speed(const ExtrusionPath &path, const ExtrusionPathSloped *sloped,
                                       const std::vector<SpeedPoint> &points, double speed, double mm3, double e_per_mm,
                                       const std::string &comment);
    // E of one stroke, scaled down for short solid-infill strokes; notes the change in `comment`.
    double stroke_e(double length, double e_per_mm, ExtrusionKind role, bool compensate, std::string &comment) const;
    void rebuild_wipe_path(const ExtrusionPaths &paths, bool reverse);
    double retraction_minimum_travel() const;

    FullPrintConfig m_config;
    DynamicPrintConfig m_dynamic_config;
    std::vector<unsigned int> m_process_variants;
    std::vector<unsigned int> m_filament_variants;
    GCodeEmitter m_writer;
    GCodeMacroState m_macro;
    SeamChooser m_seam_chooser;
    TravelPlanner m_travel_planner;
    RetractionExemption m_retraction_exemption;
    ObjectCrossingTest m_object_crossing_test;
    bool m_planner_disabled_once = false;
    std::unique_ptr<SmallAreaFlowModel> m_small_area_model;
    OverhangSpeedEstimator m_overhang_estimator;

    Vector2d m_origin = Vector2d::Zero();
    std::optional<Point> m_last_pos;
    std::optional<GCodeLayerInfo> m_layer;
    WipePath m_wipe;
    double m_travel_z = 0.;
    double m_nominal_z = 0.;
    double m_max_layer_z = 0.;
    bool m_layer_change_pending = false;
    bool m_cooling_markers = true;
    bool m_role_markers = false;
    bool m_resonance_armed = false;
    bool m_chamber_written = false;
    bool m_first_layer_started = false;
    bool m_loop_clipping = true;
    // Length-weighted flow of the multipath or loop being written, and whether its pressure-advance marker is out.
    double m_multipath_average_mm3 = 0.;
    bool m_multipath_pa_emitted = false;
    // Flow of the last pressure-advance ramp marker (mm^3/mm).
    double m_last_pa_mm3 = 0.;
    unsigned int m_layer_count = 0;
    int m_layer_index = -1;
    int m_toolchange_count = 0;
    int m_start_gcode_filament = -1;
    ExtrusionKind m_last_extrusion_role = ExtrusionKind::Undefined;
    ExtrusionKind m_last_marked_role = ExtrusionKind::Undefined;
    ExtrusionKind m_last_non_gap_fill_role = ExtrusionKind::Undefined;
    float m_last_width = 0.f;
    float m_last_height = 0.f;
    std::array<bool, extrusion_kind_count> m_fan_marker_open{};
    std::array<Vector2d, 3> m_travel_points{{Vector2d::Zero(), Vector2d::Zero(), Vector2d::Zero()}};
};

} // namespace Lamvex

#endif
