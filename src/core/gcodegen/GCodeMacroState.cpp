#include "core/gcodegen/GCodeMacroState.hpp"

#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/LocalesUtils.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace Lamvex {

namespace {

// E states within this of the value handed to a template count as unchanged (mm).
constexpr double e_change_tolerance_mm = 0.0001;
// Grams per mm^3 for a density in g/cm^3.
constexpr double g_per_mm3_per_density = 0.001;

const ConfigOptionFloats *writable_list(const DynamicConfig &config, const char *key)
{
    return config.option<ConfigOptionFloats>(key);
}

void require_size(const ConfigOptionFloats *opt, size_t size, const char *key)
{
    if (opt == nullptr || opt->values.size() != size)
        throw RuntimeError(std::string("\"") + key + "\" output variable must not be resized by the script.");
}

} // namespace

GCodeMacroState::GCodeMacroState() = default;

void GCodeMacroState::record_failure(const std::string &name, const std::string &error)
{
    m_failed_templates.emplace(name, error);
}

void GCodeMacroState::reset(const GCodeEmitter &writer)
{
    m_failed_templates.clear();
    m_output_config.clear();
    m_saved_position.clear();
    m_saved_e_position.clear();
    m_saved_e_retracted.clear();
    m_saved_e_restart_extra.clear();
    m_filament_count = writer.extruders().empty() ? 0 : size_t(writer.extruders().back().tool_id()) + 1;
    m_has_e_position = false;
    // One entry per filament of the print: a fixed table would cut off prints with many filaments and waste
    // space in every template run of small ones.
    if (m_filament_count > 0) {
        m_output_config.set_key_value("e_retracted", new ConfigOptionFloats(m_filament_count, 0.));
        m_output_config.set_key_value("e_restart_extra", new ConfigOptionFloats(m_filament_count, 0.));
        if (!writer.config().use_relative_e_distances.value) {
            m_output_config.set_key_value("e_position", new ConfigOptionFloats(m_filament_count, 0.));
            m_has_e_position = true;
        }
    }
    DynamicConfig &vars = m_parser.config_writable();
    vars.set_key_value("extruded_volume", new ConfigOptionFloats(m_filament_count, 0.));
    vars.set_key_value("extruded_weight", new ConfigOptionFloats(m_filament_count, 0.));
    vars.set_key_value("extruded_volume_total", new ConfigOptionFloat(0.));
    vars.set_key_value("extruded_weight_total", new ConfigOptionFloat(0.));
    m_output_config.set_key_value("position", new ConfigOptionFloats(3, 0.));
    vars.set_key_value("zhop", new ConfigOptionFloat(writer.lifted_by()));
}

void GCodeMacroState::sync_from_writer(const GCodeEmitter &writer)
{
    const Vector3d &p = writer.position();
    m_saved_position = {p.x(), p.y(), p.z()};
    m_output_config.set_key_value("position", new ConfigOptionFloats(m_saved_position));
    DynamicConfig &vars = m_parser.config_writable();
    vars.set_key_value("zhop", new ConfigOptionFloat(writer.lifted_by()));
    if (m_filament_count == 0)
        return;
    m_saved_e_retracted.assign(m_filament_count, 0.);
    m_saved_e_restart_extra.assign(m_filament_count, 0.);
    std::vector<double> volume(m_filament_count, 0.);
    std::vector<double> weight(m_filament_count, 0.);
    double volume_total = 0.;
    double weight_total = 0.;
    for (const Extruder &e : writer.extruders()) {
        const size_t id = e.tool_id();
        if (id >= m_filament_count)
            continue;
        m_saved_e_retracted[id] = e.own_retracted_length();
        m_saved_e_restart_extra[id] = e.restart_extra();
        volume[id] = e.extruded_volume();
        weight[id] = volume[id] * e.filament_density() * g_per_mm3_per_density;
        volume_total += volume[id];
        weight_total += weight[id];
    }
    vars.set_key_value("extruded_volume", new ConfigOptionFloats(volume));
    vars.set_key_value("extruded_weight", new ConfigOptionFloats(weight));
    vars.set_key_value("extruded_volume_total", new ConfigOptionFloat(volume_total));
    vars.set_key_value("extruded_weight_total", new ConfigOptionFloat(weight_total));
    m_output_config.set_key_value("e_retracted", new ConfigOptionFloats(m_saved_e_retracted));
    m_output_config.set_key_value("e_restart_extra", new ConfigOptionFloats(m_saved_e_restart_extra));
    if (m_has_e_position) {
        m_saved_e_position.assign(m_filament_count, 0.);
        for (const Extruder &e : writer.extruders())
            if (e.tool_id() < m_filament_count)
                m_saved_e_position[e.tool_id()] = e.own_e_value();
        m_output_config.set_key_value("e_position", new ConfigOptionFloats(m_saved_e_position));
    }
}

