#include "core/gcode/GCodeWriter.hpp"

#include "core/gcode/GCodeTags.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/LocalesUtils.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace Lamvex {

namespace {

constexpr double pi = 3.14159265358979323846;
// Most digits a count of last decimals may have to fit a signed 64-bit integer.
constexpr int max_count_digits = 18;
// Retraction lengths a custom G-code block reports within this of 0 count as 0 (mm).
constexpr double retract_state_tolerance_mm = 0.0001;

// Motion commands check their numbers before they change any state, so a
// rejected command leaves the writer as it was.
void require_finite(const char *what, std::initializer_list<double> values)
{
    for (double v : values)
        if (!std::isfinite(v))
            throw InvalidArgument(std::string("Writing G-code failed: ") + what + " is not a finite number (" +
                                  float_to_string_decimal_point(v) + ")");
}

} // namespace

namespace {

constexpr double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
// Below this magnitude a scaled value is within 2.5e-7 of the exact product, so
// its fraction decides the rounding unless it lies this close to one half.
constexpr double fast_rounding_limit = 1e9;
constexpr double half_tie_band = 1e-6;

// Rounds the shortest decimal form of the value rather than value × 10^decimals:
// the product is inexact (1.234565 × 10^5 is 123456.4999...), and the text the
// user typed is what should round half away from zero.
uint64_t rounded_count_from_decimal_form(double value, int decimals)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific);
    // "[-]d[.ddd]e[+-]xx"
    const char *p = buf + (buf[0] == '-' ? 1 : 0);
    char digits[32];
    int n_digits = 0;
    while (p < res.ptr && *p != 'e') {
        if (*p != '.')
            digits[n_digits++] = *p;
        ++p;
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exponent);
    // Digits of the rounded count: digit k weighs 10^(exponent - k + decimals).
    const int keep = exponent + decimals + 1;
    if (keep > max_count_digits)
        throw InvalidArgument("Writing a G-code number failed: the value is too large (" +
                              float_to_string_decimal_point(value) + ")");
    uint64_t count = 0;
    if (keep >= 0) {
        for (int k = 0; k < keep; ++k)
            count = count * 10 + uint64_t(k < n_digits ? digits[k] - '0' : 0);
        if (keep < n_digits && digits[keep] >= '5')
            ++count;
    }
    return count;
}

} // namespace

void append_gcode_number(std::string &out, double value, int decimals)
{
    if (decimals < 0 || decimals > 9)
        throw InvalidArgument("Writing a G-code number failed: decimals out of range (" + std::to_string(decimals) +
                              ")");
    if (!std::isfinite(value))
        throw InvalidArgument("Writing a G-code number failed: the value is not a finite number (" +
                              float_to_string_decimal_point(value) + ")");
    const double scaled = std::fabs(value) * powers_of_ten[decimals];
    uint64_t count = 0;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (scaled < fast_rounding_limit && std::fabs(fraction - 0.5) > half_tie_band)
        count = uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
    else
        count = rounded_count_from_decimal_form(value, decimals);
    if (count == 0) {
        out += '0';
        return;
    }
    char text[32];
    char *end = std::to_chars(text, text + sizeof(text), count).ptr;
    int len = int(end - text);
    if (value < 0.)
        out += '-';
    if (decimals == 0) {
        out.append(text, size_t(len));
        return;
    }
    // Drop trailing zeros of the decimals.
    int frac = decimals;
    while (frac > 0 && len > 0 && text[len - 1] == '0') {
        --len;
        --frac;
    }
    if (len > frac)
        out.append(text, size_t(len - frac));
    if (frac > 0) {
        out += '.';
        for (int k = len; k < frac; ++k)
            out += '0';
        out.append(text + std::max(0, len - frac), size_t(std::min(len, frac)));
    }
}

std::string gcode_number(double value, int decimals)
{
    std::string out;
    append_gcode_number(out, value, decimals);
    return out;
}

GCodeLineBuilder::GCodeLineBuilder(const char *command_word)
{
    m_line.reserve(line_capacity);
    m_line = command_word;
}

void GCodeLineBuilder::add_axis(char letter, double value, int decimals)
{
    m_line += ' ';
    m_line += letter;
    append_gcode_number(m_line, value, decimals);
}

