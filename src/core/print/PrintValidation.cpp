#include "core/print/PrintValidation.hpp"

#include <algorithm>
#include <boost/log/trivial.hpp>
#include <cmath>
#include <regex>
#include <sstream>

#include "core/clipping/ClipperUtils.hpp"
#include "core/geometry/BoundingBox.hpp"
#include "core/model/Translate.hpp"
#include "core/print/Print.hpp"
#include "core/slicing/Flow.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

// ---- small helpers ----

// The `idx`-th value of a per-filament list, its first value past the end,
// `fallback` for an empty list.
template<typename T> T value_at(const std::vector<T> &values, size_t idx, T fallback)
{
    if (values.empty())
        return fallback;
    return idx < values.size() ? values[idx] : values.front();
}

double nozzle_of(const Print &print, unsigned int filament)
{
    return value_at(print.config().nozzle_diameter.values, filament, 0.);
}

double filament_diameter_of(const Print &print, unsigned int filament)
{
    return value_at(print.config().filament_diameter.values, filament, 0.);
}

bool positive(double value) { return std::isfinite(value) && value > 0.; }

// Fills the placeholders of a translated text in order: "%1%", "%2%", ...,
// or "%s" / "%d" where the text uses those.
std::string fill(const char *text, const std::vector<std::string> &values)
{
    std::string out = translate_text(text);
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string numbered = "%" + std::to_string(i + 1) + "%";
        size_t pos = out.find(numbered);
        size_t len = numbered.size();
        if (pos == std::string::npos) {
            const size_t s = out.find("%s");
            const size_t d = out.find("%d");
            pos = std::min(s, d);
            len = 2;
        }
        if (pos == std::string::npos)
            break;
        out.replace(pos, len, values[i]);
    }
    return out;
}

ValidationIssue issue(std::string message, const ObjectBase *object = nullptr, std::string opt_key = std::string(),
                      ValidationIssueKind kind = ValidationIssueKind::General)
{
    ValidationIssue out;
    out.message = std::move(message);
    out.object = object;
    out.opt_key = std::move(opt_key);
    out.kind = kind;
    return out;
}

void warn(ValidationIssue *warning, const std::string &message, const std::string &opt_key = std::string())
{
    if (warning == nullptr)
        return;
    warning->message = message;
    if (!opt_key.empty())
        warning->opt_key = opt_key;
}

