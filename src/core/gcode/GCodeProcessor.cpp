#include "core/gcode/GCodeProcessor.hpp"
#include "core/printconfig/ExtrusionRole.hpp"

#include "core/utils/Exception.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/Logging.hpp"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <regex>

namespace Lamvex {

namespace {

constexpr float pi_f = 3.1415927f;
constexpr double pi_d = 3.14159265358979323846;
constexpr float inch_mm = 25.4f;
// mm/min to mm/s.
constexpr float per_minute = 0.016666668f;
// The nothing-saved mark of the saved position and feed rate.
constexpr float nothing_saved = FLT_MAX;
// Extrusion height and width when nothing better is known (mm).
constexpr float default_layer_height_mm = 0.2f;
constexpr float default_line_width_mm = 0.4f;
// A width never exceeds max(2 mm, 4 × height).
constexpr float max_width_floor_mm = 2.f;
constexpr float max_width_per_height = 4.f;
// Z rise that counts as a new extrusion height (mm).
constexpr float new_height_epsilon_mm = 0.0001f;
// 1 - π/4: the two half circles of an extruded line's cross-section.
constexpr float rounded_ends_share = 0.21460183f;
// Outer walls are squashed a little wider than the filament (factor on its radius).
constexpr float outer_wall_radius_factor = 1.05f;
// A loop closing within this distance of its start gets a seam (squared mm, 0.25 mm).
constexpr float seam_distance_sq = 0.0625f;
// Two arc points closer than this are one point: a full circle (mm).
constexpr double arc_same_point_mm = 1e-6;
// Time allowances of commands (s).
constexpr float bed_levelling_seconds = 260.f;
constexpr float chamber_heating_seconds = 720.f;
// Chamber temperature above which M191 waits for heating (°C).
constexpr float chamber_wait_threshold = 40.f;
// M106 S is 0-255.
constexpr float fan_byte_to_percent = 0.39215687f;
// Accelerations when the configuration gives none (mm/s²).
constexpr float default_print_acceleration = 1500.f;
constexpr float default_travel_acceleration = 1250.f;
// Width and height of wipe moves in the preview (mm).
constexpr float wipe_line_size_mm = 0.05f;
// Largest tool number (T255 and above are firmware specials or errors).
constexpr uint32_t max_tool_number = 254;
// Colour of a filament the configuration leaves blank, and of a colour change with a bad colour.
const char *const fallback_filament_colour = "#FF8000";
const char *const fallback_change_colour = "#0B2C7A";
const std::array<const char *, 6> default_change_colours = {"#0B2C7A", "#1C8891", "#AAF200",
                                                            "#F5CE0A", "#D16830", "#942616"};

std::atomic<uint32_t> &result_serial_counter()
{
    static std::atomic<uint32_t> counter{0};
    return counter;
}
uint32_t next_serial() { return ++result_serial_counter(); }

bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool begins_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool is_hex_colour(std::string_view s)
{
    if (s.size() != 7 || s[0] != '#')
        return false;
    return std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// A whole text as a decimal number, every character used.
bool parse_whole_number(std::string_view s, float &value)
{
    double v = 0.;
    const size_t used = parse_gcode_number(s.data(), s.data() + s.size(), v);
    if (used == 0 || used != s.size())
        return false;
    value = float(v);
    return true;
}

// An optional '-' and decimal digits, nothing else, within 32 bits.
bool parse_whole_int(std::string_view s, long long &value)
{
    if (s.empty())
        return false;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-') {
        negative = true;
        i = 1;
    }
    if (i >= s.size())
        return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
        if (v > std::numeric_limits<int32_t>::max() + 1LL)
            return false;
    }
    value = negative ? -v : v;
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

template<class T> const T *typed_option(const DynamicPrintConfig &config, const char *key)
{
    return config.option<T>(key);
}

const ConfigOption *enum_option(const DynamicPrintConfig &config, const char *key)
{
    const ConfigOption *opt = config.option(key);
    return opt != nullptr && opt->type() == coEnum ? opt : nullptr;
}

template<class Dst, class Src>
void assign_padded(std::vector<Dst> &dst, const std::vector<Src> &src, size_t count, Dst pad)
{
    dst.clear();
    for (const Src &v : src)
        dst.push_back(Dst(v));
    if (dst.size() < count)
        dst.resize(count, pad);
}

template<class T> T list_value(const std::vector<T> &list, size_t i, T fallback)
{
    if (list.empty())
        return fallback;
    return i < list.size() ? list[i] : list.front();
}

} // namespace

// ---------------------------------------------------------------------------
// Filament usage
// ---------------------------------------------------------------------------

void FilamentUsage::add_model_volume(double v)
{
    colour_change_acc += v;
    model_acc += v;
    role_acc += v;
    total_acc += v;
}
void FilamentUsage::add_support_volume(double v)
{
    support_acc += v;
    role_acc += v;
    total_acc += v;
}
void FilamentUsage::add_wipe_tower_volume(double v)
{
    wipe_tower_acc += v;
    role_acc += v;
    total_acc += v;
}
void FilamentUsage::add_flush_volume(size_t filament, double v)
{
    if (v == 0.)
        return;
    flush_by_filament[filament] += v;
    total_by_extruder[filament] += v;
}
namespace {
void flush_into(double &acc, std::map<size_t, double> &map, size_t extruder)
{
    if (acc == 0.)
        return;
    map[extruder] += acc;
    acc = 0.;
}
} // namespace
void FilamentUsage::flush_model(size_t extruder) { flush_into(model_acc, model_by_extruder, extruder); }
void FilamentUsage::flush_wipe_tower(size_t extruder) { flush_into(wipe_tower_acc, wipe_tower_by_extruder, extruder); }
void FilamentUsage::flush_support(size_t extruder) { flush_into(support_acc, support_by_extruder, extruder); }
void FilamentUsage::flush_total(size_t extruder) { flush_into(total_acc, total_by_extruder, extruder); }
void FilamentUsage::flush_role(uint8_t role, double diameter_mm, double density_g_cm3)
{
    if (role_acc == 0.)
        return;
    const double r = 0.5 * diameter_mm;
    const double area = pi_d * r * r;
    auto &entry = by_role[role];
    if (area > 0.)
        entry.first += role_acc / area * 0.001;
    entry.second += density_g_cm3 * role_acc * 0.001;
    role_acc = 0.;
}

void TimingState::reset()
{
    extruder_unloaded = true;
    limits_for_all_modes = false;
    limits = MachineEnvelopeConfig();
    filament_load_time = filament_unload_time = tool_change_time = 0.f;
    for (ModeTimer &t : mode_timers) {
        const std::string progress = t.progress_format;
        const std::string stop = t.stop_format;
        t.reset();
        t.progress_format = progress;
        t.stop_format = stop;
    }
    mode_timers[size_t(EstimateMode::normal)].enabled = true;
}

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------

GCodeProcessor::GCodeProcessor()
{
    auto &timers = m_timing.mode_timers;
    timers[0].progress_format = "M73 P%s R%s\n";
    timers[0].stop_format = "M73 C%s\n";
    timers[1].progress_format = "M73 Q%s S%s\n";
    timers[1].stop_format = "M73 D%s\n";
    reset_state();
}

void GCodeProcessor::reset_state()
{
    m_length_unit = LengthUnit::millimetres;
    m_xyz_mode = CoordMode::absolute;
    m_e_mode = CoordMode::absolute;
    m_nozzle_offsets.assign(5, Vector3f::Zero());
    m_flavor = gcfRepRapSprinter;
    m_nozzle_volume = 0.f;
    m_pos_start.fill(0.);
    m_pos_end.fill(0.);
    m_axis_origin.fill(0.);
    m_saved_pos.fill(double(nothing_saved));
    m_saved_feedrate = nothing_saved;
    m_in_wipe = m_in_flush = m_in_wipe_tower = false;
    m_flush_volume_left = 0.f;
    m_path_shape = PathShape::plain;
    m_arc_centre = Vector3f::Zero();
    m_line_number = m_stored_line_number = 0;
    m_current_speed = m_line_width = m_layer_thickness = 0.f;
    m_width_override = m_height_override = m_volume_per_mm = m_move_length = 0.f;
    m_fan_percent = m_z_offset = 0.f;
    m_role = m_extruder = m_previous_extruder = 0;
    m_colour_slot_of_extruder = {0, 1, 2, 3, 4};
    m_nozzle_temp.assign(5, 0.f);
    m_max_bed_temp_seen = 0;
    m_last_extrusion_z = m_initial_layer_z = 0.f;
    m_in_start_gcode = false;
    m_move_counter = m_layer_index = 0;
    m_colour_slot_counter = m_colour_slot = 0;
    m_seam_active = false;
    m_seam_first_vertex.reset();
    m_z_fix_move.reset();
    m_z_fix_event.reset();
    m_default_colour_cursor = 0;
    m_layers_from_tags = false;
    m_seam_move_count = 0;
    m_preheat_time = 0.f;
    m_preheat_temp_drop = 0;
    m_preheat_steps = 1;
    m_producer_kind = ProducerKind::unknown;
    m_timing.reset();
    // Files that carry no configuration are timed with the default limits.
    set_timer_accelerations(false);
    m_usage.reset();
    m_result.reset();
    m_result.serial = next_serial();
}

void GCodeProcessor::enable_silent_estimate(bool enable)
{
    m_timing.mode_timers[size_t(EstimateMode::silent)].enabled = enable;
}

float GCodeProcessor::mode_seconds(EstimateMode mode) const
{
    return size_t(mode) < estimate_mode_count ? m_timing.mode_timers[size_t(mode)].elapsed : 0.f;
}

void GCodeProcessor::begin_export(const std::string &path)
{
    m_result.source_path = path;
    m_result.serial = next_serial();
    m_result.toolpath_moves.emplace_back();
}

void GCodeProcessor::read_gcode_file(const std::string &path, const std::function<void()> &cancel)
{
    NumericLocaleGuard locale_guard;
    const auto refuse_long_lines = [this, &path]() {
        if (m_reader.line_too_long())
            throw RuntimeError("Processing G-code failed: a line is longer than " +
                               std::to_string(GCodeReader::max_line_bytes) + " bytes (" + path + ")");
    };
    m_reader.read_raw_lines(path, [this](GCodeReader &reader, const char *begin, const char *end) {
        detect_producer_comment(reader, begin, end, m_producer_kind);
    });
    refuse_long_lines();
    m_reader.reset_position();
    if (m_producer_kind == ProducerKind::own_family) {
        DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
        config.load_from_gcode_file(path, SubstitutionRule::EnableSilent);
        configure(config);
    }
    m_result.source_path = path;
    m_result.serial = next_serial();
    m_result.toolpath_moves.emplace_back();
    int countdown = cancel_check_lines;
    m_reader.parse_file(
        path,
        [this, &countdown, &cancel](GCodeReader &, const GCodeReader::GCodeLine &line) {
            if (--countdown == 0) {
                countdown = cancel_check_lines;
                if (cancel)
                    cancel();
            }
            dispatch_line(line, true);
        },
        m_result.line_end_offsets);
    refuse_long_lines();
    finish(false);
}

void GCodeProcessor::dispatch_text(std::string_view gcode)
{
    m_reader.parse_text(gcode,
                        [this](GCodeReader &, const GCodeReader::GCodeLine &line) { dispatch_line(line, false); });
}

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------

void GCodeProcessor::set_timer_accelerations(bool export_travel_rule)
{
    const MachineEnvelopeConfig &l = m_timing.limits;
    const bool separate_travel =
        m_flavor == gcfRepRapFirmware || m_flavor == gcfMarlinFirmware || m_flavor == gcfRepetier;
    for (size_t mode = 0; mode < estimate_mode_count; ++mode) {
        ModeTimer &t = m_timing.mode_timers[mode];
        auto pick = [mode](const std::vector<double> &list, float fallback, float &max_value, float &value) {
            if (list.empty()) {
                max_value = 0.f;
                value = fallback;
                return;
            }
            const float v = float(mode == 0 ? list[0] : (list.size() >= 2 ? list[1] : list.back()));
            max_value = v;
            value = v > 0.f ? v : fallback;
        };
        pick(l.machine_max_acceleration_extruding.values, default_print_acceleration, t.max_acceleration,
             t.acceleration);
        pick(l.machine_max_acceleration_retracting.values, default_print_acceleration, t.max_retract_acceleration,
             t.retract_acceleration);
        if (export_travel_rule && !separate_travel) {
            t.max_travel_acceleration = 0.f;
            t.travel_acceleration = default_travel_acceleration;
        } else {
            pick(l.machine_max_acceleration_travel.values, default_travel_acceleration, t.max_travel_acceleration,
                 t.travel_acceleration);
        }
    }
}

void GCodeProcessor::configure(const DynamicPrintConfig &config)
{
    m_full_config = config;
    m_reader.configure(config);
    if (const auto *o = typed_option<ConfigOptionFloat>(config, "nozzle_volume"))
        m_nozzle_volume = float(o->value);
    if (const auto *o = typed_option<ConfigOptionInt>(config, "nozzle_hrc"))
        m_result.nozzle_hrc = o->value;
    if (const auto *o = enum_option(config, "nozzle_type"))
        m_result.nozzle_type = o->getInt();
    if (const auto *o = enum_option(config, "gcode_flavor"))
        m_flavor = GCodeFlavor(o->getInt());
    if (const auto *o = typed_option<ConfigOptionPoints>(config, "printable_area"))
        m_result.bed_outline.assign(o->values.begin(), o->values.end());
    if (const auto *o = typed_option<ConfigOptionPoints>(config, "bed_exclude_area"))
        m_result.bed_exclusion.assign(o->values.begin(), o->values.end());
    if (const auto *o = typed_option<ConfigOptionString>(config, "print_settings_id"))
        m_result.preset_ids.print = o->value;
    if (const auto *o = typed_option<ConfigOptionStrings>(config, "filament_settings_id"))
        m_result.preset_ids.filaments = o->values;
    if (const auto *o = typed_option<ConfigOptionString>(config, "printer_settings_id"))
        m_result.preset_ids.printer = o->value;

    // Without a diameter list the file still describes one filament with the default properties.
    const auto *diameters = typed_option<ConfigOptionFloats>(config, "filament_diameter");
    const size_t count = diameters != nullptr && !diameters->values.empty() ? diameters->values.size() : 1;
    m_result.filament_count = count;
    if (diameters != nullptr)
        assign_padded(m_result.diameter_per_filament, diameters->values, count, 1.75f);
    if (const auto *o = typed_option<ConfigOptionInts>(config, "required_nozzle_HRC"))
        assign_padded(m_result.min_nozzle_hrc_per_filament, o->values, count, int32_t(0));
    if (const auto *o = typed_option<ConfigOptionFloats>(config, "filament_density"))
        assign_padded(m_result.density_per_filament, o->values, count, 1.245f);
    if (const auto *o = typed_option<ConfigOptionFloats>(config, "filament_cost"))
        assign_padded(m_result.cost_per_filament, o->values, count, 29.99f);
    if (const auto *o = typed_option<ConfigOptionInts>(config, "temperature_vitrification"))
        assign_padded(m_result.softening_temp_per_filament, o->values, count, int32_t(0));
    if (m_result.diameter_per_filament.size() < count)
        m_result.diameter_per_filament.resize(count, 1.75f);
    if (m_result.density_per_filament.size() < count)
        m_result.density_per_filament.resize(count, 1.245f);
    if (m_result.cost_per_filament.size() < count)
        m_result.cost_per_filament.resize(count, 29.99f);

    if (const auto *o = typed_option<ConfigOptionPoints>(config, "extruder_offset")) {
        m_nozzle_offsets.clear();
        const auto *semm = typed_option<ConfigOptionBool>(config, "single_extruder_multi_material");
        if (semm != nullptr && semm->value && !o->values.empty()) {
            const Vector2d first = o->values.front();
            m_nozzle_offsets.assign(count, Vector3f(float(first.x()), float(first.y()), 0.f));
        } else {
            for (const Vector2d &p : o->values)
                m_nozzle_offsets.emplace_back(float(p.x()), float(p.y()), 0.f);
        }
    }
    if (m_nozzle_offsets.size() < count)
        m_nozzle_offsets.resize(count, Vector3f::Zero());

    m_result.filament_colours.assign(count, std::string());
    if (const auto *o = typed_option<ConfigOptionStrings>(config, "filament_colour"))
        for (size_t i = 0; i < count && i < o->values.size(); ++i)
            m_result.filament_colours[i] = o->values[i];
    for (std::string &c : m_result.filament_colours)
        if (c.empty())
            c = fallback_filament_colour;
    m_colour_slot_of_extruder.resize(count);
    for (size_t i = 0; i < count; ++i)
        m_colour_slot_of_extruder[i] = uint8_t(i);
    m_nozzle_temp.resize(count, 0.f);

    if (const auto *o = typed_option<ConfigOptionFloat>(config, "machine_load_filament_time"))
        m_timing.filament_load_time = float(o->value);
    if (const auto *o = typed_option<ConfigOptionFloat>(config, "machine_unload_filament_time"))
        m_timing.filament_unload_time = float(o->value);
    if (const auto *o = typed_option<ConfigOptionFloat>(config, "machine_tool_change_time"))
        m_timing.tool_change_time = float(o->value);

    if (m_flavor == gcfMarlinLegacy || m_flavor == gcfKlipper || m_flavor == gcfMarlinFirmware) {
        MachineEnvelopeConfig &l = m_timing.limits;
        auto take = [&config](const char *key, ConfigOptionFloats &dst) {
            if (const auto *o = typed_option<ConfigOptionFloats>(config, key))
                dst.values = o->values;
        };
        take("machine_max_acceleration_x", l.machine_max_acceleration_x);
        take("machine_max_acceleration_y", l.machine_max_acceleration_y);
        take("machine_max_acceleration_z", l.machine_max_acceleration_z);
        take("machine_max_acceleration_e", l.machine_max_acceleration_e);
        take("machine_max_speed_x", l.machine_max_speed_x);
        take("machine_max_speed_y", l.machine_max_speed_y);
        take("machine_max_speed_z", l.machine_max_speed_z);
        take("machine_max_speed_e", l.machine_max_speed_e);
        take("machine_max_jerk_x", l.machine_max_jerk_x);
        take("machine_max_jerk_y", l.machine_max_jerk_y);
        take("machine_max_jerk_z", l.machine_max_jerk_z);
        take("machine_max_jerk_e", l.machine_max_jerk_e);
        take("machine_max_junction_deviation", l.machine_max_junction_deviation);
        take("machine_max_acceleration_extruding", l.machine_max_acceleration_extruding);
        take("machine_max_acceleration_retracting", l.machine_max_acceleration_retracting);
        take(m_flavor == gcfMarlinFirmware ? "machine_max_acceleration_travel" : "machine_max_acceleration_extruding",
             l.machine_max_acceleration_travel);
        take("machine_min_extruding_rate", l.machine_min_extruding_rate);
        take("machine_min_travel_rate", l.machine_min_travel_rate);
    }
    set_timer_accelerations(false);
    if (m_flavor == gcfMarlinLegacy || m_flavor == gcfMarlinFirmware) {
        const auto *silent = typed_option<ConfigOptionBool>(config, "silent_mode");
        if (silent != nullptr && silent->value && m_timing.limits.machine_max_acceleration_x.values.size() >= 2)
            enable_silent_estimate(true);
    }
    if (const auto *o = typed_option<ConfigOptionFloat>(config, "initial_layer_print_height"))
        m_initial_layer_z = std::abs(float(o->value));
    if (const auto *o = typed_option<ConfigOptionFloat>(config, "printable_height"))
        m_result.printable_height = float(o->value);
    if (const auto *o = typed_option<ConfigOptionBool>(config, "spiral_mode"))
        m_layers_from_tags = o->value;
    if (const auto *o = typed_option<ConfigOptionBool>(config, "has_scarf_joint_seam"))
        m_layers_from_tags = m_layers_from_tags || o->value;
    if (const auto *o = enum_option(config, "curr_bed_type"))
        m_result.plate_type = o->getInt();
    if (const auto *o = typed_option<ConfigOptionFloat>(config, "z_offset"))
        m_z_offset = float(o->value);
}

void GCodeProcessor::configure_for_export(const PrintConfig &config)
{
    m_reader.configure(static_cast<const GCodeConfig &>(config));
    m_flavor = config.gcode_flavor.value;
    m_single_extruder_multi_material = config.single_extruder_multi_material.value;
    const size_t count = std::max<size_t>(1, config.filament_diameter.values.size());
    m_result.filament_count = config.filament_diameter.values.size();
    m_preheat_time = float(config.preheat_time.value);
    m_preheat_temp_drop = config.delta_temperature.value;
    m_preheat_steps = std::max(1, config.preheat_steps.value);
    m_result.preheat_lookback_enabled =
        m_preheat_time > 0.f &&
        (m_multi_tool_printer || (!m_single_extruder_multi_material && m_result.filament_count > 1));
    m_nozzle_offsets.resize(count);
    m_colour_slot_of_extruder.resize(count);
    m_result.diameter_per_filament.resize(count);
    m_result.min_nozzle_hrc_per_filament.resize(count);
    m_result.density_per_filament.resize(count);
    m_result.softening_temp_per_filament.resize(count);
    m_result.cost_per_filament.resize(count);
    m_nozzle_temp.resize(count, 0.f);
    m_nozzle_temp_other_layers.resize(count);
    m_nozzle_temp_first_layer.resize(count);
    m_result.nozzle_hrc = config.nozzle_hrc.value;
    m_result.nozzle_type = int(config.nozzle_type.value);
    for (size_t i = 0; i < count; ++i) {
        const Vector2d off = list_value(config.extruder_offset.values, i, Vector2d(0., 0.));
        m_nozzle_offsets[i] = Vector3f(float(off.x()), float(off.y()), 0.f);
        m_colour_slot_of_extruder[i] = uint8_t(std::min<size_t>(i, 255));
        const float first = float(list_value(config.nozzle_temperature_initial_layer.values, i, 0));
        const float other = float(list_value(config.nozzle_temperature.values, i, 0));
        m_nozzle_temp_first_layer[i] = first;
        m_nozzle_temp_other_layers[i] = other != 0.f ? other : first;
        m_result.diameter_per_filament[i] = float(list_value(config.filament_diameter.values, i, 1.75));
        m_result.min_nozzle_hrc_per_filament[i] = list_value(config.required_nozzle_HRC.values, i, 0);
        m_result.density_per_filament[i] = float(list_value(config.filament_density.values, i, 1.245));
        m_result.softening_temp_per_filament[i] = list_value(config.temperature_vitrification.values, i, 0);
        m_result.cost_per_filament[i] = float(list_value(config.filament_cost.values, i, 29.99));
    }
    if (m_flavor == gcfMarlinLegacy || m_flavor == gcfKlipper || m_flavor == gcfRepRapFirmware ||
        m_flavor == gcfMarlinFirmware) {
        m_timing.limits = static_cast<const MachineEnvelopeConfig &>(config);
        if (m_flavor == gcfMarlinLegacy || m_flavor == gcfKlipper)
            m_timing.limits.machine_max_acceleration_travel.values =
                m_timing.limits.machine_max_acceleration_extruding.values;
        if (m_flavor == gcfRepRapFirmware) {
            auto &travel = m_timing.limits.machine_min_travel_rate.values;
            auto &extruding = m_timing.limits.machine_min_extruding_rate.values;
            std::fill(travel.begin(), travel.end(), 0.);
            std::fill(extruding.begin(), extruding.end(), 0.);
        }
    }
    m_timing.filament_load_time = float(config.machine_load_filament_time.value);
    m_timing.filament_unload_time = float(config.machine_unload_filament_time.value);
    m_timing.tool_change_time = float(config.machine_tool_change_time.value);
    set_timer_accelerations(true);
    m_disable_m73 = config.disable_m73.value;
    m_initial_layer_z = std::abs(float(config.initial_layer_print_height.value));
    m_result.printable_height = float(config.printable_height.value);
    m_layers_from_tags = config.spiral_mode.value || config.has_scarf_joint_seam.value;
    m_manual_filament_change = config.manual_filament_change.value;
    m_z_offset = float(config.z_offset.value);
}

// ---------------------------------------------------------------------------
// Dispatch and positioning
// ---------------------------------------------------------------------------

void GCodeProcessor::dispatch_line(const GCodeReader::GCodeLine &line, bool producer_tags)
{
    ++m_line_number;
    m_pos_start = m_pos_end;
    const std::string_view cmd = line.command();
    if (m_flavor == gcfKlipper && iequals(cmd, "SET_VELOCITY_LIMIT")) {
        handle_velocity_limit(line);
        return;
    }
    if (cmd.size() < 2) {
        const std::string &raw = line.text();
        if (raw.size() >= 3 && raw[0] == ';')
            handle_comment(std::string_view(raw).substr(1), producer_tags);
        return;
    }
    const char letter = char(std::toupper(static_cast<unsigned char>(cmd[0])));
    const std::string_view num = cmd.substr(1);
    if (letter == 'T') {
        handle_tool_command(cmd);
        return;
    }
    if (letter == 'G') {
        if (num == "0" || num == "1")
            handle_straight_move(line);
        else if (num == "2" || num == "3")
            handle_arc_move(line);
        else if (num == "4")
            handle_dwell(line);
        else if (num == "10")
            handle_firmware_retract(false);
        else if (num == "11")
            handle_firmware_retract(true);
        else if (num == "20")
            m_length_unit = LengthUnit::inches;
        else if (num == "21")
            m_length_unit = LengthUnit::millimetres;
        else if (num == "22" || num == "23")
            store_move(num == "22" ? MoveKind::retract : MoveKind::unretract, PathShape::plain);
        else if (num == "28")
            handle_home(line);
        else if (num == "29")
            settle_all(bed_levelling_seconds);
        else if (num == "90")
            m_xyz_mode = CoordMode::absolute;
        else if (num == "91")
            m_xyz_mode = CoordMode::relative;
        else if (num == "92")
            handle_set_position(line);
        return;
    }
    if (letter != 'M')
        return;
    if (num == "1")
        settle_all(0.f);
    else if (num == "82")
        m_e_mode = CoordMode::absolute;
    else if (num == "83")
        m_e_mode = CoordMode::relative;
    else if (num == "104" || num == "106" || num == "107" || num == "109" || num == "140" || num == "190" ||
             num == "191" || num == "221")
        handle_temperature_or_fan(num, line);
    else if (num == "108" && m_flavor == gcfSailfish)
        handle_tool_via_letter(line);
    else if (num == "132") {
        static constexpr char axes[] = "XYZE";
        for (size_t a = 0; a < 4; ++a)
            if (line.has_letter(axes[a]))
                m_axis_origin[a] = 0.;
    } else if (num == "135" && m_flavor == gcfMakerWare)
        handle_tool_via_letter(line);
    else if (num == "201")
        handle_max_acceleration(line);
    else if (num == "203" && m_flavor != gcfRepetier)
        handle_max_speed(line);
    else if (num == "204")
        handle_acceleration(line);
    else if (num == "205")
        handle_jerk(line);
    else if (num == "400")
        handle_dwell(line);
    else if (num == "401" && m_flavor == gcfRepetier) {
        for (size_t a = 0; a < 4; ++a)
            m_saved_pos[a] = m_pos_start[a];
        m_saved_feedrate = m_current_speed;
    } else if (num == "402" && m_flavor == gcfRepetier)
        handle_restore_position(line);
    else if (num == "566")
        handle_jerk_per_minute(line);
    else if (num == "702" && line.has_letter('C')) {
        m_timing.extruder_unloaded = true;
        settle_all(0.f);
    }
}

void GCodeProcessor::handle_set_position(const GCodeReader::GCodeLine &line)
{
    const float f = m_length_unit == LengthUnit::inches ? inch_mm : 1.f;
    bool any_xyz = false;
    for (size_t a = 0; a < 3; ++a) {
        if (line.has_axis(GCodeReader::Axis(a))) {
            m_axis_origin[a] = m_pos_end[a] - double(f * line.axis_value(GCodeReader::Axis(a)));
            any_xyz = true;
        }
    }
    if (line.has_axis(GCodeReader::E)) {
        m_pos_end[3] = double(f * line.axis_value(GCodeReader::E));
        return;
    }
    settle_all(0.f);
    if (!any_xyz && (line.present() & GCodeReader::other_letter_bit) == 0)
        m_axis_origin = m_pos_end;
}

void GCodeProcessor::handle_dwell(const GCodeReader::GCodeLine &line)
{
    // A negative dwell waits no time; it must not run the clock backwards.
    float value = 0.f;
    if (line.letter_value('S', value)) {
        settle_all(std::max(value, 0.f));
    } else if (line.letter_value('P', value)) {
        settle_all(std::max(float(double(value) * 0.001), 0.f));
    }
}

void GCodeProcessor::handle_restore_position(const GCodeReader::GCodeLine &line)
{
    float f = 0.f;
    const float speed = line.letter_value('F', f) ? f : m_saved_feedrate;
    if (speed != nothing_saved)
        m_current_speed = speed;
}

// ---------------------------------------------------------------------------
// Moves
// ---------------------------------------------------------------------------

float GCodeProcessor::filament_area(float &radius) const
{
    const auto &d = m_result.diameter_per_filament;
    const float diameter = d.empty() ? 1.75f : (m_extruder < d.size() ? d[m_extruder] : d.back());
    radius = 0.5f * diameter;
    return pi_f * radius * radius;
}

double GCodeProcessor::target_coordinate(size_t axis, const GCodeReader::GCodeLine &line) const
{
    const float f = m_length_unit == LengthUnit::inches ? inch_mm : 1.f;
    if (axis == GCodeReader::I)
        return line.has_axis(GCodeReader::I) ? m_pos_start[0] + double(f * line.axis_value(GCodeReader::I))
                                             : m_pos_start[0];
    if (axis == GCodeReader::J)
        return line.has_axis(GCodeReader::J) ? m_pos_start[1] + double(f * line.axis_value(GCodeReader::J))
                                             : m_pos_start[1];
    const bool relative = m_xyz_mode == CoordMode::relative || (axis == 3 && m_e_mode == CoordMode::relative);
    if (!line.has_axis(GCodeReader::Axis(axis)))
        return m_pos_start[axis];
    return double(f * line.axis_value(GCodeReader::Axis(axis))) + (relative ? m_pos_start[axis] : m_axis_origin[axis]);
}

void GCodeProcessor::account_extrusion(double delta_e, float length, float area, float radius)
{
    m_move_length = length;
    const float volume = area * float(delta_e);
    m_volume_per_mm = length > 0.f ? volume / length : 0.f;
    if (m_role == uint8_t(ExtrusionKind::Support) || m_role == uint8_t(ExtrusionKind::SupportInterface) ||
        m_role == uint8_t(ExtrusionKind::SupportTransition))
        m_usage.add_support_volume(volume);
    else if (m_role == uint8_t(ExtrusionKind::PrimeTower))
        m_usage.add_wipe_tower_volume(volume);
    else
        m_usage.add_model_volume(volume);

    if (m_height_override > 0.f)
        m_layer_thickness = m_height_override;
    else if (float(m_pos_end[2]) > m_last_extrusion_z + new_height_epsilon_mm)
        m_layer_thickness = float(m_pos_end[2]) - m_last_extrusion_z;
    if (m_layer_thickness == 0.f)
        m_layer_thickness = default_layer_height_mm;
    if (m_pos_end[2] == 0.)
        m_pos_end[2] = double(m_layer_thickness);
    m_last_extrusion_z = float(m_pos_end[2]);
    apply_z_fixer(m_layer_thickness);

    float width = 0.f;
    if (m_width_override > 0.f) {
        width = m_width_override;
    } else {
        const float h = m_layer_thickness;
        const float l = m_move_length;
        const float de = float(delta_e);
        if (l > 0.f && h > 0.f) {
            if (m_role == uint8_t(ExtrusionKind::OuterWall)) {
                const float r = outer_wall_radius_factor * radius;
                width = de * pi_f * r * r / (l * h);
            } else if (m_role == uint8_t(ExtrusionKind::Undefined) || m_role == uint8_t(ExtrusionKind::Bridge) ||
                       m_role == uint8_t(ExtrusionKind::InternalBridge)) {
                width = std::sqrt(std::max(de / l, 0.f)) * 2.f * radius;
            } else {
                width = de * area / (l * h) + rounded_ends_share * h;
            }
        }
        if (!std::isfinite(width))
            width = 0.f;
    }
    if (width == 0.f)
        width = default_line_width_mm;
    m_line_width = std::min(width, std::max(max_width_floor_mm, max_width_per_height * m_layer_thickness));
}

void GCodeProcessor::time_move(TimedMove move)
{
    move.role = (move.kind == MoveKind::travel && m_role != uint8_t(ExtrusionKind::Custom))
                    ? uint8_t(ExtrusionKind::Undefined)
                    : m_role;
    move.move_id = m_move_counter;
    move.layer = std::max<uint32_t>(1, m_layer_index);
    move.start_stage = m_in_start_gcode;
    move.feed = m_current_speed;
    for (size_t mode = 0; mode < estimate_mode_count; ++mode) {
        ModeTimer &t = m_timing.mode_timers[mode];
        if (t.enabled)
            t.add_move(move, ModeLimits(m_timing.limits, mode));
    }
}

void GCodeProcessor::track_seam_and_vase(MoveKind kind, double delta_z)
{
    const bool outer_extrusion = kind == MoveKind::extrude && m_role == uint8_t(ExtrusionKind::OuterWall);
    const ToolpathMove *last = m_result.toolpath_moves.empty() ? nullptr : &m_result.toolpath_moves.back();
    Vector3f p = Vector3f::Zero();
    if (last != nullptr) {
        const Vector3f &off = m_extruder < m_nozzle_offsets.size() ? m_nozzle_offsets[m_extruder] : Vector3f::Zero();
        p = last->xyz - off - Vector3f(float(m_plate_offset_x), float(m_plate_offset_y), 0.f);
    }
    if (m_seam_active) {
        if (outer_extrusion) {
            if (!m_seam_first_vertex)
                m_seam_first_vertex = p;
            else if (m_layers_from_tags && p.z() > m_seam_first_vertex->z())
                m_seam_first_vertex = p;
        } else if (!(kind == MoveKind::extrude && m_role == uint8_t(ExtrusionKind::OverhangWall)) &&
                   m_seam_first_vertex) {
            if ((p - *m_seam_first_vertex).squaredNorm() < seam_distance_sq) {
                const Vector3f mid = 0.5f * (p + *m_seam_first_vertex);
                const std::array<double, 4> saved = m_pos_end;
                m_pos_end[0] = double(mid.x());
                m_pos_end[1] = double(mid.y());
                m_pos_end[2] = double(mid.z()) + double(m_z_offset);
                store_move(MoveKind::seam, PathShape::plain);
                for (size_t a = 0; a < 4; ++a)
                    m_pos_end[a] = double(float(saved[a]));
            }
            m_seam_active = false;
            m_seam_first_vertex.reset();
        }
    } else if (outer_extrusion) {
        m_seam_active = true;
        m_seam_first_vertex = p;
    }

    if (m_layers_from_tags && !m_result.vase_layers.empty()) {
        if (kind == MoveKind::extrude && delta_z >= 0.) {
            VaseLayer &layer = m_result.vase_layers.back();
            const float z = float(m_pos_end[2]);
            layer.top_z = layer.top_z == FLT_MAX ? z : std::max(layer.top_z, z);
        }
        if (!m_result.toolpath_moves.empty()) {
            const int64_t k = int64_t(m_result.toolpath_moves.size()) - int64_t(m_seam_move_count) - 1;
            m_result.vase_layers.back().last_move = uint64_t(std::max<int64_t>(0, k));
        }
    }
}

void GCodeProcessor::handle_straight_move(const GCodeReader::GCodeLine &line)
{
    float radius = 0.f;
    const float area = filament_area(radius);
    ++m_move_counter;
    m_timing.limits_for_all_modes = true;
    for (size_t a = 0; a < 4; ++a)
        m_pos_end[a] = target_coordinate(a, line);
    if (line.has_axis(GCodeReader::F))
        m_current_speed = line.axis_value(GCodeReader::F) * per_minute;
    std::array<double, 4> d{};
    double largest = 0.;
    for (size_t a = 0; a < 4; ++a) {
        d[a] = m_pos_end[a] - m_pos_start[a];
        largest = std::max(largest, std::abs(d[a]));
    }
    if (largest == 0.)
        return;
    const bool xy = d[0] != 0. || d[1] != 0.;
    const bool xyz = xy || d[2] != 0.;
    MoveKind kind = MoveKind::none;
    if (m_in_wipe)
        kind = MoveKind::wipe;
    else if (d[3] < 0.)
        kind = xyz ? MoveKind::travel : MoveKind::retract;
    else if (d[3] > 0.)
        kind = xy ? MoveKind::extrude : (d[2] == 0. ? MoveKind::unretract : MoveKind::travel);
    else
        kind = xyz ? MoveKind::travel : MoveKind::none;

    if (kind == MoveKind::extrude)
        account_extrusion(d[3], float(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])), area, radius);
    if (kind == MoveKind::unretract && m_in_flush) {
        const float vf = area * float(d[3]);
        if (m_flush_volume_left > vf) {
            m_usage.add_flush_volume(m_previous_extruder, vf);
            m_flush_volume_left -= vf;
        } else {
            m_usage.add_flush_volume(m_previous_extruder, m_flush_volume_left);
            m_usage.add_flush_volume(m_extruder, vf - m_flush_volume_left);
            m_flush_volume_left = 0.f;
        }
    }

    TimedMove move;
    move.kind = kind;
    const float xyz_len = float(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    move.length = xyz_len > 0.f ? xyz_len : float(std::abs(d[3]));
    move.delta = d;
    if (xyz) {
        const Vector3f dir = Vector3f(float(d[0]), float(d[1]), float(d[2])).normalized();
        move.dir_in = dir;
        move.dir_out = dir;
    }
    time_move(move);
    track_seam_and_vase(kind, d[2]);
    m_path_shape = PathShape::plain;
    store_move(kind, PathShape::plain);
}

