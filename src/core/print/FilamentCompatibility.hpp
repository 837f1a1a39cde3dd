#ifndef LAMVEX_CORE_PRINT_FILAMENTCOMPATIBILITY_HPP
#define LAMVEX_CORE_PRINT_FILAMENTCOMPATIBILITY_HPP

// Which filament types may print together (temperature classes) and how hard
// each nozzle material is, from the resource files info/filament_info.json
// and info/nozzle_info.json, with built-in tables when a file does not parse.

#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/printconfig/PrintConfigEnums.hpp"

namespace Lamvex {

class Print;

// Values are stored and compared as numbers elsewhere: keep them.
enum class FilamentTemperatureClass : int {
    HighTemp = 0,
    LowTemp = 1,
    HighLowCompatible = 2,
    Unclassified = 3,
};

// The lists of filament types by class, as read from filament_info.json.
struct FilamentTemperatureTable
{
    // List name ("high_temp_filament", "low_temp_filament",
    // "high_low_compatible_filament") to filament types (exact, case-sensitive).
    std::map<std::string, std::unordered_set<std::string>> lists;

    // A type in several lists takes the first of: compatible, high, low.
    FilamentTemperatureClass classify(const std::string &filament_type) const;

    static FilamentTemperatureTable builtin();
    // A file that is missing or no JSON is logged and gives the built-in
    // table. Throws RuntimeError when a list is missing or not a list of texts.
    static FilamentTemperatureTable load(const std::string &path);
};

// Nozzle material name to Rockwell hardness (HRC), as read from nozzle_info.json.
struct NozzleHardnessTable
{
    std::map<std::string, int> hrc;

    // 0 for a type without a name or without a stored hardness.
    int hardness(NozzleType type) const;

    static NozzleHardnessTable builtin();
    // A file that is missing or no JSON is logged and gives the built-in
    // table. Throws RuntimeError when a hardness is not an integer.
    static NozzleHardnessTable load(const std::string &path);
};

// The class of a filament type from the resources' table, read once per
// process (thread-safe).
FilamentTemperatureClass filament_temperature_class(const std::string &filament_type);
// The hardness of a nozzle type from the resources' table, read once per process.
int nozzle_hardness_hrc(NozzleType type);
// One class for the filaments of one object: high and low together, none of
// either, or an empty set give HighLowCompatible; else the one that occurs.
FilamentTemperatureClass combined_temperature_class(const std::set<FilamentTemperatureClass> &classes);
// False when the types hold both a high-temperature and a low-temperature
// filament, which must not print together.
bool filament_temperatures_compatible(const std::vector<std::string> &filament_types);
// The "filament_type" of every filament the print uses (custom G-code tool
// changes included); a filament beyond the list takes the first entry.
std::vector<std::string> print_filament_types(const Print &print);
// Why a print's filaments cannot print together.
inline constexpr const char *filament_temperatures_message =
    "Cannot print multiple filaments which have large difference of temperature together.";

} // namespace Lamvex

#endif
