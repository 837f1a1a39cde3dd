#include "core/gcode/PressureEqualizer.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>

#include "core/gcode/CoolingBuffer.hpp"
#include "core/gcode/GCodeWriter.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {

namespace {

constexpr float float_max = std::numeric_limits<float>::max();
constexpr float seconds_per_minute = 60.f;
constexpr uint8_t outer_wall_role = uint8_t(ExtrusionKind::OuterWall);
constexpr uint8_t overhang_wall_role = uint8_t(ExtrusionKind::OverhangWall);
constexpr uint8_t ironing_role = uint8_t(ExtrusionKind::Ironing);
constexpr uint8_t bridge_role = uint8_t(ExtrusionKind::Bridge);
constexpr std::string_view role_marker = CoolingMarker::extrusion_role;
constexpr std::string_view set_speed_marker = CoolingMarker::extrude_set_speed;
constexpr std::string_view end_marker = CoolingMarker::extrude_end;
constexpr std::string_view float_error = "PressureEqualizer: Error parsing a float";

// A double as float, clamped to the float range (a plain conversion of a value
// beyond it is undefined).
float narrow(double v)
{
    return std::isfinite(v) ? float(std::clamp(v, -double(float_max), double(float_max))) : float(v);
}

// Past the end of a line reads as its terminating NUL.
char char_at(std::string_view s, size_t i) { return i < s.size() ? s[i] : '\0'; }
bool is_delimiter(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ';'; }
bool is_blank_or_delimiter(char c) { return c == ' ' || is_delimiter(c); }
bool is_line_end(char c) { return c == '\0' || c == '\n' || c == '\r' || c == ';'; }
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

void skip_blanks(std::string_view s, size_t &pos)
{
    while (char_at(s, pos) == ' ' || char_at(s, pos) == '\t')
        ++pos;
}

[[noreturn]] void throw_float_error(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    throw RuntimeError(std::string(float_error) + " (" + std::string(text) + ")");
}

// A decimal number ("." as point, plain or exponent form) that must end at a
// blank or a delimiter; advances `pos` past it. Names such as "nan" or "inf"
// are no numbers here.
double parse_float(std::string_view s, size_t &pos)
{
    size_t p = pos;
    skip_blanks(s, p);
    bool negative = false;
    if (char_at(s, p) == '+' || char_at(s, p) == '-')
        negative = char_at(s, p++) == '-';
    const bool starts_number = is_digit(char_at(s, p)) || (char_at(s, p) == '.' && is_digit(char_at(s, p + 1)));
    double value = 0.;
    if (!starts_number)
        throw_float_error(s);
    const auto [end, ec] = std::from_chars(s.data() + p, s.data() + s.size(), value, std::chars_format::general);
    if (ec != std::errc() || !std::isfinite(value))
        throw_float_error(s);
    p = size_t(end - s.data());
    if (!is_blank_or_delimiter(char_at(s, p)))
        throw_float_error(s);
    pos = p;
    return negative ? -value : value;
}

// A base-10 integer read as strtol does (no digits read as 0, the cursor then
// stays), which must end at a blank or a delimiter; nothing when it does not.
std::optional<int> parse_int(std::string_view s, size_t &pos)
{
    size_t p = pos;
    while (is_c_space(char_at(s, p)))
        ++p;
    bool negative = false;
    if (char_at(s, p) == '+' || char_at(s, p) == '-')
        negative = char_at(s, p++) == '-';
    long long value = 0;
    const size_t digits_start = p;
    for (; is_digit(char_at(s, p)); ++p)
        value = std::min<long long>(value * 10 + (char_at(s, p) - '0'), (long long)INT_MAX + 1);
    if (p == digits_start)
        p = pos;
    if (!is_blank_or_delimiter(char_at(s, p)))
        return std::nullopt;
    pos = p;
    return int(std::clamp<long long>(negative ? -value : value, INT_MIN, INT_MAX));
}

// The number at the start of a text as atoi reads it, without overflow.
long long leading_int(std::string_view s)
{
    size_t p = 0;
    while (is_c_space(char_at(s, p)))
        ++p;
    bool negative = false;
    if (char_at(s, p) == '+' || char_at(s, p) == '-')
        negative = char_at(s, p++) == '-';
    long long value = 0;
    for (; is_digit(char_at(s, p)); ++p)
        value = std::min<long long>(value * 10 + (char_at(s, p) - '0'), INT_MAX);
    return negative ? -value : value;
}

template<class Opt> const Opt &required_list(const DynamicPrintConfig &config, const char *key)
{
    const Opt *opt = config.option<Opt>(key);
    if (opt == nullptr || opt->values.empty())
        throw ConfigurationError(std::string("Setting up the pressure equalizer failed: option is missing or empty (") +
                                 key + ")");
    return *opt;
}

} // namespace

