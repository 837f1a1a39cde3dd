#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrintTestSupport.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/gcode/GCodeProcessorResult.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintStats.hpp"
#include "core/utils/Exception.hpp"
#include "support/TempDir.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {

std::string string_value(const DynamicConfig &config, const std::string &key)
{
    const auto *o = dynamic_cast<const ConfigOptionString *>(config.option(key));
    return o == nullptr ? std::string("<missing>") : o->value;
}

PrintStats sample_statistics()
{
    PrintStats stats;
    stats.normal_print_time = "1h 2m 40s";
    stats.silent_print_time = "2h 0m 5s";
    stats.total_used_filament = 2500.;
    stats.total_extruded_volume = 6000.;
    stats.total_cost = 1.25;
    stats.total_weight = 7.5;
    stats.total_toolchanges = 3;
    stats.total_wipe_tower_cost = 0.5;
    stats.total_wipe_tower_filament = 120.;
    stats.initial_tool = 1;
    return stats;
}

// A print with one 10 mm cube object and the given file name template.
struct NamedPrint
{
    StackPrint stack{{box_stack(2, rectangle_mm(0, 0, 10, 10))}};
    Print &print = stack.print;

    explicit NamedPrint(const std::string &format, std::vector<double> nozzles = {0.4})
    {
        PrintConfig config = print.config();
        config.filename_format.value = format;
        config.nozzle_diameter.values = std::move(nozzles);
        print.set_config(config);
    }
};

} // namespace

TEST(PrintStatistics, AsConfigurationValues)
{
    PrintStats stats = sample_statistics();
    const DynamicConfig config = statistics_to_config(stats);
    for (const std::string &key : PrintStats::keys())
        EXPECT_NE(config.option(key), nullptr) << key;
    EXPECT_EQ(PrintStats::keys().size(), 11u);
    EXPECT_EQ(string_value(config, "print_time"), "1h3m");
    EXPECT_EQ(string_value(config, "normal_print_time"), "1h3m");
    EXPECT_EQ(string_value(config, "silent_print_time"), "2h0m");
    EXPECT_DOUBLE_EQ(config.option_throw<ConfigOptionFloat>("used_filament")->value, 2.5); // metres
    EXPECT_DOUBLE_EQ(config.option_throw<ConfigOptionFloat>("extruded_volume")->value, 6000.);
    EXPECT_DOUBLE_EQ(config.option_throw<ConfigOptionFloat>("total_wipe_tower_filament")->value, 120.);
    EXPECT_EQ(config.option_throw<ConfigOptionInt>("total_toolchanges")->value, 3);
    EXPECT_EQ(config.option_throw<ConfigOptionInt>("initial_tool")->value, 1);

    // A print that was never timed still has every key; its times read "0s".
    const DynamicConfig empty = statistics_to_config(PrintStats());
    for (const char *key : {"print_time", "normal_print_time", "silent_print_time"})
        EXPECT_EQ(string_value(empty, key), "0s") << key;
    for (const std::string &key : PrintStats::keys())
        EXPECT_NE(empty.option(key), nullptr) << key;
}

TEST(PrintStatistics, PlaceholderConfigKeepsEveryKeyAsItsOwnPlaceholder)
{
    const DynamicConfig config = PrintStats::placeholder_config();
    for (const std::string &key : PrintStats::keys())
        EXPECT_EQ(string_value(config, key), "{" + key + "}");
}

