#ifndef LAMVEX_CORE_PRINT_PRINTSTATS_HPP
#define LAMVEX_CORE_PRINT_PRINTSTATS_HPP

// The statistics of an exported print (times, filament, cost, tool changes)
// and their view as placeholder values of output file names.

#include <string>
#include <vector>

#include "core/config/DynamicConfig.hpp"

namespace Lamvex {

struct PrintStats
{
    // Full duration texts of the G-code processor ("1d 2h 3m 4s").
    std::string normal_print_time;
    std::string silent_print_time;
    double total_used_filament = 0.;   // mm
    double total_extruded_volume = 0.; // mm^3
    double total_cost = 0.;
    double total_weight = 0.; // g
    double total_wipe_tower_cost = 0.;
    double total_wipe_tower_filament = 0.; // mm
    int total_toolchanges = 0;
    int initial_tool = 0;

    void clear() { *this = PrintStats(); }

    // The placeholder keys the statistics fill, in their documented order.
    static const std::vector<std::string> &keys();
    // Every statistics key mapped to its own placeholder text "{key}", so that
    // a name formed before the export keeps its placeholders for later.
    static DynamicConfig placeholder_config();
    // `path` with the placeholders of its file stem filled from these
    // statistics; folder and extension are kept as they are. A template that
    // fails is logged and the path comes back unchanged.
    std::string finalize_output_path(const std::string &path) const;
};

// The statistics as configuration values: times shortened by
// shorten_time_string, "used_filament" in metres, the rest as stored.
DynamicConfig statistics_to_config(const PrintStats &stats);

} // namespace Lamvex

#endif
