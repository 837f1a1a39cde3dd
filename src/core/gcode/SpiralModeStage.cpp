#include "core/gcode/SpiralModeStage.hpp"

#include <cmath>

#include "core/printconfig/PrintConfig.hpp"

namespace Lamvex {

namespace {

constexpr float shortest_extrusion_mm = 0.0001f;
constexpr double smallest_blended_move_mm = 0.001;

bool is_g1(const std::string &text)
{
    if (text.size() < 2 || text[0] != 'G' || text[1] != '1')
        return false;
    if (text.size() == 2)
        return true;
    const char c = text[2];
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';';
}

float xy_distance(const GCodeReader &reader, const GCodeReader::GCodeLine &line)
{
    auto delta = [&](GCodeReader::Axis a) {
        if (!line.has_axis(a))
            return 0.f;
        return reader.relative_xyz() ? line.axis_value(a) : line.axis_value(a) - reader.position(a);
    };
    const float dx = delta(GCodeReader::X), dy = delta(GCodeReader::Y);
    return std::sqrt(dx * dx + dy * dy);
}

bool is_extruding(const GCodeReader &reader, const GCodeReader::GCodeLine &line)
{
    const std::string_view cmd = line.command();
    return (cmd == "G1" || cmd == "G2" || cmd == "G3") && line.has_axis(GCodeReader::E) &&
           line.axis_value(GCodeReader::E) > reader.position(GCodeReader::E);
}

bool is_retracting(const GCodeReader &reader, const GCodeReader::GCodeLine &line)
{
    const std::string_view cmd = line.command();
    return (cmd == "G1" || cmd == "G2" || cmd == "G3") && line.has_axis(GCodeReader::E) &&
           line.axis_value(GCodeReader::E) < reader.position(GCodeReader::E);
}

bool config_bool(const DynamicPrintConfig &c, const char *key)
{
    const auto *o = c.option<ConfigOptionBool>(key);
    return o != nullptr && o->value;
}

double config_float(const DynamicPrintConfig &c, const char *key)
{
    const auto *o = c.option<ConfigOptionFloat>(key);
    return o != nullptr ? o->value : 0.;
}

} // namespace

SpiralModeStage::SpiralModeStage(const DynamicPrintConfig &config) : m_config(config)
{
    m_reader.configure(config);
    m_reader.set_position(GCodeReader::Z, float(config_float(config, "z_offset")));
    m_smooth_xy = config_bool(config, "spiral_mode_smooth");
}

SpiralModeStage::NearestPoint SpiralModeStage::nearest_point_on_polyline(const std::vector<Vector2f> &points,
                                                                         const Vector2f &p)
{
    NearestPoint best;
    if (points.size() < 2)
        return best;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const Vector2f a = points[i], b = points[i + 1];
        const Vector2f ab = b - a;
        const float len2 = ab.squaredNorm();
        const float t = len2 > 0.f ? std::clamp((p - a).dot(ab) / len2, 0.f, 1.f) : 0.f;
        const Vector2f q = a + t * ab;
        const double d = (q.cast<double>() - p.cast<double>()).norm();
        if (!best.found || d < best.distance) {
            best.found = true;
            best.point = q;
            best.distance = d;
        }
    }
    return best;
}