void GCodeProcessor::handle_firmware_retract(bool unretract)
{
    const GCodeConfig &opts = m_reader.gcode_options();
    const size_t i = m_extruder;
    const float length = float(list_value(opts.retraction_length.values, i, 0.));
    GCodeReader::GCodeLine line;
    if (unretract) {
        const float extra = float(list_value(opts.retract_restart_extra.values, i, 0.));
        line.set_axis_value(GCodeReader::E, length + extra, 3);
        line.set_axis_value(GCodeReader::F, float(list_value(opts.deretraction_speed.values, i, 0.)) * 60.f, 3);
    } else {
        line.set_axis_value(GCodeReader::E, -length, 3);
        line.set_axis_value(GCodeReader::F, float(list_value(opts.retraction_speed.values, i, 0.)) * 60.f, 3);
    }
    handle_straight_move(line);
}

void GCodeProcessor::handle_home(const GCodeReader::GCodeLine &line)
{
    std::string text(line.command());
    const bool x = line.has_letter('X');
    const bool y = line.has_letter('Y');
    const bool z = line.has_letter('Z');
    if (x)
        text += " X0";
    if (y)
        text += " Y0";
    if (z)
        text += " Z0";
    if (!x && !y && !z)
        text += " X0  Y0  Z0";
    GCodeReader reader;
    GCodeReader::GCodeLine home;
    reader.parse_line(text.data(), text.data() + text.size(), home);
    handle_straight_move(home);
}

