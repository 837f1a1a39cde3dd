#include "cli/Cli.hpp"
#include "cli/OutputPaths.hpp"
#include "cli/ProjectSettings.hpp"
#include "cli/RunFolder.hpp"
#include "cli/SettingFiles.hpp"
#include "cli/SlicePlate.hpp"
#include "core/utils/Exception.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Lamvex;

namespace {

std::string source_dir()
{
    const char *root = std::getenv("LAMVEX_SOURCE_DIR");
    return root ? root : ".";
}

void write_text(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// Parses `args` the way the program's set-up does.
struct Parsed
{
    bool ok = false;
    CLI cli;
};

void parse(Parsed &p, std::vector<std::string> args)
{
    args.insert(args.begin(), "quorvane-tessaly");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.ok = p.cli.setup(int(args.size()), argv.data());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

} // namespace

TEST(CliSetup, KeysAreSortedIntoActionsAndTransformsInGivenOrder)
{
    struct Case
    {
        std::vector<std::string> args;
        bool ok;
        std::vector<std::string> actions, transforms, inputs;
    };
    // clang-format off
    const Case cases[] = {
        {{"--info", "a.stl"}, true, {"info"}, {}, {"a.stl"}},
        {{"--mtcpp", "5", "--slice", "2", "--info", "a.stl", "b.stl"}, true, {"mtcpp", "slice", "info"}, {}, {"a.stl", "b.stl"}},
        {{"--scale", "2", "--rotate", "90", "--slice", "0", "x"}, true, {"slice"}, {"scale", "rotate"}, {"x"}},
        {{"--load-settings", "m.json;p.json"}, true, {}, {}, {}},            // misc only: no action
        {{"--normative-check=0", "a.stl"}, true, {"normative_check"}, {}, {"a.stl"}},
        {{"--normative-check", "0"}, true, {"normative_check"}, {}, {"0"}},  // "0" is an input; the run refuses it
        {{"--arrange=0", "--slice", "0", "--", "--odd.stl"}, true, {"slice"}, {"arrange"}, {"--odd.stl"}},
        {{"-h"}, true, {"help"}, {}, {}},
        {{"--bogus"}, false, {}, {}, {}},
        {{"--slice"}, false, {}, {}, {}},
        {{"--slice=abc"}, false, {}, {}, {}},
        {{"--outputdir="}, false, {}, {}, {}},
        {{"--layer-height", "-1", "--slice", "0"}, false, {}, {}, {}},      // fails validation
    };
    // clang-format on
    for (const Case &c : cases) {
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + " ";
        Parsed p;
        parse(p, c.args);
        EXPECT_EQ(p.ok, c.ok) << joined;
        if (!c.ok || !p.ok)
            continue;
        EXPECT_EQ(p.cli.actions, c.actions) << joined;
        EXPECT_EQ(p.cli.transforms, c.transforms) << joined;
        EXPECT_EQ(p.cli.input_files, c.inputs) << joined;
    }
}

TEST(CliSetup, EveryCommandLineOptionHasItsDefaultAfterSetup)
{
    Parsed p;
    parse(p, {"--info", "a.stl", "--load-settings", "m.json;;p.json"});
    ASSERT_TRUE(p.ok);
    ASSERT_NE(p.cli.cli_options.option<ConfigOptionBool>("normative_check"), nullptr);
    EXPECT_TRUE(p.cli.cli_options.option<ConfigOptionBool>("normative_check")->value);
    EXPECT_EQ(p.cli.cli_options.option<ConfigOptionInt>("debug")->value, 1);
    EXPECT_EQ(p.cli.cli_options.option<ConfigOptionStrings>("load_settings")->values,
              (std::vector<std::string>{"m.json", "", "p.json"}));
    EXPECT_NE(p.cli.cli_options.option("skip_useless_pick"), nullptr);
}

TEST(CliOutputPaths, ObjectFilesAndPlateFiles)
{
    TempDir dir;
    Model model;
    ModelObject *object = model.add_object();
    struct Case
    {
        std::string name, input_file;
        uint32_t index;
        std::string dir, outputdir, expected;
    };
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    // clang-format off
    const Case cases[] = {
        {"cube", "", 1, dir.file("e"), "", dir.file("e") + "/obj_1_cube.stl"},
        {"bolt", "", 2, dir.file("e"), "", dir.file("e") + "/obj_2_bolt.stl"},
        {"part.stl", "", 1, dir.file("e"), "", dir.file("e") + "/obj_1_part.stl"},
        {"cube", "", 1, "", out, out + "/stl/obj_1_cube.stl"},
        {"cube", "", 1, dir.file("x"), out, dir.file("x") + "/obj_1_cube.stl"},
        // Names from files stay one file-name component.
        {"", "parts/a.stl", 1, dir.file("e"), "", dir.file("e") + "/obj_1_a.stl"},
        {"../../etc/passwd", "", 3, dir.file("e"), "", dir.file("e") + "/obj_3_passwd.stl"},
        {"..\\evil", "", 1, dir.file("e"), "", dir.file("e") + "/obj_1_evil.stl"},
        {"..", "", 1, dir.file("e"), "", dir.file("e") + "/obj_1_object.stl"},
    };
    // clang-format on
    for (const Case &c : cases) {
        object->name = c.name;
        object->input_file = c.input_file;
        EXPECT_EQ(output_filepath(*object, c.index, ModelFileFormat::STL, c.dir, c.outputdir), c.expected) << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(c.expected).parent_path())) << c.name;
    }
    // The folder's parent is not created.
    object->name = "cube";
    EXPECT_THROW(output_filepath(*object, 1, ModelFileFormat::STL, "", dir.file("missing")), FileIOError);