std::string SpiralModeStage::run_layer(const std::string &gcode, bool last_layer)
{
    if (!m_spiral_on) {
        m_reader.parse_text(gcode, [](GCodeReader &, const GCodeReader::GCodeLine &) {});
        return gcode;
    }
    // First pass on a copy of the reader: printed length and climb of the layer.
    float total_length = 0.f, climb = 0.f, first_z = 0.f;
    bool have_first_z = false;
    {
        GCodeReader probe = m_reader;
        probe.parse_text(gcode, [&](GCodeReader &r, const GCodeReader::GCodeLine &line) {
            if (!is_g1(line.text()))
                return;
            if (is_extruding(r, line)) {
                total_length += xy_distance(r, line);
            } else if (line.has_axis(GCodeReader::Z)) {
                const float z = line.axis_value(GCodeReader::Z);
                climb += r.relative_xyz() ? z : z - r.position(GCodeReader::Z);
                if (!have_first_z) {
                    first_z = z;
                    have_first_z = true;
                }
            }
        });
    }
    const float z_start = first_z - climb;
    const bool relative_e = config_bool(m_config, "use_relative_e_distances");
    const bool ramp_first = m_first_spiral_layer && relative_e;
    const bool ramp_last = last_layer && relative_e;
    const float start_ratio = float(config_float(m_config, "spiral_starting_flow_ratio"));
    const float finish_ratio = float(config_float(m_config, "spiral_finishing_flow_ratio"));
    std::vector<Vector2f> current_path;
    Vector2f last_point = (m_previous_path && !m_previous_path->empty()) ? m_previous_path->back() : Vector2f::Zero();
    float done_length = 0.f;
    std::string main_text, finish_text;

    m_reader.parse_text(gcode, [&](GCodeReader &r, const GCodeReader::GCodeLine &in) {
        GCodeReader::GCodeLine line = in;
        auto write_plain = [&] {
            main_text += line.text() + "\n";
            if (ramp_last)
                finish_text += line.text() + "\n";
        };
        if (!is_g1(line.text())) {
            write_plain();
            return;
        }
        if (is_retracting(r, line))
            return;
        const float d = xy_distance(r, line);
        const bool extruding = is_extruding(r, line);
        if (extruding && d < shortest_extrusion_mm)
            return;
        const bool has_xy = line.has_axis(GCodeReader::X) || line.has_axis(GCodeReader::Y);
        if (line.has_axis(GCodeReader::Z) && !has_xy) {
            line.set_axis_value(GCodeReader::Z, z_start, 3);
            main_text += line.text() + "\n";
            return;
        }
        if (!has_xy && !line.has_axis(GCodeReader::Z)) {
            write_plain();
            return;
        }
        if (!(d > 0.f) || !extruding)
            return;
        done_length += d;
        const float f = total_length > 0.f ? done_length / total_length : 1.f;
        const float e = line.axis_value(GCodeReader::E);
        if (ramp_first) {
            line.set_axis_value(GCodeReader::E, ((1.f - start_ratio) * f + start_ratio) * e, 5);
        } else if (ramp_last) {
            GCodeReader::GCodeLine copy = line;
            copy.set_axis_value(GCodeReader::E, ((1.f - finish_ratio) * (1.f - f) + finish_ratio) * e, 5);
            finish_text += copy.text() + "\n";
        }
        line.set_axis_value(GCodeReader::Z, f * climb + z_start, 3);
        if (m_smooth_xy) {
            const Vector2f target_point(line.has_axis(GCodeReader::X) ? line.axis_value(GCodeReader::X) : 0.f,
                                        line.has_axis(GCodeReader::Y) ? line.axis_value(GCodeReader::Y) : 0.f);
            current_path.push_back(target_point);
            NearestPoint near;
            if (m_previous_path)
                near = nearest_point_on_polyline(*m_previous_path, target_point);
            if (near.found && double(m_smoothing_limit) > near.distance) {
                const Vector2f target = (1.f - f) * near.point + f * target_point;
                const float t = (target - last_point).norm();
                if (double(t) < smallest_blended_move_mm) {
                    main_text += "\n";
                    return;
                }
                line.set_axis_value(GCodeReader::X, target.x(), 3);
                line.set_axis_value(GCodeReader::Y, target.y(), 3);
                line.set_axis_value(GCodeReader::E, t * line.axis_value(GCodeReader::E) / d, 5);
                last_point = target;
            } else {
                last_point = target_point;
            }
        }
        main_text += line.text() + "\n";
    });
    m_previous_path = std::move(current_path);
    return main_text + finish_text;
}

} // namespace Lamvex
