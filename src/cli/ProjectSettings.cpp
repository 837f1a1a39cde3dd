#include "cli/ProjectSettings.hpp"

#include "cli/SettingFiles.hpp"

#include <boost/log/trivial.hpp>
#include <nlohmann/json.hpp>

namespace Lamvex {

CustomGCodeInfo read_custom_gcode_json(const nlohmann::json &j)
{
    CustomGCodeInfo info;
    if (!j.is_object())
        throw nlohmann::json::type_error::create(302, "the custom G-code file is not a JSON object", &j);
    if (auto it = j.find("mode"); it != j.end()) {
        const std::string mode = it->get<std::string>();
        info.mode = mode == "SingleExtruder"  ? CustomGCodeMode::SingleExtruder
                    : mode == "MultiAsSingle" ? CustomGCodeMode::MultiAsSingle
                    : mode == "MultiExtruder" ? CustomGCodeMode::MultiExtruder
                                              : CustomGCodeMode::NotSet;
    }
    if (auto it = j.find("gcodes"); it != j.end()) {
        for (const nlohmann::json &item : *it) {
            CustomGCodeItem g;
            const std::string type = item.at("type").get<std::string>();
            g.type = type == "ColorChange"  ? int(CustomGCodeType::ColorChange)
                     : type == "PausePrint" ? int(CustomGCodeType::PausePrint)
                     : type == "ToolChange" ? int(CustomGCodeType::ToolChange)
                     : type == "Template"   ? int(CustomGCodeType::Template)
                     : type == "Custom"     ? int(CustomGCodeType::Custom)
                                            : int(CustomGCodeType::Unknown);
            g.print_z = item.at("print_z").get<double>();
            g.color = item.at("color").get<std::string>();
            g.extruder = item.at("extruder").get<int32_t>();
            if (auto extra = item.find("extra"); extra != item.end())
                g.extra = extra->get<std::string>();
            info.gcodes.push_back(std::move(g));
        }
    }
    return info;
}

void read_project_settings(const DynamicPrintConfig &config, CliRunState &s)
{
    auto text = [&config](const char *key) {
        const auto *opt = config.option<ConfigOptionString>(key);
        return opt == nullptr ? std::string() : opt->value;
    };
    s.current_printer_name = text("printer_settings_id");
    s.current_process_name = text("print_settings_id");
    s.current_printer_model = text("printer_model");
    s.current_filaments_name.clear();
    if (const auto *names = config.option<ConfigOptionStrings>("filament_settings_id"))
        s.current_filaments_name = names->values;
    BOOST_LOG_TRIVIAL(info) << "current_printer_name " << s.current_printer_name << ", current_process_name "
                            << s.current_process_name;

    const size_t filaments = s.current_filaments_name.size();
    if (config.has("inherits_group")) {
        // Process first, one entry per filament, printer last.
        s.inherits_group = padded_strings(config, "inherits_group", filaments + 2);
        const size_t n = s.inherits_group.size();
        const std::string &printer_parent = s.inherits_group[n - 1];
        s.current_printer_system_name = printer_parent.empty() ? s.current_printer_name : printer_parent;
        const std::string &process_parent = s.inherits_group[0];
        s.current_process_system_name = process_parent.empty() ? s.current_process_name : process_parent;
        s.current_filaments_system_name.clear();
        for (size_t i = 1; i + 1 < n; ++i) {
            const std::string &parent = s.inherits_group[i];
            s.current_filaments_system_name.push_back(!parent.empty()     ? parent
                                                      : i - 1 < filaments ? s.current_filaments_name[i - 1]
                                                                          : std::string());
        }
    } else {
        s.current_printer_system_name = s.current_printer_name;
        s.current_process_system_name = s.current_process_name;
        s.current_filaments_system_name = s.current_filaments_name;
        BOOST_LOG_TRIVIAL(info) << "no inherits_group: use system name the same as current name";
    }
    s.filament_count = int(filaments);
    auto strings = [&config](const char *key) {
        const auto *opt = config.option<ConfigOptionStrings>(key);
        return opt == nullptr ? std::vector<std::string>() : opt->values;
    };
    s.upward_compatible_printers = strings("upward_compatible_machine");
    s.current_print_compatible_printers = strings("print_compatible_printers");
    s.current_different_settings = padded_strings(config, "different_settings_to_system", filaments + 2);
}

} // namespace Lamvex
