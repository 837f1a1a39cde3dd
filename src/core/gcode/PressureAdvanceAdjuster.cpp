#include "core/gcode/PressureAdvanceAdjuster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/gcode/GCodeWriter.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/LocalesUtils.hpp"

namespace Lamvex {

namespace {

constexpr double pressure_advance_change = 0.0001;
constexpr double bridge_override_floor = 0.0001;
constexpr double next_speed_unset = 0.0001; // mm/s

// A list read past its end yields its first value.
template<typename Opt> auto list_value(const Opt &opt, size_t i) -> std::decay_t<decltype(opt.values.front())>
{
    if (opt.values.empty())
        return {};
    return i < opt.values.size() ? opt.values[i] : opt.values.front();
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// The number after the first "F" of a feed-rate line, in mm/s.
double feed_rate_of(std::string_view line)
{
    const size_t f = line.find('F');
    double value = 0;
    size_t read = 0;
    if (f != std::string_view::npos)
        value = parse_double_decimal_point(std::string(line.substr(f + 1)), &read);
    if (read == 0 || !std::isfinite(value))
        throw RuntimeError("Adjusting pressure advance failed: unreadable feed rate (" + std::string(line) + ")");
    return value / 60.;
}

std::string format_f(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%f", v);
    return buf;
}

} // namespace

PressureAdvanceAdjuster::PressureAdvanceAdjuster(const GCodeEmitter &writer, const DynamicPrintConfig &config,
                                                 const std::vector<unsigned int> &tools)
    : m_writer(writer), m_config(config),
      m_marker(R"(; PA_CHANGE:T(\d+) MM3MM:([0-9]*\.[0-9]+) ACCEL:(\d+) BR:(\d+) RC:(\d+) OV:(\d+))",
               std::regex::ECMAScript)
{
    const auto *adaptive = config.option<ConfigOptionBools>("adaptive_pressure_advance");
    const auto *enabled = config.option<ConfigOptionBools>("enable_pressure_advance");
    const auto *models = config.option<ConfigOptionStrings>("adaptive_pressure_advance_model");
    for (unsigned int t : tools) {
        const unsigned int variant = config.get_flow_variant_index(fviFilament, t);
        if (adaptive == nullptr || enabled == nullptr || !bool(list_value(*adaptive, t)) ||
            !bool(list_value(*enabled, variant)))
            continue;
        auto model = std::make_unique<PressureAdvanceModel>();
        model->parse(models != nullptr ? list_value(*models, t) : std::string());
        m_models[t] = std::move(model);
    }
}

PressureAdvanceAdjuster::~PressureAdvanceAdjuster() = default;

std::string PressureAdvanceAdjuster::adjust_layer(const std::string &gcode)
{
    std::vector<std::string_view> lines;
    for (size_t pos = 0; pos < gcode.size();) {
        const size_t end = gcode.find('\n', pos);
        const size_t stop = end == std::string::npos ? gcode.size() : end;
        lines.emplace_back(gcode.data() + pos, stop - pos);
        pos = stop + 1;
    }
    const auto *comments_opt = m_config.option<ConfigOptionBool>("gcode_comments");
    const bool comments = comments_opt != nullptr && comments_opt->value;
    const auto *adaptive = m_config.option<ConfigOptionBools>("adaptive_pressure_advance");
    const auto *enabled = m_config.option<ConfigOptionBools>("enable_pressure_advance");
    const auto *fixed = m_config.option<ConfigOptionFloats>("pressure_advance");
    const auto *bridges = m_config.option<ConfigOptionFloats>("adaptive_pressure_advance_bridges");

    std::string out;
    out.reserve(gcode.size());
    bool wiping = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.size() >= 10 && contains(line, "WIPE_START"))
            wiping = true;
        if (line.size() >= 4 && starts_with(line, "G1 F") && !wiping)
            m_current_speed = feed_rate_of(line);
        if (line.size() >= 8 && contains(line, "WIPE_END"))
            wiping = false;
        m_next_speed = 0;
        if (line.size() < 11 || !starts_with(line, "; PA_CHANGE")) {
            out.append(line);
            out += '\n';
            continue;
        }
        std::match_results<std::string_view::const_iterator> m;
        if (!std::regex_search(line.begin(), line.end(), m, m_marker))
            continue;
        unsigned int tool = 0;
        double mm3 = 0, accel = 0;
        int br = 0, ov = 0;
        try {
            tool = unsigned(std::stoul(m[1].str()));
            mm3 = std::stod(m[2].str());
            accel = double(int64_t(std::stod(m[3].str())));
            br = std::stoi(m[4].str());
            ov = std::stoi(m[6].str());
        } catch (const std::exception &) {
            throw RuntimeError("Adjusting pressure advance failed: marker number out of range (" + std::string(line) +
                               ")");
        }
        const int previous_tool = m_current_tool;
        m_current_tool = int(tool);