void GCodeProcessor::compute_arc_points(const Vector3d &s, const Vector3d &e, const Vector3d &c, bool ccw)
{
    m_arc_points.clear();
    const double r = std::hypot(s.x() - c.x(), s.y() - c.y());
    const double tol = double(arc_chord_tolerance_mm);
    if (!(r > tol) || !std::isfinite(r))
        return;
    double step = 2. * std::acos((r - tol) / r);
    const Vector2d u(s.x() - c.x(), s.y() - c.y());
    const Vector2d v(e.x() - c.x(), e.y() - c.y());
    double sweep = 0.;
    if (std::hypot(s.x() - e.x(), s.y() - e.y()) < arc_same_point_mm) {
        sweep = 2. * pi_d;
    } else {
        const double theta = std::atan2(u.x() * v.y() - u.y() * v.x(), u.dot(v));
        sweep = ccw ? (theta < 0. ? theta + 2. * pi_d : theta) : (theta < 0. ? -theta : 2. * pi_d - theta);
    }
    // Huge radii make the step vanish: cap the count and widen the step so the
    // points still span the whole arc.
    double g = step > 0. ? sweep / step : double(max_arc_points) + 1.;
    if (!(g <= double(max_arc_points))) {
        g = double(max_arc_points);
        step = sweep / g;
    }
    const size_t n = size_t(std::floor(g));
    if (n < 1)
        return;
    const double z_step = g < 1. ? e.z() - s.z() : (e.z() - s.z()) / g;
    m_arc_points.reserve(n);
    for (size_t k = 1; k <= n; ++k) {
        const double alpha = (ccw ? 1. : -1.) * double(k) * step;
        const double ca = std::cos(alpha);
        const double sa = std::sin(alpha);
        m_arc_points.emplace_back(float(c.x() + u.x() * ca - u.y() * sa), float(c.y() + u.x() * sa + u.y() * ca),
                                  float(s.z() + double(k) * z_step));
    }
}