void GCodeLineBuilder::add_xyz(double x, double y, double z)
{
    add_axis('X', x, xyz_decimals);
    add_axis('Y', y, xyz_decimals);
    add_axis('Z', z, xyz_decimals);
}

void GCodeLineBuilder::add_comment(bool on, const std::string &text)
{
    if (on && !text.empty()) {
        m_line += " ; ";
        m_line += text;
    }
}

std::string GCodeLineBuilder::finish_line()
{
    m_line += '\n';
    return std::move(m_line);
}

// ---------------------------------------------------------------------------
// Extruder

Extruder::Extruder(unsigned int tool_id, const GCodeConfig *config, bool share_axis, SharedExtrusionAxis *shared,
                   unsigned int filament_index)
    : m_id(tool_id), m_config(config), m_share(share_axis), m_shared(shared), m_filament_index(filament_index)
{
    if (m_share) {
        m_shared->e_value = 0.;
        m_shared->retracted = 0.;
    }
}

void Extruder::set_e_value(double e) { e_ref() = e; }

double Extruder::feed(double de)
{
    if (m_config->use_relative_e_distances.value)
        e_ref() = 0.;
    e_ref() += de;
    m_absolute += de;
    if (de < 0.)
        retracted_ref() -= de;
    return de;
}

double Extruder::withdraw(double length, double restart_extra)
{
    if (m_config->use_relative_e_distances.value)
        e_ref() = 0.;
    m_restart_extra = restart_extra;
    const double amount = std::max(length - retracted_ref(), 0.);
    if (amount > 0.) {
        e_ref() -= amount;
        m_absolute -= amount;
        retracted_ref() += amount;
    }
    return amount;
}

double Extruder::restore()
{
    const double amount = m_restart_extra + retracted_ref();
    feed(amount);
    retracted_ref() = 0.;
    m_restart_extra = 0.;
    return amount;
}

void Extruder::set_retracted(double retracted, double restart_extra)
{
    if (retracted < -retract_state_tolerance_mm)
        throw RuntimeError("Custom G-code reports negative z_retracted.");
    if (restart_extra < -retract_state_tolerance_mm)
        throw RuntimeError("Custom G-code reports negative z_restart_extra.");
    if (retracted > retract_state_tolerance_mm) {
        m_retracted = retracted;
        m_restart_extra = restart_extra < retract_state_tolerance_mm ? 0. : restart_extra;
    } else {
        m_retracted = 0.;
        m_restart_extra = 0.;
    }
}

double Extruder::filament_diameter() const { return list_item(m_config->filament_diameter, m_id); }
double Extruder::filament_density() const { return list_item(m_config->filament_density, m_id); }
double Extruder::filament_cost() const { return list_item(m_config->filament_cost, m_id); }
double Extruder::extrusion_multiplier() const { return list_item(m_config->filament_flow_ratio, m_filament_index); }
double Extruder::lift_height() const { return list_item(m_config->z_hop, m_id); }

double Extruder::e_per_mm3() const
{
    const double d = filament_diameter();
    if (!std::isfinite(d) || d <= 0.)
        throw ExportError("Exporting G-code failed: the filament diameter of filament " + std::to_string(m_id + 1) +
                          " is not a positive number (" + float_to_string_decimal_point(d) + ")");
    const double ratio = extrusion_multiplier();
    if (!std::isfinite(ratio) || ratio < 0.)
        throw ExportError("Exporting G-code failed: the flow ratio of filament " + std::to_string(m_id + 1) +
                          " is not a number of 0 or more (" + float_to_string_decimal_point(ratio) + ")");
    return ratio / (d * d * 0.25 * pi);
}

double Extruder::used_filament() const { return m_share ? m_absolute : m_absolute + m_retracted; }

double Extruder::extruded_volume() const
{
    const double d = filament_diameter();
    return d * d * 0.25 * pi * used_filament();
}

double Extruder::retract_distance() const { return list_item(m_config->retraction_length, m_filament_index); }
double Extruder::retract_distance_toolchange() const { return list_item(m_config->retract_length_toolchange, m_id); }
double Extruder::restart_extra_length() const { return list_item(m_config->retract_restart_extra, m_id); }
double Extruder::restart_extra_toolchange() const
{
    return list_item(m_config->retract_restart_extra_toolchange, m_id);
}

double Extruder::wipe_retract_share() const
{
    return std::clamp(list_item(m_config->retract_before_wipe, m_id) / 100., 0., 1.);
}

