// Extrusion emission: one path becomes its travel, acceleration, speed,
// markers and moves; multipaths, loops and collections are dispatched to it.

#include "core/gcodegen/GCodeGenerator.hpp"

#include "core/config/ConfigOptionScalars.hpp"
#include "core/gcode/GCodeTags.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/LocalesUtils.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace Lamvex {

namespace {

// Moves shorter than this are left out (mm).
constexpr double min_move_mm = 0.0001;
// Significant digits of the marker numbers, as printf's "%g".
constexpr int marker_digits = 6;
constexpr double pi = 3.14159265358979323846;
// Bit of a loop's role that marks a hole.
constexpr uint8_t loop_role_hole = 1;
// A scarf never starts at full height: it would be no slope.
constexpr double max_scarf_start_ratio = 0.99;
// Speed changes within this are no change on a path of varying speed (mm/s).
constexpr double variable_speed_step = 1.;
// Feed rate and flow changes within this need no new pressure advance.
constexpr double pa_change_tolerance = 1e-4;
// A loop started at the point nearest the nozzle snaps to a vertex this close (mm).
constexpr double seam_snap_distance_mm = 0.001;

// printf "%g" without the locale.
std::string g_text(double value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, marker_digits);
    return std::string(buf, res.ptr);
}

// printf "%.Nf" without the locale.
std::string fixed_text(double value, int decimals)
{
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

bool is_wall_role(ExtrusionKind role)
{
    return role == ExtrusionKind::InnerWall || role == ExtrusionKind::OuterWall || role == ExtrusionKind::OverhangWall;
}

double segment_mm(const Point &a, const Point &b) { return unscale(std::hypot(double(b.x - a.x), double(b.y - a.y))); }

} // namespace

std::string GCodeGenerator::role_variable_name(ExtrusionKind role)
{
    switch (role) {
    case ExtrusionKind::InnerWall: return "Perimeter";
    case ExtrusionKind::OuterWall: return "ExternalPerimeter";
    case ExtrusionKind::OverhangWall: return "OverhangPerimeter";
    case ExtrusionKind::SparseInfill: return "InternalInfill";
    case ExtrusionKind::InternalSolidInfill: return "SolidInfill";
    case ExtrusionKind::TopSurface: return "TopSolidInfill";
    case ExtrusionKind::BottomSurface: return "BottomSurface";
    case ExtrusionKind::Ironing: return "Ironing";
    case ExtrusionKind::Bridge:
    case ExtrusionKind::InternalBridge: return "BridgeInfill";
    case ExtrusionKind::GapInfill: return "GapFill";
    case ExtrusionKind::Skirt: return "Skirt";
    case ExtrusionKind::Brim: return "Brim";
    case ExtrusionKind::Support: return "SupportMaterial";
    case ExtrusionKind::SupportInterface: return "SupportMaterialInterface";
    case ExtrusionKind::SupportTransition: return "SupportTransition";
    case ExtrusionKind::PrimeTower: return "WipeTower";
    default: return "Mixed";
    }
}

bool GCodeGenerator::has_role_speed(ExtrusionKind role)
{
    const int r = int(role);
    return (r >= int(ExtrusionKind::InnerWall) && r <= int(ExtrusionKind::GapInfill)) ||
           (r >= int(ExtrusionKind::Support) && r <= int(ExtrusionKind::SupportTransition));
}

double GCodeGenerator::role_speed(ExtrusionKind role, bool sloped) const
{
    const auto scarf_capped = [&](double speed) {
        return sloped ? std::min(speed, m_config.scarf_joint_speed.get_abs_value(speed)) : speed;
    };
    switch (role) {
    case ExtrusionKind::InnerWall: return scarf_capped(process_value(m_config.inner_wall_speed));
    case ExtrusionKind::OuterWall: return scarf_capped(process_value(m_config.outer_wall_speed));
    case ExtrusionKind::OverhangWall:
    case ExtrusionKind::Bridge: return process_value(m_config.bridge_speed);
    case ExtrusionKind::InternalBridge: {
        const FloatOrPercent v = process_value(m_config.internal_bridge_speed);
        const double bridge = process_value(m_config.bridge_speed);
        return v.percent ? bridge * v.value / 100. : v.value;
    }
    case ExtrusionKind::SparseInfill: return process_value(m_config.sparse_infill_speed);
    case ExtrusionKind::InternalSolidInfill: return process_value(m_config.internal_solid_infill_speed);
    case ExtrusionKind::TopSurface: return process_value(m_config.top_surface_speed);
    case ExtrusionKind::BottomSurface: return process_value(m_config.initial_layer_infill_speed);
    case ExtrusionKind::Ironing: return process_value(m_config.ironing_speed);
    case ExtrusionKind::GapInfill: return process_value(m_config.gap_infill_speed);
    case ExtrusionKind::Support: return process_value(m_config.support_speed);
    case ExtrusionKind::SupportInterface: return process_value(m_config.support_interface_speed);
    case ExtrusionKind::SupportTransition: return process_value(m_config.support_transition_speed);
    default: throw InvalidArgument("Invalid speed");
    }
}

unsigned int GCodeGenerator::path_acceleration(ExtrusionKind role) const
{
    const double base = process_value(m_config.default_acceleration);
    if (!(base > 0.))
        return 0;
    const auto resolved = [](const FloatOrPercent &v, double over) {
        return v.percent ? over * v.value / 100. : v.value;
    };
    double a = base;
    const double outer = process_value(m_config.outer_wall_acceleration);
    const double bridge = resolved(process_value(m_config.bridge_acceleration), outer);
    const double sparse = resolved(process_value(m_config.sparse_infill_acceleration), base);
    const double solid = resolved(process_value(m_config.internal_solid_infill_acceleration), base);
    const double inner = process_value(m_config.inner_wall_acceleration);
    const double top = process_value(m_config.top_surface_acceleration);
    const double first = process_value(m_config.initial_layer_acceleration);
    if (on_first_layer() && first > 0.)
        a = first;
    else if (bridge > 0. && is_bridge_role(role))
        a = bridge;
    else if (sparse > 0. && role == ExtrusionKind::SparseInfill)
        a = sparse;
    else if (solid > 0. && role == ExtrusionKind::InternalSolidInfill)
        a = solid;
    else if (outer > 0. && role == ExtrusionKind::OuterWall)
        a = outer;
    else if (inner > 0. && role == ExtrusionKind::InnerWall)
        a = inner;
    else if (top > 0. && role == ExtrusionKind::TopSurface)
        a = top;
    return unsigned(std::floor(a + 0.5));
}

