// Machine-setting commands of the G-code writer: temperatures, fans, motion
// limits and firmware tuning. They are written rarely, so plain string
// assembly is enough; every number goes through std::to_chars, never the locale.

#include "core/gcode/GCodeWriter.hpp"

#include "core/utils/Exception.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Lamvex {

namespace {

// Jerk changes below this are the same jerk (mm/s).
constexpr double jerk_equal = 0.0001;
// Smallest jerk that is written (mm/s).
constexpr double min_jerk = 0.01;
// PWM value of a fan at full speed.
constexpr double fan_pwm_full = 255.;

// printf-like "%.*g" (general) and "%.*f" (fixed) without a locale.
std::string general(double value, int significant)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, significant);
    return std::string(buf, res.ptr);
}

std::string fixed(double value, int decimals)
{
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

void require_temperature(int temperature, const char *what)
{
    if (temperature < 0)
        throw InvalidArgument(std::string("Writing the ") + what + " failed: the temperature is negative (" +
                              std::to_string(temperature) + ")");
}

// Fan speeds outside 0..100 % are limited; a speed that is no number is a caller's fault.
double fan_percent(double speed)
{
    if (!std::isfinite(speed))
        throw InvalidArgument("Writing a fan command failed: the speed is not a finite number (" + general(speed, 6) +
                              ")");
    return std::clamp(speed, 0., 100.);
}

} // namespace

// ---------------------------------------------------------------------------
// Temperatures

std::string GCodeEmitter::nozzle_temperature_command(int temperature, bool wait, int tool) const
{
    const int t = (!m_multi_tool || m_shared_extrusion_axis) ? -1 : tool;
    return nozzle_temperature_command(temperature, flavor(), wait, t, std::string());
}

std::string GCodeEmitter::nozzle_temperature_command(int temperature, GCodeFlavor flavor, bool wait, int tool,
                                                     const std::string &comment)
{
    require_temperature(temperature, "nozzle temperature");
    if (wait && (flavor == gcfMakerWare || flavor == gcfSailfish))
        return {};
    const char *word = "M104";
    if (flavor == gcfRepRapFirmware)
        word = "G10";
    else if (wait && flavor != gcfTeacup)
        word = "M109";
    const std::string default_comment =
        std::string(word) == "M109" ? "set nozzle temperature and wait for it to be reached" : "set nozzle temperature";
    std::string out = word;
    out += (flavor == gcfMach3 || flavor == gcfMachinekit) ? " P" : " S";
    out += std::to_string(temperature);
    if (tool != -1)
        out += (flavor == gcfRepRapFirmware ? " P" : " T") + std::to_string(tool);
    out += " ; " + (comment.empty() ? default_comment : comment) + "\n";
    if (wait && (flavor == gcfRepRapFirmware || flavor == gcfTeacup))
        out += "M116 ; wait for temperature to be reached\n";
    return out;
}

std::string GCodeEmitter::bed_temperature_command(int temperature, bool wait)
{
    require_temperature(temperature, "bed temperature");
    if (temperature == m_last_bed_temperature && (!wait || m_last_bed_wait))
        return {};
    m_last_bed_temperature = temperature;
    m_last_bed_wait = wait;
    return wait ? "M190 S" + std::to_string(temperature) + " ; set bed temperature and wait for it to be reached\n"
                : "M140 S" + std::to_string(temperature) + " ; set bed temperature\n";
}

std::string GCodeEmitter::chamber_temperature_command(int temperature, bool wait) const
{
    require_temperature(temperature, "chamber temperature");
    const std::string t = std::to_string(temperature);
    if (!wait)
        return "M141 S" + t + ";set chamber_temperature\n";
    std::string out;
    // The auxiliary fan stirs the chamber air while it heats.
    if (m_config.auxiliary_fan.value)
        out += "M106 P2 S255 \n";
    out += "M191 S" + t + " ;set chamber_temperature and wait for it to be reached\n";
    if (m_config.auxiliary_fan.value)
        out += "M106 P2 S0 \n";
    return out;
}

// ---------------------------------------------------------------------------
// Fans

std::string GCodeEmitter::part_fan_command(double speed) const { return part_fan_command(flavor(), speed, m_comments); }

