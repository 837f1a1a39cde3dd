#ifndef LAMVEX_CORE_GCODE_GCODEWRITER_HPP
#define LAMVEX_CORE_GCODE_GCODEWRITER_HPP

// The G-code writer: turns single machine actions into command text for the
// printer's firmware flavour and keeps the little machine state needed to leave
// out redundant commands. It returns text and never writes files.

#include "core/gcode/GCodeTags.hpp"
#include "core/geometry/Eigen.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace Lamvex {

// Writes `value` by the motion-line number rule: rounded half away from zero to
// `decimals` places, trailing zeros and point dropped, no digit before the point
// below 1 (0.5 -> ".5", -0.25 -> "-.25", 0.0004 -> "0").
// @pre 0 <= decimals <= 9; throws InvalidArgument for a value that is not finite
// or too large for a 64-bit count of its last decimal.
void append_gcode_number(std::string &out, double value, int decimals);
std::string gcode_number(double value, int decimals);

// Item i of a list option (its first item past the end); a default value for an
// empty list, which only a broken configuration holds.
template<class Opt> auto list_item(const Opt &opt, size_t i) -> std::decay_t<decltype(opt.get_at(i))>
{
    return opt.values.empty() ? std::decay_t<decltype(opt.get_at(i))>{} : opt.get_at(i);
}

// Decimals of the motion-line axes.
constexpr int xyz_decimals = 3;
constexpr int e_decimals = 5;

// Builds one motion line: a command word, axis words, an optional comment and a line feed.
class GCodeLineBuilder
{
public:
    // Typical capacity of a motion line (characters); longer lines grow.
    static constexpr size_t line_capacity = 256;

    explicit GCodeLineBuilder(const char *command_word);
    void add_axis(char letter, double value, int decimals);
    void add_xyz(double x, double y, double z);
    void add_raw(const char *text) { m_line += text; }
    void add_comment(bool on, const std::string &text);
    std::string finish_line();

private:
    std::string m_line;
};

// The E value and retracted length that tools sharing one extrusion axis have in common.
struct SharedExtrusionAxis
{
    double e_value = 0.;
    double retracted = 0.;
};

// Extrusion state of one tool of a writer.
class Extruder
{
public:
    // @pre config and shared outlive the tool; filament_index is the tool's flow-variant index of its filament.
    Extruder(unsigned int tool_id, const GCodeConfig *config, bool share_axis, SharedExtrusionAxis *shared,
             unsigned int filament_index);

    unsigned int tool_id() const { return m_id; }
    double e_value() const { return m_share ? m_shared->e_value : m_e; }
    void set_e_value(double e);
    double absolute_length() const { return m_absolute; }
    double retracted_length() const { return m_share ? m_shared->retracted : m_retracted; }

    // The tool's own E position and retraction, also when it shares an axis (custom G-code reads these).
    double own_e_value() const { return m_e; }
    double own_retracted_length() const { return m_retracted; }
    double restart_extra() const { return m_restart_extra; }
    unsigned int filament_index() const { return m_filament_index; }

    double feed(double de);
    double withdraw(double length, double restart_extra);
    double restore();
    // The retraction a custom G-code block reports. Throws RuntimeError for a negative value.
    void set_retracted(double retracted, double restart_extra);

    // E units per mm^3 of extrudate. Throws ExportError when the filament diameter is not a positive
    // finite number or the flow ratio is not finite: either would put infinite or invalid E into the file.
    double e_per_mm3() const;
    // Filament pushed in so far (mm), and its volume (mm^3).
    double used_filament() const;
    double extruded_volume() const;
    double filament_diameter() const;
    double filament_density() const;
    double filament_cost() const;
    double extrusion_multiplier() const;
    double lift_height() const;

    double retract_distance() const;
    double retract_distance_toolchange() const;
    double restart_extra_length() const;
    double restart_extra_toolchange() const;
    double wipe_retract_share() const;
    int retract_feedrate() const;
    int deretract_feedrate() const;
    // Radians; 0 or less means the tool cannot climb along a travel, only straight up.
    double hop_slope() const;

private:
    double &e_ref() { return m_share ? m_shared->e_value : m_e; }
    double &retracted_ref() { return m_share ? m_shared->retracted : m_retracted; }