double GCodeGenerator::path_jerk(ExtrusionKind role) const
{
    const double base = process_value(m_config.default_jerk);
    if (!(base > 0.))
        return 0.;
    const double first = process_value(m_config.initial_layer_jerk);
    const double outer = process_value(m_config.outer_wall_jerk);
    const double inner = process_value(m_config.inner_wall_jerk);
    const double top = process_value(m_config.top_surface_jerk);
    const double infill = process_value(m_config.infill_jerk);
    const int r = int(role);
    if (on_first_layer() && first > 0.)
        return first;
    if (outer > 0. && role == ExtrusionKind::OuterWall)
        return outer;
    if (inner > 0. && role == ExtrusionKind::InnerWall)
        return inner;
    if (top > 0. && role == ExtrusionKind::TopSurface)
        return top;
    if (infill > 0. && r >= int(ExtrusionKind::SparseInfill) && r <= int(ExtrusionKind::InternalBridge))
        return infill;
    return base;
}

std::string GCodeGenerator::pressure_advance_ramp_marker(double new_feedrate, double old_feedrate, double mm3,
                                                         ExtrusionKind role, const char *kind)
{
    const unsigned int v = filament_variant();
    const bool on = list_item(m_config.adaptive_pressure_advance, v) != 0 &&
                    list_item(m_config.enable_pressure_advance, v) != 0 &&
                    list_item(m_config.adaptive_pressure_advance_overhangs, v) != 0;
    if (!on || !(mm3 > 0.) ||
        !(std::fabs(new_feedrate - old_feedrate) > pa_change_tolerance ||
          std::fabs(mm3 - m_last_pa_mm3) > pa_change_tolerance))
        return {};
    const bool slower = new_feedrate < old_feedrate;
    std::string out;
    if (m_config.gcode_comments.value)
        out += std::string("; Ramp ") + (slower ? "down-" : "up-") + kind + "\n";
    const bool bridge = role == ExtrusionKind::Bridge || role == ExtrusionKind::OverhangWall;
    out += ";" + reserved_tag(TagId::pressure_advance_change, m_writer.tag_style()) + "T" +
           std::to_string(current_filament()) + " MM3MM:" + g_text(mm3) +
           " ACCEL:" + std::to_string(path_acceleration(role)) + " BR:" + (bridge ? "1" : "0") +
           " RC:1 OV:" + (slower ? "1" : "0") + "\n";
    m_last_pa_mm3 = mm3;
    return out;
}

std::string GCodeGenerator::write_fan_marker(ExtrusionKind fan_role, const char *name, bool on)
{
    bool &open = m_fan_marker_open[size_t(fan_role)];
    if (on == open)
        return {};
    open = on;
    return std::string(";") + name + (on ? "_FAN_START\n" : "_FAN_END\n");
}

std::string GCodeGenerator::write_support_and_ironing_fan_markers(ExtrusionKind role)
{
    const unsigned int id = current_filament();
    std::string out;
    out += write_fan_marker(ExtrusionKind::SupportInterface, "_SUPP_INTERFACE",
                            list_item(m_config.support_material_interface_fan_speed, id) >= 0 &&
                                role == ExtrusionKind::SupportInterface);
    out += write_fan_marker(ExtrusionKind::Ironing, "_IRONING",
                            list_item(m_config.ironing_fan_speed, id) >= 0 && role == ExtrusionKind::Ironing);
    return out;
}

std::string GCodeGenerator::marker_for_cooling(ExtrusionKind role) const
{
    if (!m_cooling_markers)
        return {};
    return role == ExtrusionKind::OuterWall ? ";_EXTRUDE_SET_SPEED;_EXTERNAL_PERIMETER" : ";_EXTRUDE_SET_SPEED";
}

double GCodeGenerator::path_speed_limited(const ExtrusionPath &path, double speed, double mm3, bool sloped)
{
    const ExtrusionKind role = path.role();
    const double vmax = filament_value(m_config.filament_max_volumetric_speed);
    const bool has_limit = vmax > 0. && mm3 > 0.;
    const auto refuse = [&](const char *why, double value) {
        throw ExportError(std::string("Exporting G-code failed: ") + why + " of " + extrusion_role_name(role) + " (" +
                          float_to_string_decimal_point(value) + ")");
    };
    if (speed == 0.) {
        if (has_limit)
            speed = vmax / mm3;
        else {
            // "As fast as the volumetric limit allows" without a limit has no speed; the role's own speed is the
            // only finite choice, and a role speed of 0 means the same again.
            const double own = has_role_speed(role) ? role_speed(role, sloped) : 0.;
            if (!(own > 0.))
                refuse("the speed 0 needs a volumetric limit (filament_max_volumetric_speed)", 0.);
            speed = own;
        }
    }
    if (on_first_layer()) {
        if (role != ExtrusionKind::BottomSurface)
            speed = process_value(m_config.initial_layer_speed);
    } else if (m_layer) {
        const int slow_layers = list_item(m_config.slow_down_layers, process_variant());
        if (slow_layers > 1) {
            const long k = long(m_layer->id) - long(m_layer->raft_layers);
            if (k >= 0 && k < slow_layers) {
                const double first = std::fabs(is_wall_role(role) ? list_item(m_config.initial_layer_speed, 0)
                                                                  : list_item(m_config.initial_layer_infill_speed, 0));
                const double t = double(k) / double(slow_layers);
                const double mixed = (1. - t) * first + t * speed;
                if (first < speed && mixed < speed)
                    speed = mixed;
            }
        }
    }
    if (role == ExtrusionKind::Skirt && std::fabs(m_config.skirt_speed.value) > 0.)
        speed = std::fabs(m_config.skirt_speed.value);
    if (has_limit && vmax / mm3 < speed)
        speed = vmax / mm3;
    if (role == ExtrusionKind::OuterWall && m_config.resonance_avoidance.value) {
        const double max_r = m_config.max_resonance_avoidance_speed.value;
        if (speed > max_r)
            m_resonance_armed = false;
        if (has_limit && vmax / mm3 < speed)
            speed = vmax / mm3;
        if (m_resonance_armed && speed <= max_r)
            speed = std::min(m_config.min_resonance_avoidance_speed.value, speed);
        m_resonance_armed = true;
    }
    // A first-layer or role speed of 0 must not reach the file as F0, which stalls the printer.
    if (!std::isfinite(speed) || speed <= 0.) {
        if (has_limit)
            speed = vmax / mm3;
        else
            refuse("the speed is not a positive number and no volumetric limit is set", speed);
    }
    return speed;
}

