#include "core/gcode/FanCommandAdvancer.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/gcode/GCodeWriter.hpp"

namespace Lamvex {

namespace {

constexpr float split_margin = 0.1f; // share of a move within which a command goes before or after it
constexpr double release_slack_s = 0.0001;
constexpr int kickstart_min_rise = 10; // percent

bool starts_with(const std::string &s, const char *p) { return s.rfind(p, 0) == 0; }

// The number after the first " <letter>", NaN when absent or unreadable, 0 without digits.
double axis_value(const std::string &text, char letter)
{
    const char pattern[3] = {' ', letter, '\0'};
    const size_t at = text.find(pattern);
    if (at == std::string::npos)
        return std::nan("");
    const char *begin = text.c_str() + at + 2;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    if (errno != 0)
        return std::nan("");
    return end == begin ? 0. : v;
}

std::string format_fixed(double value, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.*f", decimals, value);
    return buf;
}

// Replaces the value of " <letter>" with `value` (fixed, `decimals`).
void replace_axis_value(std::string &text, char letter, double value, int decimals)
{
    const char pattern[3] = {' ', letter, '\0'};
    const size_t at = text.find(pattern);
    if (at == std::string::npos)
        return;
    const size_t begin = at + 2;
    size_t end = text.find_first_of("; ", std::min(text.size(), at + 3));
    if (end == std::string::npos)
        end = text.size();
    text.replace(begin, end - begin, format_fixed(value, decimals));
}

constexpr std::array<char, 4> axis_letters{'X', 'Y', 'Z', 'E'};

} // namespace

FanCommandAdvancer::FanCommandAdvancer(const GCodeConfig &config, float lead_seconds, bool relative_e,
                                       bool overhangs_only, float kickstart_seconds)
    : m_config(config), m_lead_seconds(std::abs(lead_seconds)), m_relative_e(relative_e),
      m_overhangs_only(overhangs_only), m_kickstart_seconds(kickstart_seconds)
{
    if (m_lead_seconds > 0.f && m_lead_seconds < min_lead_seconds)
        m_lead_seconds = min_lead_seconds;
    m_reader.configure(config);
}

int FanCommandAdvancer::fan_value_of(const std::string &text, GCodeFlavor flavor)
{
    auto as_int = [](double v) { return std::isfinite(v) ? int(v) : -1; };
    if (starts_with(text, "M106")) {
        const double p = axis_value(text, 'P');
        if (flavor == gcfMach3 || flavor == gcfMachinekit)
            return as_int(p);
        if (std::isnan(p) || p == 1.)
            return as_int(axis_value(text, 'S'));
        return -1;
    }
    if (starts_with(text, "M127") || starts_with(text, "M107"))
        return 0;
    if (starts_with(text, "M126") && (flavor == gcfMakerWare || flavor == gcfSailfish))
        return as_int(axis_value(text, 'T'));
    return -1;
}

std::string FanCommandAdvancer::fan_command(int percent) const
{
    return GCodeEmitter::part_fan_command(m_config.gcode_flavor.value, double(percent), false);
}

void FanCommandAdvancer::append_line(const std::string &text)
{
    m_output += text;
    if (text.empty() || text.back() != '\n')
        m_output += '\n';
}

void FanCommandAdvancer::hold(HeldLine line)
{
    m_held_seconds += line.seconds;
    m_held.push_back(std::move(line));
}

void FanCommandAdvancer::release_front()
{
    m_held_seconds -= m_held.front().seconds;
    m_held.pop_front();
}

void FanCommandAdvancer::drop_weaker_fan_commands(int percent, double span)
{
    for (auto it = m_held.begin(); it != m_held.end() && span > 0;) {
        span -= it->seconds;
        if (it->fan_percent >= 0 && it->fan_percent < percent) {
            m_held_seconds -= it->seconds;
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
}

void FanCommandAdvancer::write_into_front(const HeldLine &oldest, float offset, const std::string &command)
{
    const float t = oldest.seconds;
    if (offset > (1.f - split_margin) * t) {
        append_line(oldest.text);
        append_line(command);
    } else if (offset < split_margin * t) {
        append_line(command);
        append_line(oldest.text);
    } else if (oldest.text.size() > 2 && starts_with(oldest.text, "G1 ")) {
        const float r = offset / t;
        std::string first = oldest.text;
        std::string rest = oldest.text;
        for (size_t a = 0; a < 3; ++a)
            if (oldest.delta[a] != 0.f)
                replace_axis_value(first, axis_letters[a], double(oldest.start[a] + oldest.delta[a] * r), 3);
        if (oldest.delta[3] != 0.f) {
            if (m_relative_e) {
                replace_axis_value(first, 'E', double(oldest.delta[3] * r), 5);
                replace_axis_value(rest, 'E', double(oldest.delta[3] * (1.f - r)), 5);
            } else {
                replace_axis_value(first, 'E', double(oldest.start[3] + oldest.delta[3] * r), 5);
            }
        }
        append_line(first);
        append_line(command);
        append_line(rest);
    } else {
        append_line(command);
        append_line(oldest.text);
    }
}

void FanCommandAdvancer::insert_into_held(std::list<HeldLine>::iterator held, float offset, HeldLine command)
{
    const float t = held->seconds;
    if (offset > (1.f - split_margin) * t) {
        m_held.insert(std::next(held), std::move(command));
    } else if (offset >= split_margin * t && held->text.size() > 2 && starts_with(held->text, "G1 ")) {
        const float r = offset / t;
        HeldLine first = *held;
        first.seconds = r * t;
        held->seconds = (1.f - r) * t;
        for (size_t a = 0; a < 3; ++a) {
            const float d = held->delta[a], s = held->start[a];
            if (d == 0.f)
                continue;
            first.delta[a] = d * r;
            replace_axis_value(first.text, axis_letters[a], double(s + d * r), 3);
            held->start[a] = s + d * r;
            held->delta[a] = d * (1.f - r);
        }
        const float d = held->delta[3], s = held->start[3];
        if (d != 0.f) {
            first.delta[3] = d * r;
            if (m_relative_e) {
                replace_axis_value(first.text, 'E', double(d * r), 5);
                held->delta[3] = d * (1.f - r);
                replace_axis_value(held->text, 'E', double(d * (1.f - r)), 5);
            } else {
                held->start[3] = s + d * r;
                held->delta[3] = d * (1.f - r);
                replace_axis_value(first.text, 'E', double(s + d * r), 5);
            }
        }
        m_held.insert(held, std::move(first));
        m_held.insert(held, std::move(command));
    } else {
        m_held.insert(held, std::move(command));
    }
}

void FanCommandAdvancer::handle_line(GCodeReader &reader, const GCodeReader::GCodeLine &line)
{
    const std::string &text = line.text();
    const std::string_view cmd = line.command();
    int fan_percent = -1;
    float seconds = 0.f;
    bool release_all = false;
    bool is_fan_command = false;

    if (cmd.size() > 1) {
        if (line.has_axis(GCodeReader::F))
            m_current_speed = double(line.axis_value(GCodeReader::F)) / 60.;
        const char letter = char(std::toupper(static_cast<unsigned char>(cmd[0])));
        if (letter == 'G') {
            const int g = std::atoi(std::string(cmd.substr(1)).c_str());
            if (g == 0 || g == 1) {
                double sum = 0;
                for (GCodeReader::Axis a : {GCodeReader::X, GCodeReader::Y, GCodeReader::Z}) {
                    if (!line.has_axis(a))
                        continue;
                    const double d = reader.relative_xyz() ? double(line.axis_value(a))
                                                           : double(line.axis_value(a) - reader.position(a));
                    sum += d * d;
                }
                if (sum > 0 && m_current_speed > 0)
                    seconds = float(std::sqrt(sum) / m_current_speed);
            }
        } else if (letter == 'M') {
            const int s = fan_value_of(text, m_config.gcode_flavor.value);
            if (int16_t(s) >= 0) {
                is_fan_command = true;
                fan_percent = int(double(s) * 100. / 255.);
            }
        }
    }

    if (is_fan_command) {
        const int p = fan_percent;
        m_kick_remaining = -1.f;
        if (m_in_custom_gcode) {
            release_all = true;
        } else if (p <= m_last_fan_seen) {
            m_last_fan_seen = p;
        } else if (m_lead_seconds == 0.f || (m_overhangs_only && m_current_kind != ExtrusionKind::OverhangWall)) {
            if (m_kickstart_seconds <= 0.f || m_last_fan_seen >= p - kickstart_min_rise) {
                m_last_fan_seen = p;
            } else {
                HeldLine full;
                full.text = full_speed_command();
                while (!full.text.empty() && full.text.back() == '\n')
                    full.text.pop_back();
                full.fan_percent = p;
                full.inserted = true;
                hold(std::move(full));
                m_pending_command = text;
                m_kick_target = p;
                m_kick_remaining = float(p - m_last_fan_seen) * m_kickstart_seconds / 100.f;
                m_last_fan_seen = p;
                return;
            }
        } else if (m_kickstart_seconds > 0.f && p > m_last_fan_written) {
            drop_weaker_fan_commands(p, m_held_seconds + 1.);
            drop_weaker_fan_commands(255, double(m_kickstart_seconds));
            if (!m_held.empty() &&
                m_held_seconds - double(split_margin * m_held.front().seconds) > double(m_lead_seconds)) {
                const HeldLine oldest = m_held.front();
                write_into_front(oldest, float(m_held_seconds - double(m_lead_seconds)), full_speed_command());
                release_front();
            } else {
                append_line(full_speed_command());
            }
            float k = float(p - m_last_fan_written) * m_kickstart_seconds / 100.f;
            bool placed = false;
            for (auto it = m_held.begin(); it != m_held.end() && k > 0.f; ++it) {
                k -= it->seconds;
                if (k < 0.f) {
                    HeldLine cmdline;
                    cmdline.text = text;
                    cmdline.fan_percent = p;
                    cmdline.inserted = true;
                    insert_into_held(it, k + it->seconds, std::move(cmdline));
                    placed = true;
                    break;
                }
            }
            if (!placed && k > 0.f) {
                m_pending_command = text;
                m_kick_target = p;
                m_kick_remaining = k;
            }
            m_last_fan_written = m_last_fan_seen = p;
            return;
        } else {
            drop_weaker_fan_commands(p, m_held_seconds + 1.);
            if (!m_held.empty() &&
                m_held_seconds - double(split_margin * m_held.front().seconds) > double(m_lead_seconds)) {
                const HeldLine oldest = m_held.front();
                write_into_front(oldest, float(m_held_seconds - double(m_lead_seconds)), text);
                release_front();
            } else {
                append_line(text);
            }
            m_last_fan_written = m_last_fan_seen = p;
            return;
        }
    } else if (cmd.size() <= 1 && !text.empty() && text[0] == ';') {
        if (text.size() > 10 && starts_with(text, ";TYPE:"))
            m_current_kind = extrusion_role_from_name(text.substr(6));
        if (text.size() > 16 && starts_with(text, "; custom gcode"))
            m_in_custom_gcode = !(text.size() >= 18 && starts_with(text, "; custom gcode end"));
    }

    HeldLine held;
    held.text = text;
    held.seconds = seconds;
    held.fan_percent = fan_percent;
    for (size_t a = 0; a < 3; ++a) {
        const auto axis = GCodeReader::Axis(a);
        if (!line.has_axis(axis))
            continue;
        held.start[a] = reader.position(axis);
        held.delta[a] = reader.relative_xyz() ? line.axis_value(axis) : line.axis_value(axis) - reader.position(axis);
    }
    if (line.has_axis(GCodeReader::E)) {
        held.start[3] = reader.position(GCodeReader::E);
        held.delta[3] = m_relative_e ? line.axis_value(GCodeReader::E)
                                     : line.axis_value(GCodeReader::E) - reader.position(GCodeReader::E);
    }
    hold(held);
    if (m_kick_remaining > 0.f && seconds > 0.f) {
        m_kick_remaining -= seconds;
        if (m_kick_remaining < 0.f) {
            HeldLine cmdline;
            cmdline.text = m_pending_command;
            cmdline.fan_percent = m_kick_target;
            cmdline.inserted = true;
            insert_into_held(std::prev(m_held.end()), m_kick_remaining + seconds, std::move(cmdline));
        }
    }
    while (!m_held.empty() && (release_all || m_held_seconds - double(m_held.front().seconds) >
                                                  double(m_lead_seconds) - release_slack_s)) {
        const HeldLine &o = m_held.front();
        if (o.fan_percent >= 0 && o.fan_percent == m_last_fan_written && !o.inserted) {
            // a repeat of the speed in force
        } else if (o.inserted && o.fan_percent < m_last_fan_written) {
            append_line(fan_command(o.fan_percent));
            m_last_fan_written = o.fan_percent;
        } else {
            append_line(o.text);
            if (o.fan_percent >= 0)
                m_last_fan_written = o.fan_percent;
        }
        release_front();
    }
}

std::string FanCommandAdvancer::run(const std::string &gcode, bool flush)
{
    m_output.clear();
    m_held_seconds = 0;
    for (const HeldLine &h : m_held)
        m_held_seconds += h.seconds;
    if (!gcode.empty())
        m_reader.parse_text(gcode, [this](GCodeReader &reader, const GCodeReader::GCodeLine &line) {
            this->handle_line(reader, line);
        });
    if (flush) {
        for (const HeldLine &h : m_held)
            append_line(h.text);
        m_held.clear();
        m_held_seconds = 0;
    }
    return std::move(m_output);
}

} // namespace Lamvex
