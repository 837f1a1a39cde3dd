#include "GeneratorFixture.hpp"

#include "core/config/ConfigOptionScalars.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace Lamvex;
using namespace Lamvex::Testing;

namespace {

// A generator whose macro parser knows the print's options, like an export's.
struct MacroSetup : GeneratorSetup
{
    explicit MacroSetup(const DynamicPrintConfig &config, std::vector<unsigned int> filaments = {0})
        : GeneratorSetup(config, filaments)
    {
        gen.placeholder_parser().update_config(config);
    }
    std::string run(const std::string &templ, const DynamicConfig *extra = nullptr)
    {
        return gen.run_custom_gcode("machine_start_gcode", templ, gen.current_filament(), extra);
    }
};

DynamicPrintConfig macro_config()
{
    DynamicPrintConfig c = generator_config(gcfMarlinFirmware);
    c.set_key_value("nozzle_temperature", new ConfigOptionInts({215, 230, 240}));
    c.set_key_value("filament_diameter", new ConfigOptionFloats({1.75, 1.75, 1.75}));
    return c;
}

std::string failure_report(const std::string &name, const std::string &error)
{
    return "\n!!!!! Failed to process the custom G-code template " + name + "\n" + error +
           "!!!!! End of an error report for the custom G-code template " + name + "\n\n";
}

} // namespace

TEST(CustomGCode, ExpandsPrintOptionsExtraAndProcessVariables)
{
    MacroSetup s(macro_config());
    DynamicConfig extra;
    extra.set_key_value("layer_num", new ConfigOptionInt(3));
    // A process list option of the filament's variant is offered as one value.
    EXPECT_EQ(s.run("M104 S{nozzle_temperature[0]} ; layer {layer_num} at {inner_wall_speed}\n", &extra),
              "M104 S215 ; layer 3 at 40\n");
    EXPECT_TRUE(s.gen.macro().failed_templates().empty());
    EXPECT_NO_THROW(s.gen.throw_if_templates_failed());
}

TEST(CustomGCode, FailedTemplateLeavesReportAndFailsTheExportLater)
{
    MacroSetup s(macro_config());
    const std::string text = s.gen.run_custom_gcode("machine_start_gcode", "G28\n{no_such_variable}\n", 0);
    ASSERT_EQ(text.rfind("\n!!!!! Failed to process the custom G-code template machine_start_gcode\n", 0), 0u) << text;
    const std::string first_error = s.gen.macro().failed_templates().at("machine_start_gcode");
    EXPECT_EQ(text, failure_report("machine_start_gcode", first_error));
    EXPECT_NE(first_error.find("no_such_variable"), std::string::npos) << first_error;
    // A second failure of the same template keeps the first error; another template adds its own.
    (void)s.gen.run_custom_gcode("machine_start_gcode", "{1 +}", 0);
    (void)s.gen.run_custom_gcode("machine_end_gcode", "{also_missing}", 0);
    EXPECT_EQ(s.gen.macro().failed_templates().at("machine_start_gcode"), first_error);
    try {
        s.gen.throw_if_templates_failed();
        FAIL() << "no error";
    } catch (const PlaceholderParserError &err) {
        const std::string msg = err.what();
        EXPECT_EQ(msg.rfind("Failed to generate G-code for invalid custom G-code.\n\n", 0), 0u) << msg;
        // Names in order.
        EXPECT_LT(msg.find("machine_end_gcode "), msg.find("machine_start_gcode ")) << msg;
    }
}

TEST(CustomGCode, WritableListsHaveOneEntryPerFilament)
{
    struct Case
    {
        std::vector<unsigned int> filaments;
        bool relative_e;
        const char *templ;
        const char *text;
    };
    // clang-format off
    const Case cases[] = {
        {{0},       false, "{size(e_retracted)} {size(e_restart_extra)} {size(e_position)}", "1 1 1"},
        {{0, 1, 2}, false, "{size(e_retracted)} {size(e_restart_extra)} {size(e_position)}", "3 3 3"},
        // A filament id above those used still gets its entry: the lists run to the highest id.
        {{0, 2},    false, "{size(e_retracted)} {size(extruded_volume)}", "3 3"},
        {{0},       true,  "{size(e_retracted)} {size(position)}", "1 3"},
    };
    // clang-format on
    for (const Case &c : cases) {
        DynamicPrintConfig config = macro_config();
        config.set_key_value("use_relative_e_distances", new ConfigOptionBool(c.relative_e));
        MacroSetup s(config, c.filaments);
        EXPECT_EQ(s.run(c.templ), c.text) << c.templ;
    }
    // With relative E there is no E position to read or write.
    DynamicPrintConfig config = macro_config();
    config.set_key_value("use_relative_e_distances", new ConfigOptionBool(true));
    MacroSetup s(config);
    (void)s.run("{e_position[0]}");
    EXPECT_EQ(s.gen.macro().failed_templates().size(), 1u);
}