bool GCodeGenerator::needs_small_area_compensation(const ExtrusionPath &path) const
{
    if (!m_small_area_model || !m_config.small_area_infill_flow_compensation.value)
        return false;
    const auto compensated = [](InfillPattern p) {
        return p == ipMonotonic || p == ipMonotonicLine || p == ipRectilinear || p == ipAlignedRectilinear;
    };
    const ExtrusionKind role = path.role();
    if (on_first_layer() && compensated(m_config.bottom_surface_pattern.value))
        return true;
    if (role == ExtrusionKind::InternalSolidInfill)
        return compensated(m_config.internal_solid_infill_pattern.value);
    if (role == ExtrusionKind::TopSurface)
        return compensated(m_config.top_surface_pattern.value);
    return false;
}

double GCodeGenerator::stroke_e(double length, double e_per_mm, ExtrusionKind role, bool compensate,
                                std::string &comment) const
{
    const double e = length * e_per_mm;
    if (!compensate)
        return e;
    const double scaled = m_small_area_model->modify_extrusion(length, e, role);
    if (scaled != e && m_config.gcode_comments.value)
        comment += " | Old Flow Value: " + fixed_text(e, 5) + " Length: " + fixed_text(length, 5);
    return scaled;
}

std::string GCodeGenerator::extrude_moves(const ExtrusionPath &path, const ExtrusionPathSloped *sloped, double e_per_mm,
                                          const std::string &comment)
{
    std::string out;
    const Points &pts = path.polyline.points;
    const bool compensate = needs_small_area_compensation(path);
    const bool straight = !m_config.enable_arc_fitting.value || !path.polyline.has_fitting() ||
                          m_config.spiral_mode.value || sloped != nullptr;
    if (straight) {
        const double total = unscale(path.polyline.length());
        double run = 0.;
        for (size_t i = 1; i < pts.size(); ++i) {
            const double len = segment_mm(pts[i - 1], pts[i]);
            if (len < min_move_mm)
                continue;
            run += len;
            std::string note = comment;
            const double e = stroke_e(len, e_per_mm, path.role(), compensate, note);
            const Vector2d p = point_to_gcode(pts[i]);
            if (sloped != nullptr) {
                const double t = total > 0. ? run / total : 1.;
                const double zr =
                    sloped->slope_begin.z_ratio + t * (sloped->slope_end.z_ratio - sloped->slope_begin.z_ratio);
                const double er =
                    sloped->slope_begin.e_ratio + t * (sloped->slope_end.e_ratio - sloped->slope_begin.e_ratio);
                const double z = m_nominal_z - double(path.height) * (1. - zr);
                out += m_writer.extrude_xyz(Vector3d(p.x(), p.y(), z), e * er, note, path.no_extrusion);
            } else {
                out += m_writer.extrude_xy(p.x(), p.y(), e, note, path.no_extrusion);
            }
        }
        return out;
    }
    for (const ArcFittingRecord &rec : path.polyline.fitting) {
        if (rec.is_arc_move()) {
            const double len = unscale(rec.arc.length);
            if (len < min_move_mm)
                continue;
            const Point &start = pts[size_t(rec.start_index)];
            const Point &end = pts[size_t(rec.end_index)];
            const Vector2d p = point_to_gcode(end);
            const Vector2d c = point_to_gcode(rec.arc.center);
            const Vector2d s = point_to_gcode(start);
            std::string note = comment;
            const double e = stroke_e(len, e_per_mm, path.role(), compensate, note);
            out += m_writer.extrude_arc(p.x(), p.y(), c.x() - s.x(), c.y() - s.y(), e,
                                        rec.kind == FittedMoveKind::ArcCCW, note, path.no_extrusion);
        } else {
            for (size_t i = size_t(rec.start_index) + 1; i <= size_t(rec.end_index) && i < pts.size(); ++i) {
                const double len = segment_mm(pts[i - 1], pts[i]);
                if (len < min_move_mm)
                    continue;
                const Vector2d p = point_to_gcode(pts[i]);
                std::string note = comment;
                const double e = stroke_e(len, e_per_mm, path.role(), compensate, note);
                out += m_writer.extrude_xy(p.x(), p.y(), e, note, path.no_extrusion);
            }
        }
    }
    return out;
}

std::vector<SpeedPoint> GCodeGenerator::overhang_speeds(const ExtrusionPath &path, bool sloped, double speed,
                                                        double mm3) const
{
    const ExtrusionKind role = path.role();
    const bool slowed_role =
        is_wall_role(role) || role == ExtrusionKind::Bridge || role == ExtrusionKind::InternalBridge;
    if (list_item(m_config.enable_overhang_speed, process_variant()) == 0 || on_first_layer() || !slowed_role ||
        !m_overhang_estimator.has_previous_layer())
        return {};
    const double vmax = filament_value(m_config.filament_max_volumetric_speed);
    double base =
        process_value(role == ExtrusionKind::OuterWall ? m_config.outer_wall_speed : m_config.inner_wall_speed);
    if (base == 0. && vmax > 0. && mm3 > 0.)
        base = vmax / mm3;
    if (vmax > 0. && mm3 > 0.)
        base = std::min(base, vmax / mm3);
    if (sloped)
        base = std::min(base, m_config.scarf_joint_speed.get_abs_value(base));
    if (!(base > 0.))
        return {};
    const std::vector<double> levels = {90., 75., 50., 25., 13., 0.};
    std::vector<FloatOrPercent> speeds = {FloatOrPercent(100., true)};
    const auto percent_of_base = [&](const FloatOrPercent &v) {
        const double resolved = v.percent ? base * v.value / 100. : v.value;
        return FloatOrPercent(resolved < 0.5 ? 100. : resolved * 100. / base, true);
    };
    for (const ConfigOptionFloatsOrPercents *opt : {&m_config.overhang_1_4_speed, &m_config.overhang_2_4_speed,
                                                    &m_config.overhang_3_4_speed, &m_config.overhang_4_4_speed})
        speeds.push_back(percent_of_base(process_value(*opt)));
    const bool curled = list_item(m_config.slowdown_for_curled_perimeters, process_variant()) != 0;
    speeds.push_back(curled ? speeds.back() : FloatOrPercent(process_value(m_config.bridge_speed) * 100. / base, true));
    std::vector<SpeedPoint> points =
        m_overhang_estimator.estimate_speeds(path, levels, speeds, float(base), float(speed), curled);
    for (const SpeedPoint &p : points)
        if (std::fabs(double(p.speed) - speed) > variable_speed_step)
            return points;
    return {};
}