int Extruder::retract_feedrate() const
{
    return int(std::floor(list_item(m_config->retraction_speed, m_filament_index) + 0.5));
}

int Extruder::deretract_feedrate() const
{
    const int speed = int(std::floor(list_item(m_config->deretraction_speed, m_filament_index) + 0.5));
    return speed > 0 ? speed : retract_feedrate();
}

double Extruder::hop_slope() const { return list_item(m_config->travel_slope, m_id) * pi / 180.; }

// ---------------------------------------------------------------------------
// Set-up and state

namespace {

template<class T> double first_float(const ConfigBase &config, const char *key, double fallback)
{
    const auto *opt = config.option<T>(key);
    return opt != nullptr && !opt->values.empty() ? opt->values.front() : fallback;
}

// A machine limit as a whole number; negative or missing means none, huge values saturate.
unsigned int acceleration_limit(double rounded)
{
    if (!(rounded > 0.))
        return 0;
    return rounded >= double(std::numeric_limits<unsigned int>::max()) ? std::numeric_limits<unsigned int>::max()
                                                                       : unsigned(rounded);
}

} // namespace

void GCodeEmitter::load_print_config(const ConfigBase &config)
{
    m_config.apply(config, true);
    m_shared_extrusion_axis = m_config.single_extruder_multi_material.value;
    m_filament_indices.clear();
    m_process_indices.clear();
    if (const auto *dynamic = dynamic_cast<const DynamicPrintConfig *>(&config)) {
        const size_t tools = std::max<size_t>(m_config.filament_diameter.values.size(), 1);
        for (unsigned int t = 0; t < tools; ++t) {
            m_filament_indices.push_back(dynamic->get_flow_variant_index(fviFilament, t));
            m_process_indices.push_back(dynamic->get_flow_variant_index(fviProcess, t));
        }
    }
    const GCodeFlavor fl = flavor();
    const double extruding = first_float<ConfigOptionFloats>(config, "machine_max_acceleration_extruding", 0.);
    const double travel = first_float<ConfigOptionFloats>(config, "machine_max_acceleration_travel", 0.);
    if (fl == gcfMarlinLegacy || fl == gcfKlipper || fl == gcfRepRapFirmware || fl == gcfMarlinFirmware) {
        // Limits are whole numbers; a negative limit means none.
        m_max_print_acceleration = acceleration_limit(std::nearbyint(extruding));
        m_max_jerk_x = std::nearbyint(first_float<ConfigOptionFloats>(config, "machine_max_jerk_x", 0.));
        m_max_jerk_y = std::nearbyint(first_float<ConfigOptionFloats>(config, "machine_max_jerk_y", 0.));
        m_max_junction_deviation = first_float<ConfigOptionFloats>(config, "machine_max_junction_deviation", 0.);
        m_max_travel_acceleration =
            (fl == gcfRepRapFirmware || fl == gcfMarlinFirmware) ? acceleration_limit(std::round(travel)) : 0;
    } else {
        m_max_print_acceleration = 0;
        m_max_travel_acceleration = 0;
    }
    m_max_jerk_z = first_float<ConfigOptionFloats>(config, "machine_max_jerk_z", 0.);
    m_max_jerk_e = first_float<ConfigOptionFloats>(config, "machine_max_jerk_e", 0.);
}

void GCodeEmitter::assign_extruders(std::vector<unsigned int> ids)
{
    std::sort(ids.begin(), ids.end());
    m_current = nullptr;
    m_extruders.clear();
    m_extruders.reserve(ids.size());
    for (unsigned int id : ids) {
        const unsigned int filament_index = id < m_filament_indices.size() ? m_filament_indices[id] : id;
        m_extruders.emplace_back(id, &m_config, m_config.single_extruder_multi_material.value, &m_shared_axis,
                                 filament_index);
    }
    m_multi_tool = !ids.empty() && ids.back() != 0;
}

bool GCodeEmitter::flavor_has_travel_acceleration(GCodeFlavor flavor)
{
    return flavor == gcfRepRapFirmware || flavor == gcfMarlinFirmware || flavor == gcfRepetier;
}

Extruder &GCodeEmitter::extruder_at(size_t i)
{
    if (i >= m_extruders.size())
        throw OutOfRange("G-code writer: no tool at index " + std::to_string(i));
    return m_extruders[i];
}