void GCodeProcessor::handle_arc_move(const GCodeReader::GCodeLine &line)
{
    float radius = 0.f;
    const float area = filament_area(radius);
    ++m_move_counter;
    m_timing.limits_for_all_modes = true;
    for (size_t a = 0; a < 4; ++a)
        m_pos_end[a] = target_coordinate(a, line);
    if (!line.has_axis(GCodeReader::I) && !line.has_axis(GCodeReader::J))
        return;
    const bool has_p = line.has_axis(GCodeReader::P);
    const float p_value = line.axis_value(GCodeReader::P);
    if (has_p && !(m_pos_start[0] == m_pos_end[0] && m_pos_start[1] == m_pos_end[1] && saturating_int(p_value) == 1))
        return;
    const Vector3d centre(target_coordinate(GCodeReader::I, line), target_coordinate(GCodeReader::J, line),
                          m_pos_start[2]);
    m_arc_centre = centre.cast<float>();
    const bool ccw = line.command().substr(1) != "2";
    m_path_shape = ccw ? PathShape::arc_ccw : PathShape::arc_cw;
    const Vector3d start(m_pos_start[0], m_pos_start[1], m_pos_start[2]);
    const Vector3d end(m_pos_end[0], m_pos_end[1], m_pos_end[2]);
    const Vector2d u(start.x() - centre.x(), start.y() - centre.y());
    const Vector2d v(end.x() - centre.x(), end.y() - centre.y());
    double xy_length = 0.;
    if (has_p) {
        xy_length = 2. * pi_d * u.norm();
    } else {
        double sweep = 0.;
        if ((end - start).head<2>().norm() < arc_same_point_mm) {
            sweep = 2. * pi_d;
        } else {
            const double theta = std::atan2(u.x() * v.y() - u.y() * v.x(), u.dot(v));
            sweep = ccw ? (theta < 0. ? theta + 2. * pi_d : theta) : (theta < 0. ? -theta : 2. * pi_d - theta);
        }
        xy_length = u.norm() * sweep;
    }
    compute_arc_points(start, end, centre, ccw);
    auto tangent = [ccw](const Vector2d &r) -> Vector3f {
        const double n = r.norm();
        if (n == 0.)
            return Vector3f::Zero();
        return ccw ? Vector3f(float(-r.y() / n), float(r.x() / n), 0.f)
                   : Vector3f(float(r.y() / n), float(-r.x() / n), 0.f);
    };
    if (line.has_axis(GCodeReader::F))
        m_current_speed = line.axis_value(GCodeReader::F) * per_minute;
    std::array<double, 4> d{};
    for (size_t a = 0; a < 4; ++a)
        d[a] = m_pos_end[a] - m_pos_start[a];
    if (xy_length == 0. && d[2] == 0.)
        return;
    if (!std::isfinite(xy_length))
        return;
    const MoveKind kind = float(d[3]) != 0.f ? MoveKind::extrude : MoveKind::travel;
    const float helix = float(std::sqrt(xy_length * xy_length + d[2] * d[2]));
    m_move_length = helix;
    if (kind == MoveKind::extrude)
        account_extrusion(d[3], helix, area, radius);
    TimedMove move;
    move.kind = kind;
    move.length = helix;
    move.delta = d;
    move.is_arc = true;
    move.arc_xy_length = float(xy_length);
    move.arc_radius = float(u.norm());
    move.dir_in = tangent(u);
    move.dir_out = tangent(v);
    time_move(move);
    track_seam_and_vase(kind, d[2]);
    store_move(kind, m_path_shape);
}