std::string GCodeGenerator::extrude_variable_speed(const ExtrusionPath &path, const ExtrusionPathSloped *sloped,
                                                   const std::vector<SpeedPoint> &points, double speed, double mm3,
                                                   double e_per_mm, const std::string &comment)
{
    const ExtrusionKind role = path.role();
    std::string out;
    double total = 0.;
    for (size_t i = 1; i < points.size(); ++i)
        total += segment_mm(points[i - 1].position, points[i].position);
    out += m_writer.feedrate_command(double(points.front().speed) * 60., {}, marker_for_cooling(role));
    double f = double(points.front().speed) * 60.;
    const unsigned int filament = current_filament();
    const bool overhang_fan = m_cooling_markers && list_item(m_config.enable_overhang_bridge_fan, filament) != 0;
    const int level =
        m_config.overhang_fan_threshold.values.empty() ? 0 : list_item(m_config.overhang_fan_threshold, filament);
    const auto is_overhang = [&](float overlap) {
        if (role == ExtrusionKind::Bridge || role == ExtrusionKind::OverhangWall)
            return true;
        switch (level) {
        case 0: return role == ExtrusionKind::OuterWall;
        case 1: return overlap <= 0.9f;
        case 2: return overlap <= 0.75f;
        case 3: return overlap <= 0.5f;
        case 4: return overlap <= 0.25f;
        case 5: return overlap <= 0.05f;
        default: return false;
        }
    };
    bool previous_overhang =
        overhang_fan && (is_overhang(points.front().overlap) || role == ExtrusionKind::InternalBridge);
    const bool compensate = needs_small_area_compensation(path);
    double run = 0.;
    for (size_t i = 1; i < points.size(); ++i) {
        if (m_cooling_markers) {
            if (overhang_fan) {
                const bool now = is_overhang(points[i].overlap);
                out += write_fan_marker(ExtrusionKind::OverhangWall, "_OVERHANG", previous_overhang && now);
                out += write_fan_marker(ExtrusionKind::InternalBridge, "_INTERNAL_BRIDGE",
                                        role == ExtrusionKind::InternalBridge);
                previous_overhang = now;
            }
            out += write_support_and_ironing_fan_markers(role);
        }
        const double len = segment_mm(points[i - 1].position, points[i].position);
        if (len < min_move_mm)
            continue;
        run += len;
        const double s = double(points[i - 1].speed) * 60.;
        out += pressure_advance_ramp_marker(s, f, mm3, role, "variable");
        if (std::fabs(f - s) > variable_speed_step * 60.) {
            out += m_writer.feedrate_command(s, {}, marker_for_cooling(role));
            f = s;
        } else if (std::fabs(speed * 60. - s) <= variable_speed_step * 60. && f != speed * 60.) {
            out += m_writer.feedrate_command(speed * 60., {}, marker_for_cooling(role));
            f = speed * 60.;
        }
        std::string note = comment;
        const double e = stroke_e(len, e_per_mm, role, compensate, note);
        const Vector2d p = point_to_gcode_quantized(points[i].position);
        if (sloped != nullptr) {
            const double t = total > 0. ? run / total : 1.;
            const double zr =
                sloped->slope_begin.z_ratio + t * (sloped->slope_end.z_ratio - sloped->slope_begin.z_ratio);
            const double er =
                sloped->slope_begin.e_ratio + t * (sloped->slope_end.e_ratio - sloped->slope_begin.e_ratio);
            const double z = m_nominal_z - double(path.height) * (1. - zr);
            out += m_writer.extrude_xyz(Vector3d(p.x(), p.y(), z), e * er, note, path.no_extrusion);
        } else {
            out += m_writer.extrude_xy(p.x(), p.y(), e, note, path.no_extrusion);
        }
    }
    return out;
}

std::string GCodeGenerator::emit_extrusion(ExtrusionPath path, std::string description, double speed)
{
    return emit_extrusion_piece(path, nullptr, std::move(description), speed);
}

std::string GCodeGenerator::emit_sloped_extrusion(const ExtrusionPathSloped &path, std::string description,
                                                  double speed)
{
    return emit_extrusion_piece(path, &path, std::move(description), speed);
}

