#ifndef LAMVEX_CORE_GCODE_GCODEPROCESSOR_HPP
#define LAMVEX_CORE_GCODE_GCODEPROCESSOR_HPP

// Reads G-code and simulates the machine that would run it: positions,
// speeds, temperatures, fans, tools and layers; stores the moves of the
// toolpath preview, runs the two time-estimate modes and collects material
// use, all into its GCodeProcessorResult. Driven either over a whole file
// (read_gcode_file) or in-line while G-code is generated (begin_export,
// dispatch_text, finish). Every setting, including the tag wording, belongs
// to one processor: processors running at once share nothing but the serial
// counter of results.

#include "core/gcode/GCodeProcessorResult.hpp"
#include "core/gcode/GCodeReader.hpp"
#include "core/gcode/GCodeTags.hpp"
#include "core/gcode/GCodeTimeEstimator.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Lamvex {

enum class LengthUnit : uint8_t { millimetres = 0, inches = 1 };
enum class CoordMode : uint8_t { absolute = 0, relative = 1 };

// Running volume accumulators (mm³) of the current extruder and role.
struct FilamentUsage
{
    double colour_change_acc = 0.;
    std::vector<double> colour_change_volumes;
    double model_acc = 0.;
    std::map<size_t, double> model_by_extruder;
    double wipe_tower_acc = 0.;
    std::map<size_t, double> wipe_tower_by_extruder;
    double support_acc = 0.;
    std::map<size_t, double> support_by_extruder;
    std::map<size_t, double> flush_by_filament;
    double total_acc = 0.;
    std::map<size_t, double> total_by_extruder;
    double role_acc = 0.;
    std::map<uint8_t, std::pair<double, double>> by_role;

    void reset() { *this = FilamentUsage(); }
    void add_model_volume(double v);
    void add_support_volume(double v);
    void add_wipe_tower_volume(double v);
    void add_flush_volume(size_t filament, double v);
    void flush_model(size_t extruder);
    void flush_wipe_tower(size_t extruder);
    void flush_support(size_t extruder);
    void flush_total(size_t extruder);
    // Adds the role accumulator to by_role[role] as metres and grams.
    void flush_role(uint8_t role, double diameter_mm, double density_g_cm3);
};

struct TimingState
{
    bool extruder_unloaded = true;
    bool limits_for_all_modes = false;
    MachineEnvelopeConfig limits;
    float filament_load_time = 0.f;
    float filament_unload_time = 0.f;
    float tool_change_time = 0.f;
    std::array<ModeTimer, estimate_mode_count> mode_timers;
    void reset();
};

class GCodeProcessor
{
public:
    // Largest arc interpolation: a bounded preview for any radius (points per arc).
    static constexpr size_t max_arc_points = 4096;
    // Chord deviation of the arc interpolation points (mm).
    static constexpr float arc_chord_tolerance_mm = 0.0125f;
    // Lines between two calls of the cancel callback of read_gcode_file.
    static constexpr int cancel_check_lines = 10000;
    // Start and end of a tool number in an invalid-tool message at most this long (characters).
    static constexpr size_t max_reported_word = 64;

    GCodeProcessor();
    GCodeProcessor(const GCodeProcessor &) = delete;
    GCodeProcessor &operator=(const GCodeProcessor &) = delete;

    void reset_state();
    void configure(const DynamicPrintConfig &config);
    void configure_for_export(const PrintConfig &config);
    void enable_silent_estimate(bool enable);
    void set_tag_style(TagStyle style) { m_tag_style = style; }
    TagStyle tag_style() const { return m_tag_style; }
    void set_plate_offset(double x, double y)
    {
        m_plate_offset_x = x;
        m_plate_offset_y = y;
    }
    // Printers with one nozzle per filament heat with "M104.1" and lead times.
    void set_multi_tool_printer(bool value) { m_multi_tool_printer = value; }