void GCodeProcessor::store_move(MoveKind kind, PathShape shape)
{
    if (kind == MoveKind::color_change || kind == MoveKind::pause_print || kind == MoveKind::custom_gcode)
        m_stored_line_number = m_line_number + 1;
    else if (kind != MoveKind::seam)
        m_stored_line_number = m_line_number;
    const Vector3f off = m_extruder < m_nozzle_offsets.size() ? m_nozzle_offsets[m_extruder] : Vector3f::Zero();
    auto to_result = [&](double x, double y, double z) {
        return Vector3f(float(x + m_plate_offset_x) + off.x(), float(y + m_plate_offset_y) + off.y(),
                        float(z) + off.z());
    };
    if (shape == PathShape::arc_cw || shape == PathShape::arc_ccw)
        for (Vector3f &p : m_arc_points)
            p = to_result(double(p.x()), double(p.y()), double(p.z()));
    ToolpathMove m;
    m.line = m_stored_line_number;
    m.kind = kind;
    m.role = m_role;
    m.extruder = m_extruder;
    m.colour_slot = m_colour_slot;
    const double z = m_in_start_gcode ? double(m_initial_layer_z) : m_pos_end[2] - double(m_z_offset);
    m.xyz = to_result(m_pos_end[0], m_pos_end[1], z);
    m.e_delta = float(m_pos_end[3] - m_pos_start[3]);
    m.speed = m_current_speed;
    m.line_width = m_line_width;
    m.line_height = m_layer_thickness;
    m.volume_per_mm = m_volume_per_mm;
    m.length = m_move_length;
    m.fan_percent = m_fan_percent;
    m.nozzle_temp = m_extruder < m_nozzle_temp.size() ? m_nozzle_temp[m_extruder] : 0.f;
    m.store_index = uint32_t(m_result.toolpath_moves.size());
    m.layer_time = float(m_layer_index);
    m.path_shape = shape;
    if (shape == PathShape::arc_cw || shape == PathShape::arc_ccw) {
        m.arc_centre = to_result(double(m_arc_centre.x()), double(m_arc_centre.y()), double(m_arc_centre.z()));
        m.arc_points = m_arc_points;
    }
    m_result.toolpath_moves.push_back(std::move(m));
    if (kind == MoveKind::seam)
        ++m_seam_move_count;
    if (kind == MoveKind::color_change || kind == MoveKind::pause_print)
        for (ModeTimer &t : m_timing.mode_timers)
            if (t.enabled)
                t.stop_marks.push_back({m_move_counter, 0.f});
}