void PressureEqualizer::Line::measure()
{
    const double dx = end[ax_x] - start[ax_x], dy = end[ax_y] - start[ax_y], dz = end[ax_z] - start[ax_z];
    extruding = (dx != 0. || dy != 0.) && end[ax_e] > start[ax_e];
    length = narrow(std::sqrt(dx * dx + dy * dy + dz * dz));
}

float PressureEqualizer::Line::length_xy() const
{
    const double dx = end[ax_x] - start[ax_x], dy = end[ax_y] - start[ax_y];
    return narrow(std::sqrt(dx * dx + dy * dy));
}

PressureEqualizer::PressureEqualizer(const DynamicPrintConfig &config)
{
    for (double d : required_list<ConfigOptionFloats>(config, "filament_diameter").values)
        m_filament_areas.push_back(narrow(PI / 4. * d * d));
    const auto *relative = config.option<ConfigOptionBool>("use_relative_e_distances");
    if (relative == nullptr)
        throw ConfigurationError(
            "Setting up the pressure equalizer failed: option is missing (use_relative_e_distances)");
    m_relative_e = relative->value;

    const unsigned int variant = config.get_flow_variant_index(fviProcess, 0);
    const double slope =
        list_item(required_list<ConfigOptionFloats>(config, "max_volumetric_extrusion_rate_slope"), variant);
    const double segment = list_item(
        required_list<ConfigOptionFloats>(config, "max_volumetric_extrusion_rate_slope_segment_length"), variant);
    const bool outer_only = list_item(
        required_list<ConfigOptionBools>(config, "extrusion_rate_smoothing_external_perimeter_only"), variant);
    if (slope > 0.) {
        const float per_minute_squared = narrow(slope) * seconds_per_minute * seconds_per_minute;
        m_configured_slope = {per_minute_squared, per_minute_squared};
        // A length of 0 would leave a ramp's segment count without bound.
        const float length = narrow(segment);
        m_max_segment_length = length > 0.f && std::isfinite(length) ? length : default_segment_length;
        m_outer_walls_only = outer_only;
    }
    m_role_slopes.fill(m_configured_slope);
    m_role_slopes[ironing_role] = {0.f, 0.f};
}

// ---------------------------------------------------------------------------
// Layer entry

namespace {

EqualizerLayer placeholder_layer()
{
    EqualizerLayer placeholder;
    placeholder.layer_number = EqualizerLayer::placeholder_number;
    placeholder.is_placeholder = true;
    return placeholder;
}

} // namespace

EqualizerLayer PressureEqualizer::equalize_layer(EqualizerLayer layer)
{
    const size_t held_lines = m_lines.size();
    const bool had_pending = !m_pending.empty();
    if (!layer.is_placeholder) {
        parse_layer_text(layer.text);
        layer.text.clear();
        m_pending.push_back(std::move(layer));
    }
    if (!had_pending)
        return placeholder_layer();
    EqualizerLayer out = std::move(m_pending.front());
    m_pending.pop_front();
    m_output.clear();
    m_last_line_start = 0;
    for (size_t i = 0; i < held_lines; ++i)
        emit_line(i);
    m_lines.erase(m_lines.begin(), m_lines.begin() + std::ptrdiff_t(held_lines));
    out.text = m_output;
    return out;
}

