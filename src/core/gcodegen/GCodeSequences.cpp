// The start and end sequences around the layers: machine limits, fans,
// temperatures, the start and end G-code and the first filament.

#include "core/gcodegen/GCodeGenerator.hpp"

#include "core/config/ConfigOptionScalars.hpp"
#include "core/gcode/GCodeTags.hpp"
#include "core/gcodegen/GCodeFileBlocks.hpp"

#include <algorithm>
#include <cmath>

namespace Lamvex {

namespace {

// A text written as one line: nothing when empty, a line feed added when missing.
std::string as_line(const std::string &text)
{
    if (text.empty() || text.back() == '\n')
        return text;
    return text + "\n";
}

} // namespace

std::string GCodeGenerator::custom_role_tag_line() const
{
    return ";" + reserved_tag(TagId::extrusion_kind, m_writer.tag_style()) +
           extrusion_role_name(ExtrusionKind::Custom) + "\n";
}

bool GCodeGenerator::chamber_control_active() const
{
    bool active = false;
    int highest = 0;
    for (const Extruder &e : m_writer.extruders()) {
        active = active || list_item(m_config.activate_chamber_temp_control, e.tool_id()) != 0;
        highest = std::max(highest, list_item(m_config.chamber_temperature, e.tool_id()));
    }
    return active && highest >= 1;
}

std::string GCodeGenerator::start_sequence(const StartSequence &in)
{
    std::string out = machine_limits_block(m_config, m_writer);
    if (m_config.auxiliary_fan.value && list_item(m_config.close_fan_the_first_x_layers, in.initial_filament) != 0) {
        out += m_writer.part_fan_command(0.);
        out += GCodeEmitter::auxiliary_fan_command(0., m_writer.comments_enabled());
    }
    // The start G-code runs first: the temperature commands before it are left out when it sets them itself.
    const std::string start =
        run_custom_gcode("machine_start_gcode", m_config.machine_start_gcode.value, in.initial_filament);
    if (m_writer.flavor() != gcfKlipper) {
        out += first_layer_bed_temperature(in.used_filaments, start, true);
        out += first_layer_nozzle_temperatures(in.used_filaments, start, in.initial_filament, false);
    }
    out += custom_role_tag_line();
    int chamber = 0;
    for (const Extruder &e : m_writer.extruders())
        chamber = std::max(chamber, list_item(m_config.chamber_temperature, e.tool_id()));
    m_chamber_written = chamber_control_active();
    if (m_chamber_written)
        out += m_writer.chamber_temperature_command(chamber, true);
    out += as_line(start);
    m_writer.clear_position_known();
    m_start_gcode_filament = last_tool_in_text(start);
    if (in.vendor_printer)
        out += first_layer_nozzle_temperatures(in.used_filaments, start, in.initial_filament, true);
    bool filtration = false;
    int exhaust = 0;
    for (const Extruder &e : m_writer.extruders())
        if (list_item(m_config.activate_air_filtration, e.tool_id())) {
            filtration = true;
            exhaust = std::max(exhaust, list_item(m_config.during_print_exhaust_fan_speed, e.tool_id()));
        }
    if (filtration)
        out += GCodeEmitter::exhaust_fan_command(exhaust, true);
    out += m_writer.opening_commands();
    out += m_writer.travel_z(m_config.z_offset.value, {}, true);
    // With the tower priming every filament, the first switch happens in the priming.
    if (!(in.has_prime_tower && !in.vendor_printer && m_config.single_extruder_multi_material_priming.value))
        out += switch_filament(in.initial_filament, 0., false);
    return out;
}

std::string GCodeGenerator::next_object_sequence(size_t finished, unsigned int filament,
                                                 const std::vector<unsigned int> &used_filaments)
{
    m_cooling_markers = false;
    std::string out;
    if (current_filament() != filament)
        out += switch_filament(filament, m_config.initial_layer_print_height.value, true);
    else
        out += retract_filament(false, false, ZHopMove::Normal, ExtrusionKind::Undefined);
    out += m_writer.travel_z(m_max_layer_z);
    out += travel_to_point(Point(0, 0), ExtrusionKind::Undefined, "move to origin position for next object",
                           m_max_layer_z);
    m_cooling_markers = true;
    disable_travel_planner_once();
    DynamicConfig vars;
    vars.set_key_value("current_object_idx", new ConfigOptionInt(int(finished)));
    const std::string by_object =
        run_custom_gcode("printing_by_object_gcode", m_config.printing_by_object_gcode.value, filament, &vars);
    out += first_layer_bed_temperature(used_filaments, by_object, false);
    out += first_layer_nozzle_temperatures(used_filaments, by_object, filament, false);
    return out + as_line(by_object);
}

std::string GCodeGenerator::layer_settings(bool first_layer, const std::vector<unsigned int> &used_filaments,
                                           bool vendor_printer)
{
    const double default_accel = process_value(m_config.default_acceleration);
    const double first_accel = process_value(m_config.initial_layer_acceleration);
    const double default_jerk = process_value(m_config.default_jerk);
    const double first_jerk = process_value(m_config.initial_layer_jerk);
    auto rounded = [](double v) { return unsigned(std::floor(v + 0.5)); };
    std::string out;
    if (first_layer) {
        if (default_accel > 0. && first_accel > 0.)
            out += m_writer.acceleration_command(AccelKind::Print, rounded(first_accel));
        if (default_jerk > 0. && first_jerk > 0.)
            out += m_writer.jerk_command(first_jerk);
        const double deviation = process_value(m_config.default_junction_deviation);
        if (m_writer.flavor() == gcfMarlinFirmware && deviation > 0.)
            out += m_writer.junction_deviation_command(deviation);
        return out;
    }
    if (m_first_layer_started)
        return out;
    if (vendor_printer) {
        out += "; open powerlost recovery\nM1003 S1\n";
        if (m_config.scan_first_layer.value) {
            out += retract_filament(false, false, ZHopMove::Normal, ExtrusionKind::Undefined);
            out += "M976 S1 P1 ; scan model before printing 2nd layer\nM400 P100\n";
            out += unretract();
        }
    }
    if (default_accel > 0. && first_accel > 0.)
        out += m_writer.acceleration_command(AccelKind::Print, rounded(default_accel));
    if (default_jerk > 0. && first_jerk > 0.)
        out += m_writer.jerk_command(default_jerk);
    const double travel_accel = process_value(m_config.travel_acceleration);
    const double travel_jerk = process_value(m_config.travel_jerk);
    if (default_accel > 0. && travel_accel > 0. &&
        m_config.first_layer_travel_acceleration.get_abs_value(travel_accel) > 0.)
        out += m_writer.acceleration_command(AccelKind::Travel, rounded(travel_accel));
    if (default_jerk > 0. && travel_jerk > 0. && m_config.first_layer_travel_jerk.get_abs_value(travel_jerk) > 0.)
        out += m_writer.jerk_command(travel_jerk);
    const bool shared_nozzle = m_config.single_extruder_multi_material.value || m_config.ooze_prevention.value;
    for (const Extruder &e : m_writer.extruders()) {
        if (shared_nozzle && e.tool_id() != current_filament())
            continue;
        const int t = list_item(m_config.nozzle_temperature, e.tool_id());
        if (t > 0 && t != list_item(m_config.nozzle_temperature_initial_layer, e.tool_id()))
            out += nozzle_temperature(t, false, int(e.tool_id()));
    }
    out += bed_temperature(bed_temperature_for(used_filaments, false), false);
    m_first_layer_started = true;
    return out;
}

std::string GCodeGenerator::traditional_timelapse(double print_z)
{
    std::string out = retract_filament(false, false, ZHopMove::Normal, ExtrusionKind::Undefined);
    out += m_writer.emit_pending_object_labels();
    const std::string shot = timelapse_gcode_for_layer(print_z);
    out += shot;
    m_writer.clear_position_known();
    double z = 0.;
    if (last_z_in_text(shot, z)) {
        Vector3d p = m_writer.position();
        p.z() = z;
        m_writer.set_position(p);
    }
    return out;
}

std::string GCodeGenerator::end_sequence(bool vendor_printer)
{
    std::string out = retract_filament(false, true, ZHopMove::Normal, ExtrusionKind::Undefined);
    out += m_writer.emit_pending_object_labels();
    out += m_writer.part_fan_command(0.);
    if (m_config.auxiliary_fan.value)
        out += GCodeEmitter::auxiliary_fan_command(0., m_writer.comments_enabled());
    if (vendor_printer)
        out += "M981 S0 P20000 ; close spaghetti detector\n";
    out += custom_role_tag_line();
    DynamicConfig vars;
    vars.set_key_value("layer_num", new ConfigOptionInt(m_layer_index));
    vars.set_key_value("layer_z", new ConfigOptionFloat(m_writer.position().z() - m_config.z_offset.value));
    vars.set_key_value("max_layer_z", new ConfigOptionFloat(m_max_layer_z));
    const unsigned int current = current_filament();
    if (m_config.single_extruder_multi_material.value) {
        vars.set_key_value("filament_extruder_id", new ConfigOptionInt(int(current)));
        out += as_line(
            run_custom_gcode("filament_end_gcode", list_item(m_config.filament_end_gcode, current), current, &vars));
    } else {
        for (size_t i = 0; i < m_config.filament_end_gcode.values.size(); ++i) {
            vars.set_key_value("filament_extruder_id", new ConfigOptionInt(int(i)));
            out +=
                as_line(run_custom_gcode("filament_end_gcode", m_config.filament_end_gcode.values[i], current, &vars));
        }
    }
    out += as_line(run_custom_gcode("machine_end_gcode", m_config.machine_end_gcode.value, current, &vars));
    if (m_layer_count > 0)
        out += m_writer.progress_command(m_layer_count, m_layer_count, true);
    out += m_writer.closing_commands();
    if (m_chamber_written)
        out += m_writer.chamber_temperature_command(0, false);
    bool filtration = false;
    int exhaust = 0;
    for (const Extruder &e : m_writer.extruders())
        if (list_item(m_config.activate_air_filtration, e.tool_id())) {
            filtration = true;
            exhaust = std::max(exhaust, list_item(m_config.complete_print_exhaust_fan_speed, e.tool_id()));
        }
    if (filtration)
        out += GCodeEmitter::exhaust_fan_command(exhaust, true);
    return out;
}

} // namespace Lamvex