void sort_unique(std::vector<unsigned int> &values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

void translate_polygon(Polygon &polygon, const Point &by)
{
    for (Point &p : polygon.points)
        p += by;
}

Point scaled_point(const Vector2d &mm) { return Point(scaled(mm.x()), scaled(mm.y())); }

// The exclusion areas of the bed in print coordinates; degenerate ones dropped.
Polygons exclusion_areas(const Print &print, const PrintValidationContext &context)
{
    Polygons out;
    for (Polygon &p : bed_exclude_polygons(print.config()))
        if (p.points.size() >= 3 && std::abs(p.area()) > 0.) {
            translate_polygon(p, scaled_point(context.plate_origin));
            out.push_back(std::move(p));
        }
    return out;
}

bool polygons_meet(const Polygon &a, const Polygon &b) { return !polygons_intersection(a, b).empty(); }

bool meets_any(const Polygon &a, const Polygons &others)
{
    return std::any_of(others.begin(), others.end(), [&a](const Polygon &b) { return polygons_meet(a, b); });
}

// The footprint of one instance under its own rotation, scale and mirror,
// placed at its XY position (scaled units).
Polygon instance_footprint(const ModelObject &object, const ModelInstance &instance)
{
    Affine3d trafo = instance.transformation;
    const Vector3d offset = instance.get_offset();
    trafo.translation() = Vector3d(0., 0., offset.z());
    Polygon footprint = object.convex_hull_2d(trafo);
    translate_polygon(footprint, Point(scaled(offset.x()), scaled(offset.y())));
    return footprint;
}

// The report rule of the clearance checks: the first report names its object,
// later ones are appended on their own lines and the object is dropped.
void add_report(ValidationIssue &out, const std::string &report, const ObjectBase *object)
{
    if (out.message.empty()) {
        out.message = report;
        out.object = object;
    } else {
        out.message += "\n" + report;
        out.object = nullptr;
    }
}

// Every instance of the print in model order, its print order recorded as
// its 1-based place in that list.
std::vector<const PrintInstance *> sorted_print_instances(const Print &print)
{
    std::vector<std::pair<size_t, const PrintInstance *>> keyed;
    const ModelObjectPtrs &model_objects = print.model().objects;
    for (size_t i = 0; i < print.num_objects(); ++i) {
        const PrintObject *po = print.get_object(i);
        const auto it = std::find(model_objects.begin(), model_objects.end(), po->model_object());
        const size_t position = size_t(it - model_objects.begin());
        for (const PrintInstance &pi : po->instances())
            keyed.emplace_back(position, &pi);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<const PrintInstance *> out;
    int order = 0;
    for (const auto &k : keyed) {
        out.push_back(k.second);
        if (k.second->model_instance != nullptr)
            const_cast<ModelInstance *>(k.second->model_instance)->arrange_order = ++order;
    }
    return out;
}

// The resolved width of a line-width option against a nozzle; 0 stays 0
// (automatic).
double line_width_mm(const ConfigOptionFloatOrPercent &option, double nozzle)
{
    return option.percent ? option.value * nozzle / 100. : option.value;
}

// Line widths that are too thin for the layer or too wide for the nozzle.
// A width of 0 is the automatic width and always passes.
const char *check_line_width(const ConfigOptionFloatOrPercent &option, double layer_height, double nozzle_min,
                             double nozzle_max)
{
    const double a = line_width_mm(option, nozzle_min);
    if (a == 0.)
        return nullptr;
    if (layer_height >= a)
        return "Too small line width";
    const double b = line_width_mm(option, nozzle_max);
    if (b > max_line_width_nozzle_factor * nozzle_max)
        return "Too large line width";
    return nullptr;
}

// The region line-width options in the order they are checked.
struct RegionWidthKey
{
    const char *key;
    const ConfigOptionFloatOrPercent PrintRegionConfig::*member;
};
const std::vector<RegionWidthKey> &region_width_keys()
{
    static const std::vector<RegionWidthKey> keys = {
        {"inner_wall_line_width", &PrintRegionConfig::inner_wall_line_width},
        {"outer_wall_line_width", &PrintRegionConfig::outer_wall_line_width},
        {"sparse_infill_line_width", &PrintRegionConfig::sparse_infill_line_width},
        {"internal_solid_infill_line_width", &PrintRegionConfig::internal_solid_infill_line_width},
        {"top_surface_line_width", &PrintRegionConfig::top_surface_line_width},
        {"skin_infill_line_width", &PrintRegionConfig::skin_infill_line_width},
        {"skeleton_infill_line_width", &PrintRegionConfig::skeleton_infill_line_width},
    };
    return keys;
}

bool negative_width(const ConfigOptionFloatOrPercent &option)
{
    return !std::isfinite(option.value) || option.value < 0.;
}

// Settings that would make the G-code meaningless: a filament or nozzle that
// is not positive gives infinite or undefined extrusion amounts, a layer
// height that is not positive no layers, a negative line width no line.
ValidationIssue check_positive_settings(const Print &print, const std::vector<unsigned int> &extruders)
{
    const PrintConfig &config = print.config();
    for (unsigned int e : extruders) {
        if (!positive(filament_diameter_of(print, e))) {
            ValidationIssue out =
                issue(fill("Filament %1%: the filament diameter must be greater than zero.", {std::to_string(e + 1)}),
                      nullptr, "filament_diameter");
            out.params = {std::to_string(e + 1)};
            return out;
        }
        if (!positive(nozzle_of(print, e))) {
            ValidationIssue out =
                issue(fill("Filament %1%: the nozzle diameter must be greater than zero.", {std::to_string(e + 1)}),
                      nullptr, "nozzle_diameter");
            out.params = {std::to_string(e + 1)};
            return out;
        }
    }
    if (!positive(config.initial_layer_print_height.value))
        return issue(translate_text("The first layer height must be greater than zero."), nullptr,
                     "initial_layer_print_height");
    if (negative_width(config.initial_layer_line_width))
        return issue(translate_text("Line width must not be negative."), nullptr, "initial_layer_line_width");
    for (size_t i = 0; i < print.num_objects(); ++i) {
        const PrintObject *po = print.get_object(i);
        if (!positive(po->config().layer_height.value))
            return issue(translate_text("Layer height must be greater than zero."), po, "layer_height");
        if (negative_width(po->config().line_width))
            return issue(translate_text("Line width must not be negative."), po, "line_width");
        if (negative_width(po->config().support_line_width))
            return issue(translate_text("Line width must not be negative."), po, "support_line_width");
        for (const RegionWidthKey &k : region_width_keys())
            for (size_t r = 0; r < po->num_regions(); ++r)
                if (negative_width(po->region(r).config().*k.member))
                    return issue(translate_text("Line width must not be negative."), po, k.key);
    }
    return ValidationIssue();
}

// The top and the bottom of an object's last layer (mm): the sliced layers
// when there are some, else the object's height.
std::pair<double, double> last_layer_bounds(const PrintObject &object)
{
    if (object.layer_count() > 0) {
        const Layer *top = object.get_layer(object.layer_count() - 1);
        return {top->print_z - top->height, top->print_z};
    }
    const double top = object.max_z() * SCALE_UNIT_MM();
    return {std::max(0., top - object.config().layer_height.value), top};
}

// Regions whose walls can be printed as one: their wall settings agree.
bool regions_wall_compatible(const PrintRegion &a, const PrintRegion &b)
{
    static const char *const keys[] = {
        "wall_loops",       "wall_filament",   "inner_wall_line_width", "outer_wall_line_width",
        "inner_wall_speed", "outer_wall_speed"};
    for (const char *key : keys) {
        const ConfigOption *oa = a.config().option(key);
        const ConfigOption *ob = b.config().option(key);
        if ((oa == nullptr) != (ob == nullptr) || (oa != nullptr && oa->serialize() != ob->serialize()))
            return false;
    }
    return true;
}

// A line that sets the extruder position to zero, with an optional comment.
bool contains_g92_e0(const std::string &gcode)
{
    static const std::regex pattern("^[ \\t]*[gG]92[ \\t]*[eE](0(\\.0*)?|\\.0+)[ \\t]*(;.*)?$");
    std::istringstream lines(gcode);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (std::regex_match(line, pattern))
            return true;
    }
    return false;
}

bool is_tree_support(SupportType type) { return type == stTreeAuto || type == stTree; }

// The painting state of facets that enforce supports.
constexpr int painted_support_enforcer_state = 1;

// A profile (pairs of Z and layer height) that only restates the plain
// layering: a first layer, then the layer height.
bool profile_has_fixed_layers(const std::vector<double> &profile, double first_layer_height, double layer_height)
{
    if (profile.size() != 4 && profile.size() != 8)
        return false;
    for (size_t k = 1; k < profile.size(); k += 2) {
        const double expected = k == 1 ? first_layer_height : layer_height;
        if (std::abs(profile[k] - expected) > validation_epsilon_mm)
            return false;
    }
    return true;
}

// Support warnings and the branch-diameter limits of organic trees.
ValidationIssue check_support_settings(const PrintObject &po, double nozzle_min, ValidationIssue *warning)
{
    const PrintObjectConfig &c = po.config();
    const SupportMaterialPattern pattern = c.support_base_pattern.value;
    if (is_tree_support(c.support_type.value)) {
        if (c.support_style.value != smsTreeOrganic && c.support_style.value != smsDefault)
            return ValidationIssue();
        if (pattern == smpLightning)
            warn(warning,
                 translate_text("The Lightning base pattern is not supported by this support type; Rectilinear "
                                "will be used instead."),
                 "support_base_pattern");
        else if (c.tree_support_wall_count.value > 1 && pattern != smpNone && pattern != smpDefault)
            warn(warning,
                 translate_text("For Organic supports, two walls are supported only with the Hollow/Default base "
                                "pattern."),
                 "support_base_pattern");
        const double w = std::min(line_width_mm(c.support_line_width, nozzle_min) > 0.
                                      ? line_width_mm(c.support_line_width, nozzle_min)
                                      : double(Flow::auto_width_for_role(FlowKind::Support, float(nozzle_min))),
                                  double(Flow::auto_width_for_role(FlowKind::SupportInterface, float(nozzle_min))));
        if (2. * w - validation_epsilon_mm > c.tree_support_branch_diameter_organic.value)
            return issue(translate_text("Organic support branch diameter must not be smaller than 2x support "
                                        "material extrusion width."),
                         &po, "tree_support_branch_diameter_organic");
        if (c.tree_support_tip_diameter.value > c.tree_support_branch_diameter_organic.value)
            return issue(translate_text("Organic support branch diameter must not be smaller than support tree tip "
                                        "diameter."),
                         &po, "tree_support_branch_diameter_organic");
        return ValidationIssue();
    }
    if (pattern == smpLightning)
        warn(warning,
             translate_text("The Lightning base pattern is not supported by this support type; Rectilinear will be "
                            "used instead."),
             "support_base_pattern");
    else if (pattern == smpNone)
        warn(warning,
             translate_text("The Hollow base pattern is not supported by this support type; Rectilinear will be "
                            "used instead."),
             "support_base_pattern");
    return ValidationIssue();
}

// The rules of one object: supports, layer heights against the nozzle and
// line widths.
ValidationIssue check_object(const Print &print, const PrintObject &po, double nozzle_min, double nozzle_max,
                             ValidationIssue *warning)
{
    const PrintObjectConfig &c = po.config();
    const bool has_support = object_has_support_material(c);
    if (has_support) {
        ValidationIssue out = check_support_settings(po, nozzle_min, warning);
        if (!out.empty())
            return out;
    } else {
        const ModelObject *mo = po.model_object();
        const bool enforcers = std::any_of(mo->volumes.begin(), mo->volumes.end(), [](const ModelVolume *v) {
            return v->type() == VolumeKind::SupportEnforcer ||
                   (v->is_model_part() && v->paint_supports.has_facets(painted_support_enforcer_state));
        });
        if (enforcers && warning != nullptr) {
            warn(warning, translate_text("Support enforcers are used but support is not enabled. Please enable "
                                         "support."));
            warning->object = &po;
        }
    }

    double first_layer_nozzle = nozzle_min;
    if (c.raft_layers.value > 0) {
        const int raft_filament =
            c.raft_layers.value == 1 ? c.support_interface_filament.value : c.support_filament.value;
        if (raft_filament != 0)
            first_layer_nozzle = nozzle_of(print, unsigned(std::max(raft_filament - 1, 0)));
    }
    if (print.config().initial_layer_print_height.value > first_layer_nozzle)
        return issue(translate_text("Layer height cannot exceed nozzle diameter."), &po, "initial_layer_print_height");
    if (c.layer_height.value > nozzle_min)
        return issue(translate_text("Layer height cannot exceed nozzle diameter."), &po, "layer_height");

    const double layer_height = c.layer_height.value;
    if (const char *m = check_line_width(c.line_width, layer_height, nozzle_min, nozzle_max))
        return issue(translate_text(m), &po, "line_width");
    if (has_support)
        if (const char *m = check_line_width(c.support_line_width, layer_height, nozzle_min, nozzle_max))
            return issue(translate_text(m), &po, "support_line_width");
    for (const RegionWidthKey &k : region_width_keys())
        for (size_t r = 0; r < po.num_regions(); ++r)
            if (const char *m = check_line_width(po.region(r).config().*k.member, layer_height, nozzle_min, nozzle_max))
                return issue(translate_text(m), &po, k.key);
    return ValidationIssue();
}

// The rules of a prime tower. No tower is built yet, so a print that needs one
// is refused after the checks that would refuse it anyway.
ValidationIssue check_wipe_tower(const Print &print, const std::vector<unsigned int> &extruders,
                                 ValidationIssue *warning)
{
    const PrintConfig &config = print.config();
    if (!extruders.empty()) {
        const unsigned int e0 = extruders.front();
        for (unsigned int e : extruders) {
            const double d0 = filament_diameter_of(print, e0);
            if (std::abs(nozzle_of(print, e) - nozzle_of(print, e0)) > validation_epsilon_mm ||
                std::abs(filament_diameter_of(print, e) - d0) / d0 > 0.1) {
                warn(warning,
                     translate_text("Different nozzle diameters and different filament diameters may not work well "
                                    "when the prime tower is enabled. It's very experimental, so please proceed "
                                    "with caution."),
                     "nozzle_diameter");
                break;
            }
        }
    }
    if (!config.use_relative_e_distances.value)
        return issue(translate_text("The Wipe Tower is currently only supported with the relative extruder "
                                    "addressing (use_relative_e_distances=1)."));
    if (config.ooze_prevention.value && config.single_extruder_multi_material.value)
        return issue(translate_text("Ooze prevention is only supported with the wipe tower when "
                                    "'single_extruder_multi_material' is off."));
    if (print.num_objects() > 1) {
        const PrintObjectConfig &first = print.get_object(0)->config();
        for (size_t i = 1; i < print.num_objects(); ++i) {
            const PrintObject *po = print.get_object(i);
            if (std::abs(po->config().layer_height.value - first.layer_height.value) > validation_epsilon_mm)
                return issue(translate_text("The prime tower requires that all objects have the same layer heights."),
                             po, "initial_layer_print_height");
            if (po->config().raft_layers.value != first.raft_layers.value)
                return issue(translate_text("The prime tower requires that all objects are printed over the same "
                                            "number of raft layers."),
                             po, "raft_layers");
        }
    }
    if (print_needs_wipe_tower(print))
        return issue(translate_text("A prime tower is needed to print several filaments on this plate, and this "
                                    "version cannot build one yet. Switch the prime tower off or print with one "
                                    "filament."),
                     nullptr, "enable_prime_tower");
    return ValidationIssue();
}

ValidationIssue check_layer_gcode(const Print &print)
{
    const PrintConfig &config = print.config();
    const bool before = contains_g92_e0(config.before_layer_change_gcode.value);
    const bool layer = contains_g92_e0(config.layer_change_gcode.value);
    const GCodeFlavor flavor = config.gcode_flavor.value;
    if (config.use_relative_e_distances.value) {
        if ((flavor == gcfMarlinLegacy || flavor == gcfMarlinFirmware) && !before && !layer)
            return issue(translate_text("Relative extruder addressing requires resetting the extruder position at "
                                        "each layer to prevent loss of floating point accuracy. Add \"G92 E0\" to "
                                        "layer_gcode."),
                         nullptr, "before_layer_change_gcode");
        return ValidationIssue();
    }
    if (before)
        return issue(translate_text("\"G92 E0\" was found in before_layer_gcode, which is incompatible with "
                                    "absolute extruder addressing."),
                     nullptr, "before_layer_change_gcode");
    if (layer)
        return issue(translate_text("\"G92 E0\" was found in layer_gcode, which is incompatible with absolute "
                                    "extruder addressing."),
                     nullptr, "layer_change_gcode");
    return ValidationIssue();
}

const ConfigOptionInts *bed_temperatures(const PrintConfig &config)
{
    const std::string key = bed_temperature_key(int(config.curr_bed_type.value));
    if (key.empty())
        return nullptr;
    return dynamic_cast<const ConfigOptionInts *>(config.option(key));
}

ValidationIssue check_bed_type(const Print &print, const PrintValidationContext &context,
                               const std::vector<unsigned int> &extruders)
{
    const ConfigOptionInts *temperatures = bed_temperatures(print.config());
    if (temperatures == nullptr)
        return ValidationIssue();
    const int bed_type = int(print.config().curr_bed_type.value);
    const ConfigOptionDef *def = print_config_def().get("curr_bed_type");
    if (def == nullptr || def->enum_name_map == nullptr)
        return ValidationIssue();
    std::string bed_name;
    for (const auto &entry : *def->enum_name_map)
        if (entry.second == bed_type)
            bed_name = translate_text(entry.first);
    for (unsigned int e : extruders)
        if (value_at(temperatures->values, e, 1) == 0) {
            const std::string plate = std::to_string(context.plate_index + 1);
            const std::string filament = std::to_string(e + 1);
            ValidationIssue out =
                issue(fill("Plate %d: %s does not support filament %s", {plate, bed_name, filament}) + "\n", nullptr,
                      std::string(), ValidationIssueKind::FilamentBedType);
            out.params = {plate, bed_name, filament};
            return out;
        }
    return ValidationIssue();
}

// The first of `keys` whose value in the default object configuration
// exceeds `limit`; empty when none does.
std::string first_key_over_limit(const ConfigBase &config, const std::vector<const char *> &keys, double limit)
{
    for (const char *key : keys)
        if (config.compute_float_value(key) > limit)
            return key;
    return std::string();
}

// Motion settings beyond what the printer accepts are capped when the G-code
// is written; the user is told which one. Only warnings.
void warn_motion_limits(const Print &print, ValidationIssue &warning)
{
    const PrintObjectConfig &object = print.default_object_config();
    const PrintConfig &config = print.config();
    const auto first = [](const ConfigOptionFloats &option) { return value_at(option.values, 0, 0.); };
    std::string key;
    if (object.compute_float_value("default_jerk") == 1. || object.compute_float_value("outer_wall_jerk") == 1. ||
        object.compute_float_value("inner_wall_jerk") == 1.) {
        key = object.compute_float_value("outer_wall_jerk") == 1.   ? "outer_wall_jerk"
              : object.compute_float_value("inner_wall_jerk") == 1. ? "inner_wall_jerk"
                                                                    : "default_jerk";
        warn(&warning, translate_text("Setting the jerk speed too low could lead to artifacts on curved surfaces"),
             key);
    } else if (object.compute_float_value("default_jerk") > 0.) {
        const double limit = std::min(first(config.machine_max_jerk_x), first(config.machine_max_jerk_y));
        key = first_key_over_limit(object,
                                   {"default_jerk", "outer_wall_jerk", "inner_wall_jerk", "infill_jerk",
                                    "top_surface_jerk", "initial_layer_jerk", "travel_jerk"},
                                   limit);
        if (!key.empty())
            warn(&warning,
                 translate_text("The jerk setting exceeds the printer's maximum jerk "
                                "(machine_max_jerk_x/machine_max_jerk_y).\nTessaly will automatically cap the jerk "
                                "speed to ensure it doesn't surpass the printer's capabilities.\nYou can adjust "
                                "the maximum jerk setting in your printer's configuration to get higher speeds."),
                 key);
    }
    if (key.empty() &&
        object.compute_float_value("default_junction_deviation") > first(config.machine_max_junction_deviation))
        warn(&warning, translate_text("Junction deviation setting exceeds the printer's maximum value "
                                      "(machine_max_junction_deviation).\nTessaly will automatically cap the junction "
                                      "deviation to ensure it doesn't surpass the printer's capabilities.\nYou can "
                                      "adjust the machine_max_junction_deviation value in your printer's "
                                      "configuration to get higher limits."));
    const double max_extruding = first(config.machine_max_acceleration_extruding);
    if (key.empty() && object.compute_float_value("default_acceleration") > 0. && max_extruding > 0.) {
        const GCodeFlavor flavor = config.gcode_flavor.value;
        const bool travel_limited = flavor == gcfRepRapFirmware || flavor == gcfMarlinFirmware || flavor == gcfRepetier;
        const std::vector<const char *> keys =
            travel_limited
                ? std::vector<const char *>{"default_acceleration",
                                            "inner_wall_acceleration",
                                            "outer_wall_acceleration",
                                            "bridge_acceleration",
                                            "initial_layer_acceleration",
                                            "sparse_infill_acceleration",
                                            "internal_solid_infill_acceleration",
                                            "top_surface_acceleration"}
                : std::vector<const char *>{"default_acceleration",       "inner_wall_acceleration",
                                            "outer_wall_acceleration",    "bridge_acceleration",
                                            "initial_layer_acceleration", "first_layer_travel_acceleration",
                                            "sparse_infill_acceleration", "internal_solid_infill_acceleration",
                                            "top_surface_acceleration",   "travel_acceleration"};
        key = first_key_over_limit(object, keys, max_extruding);
        if (!key.empty())
            warn(&warning,
                 translate_text("The acceleration setting exceeds the printer's maximum acceleration "
                                "(machine_max_acceleration_extruding).\nTessaly will automatically cap the "
                                "acceleration speed to ensure it doesn't surpass the printer's capabilities.\nYou "
                                "can adjust the machine_max_acceleration_extruding value in your printer's "
                                "configuration to get higher speeds."),
                 key);
        const double max_travel = first(config.machine_max_acceleration_travel);
        if (travel_limited && max_travel > 0.) {
            key = first_key_over_limit(object, {"travel_acceleration", "first_layer_travel_acceleration"}, max_travel);
            if (!key.empty())
                warn(&warning,
                     translate_text("The travel acceleration setting exceeds the printer's maximum travel "
                                    "acceleration (machine_max_acceleration_travel).\nTessaly will automatically "
                                    "cap the travel acceleration speed to ensure it doesn't surpass the printer's "
                                    "capabilities.\nYou can adjust the machine_max_acceleration_travel value in "
                                    "your printer's configuration to get higher speeds."),
                     key);
        }
    }
    if (print.default_region_config().precise_outer_wall.value &&
        print.default_region_config().wall_sequence.value != wsInnerOuter)
        warn(&warning,
             translate_text("The precise wall option will be ignored for outer-inner or inner-outer-inner wall "
                            "sequences."),
             "precise_outer_wall");
}

} // namespace

