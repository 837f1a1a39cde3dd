// The export-wide variables of the macro language, set once before the
// start G-code runs.

#include "core/gcodegen/GCodeGenerator.hpp"

#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/slicing/Flow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Lamvex {

namespace {

// Entries of "is_extruder_used" at the least, whatever the number of filaments.
constexpr size_t min_used_flags = 64;
// Fewest bed-mesh probes per axis, and on Klipper.
constexpr int min_probe_count = 3;
constexpr int min_probe_count_klipper = 4;
// Vitrification temperatures (degrees C) below which the chamber must be cooled hard (2) or a little (1).
constexpr int hard_cooling_vitrification = 51;
constexpr int soft_cooling_vitrification = 71;
// A percentage of 255, the PWM value of a fan at full speed.
constexpr double fan_pwm_full = 255.;

ConfigOptionFloats xy(double x, double y) { return ConfigOptionFloats({x, y}); }

} // namespace

int chamber_cooling_mode(const GCodeConfig &config, const std::vector<unsigned int> &filaments)
{
    int mode = 0;
    for (unsigned int f : filaments) {
        if (list_item(config.filament_is_high_temperature, f))
            continue;
        const int t = list_item(config.temperature_vitrification, f);
        if (t < hard_cooling_vitrification)
            return 2;
        if (t < soft_cooling_vitrification)
            mode = 1;
    }
    return mode;
}