    EXPECT_EQ(plate_gcode_path("", 1), "plate_1.gcode");
    EXPECT_EQ(plate_gcode_path("out", 2), "out/plate_2.gcode");
}

TEST(CliSettingFiles, LoaderAcceptsOnlyKnownOriginsAndKinds)
{
    TempDir dir;
    struct Case
    {
        const char *text;
        int result;
        const char *name, *type, *from, *filament_id;
    };
    // clang-format off
    const Case cases[] = {
        {R"({"type":"machine","name":"M","from":"system","printable_height":"150"})", 0, "M", "machine", "system", ""},
        {R"({"type":"process","name":"P","from":"User"})", 0, "P", "process", "User", ""},
        {R"({"type":"filament","name":"F","from":"user","filament_id":"ID9"})", 0, "F", "filament", "user", "ID9"},
        {R"({"type":"machine","from":"system","filament_id":"ID9"})", 0, "", "machine", "system", ""},
        {R"({"type":"machine","name":"M","from":"System"})", -5, "M", "", "System", ""},
        {R"({"type":"machine","name":"M"})", -5, "M", "", "", ""},
        {R"({"name":"M","from":"system"})", -5, "M", "", "system", ""},
        {R"({"type":"printer","name":"M","from":"system"})", -5, "M", "printer", "system", ""},
        {R"({"type":"machine", )", -5, "", "", "", ""},
        {R"({"type":"machine","name":"M","from":"system","printable_height":"tall"})", -5, "", "", "", ""},
    };
    // clang-format on
    const SettingFileLoader loader(SubstitutionRule::Enable);
    int n = 0;
    for (const Case &c : cases) {
        const std::string path = dir.file("s" + std::to_string(n++) + ".json");
        write_text(path, c.text);
        DynamicPrintConfig config;
        SettingFileInfo info;
        testing::internal::CaptureStderr();
        EXPECT_EQ(loader.load_setting_file(path, config, info), c.result) << c.text;
        testing::internal::GetCapturedStderr();
        if (c.result != 0 && std::string(c.name).empty())
            continue;
        EXPECT_EQ(info.name, c.name) << c.text;
        EXPECT_EQ(info.type, c.type) << c.text;
        EXPECT_EQ(info.from, c.from) << c.text;
        EXPECT_EQ(info.filament_id, c.filament_id) << c.text;
    }
    DynamicPrintConfig config;
    SettingFileInfo info;
    testing::internal::CaptureStderr();
    EXPECT_EQ(loader.load_setting_file(dir.file("missing.json"), config, info), -3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("can not find setting file"), std::string::npos);
}

