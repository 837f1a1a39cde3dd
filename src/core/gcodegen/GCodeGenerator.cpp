// Set-up of the generator, option values of the current filament, custom
// G-code, filament switching and temperatures.

#include "core/gcodegen/GCodeGenerator.hpp"

#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/gcode/GCodeTags.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/Logging.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Lamvex {

namespace {

constexpr double pi = 3.14159265358979323846;
// A flush volume is split into parts of about this size (mm^3).
constexpr double flush_part_mm3 = 135.;
constexpr int max_flush_parts = 4;
// E feed rates the filament-change template gets without a volumetric limit / without an old filament (mm/min).
constexpr int e_feedrate_without_limit = 100;
constexpr int e_feedrate_without_filament = 200;

double nearest_point_seam(ExtrusionLoop &loop, const Point &reference)
{
    // Snap to a vertex within 0.001 mm so that a seam never starts a sliver of a segment.
    loop.start_at_point(reference, false, scale_(0.001));
    return 0.;
}

std::string ensure_line_feed(std::string text)
{
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text;
}

} // namespace

GCodeGenerator::GCodeGenerator() : m_seam_chooser(nearest_point_seam) {}

GCodeGenerator::~GCodeGenerator() = default;

// ---------------------------------------------------------------------------
// Set-up

void GCodeGenerator::apply_print_config(const DynamicPrintConfig &config)
{
    m_dynamic_config = config;
    m_config.apply(config, true);
    m_writer.load_print_config(config);
    m_writer.set_comments_enabled(m_config.gcode_comments.value);
    m_process_variants.clear();
    m_filament_variants.clear();
    m_small_area_model.reset();
    if (m_config.small_area_infill_flow_compensation.value &&
        !m_config.small_area_infill_flow_compensation_model.values.empty()) {
        try {
            m_small_area_model =
                std::make_unique<SmallAreaFlowModel>(m_config.small_area_infill_flow_compensation_model.values);
        } catch (const InvalidArgument &err) {
            // A broken model only costs the compensation; the print goes on without it.
            BOOST_LOG_TRIVIAL(error) << "Error parsing small area infill compensation model: " << err.what();
        }
    }
}

void GCodeGenerator::assign_filaments(const std::vector<unsigned int> &ids)
{
    m_writer.assign_extruders(ids);
    const unsigned int count = ids.empty() ? 1 : *std::max_element(ids.begin(), ids.end()) + 1;
    m_process_variants.resize(count);
    m_filament_variants.resize(count);
    for (unsigned int id = 0; id < count; ++id) {
        m_process_variants[id] = m_dynamic_config.get_flow_variant_index(fviProcess, id);
        m_filament_variants[id] = m_dynamic_config.get_flow_variant_index(fviFilament, id);
    }
    m_wipe.enabled = false;
    for (const Extruder &e : m_writer.extruders()) {
        // Refused here, before any text is made, rather than as infinite E in the middle of the file.
        (void)e.e_per_mm3();
        m_wipe.enabled = m_wipe.enabled || list_item(m_config.wipe, e.tool_id());
    }
}

void GCodeGenerator::set_origin(const Vector2d &origin)
{
    const Point shift = Point::new_round(scale_(m_origin.x() - origin.x()), scale_(m_origin.y() - origin.y()));
    if (m_last_pos)
        *m_last_pos = *m_last_pos + shift;
    for (Point &p : m_wipe.path.points)
        p = p + shift;
    m_origin = origin;
}

// ---------------------------------------------------------------------------
// Option values

unsigned int GCodeGenerator::current_filament() const
{
    const Extruder *e = m_writer.current_extruder();
    return e != nullptr ? e->tool_id() : 0;
}

unsigned int GCodeGenerator::process_variant() const
{
    const unsigned int id = current_filament();
    return id < m_process_variants.size() ? m_process_variants[id] : 0;
}

unsigned int GCodeGenerator::filament_variant() const
{
    const unsigned int id = current_filament();
    return id < m_filament_variants.size() ? m_filament_variants[id] : 0;
}

double GCodeGenerator::process_value(const ConfigOptionFloats &opt) const { return list_item(opt, process_variant()); }

FloatOrPercent GCodeGenerator::process_value(const ConfigOptionFloatsOrPercents &opt) const
{
    return list_item(opt, process_variant());
}

