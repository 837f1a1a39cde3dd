#include "cli/Cli.hpp"

#include "cli/AssembleList.hpp"
#include "cli/DownwardCheck.hpp"
#include "cli/OutputPaths.hpp"
#include "cli/PlateArrange.hpp"
#include "cli/ProjectSettings.hpp"
#include "cli/RunFolder.hpp"
#include "cli/SettingFiles.hpp"
#include "cli/SlicePlate.hpp"
#include "cli/Usage.hpp"
#include "core/config/CliResultCodes.hpp"
#include "core/arrange/Orientation.hpp"
#include "core/mesh/BuildVolume.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"
#include "core/utils/Platform.hpp"
#include "core/utils/Thread.hpp"
#include "core/utils/TimeUtils.hpp"
#include "core/utils/Utils.hpp"

#include <boost/core/null_deleter.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/trivial.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Lamvex {

namespace {

// Copies of one object that a single input file may ask for.
constexpr int k_max_clone_count = 512;
// Bed coordinates beyond this many millimetres cannot be scaled to integers.
constexpr double k_max_bed_coordinate_mm = 214700.;
// Log level number of "debug"; from it on cache files are written indented.
constexpr int k_log_level_debug = 4;
// Degrees to radians.
constexpr double k_degrees_to_radians = M_PI / 180.;

bool path_exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool ends_with_ci(const std::string &text, const char *end)
{
    const size_t n = std::strlen(end);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)text[text.size() - n + i]) != std::tolower((unsigned char)end[i]))
            return false;
    return true;
}

int opt_int(const ConfigBase &config, const std::string &key, int fallback)
{
    const ConfigOption *opt = config.option(key);
    if (opt == nullptr || (opt->type() != coInt && opt->type() != coEnum))
        return fallback;
    return opt->getInt();
}

bool opt_bool(const ConfigBase &config, const std::string &key, bool fallback)
{
    const auto *opt = config.option<ConfigOptionBool>(key);
    return opt == nullptr ? fallback : opt->value;
}

std::string opt_string(const ConfigBase &config, const std::string &key)
{
    const auto *opt = config.option<ConfigOptionString>(key);
    return opt == nullptr ? std::string() : opt->value;
}

std::vector<std::string> opt_strings(const ConfigBase &config, const std::string &key)
{
    const auto *opt = config.option<ConfigOptionStrings>(key);
    return opt == nullptr ? std::vector<std::string>() : opt->values;
}

std::vector<int> opt_ints(const ConfigBase &config, const std::string &key)
{
    const auto *opt = config.option<ConfigOptionInts>(key);
    return opt == nullptr ? std::vector<int>() : opt->values;
}

double opt_float(const ConfigBase &config, const std::string &key, double fallback)
{
    const ConfigOption *opt = config.option(key);
    if (opt == nullptr || opt->type() != coFloat)
        return fallback;
    return opt->getFloat();
}

// The folder of the running program.
std::string program_folder()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// The model readers this program does not have yet, by file-name ending.
const char *missing_reader(const std::string &file)
{
    if (ends_with_ci(file, ".3mf"))
        return "the 3MF reader";
    if (ends_with_ci(file, ".amf") || ends_with_ci(file, ".zip.amf"))
        return "the AMF reader";
    if (ends_with_ci(file, ".step") || ends_with_ci(file, ".stp"))
        return "the STEP reader";
    return nullptr;
}

// Keeps the process-wide temporary folder pointing at the run's folder while
// the run lasts.
class TemporaryDirScope
{
public:
    explicit TemporaryDirScope(const std::string &dir) : m_previous(temporary_dir()) { set_temporary_dir(dir); }
    ~TemporaryDirScope() { set_temporary_dir(m_previous); }
    TemporaryDirScope(const TemporaryDirScope &) = delete;
    TemporaryDirScope &operator=(const TemporaryDirScope &) = delete;

private:
    std::string m_previous;
};

// Log lines go to standard error, so that standard output carries only what
// the run reports (the model information, the failure line). Without a sink
// of its own the logging library would print on standard output.
void log_to_standard_error()
{
    static std::once_flag once;
    std::call_once(once, [] {
        namespace logging = boost::log;
        using Backend = logging::sinks::text_ostream_backend;
        auto backend = boost::make_shared<Backend>();
        backend->add_stream(boost::shared_ptr<std::ostream>(&std::clog, boost::null_deleter()));
        backend->auto_flush(true);
        auto sink = boost::make_shared<logging::sinks::synchronous_sink<Backend>>(backend);
        sink->set_formatter(logging::expressions::stream << "[" << logging::trivial::severity << "] "
                                                         << logging::expressions::smessage);
        logging::core::get()->add_sink(sink);
    });
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Set-up and the two roads
// ---------------------------------------------------------------------------------------------------

bool CLI::setup(int argc, char **argv)
{
    detect_platform_kind();
    const std::string resources = program_folder() + "/resources";
    set_resources_dir(resources);
    set_images_dir(resources + "/images");
    set_localization_dir(resources + "/i18n");
    set_system_shapes_dir(resources + "/shapes");
    set_custom_gcodes_dir(resources + "/custom_gcodes");

    t_config_option_keys keys;
    if (!cli_options.parse_command_line(argc, argv, input_files, &keys)) {
        std::cerr << std::endl;
        print_usage(std::cout);
        return false;
    }

    // Which boolean switch, if any, stands right before each input file.
    {
        const ConfigDefinitions &defs = print_and_cli_definitions();
        std::map<std::string, const ConfigOptionDef *> spellings;
        for (const auto &kvp : defs.options)
            for (const std::string &s : kvp.second.command_line_spellings(kvp.first))
                spellings[s] = &kvp.second;
        bool options_on = true;
        std::string bool_switch;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i] != nullptr ? argv[i] : "";
            if (options_on && arg == "--") {
                options_on = false;
                bool_switch.clear();
                continue;
            }
            if (!options_on || arg.empty() || arg[0] != '-') {
                m_switch_before_input.push_back(bool_switch);
                bool_switch.clear();
                continue;
            }
            bool_switch.clear();
            if (arg.find('=') != std::string::npos)
                continue;
            const std::string word = arg.substr(arg.compare(0, 2, "--") == 0 ? 2 : 1);
            auto it = spellings.find(word);
            if (it == spellings.end())
                continue;
            if (it->second->type == coBool || it->second->type == coBools)
                bool_switch = arg;
            else
                ++i; // its value
        }
    }

    for (const std::string &key : keys) {
        if (cli_actions_definitions().has(key))
            actions.push_back(key);
        else if (cli_transform_definitions().has(key))
            transforms.push_back(key);
    }

    ConfigCheckMessages errors;
    try {
        errors = cli_options.check_option_values(true);
    } catch (const CanceledException &) {
        throw;
    } catch (const std::exception &ex) {
        errors.emplace("command line", ex.what());
    }

    for (const ConfigDefinitions *defs : {static_cast<const ConfigDefinitions *>(&cli_actions_definitions()),
                                          static_cast<const ConfigDefinitions *>(&cli_transform_definitions()),
                                          static_cast<const ConfigDefinitions *>(&cli_misc_definitions())})
        for (const auto &kvp : defs->options)
            if (!cli_options.has(kvp.first))
                cli_options.option(kvp.first, true);

    const std::string datadir = opt_string(cli_options, "datadir");
    if (!datadir.empty())
        set_data_dir(datadir);

    if (!errors.empty()) {
        std::cerr << "Params in command line error: " << std::endl;
        for (const auto &e : errors)
            std::cerr << e.first << ": " << e.second << std::endl;
        return false;
    }
    return true;
}