std::string GCodeGenerator::emit_extrusion_piece(const ExtrusionPath &path, const ExtrusionPathSloped *sloped,
                                                 std::string description, double speed)
{
    const ExtrusionKind role = path.role();
    if (path.polyline.points.empty())
        return {};
    const Extruder *extruder = active_extruder();
    if (extruder == nullptr)
        throw LogicError("Writing an extrusion failed: no filament is active");
    if (role == ExtrusionKind::OverhangWall || role == ExtrusionKind::Bridge || role == ExtrusionKind::InternalBridge)
        description += " (bridge)";

    // Everything that can refuse the path is decided before any text or state changes.
    const double flow_ratio = filament_value(m_config.filament_flow_ratio);
    double mm3_unscaled = m_config.print_flow_ratio.value * path.mm3_per_mm;
    switch (role) {
    case ExtrusionKind::TopSurface: mm3_unscaled *= m_config.top_solid_infill_flow_ratio.value; break;
    case ExtrusionKind::BottomSurface: mm3_unscaled *= m_config.bottom_solid_infill_flow_ratio.value; break;
    case ExtrusionKind::InternalBridge: mm3_unscaled *= m_config.internal_bridge_flow.value; break;
    case ExtrusionKind::SupportTransition:
        mm3_unscaled *= m_config.support_transition_flow_ratio.get_abs_value(1.);
        break;
    default:
        if (sloped != nullptr)
            mm3_unscaled *= m_config.scarf_joint_flow_ratio.value;
        break;
    }
    const double mm3 = mm3_unscaled * flow_ratio;
    // The extruder's factor holds the flow ratio already.
    const double e_per_mm = mm3_unscaled * extruder->e_per_mm3();
    if (!std::isfinite(e_per_mm))
        throw ExportError("Exporting G-code failed: the flow of a " + extrusion_role_name(role) +
                          " path is not a finite number (" + float_to_string_decimal_point(path.mm3_per_mm) + ")");
    if (speed == -1.)
        speed = role_speed(role, sloped != nullptr);
    speed = path_speed_limited(path, speed, mm3, sloped != nullptr);

    std::string out;
    bool z_move_needed = false;
    double start_z = no_z;
    if (sloped != nullptr) {
        start_z = m_nominal_z - double(path.height) * (1. - sloped->slope_begin.z_ratio);
        if (std::fabs(sloped->slope_begin.z_ratio - sloped->slope_end.z_ratio) >= length_tolerance_mm)
            z_move_needed = m_writer.z_move_pending(start_z);
    }
    const bool had_last_pos = m_last_pos.has_value();
    if (!(had_last_pos && *m_last_pos == path.first_point() && !m_layer_change_pending && !z_move_needed))
        out += travel_to_point(path.first_point(), role, "move to first " + description + " point",
                               sloped != nullptr ? start_z : no_z);
    m_layer_change_pending = false;
    if (!had_last_pos && !z_move_needed)
        out += m_writer.travel_z(m_travel_z, "force restore Z after unknown last pos", true);
    out += m_writer.emit_pending_object_labels();
    out += unretract();

    out += write_acceleration_and_jerk(path_acceleration(role), path_jerk(role));

    const unsigned int filament = extruder->tool_id();
    const bool role_changed = role != m_last_extrusion_role;
    const bool pa_on = list_item(m_config.adaptive_pressure_advance, filament_variant()) != 0 &&
                       list_item(m_config.enable_pressure_advance, filament_variant()) != 0;
    const bool pa_evaluate = pa_on && (!m_multipath_pa_emitted || role_changed);
    if (role_changed && !m_config.change_extrusion_role_gcode.value.empty()) {
        DynamicConfig vars;
        vars.set_key_value("extrusion_role", new ConfigOptionString(role_variable_name(role)));
        vars.set_key_value("last_extrusion_role", new ConfigOptionString(role_variable_name(m_last_extrusion_role)));
        vars.set_key_value("layer_num", new ConfigOptionInt(m_layer_index + 1));
        vars.set_key_value("layer_z", new ConfigOptionFloat(m_layer ? m_layer->print_z : double(m_last_height)));
        out += run_custom_gcode("change_extrusion_role_gcode", m_config.change_extrusion_role_gcode.value, filament,
                                &vars) +
               "\n";
    }

    const TagStyle style = m_writer.tag_style();
    if (m_role_markers && role_changed)
        out += ";_EXTRUSION_ROLE:" + std::to_string(int(role)) + "\n";
    m_last_extrusion_role = role;
    const ExtrusionKind previous_marked = m_last_marked_role;
    if (role != m_last_marked_role) {
        out += ";" + reserved_tag(TagId::extrusion_kind, style) + extrusion_role_name(role) + "\n";
        m_last_marked_role = role;
    }
    if (previous_marked == ExtrusionKind::PrimeTower || path.width != m_last_width) {
        out += ";" + reserved_tag(TagId::line_width_value, style) + g_text(double(path.width)) + "\n";
        m_last_width = path.width;
        if (previous_marked == ExtrusionKind::PrimeTower)
            out += ";" + reserved_tag(TagId::layer_height_value, style) + g_text(double(path.height)) + "\n";
    }
    if (std::fabs(double(path.height) - double(m_last_height)) > length_tolerance_mm) {
        out += ";" + reserved_tag(TagId::layer_height_value, style) + g_text(double(path.height)) + "\n";
        m_last_height = path.height;
    }
    if (pa_evaluate) {
        const double average = m_multipath_average_mm3 > 0. ? m_multipath_average_mm3 : mm3;
        if (average > 0.) {
            const bool bridge = role == ExtrusionKind::Bridge || role == ExtrusionKind::OverhangWall;
            out += ";" + reserved_tag(TagId::pressure_advance_change, style) + "T" + std::to_string(filament) +
                   " MM3MM:" + g_text(average) + " ACCEL:" + std::to_string(path_acceleration(role)) +
                   " BR:" + (bridge ? "1" : "0") + " RC:" + (role_changed ? "1" : "0") +
                   " OV:" + (role == ExtrusionKind::OverhangWall ? "1" : "0") + "\n";
        }
    }

    const std::vector<SpeedPoint> variable = overhang_speeds(path, sloped != nullptr, speed, mm3);
    const std::string comment = m_writer.comments_enabled() ? description : std::string();
    if (!variable.empty()) {
        out += extrude_variable_speed(path, sloped, variable, speed, mm3, e_per_mm, comment);
        if (m_cooling_markers)
            out += ";_EXTRUDE_END\n";
        if (role != ExtrusionKind::GapInfill)
            m_last_non_gap_fill_role = role;
        m_last_pos = path.last_point();
        return out;
    }
    if (!pa_evaluate)
        out += pressure_advance_ramp_marker(speed * 60., m_writer.current_feedrate(), mm3, role, "non-variable");
    out += m_writer.feedrate_command(speed * 60., {}, marker_for_cooling(role));
    if (m_cooling_markers) {
        const bool overhang_fan = list_item(m_config.enable_overhang_bridge_fan, filament) != 0;
        if (overhang_fan) {
            const int level = m_config.overhang_fan_threshold.values.empty()
                                  ? 0
                                  : list_item(m_config.overhang_fan_threshold, filament);
            const bool on = (level == 0 && role == ExtrusionKind::OuterWall) || role == ExtrusionKind::Bridge ||
                            role == ExtrusionKind::OverhangWall;
            out += write_fan_marker(ExtrusionKind::OverhangWall, "_OVERHANG", on);
            out += write_fan_marker(ExtrusionKind::InternalBridge, "_INTERNAL_BRIDGE",
                                    role == ExtrusionKind::InternalBridge);
        }
        out += write_support_and_ironing_fan_markers(role);
    }
    out += extrude_moves(path, sloped, e_per_mm, comment);
    if (m_cooling_markers)
        out += ";_EXTRUDE_END\n";
    if (role != ExtrusionKind::GapInfill)
        m_last_non_gap_fill_role = role;
    m_last_pos = path.last_point();
    return out;
}