bool GCodeGenerator::filament_value(const ConfigOptionBools &opt) const
{
    return list_item(opt, filament_variant()) != 0;
}

double GCodeGenerator::filament_value(const ConfigOptionFloats &opt) const
{
    return list_item(opt, filament_variant());
}

Extruder *GCodeGenerator::active_extruder()
{
    const Extruder *e = m_writer.current_extruder();
    if (e == nullptr)
        return nullptr;
    const auto &list = m_writer.extruders();
    return &m_writer.extruder_at(size_t(e - list.data()));
}

const Extruder *GCodeGenerator::active_extruder() const { return m_writer.current_extruder(); }

// ---------------------------------------------------------------------------
// Coordinates

Vector2d GCodeGenerator::point_to_gcode(const Point &point) const
{
    Vector2d offset = Vector2d::Zero();
    if (const Extruder *e = active_extruder())
        offset = list_item(m_config.extruder_offset, e->tool_id());
    return Vector2d(m_origin.x() + unscale(point.x) - offset.x(), m_origin.y() + unscale(point.y) - offset.y());
}

Vector2d GCodeGenerator::point_to_gcode_quantized(const Point &point) const
{
    const Vector2d p = point_to_gcode(point);
    return Vector2d(std::round(p.x() * 1000.) / 1000., std::round(p.y() * 1000.) / 1000.);
}

bool GCodeGenerator::on_first_layer() const
{
    return m_layer && m_layer->id == 0 && std::fabs(m_layer->print_z - m_layer->height) < length_tolerance_mm;
}

// ---------------------------------------------------------------------------
// Custom G-code

void GCodeGenerator::reset_macro_state() { m_macro.reset(m_writer); }

DynamicConfig GCodeGenerator::process_flow_variables(unsigned int filament, const DynamicConfig *extra) const
{
    DynamicConfig out;
    const unsigned int index = filament < m_process_variants.size() ? m_process_variants[filament] : 0;
    for (const std::string &key : process_flow_variant_keys()) {
        const ConfigOption *opt = m_dynamic_config.option(key);
        if (opt == nullptr)
            opt = m_config.option(key);
        if (opt == nullptr) {
            BOOST_LOG_TRIVIAL(error) << "Missing process flow option: " << key;
            continue;
        }
        if (const auto *f = dynamic_cast<const ConfigOptionFloats *>(opt))
            out.set_key_value(key, new ConfigOptionFloat(list_item(*f, index)));
        else if (const auto *i = dynamic_cast<const ConfigOptionInts *>(opt))
            out.set_key_value(key, new ConfigOptionInt(list_item(*i, index)));
        else if (const auto *p = dynamic_cast<const ConfigOptionPercents *>(opt))
            out.set_key_value(key, new ConfigOptionPercent(list_item(*p, index)));
        else if (const auto *fp = dynamic_cast<const ConfigOptionFloatsOrPercents *>(opt)) {
            const FloatOrPercent v = list_item(*fp, index);
            out.set_key_value(key, new ConfigOptionFloatOrPercent(v.value, v.percent));
        } else if (const auto *b = dynamic_cast<const ConfigOptionBools *>(opt))
            out.set_key_value(key, new ConfigOptionBool(list_item(*b, index) != 0));
        else
            BOOST_LOG_TRIVIAL(error) << "Invalid process flow option type for: " << key;
    }
    if (extra != nullptr)
        merge_absent_options(out, *extra);
    return out;
}

std::string GCodeGenerator::run_custom_gcode(const std::string &name, const std::string &templ, unsigned int filament,
                                             const DynamicConfig *extra)
{
    const DynamicConfig overrides = process_flow_variables(filament, extra);
    try {
        m_macro.sync_from_writer(m_writer);
        std::string text =
            m_macro.parser().process(templ, filament, &overrides, &m_macro.output_config(), &m_macro.context());
        const GCodeMacroState::Changes changes = m_macro.apply_to_writer(m_writer);
        if (changes.position_changed) {
            m_writer.set_position(changes.position);
            Vector2d offset = Vector2d::Zero();
            if (const Extruder *e = active_extruder())
                offset = list_item(m_config.extruder_offset, e->tool_id());
            const double x = (changes.position.x() - m_origin.x() + offset.x()) / SCALE_UNIT_MM();
            const double y = (changes.position.y() - m_origin.y() + offset.y()) / SCALE_UNIT_MM();
            m_last_pos = Point::new_trunc(x, y);
        }
        return text;
    } catch (const CanceledException &) {
        throw;
    } catch (const std::runtime_error &err) {
        m_macro.record_failure(name, err.what());
        return "\n!!!!! Failed to process the custom G-code template " + name + "\n" + err.what() +
               "!!!!! End of an error report for the custom G-code template " + name + "\n\n";
    }
}