// The shipped presets load as they are: nothing unknown, nothing replaced.
TEST(CliSettingFiles, SystemPresetsLoadCleanly)
{
    const SettingFileLoader loader(SubstitutionRule::Enable);
    const std::string root = source_dir() + "/resources/profiles/DVK";
    std::map<std::string, int> kinds;
    std::string machine_name;
    std::vector<std::string> compatible;
    for (const char *kind : {"machine", "process", "filament"}) {
        for (const auto &entry : std::filesystem::directory_iterator(root + "/" + kind + "_full")) {
            DynamicPrintConfig config;
            SettingFileInfo info;
            ASSERT_EQ(loader.load_setting_file(entry.path().string(), config, info), 0) << entry.path();
            EXPECT_EQ(info.type, kind) << entry.path();
            EXPECT_EQ(info.from, "system");
            EXPECT_EQ(info.name + ".json", entry.path().filename().string());
            EXPECT_TRUE(info.unrecognized_keys.empty()) << entry.path() << ": " << info.unrecognized_keys.front();
            EXPECT_EQ(info.substitution_count, 0u) << entry.path();
            ++kinds[kind];
            if (info.type == "machine") {
                machine_name = info.name;
                const auto *area = config.option<ConfigOptionPoints>("printable_area");
                ASSERT_NE(area, nullptr);
                EXPECT_EQ(area->serialize(), "0x0,200x0,200x200,0x200");
                EXPECT_EQ(config.serialize_option("gcode_flavor"), "marlin2");
                // No purge line: the start G-code extrudes nothing.
                const std::string start = config.option<ConfigOptionString>("machine_start_gcode")->value;
                EXPECT_EQ(start.find("G1"), std::string::npos) << start;
                EXPECT_EQ(start.find("G0"), std::string::npos) << start;
            } else if (info.type == "process") {
                compatible = config.option<ConfigOptionStrings>("compatible_printers")->values;
                EXPECT_DOUBLE_EQ(config.option<ConfigOptionFloat>("layer_height")->value, 0.2);
                EXPECT_FALSE(config.option<ConfigOptionBool>("enable_support")->value);
                EXPECT_FALSE(config.option<ConfigOptionBool>("enable_prime_tower")->value);
            } else {
                EXPECT_EQ(config.serialize_option("filament_type"), "PLA");
                EXPECT_EQ(config.serialize_option("filament_diameter"), "1.75");
            }
            // A full configuration with the preset over the defaults passes the value checks.
            DynamicPrintConfig full = DynamicPrintConfig::from_full_defaults();
            full.apply(config, true);
            EXPECT_TRUE(full.check_option_values(true).empty()) << entry.path();
        }
    }
    EXPECT_EQ(kinds["machine"], 1);
    EXPECT_EQ(kinds["process"], 1);
    EXPECT_EQ(kinds["filament"], 1);
    EXPECT_EQ(compatible, std::vector<std::string>{machine_name});
}

TEST(CliSettingFiles, UpdateFullConfigKeepsChangedKeysUnlessAskedOtherwise)
{
    DynamicPrintConfig source;
    source.set_deserialize_strict("layer_height", "0.3");
    source.set_deserialize_strict("machine_start_gcode", "G28 ; new");
    source.set_deserialize_strict("inherits", "parent");
    source.set_deserialize_strict("compatible_printers", "\"A\"");
    source.set_deserialize_strict("print_settings_id", "P");
    DynamicPrintConfig base;
    base.set_deserialize_strict("layer_height", "0.1");
    base.set_deserialize_strict("machine_start_gcode", "G28 ; mine");
    base.set_deserialize_strict("inherits", "project");

    struct Case
    {
        std::set<std::string> diff;
        bool update_all, skip_gcodes;
        const char *layer_height, *start_gcode;
        std::set<std::string> diff_after;
    };
    // clang-format off
    const Case cases[] = {
        {{}, false, false, "0.3", "G28 ; new", {}},
        {{"layer_height", "machine_start_gcode"}, true, false, "0.3", "G28 ; new", {"layer_height", "machine_start_gcode"}},
        {{"layer_height", "machine_start_gcode"}, false, false, "0.1", "G28 ; mine", {"layer_height", "machine_start_gcode"}},
        {{"layer_height", "machine_start_gcode"}, false, true, "0.1", "G28 ; new", {"layer_height"}},
    };
    // clang-format on
    for (const Case &c : cases) {
        DynamicPrintConfig target = base;
        std::set<std::string> diff = c.diff;
        ASSERT_EQ(update_full_config(target, source, diff, c.update_all, c.skip_gcodes), 0);
        EXPECT_EQ(target.serialize_option("layer_height"), c.layer_height);
        EXPECT_EQ(target.option<ConfigOptionString>("machine_start_gcode")->value, c.start_gcode);
        EXPECT_EQ(diff, c.diff_after);
        // Preset names and lists never travel.
        EXPECT_EQ(target.option<ConfigOptionString>("inherits")->value, "project");
        EXPECT_FALSE(target.has("compatible_printers"));
        EXPECT_EQ(target.option<ConfigOptionString>("print_settings_id")->value, "P");
    }
}