TEST(PrintStatistics, FinalizeOutputPathFillsTheStemOnly)
{
    const PrintStats stats = sample_statistics();
    struct Case
    {
        const char *input;
        const char *expected;
    };
    // clang-format off
    const Case cases[] = {
        {"/out/part_{print_time}.gcode",        "/out/part_1h3m.gcode"},
        {"/out/plain.gcode",                    "/out/plain.gcode"},
        {"/out/a.b_{total_toolchanges}.gcode",  "/out/a.b_3.gcode"},       // the stem ends at the last dot
        {"/{print_time}/x.gcode",               "/{print_time}/x.gcode"},  // folders are left alone
        {"/out/x.{print_time}",                 "/out/x.{print_time}"},    // so is the extension
        {"/out/{no_such_key}.gcode",            "/out/{no_such_key}.gcode"}, // failure: unchanged
        {"relative_{initial_tool}.gcode",       "relative_1.gcode"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(stats.finalize_output_path(c.input), c.expected) << c.input;
}

TEST(PrintOutputName, StatisticsKeepTheirPlaceholdersUntilTheExportIsDone)
{
    NamedPrint p("{input_filename_base}_{print_time}");
    EXPECT_EQ(p.print.output_filename("part"), "part_{print_time}.gcode");

    p.print.print_statistics() = sample_statistics();
    EXPECT_EQ(p.print.output_filename("part"), "part_{print_time}.gcode");
    p.print.set_gcode_file_ready();
    EXPECT_EQ(p.print.output_filename("part"), "part_1h3m.gcode");
}

TEST(PrintOutputName, PlatePrinterAndModelPlaceholders)
{
    struct Case
    {
        std::string format;
        int plate_index;
        std::vector<double> nozzles;
        std::string expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"p{plate_number}",                       2,  {0.4},           "p03.gcode"},
        {"p{plate_number}",                       0,  {0.4},           "p01.gcode"},
        {"p{plate_number}",                       99, {0.4},           "p100.gcode"},
        {"{num_filaments}-{num_extruders}",       0,  {0.4, 0.6, 0.8}, "3-3.gcode"},
        {"{num_filaments}-{num_extruders}",       0,  {0.4},           "1-1.gcode"},
        {"n_{plate_name}",                         0,  {0.4},           "n_plate a_b.gcode"},
        {"m{model_name}",                         0,  {0.4},           "mmy model.gcode"},
    };
    // clang-format on
    for (const Case &c : cases) {
        NamedPrint p(c.format, c.nozzles);
        p.print.set_plate_index(c.plate_index);
        // Names come from project text: separators cannot make folders.
        p.print.set_plate_name("plate a/b");
        p.print.model().model_info = std::make_shared<ModelInfo>();
        p.print.model().model_info->model_name = "my model";
        EXPECT_EQ(p.print.output_filename("base"), c.expected) << c.format;
    }
}

TEST(PrintQueries, ModelNameInstancesAndFirstLayerHeight)
{
    NamedPrint p("x");
    EXPECT_EQ(p.print.model_name(), ""); // no model information record
    EXPECT_EQ(p.print.num_object_instances(), 1u);
    PrintConfig config = p.print.config();
    config.initial_layer_print_height.value = 0.28;
    p.print.set_config(config);
    EXPECT_DOUBLE_EQ(p.print.first_layer_height(), 0.28);

    Print empty;
    EXPECT_EQ(empty.num_object_instances(), 0u);

    // Two instances of one object and one of another count three.
    StackPrint two({box_stack(1, rectangle_mm(0, 0, 5, 5))});
    ModelObject *mo = two.print.model().add_object("second", "", TriangleMesh(its_make_cube(5, 5, 5)));
    mo->add_instance();
    mo->add_instance()->set_offset(Vector3d(30., 0., 0.));
    two.print.add_object(mo);
    EXPECT_EQ(two.print.num_object_instances(), 3u);
}

TEST(PrintGCodeFileState, ReadyAndInvalidated)
{
    NamedPrint p("x");
    int cancels = 0;
    p.print.set_cancel_callback([&cancels] { ++cancels; });

    // Dropping an export step that is not done asks nobody to cancel.
    p.print.set_gcode_file_invalidated();
    EXPECT_EQ(cancels, 0);
    EXPECT_FALSE(p.print.finished());

    p.print.set_gcode_file_ready();
    EXPECT_TRUE(p.print.finished());
    const uint64_t first = p.print.step_state(psGCodeExport).timestamp;
    // A second call on a done step gives it a new time stamp.
    p.print.set_gcode_file_ready();
    EXPECT_TRUE(p.print.finished());
    EXPECT_GT(p.print.step_state(psGCodeExport).timestamp, first);

    p.print.set_gcode_file_invalidated();
    EXPECT_FALSE(p.print.finished());
    EXPECT_EQ(cancels, 1);
    // Only the export step goes back.
    EXPECT_EQ(p.print.step_state(psSkirtBrim).state, StepState::Invalid);

    p.print.cancel();
    EXPECT_THROW(p.print.set_gcode_file_ready(), CanceledException);
    EXPECT_FALSE(p.print.finished());
}

TEST(PrintGCodeFileState, PreviousFileThatCannotBeReadIsAnError)
{
    NamedPrint p("x");
    TempDir dir;
    GCodeProcessorResult result;
    EXPECT_THROW(p.print.export_gcode_from_previous_file(dir.file("missing.gcode"), result), RuntimeError);
    // A folder is no G-code file either.
    EXPECT_THROW(p.print.export_gcode_from_previous_file(dir.str(), result), RuntimeError);
    EXPECT_FALSE(p.print.finished());
}