void GCodeGenerator::throw_if_templates_failed() const
{
    const auto &failed = m_macro.failed_templates();
    if (failed.empty())
        return;
    std::string msg = "Failed to generate G-code for invalid custom G-code.\n\n";
    for (const auto &[name, error] : failed)
        msg += name + " " + error + "\n";
    msg += "Please check the custom G-code or use the default custom G-code.";
    throw PlaceholderParserError(msg);
}

// ---------------------------------------------------------------------------
// Temperatures

std::string GCodeGenerator::nozzle_temperature(int temperature, bool wait, int tool) const
{
    if (temperature < 0)
        throw ExportError("Exporting G-code failed: the nozzle temperature is negative (" +
                          std::to_string(temperature) + ")");
    return m_writer.nozzle_temperature_command(temperature, wait, tool);
}

std::string GCodeGenerator::bed_temperature(int temperature, bool wait)
{
    if (temperature < 0)
        throw ExportError("Exporting G-code failed: the bed temperature is negative (" + std::to_string(temperature) +
                          ")");
    return m_writer.bed_temperature_command(temperature, wait);
}

// ---------------------------------------------------------------------------
// Filament switching

double GCodeGenerator::flush_volume(int from, unsigned int to) const
{
    if (from < 0)
        return 0.;
    const std::vector<double> &matrix = m_config.flush_volumes_matrix.values;
    const size_t n = size_t(std::sqrt(double(matrix.size())) + 0.0001);
    // A matrix smaller than the filaments in use has no entry for the pair: nothing is flushed rather than
    // reading past the table or another pair's entry.
    if (size_t(from) >= n || size_t(to) >= n)
        return 0.;
    return double(float(matrix[size_t(from) * n + to]) * float(m_config.flush_multiplier.value));
}

