#ifndef LAMVEX_CORE_GCODEGEN_GCODEFILEBLOCKS_HPP
#define LAMVEX_CORE_GCODEGEN_GCODEFILEBLOCKS_HPP

// The blocks that frame the executable G-code: the header, the machine
// limits, the configuration block and the filament statistics footer. Each
// returns its text; the export driver writes them in file order.

#include "core/gcode/GCodeWriter.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace Lamvex {

// What the header says of the print.
struct GCodeHeaderInfo
{
    std::string generated_by; // product name and version
    std::string local_time;   // "%Y-%m-%d at %T"
    bool vendor_printer = false;
    // Label ids of every instance (vendor printers without a calibration mode); empty writes no label line.
    std::vector<uint64_t> label_ids;
    double max_z_height = -1.; // mm; -1 when no object has layers
};

// "; HEADER_BLOCK_START" ... "; HEADER_BLOCK_END" and an empty line.
std::string header_block(const GCodeHeaderInfo &info, const ConfigBase &config, TagStyle style);

// M201 .. M205 from the machine limits, for the flavours that take them; empty otherwise.
std::string machine_limits_block(const FullPrintConfig &config, const GCodeEmitter &writer);

// The value text of one option in the configuration block: per-variant filament lists become one value per
// filament.
std::string serialize_config_value(const DynamicPrintConfig &config, const std::string &key);
// One "; key = value" line per option in key order; secrets and host settings are left out. The prime-tower
// position of the exported plate comes first for its two keys.
std::string full_config_lines(const DynamicPrintConfig &config, int plate_index);

// Filament the prime tower used, per filament index (mm); empty without a tower.
struct PrimeTowerUsage
{
    bool present = false;
    std::vector<double> used_filament;
    int tool_changes = 0;
};

// Totals of the footer, to be copied into the print's statistics.
struct FilamentTotals
{
    double used_filament = 0.;   // mm
    double extruded_volume = 0.; // mm^3
    double cost = 0.;
    int tool_changes = 0;
    double weight = 0.; // g
    double prime_tower_cost = 0.;
    double prime_tower_filament = 0.; // mm
};

// The "; filament used ..." lines of the footer; fills `totals`.
std::string filament_stats_block(const std::vector<Extruder> &extruders, const GCodeConfig &config,
                                 const PrimeTowerUsage &tower, FilamentTotals &totals);

} // namespace Lamvex

#endif
