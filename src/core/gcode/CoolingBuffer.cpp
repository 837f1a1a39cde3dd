#include "core/gcode/CoolingBuffer.hpp"

#include "core/gcode/GCodeWriter.hpp"
#include "core/geometry/Arc.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace Lamvex {

namespace {

// Options read per tool (lists) and as plain values.
const char *const per_tool_keys[] = {"slow_down_for_layer_cooling",
                                     "slow_down_layer_time",
                                     "slow_down_min_speed",
                                     "dont_slow_down_outer_wall",
                                     "travel_speed",
                                     "close_fan_the_first_x_layers",
                                     "full_fan_speed_layer",
                                     "reduce_fan_stop_start_freq",
                                     "fan_cooling_layer_time",
                                     "overhang_fan_speed",
                                     "support_material_interface_fan_speed",
                                     "internal_bridge_fan_speed",
                                     "ironing_fan_speed",
                                     "fan_min_speed",
                                     "fan_max_speed",
                                     "additional_cooling_fan_speed"};
const char *const scalar_keys[] = {"use_relative_e_distances", "auxiliary_fan", "gcode_flavor"};

// Value of a list option at `index`, the first value when the list is shorter.
// @pre the option exists and is not empty (checked when the buffer is built)
template<class T> auto per_tool(const DynamicPrintConfig &config, const char *key, unsigned int index)
{
    return config.option<T>(key)->get_at(index);
}

bool starts_with(std::string_view line, std::string_view prefix)
{
    return line.size() >= prefix.size() && line.compare(0, prefix.size(), prefix) == 0;
}

bool contains(std::string_view line, std::string_view marker) { return line.find(marker) != std::string_view::npos; }

// A target time that is no positive finite number asks for no slow-down.
float sane_seconds(double value) { return value > 0. && value <= double(FLT_MAX) ? float(value) : 0.f; }

// Decimal number at `p` (C library conversion); 0 when none is read, nullopt-like false when it is not finite.
bool read_number(const char *p, double &out)
{
    char *end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) {
        out = 0.;
        return true;
    }
    // Beyond the float range the tracked position would overflow.
    if (!std::isfinite(v) || std::abs(v) > double(FLT_MAX))
        return false;
    out = v;
    return true;
}

// Tool number after the prefix: false without a digit; an overflowing number reads as 0.
bool read_tool_number(std::string_view rest, unsigned int &tool)
{
    uint64_t value = 0;
    size_t i = 0;
    bool overflow = false;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
        value = value * 10 + uint64_t(rest[i] - '0');
        if (value > std::numeric_limits<uint32_t>::max()) {
            overflow = true;
            value = 0;
        }
    }
    if (i == 0)
        return false;
    tool = overflow ? 0u : unsigned(value);
    return true;
}

} // namespace

CoolingBuffer::CoolingBuffer(const GCodeEmitter &writer, const DynamicPrintConfig &config)
    : CoolingBuffer(
          writer.tool_select_prefix(),
          [&writer] {
              std::vector<unsigned int> ids;
              for (const Extruder &e : writer.extruders())
                  ids.push_back(e.tool_id());
              return ids;
          }(),
          config, writer.position(), writer.comments_enabled())
{}

CoolingBuffer::CoolingBuffer(std::string tool_prefix, std::vector<unsigned int> tools, const DynamicPrintConfig &config,
                             const Vector3d &start, bool comments_on)
    : m_config(config), m_tools(std::move(tools)), m_tool_prefix(std::move(tool_prefix)), m_comments(comments_on)
{
    check_config();
    for (unsigned int id : m_tools) {
        if (id > max_tool_id)
            throw InvalidArgument("Setting up layer cooling failed: tool id is too large (" + std::to_string(id) + ")");
        m_tool_slots = std::max(m_tool_slots, id + 1);
    }
    restart_at(start);
}