Extruder &GCodeEmitter::tool()
{
    if (m_current == nullptr)
        throw LogicError("G-code writer: no tool is selected");
    return *m_current;
}

const Extruder &GCodeEmitter::tool() const
{
    if (m_current == nullptr)
        throw LogicError("G-code writer: no tool is selected");
    return *m_current;
}

unsigned int GCodeEmitter::process_index() const
{
    const unsigned int id = m_current != nullptr ? m_current->tool_id() : 0;
    return id < m_process_indices.size() ? m_process_indices[id] : id;
}

std::string GCodeEmitter::comment_text(const std::string &comment) const
{
    return m_comments && !comment.empty() ? " ; " + comment : std::string();
}

// ---------------------------------------------------------------------------
// Program frame

std::string GCodeEmitter::opening_commands()
{
    const GCodeFlavor fl = flavor();
    std::string out;
    if (fl != gcfMakerWare)
        out += "G90\nG21\n";
    if (fl == gcfMarlinLegacy || fl == gcfKlipper || fl == gcfRepRapFirmware || fl == gcfMarlinFirmware ||
        fl == gcfRepRapSprinter || fl == gcfRepetier || fl == gcfTeacup || fl == gcfSmoothie) {
        out += m_config.use_relative_e_distances.value ? "M83 ; use relative distances for extrusion\n"
                                                       : "M82 ; use absolute distances for extrusion\n";
        out += reset_extrusion_axis(true);
    }
    return out;
}

std::string GCodeEmitter::closing_commands() const { return flavor() == gcfMachinekit ? "M2 ; end of program\n" : ""; }

std::string GCodeEmitter::progress_command(unsigned int done, unsigned int total, bool allow_100) const
{
    if (total == 0)
        throw InvalidArgument("Writing the progress command failed: the total is 0");
    const GCodeFlavor fl = flavor();
    if ((fl != gcfMakerWare && fl != gcfSailfish) || m_config.disable_m73.value)
        return {};
    unsigned int p = unsigned(std::floor(double(done) * 100. / double(total) + 0.5));
    if (!allow_100)
        p = std::min(p, 99u);
    return "M73 P" + std::to_string(p) + (m_comments ? " ; update progress" : "") + "\n";
}

std::string GCodeEmitter::emit_pending_object_end()
{
    std::string out;
    if (!m_pending_object_end.empty()) {
        out += m_pending_object_end;
        m_pending_object_end.clear();
        if (!m_config.use_relative_e_distances.value)
            out += reset_extrusion_axis(true);
    }
    return out;
}

std::string GCodeEmitter::emit_pending_object_labels()
{
    std::string out = emit_pending_object_end();
    if (!m_pending_object_start.empty()) {
        out += m_pending_object_start;
        m_pending_object_start.clear();
    }
    return out;
}

// ---------------------------------------------------------------------------
// Motion

double GCodeEmitter::travel_feedrate(bool first_layer_aware) const
{
    const unsigned int index = process_index();
    const double speed = list_item(m_config.travel_speed, index);
    if (first_layer_aware && m_on_first_layer && !m_config.initial_layer_travel_speed.values.empty()) {
        const FloatOrPercent &first = list_item(m_config.initial_layer_travel_speed, index);
        return first.percent ? speed * first.value / 100. : first.value;
    }
    return speed;
}

double GCodeEmitter::z_travel_speed() const
{
    const double s = m_config.travel_speed_z.value;
    return s == 0. ? travel_feedrate(true) : s;
}

std::string GCodeEmitter::travel_xy(double x, double y, const std::string &comment)
{
    require_finite("a travel coordinate", {x, y});
    GCodeLineBuilder line("G1");
    line.add_axis('X', xo(x), xyz_decimals);
    line.add_axis('Y', yo(y), xyz_decimals);
    line.add_axis('F', travel_feedrate(true) * 60., xyz_decimals);
    add_comment(line, comment);
    m_position.x() = x;
    m_position.y() = y;
    m_position_known = true;
    return line.finish_line();
}

std::string GCodeEmitter::raw_travel_z(double z, const std::string &comment)
{
    require_finite("a travel height", {z});
    GCodeLineBuilder line("G1");
    line.add_axis('Z', z, xyz_decimals);
    line.add_axis('F', z_travel_speed() * 60., xyz_decimals);
    add_comment(line, comment);
    m_position.z() = z;
    return line.finish_line();
}

