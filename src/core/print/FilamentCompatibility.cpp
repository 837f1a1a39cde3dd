#include "core/print/FilamentCompatibility.hpp"

#include <boost/filesystem/path.hpp>
#include <boost/log/trivial.hpp>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/print/Print.hpp"
#include "core/print/PrintValidation.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Utils.hpp"

namespace Lamvex {

namespace {

constexpr const char *high_temp_list = "high_temp_filament";
constexpr const char *low_temp_list = "low_temp_filament";
constexpr const char *compatible_list = "high_low_compatible_filament";

std::string info_file(const char *name) { return (boost::filesystem::path(resources_dir()) / "info" / name).string(); }

// The document, or nothing (logged) when the file cannot be read or is no JSON.
std::optional<nlohmann::json> read_json(const std::string &path)
{
    constexpr const char *log_prefix = "Lamvex::read_resource_table";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        BOOST_LOG_TRIVIAL(error) << log_prefix << ": parse " << path
                                 << " failed: the file cannot be opened; using the built-in table";
        return std::nullopt;
    }
    try {
        return nlohmann::json::parse(in, nullptr, true, false);
    } catch (const nlohmann::json::parse_error &e) {
        BOOST_LOG_TRIVIAL(error) << log_prefix << ": parse " << path
                                 << " got a nlohmann::detail::parse_error, reason = " << e.what();
        return std::nullopt;
    }
}

} // namespace

FilamentTemperatureClass FilamentTemperatureTable::classify(const std::string &filament_type) const
{
    const auto in = [&](const char *list) {
        const auto it = lists.find(list);
        return it != lists.end() && it->second.count(filament_type) != 0;
    };
    if (in(compatible_list))
        return FilamentTemperatureClass::HighLowCompatible;
    if (in(high_temp_list))
        return FilamentTemperatureClass::HighTemp;
    if (in(low_temp_list))
        return FilamentTemperatureClass::LowTemp;
    return FilamentTemperatureClass::Unclassified;
}

FilamentTemperatureTable FilamentTemperatureTable::builtin()
{
    FilamentTemperatureTable table;
    // clang-format off
    table.lists[high_temp_list] = {"ABS", "ASA", "PC", "PA", "PA-CF", "PA-GF", "PA6-CF", "PET-CF", "PETG-GF", "PPS",
                                   "PPS-CF", "PPA-GF", "PPA-CF", "ABS-Aero", "ABS-GF"};
    table.lists[low_temp_list] = {"PLA", "TPU", "PLA-CF", "PLA-AERO", "PVA", "BVOH", "SBS"};
    table.lists[compatible_list] = {"HIPS", "PETG", "PCTG", "PE", "PP", "EVA", "PE-CF", "PP-CF", "PP-GF", "PHA"};
    // clang-format on
    return table;
}

FilamentTemperatureTable FilamentTemperatureTable::load(const std::string &path)
{
    const std::optional<nlohmann::json> doc = read_json(path);
    if (!doc)
        return builtin();
    FilamentTemperatureTable table;
    for (const char *name : {high_temp_list, low_temp_list, compatible_list}) {
        const nlohmann::json *list = doc->is_object() && doc->contains(name) ? &(*doc)[name] : nullptr;
        if (list == nullptr || !list->is_array())
            throw RuntimeError(std::string("Reading filament classes failed: \"") + name + "\" is not a list (" + path +
                               ")");
        auto &types = table.lists[name];
        for (const nlohmann::json &type : *list) {
            if (!type.is_string())
                throw RuntimeError(std::string("Reading filament classes failed: \"") + name +
                                   "\" holds a value that is no text (" + path + ")");
            types.insert(type.get<std::string>());
        }
    }
    return table;
}

int NozzleHardnessTable::hardness(NozzleType type) const
{
    const std::string name = nozzle_type_name(type);
    if (name.empty())
        return 0;
    const auto it = hrc.find(name);
    return it == hrc.end() ? 0 : it->second;
}

NozzleHardnessTable NozzleHardnessTable::builtin()
{
    NozzleHardnessTable table;
    table.hrc = {{"hardened_steel", 55}, {"stainless_steel", 20}, {"brass", 2}, {"undefine", 0}};
    return table;
}

NozzleHardnessTable NozzleHardnessTable::load(const std::string &path)
{
    const std::optional<nlohmann::json> doc = read_json(path);
    if (!doc)
        return builtin();
    NozzleHardnessTable table;
    if (!doc->is_object() || !doc->contains("nozzle_hrc") || !(*doc)["nozzle_hrc"].is_object())
        return table;
    for (const auto &item : (*doc)["nozzle_hrc"].items()) {
        if (!item.value().is_number_integer())
            throw RuntimeError("Reading nozzle hardness failed: the hardness of \"" + item.key() +
                               "\" is not an integer (" + path + ")");
        table.hrc[item.key()] = item.value().get<int>();
    }
    return table;
}

namespace {

template<typename Table> const Table &process_table(const char *file_name)
{
    // Filled by the first successful load; a load that throws leaves it empty
    // for the next call to try again.
    static std::mutex mutex;
    static std::optional<Table> table;
    std::lock_guard<std::mutex> lock(mutex);
    if (!table)
        table = Table::load(info_file(file_name));
    return *table;
}

} // namespace

FilamentTemperatureClass filament_temperature_class(const std::string &filament_type)
{
    return process_table<FilamentTemperatureTable>("filament_info.json").classify(filament_type);
}

int nozzle_hardness_hrc(NozzleType type)
{
    return process_table<NozzleHardnessTable>("nozzle_info.json").hardness(type);
}

FilamentTemperatureClass combined_temperature_class(const std::set<FilamentTemperatureClass> &classes)
{
    const bool high = classes.count(FilamentTemperatureClass::HighTemp) != 0;
    const bool low = classes.count(FilamentTemperatureClass::LowTemp) != 0;
    if (high && !low)
        return FilamentTemperatureClass::HighTemp;
    if (low && !high)
        return FilamentTemperatureClass::LowTemp;
    return FilamentTemperatureClass::HighLowCompatible;
}

bool filament_temperatures_compatible(const std::vector<std::string> &filament_types)
{
    bool high = false;
    bool low = false;
    for (const std::string &type : filament_types) {
        const FilamentTemperatureClass c = filament_temperature_class(type);
        high |= c == FilamentTemperatureClass::HighTemp;
        low |= c == FilamentTemperatureClass::LowTemp;
    }
    return !(high && low);
}

std::vector<std::string> print_filament_types(const Print &print)
{
    const std::vector<std::string> &types = print.config().filament_type.values;
    std::vector<std::string> out;
    if (types.empty())
        return out;
    for (unsigned int filament : print_extruders(print, true))
        out.push_back(filament < types.size() ? types[filament] : types.front());
    return out;
}

} // namespace Lamvex