GCodeMacroState::Changes GCodeMacroState::apply_to_writer(GCodeEmitter &writer) const
{
    const ConfigOptionFloats *position = writable_list(m_output_config, "position");
    require_size(position, 3, "position");
    const ConfigOptionFloats *e_position = m_has_e_position ? writable_list(m_output_config, "e_position") : nullptr;
    const ConfigOptionFloats *e_retracted = writable_list(m_output_config, "e_retracted");
    const ConfigOptionFloats *e_restart = writable_list(m_output_config, "e_restart_extra");
    if (m_filament_count > 0) {
        if (m_has_e_position)
            require_size(e_position, m_filament_count, "e_position");
        require_size(e_retracted, m_filament_count, "e_retracted");
        require_size(e_restart, m_filament_count, "e_restart_extra");
    }
    Changes changes;
    for (size_t i = 0; i < 3; ++i) {
        const double v = position->values[i];
        // An exact comparison: any change, a NaN included, counts; a NaN is then refused below.
        if (!(v == m_saved_position[i]))
            changes.position_changed = true;
    }
    if (changes.position_changed) {
        for (size_t i = 0; i < 3; ++i)
            if (!std::isfinite(position->values[i]))
                throw RuntimeError("\"position\" output variable must hold finite numbers (" +
                                   float_to_string_decimal_point(position->values[i]) + ")");
        changes.position = Vector3d(position->values[0], position->values[1], position->values[2]);
    }
    for (size_t k = 0; k < writer.extruders().size(); ++k) {
        const size_t id = writer.extruders()[k].tool_id();
        if (id >= m_filament_count)
            continue;
        Extruder &e = writer.extruder_at(k);
        if (m_has_e_position && std::fabs(e_position->values[id] - m_saved_e_position[id]) >= e_change_tolerance_mm) {
            if (!std::isfinite(e_position->values[id]))
                throw RuntimeError("\"e_position\" output variable must hold finite numbers");
            e.set_e_value(e_position->values[id]);
        }
        const double r = e_retracted->values[id];
        const double x = e_restart->values[id];
        if (std::fabs(r - m_saved_e_retracted[id]) >= e_change_tolerance_mm ||
            std::fabs(x - m_saved_e_restart_extra[id]) >= e_change_tolerance_mm)
            e.set_retracted(r, x);
    }
    return changes;
}

void merge_absent_options(DynamicConfig &target, const DynamicConfig &source)
{
    for (const std::string &key : source.keys()) {
        const ConfigOption *src = source.option(key);
        const ConfigOption *dst = target.option(key);
        if (dst == nullptr || dst->type() != src->type())
            target.set_key_value(key, src->clone());
    }
}

bool custom_gcode_selects_tool(const std::string &text, const std::string &prefix, unsigned int filament)
{
    bool result = false;
    if (prefix.empty())
        return false;
    size_t pos = 0;
    while ((pos = text.find(prefix, pos)) != std::string::npos) {
        // Only blanks may stand between the line start and the prefix.
        size_t k = pos;
        bool line_start = true;
        while (k > 0 && text[k - 1] != '\n') {
            if (text[k - 1] != ' ' && text[k - 1] != '\t' && text[k - 1] != '\r') {
                line_start = false;
                break;
            }
            --k;
        }
        const size_t after = pos + prefix.size();
        if (line_start && after < text.size() && std::isdigit(static_cast<unsigned char>(text[after]))) {
            size_t end = after;
            unsigned long value = 0;
            bool overflow = false;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
                value = value * 10 + unsigned(text[end] - '0');
                overflow = overflow || value > 0xffffffffUL;
                ++end;
            }
            result = !overflow && value == filament;
        }
        pos = after;
    }
    return result;
}

} // namespace Lamvex
