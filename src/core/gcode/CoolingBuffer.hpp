#ifndef LAMVEX_CORE_GCODE_COOLINGBUFFER_HPP
#define LAMVEX_CORE_GCODE_COOLINGBUFFER_HPP

// Layer cooling: reads the cooling markers the G-code generator puts into each
// layer's text, slows the extrusion paths of layers printed faster than their
// minimum time and sets the part-cooling fan from the layer time.

#include "core/geometry/Eigen.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Lamvex {

class GCodeEmitter;

// Comment markers of the layer G-code, written exactly like this by the generator.
namespace CoolingMarker {
constexpr const char *extrude_set_speed = ";_EXTRUDE_SET_SPEED";
constexpr const char *external_perimeter = ";_EXTERNAL_PERIMETER";
constexpr const char *extrude_end = ";_EXTRUDE_END";
constexpr const char *wipe = ";_WIPE";
constexpr const char *overhang_fan_start = ";_OVERHANG_FAN_START";
constexpr const char *overhang_fan_end = ";_OVERHANG_FAN_END";
constexpr const char *internal_bridge_fan_start = ";_INTERNAL_BRIDGE_FAN_START";
constexpr const char *internal_bridge_fan_end = ";_INTERNAL_BRIDGE_FAN_END";
constexpr const char *supp_interface_fan_start = ";_SUPP_INTERFACE_FAN_START";
constexpr const char *supp_interface_fan_end = ";_SUPP_INTERFACE_FAN_END";
constexpr const char *ironing_fan_start = ";_IRONING_FAN_START";
constexpr const char *ironing_fan_end = ";_IRONING_FAN_END";
constexpr const char *force_resume_fan_speed = ";_FORCE_RESUME_FAN_SPEED";
// Followed by the ExtrusionKind number; read by the pressure equalizer.
constexpr const char *extrusion_role = ";_EXTRUSION_ROLE:";
} // namespace CoolingMarker

// Bit flags of a recorded layer line.
enum LineKind : uint32_t {
    lk_tool_change = 0x1,
    lk_block_end = 0x2,
    lk_overhang_fan_on = 0x4,
    lk_overhang_fan_off = 0x8,
    lk_rapid_move = 0x10,
    lk_linear_move = 0x20,
    lk_stretchable = 0x40,
    lk_outer_wall = 0x80,
    lk_has_speed = 0x100,
    lk_wipe = 0x200,
    lk_dwell = 0x400,
    lk_set_position = 0x800,
    lk_arc_cw = 0x1000,
    lk_arc_ccw = 0x2000,
    lk_fan_resume = 0x4000,
    lk_interface_fan_on = 0x8000,
    lk_interface_fan_off = 0x10000,
    lk_bridge_fan_on = 0x20000,
    lk_bridge_fan_off = 0x40000,
    lk_ironing_fan_on = 0x80000,
    lk_ironing_fan_off = 0x100000,
};

// The largest float stands for "no time limit" of a line.
constexpr float no_seconds_limit = FLT_MAX;

// One recorded line of the held text, or a whole extrusion path for a stretchable line.
struct LayerLine
{
    uint32_t flags = 0;
    size_t begin_offset = 0;
    size_t end_offset = 0; // past the line's "\n"
    float path_mm = 0.f;
    float speed_mm_s = 0.f;
    float seconds = 0.f;
    float seconds_limit = 0.f; // no_seconds_limit: may be slowed without bound
    bool was_slowed = false;

    bool has(uint32_t kind) const { return (flags & kind) != 0; }
};

// The records of one tool in one layer and its slow-down settings.
struct ExtruderSlowdown
{
    unsigned int tool = 0;
    bool may_slow = false;
    float target_layer_seconds = 0.f;
    float floor_speed = 0.f; // mm/s, 0 = no lower bound
    bool keep_outer_wall = false;
    std::vector<LayerLine> records;
    size_t stretchable_count = 0;
    float total_seconds = 0.f;
    float limit_seconds = 0.f;
    size_t level_first = 0;
    size_t level_last = 0;
};

// Slow-down planner. Slows the stretchable records in place so that each tool's layer takes at
// least its target time and returns the time of the whole layer (seconds).
float plan_slowdown(std::vector<ExtruderSlowdown> &groups);
// Levels the feed rates of `groups` (not yet handled, by ascending target) to add `extra_seconds`.
// @pre extra_seconds >= 0 and every group's stretchable_count is set
void level_feedrates(const std::vector<ExtruderSlowdown *> &groups, float extra_seconds);
// The common speed (mm/s) at which the records faster than it take `extra_seconds` more.
// @pre floor_speed > 0
float speed_for_extra_time(const std::vector<ExtruderSlowdown *> &groups, float floor_speed, float extra_seconds,
                           int iterations);

class CoolingBuffer
{
public:
    // Tool ids above this are refused: the buffer keeps a table with one slot per id.
    static constexpr unsigned int max_tool_id = 1023;
    // Feed rate (mm/s) used when the configured travel speed is not a positive number.
    static constexpr float fallback_travel_speed_mm_s = 60.f;
    // Slowest feed rate written for a slowed path (mm/min).
    static constexpr int min_slowed_feedrate = 1;

    // Takes the writer's tool prefix, tools, comment switch and position. The configuration must
    // outlive the buffer. Throws ConfigurationError when an option the buffer reads is missing or
    // empty, InvalidArgument when a tool id is above max_tool_id.
    CoolingBuffer(const GCodeEmitter &writer, const DynamicPrintConfig &config);
    CoolingBuffer(std::string tool_prefix, std::vector<unsigned int> tools, const DynamicPrintConfig &config,
                  const Vector3d &start, bool comments_on = false);

    void restart_at(const Vector3d &point);
    void set_active_tool(unsigned int tool) { m_active_tool = tool; }
    unsigned int active_tool() const { return m_active_tool; }

    // X, Y, Z, E, F (mm/s), I, J of the tracked machine state.
    enum Axis { aX = 0, aY, aZ, aE, aF, aI, aJ, num_axes };
    const std::array<float, num_axes> &position() const { return m_position; }
    int fan_percent() const { return m_fan_percent; }
    int aux_fan_percent() const { return m_aux_fan_percent; }
    int last_fan_written() const { return m_last_fan_written; }

    // Timed records of `text`, one group per tool in the order of the tools. Updates the position.
    std::vector<ExtruderSlowdown> scan_layer(const std::string &text);

    // Takes a layer's text; when flushing, returns everything held with slowed feed rates and fan
    // commands, otherwise keeps it and returns an empty text.
    std::string run_layer(std::string text, int layer, bool flush);
    // Writes `text` again from its records (scan_layer, then plan_slowdown), dropping the cooling markers.
    std::string write_layer(const std::string &text, int layer, float layer_seconds,
                            const std::vector<ExtruderSlowdown> &groups);

private:
    struct WriteState;
    void check_config() const;
    void refresh_fan(WriteState &state, bool emit, std::string &out);
    void fan_output(WriteState &state, std::string &out);
    void rewrite_feedrate(WriteState &state, const std::string &text, const LayerLine &r, std::string &out) const;
    const DynamicPrintConfig &m_config;
    std::string m_held_text;
    std::array<float, num_axes> m_position{};
    int m_fan_percent = -1;
    int m_aux_fan_percent = -1;
    std::vector<unsigned int> m_tools;
    unsigned int m_tool_slots = 0;
    std::string m_tool_prefix;
    unsigned int m_active_tool = 0;
    int m_last_fan_written = -1;
    bool m_comments = false;
};

} // namespace Lamvex

#endif
