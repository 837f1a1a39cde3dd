#ifndef LAMVEX_CORE_GCODE_PRESSUREEQUALIZER_HPP
#define LAMVEX_CORE_GCODE_PRESSUREEQUALIZER_HPP

// The layer stage that limits how fast the volumetric extrusion rate (mm³/min)
// may rise or fall from one extrusion move to the next. It lowers the start and
// end rates of the moves next to a rate change and rewrites those moves as
// short segments with graded feed rates, so that the nozzle pressure changes
// gradually. Every other line passes unchanged, except the role marker lines
// (";_EXTRUSION_ROLE:<ExtrusionKind number>"), which it reads and drops.
//
// A rate change at the start of a layer may slow the end of the layer before
// it, so each layer is held back until the next one has been read: a call
// returns the previous call's layer, and `flush` (or a placeholder layer)
// returns the last one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/printconfig/ExtrusionRole.hpp"

namespace Lamvex {

class DynamicPrintConfig;

// One layer passing through the equalizer. Everything but the text travels
// unchanged and comes back one call later together with the rewritten text.
struct EqualizerLayer
{
    // Layer number of a placeholder (the largest signed 64-bit value).
    static constexpr uint64_t placeholder_number = 9223372036854775807ULL;

    std::string text;
    uint64_t layer_number = 0;
    bool spiral_mode_on = false;
    bool cooling_flush = false;
    // No layer: a placeholder input parses nothing and flushes what is held;
    // a placeholder output carries no layer (the first call returns one).
    bool is_placeholder = false;
};

class PressureEqualizer
{
public:
    // Number of role slots, one per ExtrusionKind; role marker numbers outside
    // them read as role 0, which the rate passes never adjust.
    static constexpr size_t role_count = extrusion_kind_count;
    // Segment length of the ramps when the configured one is not above 0 (mm).
    static constexpr float default_segment_length = 2.f;
    // Non-extruding travel (XY, mm) beyond which a run of extrusions ends.
    static constexpr double run_break_distance = 3.0;
    // Lines looked back over from each extrusion by the rate passes.
    static constexpr size_t rate_window_lines = 128;
    // Rate differences (mm³/min, rounded) below this are written as one segment.
    static constexpr float min_ramp_rate_difference = 10.f;
    // A rewritten move never runs slower than this share of its own feed rate.
    static constexpr float min_feed_share = 0.05f;
    // Rewritten feed rates are whole mm/s, at least this (mm/min).
    static constexpr double min_feed_rate = 60.;
    // Bound on the segments of one ramp, so a hostile move length or segment
    // length cannot make the output grow without limit.
    static constexpr size_t max_ramp_segments = 10000;
    // Rewritten coordinates (mm) and feed rates (mm/min) must stay within this.
    static constexpr double max_written_coordinate = 1e12;

    // Reads "filament_diameter", "use_relative_e_distances",
    // "max_volumetric_extrusion_rate_slope" (mm³/s²),
    // "max_volumetric_extrusion_rate_slope_segment_length" and
    // "extrusion_rate_smoothing_external_perimeter_only" (the last three at the
    // process variant of tool 0). A slope of 0 makes the stage a pass-through
    // that only drops the role markers. Throws ConfigurationError when an
    // option is missing or an empty list.
    explicit PressureEqualizer(const DynamicPrintConfig &config);

    // Takes one layer and returns the layer of the previous call (a
    // placeholder with empty text on the first call, and when nothing is
    // held). Call once per layer in layer order, then once with a placeholder
    // (or `flush`). Every output line ends in "\n".
    // Throws RuntimeError "PressureEqualizer: Error parsing a float (...)" for
    // an unreadable number after X, Y, Z, E or F of a G0/G1 line or after X, Y,
    // Z or E of a G92 line, and for a rewritten move out of the number range;
    // the stage is not usable after a throw.
    EqualizerLayer equalize_layer(EqualizerLayer layer);
    // The same on plain text: returns the previous call's text ("" at first).
    std::string equalize_layer(std::string text);
    // Returns the last layer's text and leaves nothing held.
    std::string flush();

private:
    enum class LineType : uint8_t { None, NoOp, Other, Retract, Unretract, ToolChange, Move, Extrude };

    // X, Y, Z, E (absolute, mm) and F (mm/min).
    enum Axis : size_t { ax_x, ax_y, ax_z, ax_e, ax_f, axis_count };
    using Position = std::array<double, axis_count>;

    // Limits of the rate change (mm³/min²).
    struct RateSlope
    {
        float rise = 0.f;
        float fall = 0.f;
    };

    struct Line
    {
        LineType type = LineType::None;
        std::string raw; // without the newline
        bool modified = false;
        Position start{};
        Position end{};
        std::array<bool, axis_count> provided{};
        int extruder = 0;
        uint8_t role = 0;
        float rate = 0.f; // mm³/min
        float rate_start = 0.f;
        float rate_end = 0.f;
        float max_rise = 0.f;
        float max_fall = 0.f;
        bool adjustable = false;
        bool has_set_speed_marker = false;
        bool has_end_marker = false;
        // Kept from reading, since the rate passes visit each line many times.
        bool extruding = false; // X or Y changes and E grows
        float length = 0.f;     // 3-D length (mm)

        // Fills `extruding` and `length` from the positions.
        void measure();
        float length_xy() const;
    };

    void parse_layer_text(std::string_view text);
    // False for a role marker line, which is dropped.
    bool parse_line(std::string_view text, Line &line);
    void parse_move(std::string_view text, size_t pos, Line &line);
    void parse_set_position(std::string_view text, size_t pos);
    float filament_area(int extruder) const;
    void adjust_runs();
    // @pre first <= last < m_lines.size()
    void adjust_rate_window(size_t first, size_t last);
    void emit_line(size_t index);
    void emit_ramp(size_t index, float length, size_t segments, const std::string &comment);
    void emit_segment(size_t index, float feed_rate, const std::string &comment, const Position &from,
                      const Position &to, const std::array<bool, axis_count> &provided);
    void append_output(std::string_view text, bool newline);
    bool is_bare_feedrate_line() const;

    std::array<RateSlope, role_count> m_role_slopes{};
    RateSlope m_configured_slope;
    std::vector<float> m_filament_areas;
    // Positions are doubles: E accumulates over the whole print with relative E.
    Position m_current_position{};
    int m_current_extruder = 0;
    uint8_t m_current_role = 0;
    bool m_retracted = true;
    bool m_relative_e = false;
    float m_max_segment_length = default_segment_length;
    bool m_outer_walls_only = false;
    bool m_in_adjustable_block = false;
    std::string m_output;
    size_t m_last_line_start = 0;
    std::deque<EqualizerLayer> m_pending;
    std::vector<Line> m_lines;
};

} // namespace Lamvex

#endif