// ---------------------------------------------------------------------------

int validation_result_code(ValidationIssueKind kind)
{
    switch (kind) {
    case ValidationIssueKind::FilamentBedType: return validation_code_filament_bed_type;
    case ValidationIssueKind::FilamentTemperature: return validation_code_filament_temperature;
    case ValidationIssueKind::SequentialCollision: return validation_code_sequential_collision;
    case ValidationIssueKind::LayeredCollision: return validation_code_layered_collision;
    default: return validation_code_other;
    }
}

bool object_has_support_material(const PrintObjectConfig &config)
{
    return config.enable_support.value || config.enforce_support_layers.value > 0 || config.raft_layers.value > 0;
}

std::vector<unsigned int> print_object_filaments(const Print &print)
{
    std::vector<unsigned int> out;
    for (size_t i = 0; i < print.num_objects(); ++i) {
        const std::vector<unsigned int> f = print.get_object(i)->object_filaments();
        out.insert(out.end(), f.begin(), f.end());
    }
    // Layer ranges may print with a filament of their own.
    for (size_t i = 0; i < print.num_objects(); ++i)
        for (const auto &range : print.get_object(i)->model_object()->layer_config_ranges) {
            const int filament = range.second.int_value("extruder");
            if (filament > 0)
                out.push_back(unsigned(filament - 1));
        }
    sort_unique(out);
    return out;
}

