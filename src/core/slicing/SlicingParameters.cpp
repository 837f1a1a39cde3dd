#include "core/slicing/SlicingParameters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/model/ModelConfig.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

// An extruder without a minimum layer height gets this one (mm).
constexpr double default_min_layer_height_mm = 0.07;
// Without a maximum layer height, this share of the nozzle diameter.
constexpr double max_layer_height_nozzle_share = 0.75;
// A raft layer is at least this share of the nozzle diameter thick.
constexpr double raft_layer_nozzle_share = 0.75;
// Layers reshaped to end the stack at the object's top.
constexpr size_t align_top_layer_count = 5;

// The value of a per-extruder list for a 1-based extruder; the first entry
// for 0 or one past the end; 0 for an empty list.
double value_for_extruder(const std::vector<double> &values, int extruder)
{
    if (values.empty())
        return 0.;
    if (extruder >= 1 && size_t(extruder) <= values.size())
        return values[size_t(extruder - 1)];
    return values.front();
}

// Nearest whole multiple of `step`, halves away from zero.
double round_to_multiple(double value, double step) { return std::round(value / step + slicing_z_epsilon_mm) * step; }

// Appends (z, h) unless it adds nothing to the profile's shape.
void append_profile_point(LayerHeightProfileValues &profile, double z, double h)
{
    const size_t n = profile.size();
    if (n == 0 || std::abs(profile[n - 1] - h) >= slicing_z_epsilon_mm) {
        profile.push_back(z);
        profile.push_back(h);
    } else if (std::abs(profile[n - 2] - z) < slicing_z_epsilon_mm) {
        // the same point again
    } else if (n >= 4 && std::abs(profile[n - 3] - h) < slicing_z_epsilon_mm) {
        profile[n - 2] = z;
    } else {
        profile.push_back(z);
        profile.push_back(h);
    }
}

void check_profile(const LayerHeightProfileValues &profile)
{
    if (profile.size() % 2 != 0)
        throw SlicingError("Layer height profile rejected: odd number of values (" + std::to_string(profile.size()) +
                           ")");
    for (size_t i = 0; i < profile.size(); i += 2) {
        const double z = profile[i];
        const double h = profile[i + 1];
        if (!std::isfinite(z) || !std::isfinite(h))
            throw SlicingError("Layer height profile rejected: value is not finite (point " + std::to_string(i / 2) +
                               ")");
        if (i > 0 && z < profile[i - 2])
            throw SlicingError("Layer height profile rejected: z descends (" + std::to_string(z) + " after " +
                               std::to_string(profile[i - 2]) + ")");
        if (!(h > 0.))
            throw SlicingError("Layer height profile rejected: layer height is not positive (" + std::to_string(h) +
                               ")");
    }
}

} // namespace

double ObjectSlicingParams::height_floor() const
{
    return std::max(min_base_layer_height_mm, std::min(layer_height_floor_mm, layer_height));
}

double extruder_min_layer_height(const PrintConfig &config, int extruder)
{
    const double v = value_for_extruder(config.min_layer_height.values, extruder);
    return v == 0. ? default_min_layer_height_mm : std::max(v, layer_height_floor_mm);
}

double extruder_max_layer_height(const PrintConfig &config, int extruder)
{
    double m = value_for_extruder(config.max_layer_height.values, extruder);
    if (m == 0.)
        m = max_layer_height_nozzle_share * value_for_extruder(config.nozzle_diameter.values, extruder);
    return std::max(extruder_min_layer_height(config, extruder), m);
}

