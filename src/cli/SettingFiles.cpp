#include "cli/SettingFiles.hpp"

#include <boost/log/trivial.hpp>

#include <iostream>
#include <map>
#include <sys/stat.h>

namespace Lamvex {

int SettingFileLoader::load_setting_file(const std::string &file, DynamicPrintConfig &config,
                                         SettingFileInfo &info) const
{
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) {
        std::cerr << "Lamvex::CLI::load_setting_file: can not find setting file: " << file << std::endl;
        return -3;
    }
    BOOST_LOG_TRIVIAL(info) << "Lamvex::CLI::load_setting_file:load setting file " << file << ", with rule "
                            << int(m_rule);
    std::map<std::string, std::string> key_values;
    std::string reason;
    ConfigSubstitutionRules ctx(m_rule);
    try {
        config.load_from_json(file, ctx, true, key_values, reason);
    } catch (const std::exception &ex) {
        // A value the option cannot take is a broken file like any other.
        reason = ex.what();
    }
    if (!reason.empty()) {
        BOOST_LOG_TRIVIAL(error) << "Lamvex::CLI::load_setting_file:Can not load config from file " << file << ": "
                                 << reason;
        return -5;
    }
    auto value_of = [&key_values](const char *key, std::string &out) {
        auto it = key_values.find(key);
        if (it != key_values.end())
            out = it->second;
        return it != key_values.end();
    };
    info.name.clear();
    value_of("name", info.name);
    value_of("from", info.from);
    if (info.from != "system" && info.from != "User" && info.from != "user") {
        std::cerr << "Lamvex::CLI::load_setting_file:file " << file << "'s from " << info.from << " unsupported"
                  << std::endl;
        return -5;
    }
    value_of("type", info.type);
    if (info.type != "machine" && info.type != "process" && info.type != "filament") {
        std::cerr << "Lamvex::CLI::load_setting_file: unknown config type " << info.type << " of file " << file
                  << " in load-settings" << std::endl;
        return -5;
    }
    if (info.type == "filament")
        value_of("filament_id", info.filament_id);
    config.normalize_fff_settings(0);
    info.unrecognized_keys = ctx.unrecognized_keys;
    info.substitution_count = ctx.substitutions.size();
    for (const std::string &key : ctx.unrecognized_keys)
        BOOST_LOG_TRIVIAL(warning) << "unknown key " << key << " ignored in " << file;
    if (ctx.substitutions.empty()) {
        BOOST_LOG_TRIVIAL(info) << "no substitutions performed from file " << file;
    } else {
        BOOST_LOG_TRIVIAL(info) << "Found legacy configuration values, substituted when loading " << file << ":";
        for (const ValueSubstitution &s : ctx.substitutions)
            BOOST_LOG_TRIVIAL(info) << "\tkey = \"" << (s.definition ? s.definition->opt_key : std::string())
                                    << "\"\t old_value = \"" << s.old_text << "\"\tnew_value = \""
                                    << (s.new_option ? s.new_option->serialize() : std::string()) << "\"";
    }
    return 0;
}

const std::set<std::string> &custom_gcode_keys()
{
    static const std::set<std::string> keys{
        "before_layer_change_gcode", "change_filament_gcode", "filament_end_gcode",  "filament_start_gcode",
        "layer_change_gcode",        "machine_end_gcode",     "machine_pause_gcode", "machine_start_gcode",
        "printing_by_object_gcode",  "template_custom_gcode", "time_lapse_gcode"};
    return keys;
}

int update_full_config(DynamicPrintConfig &full_config, const DynamicPrintConfig &config,
                       std::set<std::string> &diff_keys, bool update_all, bool skip_modified_gcodes)
{
    static const std::set<std::string> never_copied{"compatible_prints",
                                                    "compatible_printers",
                                                    "model_id",
                                                    "inherits",
                                                    "dev_model_name",
                                                    "name",
                                                    "from",
                                                    "type",
                                                    "version",
                                                    "setting_id",
                                                    "instantiation"};
    const t_config_option_keys keys = config.keys();
    BOOST_LOG_TRIVIAL(info) << "update_full_config: config keys count " << keys.size();
    for (const std::string &key : keys) {
        if (!update_all && !diff_keys.empty() && diff_keys.count(key) != 0) {
            if (skip_modified_gcodes && custom_gcode_keys().count(key) != 0) {
                diff_keys.erase(key);
                BOOST_LOG_TRIVIAL(info) << __LINE__ << ", gcodes " << key << " modified, reset to default.";
            } else {
                BOOST_LOG_TRIVIAL(info) << __LINE__ << ", keep key " << key;
                continue;
            }
        }
        const ConfigOption *src = config.option(key);
        if (src == nullptr) {
            std::cerr << "Lamvex::CLI::update_full_config: can not found option " << key << "from config." << std::endl;
            return -5;
        }
        if (never_copied.count(key) != 0)
            continue;
        ConfigOption *dst = full_config.option(key, true);
        if (dst == nullptr) {
            std::cerr << "Lamvex::CLI::update_full_config:can not create option " << key << " to full_config "
                      << std::endl;
            return -5;
        }
        dst->set(src);
    }
    return 0;
}

std::vector<std::string> padded_strings(const ConfigBase &config, const std::string &key, size_t size)
{
    std::vector<std::string> out;
    if (const auto *opt = config.option<ConfigOptionStrings>(key))
        out = opt->values;
    if (out.size() < size)
        out.resize(size);
    return out;
}

} // namespace Lamvex