void CoolingBuffer::check_config() const
{
    for (const char *key : per_tool_keys) {
        const auto *opt = dynamic_cast<const ConfigOptionVectorBase *>(m_config.option(key));
        if (opt == nullptr || opt->size() == 0)
            throw ConfigurationError(std::string("Setting up layer cooling failed: option is missing or empty (") +
                                     key + ")");
    }
    for (const char *key : scalar_keys)
        if (m_config.option(key) == nullptr)
            throw ConfigurationError(std::string("Setting up layer cooling failed: option is missing (") + key + ")");
}

void CoolingBuffer::restart_at(const Vector3d &point)
{
    const unsigned int process = m_config.get_flow_variant_index(fviProcess, 0);
    const double travel = per_tool<ConfigOptionFloats>(m_config, "travel_speed", process);
    m_position = {float(point.x()),
                  float(point.y()),
                  float(point.z()),
                  0.f,
                  std::isfinite(travel) && travel > 0. ? float(travel) : fallback_travel_speed_mm_s,
                  0.f,
                  0.f};
    m_fan_percent = -1;
    m_aux_fan_percent = -1;
    m_last_fan_written = -1;
}

std::vector<ExtruderSlowdown> CoolingBuffer::scan_layer(const std::string &text)
{
    std::vector<ExtruderSlowdown> groups;
    groups.reserve(m_tools.size());
    std::vector<size_t> slots(m_tool_slots, 0);
    for (size_t i = 0; i < m_tools.size(); ++i) {
        const unsigned int t = m_tools[i];
        ExtruderSlowdown g;
        g.tool = t;
        g.may_slow = per_tool<ConfigOptionBools>(m_config, "slow_down_for_layer_cooling", t);
        g.target_layer_seconds = sane_seconds(per_tool<ConfigOptionFloats>(m_config, "slow_down_layer_time", t));
        g.floor_speed = sane_seconds(per_tool<ConfigOptionFloats>(m_config, "slow_down_min_speed", t));
        g.keep_outer_wall = per_tool<ConfigOptionBools>(m_config, "dont_slow_down_outer_wall", t);
        groups.push_back(std::move(g));
        slots[t] = i;
    }
    // Without tools nothing is recorded; the text is still tracked for the position.
    ExtruderSlowdown none;
    ExtruderSlowdown *current = groups.empty()                 ? &none
                                : m_active_tool < m_tool_slots ? &groups[slots[m_active_tool]]
                                                               : &groups.front();
    const bool relative_e = m_config.option<ConfigOptionBool>("use_relative_e_distances")->value;
    constexpr size_t none_index = std::numeric_limits<size_t>::max();
    size_t block_index = none_index;
    bool speed_marker_seen = false;

    const std::string_view all(text);
    size_t begin = 0;
    while (begin < all.size()) {
        const size_t nl = all.find('\n', begin);
        const size_t line_end = nl == std::string_view::npos ? all.size() : nl;
        const std::string_view line = all.substr(begin, line_end - begin);
        LayerLine rec;
        rec.begin_offset = begin;
        rec.end_offset = nl == std::string_view::npos ? all.size() : nl + 1;
        begin = rec.end_offset;

        if (starts_with(line, "G0 "))
            rec.flags = lk_rapid_move;
        else if (starts_with(line, "G1 "))
            rec.flags = lk_linear_move;
        else if (starts_with(line, "G92 "))
            rec.flags = lk_set_position;
        else if (starts_with(line, "G2 "))
            rec.flags = lk_arc_cw;
        else if (starts_with(line, "G3 "))
            rec.flags = lk_arc_ccw;

        if (rec.flags != 0) {
            std::array<float, num_axes> next = m_position;
            const bool g92 = rec.has(lk_set_position);
            size_t c = 3;
            while (c < line.size() && line[c] != ';') {
                if (line[c] == ' ' || line[c] == '\t') {
                    ++c;
                    continue;
                }
                const char letter = line[c];
                double v = 0.;
                // A word whose number is not finite is ignored, so that no NaN reaches the timing.
                if (std::string_view("XYZEFIJ").find(letter) != std::string_view::npos &&
                    read_number(text.c_str() + rec.begin_offset + c + 1, v)) {
                    switch (letter) {
                    case 'X': next[aX] = float(v); break;
                    case 'Y': next[aY] = float(v); break;
                    case 'Z': next[aZ] = float(v); break;
                    case 'E': next[aE] = float(v); break;
                    case 'F':
                        // Firmware ignores a feed rate that is not positive; so does the timing.
                        if (v > 0.)
                            next[aF] = float(v / 60.);
                        if (!g92)
                            rec.flags |= lk_has_speed;
                        break;
                    case 'I': next[aI] = float(v) + m_position[aX]; break;
                    case 'J': next[aJ] = float(v) + m_position[aY]; break;
                    default: break;
                    }
                }
                while (c < line.size() && line[c] != ' ' && line[c] != '\t')
                    ++c;
            }
            if (contains(line, CoolingMarker::external_perimeter))
                rec.flags |= lk_outer_wall;
            if (contains(line, CoolingMarker::wipe))
                rec.flags |= lk_wipe;
            if (contains(line, CoolingMarker::extrude_set_speed)) {
                speed_marker_seen = true;
                if (!rec.has(lk_wipe) && (!rec.has(lk_outer_wall) || !current->keep_outer_wall)) {
                    rec.flags |= lk_stretchable;
                    block_index = current->records.size();
                }
            }
            if (!g92) {
                if (relative_e)
                    m_position[aE] = 0.f;
                float xy2;
                if (rec.has(lk_arc_cw) || rec.has(lk_arc_ccw)) {
                    const float len = arc_length(Vector2f(m_position[aX], m_position[aY]), Vector2f(next[aX], next[aY]),
                                                 Vector2f(next[aI], next[aJ]), rec.has(lk_arc_ccw));
                    xy2 = len * len;
                } else {
                    const float dx = next[aX] - m_position[aX], dy = next[aY] - m_position[aY];
                    xy2 = dx * dx + dy * dy;
                }
                const float dz = next[aZ] - m_position[aZ];
                const float d2 = dz * dz + xy2;
                const float de = std::abs(next[aE] - m_position[aE]);
                rec.path_mm = d2 > 0.f ? std::sqrt(d2) : de > 0.f ? de : 0.f;
                rec.speed_mm_s = next[aF];
                rec.seconds = rec.path_mm > 0.f && rec.speed_mm_s > 0.f ? rec.path_mm / rec.speed_mm_s : 0.f;
                rec.seconds_limit = rec.seconds;
                if (rec.has(lk_stretchable) || block_index != none_index)
                    rec.seconds_limit = current->floor_speed == 0.f
                                            ? no_seconds_limit
                                            : std::max(rec.path_mm / current->floor_speed, rec.seconds);
            }
            m_position = next;
            if (block_index != none_index && block_index < current->records.size() &&
                (rec.has(lk_linear_move) || rec.has(lk_arc_cw) || rec.has(lk_arc_ccw))) {
                LayerLine &block = current->records[block_index];
                block.path_mm += rec.path_mm;
                block.seconds += rec.seconds;
                if (block.seconds_limit != no_seconds_limit)
                    block.seconds_limit = rec.seconds_limit == no_seconds_limit
                                              ? no_seconds_limit
                                              : block.seconds_limit + rec.seconds_limit;
                continue;
            }
        } else if (starts_with(line, CoolingMarker::extrude_end)) {
            rec.flags = lk_block_end;
            block_index = none_index;
        } else if (!m_tool_prefix.empty() && starts_with(line, m_tool_prefix)) {
            // An empty prefix would swallow every line, so it never names a tool change.
            unsigned int tool = 0;
            if (!read_tool_number(line.substr(m_tool_prefix.size()), tool))
                continue;
            if (tool < m_tool_slots) {
                ExtruderSlowdown *target = &groups[slots[tool]];
                if (target == current)
                    continue;
                rec.flags = lk_tool_change;
                current = target;
            } else {
                if (m_tool_slots > 1)
                    BOOST_LOG_TRIVIAL(error)
                        << "CoolingBuffer encountered an invalid toolchange, maybe from a custom gcode: " << line;
                continue;
            }
        } else if (starts_with(line, CoolingMarker::overhang_fan_start))
            rec.flags = lk_overhang_fan_on;
        else if (starts_with(line, CoolingMarker::overhang_fan_end))
            rec.flags = lk_overhang_fan_off;
        else if (starts_with(line, CoolingMarker::internal_bridge_fan_start))
            rec.flags = lk_bridge_fan_on;
        else if (starts_with(line, CoolingMarker::internal_bridge_fan_end))
            rec.flags = lk_bridge_fan_off;
        else if (starts_with(line, CoolingMarker::supp_interface_fan_start))
            rec.flags = lk_interface_fan_on;
        else if (starts_with(line, CoolingMarker::supp_interface_fan_end))
            rec.flags = lk_interface_fan_off;
        else if (starts_with(line, CoolingMarker::ironing_fan_start))
            rec.flags = lk_ironing_fan_on;
        else if (starts_with(line, CoolingMarker::ironing_fan_end))
            rec.flags = lk_ironing_fan_off;
        else if (starts_with(line, "G4 ")) {
            rec.flags = lk_dwell;
            double v = 0.;
            const size_t s = line.find('S', 3);
            const size_t p = line.find('P', 3);
            if (s != std::string_view::npos) {
                if (!read_number(text.c_str() + rec.begin_offset + s + 1, v))
                    v = 0.;
            } else if (p != std::string_view::npos) {
                v = read_number(text.c_str() + rec.begin_offset + p + 1, v) ? v * 0.001 : 0.;
            }
            // A negative or unreadable dwell takes no time.
            rec.seconds = rec.seconds_limit = v > 0. && v < double(FLT_MAX) ? float(v) : 0.f;
        } else if (starts_with(line, CoolingMarker::force_resume_fan_speed))
            rec.flags = lk_fan_resume;

        if (rec.flags == 0)
            continue;
        if (!speed_marker_seen)
            rec.seconds = rec.seconds_limit = 0.f;
        current->records.push_back(rec);
    }
    return groups;
}