ObjectSlicingParams make_object_slicing_params(const PrintConfig &print_config, const PrintObjectConfig &object_config,
                                               double object_height, const std::vector<unsigned> &object_extruders,
                                               double shrink_z)
{
    const double layer_height = object_config.layer_height.value;
    if (!std::isfinite(layer_height) || !(layer_height >= min_base_layer_height_mm))
        throw ConfigurationError("Planning layers failed: layer height is below " +
                                 std::to_string(min_base_layer_height_mm) + " mm or not a number (" +
                                 std::to_string(layer_height) + ")");
    if (!std::isfinite(object_height) || !std::isfinite(shrink_z) || !(shrink_z > 0.))
        throw ConfigurationError("Planning layers failed: object height or shrinkage is not finite (" +
                                 std::to_string(object_height) + ", " + std::to_string(shrink_z) + ")");
    const double initial = print_config.initial_layer_print_height.value;
    if (!std::isfinite(initial))
        throw ConfigurationError("Planning layers failed: first layer height is not finite");
    const double first = initial > 0. ? initial : layer_height;

    ObjectSlicingParams p;
    p.layer_height = layer_height;
    p.bed_layer_height = first;
    p.object_first_layer_height = first;
    p.z_object_top_uncompensated = object_height;
    p.z_object_top = object_height * shrink_z;
    p.z_shrink_factor = shrink_z;
    const int raft_layers = std::max(0, object_config.raft_layers.value);
    p.min_layer_height = layer_height_floor_mm;
    p.max_layer_height = std::numeric_limits<double>::max();
    p.zero_top_gap = object_config.support_top_z_distance.value == 0.;

    const int support = object_config.support_filament.value;
    const int support_interface = object_config.support_interface_filament.value;
    if (object_config.enable_support.value || raft_layers > 0 || object_config.enforce_support_layers.value > 0) {
        p.min_layer_height = std::max(extruder_min_layer_height(print_config, support_interface),
                                      extruder_min_layer_height(print_config, support));
        p.max_layer_height = std::min(extruder_max_layer_height(print_config, support_interface),
                                      extruder_max_layer_height(print_config, support));
        p.support_max_layer_height = p.max_layer_height;
    }
    if (object_extruders.empty()) {
        p.min_layer_height = std::max(extruder_min_layer_height(print_config, 0), p.min_layer_height);
        p.max_layer_height = std::min(extruder_max_layer_height(print_config, 0), p.max_layer_height);
    } else {
        for (unsigned e : object_extruders) {
            p.min_layer_height = std::max(p.min_layer_height, extruder_min_layer_height(print_config, int(e)));
            p.max_layer_height = std::min(p.max_layer_height, extruder_max_layer_height(print_config, int(e)));
        }
    }
    p.min_layer_height = std::min(p.min_layer_height, layer_height);
    p.max_layer_height = std::max(p.max_layer_height, layer_height);

    p.raft_object_gap = p.zero_top_gap ? 0. : object_config.raft_contact_distance.value;
    p.support_bottom_gap = object_config.support_bottom_z_distance.value;
    p.support_top_gap = object_config.support_top_z_distance.value;
    if (p.support_bottom_gap <= 0.)
        p.support_bottom_gap = p.support_top_gap;
    if (!print_config.independent_support_layer_height.value) {
        p.raft_object_gap = round_to_multiple(p.raft_object_gap, layer_height);
        p.support_bottom_gap = round_to_multiple(p.support_bottom_gap, layer_height);
        p.support_top_gap = round_to_multiple(p.support_top_gap, layer_height);
    }

    if (raft_layers > 0) {
        p.raft_interface_layers = unsigned(raft_layers + 1) / 2;
        p.raft_base_layers = unsigned(raft_layers) - p.raft_interface_layers;
        p.object_first_layer_height = layer_height;
        p.object_first_layer_bridges = false;
        p.raft_base_layer_height = std::max(
            raft_layer_nozzle_share * value_for_extruder(print_config.nozzle_diameter.values, support), layer_height);
        p.raft_interface_layer_height = std::max(
            raft_layer_nozzle_share * value_for_extruder(print_config.nozzle_diameter.values, support_interface),
            layer_height);
        p.raft_contact_layer_height = p.raft_interface_layer_height;
        if (raft_layers == 1) {
            p.raft_contact_layer_height = p.bed_layer_height;
            p.z_raft_top = p.bed_layer_height;
        } else {
            p.z_raft_base_top = p.bed_layer_height + double(p.raft_base_layers - 1) * p.raft_base_layer_height;
            p.z_raft_interface_top =
                p.z_raft_base_top + double(p.raft_interface_layers - 1) * p.raft_interface_layer_height;
            p.z_raft_top = p.z_raft_interface_top + p.raft_contact_layer_height;
        }
        p.z_object_bottom = p.z_raft_top + p.raft_object_gap;
        p.z_object_top += p.z_object_bottom;
        p.z_object_top_uncompensated += p.z_object_bottom;
    }
    p.initialized = true;
    return p;
}