std::vector<unsigned int> print_support_filaments(const Print &print)
{
    const size_t n = print.config().filament_diameter.values.size();
    std::vector<unsigned int> out;
    bool uses_default = false;
    const auto add = [&](int filament) {
        if (filament == 0)
            uses_default = true;
        else if (filament > 0)
            out.push_back(size_t(filament - 1) >= n ? 0u : unsigned(filament - 1));
    };
    for (size_t i = 0; i < print.num_objects(); ++i) {
        const PrintObjectConfig &c = print.get_object(i)->config();
        if (!object_has_support_material(c))
            continue;
        add(c.support_filament.value);
        add(c.support_interface_filament.value);
    }
    if (uses_default) {
        const std::vector<unsigned int> objects = print_object_filaments(print);
        out.insert(out.end(), objects.begin(), objects.end());
    }
    sort_unique(out);
    return out;
}

std::vector<unsigned int> print_extruders(const Print &print, bool with_custom_gcode)
{
    std::vector<unsigned int> out = print_object_filaments(print);
    const std::vector<unsigned int> support = print_support_filaments(print);
    out.insert(out.end(), support.begin(), support.end());
    sort_unique(out);
    if (with_custom_gcode) {
        // Tool changes of the plate's custom G-code that name an existing filament.
        const int count = int(print.config().filament_colour.values.size());
        const auto it = print.model().plate_custom_gcodes.find(print.model().curr_plate_index);
        if (it != print.model().plate_custom_gcodes.end())
            for (const CustomGCodeItem &item : it->second.gcodes)
                if (item.type == int(CustomGCodeType::ToolChange) && item.extruder >= 1 && item.extruder <= count)
                    out.push_back(unsigned(item.extruder - 1));
    }
    const int tower_filament = print.config().wipe_tower_filament.value;
    if (print_uses_wipe_tower(print) && tower_filament > 0 && out.size() >= 2) {
        out.push_back(unsigned(tower_filament - 1));
        sort_unique(out);
    }
    return out;
}