std::string GCodeEmitter::travel_z(double z, const std::string &comment, bool force)
{
    require_finite("a travel height", {z});
    if (!force) {
        const double pz = m_position.z();
        const bool absorbed = m_lifted_by > 0. ? (z >= pz - m_lifted_by && z <= pz) : std::fabs(pz - z) < z_equal_mm;
        if (absorbed) {
            const double lift = pz - z;
            m_lifted_by = std::fabs(lift) < z_equal_mm ? 0. : lift;
            return {};
        }
    }
    m_lifted_by = 0.;
    return raw_travel_z(z, comment);
}

bool GCodeEmitter::z_move_pending(double z) const
{
    const double pz = m_position.z();
    if (m_lifted_by > 0.)
        return z < pz - m_lifted_by || z > pz;
    return std::fabs(pz - z) >= z_equal_mm;
}

std::string GCodeEmitter::travel_to_xyz_text(const Vector3d &point, double feed, const std::string &comment)
{
    GCodeLineBuilder line("G1");
    line.add_axis('X', xo(point.x()), xyz_decimals);
    line.add_axis('Y', yo(point.y()), xyz_decimals);
    if (m_position_known)
        line.add_axis('Z', point.z(), xyz_decimals);
    line.add_axis('F', feed * 60., xyz_decimals);
    add_comment(line, comment);
    std::string out = line.finish_line();
    // Where the nozzle is unknown, XY goes first so the climb cannot drag across the print.
    if (!m_position_known)
        out += raw_travel_z(point.z(), comment);
    return out;
}

std::string GCodeEmitter::travel_xyz(const Vector3d &point_in, const std::string &comment, bool force)
{
    require_finite("a travel coordinate", {point_in.x(), point_in.y(), point_in.z()});
    Vector3d point = point_in;
    if (std::fabs(m_pending_lift) > z_equal_mm) {
        if (!(m_position_known && m_position == point) && m_position.z() + m_pending_lift > point.z()) {
            m_lifted_by = m_position.z() + m_pending_lift - point.z();
            point.z() = m_position.z() + m_pending_lift;
        }
        m_pending_lift = 0.;
        const double dx = point.x() - m_position.x();
        const double dy = point.y() - m_position.y();
        const double len = std::hypot(dx, dy);
        const double dz = point.z() - m_position.z();
        const double slope = tool().hop_slope();
        // A helix or ramp needs a climbing angle; without one (travel_slope 0) the nozzle goes straight up.
        ZHopMove kind = m_pending_lift_kind;
        if (kind != ZHopMove::Normal && !(std::isfinite(slope) && slope > 0.))
            kind = ZHopMove::Normal;
        std::string hop;
        if (dz > 0. && len > 0.) {
            const double ux = dx / len;
            const double uy = dy / len;
            if (kind == ZHopMove::Spiral && m_position_known) {
                const double r = dz / (2. * pi * std::atan(slope));
                GCodeLineBuilder line("G3");
                line.add_axis('Z', point.z(), xyz_decimals);
                line.add_axis('I', -r * uy, xyz_decimals);
                line.add_axis('J', r * ux, xyz_decimals);
                line.add_raw(" P1 ");
                line.add_axis('F', z_travel_speed() * 60., xyz_decimals);
                add_comment(line, "spiral lift Z");
                hop = "G17\n" + line.finish_line();
            } else if (kind == ZHopMove::Slope && m_position_known && slope > std::atan2(dz, len)) {
                const double run = dz / std::tan(slope);
                GCodeLineBuilder line("G1");
                line.add_axis('X', xo(m_position.x()) + run * ux, xyz_decimals);
                line.add_axis('Y', yo(m_position.y()) + run * uy, xyz_decimals);
                line.add_axis('Z', m_position.z() + dz, xyz_decimals);
                line.add_axis('F', travel_feedrate(true) * 60., xyz_decimals);
                add_comment(line, comment);
                hop = line.finish_line();
            } else if (kind == ZHopMove::Normal) {
                hop = raw_travel_z(point.z(), "normal lift Z");
            }
        }
        std::string out = hop + travel_to_xyz_text(point, travel_feedrate(true), comment);
        m_position = point;
        m_position_known = true;
        return out;
    }
    if (!force) {
        const double pz = m_position.z();
        const bool absorbed = m_lifted_by > 0. ? (point.z() >= pz - m_lifted_by && point.z() <= pz)
                                               : std::fabs(pz - point.z()) < z_equal_mm;
        if (absorbed) {
            const double lift = pz - point.z();
            m_lifted_by = std::fabs(lift) < z_equal_mm ? 0. : lift;
            m_position_known = true;
            m_position.x() = point.x();
            m_position.y() = point.y();
            GCodeLineBuilder line("G1");
            line.add_axis('X', xo(point.x()), xyz_decimals);
            line.add_axis('Y', yo(point.y()), xyz_decimals);
            line.add_axis('F', travel_feedrate(true) * 60., xyz_decimals);
            return line.finish_line();
        }
    }
    m_lifted_by = 0.;
    std::string out = travel_to_xyz_text(point, travel_feedrate(false), comment);
    m_position = point;
    m_position_known = true;
    return out;
}

