#include "core/gcodegen/GCodeEstimatedStats.hpp"

#include "core/gcode/GCodeTags.hpp"

namespace Lamvex {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double seconds_per_hour = 3600.;

} // namespace

EstimatedPrintStats estimated_print_stats(const PrintEstimates &estimates, bool silent_estimated,
                                          const std::vector<Extruder> &extruders, const GCodeConfig &config)
{
    EstimatedPrintStats stats;
    const float normal = estimates.modes[size_t(EstimateMode::normal)].total_time;
    stats.normal_print_time = format_time_dhms(normal);
    stats.silent_print_time =
        silent_estimated ? format_time_dhms(estimates.modes[size_t(EstimateMode::silent)].total_time) : "N/A";
    double filament_cost = 0.;
    for (const auto &[index, volume] : estimates.total_by_extruder) {
        stats.total_extruded_volume += volume;
        for (const Extruder &e : extruders) {
            if (e.tool_id() != index)
                continue;
            const double d = e.filament_diameter();
            // A filament without a diameter has no length; its volume still counts.
            if (d > 0.)
                stats.total_used_filament += volume / (pi * (d / 2.) * (d / 2.));
            const double weight = list_item(config.filament_density, index) * volume * 0.001;
            stats.total_weight += weight;
            filament_cost += list_item(config.filament_cost, index) * weight * 0.001;
        }
    }
    stats.total_cost = config.time_cost.value * (double(normal) / seconds_per_hour) + filament_cost;
    stats.used_filament_per_role = estimates.by_role;
    return stats;
}

} // namespace Lamvex