bool print_uses_skirt(const Print &print) { return print.config().skirt_height.value > 0; }

bool print_uses_draft_shield(const Print &print)
{
    return print.config().draft_shield.value == dsEnabled && print.config().skirt_loops.value > 0;
}

bool print_uses_support_material(const Print &print)
{
    for (size_t i = 0; i < print.num_objects(); ++i)
        if (object_has_support_material(print.get_object(i)->config()))
            return true;
    return false;
}

std::string plate_number_label(int plate_index)
{
    std::string label = std::to_string(plate_index + 1);
    if (label.size() < 2)
        label.insert(0, 2 - label.size(), '0');
    return label;
}

Vector2d to_plate_coordinates(const PrintValidationContext &context, const Vector2d &point_mm)
{
    return point_mm - context.plate_origin;
}

bool print_uses_wipe_tower(const Print &print)
{
    const PrintConfig &c = print.config();
    return c.enable_prime_tower.value &&
           (c.timelapse_type.value == tlSmooth || (!c.spiral_mode.value && c.filament_diameter.values.size() >= 2));
}

bool print_needs_wipe_tower(const Print &print)
{
    return print_uses_wipe_tower(print) &&
           (print.config().timelapse_type.value == tlSmooth || print_extruders(print).size() >= 2);
}