void GCodeGenerator::publish_export_variables(const ExportVariables &in)
{
    DynamicConfig &vars = m_macro.parser().config_writable();
    const auto set = [&](const char *key, ConfigOption *opt) { vars.set_key_value(key, opt); };
    set("initial_tool", new ConfigOptionInt(int(in.initial_filament)));
    set("initial_extruder", new ConfigOptionInt(int(in.initial_filament)));
    set("initial_no_support_tool", new ConfigOptionInt(int(in.first_non_support_filament)));
    set("initial_no_support_extruder", new ConfigOptionInt(int(in.first_non_support_filament)));
    set("current_extruder", new ConfigOptionInt(int(in.initial_filament)));
    set("retraction_distance_when_cut",
        new ConfigOptionFloat(list_item(m_config.retraction_distances_when_cut, in.initial_filament)));
    set("long_retraction_when_cut",
        new ConfigOptionBool(list_item(m_config.long_retractions_when_cut, in.initial_filament) != 0));
    std::vector<int> temperatures;
    for (size_t i = 0; i < m_config.filament_type.values.size(); ++i)
        temperatures.push_back(
            list_item(m_config.nozzle_temperature, m_dynamic_config.get_flow_variant_index(fviFilament, unsigned(i))));
    set("temperature", new ConfigOptionInts(temperatures));
    set("nozzle_temperature", new ConfigOptionInts(temperatures));
    set("retraction_distances_when_cut", m_config.retraction_distances_when_cut.clone());
    set("long_retractions_when_cut", m_config.long_retractions_when_cut.clone());
    set("total_layer_count", new ConfigOptionInt(int(m_layer_count)));
    set("current_object_idx", new ConfigOptionInt(0));
    set("has_wipe_tower", new ConfigOptionBool(in.has_prime_tower));
    set("has_single_extruder_multi_material_priming",
        new ConfigOptionBool(!m_writer.dvk_printer() && in.has_prime_tower &&
                             m_config.single_extruder_multi_material_priming.value));
    set("total_toolchanges", new ConfigOptionInt(std::max(in.total_toolchanges, 0)));
    set("num_extruders", new ConfigOptionInt(int(m_config.nozzle_diameter.values.size())));
    set("retract_length", m_config.retraction_length.clone());
    std::vector<unsigned char> used(std::max(min_used_flags, m_config.filament_diameter.values.size()), 0);
    for (unsigned int f : in.plan_filaments)
        if (f < used.size())
            used[f] = 1;
    auto *used_opt = new ConfigOptionBools();
    used_opt->values = used;
    set("is_extruder_used", used_opt);

    // Bed and first-layer extents.
    Vector2d bed_min(std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    Vector2d bed_max = -bed_min;
    for (const Vector2d &p : m_config.printable_area.values) {
        bed_min = bed_min.cwiseMin(p);
        bed_max = bed_max.cwiseMax(p);
    }
    if (m_config.printable_area.values.empty())
        bed_min = bed_max = Vector2d::Zero();
    set("print_bed_min", xy(bed_min.x(), bed_min.y()).clone());
    set("print_bed_max", xy(bed_max.x(), bed_max.y()).clone());
    set("print_bed_size", xy(bed_max.x() - bed_min.x(), bed_max.y() - bed_min.y()).clone());
    auto *hull = new ConfigOptionPoints();
    hull->values = in.first_layer_hull;
    set("first_layer_print_convex_hull", hull);
    Vector2d first_min = Vector2d::Zero();
    Vector2d first_max = Vector2d::Zero();
    if (!in.first_layer_hull.empty()) {
        first_min = first_max = in.first_layer_hull.front();
        for (const Vector2d &p : in.first_layer_hull) {
            first_min = first_min.cwiseMin(p);
            first_max = first_max.cwiseMax(p);
        }
    }
    set("first_layer_print_min", xy(first_min.x(), first_min.y()).clone());
    set("first_layer_print_max", xy(first_max.x(), first_max.y()).clone());
    set("first_layer_print_size", xy(first_max.x() - first_min.x(), first_max.y() - first_min.y()).clone());
    const double margin = m_config.adaptive_bed_mesh_margin.value;
    const Vector2d mesh_min = (first_min - Vector2d(margin, margin)).cwiseMax(m_config.bed_mesh_min.value);
    const Vector2d mesh_max = (first_max + Vector2d(margin, margin)).cwiseMin(m_config.bed_mesh_max.value);
    set("adaptive_bed_mesh_min", xy(mesh_min.x(), mesh_min.y()).clone());
    set("adaptive_bed_mesh_max", xy(mesh_max.x(), mesh_max.y()).clone());
    const int least = m_writer.flavor() == gcfKlipper ? min_probe_count_klipper : min_probe_count;
    const auto probes = [&](double size, double distance) {
        const double n = std::ceil(size / std::max(1., distance));
        return std::max(least, std::isfinite(n) && n < 1e6 ? int(n) : least);
    };
    set("bed_mesh_probe_count",
        new ConfigOptionInts({probes(mesh_max.x() - mesh_min.x(), m_config.bed_mesh_probe_distance.value.x()),
                              probes(mesh_max.y() - mesh_min.y(), m_config.bed_mesh_probe_distance.value.y())}));
    set("bed_mesh_algo", new ConfigOptionString("bicubic"));
    set("first_layer_center_no_wipe_tower", xy((in.first_layer_objects_min.x() + in.first_layer_objects_max.x()) / 2.,
                                               (in.first_layer_objects_min.y() + in.first_layer_objects_max.y()) / 2.)
                                                .clone());

    publish_temperature_variables(in.used_filaments);

    set("max_print_height", new ConfigOptionInt(int(std::lround(m_config.printable_height.value))));
    set("z_offset", new ConfigOptionFloat(m_config.z_offset.value));
    set("model_name", new ConfigOptionString(in.model_name));
    std::string plate = std::to_string(in.plate_index + 1);
    if (plate.size() < 2)
        plate.insert(0, 2 - plate.size(), '0');
    set("plate_number", new ConfigOptionString(plate));
    set("plate_name", new ConfigOptionString(in.plate_name));
    set("first_layer_height", new ConfigOptionFloat(m_config.initial_layer_print_height.value));
    std::vector<int> exhaust;
    for (int e : m_config.during_print_exhaust_fan_speed.values)
        exhaust.push_back(int(double(e) / 100. * fan_pwm_full));
    set("during_print_exhaust_fan_speed_num", new ConfigOptionInts(exhaust));

    // The volumetric speed of the outer wall of the first filament that is not support.
    const unsigned int f = in.first_non_support_filament;
    const double nozzle = list_item(m_config.nozzle_diameter, f);
    double width = m_config.outer_wall_line_width.get_abs_value(nozzle);
    if (width == 0.)
        width = m_config.line_width.get_abs_value(nozzle);
    if (width == 0.)
        width = nozzle;
    const unsigned int process = f < m_process_variants.size() ? m_process_variants[f] : 0;
    const double wall_speed = list_item(m_config.outer_wall_speed, process);
    const double area = Flow(float(width), float(m_config.layer_height.value), float(nozzle)).mm3_per_mm();
    const double vmax =
        list_item(m_config.filament_max_volumetric_speed, f < m_filament_variants.size() ? m_filament_variants[f] : 0);
    set("outer_wall_volumetric_speed", new ConfigOptionFloat(std::min(double(float(area * wall_speed)), vmax)));
    set("scan_first_layer", new ConfigOptionBool(false));
    set("chamber_cooling_mode", new ConfigOptionInt(chamber_cooling_mode(m_config, in.plan_filaments)));
}

} // namespace Lamvex