LayerHeightProfileValues profile_from_layer_ranges(const ObjectSlicingParams &params, const LayerConfigRanges &ranges)
{
    struct Entry
    {
        double lower, upper, height;
    };
    const double hc = params.object_height();
    const double hu = params.object_height_uncompensated();
    std::vector<Entry> entries;
    if (params.object_first_layer_fixed())
        entries.push_back({0., params.object_first_layer_height, params.object_first_layer_height});
    for (const auto &range : ranges) {
        const ConfigOption *opt = range.second.option("layer_height");
        const double height = opt != nullptr ? opt->getFloat() : std::numeric_limits<double>::quiet_NaN();
        if (!std::isfinite(height) || !(height > 0.))
            throw SlicingError("Layer range rejected: layer height is missing or not positive (range " +
                               std::to_string(range.first.first) + " - " + std::to_string(range.first.second) + ")");
        double lower = range.first.first;
        const double upper = std::min(range.first.second, hc);
        if (!entries.empty())
            lower = std::max(lower, entries.back().upper);
        if (upper > lower + slicing_z_epsilon_mm)
            entries.push_back({lower, upper, height});
    }
    LayerHeightProfileValues profile;
    for (const Entry &e : entries) {
        const double last_z = profile.empty() ? 0. : profile[profile.size() - 2];
        if (last_z + slicing_z_epsilon_mm < e.lower) {
            append_profile_point(profile, last_z, params.layer_height);
            append_profile_point(profile, e.lower, params.layer_height);
        }
        append_profile_point(profile, e.lower, e.height);
        append_profile_point(profile, e.upper, e.height);
    }
    const double last_z = profile.empty() ? 0. : profile[profile.size() - 2];
    if (last_z < hu) {
        append_profile_point(profile, last_z, params.layer_height);
        append_profile_point(profile, hu, params.layer_height);
    }
    return profile;
}

bool is_default_layer_profile(const ObjectSlicingParams &params, const LayerHeightProfileValues &p)
{
    const size_t n = p.size();
    const double f = params.object_first_layer_height;
    const double l = params.layer_height;
    if (n != 4 && n != 8)
        return false;
    if (!(std::abs(p[1] - p[3]) < slicing_z_epsilon_mm))
        return false;
    if (n == 8 && (p[2] != p[4] || !(std::abs(p[5] - p[7]) < slicing_z_epsilon_mm)))
        return false;
    if (!(p[2] >= 0.5 * f + slicing_z_epsilon_mm) || !(std::abs(p[3] - f) < slicing_z_epsilon_mm))
        return false;
    if (f + 0.5 * l > p[n - 2])
        return true;
    if (p[n - 4] + slicing_z_epsilon_mm > f + 0.5 * l)
        return false;
    return std::abs(p[n - 1] - l) < slicing_z_epsilon_mm;
}