    // Processes a whole file; `cancel` (may be empty) is called every 10000
    // lines and cancels by throwing. Throws RuntimeError for a line longer
    // than GCodeReader::max_line_bytes or an own-family file whose
    // configuration does not load; a file that cannot be opened gives an empty result.
    void read_gcode_file(const std::string &path, const std::function<void()> &cancel = {});

    // In-line processing of an export.
    void begin_export(const std::string &path);
    void dispatch_text(std::string_view gcode);
    // Settles the timers, publishes the estimates and warnings and, when
    // asked, rewrites the output file with progress lines (throws RuntimeError
    // or FileIOError when that fails).
    void finish(bool rewrite_output);

    void dispatch_line(const GCodeReader::GCodeLine &line, bool producer_tags);

    const GCodeProcessorResult &result() const { return m_result; }
    GCodeProcessorResult &result() { return m_result; }
    ProducerKind producer_kind() const { return m_producer_kind; }

    // State for tests and callers that inspect the simulated machine.
    const TimingState &timing() const { return m_timing; }
    TimingState &timing() { return m_timing; }
    const std::array<double, 4> &end_position() const { return m_pos_end; }
    const std::array<double, 4> &axis_origin() const { return m_axis_origin; }
    float current_speed() const { return m_current_speed; }
    float fan_percent() const { return m_fan_percent; }
    float nozzle_temperature(size_t extruder) const
    {
        return extruder < m_nozzle_temp.size() ? m_nozzle_temp[extruder] : 0.f;
    }
    int max_bed_temperature() const { return m_max_bed_temp_seen; }
    uint8_t extruder() const { return m_extruder; }
    uint8_t role() const { return m_role; }
    uint32_t layer_index() const { return m_layer_index; }
    float width_override() const { return m_width_override; }
    float height_override() const { return m_height_override; }
    bool in_wipe() const { return m_in_wipe; }
    LengthUnit length_unit() const { return m_length_unit; }
    const std::vector<Vector3f> &arc_points() const { return m_arc_points; }
    float mode_seconds(EstimateMode mode) const;

private:
    friend class GCodeOutputRewriter;

    // Handlers of the commands.
    void handle_straight_move(const GCodeReader::GCodeLine &line);
    void handle_arc_move(const GCodeReader::GCodeLine &line);
    void handle_firmware_retract(bool unretract);
    void handle_home(const GCodeReader::GCodeLine &line);
    void handle_set_position(const GCodeReader::GCodeLine &line);
    void handle_dwell(const GCodeReader::GCodeLine &line);
    void handle_restore_position(const GCodeReader::GCodeLine &line);
    void handle_temperature_or_fan(std::string_view cmd, const GCodeReader::GCodeLine &line);
    void handle_max_acceleration(const GCodeReader::GCodeLine &line);
    void handle_max_speed(const GCodeReader::GCodeLine &line);
    void handle_acceleration(const GCodeReader::GCodeLine &line);
    void handle_jerk(const GCodeReader::GCodeLine &line);
    void handle_jerk_per_minute(const GCodeReader::GCodeLine &line);
    void handle_velocity_limit(const GCodeReader::GCodeLine &line);
    void handle_tool_command(std::string_view word);
    void handle_tool_via_letter(const GCodeReader::GCodeLine &line);
    void handle_comment(std::string_view comment, bool producer_tags);
    void handle_colour_change_tag(std::string_view comment);

    void set_mode_acceleration(size_t mode, float value);
    void set_mode_retract_acceleration(size_t mode, float value);
    void set_mode_travel_acceleration(size_t mode, float value);
    void set_timer_accelerations(bool export_travel_rule);