    unsigned int m_id;
    const GCodeConfig *m_config;
    bool m_share;
    SharedExtrusionAxis *m_shared;
    unsigned int m_filament_index;
    double m_e = 0.;
    double m_retracted = 0.;
    double m_absolute = 0.;
    double m_restart_extra = 0.;
};

// How a scheduled hop is carried out (the option enumeration ZHopKind is the user's choice of hop).
enum class ZHopMove : uint8_t { Normal = 0, Spiral = 1, Slope = 2 };
enum class AccelKind : uint8_t { Travel = 0, Print = 1 };

class GCodeEmitter
{
public:
    // Smallest retraction or deretraction that is written (mm).
    static constexpr double min_retract_mm = 0.000001;
    // Z differences below this are the same height (mm).
    static constexpr double z_equal_mm = 0.0001;
    // Feed rate written before any feed-rate command (mm/min).
    static constexpr double default_feedrate = 3600.;

    GCodeEmitter() = default;
    // The tools point at the writer's configuration and shared axis: the writer stays where it is.
    GCodeEmitter(const GCodeEmitter &) = delete;
    GCodeEmitter &operator=(const GCodeEmitter &) = delete;

    // Takes the G-code options and machine limits. A DynamicPrintConfig also gives
    // the flow-variant indices of per-tool list options; otherwise a tool's index is its id.
    void load_print_config(const ConfigBase &config);
    void assign_extruders(std::vector<unsigned int> ids);

    const GCodeConfig &config() const { return m_config; }
    GCodeFlavor flavor() const { return m_config.gcode_flavor.value; }
    const std::vector<Extruder> &extruders() const { return m_extruders; }
    const Extruder *current_extruder() const { return m_current; }
    // @pre i < extruders().size() (else OutOfRange)
    Extruder &extruder_at(size_t i);
    bool multi_tool() const { return m_multi_tool; }
    const Vector3d &position() const { return m_position; }
    void set_position(const Vector3d &p) { m_position = p; }
    bool position_known() const { return m_position_known; }
    void clear_position_known() { m_position_known = false; }
    double lifted_by() const { return m_lifted_by; }
    double current_feedrate() const { return m_current_feedrate; }
    void set_on_first_layer(bool on) { m_on_first_layer = on; }
    void set_dvk_printer(bool on) { m_dvk_printer = on; }
    bool dvk_printer() const { return m_dvk_printer; }
    void set_xy_offset(double x, double y) { m_xy_offset = {x, y}; }
    void set_pending_object_start(std::string text) { m_pending_object_start = std::move(text); }
    void set_pending_object_end(std::string text) { m_pending_object_end = std::move(text); }
    // An instance's start label not yet written: nothing of the instance was extruded.
    bool has_pending_object_start() const { return !m_pending_object_start.empty(); }
    // Explanatory comments; held by each writer so that exports running at once cannot disturb each other.
    void set_comments_enabled(bool on) { m_comments = on; }
    bool comments_enabled() const { return m_comments; }
    // Wording of the reserved tags the writer emits, chosen per export like the processor's.
    void set_tag_style(TagStyle style) { m_tag_style = style; }
    TagStyle tag_style() const { return m_tag_style; }

    static bool flavor_has_travel_acceleration(GCodeFlavor flavor);

    // Program frame.
    std::string opening_commands();
    std::string closing_commands() const;
    // @pre total > 0
    std::string progress_command(unsigned int done, unsigned int total, bool allow_100) const;
    std::string emit_pending_object_labels();
    std::string emit_pending_object_end();

    // Motion. Feed rates are mm/min. Every operation needs a current tool.
    double travel_feedrate(bool first_layer_aware) const;
    std::string travel_xy(double x, double y, const std::string &comment = {});
    std::string raw_travel_z(double z, const std::string &comment = {});
    std::string travel_z(double z, const std::string &comment = {}, bool force = false);
    bool z_move_pending(double z) const;
    std::string travel_xyz(const Vector3d &point, const std::string &comment = {}, bool force = false);
    std::string extrude_xy(double x, double y, double de, const std::string &comment = {}, bool no_extrusion = false);
    std::string extrude_xyz(const Vector3d &point, double de, const std::string &comment = {},
                            bool no_extrusion = false);
    std::string extrude_arc(double x, double y, double i, double j, double de, bool ccw,
                            const std::string &comment = {}, bool no_extrusion = false);
    std::string feedrate_command(double f, const std::string &comment = {}, const std::string &marker = {});