namespace {

enum FanSection : size_t { fs_overhang = 0, fs_bridge, fs_interface, fs_ironing, fs_resume, fs_count };

// A fan percentage from the configuration; one that is not finite reads as 0, others are kept within 0..100.
float fan_setting(double value) { return std::isfinite(value) ? float(std::clamp(value, 0., 100.)) : 0.f; }

int clamp_fan(float value) { return std::isfinite(value) ? int(std::clamp(value, 0.f, 255.f)) : 0; }

} // namespace

struct CoolingBuffer::WriteState
{
    int layer = 0;
    float layer_seconds = 0.f;
    std::array<bool, fs_ironing + 1> enabled{};
    std::array<int, fs_ironing + 1> speed{};
    std::array<bool, fs_count> active{};
    int feedrate = 0; // mm/min
    bool resume_pending = false;
};

void CoolingBuffer::refresh_fan(WriteState &state, bool emit, std::string &out)
{
    const unsigned int t = m_active_tool;
    int off_layers = per_tool<ConfigOptionInts>(m_config, "close_fan_the_first_x_layers", t);
    const int full_layer = per_tool<ConfigOptionInts>(m_config, "full_fan_speed_layer", t);
    if (off_layers <= 0 && full_layer > 0)
        off_layers = 1;
    state.enabled = {};
    state.speed = {};
    float speed = 0.f;
    int aux = 0;
    if (state.layer >= off_layers) {
        const unsigned int fi = m_config.get_flow_variant_index(fviFilament, t);
        const float t_slow = float(per_tool<ConfigOptionFloats>(m_config, "slow_down_layer_time", t));
        const float t_fan = float(per_tool<ConfigOptionFloats>(m_config, "fan_cooling_layer_time", t));
        const float min_speed = fan_setting(per_tool<ConfigOptionFloats>(m_config, "fan_min_speed", fi));
        const float max_speed = fan_setting(per_tool<ConfigOptionFloats>(m_config, "fan_max_speed", fi));
        if (state.layer_seconds < t_slow) {
            speed = max_speed;
        } else if (state.layer_seconds < t_fan) {
            const float f = (state.layer_seconds - t_slow) / (t_fan - t_slow);
            speed = float(int(std::floor(double((1.f - f) * max_speed) + double(min_speed * f)) + 0.5));
        } else {
            speed = per_tool<ConfigOptionBools>(m_config, "reduce_fan_stop_start_freq", t) ? min_speed : 0.f;
        }
        int overhang = per_tool<ConfigOptionInts>(m_config, "overhang_fan_speed", t);
        if (state.layer + 1 < full_layer) {
            const float g = float(state.layer - off_layers + 1) / float(full_layer - off_layers);
            speed = float(clamp_fan(g * speed + 0.5f));
            overhang = clamp_fan(float(overhang) * g + 0.5f);
        }
        state.speed[fs_interface] = per_tool<ConfigOptionInts>(m_config, "support_material_interface_fan_speed", t);
        state.enabled[fs_interface] = state.speed[fs_interface] >= 0;
        state.speed[fs_overhang] = overhang;
        state.enabled[fs_overhang] = float(overhang) > speed;
        state.speed[fs_bridge] = per_tool<ConfigOptionInts>(m_config, "internal_bridge_fan_speed", t);
        state.enabled[fs_bridge] = state.speed[fs_bridge] >= 0;
        if (state.speed[fs_bridge] < 0) {
            state.speed[fs_bridge] = overhang;
            state.enabled[fs_bridge] = state.enabled[fs_overhang];
        }
        state.speed[fs_ironing] = per_tool<ConfigOptionInts>(m_config, "ironing_fan_speed", t);
        state.enabled[fs_ironing] = state.speed[fs_ironing] >= 0;
        aux = per_tool<ConfigOptionInts>(m_config, "additional_cooling_fan_speed", fi);
    }
    const GCodeFlavor flavor = m_config.option<ConfigOptionEnum<GCodeFlavor>>("gcode_flavor")->value;
    if (speed != float(m_fan_percent)) {
        m_fan_percent = int(speed);
        m_last_fan_written = m_fan_percent;
        if (emit)
            out += GCodeEmitter::part_fan_command(flavor, m_fan_percent, m_comments);
    }
    if (aux != m_aux_fan_percent) {
        m_aux_fan_percent = aux;
        if (emit && m_config.option<ConfigOptionBool>("auxiliary_fan")->value)
            out += GCodeEmitter::auxiliary_fan_command(m_aux_fan_percent, m_comments);
    }
}