TEST(CustomGCode, ResizedOutputListsAreReported)
{
    struct Case
    {
        const char *templ;
        const char *error;
    };
    // clang-format off
    const Case cases[] = {
        {"{position = repeat(4, 0.)}",       "\"position\" output variable must not be resized by the script."},
        {"{e_position = repeat(2, 0.)}",     "\"e_position\" output variable must not be resized by the script."},
        {"{e_retracted = repeat(5, 0.)}",    "\"e_retracted\" output variable must not be resized by the script."},
        {"{e_restart_extra = repeat(2, 0.)}", "\"e_restart_extra\" output variable must not be resized by the script."},
    };
    // clang-format on
    for (const Case &c : cases) {
        MacroSetup s(macro_config());
        EXPECT_EQ(s.run(c.templ), failure_report("machine_start_gcode", c.error)) << c.templ;
    }
}

TEST(CustomGCode, PositionSetByTemplateMovesWriterAndLastPosition)
{
    MacroSetup s(macro_config());
    s.gen.set_origin(Vector2d(100., 50.));
    (void)s.run("{position[0] = 105}{position[1] = 56.5}{position[2] = 3}");
    EXPECT_EQ(s.gen.writer().position(), Vector3d(105., 56.5, 3.));
    ASSERT_TRUE(s.gen.last_pos().has_value());
    EXPECT_EQ(*s.gen.last_pos(), mm_point(5., 6.5));
    // Setting the same values changes nothing.
    s.gen.set_last_pos(mm_point(1., 1.));
    (void)s.run("{position[0] = position[0]}");
    EXPECT_EQ(*s.gen.last_pos(), mm_point(1., 1.));
}

TEST(CustomGCode, NonFinitePositionIsRejected)
{
    MacroSetup s(macro_config());
    const Vector3d before = s.gen.writer().position();
    const std::string text = s.run("{position[0] = 1e308 * 10}");
    EXPECT_EQ(text.rfind("\n!!!!! Failed to process", 0), 0u) << text;
    EXPECT_NE(text.find("\"position\" output variable must hold finite numbers"), std::string::npos) << text;
    EXPECT_EQ(s.gen.writer().position(), before);
}

TEST(CustomGCode, RetractionStateTakenBackFromTemplate)
{
    MacroSetup s(macro_config(), {0, 1});
    (void)s.run("{e_retracted[1] = 1.5}{e_restart_extra[1] = 0.2}");
    EXPECT_DOUBLE_EQ(s.gen.writer().extruders()[1].own_retracted_length(), 1.5);
    EXPECT_DOUBLE_EQ(s.gen.writer().extruders()[1].restart_extra(), 0.2);
    // A change below 0.0001 mm is no change.
    (void)s.run("{e_retracted[0] = 0.00005}");
    EXPECT_EQ(s.gen.writer().extruders()[0].own_retracted_length(), 0.);
    (void)s.run("{e_retracted[0] = -1}");
    EXPECT_EQ(s.gen.macro().failed_templates().at("machine_start_gcode"),
              "Custom G-code reports negative z_retracted.");
    // The template reads the state back.
    EXPECT_EQ(s.run("{e_retracted[1]}"), "1.5");
}

TEST(CustomGCode, MergeAbsentOptions)
{
    DynamicConfig target;
    target.set_key_value("kept", new ConfigOptionInt(1));
    target.set_key_value("retyped", new ConfigOptionInt(2));
    DynamicConfig source;
    source.set_key_value("kept", new ConfigOptionInt(10));
    source.set_key_value("retyped", new ConfigOptionString("x"));
    source.set_key_value("added", new ConfigOptionFloat(0.5));
    merge_absent_options(target, source);
    EXPECT_EQ(target.option<ConfigOptionInt>("kept")->value, 1);
    ASSERT_NE(target.option<ConfigOptionString>("retyped"), nullptr);
    EXPECT_EQ(target.option<ConfigOptionString>("retyped")->value, "x");
    EXPECT_EQ(target.option<ConfigOptionFloat>("added")->value, 0.5);
}

TEST(CustomGCode, TemplateSelectsTool)
{
    struct Case
    {
        const char *text;
        unsigned int filament;
        bool selects;
    };
    // clang-format off
    const Case cases[] = {
        {"T1\n",                 1, true},
        {"  \tT1 ; change\n",    1, true},
        {"G1 X0\nT1\nG1 Y0\n",  1, true},
        {"; T1\n",               1, false},
        {"G1 X0 T1\n",           1, false},
        {"T12\n",                1, false},
        {"T\n",                  1, false},
        {"T1\nT2\n",             1, false},
        {"T2\nT1\n",             1, true},
        {"T99999999999999999\n", 1, false},
        {"",                     0, false},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(custom_gcode_selects_tool(c.text, "T", c.filament), c.selects) << c.text;
}
