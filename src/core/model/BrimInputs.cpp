#include "core/model/BrimInputs.hpp"

#include "core/clipping/ClipperUtils.hpp"

#include <algorithm>
#include <cmath>

namespace Lamvex {

namespace {

// The fixed adhesion value every filament gets.
constexpr int k_brim_fixed_value = 35;
// Brim material factors: the larger, the less brim a filament needs.
constexpr double k_factor_default = 200.;
constexpr double k_factor_tpu = 1000.;
constexpr double k_factor_pc = 40.;
constexpr double k_factor_abs_like = 100.;
constexpr double k_min_factor_start = 1250.;
// Speed assumed when nothing sets one (mm/s).
constexpr double k_fallback_speed = 250.;
// Width limits of the automatic brim (mm) and the height it saturates at.
constexpr double k_max_auto_brim = 20.;
constexpr double k_min_auto_brim = 5.;
constexpr double k_height_saturation = 30.;
constexpr double k_reference_speed = 200.;

bool first_float(const ConfigBase &config, const std::string &key, double &out)
{
    const auto *opt = config.option<ConfigOptionFloats>(key);
    if (opt == nullptr || opt->values.empty())
        return false;
    out = opt->values.front();
    return true;
}

double material_factor(int filament)
{
    const auto &table = brim_auto_params().filaments;
    auto it = table.find(filament);
    if (it == table.end())
        return k_factor_default;
    const std::string &type = it->second.type;
    if (type == "TPU")
        return k_factor_tpu;
    if (type == "PC")
        return k_factor_pc;
    if (type == "ABS" || type == "PA-CF" || type == "PET-CF")
        return k_factor_abs_like;
    return k_factor_default;
}

} // namespace

BrimAutoParams &brim_auto_params()
{
    static BrimAutoParams params;
    return params;
}

void set_brim_filament_params(const DynamicPrintConfig &config, int filament_count)
{
    auto &table = brim_auto_params().filaments;
    table.clear();
    const auto *types = config.option<ConfigOptionStrings>("filament_type");
    const auto *temps = config.option<ConfigOptionInts>("nozzle_temperature");
    for (int i = 0; i < filament_count; ++i) {
        BrimFilamentParams p;
        p.fixed_value = k_brim_fixed_value;
        if (types != nullptr && !types->values.empty())
            p.type = size_t(i) < types->values.size() ? types->values[size_t(i)] : types->values.front();
        if (temps != nullptr && !temps->values.empty()) {
            const size_t k = config.get_flow_variant_index(fviFilament, unsigned(i));
            p.nozzle_temperature = double(k < temps->values.size() ? temps->values[k] : temps->values.front());
        }
        if (i == 0)
            table.emplace(0, p);
        table.emplace(i + 1, p);
    }
}

void set_brim_speed_params(const DynamicPrintConfig &config, const PrintConfig &print_config)
{
    BrimAutoParams &params = brim_auto_params();
    BrimSpeedParams &s = params.speeds;
    s.default_max = 0.;
    const std::pair<const char *, double *> slots[] = {
        {"inner_wall_speed", &s.inner_wall},       {"outer_wall_speed", &s.outer_wall},
        {"sparse_infill_speed", &s.sparse_infill}, {"internal_solid_infill_speed", &s.internal_solid_infill},
        {"top_surface_speed", &s.top_surface},     {"support_speed", &s.support},
    };
    for (const auto &[key, slot] : slots)
        if (first_float(config, key, *slot))
            s.default_max = std::max(s.default_max, *slot);

    const Points outline = bed_shape_from_config(config);
    params.printable_area = outline;
    // Every four points of the exclusion list close one quadrilateral; a
    // trailing group of fewer is dropped.
    const std::vector<Vector2d> &ex = print_config.bed_exclude_area.values;
    Polygons quads;
    for (size_t i = 0; i + 4 <= ex.size(); i += 4) {
        Polygon q;
        for (size_t k = 0; k < 4; ++k)
            q.points.emplace_back(coord_t(std::round(ex[i + k].x() / SCALE_UNIT_MM())),
                                  coord_t(std::round(ex[i + k].y() / SCALE_UNIT_MM())));
        quads.push_back(std::move(q));
    }
    if (quads.empty() || outline.size() < 3)
        return;
    const Polygons rest = polygons_difference(Polygons{Polygon(outline)}, quads, ApplySafetyOffset::No);
    // A bed wholly excluded keeps its outline: the brim generator needs one.
    if (!rest.empty())
        params.printable_area = rest.front().points;
}

double object_max_print_speed(const ModelObject &object)
{
    const BrimSpeedParams &table = brim_auto_params().speeds;
    if (object.config.empty())
        return table.default_max;
    BrimSpeedParams s = table;
    for (const std::string &key : object.config.keys()) {
        double v = 0.;
        if (key == "inner_wall_speed" && first_float(object.config.get(), key, v)) {
            s.inner_wall = v;
            s.outer_wall = table.inner_wall != 0. ? table.outer_wall / table.inner_wall * v : 0.;
        } else if (key == "sparse_infill_speed" && first_float(object.config.get(), key, v)) {
            s.sparse_infill = v;
        } else if (key == "internal_solid_infill_speed" && first_float(object.config.get(), key, v)) {
            s.internal_solid_infill = v;
        } else if (key == "top_surface_speed" && first_float(object.config.get(), key, v)) {
            s.top_surface = v;
        } else if (key == "support_speed" && first_float(object.config.get(), key, v)) {
            s.support = v;
        } else if (key == "outer_wall_speed" && first_float(object.config.get(), key, v)) {
            s.outer_wall = v;
        } else if (key == "small_perimeter_speed") {
            const auto *opt = object.config.option<ConfigOptionFloatsOrPercents>(key);
            if (opt != nullptr && !opt->values.empty()) {
                const FloatOrPercent &fp = opt->values.front();
                s.small_perimeter = fp.percent ? s.inner_wall * fp.value / 100. : fp.value;
            }
        }
    }
    double m = std::max({s.outer_wall, s.sparse_infill, s.internal_solid_infill, s.top_surface, s.support,
                         std::max(s.small_perimeter, -1.)});
    m = std::max(m, s.inner_wall);
    return m <= 0. ? k_fallback_speed : m;
}

double volume_brim_material_factor(const ModelVolume &volume) { return material_factor(volume.extruder_id()); }

double volumes_min_brim_material_factor(const ModelVolumePtrs &volumes)
{
    double f = k_min_factor_start;
    for (const ModelVolume *v : volumes)
        if (v != nullptr)
            f = std::min(f, volume_brim_material_factor(*v));
    return f;
}

double volumes_adhesion_factor(const ModelVolumePtrs &volumes)
{
    const auto &table = brim_auto_params().filaments;
    double f = 1.;
    for (const ModelVolume *v : volumes) {
        if (v == nullptr)
            continue;
        auto it = table.find(v->extruder_id());
        if (it == table.end())
            continue;
        if (it->second.type == "PETG" || it->second.type == "PCTG")
            f = 2.;
        else if (it->second.type == "TPU")
            f = 0.5;
    }
    return f;
}

double volumes_filament_fixed_value(const ModelVolumePtrs &volumes)
{
    const auto &table = brim_auto_params().filaments;
    for (const ModelVolume *v : volumes) {
        if (v == nullptr || v->extruder_id() < 0)
            continue;
        auto it = table.find(v->extruder_id());
        if (it != table.end() && it->second.fixed_value != 0)
            return it->second.fixed_value > 0 ? double(it->second.fixed_value) : 0.;
    }
    return 0.;
}

double ModelInstance::get_auto_brim_width(float, double factor) const
{
    const ModelObject &object = *m_object;
    const BoundingBox3d box = object.raw_mesh_bounding_box().transformed(transformation);
    const Vector3d size = box.size();
    const double sx = size.x(), sy = size.y(), sz = size.z();
    const double d = std::sqrt(sx * sx + sy * sy);
    // A part flat in x or y has no footprint to hold with a brim (and would
    // divide by zero below).
    if (!(sx > 0.) || !(sy > 0.))
        return 0.;
    const double a = std::max(sz / (sx * sy * sy), sz / (sy * sx * sx)) * k_reference_speed *
                     object_max_print_speed(object) / k_reference_speed;
    const double b = 8. * d / volumes_min_brim_material_factor(object.volumes) * std::min(sz, k_height_saturation) /
                     k_height_saturation;
    const double w = std::min(1.5 * d, std::min(std::max(a, b), k_max_auto_brim)) * factor;
    return (w < k_min_auto_brim && w < 1.5 * d) ? 0. : w;
}

} // namespace Lamvex
