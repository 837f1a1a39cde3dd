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
float sane_seconds(double value) { return std::isfinite(value) && value > 0. ? float(value) : 0.f; }

// Decimal number at `p` (C library conversion); 0 when none is read, nullopt-like false when it is not finite.
bool read_number(const char *p, double &out)
{
    char *end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) {
        out = 0.;
        return true;
    }
    if (!std::isfinite(v))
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

} // namespace Lamvex