void GCodeProcessor::arm_z_fixer()
{
    m_z_fix_move = m_result.toolpath_moves.empty() ? std::optional<size_t>()
                                                   : std::optional<size_t>(m_result.toolpath_moves.size() - 1);
    m_z_fix_event =
        m_result.events.empty() ? std::optional<size_t>() : std::optional<size_t>(m_result.events.size() - 1);
}

void GCodeProcessor::apply_z_fixer(float height)
{
    if (!m_z_fix_move || !m_z_fix_event)
        return;
    auto &moves = m_result.toolpath_moves;
    const size_t idx = *m_z_fix_move;
    const size_t ev = *m_z_fix_event;
    m_z_fix_move.reset();
    m_z_fix_event.reset();
    if (idx >= moves.size() || ev >= m_result.events.size())
        return;
    ToolpathMove moved = moves[idx];
    moved.xyz = moves.back().xyz;
    moved.line_height = height;
    moves.erase(moves.begin() + std::ptrdiff_t(idx));
    moves.push_back(std::move(moved));
    m_result.events[ev].print_z = double(moves.back().xyz.z());
}

void GCodeProcessor::settle_all(float extra_seconds)
{
    for (ModeTimer &t : m_timing.mode_timers)
        t.settle(0, extra_seconds);
}

void GCodeProcessor::close_event_segment(uint32_t kind)
{
    for (ModeTimer &t : m_timing.mode_timers) {
        if (!t.enabled)
            continue;
        t.segment_times_wanted = true;
        t.settle(0, 0.f);
        if (t.segment_elapsed != 0.f) {
            t.segment_times.emplace_back(kind, t.segment_elapsed);
            t.segment_elapsed = 0.f;
        }
    }
}

// ---------------------------------------------------------------------------
// Machine settings and tools
// ---------------------------------------------------------------------------

namespace {
// Writes index 0 and, for all modes, index 1 of a limit list, never extending it.
void write_limit(std::vector<double> &list, double value, bool all_modes)
{
    if (!list.empty())
        list[0] = value;
    if (all_modes && list.size() >= 2)
        list[1] = value;
}
} // namespace

void GCodeProcessor::handle_temperature_or_fan(std::string_view cmd, const GCodeReader::GCodeLine &line)
{
    float s = 0.f;
    float value = 0.f;
    if (cmd == "104") {
        if (line.letter_value('S', s) && m_extruder < m_nozzle_temp.size())
            m_nozzle_temp[m_extruder] = s;
    } else if (cmd == "109") {
        if (line.letter_value('R', value)) {
            float t = 0.f;
            if (line.letter_value('T', t)) {
                if (t >= 0.f && t < float(m_nozzle_temp.size()))
                    m_nozzle_temp[size_t(t)] = value;
            } else if (m_extruder < m_nozzle_temp.size()) {
                m_nozzle_temp[m_extruder] = value;
            }
        } else if (line.letter_value('S', s) && m_extruder < m_nozzle_temp.size()) {
            m_nozzle_temp[m_extruder] = s;
        }
    } else if (cmd == "140" || cmd == "190") {
        if (line.letter_value('S', s))
            m_max_bed_temp_seen = std::max(m_max_bed_temp_seen, saturating_int(double(s)));
    } else if (cmd == "191") {
        if (line.letter_value('S', s) && s > chamber_wait_threshold)
            settle_all(chamber_heating_seconds);
    } else if (cmd == "106") {
        if (line.has_letter('P') && line.axis_value(GCodeReader::P) != 1.f)
            return;
        m_fan_percent = line.letter_value('S', s) ? s * fan_byte_to_percent : 100.f;
    } else if (cmd == "107") {
        m_fan_percent = 0.f;
    } else if (cmd == "221") {
        float t = 0.f;
        if (line.letter_value('S', s) && !line.letter_value('T', t))
            for (ModeTimer &timer : m_timing.mode_timers)
                timer.extrusion_factor = s * 0.01f;
    }
}

void GCodeProcessor::handle_max_acceleration(const GCodeReader::GCodeLine &line)
{
    const float f =
        (m_length_unit == LengthUnit::inches && m_flavor != gcfRepRapSprinter && m_flavor != gcfRepRapFirmware)
            ? inch_mm
            : 1.f;
    MachineEnvelopeConfig &l = m_timing.limits;
    const bool all = m_timing.limits_for_all_modes;
    std::vector<double> *lists[] = {&l.machine_max_acceleration_x.values, &l.machine_max_acceleration_y.values,
                                    &l.machine_max_acceleration_z.values, &l.machine_max_acceleration_e.values};
    for (size_t a = 0; a < 4; ++a)
        if (line.has_axis(GCodeReader::Axis(a)))
            write_limit(*lists[a], double(f * line.axis_value(GCodeReader::Axis(a))), all);
}

void GCodeProcessor::handle_max_speed(const GCodeReader::GCodeLine &line)
{
    const bool per_second = m_flavor == gcfMarlinLegacy || m_flavor == gcfKlipper || m_flavor == gcfMarlinFirmware ||
                            m_flavor == gcfSmoothie;
    const float f = per_second ? 1.f : per_minute;
    MachineEnvelopeConfig &l = m_timing.limits;
    const bool all = m_timing.limits_for_all_modes;
    std::vector<double> *lists[] = {&l.machine_max_speed_x.values, &l.machine_max_speed_y.values,
                                    &l.machine_max_speed_z.values, &l.machine_max_speed_e.values};
    for (size_t a = 0; a < 4; ++a)
        if (line.has_axis(GCodeReader::Axis(a)))
            write_limit(*lists[a], double(f * line.axis_value(GCodeReader::Axis(a))), all);
}

void GCodeProcessor::set_mode_acceleration(size_t mode, float value)
{
    if (mode >= estimate_mode_count)
        return;
    ModeTimer &t = m_timing.mode_timers[mode];
    t.acceleration = t.max_acceleration != 0.f ? std::min(value, t.max_acceleration) : value;
}
void GCodeProcessor::set_mode_retract_acceleration(size_t mode, float value)
{
    if (mode >= estimate_mode_count)
        return;
    ModeTimer &t = m_timing.mode_timers[mode];
    t.retract_acceleration = t.max_retract_acceleration != 0.f ? std::min(value, t.max_retract_acceleration) : value;
}
void GCodeProcessor::set_mode_travel_acceleration(size_t mode, float value)
{
    if (mode >= estimate_mode_count)
        return;
    ModeTimer &t = m_timing.mode_timers[mode];
    t.travel_acceleration = t.max_travel_acceleration != 0.f ? std::min(value, t.max_travel_acceleration) : value;
}

void GCodeProcessor::handle_acceleration(const GCodeReader::GCodeLine &line)
{
    const size_t modes = m_timing.limits_for_all_modes ? 2 : 1;
    float s = 0.f;
    float t = 0.f;
    float p = 0.f;
    float r = 0.f;
    for (size_t mode = 0; mode < modes; ++mode) {
        if (line.letter_value('S', s)) {
            set_mode_acceleration(mode, s);
            set_mode_travel_acceleration(mode, s);
            if (line.letter_value('T', t))
                set_mode_retract_acceleration(mode, t);
        } else {
            if (line.letter_value('P', p))
                set_mode_acceleration(mode, p);
            if (line.letter_value('R', r))
                set_mode_retract_acceleration(mode, r);
            if (line.letter_value('T', t))
                set_mode_travel_acceleration(mode, t);
        }
    }
}

void GCodeProcessor::handle_jerk(const GCodeReader::GCodeLine &line)
{
    MachineEnvelopeConfig &l = m_timing.limits;
    const bool all = m_timing.limits_for_all_modes;
    if (line.has_axis(GCodeReader::X)) {
        write_limit(l.machine_max_jerk_x.values, double(line.axis_value(GCodeReader::X)), all);
        write_limit(l.machine_max_jerk_y.values, double(line.axis_value(GCodeReader::X)), all);
    }
    if (line.has_axis(GCodeReader::Y))
        write_limit(l.machine_max_jerk_y.values, double(line.axis_value(GCodeReader::Y)), all);
    if (line.has_axis(GCodeReader::Z))
        write_limit(l.machine_max_jerk_z.values, double(line.axis_value(GCodeReader::Z)), all);
    if (line.has_axis(GCodeReader::E))
        write_limit(l.machine_max_jerk_e.values, double(line.axis_value(GCodeReader::E)), all);
    float v = 0.f;
    if (line.letter_value('S', v))
        write_limit(l.machine_min_extruding_rate.values, double(v), all);
    if (line.letter_value('T', v))
        write_limit(l.machine_min_travel_rate.values, double(v), all);
}

