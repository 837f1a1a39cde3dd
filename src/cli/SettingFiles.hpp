#ifndef LAMVEX_CLI_SETTINGFILES_HPP
#define LAMVEX_CLI_SETTINGFILES_HPP

// Printer, process and filament settings files of the command line, and the
// copy of their values into the run's full configuration.

#include "core/printconfig/PrintConfig.hpp"

#include <set>
#include <string>
#include <vector>

namespace Lamvex {

// What a settings file declares about itself besides its options.
struct SettingFileInfo
{
    std::string type;        // "machine", "process" or "filament"
    std::string name;        // empty when the file has none
    std::string filament_id; // filament files only
    std::string from;        // "system", "User" or "user"
    // Keys the file holds that no option knows, and the values that had to be
    // replaced; a clean file has neither.
    std::vector<std::string> unrecognized_keys;
    size_t substitution_count = 0;
};

// Reads one settings file under a fixed substitution rule.
class SettingFileLoader
{
public:
    explicit SettingFileLoader(SubstitutionRule rule) : m_rule(rule) {}

    // 0 when loaded and accepted; -3 when nothing exists at `file` (a line on
    // standard error); -5 when the file does not load or declares an origin or
    // kind that is not accepted. `config` receives the options (the caller
    // passes an empty one) and is normalised for FFF printing.
    int load_setting_file(const std::string &file, DynamicPrintConfig &config, SettingFileInfo &info) const;

private:
    SubstitutionRule m_rule;
};

// The eleven custom G-code keys whose user changes may be reset on request.
const std::set<std::string> &custom_gcode_keys();

// Copies the options of `config` into `full_config`, except the keys that name
// or identify a preset. Unless `update_all`, keys listed in `diff_keys` keep
// their value in `full_config`; with `skip_modified_gcodes` a listed custom
// G-code key is reset to the source value and leaves `diff_keys`.
// 0, or -5 when an option cannot be read or created.
int update_full_config(DynamicPrintConfig &full_config, const DynamicPrintConfig &config,
                       std::set<std::string> &diff_keys, bool update_all, bool skip_modified_gcodes);

// The items of the text list option `key` padded with empty texts to `size`
// items; a configuration without the option gives `size` empty texts.
std::vector<std::string> padded_strings(const ConfigBase &config, const std::string &key, size_t size);

} // namespace Lamvex

#endif