std::string PressureEqualizer::equalize_layer(std::string text)
{
    EqualizerLayer layer;
    layer.text = std::move(text);
    return equalize_layer(std::move(layer)).text;
}

std::string PressureEqualizer::flush() { return equalize_layer(placeholder_layer()).text; }

// ---------------------------------------------------------------------------
// Parsing

void PressureEqualizer::parse_layer_text(std::string_view text)
{
    for (size_t pos = 0; pos < text.size();) {
        const size_t newline = text.find('\n', pos);
        const size_t stop = newline == std::string_view::npos ? text.size() : newline;
        Line line;
        if (parse_line(text.substr(pos, stop - pos), line))
            m_lines.push_back(std::move(line));
        pos = stop + 1;
    }
    adjust_runs();
}

bool PressureEqualizer::parse_line(std::string_view text, Line &line)
{
    if (text.substr(0, role_marker.size()) == role_marker) {
        const long long role = leading_int(text.substr(role_marker.size()));
        // Only the roles with a slope slot count; any other number is role 0.
        m_current_role = role >= 0 && role < (long long)role_count ? uint8_t(role) : 0;
        return false;
    }
    line.type = LineType::Other;
    line.raw = std::string(text);
    line.start = m_current_position;
    line.end = m_current_position;
    line.role = m_current_role;
    if (contains(text, set_speed_marker))
        m_in_adjustable_block = true;
    else if (contains(text, end_marker))
        m_in_adjustable_block = false;

    const char command = upper(char_at(text, 0));
    size_t pos = 1;
    if (command == 'G') {
        const std::optional<int> number = parse_int(text, pos);
        if (number) {
            skip_blanks(text, pos);
            switch (*number) {
            case 0:
            case 1: parse_move(text, pos, line); break;
            case 10:
            case 22:
                line.type = LineType::Retract;
                m_retracted = true;
                break;
            case 11:
            case 23:
                line.type = LineType::Unretract;
                m_retracted = false;
                break;
            case 92: parse_set_position(text, pos); break;
            default: break;
            }
        }
    } else if (command == 'T') {
        const std::optional<int> tool = parse_int(text, pos);
        if (tool) {
            if (*tool == m_current_extruder) {
                line.type = LineType::NoOp;
            } else {
                m_current_extruder = *tool;
                m_retracted = true;
                line.type = LineType::ToolChange;
            }
        }
    }
    line.extruder = m_current_extruder;
    line.end = m_current_position;
    line.measure();
    return true;
}

void PressureEqualizer::parse_move(std::string_view text, size_t pos, Line &line)
{
    line.adjustable = m_in_adjustable_block;
    line.has_set_speed_marker = contains(text, set_speed_marker);
    line.has_end_marker = contains(text, end_marker);
    Position next = m_current_position;
    constexpr std::string_view axis_letters = "XYZEF";
    while (!is_line_end(char_at(text, pos))) {
        const size_t axis = axis_letters.find(upper(text[pos]));
        ++pos;
        if (axis == std::string_view::npos)
            continue;
        double value = parse_float(text, pos);
        if (axis == ax_e && m_relative_e)
            value += m_current_position[ax_e];
        next[axis] = value;
        line.provided[axis] = true;
        skip_blanks(text, pos);
    }
    const Position &now = m_current_position;
    const bool e_changed = next[ax_e] != now[ax_e];
    const bool xyz_changed = next[ax_x] != now[ax_x] || next[ax_y] != now[ax_y] || next[ax_z] != now[ax_z];
    if (e_changed && next[ax_e] < now[ax_e]) {
        line.type = LineType::Retract;
        m_retracted = true;
    } else if (e_changed && xyz_changed) {
        line.type = LineType::Extrude;
        const double dx = next[ax_x] - now[ax_x], dy = next[ax_y] - now[ax_y], dz = next[ax_z] - now[ax_z];
        const double de = next[ax_e] - now[ax_e];
        const double rate = std::sqrt(de * de / (dx * dx + dy * dy + dz * dz)) * double(narrow(next[ax_f])) *
                            double(filament_area(m_current_extruder));
        // Moves too short or too long for the number range carry no rate to limit.
        line.rate = std::isfinite(rate) && std::fabs(rate) <= double(float_max) ? float(rate) : 0.f;
        line.rate_start = line.rate;
        line.rate_end = line.rate;
    } else if (e_changed) {
        line.type = LineType::Unretract;
        m_retracted = false;
    } else if (xyz_changed) {
        line.type = LineType::Move;
    }
    m_current_position = next;
}