void GCodeProcessor::handle_jerk_per_minute(const GCodeReader::GCodeLine &line)
{
    MachineEnvelopeConfig &l = m_timing.limits;
    std::vector<double> *lists[] = {&l.machine_max_jerk_x.values, &l.machine_max_jerk_y.values,
                                    &l.machine_max_jerk_z.values, &l.machine_max_jerk_e.values};
    for (size_t a = 0; a < 4; ++a)
        if (line.has_axis(GCodeReader::Axis(a)))
            write_limit(*lists[a], double(line.axis_value(GCodeReader::Axis(a)) * per_minute), true);
}

void GCodeProcessor::handle_velocity_limit(const GCodeReader::GCodeLine &line)
{
    static const std::regex corner(R"(\sSQUARE_CORNER_VELOCITY\s*=\s*([0-9]*\.*[0-9]*))");
    static const std::regex accel(R"(\sACCEL\s*=\s*([0-9]*\.*[0-9]*))");
    static const std::regex velocity(R"(\sVELOCITY\s*=\s*([0-9]*\.*[0-9]*))");
    auto value_of = [](const std::string &capture) {
        float v = 0.f;
        double d = 0.;
        const size_t used = parse_gcode_number(capture.data(), capture.data() + capture.size(), d);
        if (used > 0)
            v = float(d);
        return v;
    };
    MachineEnvelopeConfig &l = m_timing.limits;
    std::smatch m;
    const std::string &raw = line.text();
    if (std::regex_search(raw, m, corner)) {
        const float v = value_of(m[1].str());
        write_limit(l.machine_max_jerk_x.values, double(v), true);
        write_limit(l.machine_max_jerk_y.values, double(v), true);
    }
    if (std::regex_search(raw, m, accel)) {
        const float v = value_of(m[1].str());
        for (size_t mode = 0; mode < estimate_mode_count; ++mode) {
            set_mode_acceleration(mode, v);
            set_mode_travel_acceleration(mode, v);
        }
    }
    if (std::regex_search(raw, m, velocity)) {
        const float v = value_of(m[1].str());
        write_limit(l.machine_max_speed_x.values, double(v), true);
        write_limit(l.machine_max_speed_y.values, double(v), true);
    }
}

void GCodeProcessor::handle_tool_command(std::string_view word)
{
    if (word.size() < 2 || word[1] < '0' || word[1] > '9')
        return;
    uint64_t n = 0;
    for (size_t i = 1; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
        n = n * 10 + uint64_t(word[i] - '0');
        if (n > std::numeric_limits<uint32_t>::max()) {
            n = 0;
            // A number too large for 32 bits reads as 0; skip its remaining digits.
            break;
        }
    }
    const std::string shown(word.substr(0, max_reported_word));
    if (n > max_tool_number) {
        const bool marlin = m_flavor == gcfMarlinLegacy || m_flavor == gcfMarlinFirmware;
        const bool reprap = m_flavor == gcfRepRapFirmware || m_flavor == gcfRepRapSprinter;
        if ((marlin && (n == 255 || n == 1000 || n == 1100)) || (reprap && n == 4294967295ULL))
            return;
        BOOST_LOG_TRIVIAL(error) << "Invalid T command (" << shown << ").";
        return;
    }
    if (n == m_extruder)
        return;
    if (n < m_result.filament_count) {
        m_previous_extruder = m_extruder;
        m_usage.flush_model(m_extruder);
        m_usage.flush_support(m_extruder);
        m_usage.flush_total(m_extruder);
        m_flush_volume_left = m_nozzle_volume;
        m_extruder = uint8_t(n);
        if (n < m_colour_slot_of_extruder.size())
            m_colour_slot = m_colour_slot_of_extruder[n];
        m_result.lock();
        ++m_result.estimates.filament_change_count;
        m_result.unlock();
        const float extra = m_timing.filament_load_time + m_timing.tool_change_time +
                            (m_timing.extruder_unloaded ? 0.f : m_timing.filament_unload_time);
        m_timing.extruder_unloaded = false;
        settle_all(extra);
    } else {
        BOOST_LOG_TRIVIAL(error) << "Invalid T command (" << shown << ").";
    }
    store_move(MoveKind::tool_change, PathShape::plain);
}

void GCodeProcessor::handle_tool_via_letter(const GCodeReader::GCodeLine &line)
{
    const std::string &raw = line.text();
    const size_t t = raw.find('T');
    if (t == std::string::npos)
        return;
    size_t end = raw.find_first_of("\r\n", t);
    handle_tool_command(std::string_view(raw).substr(t, end == std::string::npos ? std::string::npos : end - t));
}

// ---------------------------------------------------------------------------
// Comment tags
// ---------------------------------------------------------------------------

void GCodeProcessor::handle_comment(std::string_view c, bool producer_tags)
{
    const auto tag = [this](TagId id) -> const std::string & { return reserved_tag(id, m_tag_style); };
    const auto current_diameter = [this]() {
        const auto &d = m_result.diameter_per_filament;
        return d.empty() ? 1.75f : (m_extruder < d.size() ? d[m_extruder] : d.back());
    };
    const auto current_density = [this]() {
        const auto &d = m_result.density_per_filament;
        return d.empty() ? 1.245f : (m_extruder < d.size() ? d[m_extruder] : d.back());
    };
    if (begins_with(c, tag(TagId::extrusion_kind))) {
        const uint8_t r = uint8_t(extrusion_role_from_name(std::string(c.substr(tag(TagId::extrusion_kind).size()))));
        m_usage.flush_role(m_role, double(current_diameter()), double(current_density()));
        m_role = r;
        if (r == uint8_t(ExtrusionKind::OuterWall) && !m_seam_active) {
            m_seam_active = true;
            m_seam_first_vertex.reset();
        }
        m_in_start_gcode = r == uint8_t(ExtrusionKind::Custom) && m_move_counter == 0;
        return;
    }
    if (begins_with(c, tag(TagId::wipe_begin))) {
        m_in_wipe = true;
        return;
    }
    if (begins_with(c, tag(TagId::wipe_finish))) {
        m_in_wipe = false;
        return;
    }
    if (begins_with(c, tag(TagId::wipe_tower_begin))) {
        m_in_wipe_tower = true;
        return;
    }
    if (begins_with(c, tag(TagId::wipe_tower_finish))) {
        m_in_wipe_tower = false;
        m_usage.flush_wipe_tower(m_extruder);
        return;
    }
    if (begins_with(c, flush_start_tag)) {
        m_in_flush = true;
        return;
    }
    if (begins_with(c, flush_end_tag)) {
        m_in_flush = false;
        return;
    }
    if (begins_with(c, external_purge_tag)) {
        static const std::regex decimal(R"(\d+\.\d+)");
        std::match_results<std::string_view::const_iterator> m;
        if (std::regex_search(c.begin(), c.end(), m, decimal)) {
            float length = 0.f;
            if (parse_whole_number(std::string_view(&*m[0].first, size_t(m[0].length())), length)) {
                const float r = 0.5f * current_diameter();
                m_usage.add_flush_volume(m_extruder, double(length * pi_f * r * r));
            }
        }
        return;
    }
    if (!producer_tags || m_producer_kind == ProducerKind::own_family) {
        if (begins_with(c, tag(TagId::layer_height_value))) {
            float v = 0.f;
            if (parse_whole_number(c.substr(tag(TagId::layer_height_value).size()), v))
                m_height_override = v;
            else
                BOOST_LOG_TRIVIAL(error) << "GCodeProcessor encountered an invalid value for Height (" << c << ").";
            return;
        }
        if (begins_with(c, tag(TagId::line_width_value))) {
            float v = 0.f;
            if (parse_whole_number(c.substr(tag(TagId::line_width_value).size()), v))
                m_width_override = v;
            else
                BOOST_LOG_TRIVIAL(error) << "GCodeProcessor encountered an invalid value for Width (" << c << ").";
            return;
        }
        if (m_manual_filament_change && begins_with(c, tag(TagId::manual_tool_change))) {
            const std::string_view rest = c.substr(tag(TagId::manual_tool_change).size());
            if (!rest.empty() && rest[0] == 'T')
                handle_tool_command(rest);
            return;
        }
    }
    if (begins_with(c, tag(TagId::colour_change))) {
        handle_colour_change_tag(c);
        return;
    }
    if (c == tag(TagId::pause)) {
        store_move(MoveKind::pause_print, PathShape::plain);
        m_result.events.push_back({m_pos_end[2], 1, int32_t(m_extruder) + 1, std::string(), std::string()});
        arm_z_fixer();
        close_event_segment(1);
        return;
    }
    if (c == tag(TagId::custom_block)) {
        store_move(MoveKind::custom_gcode, PathShape::plain);
        m_result.events.push_back({m_pos_end[2], 4, int32_t(m_extruder) + 1, std::string(), std::string()});
        arm_z_fixer();
        return;
    }
    if (c == tag(TagId::layer_change)) {
        ++m_layer_index;
        if (m_layers_from_tags) {
            if (m_result.toolpath_moves.empty() || m_result.vase_layers.empty()) {
                m_result.vase_layers.push_back({FLT_MAX, 0, 0});
            } else {
                const int64_t k =
                    std::max<int64_t>(0, int64_t(m_result.toolpath_moves.size()) - int64_t(m_seam_move_count) - 1);
                m_result.vase_layers.back().last_move = uint64_t(k);
                m_result.vase_layers.push_back({FLT_MAX, uint64_t(k), uint64_t(k)});
            }
        }
    }
}

