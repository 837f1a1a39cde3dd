#ifndef LAMVEX_CORE_GCODEGEN_GCODEESTIMATEDSTATS_HPP
#define LAMVEX_CORE_GCODEGEN_GCODEESTIMATEDSTATS_HPP

// The print statistics an export reports: times of both estimate modes and
// filament use, weight and cost from the processor's volumes per filament.

#include "core/gcode/GCodeProcessorResult.hpp"
#include "core/gcode/GCodeWriter.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Lamvex {

struct EstimatedPrintStats
{
    std::string normal_print_time;
    std::string silent_print_time;     // "N/A" without the silent estimate
    double total_extruded_volume = 0.; // mm^3
    double total_used_filament = 0.;   // mm
    double total_weight = 0.;          // g
    double total_cost = 0.;
    // Per role: filament length (m) and mass (g).
    std::map<uint8_t, std::pair<double, double>> used_filament_per_role;
};

// Statistics from the processor's estimates; filaments without a tool of the writer count their volume only.
EstimatedPrintStats estimated_print_stats(const PrintEstimates &estimates, bool silent_estimated,
                                          const std::vector<Extruder> &extruders, const GCodeConfig &config);

} // namespace Lamvex

#endif
