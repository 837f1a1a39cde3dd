#include "core/gcode/GCodeTimeEstimator.hpp"

#include <algorithm>
#include <cmath>

namespace Lamvex {

namespace {
// Previous speeds at or below this count as a standstill (no junction planning), mm/s.
constexpr float standstill_speed = 1e-4f;
// Corners whose unit-direction difference lies in this open range are shallow
// enough to be taken as a circular arc (centripetal limit).
constexpr float shallow_corner_min = 1e-5f;
constexpr float shallow_corner_max = 0.5f;
// Junction speeds within this fraction of both safe speeds snap to the safe speed.
constexpr float safe_speed_snap = 0.99f;

const std::vector<double> *acceleration_list(const MachineEnvelopeConfig &c, size_t axis)
{
    switch (axis) {
    case 0: return &c.machine_max_acceleration_x.values;
    case 1: return &c.machine_max_acceleration_y.values;
    case 2: return &c.machine_max_acceleration_z.values;
    case 3: return &c.machine_max_acceleration_e.values;
    default: return nullptr;
    }
}
const std::vector<double> *speed_list(const MachineEnvelopeConfig &c, size_t axis)
{
    switch (axis) {
    case 0: return &c.machine_max_speed_x.values;
    case 1: return &c.machine_max_speed_y.values;
    case 2: return &c.machine_max_speed_z.values;
    case 3: return &c.machine_max_speed_e.values;
    default: return nullptr;
    }
}
const std::vector<double> *jerk_list(const MachineEnvelopeConfig &c, size_t axis)
{
    switch (axis) {
    case 0: return &c.machine_max_jerk_x.values;
    case 1: return &c.machine_max_jerk_y.values;
    case 2: return &c.machine_max_jerk_z.values;
    case 3: return &c.machine_max_jerk_e.values;
    default: return nullptr;
    }
}
} // namespace

double mode_value(const std::vector<double> &list, size_t mode)
{
    if (list.empty())
        return 0.;
    return list[std::min(mode, list.size() - 1)];
}

double ModeLimits::max_acceleration(size_t axis) const
{
    const auto *l = acceleration_list(m_limits, axis);
    return l ? mode_value(*l, m_mode) : 0.;
}
double ModeLimits::max_speed(size_t axis) const
{
    const auto *l = speed_list(m_limits, axis);
    return l ? mode_value(*l, m_mode) : 0.;
}
double ModeLimits::max_jerk(size_t axis) const
{
    const auto *l = jerk_list(m_limits, axis);
    return l ? mode_value(*l, m_mode) : 0.;
}
float ModeLimits::min_extruding_speed(float speed) const
{
    const auto &l = m_limits.machine_min_extruding_rate.values;
    return l.empty() ? speed : std::max(speed, float(mode_value(l, m_mode)));
}
float ModeLimits::min_travel_speed(float speed) const
{
    const auto &l = m_limits.machine_min_travel_rate.values;
    return l.empty() ? speed : std::max(speed, float(mode_value(l, m_mode)));
}

float ramp_time(float speed, float distance, float acceleration)
{
    if (acceleration == 0.f)
        return 0.f;
    return (std::sqrt(std::max(speed * speed + 2.f * acceleration * distance, 0.f)) - speed) / acceleration;
}

void PlannedMove::shape_ramp()
{
    const float a = accel;
    const float vin = entry_speed;
    const float vc = cruise_target;
    const float vout = exit_speed;
    float d_acc = a == 0.f ? 0.f : (vc * vc - vin * vin) / (2.f * a);
    const float d_dec = a == 0.f ? 0.f : (vout * vout - vc * vc) / (-2.f * a);
    float cruise = length - std::max(d_acc, 0.f) - std::max(d_dec, 0.f);
    cruise_speed = vc;
    if (cruise < 0.f) {
        const float meet = a == 0.f ? 0.f : (2.f * a * length - vin * vin + vout * vout) / (4.f * a);
        d_acc = std::clamp(meet, 0.f, length);
        cruise_speed = std::sqrt(std::max(2.f * a * d_acc + vin * vin, 0.f));
        cruise = 0.f;
    }
    accel_end = std::max(d_acc, 0.f);
    decel_start = accel_end + cruise;
}

float PlannedMove::time() const
{
    return ramp_time(entry_speed, accel_end, accel) +
           (cruise_speed != 0.f ? (decel_start - accel_end) / cruise_speed : 0.f) +
           ramp_time(cruise_speed, length - decel_start, -accel);
}

void ModeTimer::reset()
{
    enabled = false;
    acceleration = max_acceleration = retract_acceleration = max_retract_acceleration = 0.f;
    travel_acceleration = max_travel_acceleration = 0.f;
    extrusion_factor = 1.f;
    elapsed = 0.f;
    stop_marks.clear();
    current = KinematicState();
    previous = KinematicState();
    segment_times_wanted = false;
    segment_elapsed = 0.f;
    segment_times.clear();
    queue.clear();
    move_stamps.clear();
    kind_seconds.fill(0.f);
    role_seconds.fill(0.f);
    layer_seconds.clear();
    start_stage_seconds = 0.f;
    m_stop_cursor = 0;
}

void ModeTimer::add_move(const TimedMove &move, const ModeLimits &limits)
{
    const bool extruding = move.delta[3] != 0.;
    const float length = move.length;
    // 1. requested speed raised to the minimum rate
    float v = 0.f;
    if (move.is_arc)
        v = move.kind == MoveKind::travel ? limits.min_travel_speed(move.feed) : limits.min_extruding_speed(move.feed);
    else
        v = extruding ? limits.min_extruding_speed(move.feed) : limits.min_travel_speed(move.feed);

    // 2. directions
    current = KinematicState();
    current.dir_in = move.dir_in;
    current.dir_out = move.dir_out;

    // 3. corner limit
    if (move.is_arc) {
        if (move.arc_xy_length > 0.f)
            v = std::min(v, std::sqrt(acceleration * move.arc_radius) * length / move.arc_xy_length);
    } else {
        Vector2f a(previous.dir_out.x(), previous.dir_out.y());
        Vector2f b(current.dir_in.x(), current.dir_in.y());
        if (a != Vector2f::Zero() && b != Vector2f::Zero()) {
            a.normalize();
            b.normalize();
            const float r_diff = (b - a).norm();
            if (r_diff > shallow_corner_min && r_diff < shallow_corner_max) {
                const float theta = std::atan2(a.x() * b.y() - a.y() * b.x(), a.x() * b.x() + a.y() * b.y());
                const float xy = float(std::sqrt(move.delta[0] * move.delta[0] + move.delta[1] * move.delta[1]));
                const float radius = 0.5f * xy / std::sqrt((1.f - std::cos(theta)) * 0.5f);
                v = std::min(v, std::sqrt(radius * acceleration));
            }
        }
    }

    // 4. axis speeds and axis speed limits
    std::array<double, 4> s{};
    if (length > 0.f) {
        for (size_t i = 0; i < 4; ++i)
            s[i] = double(v) * move.delta[i] / double(length);
        if (move.is_arc) {
            const double planar = double(v) * double(move.arc_xy_length) / double(length);
            s[0] = planar;
            s[1] = planar;
        }
        s[3] *= double(extrusion_factor);
    }
    double k = 1.;
    for (size_t i = 0; i < 4; ++i) {
        const double limit = limits.max_speed(i);
        if (std::abs(s[i]) != 0. && limit != 0.)
            k = std::min(k, limit / std::abs(s[i]));
    }
    v = float(double(v) * k);
    for (size_t i = 0; i < 4; ++i) {
        if (k < 1.)
            s[i] *= k;
        current.axis_speed[i] = s[i];
        current.axis_speed_abs[i] = std::abs(s[i]);
    }
    current.speed = v;

    // 5. acceleration
    const bool xyz_motion = move.delta[0] != 0. || move.delta[1] != 0. || move.delta[2] != 0.;
    float accel = 0.f;
    float accel_before_limits = 0.f;
    if (move.is_arc) {
        accel = move.kind == MoveKind::travel ? travel_acceleration : acceleration;
        accel_before_limits = accel;
        if (length > 0.f) {
            const double xy_share = double(move.arc_xy_length) / double(length);
            const std::array<double, 3> share = {xy_share, xy_share, std::abs(move.delta[2]) / double(length)};
            double ratio = 1.;
            for (size_t i = 0; i < 3; ++i) {
                const double limit = limits.max_acceleration(i);
                const double value = double(accel) * share[i];
                if (limit != 0. && value > limit)
                    ratio = std::min(ratio, limit / value);
            }
            accel = float(double(accel) * ratio);
        }
    } else {
        accel = move.kind == MoveKind::travel ? travel_acceleration : !xyz_motion ? retract_acceleration : acceleration;
        if (length > 0.f) {
            for (size_t i = 0; i < 4; ++i) {
                const double share = std::abs(move.delta[i]) / double(length);
                const double limit = limits.max_acceleration(i);
                if (double(accel) * share > limit)
                    accel = float(limit / share);
            }
        }
        accel_before_limits = accel;
    }

    // 6. safe speed
    current.safe_speed = v;
    for (size_t i = 0; i < 4; ++i) {
        const double jerk = limits.max_jerk(i);
        if (current.axis_speed_abs[i] > jerk)
            current.safe_speed = std::min(current.safe_speed, float(jerk));
    }

    // 7. junction limit
    float junction = current.safe_speed;
    const float vp = previous.speed;
    if (!queue.empty() && vp > standstill_speed) {
        const bool larger = vp > v;
        const float f = larger ? v / vp : vp / v;
        junction = std::min(vp, v);
        float w = 1.f;
        bool limited = false;
        const float scale = larger ? f : 1.f;
        Vector3f j = (v * current.dir_in - vp * previous.dir_out * scale).cwiseAbs();
        const float jx = float(limits.max_jerk(0));
        const float jy = float(limits.max_jerk(1));
        const float jz = float(limits.max_jerk(2));
        if (j.x() > jx) {
            w *= jx / j.x();
            limited = true;
            j.y() *= w;
            j.z() *= w;
        }
        if (j.y() > jy) {
            w *= jy / j.y();
            limited = true;
            j.z() *= w;
        }
        if (j.z() > jz) {
            w *= jz / j.z();
            limited = true;
        }
        float v_exit = float(previous.axis_speed[3]) * scale;
        float v_entry = float(current.axis_speed[3]);
        if (limited) {
            v_exit *= w;
            v_entry *= w;
        }
        float e_jerk = 0.f;
        if (v_exit > v_entry)
            e_jerk = (v_entry > 0.f || v_exit < 0.f) ? v_exit - v_entry : std::max(v_exit, -v_entry);
        else
            e_jerk = (v_entry < 0.f || v_exit > 0.f) ? v_entry - v_exit : std::max(v_entry, -v_exit);
        const float je = float(limits.max_jerk(3));
        if (e_jerk > je) {
            w *= je / e_jerk;
            limited = true;
        }
        if (limited)
            junction *= w;
        if (previous.safe_speed > safe_speed_snap * junction && current.safe_speed > safe_speed_snap * junction)
            junction = current.safe_speed;
    }

    // 8. the block
    PlannedMove block;
    block.kind = move.kind;
    block.role = move.role;
    block.move_id = move.move_id;
    block.layer = std::max<uint32_t>(1, move.layer);
    block.start_stage = move.start_stage;
    block.length = length;
    block.accel = accel;
    block.entry_limit = junction;
    block.safe_speed = current.safe_speed;
    block.exit_speed = current.safe_speed;
    block.cruise_target = v;
    block.replan = true;
    const float v_allowed =
        std::sqrt(current.safe_speed * current.safe_speed + 2.f * (move.is_arc ? accel_before_limits : accel) * length);
    block.full_speed_reachable = v_allowed >= v;
    block.entry_speed = std::min(v_allowed, junction);
    block.shape_ramp();

    previous = current;
    queue.push_back(block);
    if (queue.size() > queue_settle_size)
        settle(queue_keep_size, 0.f);
}

void ModeTimer::add_time(float seconds, uint32_t layer)
{
    elapsed += seconds;
    segment_elapsed += seconds;
    if (layer_seconds.size() < layer)
        layer_seconds.resize(layer, 0.f);
    layer_seconds[layer - 1] += seconds;
}

void ModeTimer::settle(size_t keep, float extra_seconds)
{
    if (!enabled)
        return;
    if (queue.empty()) {
        // A dwell or heat wait with nothing queued still takes its time; it
        // counts to the last layer timed.
        if (keep == 0 && extra_seconds > 0.f)
            add_time(extra_seconds, uint32_t(std::max<size_t>(1, layer_seconds.size())));
        return;
    }
    if (queue.size() <= keep)
        return;
    // forward pass
    for (size_t i = 1; i < queue.size(); ++i) {
        PlannedMove &prev = queue[i - 1];
        PlannedMove &curr = queue[i];
        if (!prev.full_speed_reachable && prev.entry_speed < curr.entry_speed) {
            const float e = std::min(curr.entry_speed,
                                     std::sqrt(prev.entry_speed * prev.entry_speed + 2.f * prev.accel * prev.length));
            if (e != curr.entry_speed) {
                curr.entry_speed = e;
                curr.replan = true;
            }
        }
    }
    // reverse pass
    for (size_t i = queue.size() - 1; i-- > 0;) {
        PlannedMove &curr = queue[i];
        if (curr.entry_speed == curr.entry_limit)
            continue;
        const float next_entry = queue[i + 1].entry_speed;
        if (!curr.full_speed_reachable && curr.entry_limit > next_entry)
            curr.entry_speed =
                std::min(curr.entry_limit, std::sqrt(next_entry * next_entry + 2.f * curr.accel * curr.length));
        else
            curr.entry_speed = curr.entry_limit;
        curr.replan = true;
    }
    // ramps
    for (size_t i = 0; i + 1 < queue.size(); ++i) {
        PlannedMove &b = queue[i];
        if (b.replan || queue[i + 1].replan) {
            PlannedMove copy = b;
            copy.exit_speed = queue[i + 1].entry_speed;
            copy.shape_ramp();
            b.accel_end = copy.accel_end;
            b.decel_start = copy.decel_start;
            b.cruise_speed = copy.cruise_speed;
            b.replan = false;
        }
    }
    {
        PlannedMove &last = queue.back();
        PlannedMove copy = last;
        copy.exit_speed = last.safe_speed;
        copy.shape_ramp();
        last.accel_end = copy.accel_end;
        last.decel_start = copy.decel_start;
        last.cruise_speed = copy.cruise_speed;
        last.replan = false;
    }
    // timing
    const size_t timed = queue.size() - keep;
    for (size_t i = 0; i < timed; ++i) {
        const PlannedMove &b = queue[i];
        float t = b.time();
        if (i == 0)
            t += extra_seconds;
        add_time(t, b.layer);
        if (!(b.start_stage && b.kind == MoveKind::travel))
            kind_seconds[size_t(b.kind)] += t;
        if (b.role < role_seconds.size())
            role_seconds[b.role] += t;
        if (b.start_stage)
            start_stage_seconds += t;
        move_stamps.push_back({b.move_id, elapsed});
        while (m_stop_cursor < stop_marks.size() && stop_marks[m_stop_cursor].move_id < b.move_id)
            ++m_stop_cursor;
        for (size_t c = m_stop_cursor; c < stop_marks.size() && stop_marks[c].move_id == b.move_id; ++c)
            stop_marks[c].elapsed = elapsed;
    }
    queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(timed));
}

} // namespace Lamvex