bool objects_below_nozzle_height(const Print &print)
{
    const double nozzle_height = double(scaled<double>(print.config().nozzle_height.value));
    for (size_t i = 0; i < print.num_objects(); ++i)
        if (!(nozzle_height > double(print.get_object(i)->size()[2])))
            return false;
    return true;
}

bool filament_shrinkage_consistent(const Print &print)
{
    const std::vector<unsigned int> used = print_extruders(print);
    if (used.empty())
        return false;
    const std::vector<double> &xy = print.config().filament_shrink.values;
    const std::vector<double> &z = print.config().filament_shrinkage_compensation_z.values;
    for (unsigned int e : used)
        if (value_at(xy, e, 100.) != value_at(xy, used.front(), 100.) ||
            value_at(z, e, 100.) != value_at(z, used.front(), 100.))
            return false;
    return true;
}

Vector3d shrinkage_scale(const Print &print)
{
    if (!filament_shrinkage_consistent(print))
        return Vector3d(1., 1., 1.);
    const unsigned int e = print_extruders(print).front();
    const double xy = value_at(print.config().filament_shrink.values, e, 100.);
    const double z = value_at(print.config().filament_shrinkage_compensation_z.values, e, 100.);
    const double fx = positive(xy) ? 100. / xy : 1.;
    const double fz = positive(z) ? 100. / z : 1.;
    return Vector3d(fx, fx, fz);
}

std::pair<float, float> skirt_clearance_extension(const Print &print, float height_allowance_mm)
{
    const PrintConfig &c = print.config();
    if (c.skirt_loops.value == 0 || c.skirt_type.value != stPerObject || print.empty())
        return {0.f, 0.f};
    const std::vector<double> &nozzles = c.nozzle_diameter.values;
    const double nozzle_max = nozzles.empty() ? 0. : *std::max_element(nozzles.begin(), nozzles.end());
    const std::vector<double> &max_heights = c.max_layer_height.values;
    const double layer_max = max_heights.empty() ? 0. : *std::max_element(max_heights.begin(), max_heights.end());

    // The skirt's first-layer flow.
    const PrintObjectConfig &first = print.get_object(0)->config();
    const ConfigOptionFloatOrPercent width =
        c.initial_layer_line_width.value > 0 ? c.initial_layer_line_width : first.line_width;
    const int support_filament = first.support_filament.value;
    const double nozzle = support_filament >= 1 && size_t(support_filament) <= nozzles.size()
                              ? nozzles[size_t(support_filament - 1)]
                              : value_at(nozzles, 0, 0.);
    const Flow flow = Flow::new_from_config_width(FlowKind::InnerWall, width, float(nozzle),
                                                  float(c.initial_layer_print_height.value));
    const float skirt_width = float(c.skirt_loops.value - 1) * flow.spacing() + flow.width();
    const float distance = float(c.skirt_distance.value);
    if (objects_below_nozzle_height(print))
        return {skirt_width, skirt_width + distance};
    if (c.draft_shield.value == dsEnabled ||
        double(c.skirt_height.value) * layer_max > c.nozzle_height.value - double(height_allowance_mm)) {
        const double a = c.initial_layer_line_width.percent ? c.initial_layer_line_width.value * nozzle_max / 100.
                                                            : c.initial_layer_line_width.value;
        return {skirt_width, float(a) + distance};
    }
    const float d = skirt_width + distance;
    const float r = float(c.extruder_clearance_radius.value / 2.);
    return d > r ? std::pair<float, float>(skirt_width, d - r) : std::pair<float, float>(0.f, 0.f);
}

std::string bed_temperature_key(int bed_type)
{
    switch (bed_type) {
    case btPC: return "cool_plate_temp";
    case btEP: return "eng_plate_temp";
    case btPEI: return "hot_plate_temp";
    case btPTE: return "textured_plate_temp";
    case btPCT: return "textured_cool_plate_temp";
    case btPGE: return "graphic_effect_plate_temp";
    case btAdhera: return "adhera_plate_temp";
    default: return std::string();
    }
}

// ---------------------------------------------------------------------------