void PressureEqualizer::parse_set_position(std::string_view text, size_t pos)
{
    constexpr std::string_view axis_letters = "XYZE";
    while (!is_line_end(char_at(text, pos))) {
        const size_t axis = axis_letters.find(upper(text[pos]));
        ++pos;
        if (axis == std::string_view::npos)
            continue;
        m_current_position[axis] = is_blank_or_delimiter(char_at(text, pos)) ? 0. : parse_float(text, pos);
    }
}

float PressureEqualizer::filament_area(int extruder) const
{
    // A tool without a configured filament takes the first one's cross-section.
    if (extruder < 0 || size_t(extruder) >= m_filament_areas.size())
        return m_filament_areas.front();
    return m_filament_areas[size_t(extruder)];
}

// ---------------------------------------------------------------------------
// Rate passes

void PressureEqualizer::adjust_runs()
{
    const size_t count = m_lines.size();
    size_t i = 0;
    while (i < count) {
        size_t first = i;
        while (first < count && !m_lines[first].extruding)
            ++first;
        if (first == count)
            break;
        size_t last = first;
        for (;;) {
            while (last + 1 < count && m_lines[last + 1].extruding)
                ++last;
            // Short travels do not break a run: the pressure has no time to settle.
            double travelled = 0.;
            size_t next = last + 1;
            while (next < count && !m_lines[next].extruding) {
                travelled += double(m_lines[next].length_xy());
                if (travelled > run_break_distance)
                    break;
                ++next;
            }
            if (next < count && m_lines[next].extruding) {
                last = next;
                continue;
            }
            break;
        }
        for (size_t k = first; k < last; ++k)
            adjust_rate_window(k >= first + rate_window_lines ? k - rate_window_lines : first, k);
        i = last + 1;
    }
}

