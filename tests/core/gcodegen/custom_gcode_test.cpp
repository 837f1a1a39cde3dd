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

TEST(CustomGCode, ReservedTagsInTemplatesAreReportedUpToFive)
{
    DynamicPrintConfig c = macro_config();
    const std::string tag = ";" + reserved_tag(TagId::extrusion_kind, TagStyle::older) + "Custom\n";
    for (const char *key : {"machine_start_gcode", "machine_end_gcode", "before_layer_change_gcode",
                            "layer_change_gcode", "time_lapse_gcode", "change_filament_gcode"})
        c.set_key_value(key, new ConfigOptionString("G1 X0\n" + tag));
    GCodeGenerator gen;
    gen.apply_print_config(c);
    const auto found = find_reserved_tags_in_templates(gen.config(), TagStyle::older);
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found.front().first, "Machine start G-code");
    EXPECT_EQ(found.back().first, "Timelapse G-code");
    DynamicPrintConfig clean = macro_config();
    GCodeGenerator none;
    none.apply_print_config(clean);
    EXPECT_TRUE(find_reserved_tags_in_templates(none.config(), TagStyle::older).empty());
}

TEST(CustomGCode, TimelapseAndPerHeightBlocks)
{
    MacroSetup s(macro_config());
    EXPECT_EQ(s.gen.timelapse_gcode_for_layer(0.4), "");
    const TagStyle style = s.gen.writer().tag_style();
    CustomGCodeItem custom;
    custom.type = int(CustomGCodeType::Custom);
    custom.extra = "M600";
    EXPECT_EQ(s.gen.custom_gcode_for_height(&custom, 0), ";" + reserved_tag(TagId::custom_block, style) + "\nM600\n");
    EXPECT_EQ(s.gen.custom_gcode_for_height(nullptr, 0), "");

    DynamicPrintConfig c = macro_config();
    c.set_key_value("time_lapse_gcode", new ConfigOptionString("M117 {layer_z}"));
    c.set_key_value("machine_pause_gcode", new ConfigOptionString("M601"));
    MacroSetup t(c);
    EXPECT_EQ(t.gen.timelapse_gcode_for_layer(0.6), "M117 0.6\n");
    CustomGCodeItem pause;
    pause.type = int(CustomGCodeType::PausePrint);
    // The pause block ends its template's line and then the block's own.
    EXPECT_EQ(t.gen.custom_gcode_for_height(&pause, 0), ";" + reserved_tag(TagId::pause, style) + "\nM601\n\n");
}

TEST(CustomGCode, TravelPointsAvoidTheObjects)
{
    struct Case
    {
        double a, b;
        double object_min_y;
        std::array<Vector2d, 3> points;
    };
    // Objects span X 100 to 150: the column at X 98 lies left of them.
    const std::vector<Case> cases = {
        {30., 120., 50., {Vector2d(98., 0.), Vector2d(98., 0.), Vector2d(98., 250.)}},
        {30., 20., 50., {Vector2d(30., 20.), Vector2d(20., 20.), Vector2d(20., 250.)}},
        // An object takes the corner and A lies right of the first gap: the column moves past the objects.
        {110., 120., 10., {Vector2d(152., 0.), Vector2d(152., 0.), Vector2d(152., 250.)}},
    };
    for (const Case &k : cases) {
        DynamicPrintConfig c = macro_config();
        auto *ends = new ConfigOptionPoints();
        ends->values = {Vector2d(k.a, 0.), Vector2d(k.b, 250.)};
        c.set_key_value("start_end_points", ends);
        auto *exclude = new ConfigOptionPoints();
        exclude->values = {Vector2d(0., 0.), Vector2d(18., 0.), Vector2d(18., 18.), Vector2d(0., 18.)};
        c.set_key_value("bed_exclude_area", exclude);
        GCodeGenerator gen;
        gen.apply_print_config(c);
        const auto points = compute_travel_points(gen.config(), {ObjectFootprint{100., k.object_min_y, 150.}});
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(points[i], k.points[i]) << k.a << " " << k.b << " point " << i;
    }
    GCodeGenerator plain;
    plain.apply_print_config(macro_config());
    EXPECT_EQ(compute_travel_points(plain.config(), {})[2], Vector2d(54., 245.));
}
