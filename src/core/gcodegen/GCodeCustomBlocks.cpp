// Custom G-code blocks around the layers: the timelapse block, the per-height
// items of the plate, the check of all templates for reserved tags, and the
// travel points the filament-change templates are offered.

#include "core/gcodegen/GCodeGenerator.hpp"

#include "core/config/ConfigOptionScalars.hpp"
#include "core/gcode/GCodeTags.hpp"

#include <algorithm>
#include <cmath>

namespace Lamvex {

namespace {

// At most this many (template, tag) pairs are reported.
constexpr size_t max_reserved_tag_reports = 5;
// Travel points: the default column, the far Y and the bed's far X (mm).
constexpr double default_travel_x = 54.;
constexpr double default_far_y = 245.;
constexpr double bed_far_x = 255.;
// Objects keep this clearance from the travel column (mm).
constexpr double travel_clearance = 2.;

} // namespace

std::vector<std::pair<std::string, std::string>> find_reserved_tags_in_templates(const GCodeConfig &config,
                                                                                 TagStyle style)
{
    std::vector<std::pair<std::string, std::string>> found;
    const auto check = [&](const std::string &name, const std::string &text) {
        if (found.size() >= max_reserved_tag_reports)
            return;
        std::vector<std::string> tags;
        find_reserved_tags(text, style, max_reserved_tag_reports, tags);
        for (const std::string &tag : tags)
            if (found.size() < max_reserved_tag_reports)
                found.emplace_back(name, tag);
    };
    check("Machine start G-code", config.machine_start_gcode.value);
    check("Machine end G-code", config.machine_end_gcode.value);
    check("Before layer change G-code", config.before_layer_change_gcode.value);
    check("Layer change G-code", config.layer_change_gcode.value);
    check("Timelapse G-code", config.time_lapse_gcode.value);
    check("Change filament G-code", config.change_filament_gcode.value);
    check("Printing by object G-code", config.printing_by_object_gcode.value);
    check("Change extrusion role G-code", config.change_extrusion_role_gcode.value);
    check("Pause G-code", config.machine_pause_gcode.value);
    check("Template Custom G-code", config.template_custom_gcode.value);
    for (const std::string &t : config.filament_start_gcode.values)
        check("Filament start G-code", t);
    for (const std::string &t : config.filament_end_gcode.values)
        check("Filament end G-code", t);
    return found;
}

std::string GCodeGenerator::timelapse_gcode_for_layer(double print_z)
{
    if (m_config.time_lapse_gcode.value.empty())
        return {};
    DynamicConfig vars;
    vars.set_key_value("layer_num", new ConfigOptionInt(m_layer_index));
    vars.set_key_value("layer_z", new ConfigOptionFloat(print_z));
    vars.set_key_value("max_layer_z", new ConfigOptionFloat(m_max_layer_z));
    return run_custom_gcode("timelapse_gcode", m_config.time_lapse_gcode.value, current_filament(), &vars) + "\n";
}

std::string GCodeGenerator::custom_gcode_for_height(const CustomGCodeItem *item, unsigned int filament)
{
    if (item == nullptr)
        return {};
    const TagStyle style = m_writer.tag_style();
    std::string out;
    if (item->type == int(CustomGCodeType::PausePrint)) {
        out += ";" + reserved_tag(TagId::pause, style) + "\n";
        out += run_custom_gcode("machine_pause_gcode", m_config.machine_pause_gcode.value, filament) + "\n";
    } else {
        out += ";" + reserved_tag(TagId::custom_block, style) + "\n";
        if (item->type == int(CustomGCodeType::Template))
            out += run_custom_gcode("template_custom_gcode", m_config.template_custom_gcode.value, filament);
        else
            out += item->extra;
    }
    return out + "\n";
}

std::array<Vector2d, 3> compute_travel_points(const PrintConfig &config, const std::vector<ObjectFootprint> &objects)
{
    std::array<Vector2d, 3> points = {Vector2d(default_travel_x, 0.), Vector2d(default_travel_x, 0.),
                                      Vector2d(default_travel_x, default_far_y)};
    const auto &ends = config.start_end_points.values;
    const auto &exclude = config.bed_exclude_area.values;
    if (ends.size() != 2 || exclude.size() != 4)
        return points;
    const double a = ends[0].x();
    const double b = ends[1].x();
    const double c = ends[1].y();
    const double h = exclude[2].y() + travel_clearance;
    bool corner_free = true;
    std::vector<std::pair<double, double>> blocked;
    for (const ObjectFootprint &o : objects) {
        if (o.min_x < a && o.min_y < h)
            corner_free = false;
        std::pair<double, double> span(o.min_x - travel_clearance, o.max_x + travel_clearance);
        // Merge with every listed interval it touches.
        for (auto it = blocked.begin(); it != blocked.end();) {
            if (it->first <= span.second && span.first <= it->second) {
                span.first = std::min(span.first, it->first);
                span.second = std::max(span.second, it->second);
                it = blocked.erase(it);
            } else {
                ++it;
            }
        }
        blocked.push_back(span);
    }
    std::sort(blocked.begin(), blocked.end());
    std::vector<std::pair<double, double>> gaps;
    double start = 0.;
    for (const auto &span : blocked) {
        if (span.first > start)
            gaps.emplace_back(start, span.first);
        start = span.second;
    }
    gaps.emplace_back(start, bed_far_x);
    double x = bed_far_x;
    for (const auto &gap : gaps) {
        if (gap.first > b) {
            if (!(gap.first - b > std::fabs(b - x)))
                x = gap.first;
            break;
        }
        if (gap.second >= b) {
            x = b;
            break;
        }
        if (corner_free || !(a > gap.second))
            x = gap.second;
    }
    if (a > x)
        points = {Vector2d(a, h), Vector2d(x, h), Vector2d(x, c)};
    else
        points = {Vector2d(x, 0.), Vector2d(x, 0.), Vector2d(x, c)};
    return points;
}

} // namespace Lamvex
