// Bed and first-layer temperatures: the options of the selected build
// plate, the temperature variables of the start G-code and the commands
// written around it unless the start G-code sets the temperatures itself.

#include "core/gcodegen/GCodeGenerator.hpp"

#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"

#include <algorithm>
#include <cctype>

namespace Lamvex {

namespace {

// The plate whose options stand in for a plate type without its own.
constexpr int fallback_plate_type = btPEI;

// Reads an unsigned decimal number at `p`; false when there is none.
bool read_number(const std::string &text, size_t &p, long &value)
{
    const size_t start = p;
    value = 0;
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
        if (value < 1000000000L)
            value = value * 10 + (text[p] - '0');
        ++p;
    }
    return p > start;
}

void skip_blanks(const std::string &text, size_t &p)
{
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
        ++p;
}

} // namespace

std::string bed_temperature_key(int plate_type, bool first_layer)
{
    const char *base = nullptr;
    switch (plate_type) {
    case btPC: base = "cool_plate_temp"; break;
    case btEP: base = "eng_plate_temp"; break;
    case btPEI: base = "hot_plate_temp"; break;
    case btPTE: base = "textured_plate_temp"; break;
    case btPCT: base = "textured_cool_plate_temp"; break;
    case btPGE: base = "graphic_effect_plate_temp"; break;
    case btAdhera: base = "adhera_plate_temp"; break;
    default: return {};
    }
    return std::string(base) + (first_layer ? "_initial_layer" : "");
}

StartTemperature start_gcode_sets_temperature(const std::string &text, int code_a, int code_b, bool accept_g10)
{
    StartTemperature result;
    size_t p = 0;
    while (p < text.size()) {
        size_t end = text.find_first_of("\r\n", p);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(p, end - p);
        p = end + 1;
        size_t q = 0;
        skip_blanks(line, q);
        if (q >= line.size())
            continue;
        const char c = line[q++];
        long code = 0;
        bool g10 = false;
        if (c == 'M') {
            if (!read_number(line, q, code) || (code != code_a && code != code_b))
                continue;
            result.found = true;
        } else if (c == 'G' && accept_g10) {
            if (!read_number(line, q, code) || code != 10)
                continue;
            g10 = true;
        } else {
            continue;
        }
        // The words of the command up to its comment.
        while (q < line.size() && line[q] != ';') {
            skip_blanks(line, q);
            if (q >= line.size() || line[q] == ';')
                break;
            if (line[q] == 'S') {
                ++q;
                skip_blanks(line, q);
                long t = 0;
                if (read_number(line, q, t)) {
                    result.temperature = int(t);
                    if (g10)
                        result.found = true;
                    continue;
                }
            }
            while (q < line.size() && line[q] != ' ' && line[q] != '\t' && line[q] != ';')
                ++q;
        }
    }
    return result;
}

const ConfigOptionInts *GCodeGenerator::bed_temperature_option(bool first_layer) const
{
    std::string key = bed_temperature_key(m_config.curr_bed_type.value, first_layer);
    if (key.empty())
        key = bed_temperature_key(fallback_plate_type, first_layer);
    const auto *opt = m_dynamic_config.option<ConfigOptionInts>(key);
    if (opt == nullptr)
        opt = m_dynamic_config.option<ConfigOptionInts>(bed_temperature_key(fallback_plate_type, first_layer));
    return opt;
}

int GCodeGenerator::bed_temperature_for(const std::vector<unsigned int> &used_filaments, bool first_layer) const
{
    const ConfigOptionInts *opt = bed_temperature_option(first_layer);
    int t = 0;
    if (opt == nullptr)
        return t;
    for (unsigned int f : used_filaments)
        t = std::max(t, list_item(*opt, f));
    return t;
}

