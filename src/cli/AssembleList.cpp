#include "cli/AssembleList.hpp"

#include "core/config/CliResultCodes.hpp"
#include "core/model/ObjFile.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <set>
#include <sys/stat.h>

namespace Lamvex {

namespace {

// Plates one list may name.
constexpr size_t k_max_assemble_plates = 36;

using nlohmann::json;

bool file_exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool ends_with_ci(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - std::ptrdiff_t(end.size()),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

TextSettings read_settings(const json &j)
{
    TextSettings out;
    for (auto it = j.begin(); it != j.end(); ++it)
        out[it.key()] = it.value().get<std::string>();
    return out;
}

std::vector<AssembleHeightRange> read_height_ranges(const json &j)
{
    std::vector<AssembleHeightRange> out;
    for (const json &r : j) {
        AssembleHeightRange range;
        range.min_z = r.at("min_z").get<float>();
        range.max_z = r.at("max_z").get<float>();
        range.range_params = read_settings(r.at("range_params"));
        out.push_back(std::move(range));
    }
    return out;
}

// One entry per copy or one for all; `may_be_empty` for the optional lists.
bool length_fits(const std::string &path, const char *key, size_t length, int count, bool may_be_empty)
{
    if (length == size_t(count) || length == 1 || (may_be_empty && length == 0))
        return true;
    BOOST_LOG_TRIVIAL(error) << "load_assemble_plate_list: object " << path << "'s " << key << " count " << length
                             << " not equal to clone count " << count << ", also not equal to 1";
    return false;
}

template<class T> bool read_list(const json &entry, const char *key, int count, std::vector<T> &out)
{
    if (entry.contains(key))
        out = entry.at(key).get<std::vector<T>>();
    return length_fits(entry.at("path").get<std::string>(), key, out.size(), count, true);
}

int read_plates(const json &root, std::vector<AssemblePlate> &plates)
{
    const size_t plate_count = root.contains("plates") ? root.at("plates").size() : 0;
    if (plate_count < 1 || plate_count > k_max_assemble_plates) {
        BOOST_LOG_TRIVIAL(error) << "load_assemble_plate_list: invalid plate count " << plate_count;
        return CLI_CONFIG_FILE_ERROR;
    }
    plates.resize(plate_count);
    for (size_t g = 0; g < plate_count; ++g) {
        const json &pj = root.at("plates").at(g);
        AssemblePlate &plate = plates[g];
        plate.plate_name = pj.at("plate_name").get<std::string>();
        plate.need_arrange = pj.at("need_arrange").get<bool>();
        if (pj.contains("plate_params"))
            plate.plate_params = read_settings(pj.at("plate_params"));
        const json &objects = pj.at("objects");
        if (!objects.is_array() || objects.empty()) {
            BOOST_LOG_TRIVIAL(error) << "load_assemble_plate_list: invalid object count " << objects.size()
                                     << " in plate " << g + 1;
            return CLI_CONFIG_FILE_ERROR;
        }
        for (const json &oj : objects) {
            AssembleObject object;
            object.path = oj.at("path").get<std::string>();
            object.count = oj.at("count").get<int>();
            if (object.count < 1) {
                BOOST_LOG_TRIVIAL(error) << "load_assemble_plate_list: invalid object clone count " << object.count
                                         << " in plate " << g + 1 << " Object " << object.path;
                return CLI_CONFIG_FILE_ERROR;
            }
            // Every copy needs a filament: an empty list is refused like a short one.
            object.filaments = oj.at("filaments").get<std::vector<int>>();
            if (!length_fits(object.path, "filaments", object.filaments.size(), object.count, false))
                return CLI_CONFIG_FILE_ERROR;
            if (!read_list(oj, "assemble_index", object.count, object.assemble_index) ||
                !read_list(oj, "pos_x", object.count, object.pos_x) ||
                !read_list(oj, "pos_y", object.count, object.pos_y) ||
                !read_list(oj, "pos_z", object.count, object.pos_z))
                return CLI_CONFIG_FILE_ERROR;
            if (oj.contains("print_params"))
                object.print_params = read_settings(oj.at("print_params"));
            if (oj.contains("height_ranges"))
                object.height_ranges = read_height_ranges(oj.at("height_ranges"));
            plate.objects.push_back(std::move(object));
        }
        if (pj.contains("assembled_params"))
            for (const json &aj : pj.at("assembled_params")) {
                AssembledParams params;
                const int index = aj.at("assemble_index").get<int>();
                if (aj.contains("print_params"))
                    params.print_params = read_settings(aj.at("print_params"));
                if (aj.contains("height_ranges"))
                    params.height_ranges = read_height_ranges(aj.at("height_ranges"));
                plate.assembled_params.emplace(index, std::move(params));
            }
    }
    return 0;
}

void apply_settings(ModelConfig &config, const TextSettings &settings, ConfigSubstitutionRules &rules)
{
    DynamicPrintConfig values = config.get();
    for (const auto &entry : settings)
        values.set_from_text(entry.first, entry.second, rules);
    config.assign_config(std::move(values));
}

void apply_height_ranges(ModelObject &object, const std::vector<AssembleHeightRange> &ranges,
                         ConfigSubstitutionRules &rules)
{
    for (const AssembleHeightRange &range : ranges) {
        DynamicPrintConfig values;
        for (const auto &entry : range.range_params)
            values.set_from_text(entry.first, entry.second, rules);
        object.layer_config_ranges[{double(range.min_z), double(range.max_z)}].assign_config(std::move(values));
    }
}

// The entry of a per-copy list for copy `c`: its own, else the first.
template<class T> T entry_for(const std::vector<T> &list, size_t c) { return list.size() > c ? list[c] : list.front(); }

// Places one copy in the output model: an object of its own (index 0 or
// less) or its parts fused into the plate's object of that index.
void merge_assemble_object(AssemblePlate &plate, Model &model, int index, std::map<int, ModelObject *> &assembled,
                           const ModelObject &copy)
{
    if (index <= 0) {
        plate.loaded_objects.push_back(model.add_object(copy));
        BOOST_LOG_TRIVIAL(debug) << "assemble_index " << index << ", name " << copy.name
                                 << ", no need to merge, copy to new model";
        return;
    }
    ModelObject *target = nullptr;
    if (auto it = assembled.find(index); it != assembled.end()) {
        target = it->second;
    } else {
        target = model.add_object();
        target->name = "assemble_" + std::to_string(index);
        target->config.assign_config(copy.config.get());
        assembled.emplace(index, target);
        plate.loaded_objects.push_back(target);
    }
    const int extruder = copy.config.int_value("extruder", 0);
    for (const ModelVolume *volume : copy.volumes) {
        ModelVolume *added = target->add_volume(*volume, volume->type());
        added->config.set_key_value("extruder", new ConfigOptionInt(extruder));
    }
    BOOST_LOG_TRIVIAL(debug) << "assemble_index " << index << ", name " << copy.name << ", merged to new model "
                             << target->name;
}

// Reads the mesh of one entry; 0 or a result code after a log line.
int read_entry_mesh(const std::string &path, size_t plate, size_t entry, TriangleMesh &mesh)
{
    const std::string where =
        ", plate index " + std::to_string(plate + 1) + ", object index " + std::to_string(entry + 1);
    if (ends_with_ci(path, ".stl")) {
        if (!mesh.read_stl(path, true)) {
            BOOST_LOG_TRIVIAL(error) << "construct_assemble_list: failed to read stl file from " << path << where;
            return CLI_DATA_FILE_ERROR;
        }
        if (mesh.stats.number_of_facets == 0) {
            BOOST_LOG_TRIVIAL(error) << "construct_assemble_list: found no mesh data from stl file " << path << where;
            return CLI_DATA_FILE_ERROR;
        }
        return 0;
    }
    if (ends_with_ci(path, ".obj")) {
        try {
            ObjInfo info;
            load_obj(path, mesh, info);
        } catch (const CanceledException &) {
            throw;
        } catch (const std::exception &e) {
            BOOST_LOG_TRIVIAL(error) << "construct_assemble_list: failed to read a valid mesh from obj file " << path
                                     << where << ", error " << e.what();
            return CLI_DATA_FILE_ERROR;
        }
        return 0;
    }
    BOOST_LOG_TRIVIAL(error) << "construct_assemble_list: unsupported file " << path << where;
    return CLI_INVALID_PARAMS;
}

} // namespace

int load_assemble_plate_list(const std::string &path, std::vector<AssemblePlate> &plates)
{
    BOOST_LOG_TRIVIAL(info) << "load_assemble_plate_list enter, file " << path;
    if (!file_exists(path)) {
        BOOST_LOG_TRIVIAL(error) << "directory " << path << " not exist.";
        return CLI_FILE_NOTFOUND;
    }
    try {
        std::ifstream in(path, std::ios::binary);
        return read_plates(json::parse(in), plates);
    } catch (const CanceledException &) {
        throw;
    } catch (const std::exception &e) {
        BOOST_LOG_TRIVIAL(error) << "load_assemble_plate_list: parse file " << path
                                 << " got a generic exception, reason = " << e.what();
        return CLI_CONFIG_FILE_ERROR;
    }
}

int construct_assemble_list(std::vector<AssemblePlate> &plates, Model &model)
{
    ConfigSubstitutionRules rules(SubstitutionRule::Enable);
    Model staging;
    for (size_t i = 0; i < plates.size(); ++i) {
        AssemblePlate &plate = plates[i];
        std::map<int, ModelObject *> assembled;
        std::set<int> used_filaments;
        BOOST_LOG_TRIVIAL(info) << "construct_assemble_list: Plate " << i + 1 << ", name " << plate.plate_name
                                << ", obj count " << plate.objects.size() << ", plate params count "
                                << plate.plate_params.size();
        for (const auto &entry : plate.plate_params)
            plate.plate_config.set_from_text(entry.first, entry.second, rules);
        for (size_t k = 0; k < plate.objects.size(); ++k) {
            AssembleObject &entry = plate.objects[k];
            if (!file_exists(entry.path)) {
                BOOST_LOG_TRIVIAL(error) << "construct_assemble_list: directory " << entry.path
                                         << " not exist in plate " << i + 1;
                return CLI_FILE_NOTFOUND;
            }
            TriangleMesh mesh;
            if (int code = read_entry_mesh(entry.path, i, k, mesh); code != 0)
                return code;
            // The name keeps the dot of the suffix: "bracket.stl" gives "bracket._1".
            const size_t slash = entry.path.find_last_of("/\\");
            std::string base = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
            base.resize(base.size() - std::min<size_t>(3, base.size()));
            ModelObject *first = staging.add_object(base + "_1", entry.path, std::move(mesh));
            if (first == nullptr) {
                BOOST_LOG_TRIVIAL(error) << "construct_assemble_list: add_object " << base << "_1 failed, plate index "
                                         << i + 1 << ", object index " << k + 1;
                return CLI_DATA_FILE_ERROR;
            }
            first->config.set_key_value("extruder", new ConfigOptionInt(entry.filaments.front()));
            apply_settings(first->config, entry.print_params, rules);
            apply_height_ranges(*first, entry.height_ranges, rules);
            for (std::vector<float> *list : {&entry.pos_x, &entry.pos_y, &entry.pos_z})
                if (list->empty())
                    list->push_back(0.f);
            if (entry.assemble_index.empty())
                entry.assemble_index.push_back(0);
            first->translate(double(entry.pos_x.front()), double(entry.pos_y.front()), double(entry.pos_z.front()));
            merge_assemble_object(plate, model, entry.assemble_index.front(), assembled, *first);
            used_filaments.insert(entry.filaments.front());
            for (int c = 1; c < entry.count; ++c) {
                // Clones start from the first copy, its translation included.
                ModelObject *clone = staging.add_object(*first);
                clone->name = base + "_" + std::to_string(c + 1);
                const size_t n = size_t(c);
                clone->translate(double(entry_for(entry.pos_x, n)), double(entry_for(entry.pos_y, n)),
                                 double(entry_for(entry.pos_z, n)));
                const int filament = entry_for(entry.filaments, n);
                clone->config.set_key_value("extruder", new ConfigOptionInt(filament));
                used_filaments.insert(filament);
                merge_assemble_object(plate, model, entry_for(entry.assemble_index, n), assembled, *clone);
            }
        }
        for (const auto &entry : assembled) {
            auto params = plate.assembled_params.find(entry.first);
            if (params == plate.assembled_params.end())
                continue;
            apply_settings(entry.second->config, params->second.print_params, rules);
            apply_height_ranges(*entry.second, params->second.height_ranges, rules);
        }
        plate.filaments_count = int(used_filaments.size());
        plate.objects.clear();
        plate.objects.shrink_to_fit();
        plate.plate_params.clear();
        BOOST_LOG_TRIVIAL(info) << "construct_assemble_list: Plate " << i + 1 << ", used filaments "
                                << plate.filaments_count;
    }
    BOOST_LOG_TRIVIAL(info) << "construct_assemble_list: has objects need to be merged, total plates " << plates.size()
                            << ", total objects " << model.objects.size();
    staging.clear_objects();
    staging.clear_materials();
    return 0;
}

int model_from_assemble_list(const std::string &file, Model &model, AssemblePlate &plate)
{
    std::vector<AssemblePlate> plates;
    if (int code = load_assemble_plate_list(file, plates); code != 0) {
        std::cerr << "Reading the assemble list failed: " << cli_result_text(code) << " (" << file << ")" << std::endl;
        return code;
    }
    if (plates.size() > 1) {
        std::cerr << "error: --load-assemble-list with " << plates.size()
                  << " plates is not built yet: this program has no plates side by side; lists of one plate are read"
                  << std::endl;
        return CLI_UNSUPPORTED_OPERATION;
    }
    try {
        if (int code = construct_assemble_list(plates, model); code != 0) {
            std::cerr << "Building the model of the assemble list failed: " << cli_result_text(code) << " (" << file
                      << ")" << std::endl;
            return code;
        }
    } catch (const CanceledException &) {
        throw;
    } catch (const std::exception &e) {
        std::cerr << "construct_assemble_list: " << e.what() << std::endl;
        return CLI_DATA_FILE_ERROR;
    }
    model.add_default_instances();
    plate = std::move(plates.front());
    return 0;
}

} // namespace Lamvex