std::string GCodeGenerator::switch_filament(unsigned int filament, double z, bool flush_pending)
{
    const Extruder *active = active_extruder();
    if (active != nullptr && active->tool_id() == filament)
        return {};
    const auto layer_vars = [&](unsigned int id) {
        DynamicConfig vars;
        vars.set_key_value("layer_num", new ConfigOptionInt(m_layer_index));
        vars.set_key_value("layer_z", new ConfigOptionFloat(m_writer.position().z() - m_config.z_offset.value));
        vars.set_key_value("max_layer_z", new ConfigOptionFloat(m_max_layer_z));
        vars.set_key_value("filament_extruder_id", new ConfigOptionInt(int(id)));
        return vars;
    };
    const auto set_cut_variables = [&](unsigned int id) {
        DynamicConfig &vars = m_macro.parser().config_writable();
        vars.set_key_value("current_extruder", new ConfigOptionInt(int(id)));
        vars.set_key_value("retraction_distance_when_cut",
                           new ConfigOptionFloat(list_item(m_config.retraction_distances_when_cut, id)));
        vars.set_key_value("long_retraction_when_cut",
                           new ConfigOptionBool(list_item(m_config.long_retractions_when_cut, id) != 0));
    };
    const auto pressure_advance = [&](unsigned int id) -> std::string {
        const unsigned int v = id < m_filament_variants.size() ? m_filament_variants[id] : 0;
        if (list_item(m_config.enable_pressure_advance, v) == 0)
            return {};
        return m_writer.pressure_advance_command(list_item(m_config.pressure_advance, v));
    };
    std::string out;
    if (!m_writer.multi_tool()) {
        set_cut_variables(filament);
        const std::string &start = list_item(m_config.filament_start_gcode, filament);
        if (!start.empty()) {
            DynamicConfig vars = layer_vars(filament);
            vars.set_key_value("retraction_distance_when_cut",
                               new ConfigOptionFloat(list_item(m_config.retraction_distances_when_cut, filament)));
            vars.set_key_value("long_retraction_when_cut",
                               new ConfigOptionBool(list_item(m_config.long_retractions_when_cut, filament) != 0));
            out += ensure_line_feed(run_custom_gcode("filament_start_gcode", start, filament, &vars));
        }
        out += pressure_advance(filament);
        out += m_writer.tool_select(filament);
        return out;
    }
    ++m_toolchange_count;
    out += retract_filament(true, false, ZHopMove::Normal, ExtrusionKind::Undefined);
    m_wipe.reset();
    if (flush_pending)
        out += m_writer.emit_pending_object_labels();
    if (active != nullptr) {
        const std::string &end = list_item(m_config.filament_end_gcode, active->tool_id());
        if (!end.empty()) {
            const DynamicConfig vars = layer_vars(active->tool_id());
            out += ensure_line_feed(run_custom_gcode("filament_end_gcode", end, active->tool_id(), &vars));
        }
    }
    const bool ooze = m_config.ooze_prevention.value && !m_config.single_extruder_multi_material.value;
    const auto active_temperature = [&](unsigned int id) {
        const int t = list_item(m_config.nozzle_temperature, id);
        return (m_layer && m_layer->id != 0 && t != 0) ? t : list_item(m_config.nozzle_temperature_initial_layer, id);
    };
    if (ooze && active != nullptr) {
        const unsigned int id = active->tool_id();
        const int idle = list_item(m_config.idle_temperature, id);
        const int delta = m_config.standby_temperature_delta.value;
        if (idle != 0 || delta != 0) {
            std::string line = nozzle_temperature(idle != 0 ? idle : active_temperature(id) + delta, false, int(id));
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            out += line + " ;cooldown\n";
        }
    }
    int previous = active != nullptr ? int(active->tool_id()) : m_start_gcode_filament;
    m_start_gcode_filament = -1;
    const auto variant_of = [&](unsigned int id) {
        return id < m_filament_variants.size() ? m_filament_variants[id] : 0;
    };
    DynamicConfig vars;
    vars.set_key_value("previous_extruder", new ConfigOptionInt(previous));
    vars.set_key_value("next_extruder", new ConfigOptionInt(int(filament)));
    vars.set_key_value("layer_num", new ConfigOptionInt(m_layer_index));
    vars.set_key_value("layer_z", new ConfigOptionFloat(z));
    vars.set_key_value("max_layer_z", new ConfigOptionFloat(m_max_layer_z));
    vars.set_key_value("relative_e_axis", new ConfigOptionBool(m_config.use_relative_e_distances.value));
    vars.set_key_value("toolchange_count", new ConfigOptionInt(m_toolchange_count));
    vars.set_key_value("fan_speed", new ConfigOptionInt(0));
    const auto retract_lengths = [&](unsigned int id, double &length, double &toolchange) {
        length = list_item(m_config.retraction_length, variant_of(id));
        toolchange = list_item(m_config.retract_length_toolchange, variant_of(id));
    };
    double old_length = 0.;
    double old_toolchange = 0.;
    if (previous >= 0)
        retract_lengths(unsigned(previous), old_length, old_toolchange);
    double new_length = 0.;
    double new_toolchange = 0.;
    retract_lengths(filament, new_length, new_toolchange);
    vars.set_key_value("old_retract_length", new ConfigOptionFloat(old_length));
    vars.set_key_value("new_retract_length", new ConfigOptionFloat(new_length));
    vars.set_key_value("old_retract_length_toolchange", new ConfigOptionFloat(old_toolchange));
    vars.set_key_value("new_retract_length_toolchange", new ConfigOptionFloat(new_toolchange));
    const auto temperature = [&](unsigned int id, bool first) {
        const unsigned int v = variant_of(id);
        return first ? list_item(m_config.nozzle_temperature_initial_layer, v)
                     : list_item(m_config.nozzle_temperature, v);
    };
    const int old_temp = previous >= 0 ? temperature(unsigned(previous), on_first_layer()) : 0;
    const int new_temp = temperature(filament, std::fabs(z) < length_tolerance_mm || on_first_layer());
    if (old_temp < 0 || new_temp < 0)
        throw ExportError("Exporting G-code failed: a nozzle temperature is negative (" +
                          std::to_string(std::min(old_temp, new_temp)) + ")");
    vars.set_key_value("old_filament_temp", new ConfigOptionInt(old_temp));
    vars.set_key_value("new_filament_temp", new ConfigOptionInt(new_temp));
    const Vector3d &pos = m_writer.position();
    vars.set_key_value("x_after_toolchange", new ConfigOptionFloat(pos.x()));
    vars.set_key_value("y_after_toolchange", new ConfigOptionFloat(pos.y()));
    vars.set_key_value("z_after_toolchange", new ConfigOptionFloat(pos.z()));
    const double d = list_item(m_config.filament_diameter, filament);
    const float area = float(pi / 4. * d * d);
    const float volume = float(flush_volume(previous, filament));
    const float length = area > 0.f ? volume / area : 0.f;
    vars.set_key_value("first_flush_volume", new ConfigOptionFloat(volume / 2.f));
    vars.set_key_value("second_flush_volume", new ConfigOptionFloat(volume / 2.f));
    const auto e_feedrate = [&](unsigned int id) {
        const double vmax = list_item(m_config.filament_max_volumetric_speed, variant_of(id));
        // Truncated like the template expects; a limit too large for an int is no limit.
        const double raw = area > 0.f ? vmax * 60. / double(area) : 0.;
        const int rate = std::isfinite(raw) && std::fabs(raw) < double(std::numeric_limits<int>::max()) ? int(raw) : 0;
        return rate == 0 ? e_feedrate_without_limit : rate;
    };
    vars.set_key_value("old_filament_e_feedrate", new ConfigOptionInt(previous >= 0 ? e_feedrate(unsigned(previous))
                                                                                    : e_feedrate_without_filament));
    vars.set_key_value("new_filament_e_feedrate", new ConfigOptionInt(e_feedrate(filament)));
    for (size_t i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        vars.set_key_value("travel_point_" + n + "_x", new ConfigOptionFloat(float(m_travel_points[i].x())));
        vars.set_key_value("travel_point_" + n + "_y", new ConfigOptionFloat(float(m_travel_points[i].y())));
    }
    vars.set_key_value("flush_length", new ConfigOptionFloat(length));
    const int parts = std::min(int(std::round(double(volume) / flush_part_mm3)), max_flush_parts);
    for (int k = 0; k < max_flush_parts; ++k)
        vars.set_key_value("flush_length_" + std::to_string(k + 1),
                           new ConfigOptionFloat(parts > 0 && k < parts ? length / float(parts) : 0.f));

    std::string change_text;
    const std::string &change = m_config.change_filament_gcode.value;
    if (!change.empty() && !(m_config.manual_filament_change.value && m_toolchange_count == 1)) {
        vars.set_key_value("toolchange_z", new ConfigOptionFloat(z));
        change_text = ensure_line_feed(run_custom_gcode("change_filament_gcode", change, filament, &vars));
        out += change_text;
        out += ";_FORCE_RESUME_FAN_SPEED\n";
        m_writer.clear_position_known();
        double template_z = 0.;
        if (last_z_in_text(change_text, template_z)) {
            Vector3d p = m_writer.position();
            p.z() = template_z;
            m_writer.set_position(p);
        }
    }
    if (m_config.single_extruder_multi_material.value)
        (void)m_writer.reset_extrusion_axis(false);
    const std::string select = m_writer.tool_select(filament);
    if (!custom_gcode_selects_tool(change_text, m_writer.tool_select_prefix(), filament))
        out += select;
    if (m_config.single_extruder_multi_material.value && !m_config.enable_prime_tower.value)
        out += nozzle_temperature(temperature(filament, m_layer_index <= 0), false, -1);
    set_cut_variables(filament);
    const std::string &start = list_item(m_config.filament_start_gcode, filament);
    if (!start.empty()) {
        const DynamicConfig start_vars = layer_vars(filament);
        out += ensure_line_feed(run_custom_gcode("filament_start_gcode", start, filament, &start_vars));
    }
    if (ooze && m_config.standby_temperature_delta.value != 0)
        out +=
            nozzle_temperature(active_temperature(filament), m_config.tool_change_temprature_wait.value, int(filament));
    out += pressure_advance(filament);
    m_last_pos.reset();
    return out;
}

} // namespace Lamvex
