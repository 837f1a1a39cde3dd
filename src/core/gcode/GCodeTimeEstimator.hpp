#ifndef LAMVEX_CORE_GCODE_GCODETIMEESTIMATOR_HPP
#define LAMVEX_CORE_GCODE_GCODETIMEESTIMATOR_HPP

// The simulated motion planner of one estimate mode: each move becomes a
// block with a trapezoidal speed profile, junction speeds are limited by
// per-axis jerk, and a look-ahead queue is re-planned with a forward and a
// reverse pass before its oldest blocks are turned into time.

#include "core/gcode/GCodeProcessorResult.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Lamvex {

// Machine limits of the two modes: every list holds one value per mode.
struct ModeLimits
{
    explicit ModeLimits(const MachineEnvelopeConfig &limits, size_t mode) : m_limits(limits), m_mode(mode) {}
    // Axis 0..3 = X, Y, Z, E; other axes give 0.
    double max_acceleration(size_t axis) const;
    double max_speed(size_t axis) const;
    double max_jerk(size_t axis) const;
    float min_extruding_speed(float speed) const;
    float min_travel_speed(float speed) const;

private:
    const MachineEnvelopeConfig &m_limits;
    size_t m_mode;
};

// A list value of one mode: the last value beyond the end, 0 for an empty list.
double mode_value(const std::vector<double> &list, size_t mode);

struct KinematicState
{
    float speed = 0.f;
    float safe_speed = 0.f;
    std::array<double, 4> axis_speed{};
    std::array<double, 4> axis_speed_abs{};
    Vector3f dir_in = Vector3f::Zero();
    Vector3f dir_out = Vector3f::Zero();
};

struct PlannedMove
{
    MoveKind kind = MoveKind::none;
    uint8_t role = 0;
    uint32_t move_id = 0;
    uint32_t layer = 1;
    float length = 0.f;
    float accel = 0.f;
    float entry_limit = 0.f;
    float safe_speed = 0.f;
    bool replan = false;
    bool full_speed_reachable = false;
    bool start_stage = false;
    float entry_speed = 0.f;
    float cruise_target = 0.f;
    float exit_speed = 0.f;
    float accel_end = 0.f;
    float decel_start = 0.f;
    float cruise_speed = 0.f;

    void shape_ramp();
    float time() const;
};

// (sqrt(s^2 + 2 a d) - s) / a: seconds to cover d mm from speed s at acceleration a; 0 when a is 0.
float ramp_time(float speed, float distance, float acceleration);

struct StopMark
{
    uint32_t move_id = 0;
    float elapsed = 0.f;
};

struct MoveStamp
{
    uint32_t move_id = 0;
    float elapsed = 0.f;
};

// One move as the command handlers hand it to a mode.
struct TimedMove
{
    MoveKind kind = MoveKind::none;
    uint8_t role = 0;
    uint32_t move_id = 0;
    uint32_t layer = 1;
    bool start_stage = false;
    float length = 0.f;
    std::array<double, 4> delta{};
    float feed = 0.f; // mm/s
    bool is_arc = false;
    float arc_xy_length = 0.f;
    float arc_radius = 0.f;
    Vector3f dir_in = Vector3f::Zero();
    Vector3f dir_out = Vector3f::Zero();
};

class ModeTimer
{
public:
    // Blocks held before a settle (one more triggers it) and blocks kept by that settle.
    static constexpr size_t queue_settle_size = 256;
    static constexpr size_t queue_keep_size = 64;

    void reset();
    void add_move(const TimedMove &move, const ModeLimits &limits);
    // Times all but the newest `keep` blocks; `extra_seconds` goes to the first block timed,
    // or straight into the totals when no block is queued.
    void settle(size_t keep, float extra_seconds);

    bool enabled = false;
    float acceleration = 0.f;
    float max_acceleration = 0.f;
    float retract_acceleration = 0.f;
    float max_retract_acceleration = 0.f;
    float travel_acceleration = 0.f;
    float max_travel_acceleration = 0.f;
    float extrusion_factor = 1.f;
    float elapsed = 0.f;
    std::vector<StopMark> stop_marks;
    std::string progress_format;
    std::string stop_format;
    KinematicState current;
    KinematicState previous;
    bool segment_times_wanted = false;
    float segment_elapsed = 0.f;
    std::vector<std::pair<uint32_t, float>> segment_times;
    std::vector<PlannedMove> queue;
    std::vector<MoveStamp> move_stamps;
    std::array<float, move_kind_count> kind_seconds{};
    std::array<float, 20> role_seconds{};
    std::vector<float> layer_seconds;
    float start_stage_seconds = 0.f;

private:
    void add_time(float seconds, uint32_t layer);
    size_t m_stop_cursor = 0;
};

} // namespace Lamvex

#endif