ValidationIssue check_objects_on_bed(const Print &print, const PrintValidationContext &context)
{
    Polygon bed(bed_shape_from_config(print.config()));
    if (bed.points.size() < 3 || !(std::abs(bed.area()) > 0.))
        return ValidationIssue();
    translate_polygon(bed, scaled_point(context.plate_origin));
    bed.make_counter_clockwise();
    const Polygons grown_bed = polygons_offset(bed, float(scaled<double>(bed_edge_tolerance_mm)));
    for (size_t i = 0; i < print.num_objects(); ++i) {
        const PrintObject *po = print.get_object(i);
        const ModelObject *mo = po->model_object();
        for (const PrintInstance &pi : po->instances()) {
            if (pi.model_instance == nullptr)
                continue;
            const Polygon footprint = instance_footprint(*mo, *pi.model_instance);
            if (footprint.points.size() < 3)
                continue;
            if (polygons_difference(Polygons{footprint}, grown_bed).empty())
                continue;
            const char *text = polygons_intersection(Polygons{footprint}, grown_bed).empty()
                                   ? "%1% lies outside the printable area of the plate."
                                   : "%1% lies partly outside the printable area of the plate.";
            return issue(fill(text, {mo->name}), mo, "printable_area");
        }
    }
    return ValidationIssue();
}

ValidationIssue check_sequential_clearance(const Print &print, const PrintValidationContext &context,
                                           Polygons *collision_outlines, std::vector<HeightOutline> *height_outlines)
{
    ValidationIssue out;
    if (collision_outlines != nullptr)
        collision_outlines->clear();
    const PrintConfig &config = print.config();
    const Polygons exclusions = exclusion_areas(print, context);

    const double extension = double(skirt_clearance_extension(print, 0.f).second);
    const double clearance = objects_below_nozzle_height(print)
                                 ? std::max(extension, min_low_object_clearance_mm)
                                 : config.extruder_clearance_radius.value / 2. + extension;
    const float outline_offset = float(scaled<double>(clearance - clearance_outline_slack_mm));
    const double arc_tolerance = scaled<double>(clearance_outline_slack_mm);

    struct Record
    {
        const PrintObject *object;
        const ModelInstance *instance;
        Polygon outline;
        BoundingBox box;
        size_t position;
    };
    std::vector<Record> records;
    Polygons placed;
    std::vector<size_t> colliding;
    const ModelObjectPtrs &model_objects = print.model().objects;
    for (size_t i = 0; i < print.num_objects(); ++i) {
        const PrintObject *po = print.get_object(i);
        const ModelObject *mo = po->model_object();
        const size_t position =
            size_t(std::find(model_objects.begin(), model_objects.end(), mo) - model_objects.begin());
        for (const PrintInstance &pi : po->instances()) {
            if (pi.model_instance == nullptr)
                continue;
            const Polygon footprint = instance_footprint(*mo, *pi.model_instance);
            const Polygons grown = polygons_offset(footprint, outline_offset, ClipperLib::jtRound, arc_tolerance);
            const Polygon outline = grown.empty() ? Polygon() : grown.front();
            if (meets_any(footprint, exclusions))
                add_report(
                    out, fill("%1% is too close to exclusion area, there may be collisions when printing.", {mo->name}),
                    mo);
            for (size_t k = 0; k < placed.size(); ++k)
                if (polygons_meet(outline, placed[k])) {
                    add_report(out, fill("%1% is too close to others, and collisions may be caused.", {mo->name}), mo);
                    colliding.push_back(k);
                    colliding.push_back(placed.size());
                    break;
                }
            records.push_back({po, pi.model_instance, outline, bounding_box_of(outline), position});
            placed.push_back(outline);
        }
    }
    if (collision_outlines != nullptr) {
        std::sort(colliding.begin(), colliding.end());
        colliding.erase(std::unique(colliding.begin(), colliding.end()), colliding.end());
        for (size_t k : colliding)
            collision_outlines->push_back(placed[k]);
    }

    // Objects are printed in the model's order; the last may reach the full
    // height, the others only the lid, or the rod when a later object lies
    // under the rod's path (overlaps in Y).
    std::stable_sort(records.begin(), records.end(),
                     [](const Record &a, const Record &b) { return a.position < b.position; });
    const double h_lid = scaled<double>(config.extruder_clearance_height_to_lid.value);
    const double h_rod = scaled<double>(config.extruder_clearance_height_to_rod.value);
    const double h_max = scaled<double>(config.printable_height.value);
    const coord_t shrink = scaled(config.extruder_clearance_radius.value / 2. + extension);
    for (size_t k = 0; k < records.size(); ++k) {
        Record &r = records[k];
        BOOST_LOG_TRIVIAL(debug) << "after sorting print_instance " << r.object->model_object()->name
                                 << ", object_index: " << r.position << ", height:" << r.object->size()[2];
        const_cast<ModelInstance *>(r.instance)->arrange_order = int(k + 1);
        double allowed = k + 1 == records.size() ? h_max : h_lid;
        const coord_t min_y = r.box.min.y + shrink;
        const coord_t max_y = r.box.max.y - shrink;
        for (size_t j = k + 1; j < records.size(); ++j)
            if (std::min(max_y, records[j].box.max.y) - std::max(min_y, records[j].box.min.y) > 0) {
                allowed = h_rod;
                break;
            }
        if (r.object->max_z() > allowed) {
            add_report(out, fill("%1% is too tall, and collisions will be caused.", {r.object->model_object()->name}),
                       r.object->model_object());
            if (height_outlines != nullptr)
                height_outlines->push_back({r.outline, float(allowed * SCALE_UNIT_MM())});
        }
    }
    return out;
}