int CLI::run(int argc, char **argv)
{
    set_current_thread_name("Quorvane_Tessaly_main");
    save_main_thread_id();
    log_to_standard_error();

    if (!this->setup(argc, argv)) {
        std::cerr << "setup params error" << std::endl;
        return CLI_INVALID_PARAMS;
    }
    BOOST_LOG_TRIVIAL(info) << "finished setup params, argc=" << argc;

    // Every temporary file of the run (model backups among them) goes into a
    // private folder that goes with the run.
    std::unique_ptr<RunFolder> run_folder;
    try {
        run_folder = std::make_unique<RunFolder>();
    } catch (const FileIOError &ex) {
        std::cerr << ex.what() << std::endl;
        return CLI_ENVIRONMENT_ERROR;
    }
    TemporaryDirScope temporary_scope(run_folder->path());

    command_line_print_config.apply(cli_options, true);
    command_line_print_config.normalize_fff_settings(0);

    int code = 0;
    try {
        code = this->run_headless(argc, argv);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &ex) {
        // Whatever escaped a phase ends the run like any other failure.
        BOOST_LOG_TRIVIAL(error) << "Lamvex::CLI::run: " << ex.what();
        std::cerr << ex.what() << std::endl;
        code = this->failure_exit(CLI_SLICING_ERROR);
    }
    std::cout.flush();
    std::cerr.flush();
    return code;
}

int CLI::failure_exit(int code)
{
    BOOST_LOG_TRIVIAL(info) << "run ends with " << code << " (" << cli_result_text(code) << "), plate "
                            << m_state.failed_plate;
    std::cout << "Lamvex::CLI::run found error, exit" << std::endl;
    std::cout.flush();
    std::cerr.flush();
    for (Model &model : models)
        model.remove_backup_path_if_exist();
    return code;
}

int CLI::run_headless(int argc, char **argv)
{
    CliRunState &s = m_state;
    s.printer_technology = uint8_t(opt_int(cli_options, "printer_technology", TechnologyUnknown));
    s.outputdir = opt_string(cli_options, "outputdir");
    s.load_settings = opt_strings(cli_options, "load_settings");
    s.uptodate_settings = opt_strings(cli_options, "uptodate_settings");
    s.uptodate_filaments = opt_strings(cli_options, "uptodate_filaments");
    s.downward_settings = opt_strings(cli_options, "downward_settings");
    s.load_filaments = opt_strings(cli_options, "load_filaments");
    s.skip_objects = opt_ints(cli_options, "skip_objects");
    s.has_skip_objects = !s.skip_objects.empty();

    bool downward_given = false;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string arg = argv[i];
        if (arg == "--downward_check" || arg == "--downward-check" || arg.rfind("--downward_check=", 0) == 0 ||
            arg.rfind("--downward-check=", 0) == 0) {
            downward_given = true;
            break;
        }
    }
    s.downward_check = downward_given && opt_bool(cli_options, "downward_check", false);

    if (actions.empty() && !s.downward_check) {
        BOOST_LOG_TRIVIAL(info) << "no action, start gui directly";
        std::cerr << "No action given, and no graphical application is built in this program yet; "
                     "see --help for the command-line actions (for example --slice 0)."
                  << std::endl;
        return CLI_UNSUPPORTED_OPERATION;
    }

    set_log_level(opt_int(cli_options, "debug", 1));
    s.start_time = current_utc_seconds();
    BOOST_LOG_TRIVIAL(warning) << "cli mode, Current Quorvane_Tessaly Version " << cli_version_text;

    s.metadata_name = opt_strings(cli_options, "metadata_name");
    s.metadata_value = opt_strings(cli_options, "metadata_value");
    if (s.metadata_name.size() != s.metadata_value.size()) {
        BOOST_LOG_TRIVIAL(error) << "metadata_name should be the same size with metadata_value";
        return this->failure_exit(CLI_INVALID_PARAMS);
    }
    BOOST_LOG_TRIVIAL(info) << "Will start to read model file now, file count :" << input_files.size();

    using Phase = int (CLI::*)();
    for (Phase phase : {&CLI::read_switches, &CLI::load_input_files, &CLI::choose_plate, &CLI::load_settings_files,
                        &CLI::check_compatibility, &CLI::update_settings, &CLI::complete_configuration,
                        &CLI::apply_transforms, &CLI::run_actions})
        if (int code = (this->*phase)(); code != 0)
            return this->failure_exit(code);
    return this->finish_run();
}

// ---------------------------------------------------------------------------------------------------
// Switches
// ---------------------------------------------------------------------------------------------------

