// Travel between extrusions: retraction decisions, wipe, lift, the layer
// change and the unretraction before the next extrusion.

#include "core/gcodegen/GCodeGenerator.hpp"

#include "core/gcode/GCodeTags.hpp"
#include "core/utils/Exception.hpp"

#include <algorithm>
#include <cmath>

namespace Lamvex {

namespace {

bool is_wall(ExtrusionKind role)
{
    return role == ExtrusionKind::InnerWall || role == ExtrusionKind::OuterWall || role == ExtrusionKind::OverhangWall;
}

// The slowest wipe (mm/s): a wipe slower than this would ooze more than it cleans.
constexpr double min_wipe_speed = 10.;

// `points` shortened so that its length is at most `length` (scaled units).
Points clip_to_length(const Points &points, double length)
{
    Points out;
    if (points.empty())
        return out;
    out.push_back(points.front());
    double left = length;
    for (size_t i = 1; i < points.size() && left > 0.; ++i) {
        const Point &a = points[i - 1];
        const Point &b = points[i];
        const double seg = std::hypot(double(b.x - a.x), double(b.y - a.y));
        if (seg <= left) {
            out.push_back(b);
            left -= seg;
        } else {
            const double t = left / seg;
            out.push_back(Point::new_round(double(a.x) + t * double(b.x - a.x), double(a.y) + t * double(b.y - a.y)));
            left = 0.;
        }
    }
    return out;
}

double chain_length(const Points &points)
{
    double len = 0.;
    for (size_t i = 1; i < points.size(); ++i)
        len += std::hypot(double(points[i].x - points[i - 1].x), double(points[i].y - points[i - 1].y));
    return len;
}

} // namespace

double GCodeGenerator::retraction_minimum_travel() const
{
    return list_item(m_config.retraction_minimum_travel, current_filament());
}

std::string GCodeGenerator::write_acceleration_and_jerk(unsigned int acceleration, double jerk)
{
    if (m_writer.flavor() == gcfKlipper)
        return m_writer.set_accel_and_jerk(acceleration, jerk);
    return m_writer.acceleration_command(AccelKind::Print, acceleration) + m_writer.jerk_command(jerk);
}

std::string GCodeGenerator::travel_to_point(const Point &point, ExtrusionKind role, const std::string &comment,
                                            double z)
{
    const Point start = m_last_pos ? *m_last_pos : point;
    Polyline travel(start, point);
    ZHopMove lift = ZHopMove::Spiral;
    const bool active = active_extruder() != nullptr;
    bool retract = active && needs_retraction(travel, role, lift);

    std::string out;
    const double default_accel = process_value(m_config.default_acceleration);
    const double default_jerk = process_value(m_config.default_jerk);
    const double travel_accel = process_value(m_config.travel_acceleration);
    const double travel_jerk = process_value(m_config.travel_jerk);
    double a = travel_accel;
    double j = travel_jerk;
    if (on_first_layer()) {
        a = m_config.first_layer_travel_acceleration.get_abs_value(travel_accel);
        j = m_config.first_layer_travel_jerk.get_abs_value(travel_jerk);
    }
    const unsigned int accel = (default_accel > 0. && a > 0.) ? unsigned(std::floor(a + 0.5)) : 0u;
    const double jerk = (default_jerk > 0. && j > 0.) ? j : 0.;
    if (m_writer.flavor() == gcfKlipper) {
        if (accel > 0 || jerk > 0.)
            out += m_writer.set_accel_and_jerk(accel, jerk);
    } else {
        out += m_writer.acceleration_command(AccelKind::Travel, accel);
        out += m_writer.jerk_command(jerk);
    }

    const bool plan = m_config.reduce_crossing_wall.value && m_travel_planner && !m_planner_disabled_once &&
                      m_writer.position_known() && m_last_pos;
    m_planner_disabled_once = false;
    if (plan) {
        travel = m_travel_planner(start, point);
        if (travel.size() < 2)
            travel = Polyline(start, point);
        lift = ZHopMove::Spiral;
        retract = active && needs_retraction(travel, role, lift);
    }

    if (retract) {
        const std::optional<Point> before_wipe = m_last_pos;
        out += retract_filament(false, false, lift, role);
        // A wipe moved the nozzle: the travel starts where it ended.
        if (m_last_pos && before_wipe != m_last_pos)
            travel = plan ? m_travel_planner(*m_last_pos, point) : Polyline(*m_last_pos, point);
        if (travel.size() < 2)
            travel = Polyline(m_last_pos ? *m_last_pos : point, point);
    } else {
        m_wipe.reset();
    }
    out += m_writer.emit_pending_object_labels();

    const Points &pts = travel.points;
    const size_t n = pts.size();
    for (size_t i = 1; i < n; ++i) {
        const Vector2d p = point_to_gcode(pts[i]);
        if (i == 1) {
            const double first_z = n == 2 && z != no_z ? z : m_travel_z;
            out += m_writer.travel_xyz(Vector3d(p.x(), p.y(), first_z), comment, m_layer_change_pending);
            m_layer_change_pending = false;
        } else if (i + 1 == n && z != no_z) {
            out += m_writer.travel_xyz(Vector3d(p.x(), p.y(), z), comment, false);
        } else {
            out += m_writer.travel_xy(p.x(), p.y(), comment);
        }
    }
    m_layer_change_pending = false;
    m_last_pos = point;
    return out;
}

bool GCodeGenerator::needs_retraction(const Polyline &travel, ExtrusionKind role, ZHopMove &lift) const
{
    const Extruder *e = active_extruder();
    if (e == nullptr)
        throw LogicError("Deciding a retraction failed: no filament is active");
    if (scale_(retraction_minimum_travel()) > travel.length())
        return false;
    // After an outer wall the nozzle leaves a visible surface: it retracts wherever it goes.
    const bool after_outer =
        m_last_marked_role == ExtrusionKind::OuterWall || m_last_marked_role == ExtrusionKind::OverhangWall;
    if (!after_outer && m_retraction_exemption) {
        const bool support = role == ExtrusionKind::Support || role == ExtrusionKind::SupportTransition;
        const bool infill = !is_wall(role) && m_config.reduce_infill_retraction.value && m_layer &&
                            m_config.sparse_infill_density.value > 0.;
        if ((support || infill) && m_retraction_exemption(travel, role))
            return false;
    }
    const unsigned int v = filament_variant();
    const int kind = m_config.z_hop_types.values.empty() ? int(zhkNormalLift) : list_item(m_config.z_hop_types, v);
    switch (kind) {
    case zhkNormalLift: lift = ZHopMove::Normal; break;
    case zhkSlopeLift: lift = ZHopMove::Slope; break;
    case zhkSpiralLift: lift = ZHopMove::Spiral; break;
    case zhkAutoLift: lift = travel_crosses_objects(travel) ? ZHopMove::Spiral : ZHopMove::Slope; break;
    default: lift = ZHopMove::Normal; break;
    }
    return true;
}

bool GCodeGenerator::travel_crosses_objects(const Polyline &travel) const
{
    if (!m_object_crossing_test || travel.size() < 2)
        return false;
    const Extruder *e = active_extruder();
    float zmax = 0.f;
    for (double h : m_config.z_hop.values)
        zmax = std::max(zmax, float(h));
    // The piece the nozzle climbs over: as long as the ramp at the travel slope, the whole first segment
    // when the filament cannot climb at all.
    const double slope = e != nullptr ? e->hop_slope() : 0.;
    const Point a = travel.points[0];
    Point b = travel.points[1];
    const double seg = std::hypot(double(b.x - a.x), double(b.y - a.y));
    if (slope > 0. && std::isfinite(slope)) {
        const double run = double(float(double(zmax) / std::tan(slope) / SCALE_UNIT_MM()));
        if (seg > run && seg > 0.) {
            const double t = run / seg;
            b = Point::new_round(double(a.x) + t * double(b.x - a.x), double(a.y) + t * double(b.y - a.y));
        }
    }
    const Point shift = Point::new_round(scale_(m_origin.x()), scale_(m_origin.y()));
    return m_object_crossing_test(Polyline(a + shift, b + shift));
}

std::pair<double, double> GCodeGenerator::wipe_retract_lengths(bool toolchange) const
{
    const Extruder *e = active_extruder();
    if (e == nullptr)
        throw LogicError("Planning a wipe failed: no filament is active");
    const double total = toolchange ? e->retract_distance_toolchange() : e->retract_distance();
    if (total <= length_tolerance_mm)
        return {0., 0.};
    const double before = e->wipe_retract_share() * total;
    const double rest = total - before;
    if (rest <= length_tolerance_mm)
        return {before, 0.};
    const double v = m_config.role_based_wipe_speed.value
                         ? m_writer.current_feedrate() / 60.
                         : m_config.wipe_speed.get_abs_value(list_item(m_config.travel_speed, process_variant()));
    Points path;
    if (m_last_pos)
        path.push_back(*m_last_pos);
    const Points &wp = m_wipe.path.points;
    size_t from = 1;
    if (wp.size() > 1 && m_last_pos && wp[1] == *m_last_pos)
        from = 2;
    for (size_t i = from; i < wp.size(); ++i)
        path.push_back(wp[i]);
    const double wipe_mm =
        std::min(list_item(m_config.wipe_distance, e->filament_index()), unscale(chain_length(path)));
    const double can = wipe_mm * double(e->retract_feedrate()) / std::max(v, min_wipe_speed);
    if (can <= length_tolerance_mm)
        return {before, 0.};
    if (can - rest > length_tolerance_mm)
        return {before, rest};
    return {before + rest - can, can};
}

std::string GCodeGenerator::wipe_nozzle(double length, bool /*toolchange*/, bool is_final)
{
    const Extruder *e = active_extruder();
    if (e == nullptr || length < 0.)
        return {};
    const double v = m_config.role_based_wipe_speed.value
                         ? m_writer.current_feedrate() / 60.
                         : m_config.wipe_speed.get_abs_value(list_item(m_config.travel_speed, process_variant()));
    double d = list_item(m_config.wipe_distance, e->filament_index());
    Points path;
    if (m_last_pos)
        path.push_back(*m_last_pos);
    const Points &wp = m_wipe.path.points;
    size_t from = 1;
    if (wp.size() > 1 && m_last_pos && wp[1] == *m_last_pos)
        from = 2;
    for (size_t i = from; i < wp.size(); ++i)
        path.push_back(wp[i]);
    path = clip_to_length(path, scale_(d));
    std::string out;
    if (path.size() >= 2) {
        const double len_mm = unscale(chain_length(path));
        if (d > len_mm)
            d = std::max(length_tolerance_mm, len_mm);
        const TagStyle style = m_writer.tag_style();
        out += ";" + reserved_tag(TagId::wipe_begin, style) + "\n";
        out += m_writer.feedrate_command(std::max(v, min_wipe_speed) * 60., {},
                                         m_cooling_markers && !is_final ? ";_WIPE" : "");
        for (size_t i = 1; i < path.size(); ++i) {
            const double seg =
                unscale(std::hypot(double(path[i].x - path[i - 1].x), double(path[i].y - path[i - 1].y)));
            const Vector2d p = point_to_gcode(path[i]);
            out += m_writer.extrude_xy(p.x(), p.y(), -(seg / d) * length, "wipe and retract");
        }
        out += ";" + reserved_tag(TagId::wipe_finish, style) + "\n";
        m_last_pos = path.back();
    }
    m_wipe.reset();
    return out;
}

std::string GCodeGenerator::retract_filament(bool toolchange, bool is_final, ZHopMove lift, ExtrusionKind role)
{
    const Extruder *e = active_extruder();
    if (e == nullptr)
        return {};
    std::string out;
    const unsigned int id = e->tool_id();
    if (list_item(m_config.wipe, id) && m_wipe.path.size() > 0 &&
        list_item(m_config.wipe_distance, id) > length_tolerance_mm) {
        const auto [before, during] = wipe_retract_lengths(toolchange);
        out += toolchange ? m_writer.toolchange_retract_move(true, before) : m_writer.retract_move(true, before);
        out += wipe_nozzle(during, toolchange, is_final);
    }
    const bool hilbert_bottom = on_first_layer() && m_config.bottom_surface_pattern.value == ipHilbertCurve;
    const bool hilbert_top = role == ExtrusionKind::TopSurface && m_config.top_surface_pattern.value == ipHilbertCurve;
    if (!hilbert_bottom && !hilbert_top)
        out += toolchange ? m_writer.toolchange_retract_move(false, 0.) : m_writer.retract_move(false, 0.);
    out += m_writer.reset_extrusion_axis(false);
    const bool allowed = toolchange || e->retract_distance() > 0. || m_config.use_firmware_retraction.value;
    const int enforce = m_config.retract_lift_enforce.values.empty() ? int(lesAllSurfaces)
                                                                     : list_item(m_config.retract_lift_enforce, id);
    const bool top =
        m_last_non_gap_fill_role == ExtrusionKind::TopSurface || m_last_non_gap_fill_role == ExtrusionKind::Ironing;
    const bool bottom = m_layer_index == 0;
    bool enforced = false;
    switch (enforce) {
    case lesAllSurfaces: enforced = true; break;
    case lesTopOnly: enforced = top; break;
    case lesBottomOnly: enforced = bottom; break;
    case lesTopAndBottom: enforced = top || bottom; break;
    default: enforced = false; break;
    }
    if (allowed && enforced)
        out += m_writer.schedule_lift(lift, m_config.spiral_mode.value);
    return out;
}

std::string GCodeGenerator::change_layer(double print_z)
{
    std::string out;
    if (m_layer_count != 0) {
        ++m_layer_index;
        out += m_writer.progress_command(unsigned(std::max(m_layer_index, 0)), m_layer_count, false);
    }
    const double z = print_z + m_config.z_offset.value;
    const Extruder *e = active_extruder();
    if (e != nullptr && list_item(m_config.retract_when_changing_layer, e->tool_id()) && m_writer.z_move_pending(z)) {
        const int kind = m_config.z_hop_types.values.empty() ? int(zhkNormalLift)
                                                             : list_item(m_config.z_hop_types, filament_variant());
        const ZHopMove lift = kind == zhkNormalLift  ? ZHopMove::Normal
                              : kind == zhkSlopeLift ? ZHopMove::Slope
                                                     : ZHopMove::Spiral;
        out += retract_filament(false, false, lift, ExtrusionKind::Undefined);
    }
    out += m_writer.emit_pending_object_labels();
    if (m_config.spiral_mode.value)
        out += m_writer.travel_z(z, "move to next layer (" + std::to_string(m_layer_index) + ")");
    m_layer_change_pending = true;
    m_travel_z = z;
    m_max_layer_z = std::max(m_max_layer_z, print_z);
    Vector3d p = m_writer.position();
    p.z() = z;
    m_writer.set_position(p);
    return out;
}

std::string GCodeGenerator::unretract(float extra_e)
{
    if (active_extruder() == nullptr)
        return {};
    const std::string prime = m_writer.unretract_move(extra_e);
    return m_writer.drop_lift() + prime;
}

} // namespace Lamvex