void GCodeProcessor::handle_colour_change_tag(std::string_view c)
{
    std::vector<std::string_view> tokens;
    size_t start = 0;
    for (;;) {
        const size_t comma = c.find(',', start);
        tokens.push_back(c.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    long long d = 0;
    if (tokens.size() >= 2 && !tokens[1].empty() && tokens[1][0] == 'T') {
        if (!parse_whole_int(tokens[1].substr(1), d) || d < 0 || d > 255) {
            BOOST_LOG_TRIVIAL(error) << "GCodeProcessor encountered an invalid value for Color_Change (" << c << ").";
            return;
        }
    }
    std::string colour;
    if (tokens.size() < 3) {
        colour = default_change_colours[m_default_colour_cursor];
        m_default_colour_cursor = (m_default_colour_cursor + 1) % default_change_colours.size();
    } else {
        colour = is_hex_colour(tokens[2]) ? std::string(tokens[2]) : std::string(fallback_change_colour);
    }
    const size_t extruder = size_t(d);
    if (extruder < m_colour_slot_of_extruder.size())
        m_colour_slot_of_extruder[extruder] = uint8_t(m_nozzle_offsets.size() + m_colour_slot_counter);
    m_colour_slot_counter = m_colour_slot_counter >= 254 ? 0 : uint8_t(m_colour_slot_counter + 1);
    if (extruder != m_extruder)
        return;
    if (extruder < m_colour_slot_of_extruder.size())
        m_colour_slot = m_colour_slot_of_extruder[extruder];
    store_move(MoveKind::color_change, PathShape::plain);
    m_result.events.push_back({m_pos_end[2], 0, int32_t(extruder) + 1, colour, std::string()});
    arm_z_fixer();
    close_event_segment(0);
    if (m_usage.colour_change_acc != 0.) {
        m_usage.colour_change_volumes.push_back(m_usage.colour_change_acc);
        m_usage.colour_change_acc = 0.;
    }
}

// ---------------------------------------------------------------------------
// Finishing, estimates, warnings
// ---------------------------------------------------------------------------

void GCodeProcessor::publish_mode_estimates(EstimateMode mode)
{
    ModeEstimates &out = m_result.estimates.modes[size_t(mode)];
    out.reset();
    const ModeTimer &t = m_timing.mode_timers[size_t(mode)];
    out.total_time = t.elapsed;
    out.start_stage_time = t.start_stage_seconds;
    float earlier = 0.f;
    for (const auto &[kind, seconds] : t.segment_times) {
        out.event_segment_times.push_back({uint8_t(kind), seconds, t.elapsed - earlier});
        earlier += seconds;
    }
    for (size_t k = 0; k < t.kind_seconds.size(); ++k)
        if (t.kind_seconds[k] > 0.f)
            out.move_kind_times.emplace_back(MoveKind(k), t.kind_seconds[k]);
    for (size_t r = 0; r < t.role_seconds.size(); ++r)
        if (t.role_seconds[r] > 0.f)
            out.role_times.emplace_back(uint8_t(r), t.role_seconds[r]);
    out.layer_times = t.layer_seconds;
}

void GCodeProcessor::finish(bool rewrite_output)
{
    for (ToolpathMove &m : m_result.toolpath_moves)
        if (m.kind == MoveKind::wipe) {
            m.line_width = wipe_line_size_mm;
            m.line_height = wipe_line_size_mm;
        }
    for (ModeTimer &t : m_timing.mode_timers) {
        t.settle(0, 0.f);
        if (t.segment_times_wanted && t.segment_elapsed != 0.f) {
            t.segment_times.emplace_back(0u, t.segment_elapsed);
            t.segment_elapsed = 0.f;
        }
    }
    if (m_usage.colour_change_acc != 0.) {
        m_usage.colour_change_volumes.push_back(m_usage.colour_change_acc);
        m_usage.colour_change_acc = 0.;
    }
    m_usage.flush_model(m_extruder);
    {
        const auto &d = m_result.diameter_per_filament;
        const auto &rho = m_result.density_per_filament;
        m_usage.flush_role(m_role, d.empty() ? 1.75 : double(m_extruder < d.size() ? d[m_extruder] : d.back()),
                           rho.empty() ? 1.245 : double(m_extruder < rho.size() ? rho[m_extruder] : rho.back()));
    }
    m_usage.flush_wipe_tower(m_extruder);
    m_usage.flush_support(m_extruder);
    m_usage.flush_total(m_extruder);

    publish_mode_estimates(EstimateMode::normal);
    if (m_timing.mode_timers[size_t(EstimateMode::silent)].enabled)
        publish_mode_estimates(EstimateMode::silent);
    else
        m_result.estimates.modes[size_t(EstimateMode::silent)].reset();
    PrintEstimates &est = m_result.estimates;
    est.colour_change_volumes = m_usage.colour_change_volumes;
    est.model_by_extruder = m_usage.model_by_extruder;
    est.wipe_tower_by_extruder = m_usage.wipe_tower_by_extruder;
    est.support_by_extruder = m_usage.support_by_extruder;
    est.flush_by_filament = m_usage.flush_by_filament;
    est.by_role = m_usage.by_role;
    est.total_by_extruder = m_usage.total_by_extruder;

    const ModeEstimates &normal = est.modes[size_t(EstimateMode::normal)];
    float custom_seconds = 0.f;
    for (const auto &[role, seconds] : normal.role_times)
        if (role == uint8_t(ExtrusionKind::Custom))
            custom_seconds = seconds;
    for (ToolpathMove &m : m_result.toolpath_moves) {
        const float stored = m.layer_time;
        const size_t layer = stored >= 1.f && stored < 4294967296.f ? size_t(stored) : 0;
        if (layer >= 1 && layer <= normal.layer_times.size()) {
            float t = normal.layer_times[layer - 1];
            if (layer == 1)
                t = std::max(0.f, t - custom_seconds);
            m.layer_time = t;
        } else {
            m.layer_time = 0.f;
        }
    }
    collect_warnings();
    if (rewrite_output)
        rewrite_output_file();
}

void GCodeProcessor::collect_warnings()
{
    auto &list = m_result.warning_list;
    list.clear();
    std::vector<size_t> used;
    for (const auto &entry : m_usage.total_by_extruder)
        used.push_back(entry.first);
    if (m_max_bed_temp_seen != 0 && !used.empty()) {
        std::vector<std::string> params;
        for (size_t e : used) {
            const auto &soft = m_result.softening_temp_per_filament;
            if (e < soft.size() && soft[e] != 0 && soft[e] <= m_max_bed_temp_seen)
                params.push_back(std::to_string(e));
        }
        if (!params.empty())
            list.push_back({1, "bed_temperature_too_high_than_filament", "1000C001", params});
    }
    // Hardness by nozzle material when the configuration gives none (HRC).
    int hrc = m_result.nozzle_hrc;
    if (hrc < 1) {
        // Undefined, hardened steel, stainless steel, brass.
        static constexpr std::array<int, 4> hrc_by_nozzle_type = {0, 55, 20, 2};
        hrc = m_result.nozzle_type >= 0 && size_t(m_result.nozzle_type) < hrc_by_nozzle_type.size()
                  ? hrc_by_nozzle_type[size_t(m_result.nozzle_type)]
                  : 0;
    }
    if (hrc != 0) {
        std::vector<std::string> params;
        for (size_t e : used) {
            const auto &req = m_result.min_nozzle_hrc_per_filament;
            if (e < req.size() && req[e] != 0 && req[e] > hrc)
                params.push_back(std::to_string(e));
        }
        if (!params.empty())
            list.push_back({1, "the_actual_nozzle_hrc_smaller_than_the_required_nozzle_hrc", "1000C002", params});
    }
    if (!m_result.classic_timelapse_supported)
        list.push_back({1, "not_support_traditional_timelapse", "1000C003", {}});
    if (m_result.timelapse_warning_bits & 1)
        list.push_back({1, "not_generate_timelapse", "1001C001", {}});
    if (m_result.timelapse_warning_bits & 2)
        list.push_back({1, "not_generate_timelapse", "1001C002", {}});
}

// ---------------------------------------------------------------------------
// Producer detection
// ---------------------------------------------------------------------------

void detect_producer_comment(GCodeReader &reader, const char *begin, const char *end, ProducerKind &kind)
{
    const char *p = begin;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p >= end || *p != ';')
        return;
    ++p;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    const char *q = end;
    while (q > p && (q[-1] == '\r' || q[-1] == '\n'))
        --q;
    const std::string_view comment(p, size_t(q - p));
    if (comment.empty())
        return;
    if (kind != ProducerKind::unknown) {
        if (comment.size() >= 16 && comment.find("CONFIG_BLOCK_END") != std::string_view::npos)
            reader.stop();
        return;
    }
    for (const ProducerText &row : producer_texts()) {
        if (comment.find(row.text) != std::string_view::npos) {
            kind = row.kind;
            reader.stop();
            return;
        }
    }
}

} // namespace Lamvex