void GCodeGenerator::publish_temperature_variables(const std::vector<unsigned int> &used_filaments)
{
    DynamicConfig &vars = m_macro.parser().config_writable();
    const ConfigOptionInts *first = bed_temperature_option(true);
    const ConfigOptionInts *other = bed_temperature_option(false);
    ConfigOptionInts first_list({0});
    ConfigOptionInts other_list({0});
    if (first == nullptr || other == nullptr)
        BOOST_LOG_TRIVIAL(error)
            << "Missing bed temperature options for current bed type, using safe zero placeholders.";
    else {
        first_list = *first;
        other_list = *other;
    }
    vars.set_key_value("dvk_bed_temperature_gcode", new ConfigOptionBool(false));
    vars.set_key_value("bed_temperature_initial_layer", first_list.clone());
    vars.set_key_value("first_layer_bed_temperature", first_list.clone());
    vars.set_key_value("bed_temperature", other_list.clone());
    int single = 0;
    for (unsigned int f : used_filaments)
        single = std::max(single, list_item(first_list, f));
    vars.set_key_value("bed_temperature_initial_layer_single", new ConfigOptionInt(single));
    vars.set_key_value("bed_temperature_initial_layer_vector", new ConfigOptionString(""));
    vars.set_key_value("chamber_temperature", m_config.chamber_temperature.clone());
    int chamber = 0;
    for (const Extruder &e : m_writer.extruders())
        chamber = std::max(chamber, list_item(m_config.chamber_temperature, e.tool_id()));
    vars.set_key_value("overall_chamber_temperature", new ConfigOptionInt(chamber));
    std::vector<int> nozzle;
    for (size_t f = 0; f < m_config.filament_type.values.size(); ++f)
        nozzle.push_back(list_item(m_config.nozzle_temperature_initial_layer,
                                   m_dynamic_config.get_flow_variant_index(fviFilament, unsigned(f))));
    vars.set_key_value("first_layer_temperature", new ConfigOptionInts(nozzle));
    vars.set_key_value("nozzle_temperature_initial_layer", new ConfigOptionInts(nozzle));
}

std::string GCodeGenerator::first_layer_bed_temperature(const std::vector<unsigned int> &used_filaments,
                                                        const std::string &start_gcode, bool wait)
{
    // The writer remembers the temperature even when the start G-code sets it, so that it is not repeated.
    const std::string command = bed_temperature(bed_temperature_for(used_filaments, true), wait);
    return start_gcode_sets_temperature(start_gcode, 140, 190, false).found ? std::string() : command;
}

std::string GCodeGenerator::first_layer_nozzle_temperatures(const std::vector<unsigned int> &used_filaments,
                                                            const std::string &start_gcode, unsigned int first_filament,
                                                            bool wait) const
{
    if (start_gcode_sets_temperature(start_gcode, 104, 109, m_writer.flavor() == gcfRepRapFirmware).found)
        return {};
    const auto first_layer_temperature = [&](unsigned int f) {
        return list_item(m_config.nozzle_temperature_initial_layer,
                         m_dynamic_config.get_flow_variant_index(fviFilament, f));
    };
    if (m_config.single_extruder_multi_material.value) {
        const int t = first_layer_temperature(first_filament);
        return t >= 1 ? nozzle_temperature(t, wait, int(first_filament)) : std::string();
    }
    std::vector<unsigned int> used = used_filaments;
    std::sort(used.begin(), used.end());
    std::string out;
    int deferred_t = 0;
    int deferred_f = -1;
    for (unsigned int f : used) {
        int t = first_layer_temperature(f);
        if (t < 0)
            (void)nozzle_temperature(t, wait, int(f)); // refuses the negative value
        if (m_config.ooze_prevention.value && f != first_filament) {
            const int idle = list_item(m_config.idle_temperature, f);
            t = idle != 0 ? idle : t + m_config.standby_temperature_delta.value;
            if (t >= 1)
                out += nozzle_temperature(t, wait, int(f));
        } else if (t >= 1) {
            deferred_t = t;
            deferred_f = int(f);
        }
    }
    if (deferred_f >= 0)
        out += nozzle_temperature(deferred_t, wait, deferred_f);
    return out;
}

} // namespace Lamvex