    // Z hop.
    std::string schedule_lift(ZHopMove kind, bool immediately);
    std::string drop_lift();

    // Retraction.
    std::string retract_move(bool before_wipe = false, double length = 0.);
    std::string toolchange_retract_move(bool before_wipe = false, double length = 0.);
    std::string retract_core(double length, double restart_extra, const std::string &comment);
    std::string unretract_move(float extra_e = 0.f);
    std::string reset_extrusion_axis(bool forced = false);

    // Tools.
    std::string tool_select_prefix() const;
    // @pre id is one of the ids given to assign_extruders (else InvalidArgument)
    std::string tool_select(unsigned int id);

    // Machine settings. Temperatures are whole degrees; a negative one throws InvalidArgument
    // rather than becoming a huge unsigned number in the printer's file.
    std::string nozzle_temperature_command(int temperature, bool wait, int tool) const;
    static std::string nozzle_temperature_command(int temperature, GCodeFlavor flavor, bool wait, int tool,
                                                  const std::string &comment);
    std::string bed_temperature_command(int temperature, bool wait);
    std::string chamber_temperature_command(int temperature, bool wait) const;
    // Fan speeds are percentages, limited to 0..100; a non-finite speed throws InvalidArgument.
    std::string part_fan_command(double speed) const;
    static std::string part_fan_command(GCodeFlavor flavor, double speed, bool comments_on);
    static std::string auxiliary_fan_command(double speed, bool comments_on);
    static std::string exhaust_fan_command(double speed, bool line_end);

    std::string acceleration_command(AccelKind kind, unsigned int value);
    // Klipper only; other flavours throw RuntimeError.
    std::string set_accel_and_jerk(unsigned int acceleration, double jerk);
    std::string jerk_command(double jerk);
    std::string junction_deviation_command(double value) const;
    std::string pressure_advance_command(double value) const;
    // Throws RuntimeError for a negative frequency, a damping outside 0..1 or an axis other than X, Y, Z, A.
    std::string input_shaper_command(char axis, float frequency, float damping) const;

    unsigned int last_acceleration(size_t slot) const { return m_last_acceleration[slot]; }
    double last_jerk() const { return m_last_jerk; }
    unsigned int max_print_acceleration() const { return m_max_print_acceleration; }
    unsigned int max_travel_acceleration() const { return m_max_travel_acceleration; }

private:
    Extruder &tool();
    const Extruder &tool() const;
    unsigned int process_index() const;
    std::string comment_text(const std::string &comment) const;
    double xo(double x) const { return x - m_xy_offset[0]; }
    double yo(double y) const { return y - m_xy_offset[1]; }
    double z_travel_speed() const;
    std::string travel_to_xyz_text(const Vector3d &point, double feed, const std::string &comment);
    void add_comment(GCodeLineBuilder &line, const std::string &comment) const
    {
        line.add_comment(m_comments, comment);
    }

    GCodeConfig m_config;
    bool m_multi_tool = false;
    std::vector<Extruder> m_extruders;
    bool m_shared_extrusion_axis = false;
    Extruder *m_current = nullptr;
    SharedExtrusionAxis m_shared_axis;
    std::vector<unsigned int> m_filament_indices;
    std::vector<unsigned int> m_process_indices;
    std::array<unsigned int, 2> m_last_acceleration{{0, 0}};
    unsigned int m_max_travel_acceleration = 0;
    unsigned int m_max_print_acceleration = 0;
    double m_max_jerk_x = 0.;
    double m_max_jerk_y = 0.;
    double m_last_jerk = 0.;
    double m_max_jerk_z = 0.;
    double m_max_jerk_e = 0.;
    double m_max_junction_deviation = 0.;
    int m_last_bed_temperature = 0;
    bool m_last_bed_wait = true;
    double m_lifted_by = 0.;
    double m_pending_lift = 0.;
    ZHopMove m_pending_lift_kind = ZHopMove::Normal;
    Vector3d m_position = Vector3d::Zero();
    bool m_position_known = false;
    std::array<double, 2> m_xy_offset{{0., 0.}};
    std::string m_pending_object_start;
    std::string m_pending_object_end;
    bool m_dvk_printer = false;
    double m_current_feedrate = default_feedrate;
    bool m_on_first_layer = true;
    bool m_comments = false;
    TagStyle m_tag_style = TagStyle::newer;
};

} // namespace Lamvex

#endif