// ---------------------------------------------------------------------------
// Dispatch

void GCodeGenerator::rebuild_wipe_path(const ExtrusionPaths &paths, bool reverse)
{
    if (!m_wipe.enabled)
        return;
    Polyline &wipe = m_wipe.path;
    wipe.clear();
    for (const ExtrusionPath &p : paths) {
        const Points &pts = p.polyline.points;
        if (wipe.empty() || pts.empty() || pts.front() != wipe.last_point()) {
            wipe.append(p.polyline);
            continue;
        }
        size_t from = 1;
        if (pts.size() > 1 && pts[1] == wipe.last_point())
            from = 2;
        wipe.append(Points(pts.begin() + long(std::min(from, pts.size())), pts.end()));
    }
    if (reverse)
        wipe.reverse();
}

std::string GCodeGenerator::emit_path(ExtrusionPath path, const std::string &description, double speed)
{
    m_multipath_average_mm3 = 0.;
    m_multipath_pa_emitted = false;
    std::string out = emit_extrusion(path, description, speed);
    if (m_wipe.enabled) {
        m_wipe.path = path.polyline;
        m_wipe.path.reverse();
    }
    return out;
}

void GCodeGenerator::start_multipath_pressure_state(const ExtrusionPaths &paths)
{
    m_multipath_average_mm3 = 0.;
    m_multipath_pa_emitted = false;
    double length = 0.;
    double weighted = 0.;
    for (const ExtrusionPath &p : paths) {
        if (p.no_extrusion)
            continue;
        const double l = unscale(p.length());
        length += l;
        weighted += l * p.mm3_per_mm;
    }
    if (length > 0.)
        m_multipath_average_mm3 = weighted / length;
}

std::string GCodeGenerator::emit_multipath(ExtrusionMultiPath multipath, const std::string &description, double speed)
{
    start_multipath_pressure_state(multipath.paths);
    std::string out;
    for (const ExtrusionPath &p : multipath.paths) {
        out += emit_extrusion(p, description, speed);
        m_multipath_pa_emitted = true;
    }
    rebuild_wipe_path(multipath.paths, true);
    return out;
}

namespace {

// The counter-clockwise angle at `at` from the ray to `a` to the ray to `b`, in (0, 2 pi].
double ccw_angle(const Point &at, const Point &a, const Point &b)
{
    const double ax = double(a.x - at.x), ay = double(a.y - at.y);
    const double bx = double(b.x - at.x), by = double(b.y - at.y);
    double angle = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    if (angle <= 0.)
        angle += 2. * pi;
    return angle;
}

} // namespace

bool GCodeGenerator::scarf_seam_eligible(const ExtrusionLoop &loop, double seam_overhang) const
{
    if (m_config.spiral_mode.value || !m_layer || m_layer->id == 0 || loop.paths.empty())
        return false;
    const bool hole = (loop.loop_role & loop_role_hole) != 0;
    const SeamScarfType type = m_config.seam_slope_type.value;
    if (!((type == sstExternal && !hole) || type == sstAll))
        return false;
    const ExtrusionKind role = loop.paths.front().role();
    if (!(role == ExtrusionKind::OuterWall ||
          (role == ExtrusionKind::InnerWall && m_config.seam_slope_inner_walls.value)))
        return false;
    if (!m_config.seam_slope_conditional.value)
        return true;
    const double nozzle = list_item(m_config.nozzle_diameter, current_filament());
    if (!loop.is_smooth(double(m_config.scarf_angle_threshold.value) * pi / 180., nozzle))
        return false;
    const double threshold = m_config.scarf_overhang_threshold.value;
    if (threshold > 0.) {
        const double width = role == ExtrusionKind::OuterWall ? m_config.outer_wall_line_width.get_abs_value(nozzle)
                                                              : m_config.inner_wall_line_width.get_abs_value(nozzle);
        return double(float(threshold) * 0.01f) * width > seam_overhang;
    }
    return true;
}

std::string GCodeGenerator::enter_from_inside(const ExtrusionLoop &loop, const ExtrusionPaths &paths, double speed,
                                              const IslandRegionEntry &region)
{
    const ExtrusionPath &first = paths.front();
    const ExtrusionPath &last = paths.back();
    const Point current = first.polyline.points[0];
    const Point previous = first.polyline.points[1];
    Point next = last.polyline.points.back();
    if (next == current)
        next = last.polyline.points[last.polyline.size() - 2];
    const bool hole = (loop.loop_role & loop_role_hole) != 0;
    const bool swapped = loop.is_counter_clockwise() != hole;
    const Point a = swapped ? previous : next;
    const Point b = swapped ? next : previous;
    double angle = ccw_angle(current, a, b) / 3.;
    if (swapped)
        angle = -angle;
    const double nozzle = list_item(m_config.nozzle_diameter, current_filament());
    const double d = std::min(std::trunc(scale_(0.5 * double(first.width))), std::trunc(scale_(0.5 * nozzle)));
    const double dx = double(next.x - current.x);
    const double dy = double(next.y - current.y);
    const double len = std::hypot(dx, dy);
    if (!(len > 0.))
        return {};
    Point pt = Point::new_round(double(current.x) + dx * 2. * d / len, double(current.y) + dy * 2. * d / len);
    pt.rotate(angle, current);
    // Only between two walls is the nozzle hidden.
    const double reach = scale_(nozzle);
    int walls = 0;
    for (const ExtrusionEntity *e : region.perimeters) {
        if (e == nullptr)
            continue;
        bool near = false;
        for (const Polyline &pl : e->to_polylines()) {
            const Points &pts = pl.points;
            for (size_t i = 1; i < pts.size() && !near; ++i) {
                const Vector2d p(double(pt.x), double(pt.y));
                const Vector2d u(double(pts[i - 1].x), double(pts[i - 1].y));
                const Vector2d v(double(pts[i].x), double(pts[i].y));
                const Vector2d uv = v - u;
                const double l2 = uv.squaredNorm();
                const double t = l2 > 0. ? std::clamp((p - u).dot(uv) / l2, 0., 1.) : 0.;
                near = (u + t * uv - p).norm() <= reach;
            }
            if (near)
                break;
        }
        if (near && ++walls >= 2)
            break;
    }
    if (walls < 2)
        return {};
    ExtrusionPath inwards(Polyline(pt, current), first);
    inwards.mm3_per_mm = 0.;
    inwards.no_extrusion = true;
    return emit_path(inwards, "move inwards before retraction/seam", speed);
}