ObjectLayerList object_layers_from_profile(const ObjectSlicingParams &params, const LayerHeightProfileValues &profile,
                                           bool align_top)
{
    check_profile(profile);
    const double hc = params.object_height();
    if (!std::isfinite(hc))
        throw SlicingError("Planning layers failed: object height is not finite");
    const double s = params.z_shrink_factor;
    const double floor = params.height_floor();
    const double m = std::max(params.min_layer_height, floor);
    // Every layer is at least `floor` thick, so this many always suffice.
    const double max_layers = std::max(0., hc) / floor + 2.;

    ObjectLayerList layers;
    double print_z = 0.;
    if (params.object_first_layer_fixed()) {
        layers.push_back(0.);
        layers.push_back(params.object_first_layer_height);
        print_z = params.object_first_layer_height;
    }
    const size_t points = profile.size() / 2;
    size_t cursor = 0;
    while (hc > print_z + 0.5 * m) {
        const double target = print_z + 0.5 * m;
        double h = m;
        if (points > 0) {
            while (cursor + 1 < points && s * profile[2 * (cursor + 1)] <= target)
                ++cursor;
            h = profile[2 * cursor + 1];
            if (cursor + 1 < points) {
                const double z0 = s * profile[2 * cursor];
                const double z1 = s * profile[2 * (cursor + 1)];
                if (z1 > z0) {
                    const double t = (target - z0) / (z1 - z0);
                    h = t * profile[2 * (cursor + 1) + 1] + (1. - t) * h;
                }
            }
        }
        h = std::max(h, floor);
        if (print_z + 0.5 * h >= hc)
            break;
        if (double(layers.size() / 2) >= max_layers)
            throw SlicingError("Planning layers failed: too many layers (" + std::to_string(layers.size() / 2) + ")");
        layers.push_back(print_z);
        layers.push_back(print_z + h);
        print_z += h;
    }
    if (align_top)
        align_layers_to_object_top(params, layers);
    return layers;
}

bool align_layers_to_object_top(const ObjectSlicingParams &params, ObjectLayerList &layers)
{
    const double hc = params.object_height();
    const size_t count = layers.size() / 2;
    const double top = layers.empty() ? 0. : layers.back();
    if (std::abs(top - hc) < slicing_z_epsilon_mm)
        return true;
    if (count < align_top_layer_count + 1)
        return false;
    const double max_h = params.max_layer_height;
    const double min_h = params.min_layer_height;
    const size_t first = count - align_top_layer_count;
    double heights[align_top_layer_count];
    bool adjustable[align_top_layer_count];
    for (size_t k = 0; k < align_top_layer_count; ++k) {
        heights[k] = layers[2 * (first + k) + 1] - layers[2 * (first + k)];
        adjustable[k] = true;
    }
    double gap = std::abs(top - hc);
    const bool grow = top < hc;
    do {
        const size_t k_count = size_t(std::count(adjustable, adjustable + align_top_layer_count, true));
        if (k_count == 0)
            return false;
        const double share = gap / double(k_count);
        double carry = 0.;
        for (size_t k = 0; k < align_top_layer_count; ++k) {
            if (!adjustable[k])
                continue;
            double &h = heights[k];
            if (grow) {
                if (std::abs(h - max_h) < slicing_z_epsilon_mm) {
                    carry += share;
                    adjustable[k] = false;
                } else if (h + share > max_h) {
                    carry += h + share - max_h;
                    h = max_h;
                    adjustable[k] = false;
                } else {
                    h += share;
                }
            } else {
                if (std::abs(h - min_h) < slicing_z_epsilon_mm) {
                    carry += share;
                    adjustable[k] = false;
                } else if (h - share < min_h) {
                    carry += min_h - (h - share);
                    h = min_h;
                    adjustable[k] = false;
                } else {
                    h -= share;
                }
            }
        }
        gap = carry;
    } while (!(gap < slicing_z_epsilon_mm));
    double bottom = layers[2 * first];
    for (size_t k = 0; k < align_top_layer_count; ++k) {
        layers[2 * (first + k)] = bottom;
        layers[2 * (first + k) + 1] = bottom + heights[k];
        bottom += heights[k];
    }
    return true;
}

} // namespace Lamvex