ValidationIssue check_layered_clearance(const Print &print, const PrintValidationContext &context,
                                        ValidationIssue *warning)
{
    const std::vector<const PrintInstance *> instances = sorted_print_instances(print);
    if (instances.empty())
        return ValidationIssue();
    const Polygons exclusions = exclusion_areas(print, context);
    Polygons placed;
    for (const PrintInstance *pi : instances) {
        if (pi->model_instance == nullptr)
            continue;
        const ModelObject *mo = pi->print_object->model_object();
        const Polygon footprint = instance_footprint(*mo, *pi->model_instance);
        if (warning != nullptr && meets_any(footprint, placed)) {
            warning->message =
                mo->name + translate_text(" is too close to others, there may be collisions when printing.") + "\n";
            warning->object = mo;
        }
        if (meets_any(footprint, exclusions))
            return issue(mo->name +
                             translate_text(" is too close to exclusion area, there may be collisions when "
                                            "printing.") +
                             "\n",
                         mo);
        placed.push_back(footprint);
    }
    return ValidationIssue();
}

// ---------------------------------------------------------------------------

ValidationIssue validate_print(const Print &print, const PrintValidationContext &context, ValidationIssue *warning,
                               Polygons *collision_outlines, std::vector<HeightOutline> *height_outlines)
{
    if (print.empty())
        return ValidationIssue();
    const PrintConfig &config = print.config();
    const std::vector<unsigned int> extruders = print_extruders(print);
    if (extruders.empty())
        return issue(translate_text("No extrusions under current settings."));

    // Settings every later rule and the G-code rely on.
    ValidationIssue out = check_positive_settings(print, extruders);
    if (!out.empty())
        return out;

    out = check_objects_on_bed(print, context);
    if (!out.empty())
        return out;

    if (config.print_sequence.value == psByObject) {
        if (config.timelapse_type.value == tlSmooth)
            return issue(translate_text("Smooth mode of timelapse is not supported when \"by object\" sequence is "
                                        "enabled."));
        out = check_sequential_clearance(print, context, collision_outlines, height_outlines);
        if (!out.empty()) {
            out.kind = ValidationIssueKind::SequentialCollision;
            return out;
        }
    } else {
        out = check_layered_clearance(print, context, warning);
        if (!out.empty()) {
            out.kind = ValidationIssueKind::LayeredCollision;
            return out;
        }
    }

    for (size_t i = 0; i < print.num_objects(); ++i) {
        const PrintObject *po = print.get_object(i);
        const PrintObjectConfig &c = po->config();
        const ModelObject *mo = po->model_object();
        if (c.enable_support.value && is_tree_support(c.support_type.value) &&
            c.support_style.value == smsTreeOrganic && !mo->layer_height_profile.empty() &&
            !profile_has_fixed_layers(mo->layer_height_profile.get(), config.initial_layer_print_height.value,
                                      c.layer_height.value))
            return issue(translate_text("Variable layer height is not supported with Organic supports."), po);
    }

    if (config.spiral_mode.value) {
        size_t instances = 0;
        for (size_t i = 0; i < print.num_objects(); ++i)
            instances += print.get_object(i)->instances().size();
        if (instances > 1 && config.print_sequence.value != psByObject)
            return issue(translate_text("Please select \"By object\" print sequence to print multiple objects in "
                                        "spiral vase mode."),
                         nullptr, "spiral_mode");
        const PrintObject *first = print.get_object(0);
        for (size_t r = 1; r < first->num_regions(); ++r)
            if (!regions_wall_compatible(first->region(0), first->region(r)))
                return issue(translate_text("The spiral vase mode does not work when an object contains more than "
                                            "one materials."),
                             nullptr, "spiral_mode");
    }

    // Build-volume height, with the shrinkage compensation in Z.
    const double z_scale = shrinkage_scale(print).z();
    const double height = config.printable_height.value;
    for (size_t i = 0; i < print.num_objects(); ++i) {
        const PrintObject *po = print.get_object(i);
        const ModelObject *mo = po->model_object();
        const auto [bottom, top] = last_layer_bounds(*po);
        if (z_scale != 1. && top > height / z_scale + validation_epsilon_mm)
            return issue(fill("While the object %1% itself fits the build volume, it exceeds the maximum build "
                              "volume height because of material shrinkage compensation.",
                              {mo->name}),
                         mo);
        if (top > height + validation_epsilon_mm) {
            if ((bottom + top) / 2. > height + validation_epsilon_mm)
                return issue(fill("The object %1% exceeds the maximum build volume height.", {mo->name}), mo);
            return issue(fill("While the object %1% itself fits the build volume, its last layer exceeds the maximum "
                              "build volume height.",
                              {mo->name}) +
                             " " +
                             translate_text("You might want to reduce the size of your model or change current print "
                                            "settings and retry."),
                         mo);
        }
    }

    if (print_uses_wipe_tower(print)) {
        out = check_wipe_tower(print, extruders, warning);
        if (!out.empty())
            return out;
    }

    double nozzle_min = nozzle_of(print, extruders.front());
    double nozzle_max = nozzle_min;
    for (unsigned int e : extruders) {
        nozzle_min = std::min(nozzle_min, nozzle_of(print, e));
        nozzle_max = std::max(nozzle_max, nozzle_of(print, e));
    }
    for (size_t i = 0; i < print.num_objects(); ++i) {
        out = check_object(print, *print.get_object(i), nozzle_min, nozzle_max, warning);
        if (!out.empty())
            return out;
    }

    if (!context.dvk_printer) {
        out = check_layer_gcode(print);
        if (!out.empty())
            return out;
    } else {
        out = check_bed_type(print, context, extruders);
        if (!out.empty())
            return out;
    }

    if (warning != nullptr) {
        try {
            warn_motion_limits(print, *warning);
        } catch (const CanceledException &) {
            throw;
        } catch (const std::exception &ex) {
            // A setting that cannot be read only loses its warning.
            BOOST_LOG_TRIVIAL(warning) << "Tessaly: validate motion ability failed: " << ex.what();
        }
    }
    if (!filament_shrinkage_consistent(print))
        warn(warning, translate_text("Filament shrinkage will not be used because filament shrinkage for the used "
                                     "filaments differs significantly."));
    return ValidationIssue();
}

} // namespace Lamvex