std::string GCodeGenerator::emit_loop(ExtrusionLoop loop, const std::string &description, double speed,
                                      const std::optional<Point> &forced_start, const IslandRegionEntry *region)
{
    if (loop.paths.empty())
        return {};
    const bool hole = (loop.loop_role & loop_role_hole) != 0;
    if (m_config.spiral_mode.value && !hole && !loop.is_counter_clockwise())
        loop.reverse();
    const std::optional<Point> reference = forced_start ? forced_start : m_last_pos;
    double seam_overhang = 0.;
    // Walls take their seam from the seam placer; skirts, brims and spiral
    // layers simply start where the nozzle is closest.
    if (reference) {
        if (m_config.spiral_mode.value || description != "perimeter" || !m_seam_chooser)
            loop.start_at_point(*reference, false, scale_(seam_snap_distance_mm));
        else
            seam_overhang = m_seam_chooser(loop, *reference);
    }
    const bool scarf = scarf_seam_eligible(loop, seam_overhang);

    // The loop ends short of its start so that the seam does not bulge where the ends meet.
    const double nozzle = list_item(m_config.nozzle_diameter, current_filament());
    const double gap = scale_(m_config.seam_gap.get_abs_value(nozzle));
    ExtrusionPaths paths;
    if (m_loop_clipping && gap > 0. && !scarf)
        loop.trim_end(gap, paths);
    else
        paths = loop.paths;
    paths.erase(
        std::remove_if(paths.begin(), paths.end(), [](const ExtrusionPath &p) { return p.polyline.size() < 2; }),
        paths.end());
    if (paths.empty())
        return {};

    double small_speed = -1.;
    if (speed == -1.) {
        const double threshold = scale_(list_item(m_config.small_perimeter_threshold, process_variant()));
        if (loop.length() <= 2. * pi * threshold) {
            const double outer = process_value(m_config.outer_wall_speed);
            const FloatOrPercent v = process_value(m_config.small_perimeter_speed);
            const double resolved = v.percent ? outer * v.value / 100. : v.value;
            small_speed = resolved != 0. ? resolved : outer / 2.;
        }
    }
    const auto path_speed = [&](const ExtrusionPath &p) {
        const bool wall = p.role() == ExtrusionKind::InnerWall || p.role() == ExtrusionKind::OuterWall;
        return wall && small_speed > 0. ? small_speed : speed;
    };
    std::string out;
    if (m_config.wipe_before_external_loop.value && region != nullptr && region->perimeters.size() > 1 &&
        paths.front().polyline.size() >= 2 && paths.back().polyline.size() >= 2 &&
        paths.front().role() == ExtrusionKind::OuterWall)
        out += enter_from_inside(loop, paths, speed, *region);
    start_multipath_pressure_state(paths);
    if (!scarf) {
        for (const ExtrusionPath &p : paths) {
            out += emit_extrusion(p, description, path_speed(p));
            m_multipath_pa_emitted = true;
        }
        rebuild_wipe_path(paths, false);
    } else {
        const ExtrusionPath &first = paths.front();
        double ratio = m_config.seam_slope_start_height.percent
                           ? m_config.seam_slope_start_height.value / 100.
                           : m_config.seam_slope_start_height.value / double(first.height);
        if (!(ratio < 1.))
            ratio = max_scarf_start_ratio;
        double total = 0.;
        for (const ExtrusionPath &p : paths)
            total += unscale(p.length());
        double slope_length = total;
        if (!m_config.seam_slope_entire_loop.value)
            slope_length = std::min(slope_length, m_config.seam_slope_min_length.value);
        const int steps = std::max(m_config.seam_slope_steps.value, 1);
        const ExtrusionLoopSloped sloped(paths, gap, slope_length, scale_(slope_length / double(steps)), ratio,
                                         loop.loop_role);
        for (const ExtrusionPath *p : sloped.all_paths()) {
            if (const auto *piece = dynamic_cast<const ExtrusionPathSloped *>(p))
                out += emit_sloped_extrusion(*piece, description, path_speed(*p));
            else
                out += emit_extrusion(*p, description, path_speed(*p));
            m_multipath_pa_emitted = true;
        }
        if (!sloped.ends.empty()) {
            ExtrusionPaths wipe_paths(sloped.paths.begin(), sloped.paths.end());
            for (const ExtrusionPathSloped &e : sloped.ends)
                wipe_paths.push_back(e);
            rebuild_wipe_path(wipe_paths, false);
        } else {
            rebuild_wipe_path(paths, false);
        }
    }

    // Leaving inwards: the nozzle pulls off the outer wall into the print before the travel, so the
    // travel's ooze lands inside.
    const ExtrusionPath &first = paths.front();
    const ExtrusionPath &last = paths.back();
    if (m_config.wipe_on_loops.value && last.role() == ExtrusionKind::OuterWall && m_layer &&
        m_config.wall_loops.value > 1 && first.polyline.size() >= 2 && last.polyline.size() >= 3) {
        const bool ccw = loop.is_counter_clockwise();
        Point u = first.polyline.points[1];
        Point v = last.polyline.points[last.polyline.size() - 3];
        if (ccw == hole)
            std::swap(u, v);
        const Point start = first.polyline.points[0];
        const double angle = ccw_angle(start, u, v) / 3.;
        const Point s = first.polyline.points[1];
        const double len = std::hypot(double(s.x - start.x), double(s.y - start.y));
        const double step = len > scale_(nozzle) ? 0.2 * scale_(nozzle) / len : 0.2;
        Point p = Point::new_round(double(start.x) + step * double(s.x - start.x),
                                   double(start.y) + step * double(s.y - start.y));
        p.rotate(hole == ccw ? -angle : angle, start);
        const Vector2d g = point_to_gcode(p);
        out += m_writer.extrude_xy(g.x(), g.y(), 0., "move inwards before travel", true);
    }
    return out;
}