TEST(CliProjectSettings, NamesAndSystemPresetsFromProjectSettings)
{
    struct Case
    {
        std::vector<std::pair<const char *, const char *>> settings;
        std::string printer, process, printer_system, process_system;
        std::vector<std::string> filament_systems, different_settings;
    };
    // clang-format off
    const Case cases[] = {
        // No names at all: empty names, no crash.
        {{}, "", "", "", "", {}, {"", ""}},
        {{{"printer_settings_id", "M"}, {"print_settings_id", "P"}, {"filament_settings_id", "\"F1\";\"F2\""}},
         "M", "P", "M", "P", {"F1", "F2"}, {"", "", "", ""}},
        {{{"printer_settings_id", "M"}, {"print_settings_id", "P"}, {"filament_settings_id", "\"F1\";\"F2\""},
          {"inherits_group", "\"PS\";\"\";\"FS2\";\"MS\""}},
         "M", "P", "MS", "PS", {"F1", "FS2"}, {"", "", "", ""}},
        // A short group once read past its end: padded with empty entries.
        {{{"printer_settings_id", "M"}, {"print_settings_id", "P"}, {"filament_settings_id", "\"F1\";\"F2\""},
          {"inherits_group", "\"PS\""}, {"different_settings_to_system", "\"layer_height\""}},
         "M", "P", "M", "PS", {"F1", "F2"}, {"layer_height", "", "", ""}},
        {{{"inherits_group", "\"\";\"\""}}, "", "", "", "", {}, {"", ""}},
    };
    // clang-format on
    for (const Case &c : cases) {
        DynamicPrintConfig config;
        for (const auto &kv : c.settings)
            config.set_deserialize_strict(kv.first, kv.second);
        CliRunState state;
        read_project_settings(config, state);
        EXPECT_EQ(state.current_printer_name, c.printer);
        EXPECT_EQ(state.current_process_name, c.process);
        EXPECT_EQ(state.current_printer_system_name, c.printer_system);
        EXPECT_EQ(state.current_process_system_name, c.process_system);
        EXPECT_EQ(state.current_filaments_system_name, c.filament_systems);
        EXPECT_EQ(state.current_different_settings, c.different_settings);
        EXPECT_EQ(state.filament_count, int(c.filament_systems.size()));
    }
}

TEST(CliCustomGCode, ReadsModeAndItems)
{
    const CustomGCodeInfo empty = read_custom_gcode_json(nlohmann::json::parse("{}"));
    EXPECT_EQ(empty.mode, CustomGCodeMode::NotSet);
    EXPECT_TRUE(empty.gcodes.empty());

    const CustomGCodeInfo info = read_custom_gcode_json(nlohmann::json::parse(
        R"({"mode":"MultiAsSingle","gcodes":[{"type":"PausePrint","print_z":1.2,"color":"#FF0000","extruder":2},
            {"type":"Odd","print_z":3,"color":"","extruder":1,"extra":"M117 hi"}]})"));
    EXPECT_EQ(info.mode, CustomGCodeMode::MultiAsSingle);
    ASSERT_EQ(info.gcodes.size(), 2u);
    EXPECT_EQ(info.gcodes[0].type, int(CustomGCodeType::PausePrint));
    EXPECT_DOUBLE_EQ(info.gcodes[0].print_z, 1.2);
    EXPECT_EQ(info.gcodes[0].extruder, 2);
    EXPECT_EQ(info.gcodes[1].type, int(CustomGCodeType::Unknown));
    EXPECT_EQ(info.gcodes[1].extra, "M117 hi");

    for (const char *bad : {R"([1,2])", R"({"mode":3})", R"({"gcodes":[{"type":"Custom"}]})",
                            R"({"gcodes":[{"type":"Custom","print_z":"x","color":"","extruder":1}]})"})
        EXPECT_ANY_THROW(read_custom_gcode_json(nlohmann::json::parse(bad))) << bad;
}

TEST(CliRunFolder, PrivateAndRemovedWithEverythingInIt)
{
    std::string path;
    {
        RunFolder folder;
        path = folder.path();
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::filesystem::create_directories(path + "/a/b");
        write_text(path + "/a/b/c.txt", "x");
        std::filesystem::create_symlink("/", path + "/root-link");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists("/etc")); // the link was removed, not followed
}

TEST(CliProgress, OneLineEachTimeThePercentageGrows)
{
    std::ostringstream out;
    PlateProgressPrinter printer(2, out);
    printer(0, "Slicing");
    printer(0, "Slicing again");
    printer(10, "Walls");
    printer(5, "Going back");
    printer(100, "Done");
    printer(100, "Done twice");
    EXPECT_EQ(out.str(), "plate 2: 0% Slicing\nplate 2: 10% Walls\nplate 2: 100% Done\n");
}

// NOLINTNEXTLINE(readability-identifier-naming): the exported name is fixed
extern "C" int Quorvane_Tessaly_main(int argc, wchar_t **argv);

// Wide arguments reach the run as UTF-8, characters beyond the basic plane
// as four bytes.
TEST(CliEntry, WideArgumentsBecomeUtf8)
{
    TempDir dir;
    auto widen = [](const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); };
    std::vector<std::wstring> args{L"quorvane-tessaly", L"--export-settings", widen(dir.str()) + L"/s\U0001F600.json",
                                   widen(source_dir() + "/samples/block_with_hole.stl")};
    std::vector<wchar_t *> argv;
    for (std::wstring &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = Quorvane_Tessaly_main(int(args.size()), argv.data());
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 0) << err;
    EXPECT_TRUE(std::filesystem::exists(dir.str() + "/s\xF0\x9F\x98\x80.json"));
}
