#include "core/print/PrintStats.hpp"

#include <boost/filesystem/path.hpp>
#include <boost/log/trivial.hpp>
#include <exception>

#include "core/config/ConfigOptionScalars.hpp"
#include "core/macro/PlaceholderParser.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/TimeUtils.hpp"

namespace Lamvex {

namespace {
constexpr double mm_per_m = 1000.;
} // namespace

const std::vector<std::string> &PrintStats::keys()
{
    // clang-format off
    static const std::vector<std::string> keys = {
        "print_time", "normal_print_time", "silent_print_time", "used_filament", "extruded_volume", "total_cost",
        "total_weight", "initial_tool", "total_toolchanges", "total_wipe_tower_cost", "total_wipe_tower_filament"};
    // clang-format on
    return keys;
}

DynamicConfig PrintStats::placeholder_config()
{
    DynamicConfig config;
    for (const std::string &key : keys())
        config.set_key_value(key, new ConfigOptionString("{" + key + "}"));
    return config;
}

DynamicConfig statistics_to_config(const PrintStats &stats)
{
    DynamicConfig config;
    const std::string normal = shorten_time_string(stats.normal_print_time);
    config.set_key_value("print_time", new ConfigOptionString(normal));
    config.set_key_value("normal_print_time", new ConfigOptionString(normal));
    config.set_key_value("silent_print_time", new ConfigOptionString(shorten_time_string(stats.silent_print_time)));
    config.set_key_value("used_filament", new ConfigOptionFloat(stats.total_used_filament / mm_per_m));
    config.set_key_value("extruded_volume", new ConfigOptionFloat(stats.total_extruded_volume));
    config.set_key_value("total_cost", new ConfigOptionFloat(stats.total_cost));
    config.set_key_value("total_toolchanges", new ConfigOptionInt(stats.total_toolchanges));
    config.set_key_value("total_weight", new ConfigOptionFloat(stats.total_weight));
    config.set_key_value("total_wipe_tower_cost", new ConfigOptionFloat(stats.total_wipe_tower_cost));
    config.set_key_value("total_wipe_tower_filament", new ConfigOptionFloat(stats.total_wipe_tower_filament));
    config.set_key_value("initial_tool", new ConfigOptionInt(stats.initial_tool));
    return config;
}

std::string PrintStats::finalize_output_path(const std::string &path) const
{
    namespace fs = boost::filesystem;
    try {
        const fs::path input(path);
        const DynamicConfig config = statistics_to_config(*this);
        const PlaceholderParser parser;
        const std::string stem = parser.process(input.stem().string(), 0, &config);
        return (input.parent_path() / (stem + input.extension().string())).string();
    } catch (const CanceledException &) {
        throw;
    } catch (const std::exception &e) {
        BOOST_LOG_TRIVIAL(error) << "Failed to apply the print statistics to the export file name: " << e.what();
        return path;
    }
}

} // namespace Lamvex