std::string GCodeGenerator::emit_entity(const ExtrusionEntity &entity, const std::string &description, double speed,
                                        const IslandRegionEntry *region)
{
    if (const auto *path = dynamic_cast<const ExtrusionPath *>(&entity))
        return emit_path(ExtrusionPath(*path), description, speed);
    if (const auto *multipath = dynamic_cast<const ExtrusionMultiPath *>(&entity))
        return emit_multipath(*multipath, description, speed);
    if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(&entity))
        return emit_loop(*loop, description, speed, std::nullopt, region);
    throw InvalidArgument("Invalid argument supplied to extrude()");
}

std::string GCodeGenerator::emit_collection(const ExtrusionEntityCollection &collection, const std::string &description,
                                            double speed)
{
    std::string out;
    if (collection.no_sort) {
        for (const ExtrusionEntity *e : collection.entities) {
            if (e == nullptr || !has_extrusions(*e))
                continue;
            if (const auto *nested = dynamic_cast<const ExtrusionEntityCollection *>(e))
                out += emit_collection(*nested, description, speed);
            else
                out += emit_entity(*e, description, speed);
        }
        return out;
    }
    const Point *start = m_last_pos ? &*m_last_pos : nullptr;
    const ExtrusionEntityCollection ordered = ExtrusionEntityCollection::chained_from(collection.entities, start);
    for (const ExtrusionEntity *e : ordered.entities) {
        if (const auto *nested = dynamic_cast<const ExtrusionEntityCollection *>(e))
            out += emit_collection(*nested, description, speed);
        else
            out += emit_entity(*e, description, speed);
    }
    return out;
}

std::string GCodeGenerator::emit_perimeters(const std::vector<IslandRegionEntry> &regions, bool first_layer, int pass)
{
    std::string out;
    for (const IslandRegionEntry &entry : regions) {
        if (entry.perimeters.empty())
            continue;
        if (entry.region != nullptr)
            apply_region_config(*entry.region);
        const bool now = first_layer ? pass == 0 : pass == (m_config.is_infill_first.value ? 1 : 0);
        if (!now)
            continue;
        for (const ExtrusionEntity *e : entry.perimeters) {
            if (e == nullptr)
                continue;
            if (const auto *nested = dynamic_cast<const ExtrusionEntityCollection *>(e))
                out += emit_collection(*nested, "perimeter", -1.);
            else
                out += emit_entity(*e, "perimeter", -1., &entry);
        }
    }
    return out;
}

std::string GCodeGenerator::emit_infill(const std::vector<IslandRegionEntry> &regions, bool ironing)
{
    const std::string description = ironing ? "ironing" : "infill";
    std::string out;
    for (const IslandRegionEntry &entry : regions) {
        ExtrusionEntitiesPtr selected;
        for (ExtrusionEntity *e : entry.infills)
            if (e != nullptr && (e->role() == ExtrusionKind::Ironing) == ironing && has_extrusions(*e))
                selected.push_back(e);
        if (selected.empty())
            continue;
        if (entry.region != nullptr)
            apply_region_config(*entry.region);
        const Point *start = m_last_pos ? &*m_last_pos : nullptr;
        const ExtrusionEntityCollection ordered = ExtrusionEntityCollection::chained_from(selected, start);
        for (const ExtrusionEntity *e : ordered.entities)
            out += dispatch_any(*e, description, -1.);
    }
    return out;
}

std::string GCodeGenerator::dispatch_any(const ExtrusionEntity &entity, const std::string &description, double speed)
{
    if (const auto *nested = dynamic_cast<const ExtrusionEntityCollection *>(&entity))
        return emit_collection(*nested, description, speed);
    return emit_entity(entity, description, speed);
}

std::string GCodeGenerator::emit_support(const ExtrusionEntityCollection &support, ExtrusionKind selection)
{
    ExtrusionEntitiesPtr selected;
    for (ExtrusionEntity *e : support.entities) {
        if (e == nullptr)
            continue;
        const ExtrusionKind role = e->role();
        const bool take =
            role == selection || (selection == ExtrusionKind::Support && role == ExtrusionKind::SupportTransition) ||
            (selection == ExtrusionKind::Multiple && role != ExtrusionKind::Ironing) || e->is_collection();
        if (take && has_extrusions(*e))
            selected.push_back(e);
    }
    const Point *start = m_last_pos ? &*m_last_pos : nullptr;
    const ExtrusionEntityCollection ordered = ExtrusionEntityCollection::chained_from(selected, start);
    std::string out;
    for (const ExtrusionEntity *e : ordered.entities) {
        const ExtrusionKind role = e->role();
        const char *description = role == ExtrusionKind::Support            ? "support material"
                                  : role == ExtrusionKind::SupportInterface ? "support material interface"
                                  : role == ExtrusionKind::Ironing          ? "support ironing"
                                                                            : "support transition";
        if (const auto *nested = dynamic_cast<const ExtrusionEntityCollection *>(e))
            out += emit_support(*nested, selection);
        else if (const auto *path = dynamic_cast<const ExtrusionPath *>(e))
            out += emit_path(ExtrusionPath(*path), description, -1.);
        else if (const auto *multipath = dynamic_cast<const ExtrusionMultiPath *>(e))
            out += emit_multipath(*multipath, description, -1.);
        else if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(e))
            out += emit_loop(*loop, description, -1.);
        else
            throw InvalidArgument("Unknown extrusion type");
    }
    return out;
}

} // namespace Lamvex
