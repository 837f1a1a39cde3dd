#include "cli/DownwardCheck.hpp"

#include "cli/SettingFiles.hpp"
#include "core/config/CliResultCodes.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"
#include "core/utils/Utils.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>

namespace Lamvex {

namespace {

// The points a rectangle's outline needs before its size is read.
constexpr size_t k_min_area_points = 4;

} // namespace

DownwardPrinter downward_printer_from_config(const std::string &name, const DynamicPrintConfig &config)
{
    DownwardPrinter p;
    p.name = name;
    const auto *area = config.option<ConfigOptionPoints>("printable_area");
    if (area != nullptr && area->values.size() >= k_min_area_points) {
        p.printable_width = int(area->values[2].x() - area->values[0].x());
        p.printable_depth = int(area->values[2].y() - area->values[0].y());
        const ConfigOption *height = config.option("printable_height");
        p.printable_height = height != nullptr && height->type() == coFloat ? int(height->getFloat()) : 0;
    }
    const auto *exclude = config.option<ConfigOptionPoints>("bed_exclude_area");
    if (exclude != nullptr && exclude->values.size() >= k_min_area_points) {
        p.exclude_width = int(exclude->values[2].x() - exclude->values[0].x());
        p.exclude_depth = int(exclude->values[2].y() - exclude->values[0].y());
        p.exclude_x = int(exclude->values[0].x());
        p.exclude_y = int(exclude->values[0].y());
    }
    return p;
}

std::vector<std::string> downward_candidates_from_list(const std::string &file, const std::string &printer_name,
                                                       const std::string &printer_model)
{
    std::vector<std::string> names;
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            BOOST_LOG_TRIVIAL(info) << "downward_check: no candidate list " << file;
            return names;
        }
        const nlohmann::json j = nlohmann::json::parse(in);
        const auto printers = j.find("printer");
        if (printers == j.end() || !printers->is_object() || !printers->contains(printer_model))
            return names;
        const nlohmann::json &model = (*printers)[printer_model];
        const auto check = model.find("downward_check");
        if (check == model.end() || !check->is_object() || !check->contains(printer_name))
            return names;
        const nlohmann::json &candidates = (*check)[printer_name];
        if (!candidates.is_array())
            return names;
        for (const nlohmann::json &name : candidates)
            if (name.is_string())
                names.push_back(name.get<std::string>());
    } catch (const CanceledException &) {
        throw;
    } catch (const std::exception &e) {
        BOOST_LOG_TRIVIAL(error) << "downward_check: reading the candidate list failed: " << e.what() << " (" << file
                                 << ")";
        names.clear();
    }
    return names;
}

int load_downward_printers(const std::vector<std::string> &files, std::vector<DownwardPrinter> &printers)
{
    const SettingFileLoader loader(SubstitutionRule::Enable);
    for (const std::string &file : files) {
        DynamicPrintConfig config;
        SettingFileInfo info;
        if (int code = loader.load_setting_file(file, config, info); code != 0)
            return code;
        if (info.type != "machine" || info.from != "system") {
            BOOST_LOG_TRIVIAL(info) << "found invalid config type " << info.type << " or from " << info.from
                                    << " in file " << file << " when downward_check";
            return CLI_CONFIG_FILE_ERROR;
        }
        BOOST_LOG_TRIVIAL(info) << "downward_check: loaded machine config " << info.name << ", from " << file;
        printers.push_back(downward_printer_from_config(info.name, config));
        const DownwardPrinter &p = printers.back();
        BOOST_LOG_TRIVIAL(info) << "downward_check: printable size{" << p.printable_width << "," << p.printable_depth
                                << ", " << p.printable_height << "}, exclude area{" << p.exclude_x << ", "
                                << p.exclude_y << ": " << p.exclude_width << " x " << p.exclude_depth << "}";
    }
    return 0;
}