void PressureEqualizer::adjust_rate_window(size_t first, size_t last)
{
    if (last - first < 2 || !m_lines[last].extruding)
        return;
    // Each pass carries one running rate, that of the role of the line it
    // starts from: the rates of the other roles never leave "unset".
    auto is_fixed_role = [this](const Line &line) {
        return line.role == ironing_role || line.role == bridge_role ||
               (m_outer_walls_only && line.role != outer_wall_role && line.role != overhang_wall_role);
    };
    // The rate a line may have at one end to reach `r` at the other with the slope.
    auto reachable = [](const Line &line, float slope, float r) {
        return std::sqrt(line.length * 2.f * line.rate * slope / narrow(line.end[ax_f]) + r * r);
    };

    // Backward: lower the ends of faster lines before a slower one.
    size_t row = last;
    uint8_t role = m_lines[last].role;
    float running = m_lines[last].rate_start;
    while (row > first) {
        size_t j = row;
        do
            --j;
        while (j > first && !m_lines[j].extruding);
        if (!m_lines[j].extruding)
            break;
        Line &below = m_lines[j];
        const float slope = m_role_slopes[role].fall;
        if (m_lines[row].role != ironing_role && role != 0 && slope != 0.f && running != float_max) {
            const float s = m_lines[row].rate_start;
            float r = running;
            if (role == below.role)
                r = std::min(s, r);
            if (below.adjustable) {
                if (is_fixed_role(below)) {
                    r = below.rate_end;
                } else if (below.rate_end > r) {
                    below.rate_end = r;
                    below.max_fall = slope;
                    below.modified = true;
                } else if (role == below.role) {
                    r = below.rate_end;
                }
                const float c = reachable(below, slope, r);
                if (c < below.rate_start) {
                    below.rate_start = c;
                    below.max_fall = slope;
                    below.modified = true;
                }
            }
            if (below.role != ironing_role)
                running = below.rate_start;
        }
        row = j;
    }

    // Forward: lower the starts of faster lines after a slower one.
    role = m_lines[row].role;
    running = m_lines[row].rate_end;
    while (row < last) {
        size_t m = row;
        do
            ++m;
        while (m < last && !m_lines[m].extruding);
        if (!m_lines[m].extruding)
            break;
        Line &above = m_lines[m];
        const float slope = m_role_slopes[role].rise;
        if (m_lines[row].role != ironing_role && role != 0 && slope != 0.f && running != float_max) {
            const float s = m_lines[row].rate_end;
            float r = running;
            if (!above.adjustable || is_fixed_role(above))
                r = above.rate_start;
            else if (role == above.role && r > s)
                r = s;
            if (above.rate_start > r) {
                above.rate_start = r;
                above.max_rise = slope;
                above.modified = true;
            } else if (role == above.role) {
                r = above.rate_start;
            }
            if (above.adjustable) {
                const float c = reachable(above, slope, r);
                if (c < above.rate_end) {
                    above.rate_end = c;
                    above.max_rise = slope;
                    above.modified = true;
                }
            }
            if (above.role != ironing_role)
                running = above.rate_end;
        }
        row = m;
    }
}

// ---------------------------------------------------------------------------
// Writing

void PressureEqualizer::emit_line(size_t index)
{
    const Line &line = m_lines[index];
    if (!line.modified) {
        append_output(line.raw, true);
        return;
    }
    const size_t semicolon = line.raw.find(';');
    const std::string comment = semicolon == std::string::npos ? std::string() : line.raw.substr(semicolon);
    const float length = line.length;
    const double count = std::ceil(double(length) / double(m_max_segment_length));
    const size_t segments = std::isfinite(count) ? size_t(std::clamp(count, 0., double(max_ramp_segments))) : 0;
    if (segments != 1 && std::round(std::fabs(line.rate_end - line.rate_start)) >= min_ramp_rate_difference) {
        emit_ramp(index, length, segments, comment);
        return;
    }
    const float share = std::max(min_feed_share, (line.rate_start + line.rate_end) / 2.f / line.rate);
    emit_segment(index, narrow(line.end[ax_f]) * share, comment, line.start, line.end, line.provided);
}