int CLI::read_switches()
{
    CliRunState &s = m_state;
    s.plate_to_slice = opt_int(cli_options, "slice", s.plate_to_slice);
    s.normative_check = opt_bool(cli_options, "normative_check", s.normative_check);
    s.uptodate = opt_bool(cli_options, "uptodate", s.uptodate);
    s.use_first_fila_as_default = opt_bool(cli_options, "load_defaultfila", s.use_first_fila_as_default);
    s.min_save = opt_bool(cli_options, "min_save", s.min_save);
    s.enable_timelapse = opt_bool(cli_options, "enable_timelapse", s.enable_timelapse);
    s.allow_rotations = opt_bool(cli_options, "allow_rotations", s.allow_rotations);
    s.skip_modified_gcodes = opt_bool(cli_options, "skip_modified_gcodes", s.skip_modified_gcodes);
    s.skip_useless_pick = opt_bool(cli_options, "skip_useless_pick", s.skip_useless_pick);
    s.allow_newer_file = opt_bool(cli_options, "allow_newer_file", s.allow_newer_file);
    if (const char *env = std::getenv("QUORVANE_TESSALY_ALLOW_NEWER_FILE");
        env != nullptr && env[0] != '\0' && std::strcmp(env, "0") != 0) {
        BOOST_LOG_TRIVIAL(warning) << "Forcing CLI newer-file compatibility from QUORVANE_TESSALY_ALLOW_NEWER_FILE";
        s.allow_newer_file = true;
    }
    s.avoid_extrusion_cali_region = opt_bool(cli_options, "avoid_extrusion_cali_region", false);
    s.pipe_name = opt_string(cli_options, "pipe");
    if (!s.pipe_name.empty())
        BOOST_LOG_TRIVIAL(info) << "Will use pipe " << s.pipe_name;
    s.vostrel_name = opt_string(cli_options, "vostrel_name");
    s.vostrel_version = opt_string(cli_options, "vostrel_version");
    if (s.has_skip_objects) {
        BOOST_LOG_TRIVIAL(info) << "need to skip objects, size " << s.skip_objects.size() << ":";
        for (size_t i = 0; i < s.skip_objects.size(); ++i) {
            s.skip_object_map[uint64_t(uint32_t(s.skip_objects[i]))] = false;
            BOOST_LOG_TRIVIAL(info) << "object " << i << ", id " << s.skip_objects[i];
        }
    }
    s.custom_gcode_file = opt_string(cli_options, "load_custom_gcodes");
    s.assemble_list_file = opt_string(cli_options, "load_assemble_list");
    s.allow_multicolor_oneplate = opt_bool(cli_options, "allow_multicolor_oneplate", true);
    s.loaded_filament_ids = opt_ints(cli_options, "load_filament_ids");
    s.clone_objects = opt_ints(cli_options, "clone_objects");
    s.used_filament_ids.clear();
    BOOST_LOG_TRIVIAL(info) << "allow_multicolor_oneplate " << s.allow_multicolor_oneplate << ", allow_rotations "
                            << s.allow_rotations << " skip_modified_gcodes " << s.skip_modified_gcodes
                            << " avoid_extrusion_cali_region " << s.avoid_extrusion_cali_region
                            << " loaded_filament_ids size " << s.loaded_filament_ids.size() << ", clone_objects size "
                            << s.clone_objects.size() << ", skip_useless_pick " << s.skip_useless_pick
                            << ", allow_newer_file " << s.allow_newer_file;

    if (!s.clone_objects.empty() && s.clone_objects.size() != input_files.size()) {
        BOOST_LOG_TRIVIAL(error) << "clone_objects size " << s.clone_objects.size()
                                 << " should be the same with input files size " << input_files.size();
        return CLI_INVALID_PARAMS;
    }
    if (!s.clone_objects.empty() && s.load_filaments.empty()) {
        BOOST_LOG_TRIVIAL(error) << "clone_objects should be used with load_filaments together";
        return CLI_INVALID_PARAMS;
    }
    if (!s.loaded_filament_ids.empty() && s.loaded_filament_ids.size() != input_files.size()) {
        BOOST_LOG_TRIVIAL(error) << "loaded_filament_ids size " << s.loaded_filament_ids.size()
                                 << " should be the same with input files size " << input_files.size();
        return CLI_INVALID_PARAMS;
    }
    if (!s.loaded_filament_ids.empty() && s.load_filaments.empty()) {
        BOOST_LOG_TRIVIAL(error) << "loaded_filament_ids should be used with load_filaments together";
        return CLI_INVALID_PARAMS;
    }
    BOOST_LOG_TRIVIAL(info) << "plate_to_slice=" << s.plate_to_slice << ", normative_check=" << s.normative_check
                            << ", use_first_fila_as_default=" << s.use_first_fila_as_default;
    s.input_file_index = 0;
    if (!s.assemble_list_file.empty() && (!input_files.empty() || !transforms.empty())) {
        BOOST_LOG_TRIVIAL(error) << "load_assemble_list should not be used with input model files to load and "
                                    "should not be sued with transforms";
        return CLI_INVALID_PARAMS;
    }

    // What this program cannot do yet is refused before anything is loaded.
    for (const std::string &action : actions)
        if (action == "export_3mf") {
            std::cerr << "error: --export-3mf is not built yet: this program has no project 3MF writer" << std::endl;
            return CLI_UNSUPPORTED_OPERATION;
        }
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Input files
// ---------------------------------------------------------------------------------------------------

int CLI::load_input_files()
{
    CliRunState &s = m_state;
    for (size_t index = 0; index < input_files.size(); ++index) {
        const std::string &file = input_files[index];
        if (!path_exists(file)) {
            const std::string &bool_switch = index < m_switch_before_input.size() ? m_switch_before_input[index] : "";
            if (!bool_switch.empty()) {
                // "--normative-check 0": the switch takes no separate value.
                std::cerr << "No such file: " << file << " (it follows " << bool_switch
                          << ", which takes no separate value: write " << bool_switch << "=" << file << ")"
                          << std::endl;
                return CLI_INVALID_PARAMS;
            }
            std::cerr << "No such file: " << file << std::endl;
            return CLI_FILE_NOTFOUND;
        }
        BOOST_LOG_TRIVIAL(info) << "read model file:" << file;
        const bool is_3mf = ends_with_ci(file, ".3mf");
        if (is_3mf && s.is_first_file && (!s.clone_objects.empty() || !s.loaded_filament_ids.empty())) {
            BOOST_LOG_TRIVIAL(error) << "can not load 3mf when set loaded_filament_ids or clone_objects";
            return CLI_INVALID_PARAMS;
        }
        if (const char *reader = missing_reader(file)) {
            std::cerr << "error: " << file << ": this file type cannot be read yet: " << reader
                      << " is not built in this program (it reads .stl and .obj model files)" << std::endl;
            return CLI_UNSUPPORTED_OPERATION;
        }

        Model model;
        try {
            model = Model::read_from_file(file, LoadFlags::AddDefaultInstances);
        } catch (const CanceledException &) {
            throw;
        } catch (const std::exception &ex) {
            std::cerr << file << ": " << ex.what() << std::endl;
            return CLI_DATA_FILE_ERROR;
        }

        // A model file: its own filament and copies.
        s.need_arrange = true;
        int current_filament_id = 0;
        int clone_count = 1;
        if (size_t(s.input_file_index) < s.loaded_filament_ids.size() &&
            s.loaded_filament_ids[s.input_file_index] >= 1) {
            const int id = s.loaded_filament_ids[s.input_file_index];
            if (size_t(id) > s.load_filaments.size()) {
                BOOST_LOG_TRIVIAL(error) << "invalid filament_id " << id << " at index " << s.input_file_index + 1
                                         << ", max " << s.load_filaments.size();
                return CLI_INVALID_PARAMS;
            }
            current_filament_id = id;
            s.used_filament_ids.insert(id);
        }
        if (size_t(s.input_file_index) < s.clone_objects.size() && s.clone_objects[s.input_file_index] >= 1) {
            const int n = s.clone_objects[s.input_file_index];
            if (n > k_max_clone_count) {
                BOOST_LOG_TRIVIAL(error) << "invalid clone count " << n << " at index " << s.input_file_index + 1
                                         << ", max " << k_max_clone_count;
                return CLI_INVALID_PARAMS;
            }
            clone_count = n;
        }
        if (clone_count >= 2) {
            const size_t original_count = model.objects.size();
            for (size_t i = 0; i < original_count; ++i) {
                ModelObject *object = model.objects[i];
                for (int k = 2; k <= clone_count; ++k) {
                    ModelObject *copy = model.add_object(*object);
                    copy->name = object->name + "_" + std::to_string(k);
                }
                object->name += "_1";
            }
        }
        for (ModelObject *object : model.objects) {
            if (current_filament_id != 0)
                object->config.set_key_value("extruder", new ConfigOptionInt(current_filament_id));
            BOOST_LOG_TRIVIAL(info) << "object " << object->name << ", id :" << object->id()
                                    << ", from stl or other 3mf";
            object->ensure_on_bed();
        }
        s.is_first_file = false;
        ++s.input_file_index;
        if (model.objects.empty()) {
            std::cerr << "Error: file is empty: " << file << std::endl;
            continue;
        }
        models.push_back(std::move(model));
    }
    return 0;
}

int CLI::choose_plate()
{
    CliRunState &s = m_state;
    if (!s.assemble_list_file.empty()) {
        Model model;
        AssemblePlate plate;
        if (int code = model_from_assemble_list(s.assemble_list_file, model, plate); code != 0)
            return code;
        s.need_arrange = plate.need_arrange;
        s.plate_config = std::move(plate.plate_config);
        models.push_back(std::move(model));
    }
    // Other inputs start on one plate: copies to fill it may name it.
    const bool copies_fill_first_plate =
        s.plate_to_slice == 1 && std::find(transforms.begin(), transforms.end(), "repetitions") != transforms.end() &&
        opt_int(cli_options, "repetitions", 1) >= 2;
    if (!s.is_dvk_3mf && s.plate_to_slice >= 1 && !copies_fill_first_plate) {
        BOOST_LOG_TRIVIAL(warning) << __LINE__ << ": not support to slice plate " << s.plate_to_slice << ", reset to 0";
        s.plate_to_slice = 0;
    }
    if (s.custom_gcode_file.empty())
        return 0;
    if (!path_exists(s.custom_gcode_file)) {
        std::cerr << "Lamvex::CLI::run: can not find custom_gcode file: " << s.custom_gcode_file << std::endl;
        return CLI_FILE_NOTFOUND;
    }
    CustomGCodeInfo info;
    try {
        std::ifstream in(s.custom_gcode_file, std::ios::binary);
        if (!in)
            throw FileIOError("cannot open the file", errno);
        info = read_custom_gcode_json(nlohmann::json::parse(in));
    } catch (const CanceledException &) {
        throw;
    } catch (const std::exception &ex) {
        std::cerr << "Lamvex::CLI::run:Loading custom-gcode file \"" << s.custom_gcode_file
                  << "\" failed: " << ex.what() << std::endl;
        return CLI_CONFIG_FILE_ERROR;
    }
    const int key = s.plate_to_slice != 0 ? s.plate_to_slice - 1 : 0;
    for (Model &model : models)
        model.plate_custom_gcodes[key] = info;
    BOOST_LOG_TRIVIAL(info) << "load custom_gcode from file " << s.custom_gcode_file
                            << " success, store custom gcodes to plate " << key + 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Settings files
// ---------------------------------------------------------------------------------------------------

int CLI::load_settings_files()
{
    CliRunState &s = m_state;
    const SettingFileLoader loader(SubstitutionRule::Enable);
    auto technology_of = [](const ConfigBase &config) {
        const ConfigOption *opt = config.option("printer_technology");
        return opt != nullptr && opt->type() == coEnum ? uint8_t(opt->getInt()) : uint8_t(TechnologyUnknown);
    };

    BOOST_LOG_TRIVIAL(info) << "Lamvex::CLI::run:before load settings, file count=" << s.load_settings.size();
    for (const std::string &file : s.load_settings) {
        DynamicPrintConfig config;
        SettingFileInfo info;
        if (int code = loader.load_setting_file(file, config, info); code != 0)
            return code;
        const uint8_t technology = technology_of(config);
        if (info.type == "machine") {
            if (!s.new_printer_name.empty()) {
                std::cerr << "duplicate machine config file: " << file << std::endl;
                return CLI_CONFIG_FILE_ERROR;
            }
            s.new_printer_name = info.name;
            s.new_printer_is_system = info.from == "system";
            s.new_printer_system_name = s.new_printer_is_system ? info.name : opt_string(config, "inherits");
            config.set("printer_settings_id", s.new_printer_name, true);
            s.printer_model = opt_string(config, "printer_model");
            if (!s.printer_model.empty()) {
                const std::string model_file =
                    resources_dir() + "/profiles/DVK/machine_full/" + s.printer_model + ".json";
                if (path_exists(model_file)) {
                    try {
                        std::ifstream in(model_file, std::ios::binary);
                        nlohmann::json j = nlohmann::json::parse(in);
                        for (auto it = j.begin(); j.is_object() && it != j.end(); ++it)
                            if (strcasecmp(it.key().c_str(), "model_id") == 0 && it.value().is_string())
                                s.printer_model_id = it.value().get<std::string>();
                    } catch (const std::exception &ex) {
                        BOOST_LOG_TRIVIAL(warning) << "printer model file " << model_file << ": " << ex.what();
                    }
                }
            }
            s.load_machine_config = std::move(config);
            BOOST_LOG_TRIVIAL(info) << "loaded machine config " << file << ", type " << info.from << ", name "
                                    << s.new_printer_name << ", inherits " << s.new_printer_system_name
                                    << ", printer_model_id " << s.printer_model_id;
        } else if (info.type == "process") {
            if (!s.new_process_name.empty()) {
                std::cerr << "duplicate process config file: " << file << std::endl;
                return CLI_CONFIG_FILE_ERROR;
            }
            s.new_process_name = info.name;
            s.new_process_is_system = info.from == "system";
            s.new_process_system_name = s.new_process_is_system ? info.name : opt_string(config, "inherits");
            config.set("print_settings_id", s.new_process_name, true);
            s.new_print_compatible_printers = opt_strings(config, "compatible_printers");
            if (!s.is_dvk_3mf) {
                const std::vector<std::string> diff = opt_strings(config, "different_settings_to_system");
                if (!diff.empty())
                    s.new_process_different_settings = diff.front();
            }
            s.load_process_config = std::move(config);
            BOOST_LOG_TRIVIAL(info) << "loaded process config " << file << ", type " << info.from << ", name "
                                    << s.new_process_name << ", inherits " << s.new_process_system_name;
        }
        if (s.printer_technology == TechnologyUnknown)
            s.printer_technology = technology;
        if (technology != s.printer_technology && technology != TechnologyUnknown) {
            std::cerr << "invalid printer_technology " << int(s.printer_technology) << ", from config " << file
                      << std::endl;
            return CLI_INVALID_PRINTER_TECH;
        }
    }

    s.load_filaments_config.clear();
    s.load_filaments_name.clear();
    s.load_filaments_id.clear();
    s.load_filaments_inherit.clear();
    s.load_filaments_index.clear();
    s.loaded_filament_names.clear();
    s.current_index = 0;
    s.disable_wipe_tower_after_mapping = false;
    s.load_filament_count = int(s.load_filaments.size());

    auto read_filament = [&](const std::string &file, DynamicPrintConfig &config, SettingFileInfo &info) {
        if (int code = loader.load_setting_file(file, config, info); code != 0)
            return code;
        if (info.type != "filament") {
            BOOST_LOG_TRIVIAL(error) << "Lamvex::CLI::run: unknown config type " << info.type << " of file " << file
                                     << " in load-filaments";
            return int(CLI_CONFIG_FILE_ERROR);
        }
        return 0;
    };
    if (s.use_first_fila_as_default) {
        auto first = std::find_if(s.load_filaments.begin(), s.load_filaments.end(),
                                  [](const std::string &f) { return !f.empty(); });
        if (first != s.load_filaments.end()) {
            SettingFileInfo info;
            if (int code = read_filament(*first, s.default_filament.config, info); code != 0)
                return code;
            s.default_filament.file = *first;
            s.default_filament.name = info.name;
            s.default_filament.filament_id = info.filament_id;
            if (info.from == "User" || info.from == "user")
                s.default_filament.inherits = opt_string(s.default_filament.config, "inherits");
            BOOST_LOG_TRIVIAL(info) << "loaded default filament config " << *first << ", type " << info.from
                                    << ", name " << info.name << ", inherits " << s.default_filament.inherits;
        } else if (s.load_filament_count >= 1) {
            BOOST_LOG_TRIVIAL(error) << "Lamvex::CLI::run: load_filament_count is " << s.load_filament_count
                                     << ", but can not load a default filament";
            return CLI_CONFIG_FILE_ERROR;
        }
    }
    for (int i = 0; i < s.load_filament_count; ++i) {
        ++s.current_index;
        const std::string &file = s.load_filaments[i];
        if (!file.empty()) {
            DynamicPrintConfig config;
            SettingFileInfo info;
            if (int code = read_filament(file, config, info); code != 0)
                return code;
            const uint8_t technology = technology_of(config);
            if (s.printer_technology == TechnologyUnknown)
                s.printer_technology = technology;
            if (technology != s.printer_technology && technology != TechnologyUnknown) {
                BOOST_LOG_TRIVIAL(error) << "invalid printer_technology " << int(s.printer_technology)
                                         << ", from filament file " << file;
                return CLI_INVALID_PRINTER_TECH;
            }
            const std::string inherits =
                info.from == "User" || info.from == "user" ? opt_string(config, "inherits") : std::string();
            s.load_filaments_config.push_back(std::move(config));
            s.load_filaments_name.push_back(info.name);
            s.load_filaments_id.push_back(info.filament_id);
            s.load_filaments_inherit.push_back(inherits);
            s.load_filaments_index.push_back(s.current_index);
            s.loaded_filament_names.insert(info.name);
            BOOST_LOG_TRIVIAL(info) << "loaded filament " << i + 1 << " from file " << file << ", type " << info.from
                                    << ", name " << info.name << ", inherits " << inherits;
        } else if (s.use_first_fila_as_default) {
            BOOST_LOG_TRIVIAL(info) << "Lamvex::CLI::run: load filament " << i + 1 << " from default, config name "
                                    << s.default_filament.name << ", filament_id " << s.default_filament.filament_id
                                    << ", current_index " << s.current_index;
            s.load_filaments_config.push_back(s.default_filament.config);
            s.load_filaments_name.push_back(s.default_filament.name);
            s.load_filaments_id.push_back(s.default_filament.filament_id);
            s.load_filaments_inherit.push_back(s.default_filament.inherits);
            s.load_filaments_index.push_back(s.current_index);
            s.loaded_filament_names.insert(s.default_filament.name);
        }
    }
    if (s.filament_count == 0)
        s.filament_count = s.load_filament_count;
    return 0;
}

int CLI::check_compatibility()
{
    CliRunState &s = m_state;
    BOOST_LOG_TRIVIAL(info) << "current printer " << s.current_printer_name << ", new printer " << s.new_printer_name
                            << ", current process " << s.current_process_name << ", new process " << s.new_process_name;
    auto holds = [](const std::vector<std::string> &list, const std::string &name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    const bool new_printer = !s.new_printer_name.empty();
    const bool new_process = !s.new_process_name.empty();
    if (new_printer && !new_process)
        s.process_compatible = holds(s.current_print_compatible_printers, s.new_printer_system_name);
    else if (new_printer && new_process)
        s.process_compatible = holds(s.new_print_compatible_printers, s.new_printer_system_name);
    else if (!new_printer && !new_process) {
        if (s.current_print_compatible_printers.empty()) {
            BOOST_LOG_TRIVIAL(info) << "old 3mf, no compatible printers, set to compatible";
            s.process_compatible = true;
        } else {
            s.process_compatible = holds(s.current_print_compatible_printers, s.current_printer_system_name);
        }
    } else {
        s.process_compatible = holds(s.new_print_compatible_printers, s.current_printer_system_name);
    }
    BOOST_LOG_TRIVIAL(info) << "printer " << (new_printer ? s.new_printer_name : s.current_printer_name) << ", process "
                            << (new_process ? s.new_process_name : s.current_process_name) << " ,compatible "
                            << s.process_compatible;
    if (!s.process_compatible && new_printer && !s.current_printer_name.empty() &&
        s.new_printer_name != s.current_printer_name) {
        s.process_compatible = true;
        s.printer_switched = true;
        BOOST_LOG_TRIVIAL(info) << "switch to new printers, set to compatible";
        if (holds(s.upward_compatible_printers, s.new_printer_system_name)) {
            s.new_printer_upward_compatible = true;
            BOOST_LOG_TRIVIAL(info) << "new printer is upward_compatible";
        }
    }
    if (!s.process_compatible) {
        BOOST_LOG_TRIVIAL(error) << "Lamvex::CLI::run " << __LINE__ << ": process not compatible with printer.";
        std::cerr << "The process settings (" << (new_process ? s.new_process_name : s.current_process_name)
                  << ") do not list the printer ("
                  << (new_printer ? s.new_printer_system_name : s.current_printer_system_name)
                  << ") among their compatible printers" << std::endl;
        return CLI_PROCESS_NOT_COMPATIBLE;
    }
    s.sliced_info.upward_machines = s.upward_compatible_printers;
    return 0;
}

int CLI::update_settings()
{
    CliRunState &s = m_state;
    std::set<std::string> no_keys;
    if (!s.new_printer_name.empty())
        if (int code = update_full_config(loaded_config, s.load_machine_config, no_keys, true, false); code != 0)
            return code;
    if (!s.new_process_name.empty())
        if (int code = update_full_config(loaded_config, s.load_process_config, no_keys, true, false); code != 0)
            return code;
    if (!s.load_filaments_config.empty()) {
        // One item per filament slot for every filament option.
        std::set<std::string> keys;
        for (const DynamicPrintConfig &config : s.load_filaments_config)
            for (const std::string &key : config.keys())
                keys.insert(key);
        static const std::set<std::string> never_copied{
            "compatible_prints", "compatible_printers", "inherits",      "name",     "from",          "type",
            "version",           "setting_id",          "instantiation", "model_id", "dev_model_name"};
        for (const std::string &key : keys) {
            if (never_copied.count(key) != 0)
                continue;
            std::vector<const ConfigOption *> items;
            for (const DynamicPrintConfig &config : s.load_filaments_config)
                items.push_back(config.option(key));
            const ConfigOption *first =
                *std::find_if(items.begin(), items.end(), [](const ConfigOption *o) { return o != nullptr; });
            for (const ConfigOption *&item : items)
                if (item == nullptr)
                    item = first; // a slot without the key takes the first slot's value
            ConfigOption *target = loaded_config.option(key, true);
            if (target == nullptr)
                continue;
            if (target->is_vector())
                static_cast<ConfigOptionVectorBase *>(target)->set(items);
            else
                target->set(first);
        }
        auto *ids = loaded_config.option<ConfigOptionStrings>("filament_settings_id", true);
        if (ids != nullptr)
            ids->values = s.load_filaments_name;
        if (auto *fids = loaded_config.option<ConfigOptionStrings>("filament_ids", true))
            fids->values = s.load_filaments_id;
    }
    if (s.printer_technology == TechnologyUnknown)
        s.printer_technology = TechnologyFFF;
    return 0;
}

int CLI::complete_configuration()
{
    CliRunState &s = m_state;
    if (s.printer_technology != TechnologyFFF) {
        std::cerr << "invalid printer_technology " << int(s.printer_technology) << ": only FFF printers are supported"
                  << std::endl;
        return CLI_INVALID_PRINTER_TECH;
    }
    m_full_config = DynamicPrintConfig::from_full_defaults();
    m_full_config.apply(loaded_config, true);
    // The plate's configuration: command-line values win over everything else.
    DynamicPrintConfig plate_config = m_full_config;
    plate_config.apply(command_line_print_config, true);
    const auto *area = plate_config.option<ConfigOptionPoints>("printable_area");
    if (area == nullptr || area->values.size() < 3) {
        BOOST_LOG_TRIVIAL(error) << "printable_area has " << (area ? area->values.size() : 0)
                                 << " points, a bed needs at least 3";
        std::cerr << "Invalid printable_area: a bed outline needs at least 3 points" << std::endl;
        return CLI_INVALID_VALUES_IN_3MF;
    }
    for (const Vector2d &p : area->values)
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || std::abs(p.x()) > k_max_bed_coordinate_mm ||
            std::abs(p.y()) > k_max_bed_coordinate_mm) {
            std::cerr << "Invalid printable_area: the point " << p.x() << "x" << p.y() << " lies beyond "
                      << k_max_bed_coordinate_mm << " mm" << std::endl;
            return CLI_INVALID_VALUES_IN_3MF;
        }
    s.printable_height = opt_float(plate_config, "printable_height", 0.);
    ConfigCheckMessages errors = plate_config.check_option_values(true);
    if (!errors.empty()) {
        for (const auto &e : errors) {
            BOOST_LOG_TRIVIAL(error) << "invalid value of " << e.first << ": " << e.second;
            std::cerr << "Invalid setting " << e.first << ": " << e.second << std::endl;
        }
        return CLI_INVALID_VALUES_IN_3MF;
    }
    // The run holds one model from here on.
    if (models.size() > 1) {
        Model merged;
        for (Model &model : models) {
            for (const ModelObject *object : model.objects)
                merged.add_object(*object);
            for (const auto &entry : model.plate_custom_gcodes)
                merged.plate_custom_gcodes.emplace(entry);
            model.remove_backup_path_if_exist();
        }
        models.clear();
        models.push_back(std::move(merged));
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Transforms and arrangement
// ---------------------------------------------------------------------------------------------------

int CLI::apply_transforms()
{
    CliRunState &s = m_state;
    BOOST_LOG_TRIVIAL(info) << "will start transforms, commands count " << transforms.size();
    // Object id -> whether to orient it once every transform has run.
    std::map<ObjectID, bool> orient_requests;
    for (const std::string &key : transforms) {
        BOOST_LOG_TRIVIAL(info) << "process transform " << key;
        if (key == "repetitions") {
            const int n = opt_int(cli_options, key, 1);
            if (n >= 2) {
                if (s.plate_to_slice == 0) {
                    BOOST_LOG_TRIVIAL(error) << "Invalid params: can not set repetitions when slice all.";
                    return CLI_INVALID_PARAMS;
                }
                if (s.plate_count < s.plate_to_slice) {
                    BOOST_LOG_TRIVIAL(error)
                        << "Invalid params:invalid plate " << s.plate_to_slice << " to slice, total " << s.plate_count;
                    return CLI_INVALID_PARAMS;
                }
                s.duplicate_count = n - 1;
            } else {
                BOOST_LOG_TRIVIAL(info) << "invalid repetitions value " << n << ", just skip";
            }
        } else if (key == "convert_unit") {
            for (Model &model : models) {
                if (model.looks_like_saved_in_meters()) {
                    BOOST_LOG_TRIVIAL(info) << "convert from meter to millimeter";
                    model.convert_from_meters(true);
                } else if (model.looks_like_imperial_units()) {
                    BOOST_LOG_TRIVIAL(info) << "convert from inch to millimeter";
                    model.convert_from_imperial_units(true);
                }
            }
        } else if (key == "orient") {
            // Decided per object that exists now: objects made by a later
            // transform are not oriented.
            const int orient_option = opt_int(cli_options, key, 0);
            if (orient_option == 0 || orient_option == 1)
                for (const Model &model : models)
                    for (const ModelObject *object : model.objects) {
                        orient_requests.emplace(object->id(), orient_option == 1);
                        BOOST_LOG_TRIVIAL(info) << "object " << object->name << ", id :" << object->id()
                                                << (orient_option == 1 ? ", need" : ", no need")
                                                << " to orient when setting orient to " << orient_option;
                    }
            BOOST_LOG_TRIVIAL(info) << "orient_option " << orient_option;
        } else if (key == "arrange") {
            const int value = opt_int(cli_options, key, 0);
            if (value == 0)
                s.need_arrange = false;
            else if (value == 1)
                s.need_arrange = true;
        } else if (key == "ensure_on_bed") {
            // Read after the arrangement.
        } else if (key == "rotate" || key == "rotate_x" || key == "rotate_y") {
            const double angle = opt_float(cli_options, key, 0.) * k_degrees_to_radians;
            const int axis = key == "rotate" ? 2 : key == "rotate_x" ? 0 : 1;
            for (Model &model : models)
                for (ModelObject *object : model.objects)
                    object->rotate(angle, axis);
        } else if (key == "scale") {
            const float f = float(opt_float(cli_options, key, 1.));
            if (!(f > 0.f)) {
                BOOST_LOG_TRIVIAL(error) << "Invalid params:invalid scale ratio " << f;
                return CLI_INVALID_PARAMS;
            }
            for (Model &model : models)
                for (ModelObject *object : model.objects)
                    object->scale(Vector3d(f, f, f));
        } else {
            std::cerr << "error: option not implemented yet: " << key << std::endl;
            return CLI_UNSUPPORTED_OPERATION;
        }
    }
    BOOST_LOG_TRIVIAL(info) << "finished model pre-process commands";
    s.objects_moved = false;
    for (Model &model : models)
        for (ModelObject *object : model.objects) {
            auto request = orient_requests.find(object->id());
            if (request == orient_requests.end() || !request->second) {
                BOOST_LOG_TRIVIAL(debug) << "Before process command, no need to orient, object id :" << object->id();
                continue;
            }
            BOOST_LOG_TRIVIAL(info) << "Before process command, Orient object, name=" << object->name
                                    << ",id=" << object->id();
            orient::orient_object(object);
            s.objects_moved = true;
        }
    if (s.plate_to_slice < 0 || s.plate_to_slice > s.plate_count) {
        BOOST_LOG_TRIVIAL(error) << "invalid plate id " << s.plate_to_slice << ", total " << s.plate_count;
        return CLI_INVALID_PARAMS;
    }

    if (!models.empty() && (s.need_arrange || s.duplicate_count > 0)) {
        DynamicPrintConfig plate_config = m_full_config;
        plate_config.apply(command_line_print_config, true);
        plate_config.apply(s.plate_config, true);
        CliArrangeRequest request;
        request.duplicate_count = s.duplicate_count;
        request.allow_rotations = s.allow_rotations;
        request.allow_multicolor_oneplate = s.allow_multicolor_oneplate;
        request.avoid_extrusion_cali_region = s.avoid_extrusion_cali_region;
        request.plate_to_slice = s.plate_to_slice;
        CliArrangeOutcome outcome;
        if (int code = arrange_model_for_cli(models.front(), plate_config, request, outcome); code != 0)
            return code;
        s.plate_count = std::max(1, outcome.plate_count);
        s.duplicate_count = outcome.duplicate_count;
    }
    if (opt_bool(cli_options, "ensure_on_bed", false))
        for (Model &model : models)
            for (ModelObject *object : model.objects)
                object->ensure_on_bed();
    // Inputs without plates have their plate once arranged.
    return run_downward_check(s, models);
}

// ---------------------------------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------------------------------

int CLI::export_settings(const std::string &file)
{
    try {
        loaded_config.save_to_json(file, "project_settings", "project", "2.4.1");
    } catch (const CanceledException &) {
        throw;
    } catch (const std::exception &ex) {
        BOOST_LOG_TRIVIAL(error) << "export_settings: " << ex.what();
        std::cerr << "Exporting the settings failed: " << ex.what() << std::endl;
        return CLI_EXPORT_3MF_ERROR;
    }
    return 0;
}

int CLI::export_stls(const std::string &dir)
{
    for (Model &model : models) {
        model.add_default_instances();
        uint32_t index = 0;
        for (const ModelObject *object : model.objects) {
            std::string path;
            try {
                path = output_filepath(*object, ++index, ModelFileFormat::STL, dir, m_state.outputdir);
            } catch (const FileIOError &ex) {
                std::cerr << "Model export to " << dir << " failed: " << ex.what() << std::endl;
                return CLI_EXPORT_STL_ERROR;
            }
            if (!store_stl(*object, path, true)) {
                std::cerr << "Model export to " << path << " failed" << std::endl;
                return CLI_EXPORT_STL_ERROR;
            }
            BOOST_LOG_TRIVIAL(info) << "Model successfully exported to " << path;
        }
    }
    return 0;
}

namespace {

void write_object_info(std::ostream &out, const ModelObject &object)
{
    TriangleMesh mesh = object.raw_mesh();
    const MeshStatistics &st = mesh.stats;
    const auto old_flags = out.flags();
    const auto old_precision = out.precision();
    out << std::fixed << std::setprecision(6);
    out << "[" << file_name_of_path(object.input_file) << "]\n";
    out << "size_x = " << st.size.x() << "\nsize_y = " << st.size.y() << "\nsize_z = " << st.size.z() << "\n";
    out << "min_x = " << st.min.x() << "\nmin_y = " << st.min.y() << "\nmin_z = " << st.min.z() << "\n";
    out << "max_x = " << st.max.x() << "\nmax_y = " << st.max.y() << "\nmax_z = " << st.max.z() << "\n";
    out << "number_of_facets = " << st.number_of_facets << "\n";
    out << "manifold = " << (st.manifold() ? "yes" : "no") << "\n";
    if (!st.manifold())
        out << "open_edges = " << st.open_edges << "\n";
    const RepairCounters &r = st.repair_counters;
    if (r.degenerate_facets > 0)
        out << "degenerate_facets = " << r.degenerate_facets << "\n";
    if (r.edges_fixed > 0)
        out << "edges_fixed = " << r.edges_fixed << "\n";
    if (r.facets_removed > 0)
        out << "facets_removed = " << r.facets_removed << "\n";
    if (r.facets_reversed > 0)
        out << "facets_reversed = " << r.facets_reversed << "\n";
    if (r.backwards_edges > 0)
        out << "backwards_edges = " << r.backwards_edges << "\n";
    out << "number_of_parts =  " << st.number_of_parts << "\n";
    out << "volume = " << mesh.volume() << "\n";
    out.flags(old_flags);
    out.precision(old_precision);
}

} // namespace

int CLI::run_actions()
{
    CliRunState &s = m_state;
    const time_t now = current_utc_seconds();
    s.sliced_info.preparation_seconds = uint64_t(std::max<time_t>(0, now - s.start_time));
    s.start_time = now;
    s.plate_printable_counts.assign(size_t(s.plate_count), 0);
    s.plate_skipped_ids.assign(size_t(s.plate_count), {});

    for (size_t action_index = 0; action_index < actions.size(); ++action_index) {
        const std::string &key = actions[action_index];
        int code = 0;
        if (key == "help") {
            print_usage(std::cout);
        } else if (key == "pipe" || key == "uptodate" || key == "min_save" || key == "load_defaultfila" ||
                   key == "normative_check") {
            // Read with the switches.
        } else if (key == "load_slicedata" || key == "export_slicedata") {
            const bool load = key == "load_slicedata";
            (load ? s.load_slicedata : s.export_slicedata) = true;
            (load ? s.load_slicedata_dir : s.export_slicedata_dir) = opt_string(cli_options, key);
            if (s.load_slicedata && s.export_slicedata) {
                BOOST_LOG_TRIVIAL(error) << "should not set load_slicedata and export_slicedata together.";
                code = CLI_INVALID_PARAMS;
            } else if (load && s.duplicate_count >= 1) {
                BOOST_LOG_TRIVIAL(error) << "should not set load_slicedata when set repetitions.";
                code = CLI_INVALID_PARAMS;
            }
        } else if (key == "export_settings") {
            code = this->export_settings(opt_string(cli_options, key));
        } else if (key == "info") {
            for (Model &model : models) {
                model.add_default_instances();
                for (const ModelObject *object : model.objects)
                    write_object_info(std::cout, *object);
            }
            std::cout.flush();
        } else if (key == "mtcpp") {
            s.max_triangle_count = opt_int(cli_options, key, 0);
        } else if (key == "mstpp") {
            s.max_slicing_time = opt_int(cli_options, key, 0);
        } else if (key == "export_stl") {
            code = this->export_stls(std::string());
        } else if (key == "export_stls") {
            s.export_stls_dir = opt_string(cli_options, key);
            code = this->export_stls(s.export_stls_dir);
        } else if (key == "no_check") {
            s.no_check = opt_bool(cli_options, key, false);
        } else if (key == "slice") {
            s.sliced_plate = s.plate_to_slice;
            s.slice_on_copy = action_index + 1 < actions.size();
            code = this->slice_plates();
        } else {
            std::cerr << "error: option not supported yet: " << key << std::endl;
            code = CLI_UNSUPPORTED_OPERATION;
        }
        if (code != 0)
            return code;
    }
    return 0;
}

int CLI::slice_plates()
{
    CliRunState &s = m_state;
    s.pre_check = s.plate_to_slice == 0;
    s.slicing_finished = false;
    BOOST_LOG_TRIVIAL(info) << "Need to slice for plate " << s.plate_to_slice << ", total plate count " << s.plate_count
                            << " partplates!";
    if (models.empty())
        return 0;
    // Later actions see the model as it was before slicing.
    std::unique_ptr<Model> copy;
    if (s.slice_on_copy)
        copy = std::make_unique<Model>(models.front());
    Model &model = copy ? *copy : models.front();
    s.plate_triangle_counts.assign(size_t(s.plate_count), 0);

    DynamicPrintConfig full = m_full_config;
    full.apply(command_line_print_config, true);
    full.apply(s.plate_config, true);

    while (!s.slicing_finished) {
        for (s.plate_index = 0; s.plate_index < s.plate_count; ++s.plate_index) {
            if (s.plate_to_slice != 0 && s.plate_index != s.plate_to_slice - 1) {
                BOOST_LOG_TRIVIAL(info) << "Skip plate " << s.plate_index + 1;
                continue;
            }
            s.failed_plate = s.plate_index + 1;
            model.curr_plate_index = s.plate_index;
            BOOST_LOG_TRIVIAL(info) << "Plate " << s.plate_index + 1 << ": pre_check " << s.pre_check << ", start";
            s.time_using_cache = 0;
            s.plate_start_time = current_utc_seconds();
            if (int code = this->check_plate(model, full, s.plate_index); code != 0)
                return code;
            if (!s.pre_check || s.plate_count < 2)
                if (int code = this->process_plate(model, full, s.plate_index); code != 0)
                    return code;
        }
        if (s.pre_check && s.plate_count >= 2)
            s.pre_check = false;
        else
            s.slicing_finished = true;
    }
    s.failed_plate = 0;
    return 0;
}

int CLI::check_plate(Model &model, const DynamicPrintConfig &full, int plate_index)
{
    CliRunState &s = m_state;
    const int n = plate_index + 1;
    std::vector<Vector2d> bed;
    if (const auto *area = full.option<ConfigOptionPoints>("printable_area"))
        bed = area->values;
    const BuildVolume build_volume(bed, s.printable_height);
    if (model.update_print_volume_state(build_volume) == 0) {
        BOOST_LOG_TRIVIAL(error) << "plate " << n
                                 << ": Nothing to be sliced, Either the print is empty or no object is fully inside "
                                    "the print volume before apply.";
        std::cerr << "plate " << n << ": no object lies fully inside the printable volume" << std::endl;
        return CLI_NO_SUITABLE_OBJECTS;
    }
    if (s.plate_to_slice == 0 && !s.pre_check && s.plate_count >= 2)
        return 0; // checked in the first pass
    uint64_t total_triangle_count = 0;
    int printable_count = 0;
    int skipped_count = 0;
    for (ModelObject *object : model.objects) {
        for (ModelInstance *instance : object->instances) {
            instance->use_loaded_id_for_label = true;
            auto skip = s.skip_object_map.find(uint64_t(uint32_t(instance->loaded_id)));
            if (skip != s.skip_object_map.end()) {
                skip->second = true;
                instance->printable = false;
                if (instance->print_volume_state == PrintVolumeState::Inside) {
                    ++skipped_count;
                    s.plate_skipped_ids[size_t(plate_index)].push_back(instance->loaded_id);
                    BOOST_LOG_TRIVIAL(info) << "Plate " << n << ": skip object " << instance->loaded_id << ".";
                }
                continue;
            }
            if (instance->print_volume_state == PrintVolumeState::PartlyOutside) {
                BOOST_LOG_TRIVIAL(error) << "plate " << n << ": Found Object " << object->name
                                         << " partly inside, can not be sliced.";
                std::cerr << "plate " << n << ": object " << object->name << " lies partly outside the printable volume"
                          << std::endl;
                return CLI_OBJECTS_PARTLY_INSIDE;
            }
            if (instance->print_volume_state != PrintVolumeState::Inside)
                continue;
            for (const ModelVolume *volume : object->volumes) {
                if (!volume->is_model_part())
                    continue;
                total_triangle_count += uint32_t(volume->mesh().its.indices.size());
                if (s.max_triangle_count != 0 && int64_t(total_triangle_count) > int64_t(s.max_triangle_count)) {
                    BOOST_LOG_TRIVIAL(error) << "plate " << n << ": triangle count " << total_triangle_count
                                             << " exceeds the limit:" << s.max_triangle_count;
                    std::cerr << "plate " << n << ": triangle count " << total_triangle_count << " exceeds the limit "
                              << s.max_triangle_count << std::endl;
                    return CLI_TRIANGLE_COUNT_EXCEEDS_LIMIT;
                }
            }
            ++printable_count;
        }
    }
    if (printable_count == 0) {
        BOOST_LOG_TRIVIAL(error) << "plate " << n << ": Nothing to be sliced, after skipping " << skipped_count
                                 << " objects.";
        return CLI_NO_SUITABLE_OBJECTS_AFTER_SKIP;
    }
    s.plate_triangle_counts[size_t(plate_index)] = total_triangle_count;
    s.plate_printable_counts[size_t(plate_index)] = printable_count;
    return 0;
}

int CLI::process_plate(Model &model, const DynamicPrintConfig &full, int plate_index)
{
    CliRunState &s = m_state;
    const int n = plate_index + 1;
    BOOST_LOG_TRIVIAL(info) << "start Print::process for partplate " << n;
    SlicedPlateInfo info;
    info.plate_id = n;
    info.triangle_count = s.plate_triangle_counts[size_t(plate_index)];

    if (!s.outputdir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(s.outputdir, ec);
        if (ec) {
            std::cerr << "Creating the output folder failed: " << ec.message() << " (" << s.outputdir << ")"
                      << std::endl;
            return CLI_ENVIRONMENT_ERROR;
        }
    }
    const std::string gcode_path = plate_gcode_path(s.outputdir, n);
    PlateSliceOutcome outcome;
    PlateSliceOptions options;
    const std::string printer_model = opt_string(full, "printer_model");
    const std::string vendor = "Dravik Works";
    const std::string &printer_name = !printer_model.empty()        ? printer_model
                                      : !s.new_printer_name.empty() ? s.new_printer_name
                                                                    : s.current_printer_system_name;
    options.is_vendor_printer = printer_name.compare(0, vendor.size(), vendor) == 0;
    options.no_check = s.no_check;
    options.filament_count = s.filament_count;
    // One cache folder per plate, named by the plate number.
    if (s.load_slicedata)
        options.load_cache_dir = s.load_slicedata_dir + "/" + std::to_string(n);
    bool made_cache_root = false;
    if (s.export_slicedata) {
        BOOST_LOG_TRIVIAL(info) << "plate " << n << ":will export Slicing data to " << s.export_slicedata_dir;
        std::error_code ec;
        if (!std::filesystem::is_directory(s.export_slicedata_dir, ec)) {
            made_cache_root = std::filesystem::create_directories(s.export_slicedata_dir, ec);
            if (ec) {
                std::cerr << "plate " << n
                          << ": Exporting slicing cache failed: cannot create the folder: " << ec.message() << " ("
                          << s.export_slicedata_dir << ")" << std::endl;
                return CLI_EXPORT_CACHE_DIRECTORY_CREATE_FAILED;
            }
        }
        options.export_cache_dir = s.export_slicedata_dir + "/" + std::to_string(n);
        options.export_cache_indented = get_log_level() >= k_log_level_debug;
    }

    PlateProgressPrinter printer(n, std::cerr);
    const int code = slice_plate_to_gcode(
        model, plate_index, full, gcode_path, options,
        [&printer](int percent, const std::string &text) { printer(percent, text); }, outcome);
    if (code != 0) {
        BOOST_LOG_TRIVIAL(error) << "found slicing or export error for partplate " << n;
        if (made_cache_root) {
            // Only the folder this run made, and only when nothing is left in it.
            std::error_code ec;
            std::filesystem::remove(s.export_slicedata_dir, ec);
        }
        return code;
    }
    if (!outcome.conflict_text.empty()) {
        BOOST_LOG_TRIVIAL(error) << "plate " << n << ": found slicing result conflict!";
        std::cerr << outcome.conflict_text << std::endl;
        return CLI_GCODE_PATH_CONFLICTS;
    }
    for (const PlateSliceWarning &warning : outcome.warnings) {
        if (warning.message_type == 0)
            continue;
        info.warning_message = warning.text;
        if (warning.warning_level != 0) {
            BOOST_LOG_TRIVIAL(warning) << "plate " << n << ": found slicing warnings: " << warning.text
                                       << ", no_check=" << s.no_check;
            if (!s.no_check && (warning.message_type == 3 || warning.message_type == 4)) {
                std::cerr << "plate " << n << ": " << warning.text << std::endl;
                s.sliced_info.sliced_plates.push_back(info);
                return CLI_SLICING_ERROR;
            }
        } else {
            BOOST_LOG_TRIVIAL(warning) << "plate " << n << ": found NON_CRITICAL slicing warnings: " << warning.text;
        }
    }
    std::cerr << "plate " << n << ": G-code written to " << outcome.gcode_path << std::endl;
    BOOST_LOG_TRIVIAL(info) << "Slicing result exported to " << outcome.gcode_path;

    const time_t end = current_utc_seconds();
    info.sliced_time = uint64_t(std::max<time_t>(0, end - s.plate_start_time));
    info.sliced_time_with_cache = uint64_t(std::max<int64_t>(0, s.time_using_cache));
    if (s.max_slicing_time != 0 && end - s.plate_start_time > s.max_slicing_time) {
        info.warning_message = "plate " + std::to_string(n) + "'s slice time " +
                               std::to_string(end - s.plate_start_time) + " exceeds the limit " +
                               std::to_string(s.max_slicing_time) + ", return error.";
        BOOST_LOG_TRIVIAL(error) << info.warning_message;
        s.sliced_info.sliced_plates.push_back(info);
        return CLI_SLICING_TIME_EXCEEDS_LIMIT;
    }
    s.sliced_info.sliced_plates.push_back(info);
    return 0;
}

int CLI::finish_run()
{
    CliRunState &s = m_state;
    for (Model &model : models)
        model.remove_backup_path_if_exist();
    BOOST_LOG_TRIVIAL(info) << "Lamvex::CLI::run, Finished";
    s.sliced_info.export_seconds = uint64_t(std::max<time_t>(0, current_utc_seconds() - s.start_time));
    std::cout.flush();
    std::cerr.flush();
    return CLI_SUCCESS;
}

} // namespace Lamvex