        // Look ahead to the end of the coming extrusion.
        bool found_extrusion = false;
        double highest = 0;
        for (size_t k = i + 1, n = 1; k < lines.size(); ++k, ++n) {
            const std::string_view ahead = lines[k];
            const bool g1 = ahead.size() >= 3 && starts_with(ahead, "G1 ");
            if (!found_extrusion && g1 && contains(ahead, "X") && contains(ahead, "Y") && contains(ahead, "E")) {
                found_extrusion = true;
                continue;
            }
            if (g1 && contains(ahead, "X") && contains(ahead, "Y") && !contains(ahead, "E") && found_extrusion)
                break;
            if (ahead.size() >= 4 && contains(ahead, "WIPE"))
                break;
            if (ahead.size() >= 11 && starts_with(ahead, "; PA_CHANGE")) {
                const size_t rc = ahead.find("RC:");
                if (rc != std::string_view::npos && std::atoi(std::string(ahead.substr(rc + 3)).c_str()) == 1)
                    break;
            }
            if (ahead.size() >= 4 && starts_with(ahead, "G1 F")) {
                const double s = feed_rate_of(ahead);
                if (n == 1)
                    m_current_speed = s;
                highest = std::max(highest, s);
                if (m_next_speed < next_speed_unset)
                    m_next_speed = s;
            }
        }
        m_max_next_speed = highest > 0 ? highest : m_current_speed;

        double speed = ov >= 1 ? ((m_current_speed != 0 && m_next_speed != 0) ? std::min(m_current_speed, m_next_speed)
                                                                              : std::max(m_current_speed, m_next_speed))
                               : std::max(m_current_speed, m_max_next_speed);
        const unsigned int variant = m_config.get_flow_variant_index(fviFilament, tool);
        const double fallback = (enabled != nullptr && bool(list_value(*enabled, variant)) && fixed != nullptr)
                                    ? list_value(*fixed, variant)
                                    : 0.;
        const double bridge_value = bridges != nullptr ? list_value(*bridges, tool) : 0.;
        const bool bridge_override = br != 0 && bridge_value > bridge_override_floor;
        double value = fallback;
        std::string notes;
        const auto model = m_models.find(tool);
        if (model == m_models.end()) {
            speed = 0;
            if (comments)
                notes += "; APA: Tool doesnt have APA enabled\n";
        } else if (!model->second->ready || adaptive == nullptr || !bool(list_value(*adaptive, tool))) {
            speed = 0;
            if (comments)
                notes += "; APA: Interpolator setup failed, using default pressure advance\n";
        } else {
            value = model->second->value_at(mm3 * speed, accel);
            if (bridge_override)
                value = bridge_value;
            if (value < 0) {
                value = fallback;
                if (comments)
                    notes += "; APA: Interpolation failed, using fallback pressure advance value\n";
            }
        }
        if (comments) {
            out += notes;
            out.append(line);
            out += '\n';
            if (bridge_override)
                out += "; APA Model Override (bridge)\n";
            out += "; APA Current Speed: " + format_f(m_current_speed) + "\n";
            out += "; APA Next Speed: " + format_f(m_next_speed) + "\n";
            out += "; APA Max Next Speed: " + format_f(m_max_next_speed) + "\n";
            out += "; APA Speed Used: " + format_f(speed) + "\n";
            out += "; APA Flow rate: " + format_f(mm3 * m_max_next_speed) + "\n";
            out += "; APA Prev PA: " + format_f(m_last_pressure_advance) + " New PA: " + format_f(value) + "\n";
        }
        if (int(tool) != previous_tool || std::abs(value - m_last_pressure_advance) > pressure_advance_change) {
            out += m_writer.pressure_advance_command(value);
            m_last_pressure_advance = value;
        }
    }
    return out;
}

} // namespace Lamvex