std::string GCodeEmitter::part_fan_command(GCodeFlavor flavor, double speed, bool comments_on)
{
    speed = fan_percent(speed);
    const bool makerbot = flavor == gcfMakerWare || flavor == gcfSailfish;
    std::string out;
    if (speed == 0.) {
        out = makerbot ? "M127" : "M106 S0";
        if (comments_on)
            out += " ; disable fan";
    } else {
        // 255.5 so that 100 % reaches 255 after truncation.
        const int v = int(speed * 255.5 / 100.);
        if (makerbot)
            out = "M126";
        else if (flavor == gcfMach3 || flavor == gcfMachinekit)
            out = "M106 P" + std::to_string(v);
        else
            out = "M106 S" + std::to_string(v);
        if (comments_on)
            out += " ; enable fan";
    }
    return out + "\n";
}

std::string GCodeEmitter::auxiliary_fan_command(double speed, bool comments_on)
{
    speed = fan_percent(speed);
    std::string out = "M106 P2 S" + std::to_string(int(speed * fan_pwm_full / 100.));
    if (comments_on)
        out += speed > 0. ? " ; enable additional fan " : " ; disable additional fan ";
    return out + "\n";
}

std::string GCodeEmitter::exhaust_fan_command(double speed, bool line_end)
{
    speed = fan_percent(speed);
    return "M106 P3 S" + std::to_string(int(speed / 100. * fan_pwm_full)) + (line_end ? "\n" : "");
}

// ---------------------------------------------------------------------------
// Motion limits and firmware tuning

std::string GCodeEmitter::acceleration_command(AccelKind kind, unsigned int value)
{
    const GCodeFlavor fl = flavor();
    size_t slot = 0;
    if (kind == AccelKind::Print) {
        if (m_max_print_acceleration != 0 && m_max_print_acceleration < value)
            value = m_max_print_acceleration;
    } else {
        if (m_max_travel_acceleration != 0 && m_max_travel_acceleration < value)
            value = m_max_travel_acceleration;
        slot = flavor_has_travel_acceleration(fl) ? 1 : 0;
    }
    if (value == 0 || value == m_last_acceleration[slot])
        return {};
    m_last_acceleration[slot] = value;
    const std::string v = std::to_string(value);
    std::string out;
    if (fl == gcfRepetier) {
        out = (slot == 0 ? "M201 X" : "M202 X") + v + " Y" + v;
    } else if (fl == gcfRepRapFirmware || fl == gcfMarlinFirmware) {
        out = (slot == 0 ? "M204 P" : "M204 T") + v;
    } else if (fl == gcfKlipper) {
        out = "SET_VELOCITY_LIMIT ACCEL=" + v;
        const unsigned int index = process_index();
        if (list_item(m_config.accel_to_decel_enable, index)) {
            out += " ACCEL_TO_DECEL=" +
                   general(double(value) * list_item(m_config.accel_to_decel_factor, index) / 100., 6);
            if (m_comments)
                out += " ; adjust ACCEL_TO_DECEL";
        }
    } else {
        out = "M204 S" + v;
    }
    if (m_comments)
        out += " ; adjust acceleration";
    return out + "\n";
}

std::string GCodeEmitter::set_accel_and_jerk(unsigned int acceleration, double jerk)
{
    if (flavor() != gcfKlipper)
        throw RuntimeError("set_accel_and_jerk() is only supported by Klipper");
    if (m_max_print_acceleration != 0)
        acceleration = std::min(acceleration, m_max_print_acceleration);
    std::string out = "SET_VELOCITY_LIMIT";
    bool written = false;
    if (acceleration != 0 && acceleration != m_last_acceleration[0]) {
        out += " ACCEL=" + std::to_string(acceleration);
        const unsigned int index = process_index();
        if (list_item(m_config.accel_to_decel_enable, index))
            out += " ACCEL_TO_DECEL=" +
                   general(double(acceleration) * list_item(m_config.accel_to_decel_factor, index) / 100., 6);
        m_last_acceleration[0] = acceleration;
        written = true;
    }
    if (m_max_jerk_x > 0.)
        jerk = std::min(jerk, m_max_jerk_x);
    if (m_max_jerk_y > 0.)
        jerk = std::min(jerk, m_max_jerk_y);
    if (std::isfinite(jerk) && jerk > min_jerk && std::fabs(jerk - m_last_jerk) >= jerk_equal) {
        out += " SQUARE_CORNER_VELOCITY=" + general(jerk, 6);
        m_last_jerk = jerk;
        written = true;
    }
    if (!written)
        return {};
    if (m_comments)
        out += " ; adjust VELOCITY_LIMIT(accel/jerk)";
    return out + "\n";
}