std::string GCodeEmitter::extrude_xy(double x, double y, double de, const std::string &comment, bool no_extrusion)
{
    Extruder &t = tool();
    require_finite("an extrusion", {x, y, de});
    GCodeLineBuilder line("G1");
    line.add_axis('X', xo(x), xyz_decimals);
    line.add_axis('Y', yo(y), xyz_decimals);
    const bool with_e = std::fabs(de) > std::numeric_limits<double>::epsilon();
    m_position.x() = x;
    m_position.y() = y;
    if (with_e) {
        if (!no_extrusion)
            t.feed(de);
        line.add_axis('E', t.e_value(), e_decimals);
    }
    add_comment(line, comment);
    return line.finish_line();
}

std::string GCodeEmitter::extrude_xyz(const Vector3d &point, double de, const std::string &comment, bool no_extrusion)
{
    Extruder &t = tool();
    require_finite("an extrusion", {point.x(), point.y(), point.z(), de});
    GCodeLineBuilder line("G1");
    line.add_xyz(xo(point.x()), yo(point.y()), point.z());
    if (!no_extrusion) {
        t.feed(de);
        line.add_axis('E', t.e_value(), e_decimals);
    }
    m_position = point;
    m_lifted_by = 0.;
    add_comment(line, comment);
    return line.finish_line();
}

std::string GCodeEmitter::extrude_arc(double x, double y, double i, double j, double de, bool ccw,
                                      const std::string &comment, bool no_extrusion)
{
    Extruder &t = tool();
    require_finite("an arc", {x, y, i, j, de});
    GCodeLineBuilder line(ccw ? "G3" : "G2");
    line.add_axis('X', xo(x), xyz_decimals);
    line.add_axis('Y', yo(y), xyz_decimals);
    line.add_axis('I', i, xyz_decimals);
    line.add_axis('J', j, xyz_decimals);
    if (!no_extrusion) {
        t.feed(de);
        line.add_axis('E', t.e_value(), e_decimals);
    }
    m_position.x() = x;
    m_position.y() = y;
    add_comment(line, comment);
    return line.finish_line();
}

std::string GCodeEmitter::feedrate_command(double f, const std::string &comment, const std::string &marker)
{
    require_finite("a feed rate", {f});
    GCodeLineBuilder line("G1");
    line.add_axis('F', f, xyz_decimals);
    m_current_feedrate = f;
    add_comment(line, comment);
    line.add_raw(marker.c_str());
    return line.finish_line();
}

// ---------------------------------------------------------------------------
// Z hop

std::string GCodeEmitter::schedule_lift(ZHopMove kind, bool immediately)
{
    const unsigned int t = tool().tool_id();
    const double z = m_position.z();
    const double above = list_item(m_config.retract_lift_above, t);
    const double below = list_item(m_config.retract_lift_below, t);
    const double target = (z >= above && (below == 0. || z <= below)) ? list_item(m_config.z_hop, t) : 0.;
    if (m_lifted_by == 0. && m_pending_lift == 0. && target > 0.) {
        if (immediately) {
            m_lifted_by = target;
            return raw_travel_z(z + target, "lift Z");
        }
        m_pending_lift = target;
        m_pending_lift_kind = kind;
    }
    return {};
}

std::string GCodeEmitter::drop_lift()
{
    std::string out;
    if (m_lifted_by > 0.) {
        out = raw_travel_z(m_position.z() - m_lifted_by, "restore layer Z");
        m_lifted_by = 0.;
    }
    m_pending_lift = 0.;
    return out;
}