void PressureEqualizer::emit_ramp(size_t index, float length, size_t segments, const std::string &comment)
{
    const Line &line = m_lines[index];
    const float feed = narrow(line.end[ax_f]);
    const float feed_start = feed * line.rate_start / line.rate;
    const float feed_end = feed * line.rate_end / line.rate;
    const float mean_feed = (feed_start + feed_end) / 2.f;
    const bool rising = line.rate_end > line.rate_start;
    const float slope = rising ? line.max_rise : line.max_fall;
    const float ramp_minutes = (line.rate_start + line.rate_end) / 2.f / slope;
    float ramp_length = length;
    float rest = 0.f;
    if (length / mean_feed > ramp_minutes) {
        ramp_length = ramp_minutes * mean_feed;
        rest = length - ramp_length;
        if (m_max_segment_length / 2.f > rest) {
            ramp_length = length;
            rest = 0.f;
        } else {
            const double count = std::ceil(double(ramp_length) / double(m_max_segment_length));
            segments = std::isfinite(count) ? size_t(std::clamp(count, 0., double(max_ramp_segments))) : 0;
        }
    }
    segments = std::max<size_t>(segments, 1);

    auto point_at = [](const Position &a, const Position &b, double t) {
        Position p = b;
        for (size_t axis : {ax_x, ax_y, ax_z, ax_e})
            p[axis] = a[axis] + (b[axis] - a[axis]) * t;
        return p;
    };
    std::array<bool, axis_count> all_axes{};
    all_axes.fill(true);
    std::string pending_comment = comment;
    Position from = line.start;
    Position target = line.end;
    if (rest > 0.f && rising) {
        target = point_at(line.start, line.end, ramp_length / length);
    } else if (rest > 0.f) {
        // The constant part runs at the start rate; the ramp slows the tail.
        const Position constant_end = point_at(line.start, line.end, rest / length);
        emit_segment(index, feed_start, pending_comment, from, constant_end, all_axes);
        pending_comment.clear();
        from = constant_end;
    }
    const Position ramp_start = from;
    for (size_t i = 1; i < segments; ++i) {
        const Position p = point_at(ramp_start, target, double(i) / double(segments));
        const float f = (float(i) - 0.5f) * (feed_end - feed_start) / float(segments) + feed_start;
        emit_segment(index, f, pending_comment, from, p, all_axes);
        pending_comment.clear();
        from = p;
    }
    emit_segment(index, feed_end, pending_comment, from, line.end, all_axes);
}

void PressureEqualizer::emit_segment(size_t index, float feed_rate, const std::string &comment, const Position &from,
                                     const Position &to, const std::array<bool, axis_count> &provided)
{
    const Line &line = m_lines[index];
    const double e = m_relative_e ? to[ax_e] - from[ax_e] : to[ax_e];
    const double feed = std::round(std::max(min_feed_rate, double(feed_rate)) / min_feed_rate) * min_feed_rate;
    for (double v : {to[ax_x], to[ax_y], to[ax_z], e, feed})
        if (!(std::fabs(v) <= max_written_coordinate))
            throw RuntimeError("PressureEqualizer: Rewriting a move failed: a number is out of range (" + line.raw +
                               ")");

    // A feed-rate line written just before (the generator's own) is replaced.
    if (index != 0 && !m_output.empty() && is_bare_feedrate_line())
        m_output.resize(m_last_line_start);
    else
        append_output(end_marker, true);

    GCodeLineBuilder speed("G1");
    speed.add_axis('F', feed, xyz_decimals);
    speed.add_raw(CoolingMarker::extrude_set_speed);
    if (line.role == outer_wall_role)
        speed.add_raw(CoolingMarker::external_perimeter);
    append_output(speed.finish_line(), false);

    GCodeLineBuilder move("G1");
    constexpr std::array<char, 3> letters{'X', 'Y', 'Z'};
    for (size_t axis : {ax_x, ax_y, ax_z})
        if (provided[axis])
            move.add_axis(letters[axis], to[axis], xyz_decimals);
    move.add_axis('E', e, e_decimals);
    move.add_raw(comment.c_str());
    append_output(move.finish_line(), false);
}

void PressureEqualizer::append_output(std::string_view text, bool newline)
{
    if (!text.empty())
        m_last_line_start = m_output.size();
    m_output.append(text);
    if (newline)
        m_output += '\n';
}

bool PressureEqualizer::is_bare_feedrate_line() const
{
    // The last written line with its line feed; reading past it gives NUL.
    const std::string_view text = std::string_view(m_output).substr(m_last_line_start);
    const size_t length = text.size() + 1;
    if (length < 4)
        return false;
    const char letter = char_at(text, 3);
    if (is_line_end(letter))
        throw_float_error(text);
    if (letter != 'F' && letter != 'f')
        return false;
    size_t pos = 4;
    parse_float(text, pos);
    skip_blanks(text, pos);
    const size_t marker_end = pos + set_speed_marker.size();
    return marker_end < length && is_line_end(char_at(text, marker_end));
}

} // namespace Lamvex