std::string GCodeEmitter::jerk_command(double jerk)
{
    // A jerk that is no number writes nothing, like one too small to matter.
    if (!std::isfinite(jerk) || jerk < min_jerk || std::fabs(jerk - m_last_jerk) < jerk_equal)
        return {};
    m_last_jerk = jerk;
    std::string out;
    if (flavor() == gcfKlipper) {
        double limited = jerk;
        if (m_max_jerk_x > 0.)
            limited = std::min(limited, m_max_jerk_x);
        if (m_max_jerk_y > 0.)
            limited = std::min(limited, m_max_jerk_y);
        out = "SET_VELOCITY_LIMIT SQUARE_CORNER_VELOCITY=" + general(limited, 6);
    } else {
        const double jx = m_max_jerk_x > 0. ? std::min(jerk, m_max_jerk_x) : jerk;
        const double jy = m_max_jerk_y > 0. ? std::min(jerk, m_max_jerk_y) : jerk;
        out = "M205 X" + general(jx, 6) + " Y" + general(jy, 6);
    }
    if (m_dvk_printer)
        out += " Z" + general(m_max_jerk_z, 2) + " E" + general(m_max_jerk_e, 2);
    if (m_comments)
        out += " ; adjust jerk";
    return out + "\n";
}

std::string GCodeEmitter::junction_deviation_command(double value) const
{
    if (flavor() != gcfMarlinFirmware || !(value > 0.) || !std::isfinite(value) || !(m_max_junction_deviation > 0.))
        return {};
    std::string out = "M205 J" + fixed(std::min(value, m_max_junction_deviation), 3);
    if (m_comments)
        out += " ; Junction Deviation";
    return out + "\n";
}

std::string GCodeEmitter::pressure_advance_command(double value) const
{
    // Negative is "leave as it is"; a value that is no number is left alone as well.
    if (!(value >= 0.) || !std::isfinite(value))
        return {};
    const std::string v = general(value, 4);
    if (m_dvk_printer)
        return "M900 K" + v + " L1000 M10 ; Override pressure advance value\n";
    switch (flavor()) {
    case gcfKlipper: return "SET_PRESSURE_ADVANCE ADVANCE=" + v + "; Override pressure advance value\n";
    case gcfRepRapFirmware: return "M572 D0 S" + v + "; Override pressure advance value\n";
    default: return "M900 K" + v + "; Override pressure advance value\n";
    }
}

std::string GCodeEmitter::input_shaper_command(char axis, float frequency, float damping) const
{
    const bool axis_ok = axis == 'X' || axis == 'Y' || axis == 'Z' || axis == 'A';
    // Written as "!(x >= 0)" so that NaN is refused too.
    if (!(frequency >= 0.f) || !(damping >= 0.f) || !(damping <= 1.f) || !std::isfinite(frequency) || !axis_ok)
        throw RuntimeError("Invalid input shaping parameters: freq=" + fixed(double(frequency), 6) +
                           ", damp=" + fixed(double(damping), 6));
    const std::string f = fixed(double(frequency), 2);
    const std::string d = fixed(double(damping), 3);
    std::string out;
    if (flavor() == gcfKlipper) {
        out = "SET_INPUT_SHAPER";
        if (axis == 'A') {
            if (frequency > 0.f)
                out += " SHAPER_FREQ_X=" + f + " SHAPER_FREQ_Y=" + f;
            if (damping > 0.f)
                out += " DAMPING_RATIO_X=" + d + " DAMPING_RATIO_Y=" + d;
        } else {
            if (frequency > 0.f)
                out += std::string(" SHAPER_FREQ_") + axis + "=" + f;
            if (damping > 0.f)
                out += std::string(" DAMPING_RATIO_") + axis + "=" + d;
        }
    } else {
        out = "M593";
        if (axis != 'A')
            out += std::string(" ") + axis;
        if (frequency > 0.f)
            out += " F" + f;
        if (damping > 0.f)
            out += " D" + d;
    }
    if (m_comments)
        out += " ; Override input shaping";
    return out + "\n";
}

} // namespace Lamvex