std::vector<std::string> downward_compatible_printers(const std::vector<DownwardPrinter> &printers,
                                                      const std::vector<Vector3d> &plate_sizes)
{
    std::vector<bool> failed(printers.size(), false);
    size_t failed_count = 0;
    for (size_t plate = 0; plate < plate_sizes.size(); ++plate) {
        if (failed_count == printers.size()) {
            BOOST_LOG_TRIVIAL(info) << "downward_check: all failed, size " << printers.size();
            break;
        }
        const Vector3d &size = plate_sizes[plate];
        for (size_t i = 0; i < printers.size() && failed_count < printers.size(); ++i) {
            if (failed[i])
                continue;
            const DownwardPrinter &p = printers[i];
            if (size.z() > double(p.printable_height) || size.y() > double(p.printable_depth) ||
                size.x() > double(p.printable_width)) {
                BOOST_LOG_TRIVIAL(info) << "plate " << plate + 1 << ", downward_check index " << i + 1 << ", name "
                                        << p.name << ", bbox {" << size.x() << ", " << size.y() << ", " << size.z()
                                        << "} exceeds printer size {" << p.printable_width << ", " << p.printable_depth
                                        << ", " << p.printable_height << "}";
                failed[i] = true;
            } else if (p.exclude_width >= 1) {
                const int real_width = p.printable_width - p.exclude_width;
                const int real_depth = p.printable_depth - p.exclude_depth;
                if (size.x() > double(real_width) && size.y() > double(real_depth)) {
                    BOOST_LOG_TRIVIAL(info)
                        << "plate " << plate + 1 << ", downward_check index " << i + 1 << ", name " << p.name
                        << ", bbox {" << size.x() << ", " << size.y() << "} exceeds real size without exclude_area {"
                        << real_width << ", " << real_depth << "}";
                    failed[i] = true;
                }
            }
            if (failed[i])
                ++failed_count;
        }
    }
    std::vector<std::string> compatible;
    if (failed_count >= printers.size())
        return compatible;
    BOOST_LOG_TRIVIAL(info) << "downward_check: downward_check_size " << printers.size() << ", failed_count "
                            << failed_count;
    for (size_t i = 0; i < printers.size(); ++i)
        if (!failed[i]) {
            BOOST_LOG_TRIVIAL(info) << "downward_check: found compatible printer " << printers[i].name;
            compatible.push_back(printers[i].name);
        }
    return compatible;
}

int run_downward_check(CliRunState &state, const std::vector<Model> &models)
{
    if (!state.downward_check)
        return 0;
    std::vector<std::string> files = state.downward_settings;
    if (files.empty()) {
        const std::string profiles = resources_dir() + "/profiles/DVK/";
        for (const std::string &name : downward_candidates_from_list(
                 profiles + "cli_config.json", state.current_printer_name, state.current_printer_model))
            files.push_back(profiles + "machine_full/" + name + ".json");
    }
    std::vector<DownwardPrinter> printers;
    if (int code = load_downward_printers(files, printers); code != 0)
        return code;
    if (printers.empty())
        return 0;
    BoundingBox3d plate;
    for (const Model &model : models)
        for (const ModelObject *object : model.objects)
            for (const ModelInstance *instance : object->instances)
                if (instance->printable)
                    plate.merge(object->instance_bounding_box(*instance));
    const std::vector<Vector3d> plate_sizes{plate.defined ? plate.size() : Vector3d::Zero()};
    state.sliced_info.downward_machines = downward_compatible_printers(printers, plate_sizes);
    std::cerr << "downward check: the plate fits " << state.sliced_info.downward_machines.size() << " of "
              << printers.size() << " printers";
    for (size_t i = 0; i < state.sliced_info.downward_machines.size(); ++i)
        std::cerr << (i == 0 ? ": " : ", ") << state.sliced_info.downward_machines[i];
    std::cerr << std::endl;
    return 0;
}

} // namespace Lamvex