void CoolingBuffer::fan_output(WriteState &state, std::string &out)
{
    const GCodeFlavor flavor = m_config.option<ConfigOptionEnum<GCodeFlavor>>("gcode_flavor")->value;
    int speed = m_fan_percent;
    bool found = false;
    for (size_t s : {fs_overhang, fs_bridge, fs_interface, fs_ironing})
        if (state.active[s]) {
            speed = m_last_fan_written = state.speed[s];
            found = true;
            break;
        }
    if (!found && state.active[fs_resume] && m_last_fan_written != -1) {
        speed = m_last_fan_written;
        state.active[fs_resume] = false;
    }
    // Before any fan setting of the export the fan is off.
    out += GCodeEmitter::part_fan_command(flavor, std::max(speed, 0), m_comments);
    state.resume_pending = false;
}

void CoolingBuffer::rewrite_feedrate(WriteState &state, const std::string &text, const LayerLine &r,
                                     std::string &out) const
{
    const std::string_view line(text.data() + r.begin_offset, r.end_offset - r.begin_offset);
    size_t code_end = line.find(';');
    if (code_end == std::string_view::npos) {
        code_end = line.size();
        while (code_end > 0 && (line[code_end - 1] == '\n' || line[code_end - 1] == '\r'))
            --code_end;
    }
    const std::string_view code = line.substr(0, code_end);
    const bool marked = r.has(lk_stretchable) || r.has(lk_outer_wall) || r.has(lk_wipe);
    std::string comment(line.substr(code_end));
    if (marked) {
        auto erase_all = [&comment](std::string_view marker) {
            for (size_t at = comment.find(marker); at != std::string::npos; at = comment.find(marker, at))
                comment.erase(at, marker.size());
        };
        erase_all(CoolingMarker::extrude_set_speed);
        if (r.has(lk_outer_wall))
            erase_all(CoolingMarker::external_perimeter);
        if (r.has(lk_wipe))
            erase_all(CoolingMarker::wipe);
    }
    // New feed rate (mm/min). A slowed path never gets F0, which firmware ignores or refuses.
    auto slowed_feedrate = [&r]() {
        const double f = std::floor(double(r.speed_mm_s) * 60. + 0.5);
        return std::isfinite(f)
                   ? int(std::clamp(f, double(min_slowed_feedrate), double(std::numeric_limits<int>::max())))
                   : min_slowed_feedrate;
    };
    const size_t f_at = code.size() > 2 ? code.find(" F", 2) : std::string_view::npos;
    if (f_at == std::string_view::npos) {
        // A marked line without a feed rate keeps its code; a slowed one gets the new feed rate appended.
        size_t code_last = code.size();
        while (code_last > 0 && (code[code_last - 1] == ' ' || code[code_last - 1] == '\t'))
            --code_last;
        out.append(code.substr(0, code_last));
        if (r.was_slowed && slowed_feedrate() != state.feedrate) {
            state.feedrate = slowed_feedrate();
            out += " F" + std::to_string(state.feedrate);
        }
        out.append(code.substr(code_last));
        out += comment;
        return;
    }
    const size_t value_begin = f_at + 2;
    size_t value_end = value_begin;
    while (value_end < code.size() && code[value_end] != ' ' && code[value_end] != '\t')
        ++value_end;
    int feedrate = 0;
    if (r.was_slowed) {
        feedrate = slowed_feedrate();
    } else {
        const long v = std::strtol(std::string(code.substr(value_begin, value_end - value_begin)).c_str(), nullptr, 10);
        feedrate = int(std::clamp<long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    if (feedrate == state.feedrate) {
        if (marked || r.path_mm == 0.f)
            return;
        size_t keep = f_at;
        while (keep > 0 && (code[keep - 1] == ' ' || code[keep - 1] == '\t'))
            --keep;
        out.append(code.substr(0, keep));
        out.append(code.substr(value_end));
    } else {
        state.feedrate = feedrate;
        if (!r.was_slowed) {
            out.append(code);
        } else {
            out.append(code.substr(0, value_begin));
            out += std::to_string(feedrate);
            out.append(code.substr(value_end));
        }
    }
    out += comment;
}

std::string CoolingBuffer::write_layer(const std::string &text, int layer, float layer_seconds,
                                       const std::vector<ExtruderSlowdown> &groups)
{
    std::vector<const LayerLine *> records;
    for (const ExtruderSlowdown &g : groups)
        for (const LayerLine &l : g.records)
            records.push_back(&l);
    std::stable_sort(records.begin(), records.end(),
                     [](const LayerLine *a, const LayerLine *b) { return a->begin_offset < b->begin_offset; });
    std::string out;
    out.reserve(2 * text.size());
    WriteState state;
    state.layer = layer;
    state.layer_seconds = layer_seconds;
    refresh_fan(state, true, out);

    const bool aux_fan = m_config.option<ConfigOptionBool>("auxiliary_fan")->value;
    size_t pos = 0;
    for (const LayerLine *rp : records) {
        const LayerLine &r = *rp;
        // Records come from this text; anything else is a programmer error.
        if (r.begin_offset < pos || r.end_offset > text.size() || r.end_offset < r.begin_offset)
            throw LogicError("Writing a cooled layer failed: a record lies outside the text (" +
                             std::to_string(r.begin_offset) + ")");
        out.append(text, pos, r.begin_offset - pos);
        const std::string_view line(text.data() + r.begin_offset, r.end_offset - r.begin_offset);
        bool fan_written = false;
        auto section_on = [&](FanSection s) {
            if (state.enabled[s] && !state.active[s]) {
                state.active[s] = true;
                fan_output(state, out);
                fan_written = true;
            }
        };
        auto section_off = [&](FanSection s) {
            if (state.enabled[s] && state.active[s])
                state.active[s] = false;
            fan_output(state, out);
            fan_written = true;
        };
        // Interface and ironing ends that close nothing stay in the text.
        auto section_off_if_active = [&](FanSection s) {
            if (!state.active[s]) {
                out.append(line);
                return;
            }
            if (state.enabled[s])
                state.active[s] = false;
            fan_output(state, out);
            fan_written = true;
        };
        if (r.has(lk_tool_change)) {
            unsigned int tool = 0;
            if (read_tool_number(line.substr(std::min(m_tool_prefix.size(), line.size())), tool) &&
                tool != m_active_tool) {
                m_active_tool = tool;
                refresh_fan(state, true, out);
            }
            out.append(line);
        } else if (r.has(lk_overhang_fan_on))
            section_on(fs_overhang);
        else if (r.has(lk_overhang_fan_off))
            section_off(fs_overhang);
        else if (r.has(lk_bridge_fan_on))
            section_on(fs_bridge);
        else if (r.has(lk_bridge_fan_off))
            section_off(fs_bridge);
        else if (r.has(lk_interface_fan_on))
            section_on(fs_interface);
        else if (r.has(lk_interface_fan_off))
            section_off_if_active(fs_interface);
        else if (r.has(lk_ironing_fan_on))
            section_on(fs_ironing);
        else if (r.has(lk_ironing_fan_off))
            section_off_if_active(fs_ironing);
        else if (r.has(lk_fan_resume)) {
            if (m_fan_percent != -1 &&
                std::none_of(state.active.begin(), state.active.end(), [](bool a) { return a; })) {
                state.active[fs_resume] = true;
                state.resume_pending = true;
            }
            if (m_aux_fan_percent != -1 && aux_fan)
                out += GCodeEmitter::auxiliary_fan_command(m_aux_fan_percent, m_comments);
        } else if (r.has(lk_block_end)) {
            // dropped
        } else if (r.has(lk_stretchable) || r.has(lk_outer_wall) || r.has(lk_has_speed) || r.has(lk_wipe))
            rewrite_feedrate(state, text, r, out);
        else
            out.append(line);
        if (!fan_written && state.resume_pending)
            fan_output(state, out);
        pos = r.end_offset;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

std::string CoolingBuffer::run_layer(std::string text, int layer, bool flush)
{
    if (m_held_text.empty())
        m_held_text = std::move(text);
    else
        m_held_text += text;
    if (!flush)
        return {};
    std::vector<ExtruderSlowdown> groups = scan_layer(m_held_text);
    const float layer_seconds = plan_slowdown(groups);
    std::string out = write_layer(m_held_text, layer, layer_seconds, groups);
    m_held_text.clear();
    return out;
}

} // namespace Lamvex