// ---------------------------------------------------------------------------
// Retraction

std::string GCodeEmitter::retract_move(bool before_wipe, double length)
{
    const Extruder &t = tool();
    const double share = before_wipe ? t.wipe_retract_share() : 1.;
    if (!(length > 0.0001))
        length = t.retract_distance() * share;
    return retract_core(length, t.restart_extra_length() * share, "retract");
}

std::string GCodeEmitter::toolchange_retract_move(bool before_wipe, double length)
{
    const Extruder &t = tool();
    const double share = before_wipe ? t.wipe_retract_share() : 1.;
    if (!(length > 0.0001))
        length = t.retract_distance_toolchange() * share;
    return retract_core(length, t.restart_extra_toolchange() * share, "retract for toolchange");
}

std::string GCodeEmitter::retract_core(double length, double restart_extra, const std::string &comment)
{
    Extruder &t = tool();
    require_finite("a retraction length", {length, restart_extra});
    const bool firmware = m_config.use_firmware_retraction.value;
    const double amount = t.withdraw(firmware ? 1. : length, restart_extra);
    std::string out;
    if (amount >= min_retract_mm) {
        if (firmware) {
            out = flavor() == gcfMachinekit ? "G22 ; retract\n" : "G10 ; retract\n";
        } else {
            GCodeLineBuilder line("G1");
            line.add_axis('E', t.e_value(), e_decimals);
            line.add_axis('F', double(t.retract_feedrate()) * 60., xyz_decimals);
            add_comment(line, comment);
            out = line.finish_line();
        }
    }
    if (flavor() == gcfMakerWare)
        out += "M103 ; extruder off\n";
    return out;
}

std::string GCodeEmitter::unretract_move(float extra_e)
{
    Extruder &t = tool();
    require_finite("an extra deretraction", {double(extra_e)});
    std::string out;
    if (flavor() == gcfMakerWare)
        out += "M101 ; extruder on\n";
    const double amount = t.restore();
    if (amount >= min_retract_mm) {
        if (m_config.use_firmware_retraction.value) {
            out += flavor() == gcfMachinekit ? "G23 ; unretract\n" : "G11 ; unretract\n";
            out += reset_extrusion_axis(false);
        } else {
            GCodeLineBuilder line("G1");
            line.add_axis('E', t.e_value() + double(extra_e), e_decimals);
            line.add_axis('F', double(t.deretract_feedrate()) * 60., xyz_decimals);
            if (m_comments)
                line.add_raw(" ; unretract");
            out += line.finish_line();
        }
    }
    return out;
}

std::string GCodeEmitter::reset_extrusion_axis(bool forced)
{
    const GCodeFlavor fl = flavor();
    if (fl == gcfMakerWare || fl == gcfSailfish || fl == gcfMach3)
        return {};
    if (m_current != nullptr && std::fabs(m_current->e_value()) < min_retract_mm && !forced)
        return {};
    if (m_current != nullptr) {
        m_current->set_e_value(0.);
        m_shared_axis.e_value = 0.;
    }
    if (m_config.use_relative_e_distances.value)
        return {};
    return std::string("G92 E0") + (m_comments ? " ; reset extrusion distance" : "") + "\n";
}

// ---------------------------------------------------------------------------
// Tools

std::string GCodeEmitter::tool_select_prefix() const
{
    if (m_config.manual_filament_change.value)
        return ";" + reserved_tag(TagId::manual_tool_change, m_tag_style) + "T";
    switch (flavor()) {
    case gcfMakerWare: return "M135 T";
    case gcfSailfish: return "M108 T";
    default: return "T";
    }
}

std::string GCodeEmitter::tool_select(unsigned int id)
{
    auto it = std::lower_bound(m_extruders.begin(), m_extruders.end(), id,
                               [](const Extruder &e, unsigned int v) { return e.tool_id() < v; });
    if (it == m_extruders.end() || it->tool_id() != id)
        throw InvalidArgument("Selecting a tool failed: the tool was not assigned (" + std::to_string(id) + ")");
    m_current = &*it;
    if (m_multi_tool || (m_config.filament_diameter.values.size() >= 2 && !m_dvk_printer))
        return tool_select_prefix() + std::to_string(id) + (m_comments ? " ; change extruder" : "") + "\n" +
               reset_extrusion_axis(true);
    return {};
}

} // namespace Lamvex