    // Shared by straight moves and arcs.
    float filament_area(float &radius) const;
    double target_coordinate(size_t axis, const GCodeReader::GCodeLine &line) const;
    void account_extrusion(double delta_e, float length, float area, float radius);
    void time_move(TimedMove move);
    void track_seam_and_vase(MoveKind kind, double delta_z);
    void compute_arc_points(const Vector3d &start, const Vector3d &end, const Vector3d &centre, bool ccw);
    void store_move(MoveKind kind, PathShape shape);
    void arm_z_fixer();
    void apply_z_fixer(float height);
    void settle_all(float extra_seconds);
    void close_event_segment(uint32_t kind);

    void publish_mode_estimates(EstimateMode mode);
    void collect_warnings();
    void rewrite_output_file();

    GCodeReader m_reader;
    TagStyle m_tag_style = TagStyle::newer;
    LengthUnit m_length_unit = LengthUnit::millimetres;
    CoordMode m_xyz_mode = CoordMode::absolute;
    CoordMode m_e_mode = CoordMode::absolute;
    std::vector<Vector3f> m_nozzle_offsets;
    GCodeFlavor m_flavor = gcfRepRapSprinter;
    float m_nozzle_volume = 0.f;
    std::array<double, 4> m_pos_start{};
    std::array<double, 4> m_pos_end{};
    std::array<double, 4> m_axis_origin{};
    std::array<double, 4> m_saved_pos{};
    float m_saved_feedrate = 0.f;
    bool m_in_wipe = false;
    bool m_in_flush = false;
    bool m_in_wipe_tower = false;
    float m_flush_volume_left = 0.f;
    bool m_manual_filament_change = false;
    double m_plate_offset_x = 0.;
    double m_plate_offset_y = 0.;
    PathShape m_path_shape = PathShape::plain;
    Vector3f m_arc_centre = Vector3f::Zero();
    std::vector<Vector3f> m_arc_points;
    uint32_t m_line_number = 0;
    uint32_t m_stored_line_number = 0;
    float m_current_speed = 0.f;
    float m_line_width = 0.f;
    float m_layer_thickness = 0.f;
    float m_width_override = 0.f;
    float m_height_override = 0.f;
    float m_volume_per_mm = 0.f;
    float m_move_length = 0.f;
    float m_fan_percent = 0.f;
    float m_z_offset = 0.f;
    uint8_t m_role = 0;
    uint8_t m_extruder = 0;
    uint8_t m_previous_extruder = 0;
    std::vector<uint8_t> m_colour_slot_of_extruder;
    std::vector<float> m_nozzle_temp;
    std::vector<float> m_nozzle_temp_other_layers;
    std::vector<float> m_nozzle_temp_first_layer;
    bool m_multi_tool_printer = false;
    int m_max_bed_temp_seen = 0;
    float m_last_extrusion_z = 0.f;
    float m_initial_layer_z = 0.f;
    bool m_in_start_gcode = false;
    uint32_t m_move_counter = 0;
    uint32_t m_layer_index = 0;
    uint8_t m_colour_slot_counter = 0;
    uint8_t m_colour_slot = 0;
    bool m_seam_active = false;
    std::optional<Vector3f> m_seam_first_vertex;
    std::optional<size_t> m_z_fix_move;
    std::optional<size_t> m_z_fix_event;
    size_t m_default_colour_cursor = 0;
    bool m_layers_from_tags = false;
    uint32_t m_seam_move_count = 0;
    bool m_single_extruder_multi_material = false;
    float m_preheat_time = 0.f;
    int m_preheat_temp_drop = 0;
    int m_preheat_steps = 1;
    bool m_disable_m73 = false;
    ProducerKind m_producer_kind = ProducerKind::unknown;
    DynamicPrintConfig m_full_config;
    TimingState m_timing;
    FilamentUsage m_usage;
    GCodeProcessorResult m_result;
};

// Whether a comment line of a raw G-code line names a producer (sets the
// processor's kind) or ends the configuration block; stops the pass when it has its answer.
void detect_producer_comment(GCodeReader &reader, const char *begin, const char *end, ProducerKind &kind);

} // namespace Lamvex

#endif
