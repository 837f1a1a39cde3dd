#include "core/gcodegen/PressureAdvanceTest.hpp"

#include "core/gcode/GCodeWriter.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/slicing/Flow.hpp"
#include "core/model/Model.hpp"
#include "core/utils/Exception.hpp"

#include "support/GCodeChecker.hpp"
#include "support/TinyGCodeReader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace Lamvex;

namespace {

// The pressure-advance values of the commands in the text, in order.
std::vector<double> pressure_advance_values(const std::string &text)
{
    static const std::regex command(R"((?:M900 K|ADVANCE=|M572 D0 S)([-0-9.e]+))");
    std::vector<double> values;
    for (std::sregex_iterator it(text.begin(), text.end(), command), end; it != end; ++it)
        values.push_back(std::stod((*it)[1].str()));
    return values;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

DynamicPrintConfig test_config()
{
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    config.set_key_value("gcode_comments", new ConfigOptionBool(true));
    config.set_key_value("use_relative_e_distances", new ConfigOptionBool(true));
    return config;
}

// The tests' writers use relative extrusion, which a file's start sequence would switch on.
std::string with_mode(const std::string &text) { return "M83\n" + text; }

// A writer as the generator holds one: configured, tool 0 selected, comments on.
struct Writer
{
    GCodeEmitter emitter;
    explicit Writer(const DynamicPrintConfig &config)
    {
        emitter.load_print_config(config);
        emitter.set_comments_enabled(true);
        emitter.assign_extruders({0});
        (void)emitter.tool_select(0);
    }
};

// A test print whose primitives can be called directly.
struct Primitives : PaTestPrint
{
    explicit Primitives(const DynamicPrintConfig &c) { config = c; }
};

void expect_values(const std::vector<double> &got, const std::vector<double> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9) << "command " << i;
}

} // namespace

TEST(PaTestPrint, LabelTextsAndCharacterCount)
{
    struct Case
    {
        double value;
        unsigned int precision;
        const char *text;
    };
    // clang-format off
    const Case cases[] = {
        {0.025, 5, "0.025"}, {0.1, 5, "0.1"}, {12.3456, 5, "12.35"}, {2500., 5, "2500"},
        {0.00001, 0, "1e-05"}, {10000., 0, "10000"}, {0.002, 0, "0.002"}, {1234567., 0, "1.23457e+06"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(PaTestPrint::format_label(c.value, c.precision), c.text) << c.value;
}

TEST(PaTestPrint, MaxTestSpeedIsCappedAtTheOuterWallSpeedOrAHundred)
{
    DynamicPrintConfig config = test_config();
    config.set_key_value("nozzle_diameter", new ConfigOptionFloats({0.4}));
    config.set_key_value("filament_max_volumetric_speed", new ConfigOptionFloats({1000.}));
    config.set_key_value("outer_wall_speed", new ConfigOptionFloats({60.}));
    EXPECT_EQ(max_test_speed(config, 0.6, 0.2, -1), 100.);
    config.set_key_value("outer_wall_speed", new ConfigOptionFloats({300.}));
    EXPECT_EQ(max_test_speed(config, 0.6, 0.2, 0), 300.);
    // A volumetric limit of 12 mm³/s for a line of 0.6 × 0.2 mm.
    config.set_key_value("filament_max_volumetric_speed", new ConfigOptionFloats({12.}));
    const double area = Flow(0.6f, 0.2f, 0.4f).mm3_per_mm();
    EXPECT_EQ(max_test_speed(config, 0.6, 0.2, 0), std::floor(12. / area));
    // A width of 0 is 1.125 nozzle diameters.
    EXPECT_EQ(max_test_speed(config, 0., 0.2, 0), std::floor(12. / Flow(0.45f, 0.2f, 0.4f).mm3_per_mm()));
}

TEST(PaTestPrint, FrameBoxLowersThePerimetersThatDoNotFit)
{
    const DynamicPrintConfig config = test_config();
    Primitives test(config);
    Writer writer(config);
    // s = 0.5 - 0.2·k, D = s / sin 45° ≈ 0.646: a side of 2 mm (1 after flooring) holds one perimeter.
    FrameBoxStyle style{false, 3, 0.2, 0.5, 1200.};
    std::string text = test.emit_frame_box(10., 10., 2.5, 40., writer.emitter, style);
    EXPECT_EQ(style.perimeters, 1);
    EXPECT_EQ(count_of(text, "Draw perimeter (up)"), 1u);
    // Too small for any: the travel to the corner is still written.
    style.perimeters = 3;
    text = test.emit_frame_box(20., 10., 0.5, 40., writer.emitter, style);
    EXPECT_EQ(style.perimeters, 0);
    EXPECT_EQ(count_of(text, "Move to box start"), 1u);
    EXPECT_EQ(count_of(text, "Draw perimeter"), 0u);
    // Each perimeter starts and ends at its lower left corner.
    style.perimeters = 2;
    text = test.emit_frame_box(30., 10., 10., 10., writer.emitter, style);
    EXPECT_EQ(style.perimeters, 2);
    Testing::TinyGCodeReader reader;
    reader.read(with_mode(text));
    EXPECT_NEAR(reader.x, 30. + (0.5 - 0.2 * pa_rounded_line_factor), 1e-3);
    EXPECT_GT(reader.extruded, 0.);
}

TEST(PaTestPrint, BoxFillStrokeCount)
{
    const DynamicPrintConfig config = test_config();
    Primitives test(config);
    Writer writer(config);
    // D = 0.6 mm, a fill rectangle of 10 × 4 mm: nx 16, ny 6, B ≈ C ≈ 0.4, so one extra stroke.
    const double D = 0.6;
    const double height = 0.2;
    const double width = D * std::sin(M_PI / 4.) + height * pa_rounded_line_factor;
    const double margin = (1. - test.encroachment) * width;
    FrameBoxStyle style{true, 1, height, width, 1200.};
    const std::string text = test.emit_frame_box(0., 0., 10. + 2. * margin, 4. + 2. * margin, writer.emitter, style);
    EXPECT_EQ(count_of(text, "Fill: Print"), 23u);
    EXPECT_EQ(count_of(text, "Fill: Step"), 23u);
    const test_gcode::Summary summary = test_gcode::read_gcode(with_mode(text));
    EXPECT_TRUE(summary.errors.empty());
    // The strokes stay inside the box.
    EXPECT_GE(summary.min_x, -1e-6);
    // Coordinates are written with three decimals.
    EXPECT_LE(summary.max_x, 10. + 2. * margin + 1e-3);
    EXPECT_LE(summary.max_y, 4. + 2. * margin + 1e-3);
}

TEST(PaTestPrint, DigitsAndLabels)
{
    const DynamicPrintConfig config = test_config();
    Primitives test(config);
    Writer writer(config);
    // "1e-05": the letter and the sign take places but draw nothing.
    std::string text = test.emit_label(10., 50., 0.00001, 0, 0.4, 0.03, 1200., writer.emitter);
    EXPECT_EQ(count_of(text, "Glyph: "), 3u);
    Testing::TinyGCodeReader reader;
    reader.read(with_mode(text));
    std::vector<double> glyph_x;
    std::istringstream lines(text);
    Testing::TinyGCodeReader walker;
    walker.read_line("M83");
    for (std::string line; std::getline(lines, line);) {
        walker.read_line(line);
        if (line.find("Glyph: ") != std::string::npos)
            glyph_x.push_back(walker.x);
    }
    // Travels to TM of "1" at place 0, TL of "0" at place 3, TR of "5" at place 4.
    ASSERT_EQ(glyph_x.size(), 3u);
    EXPECT_NEAR(glyph_x[0], 10. + 1., 1e-6);
    EXPECT_NEAR(glyph_x[1], 10. + 9., 1e-6);
    EXPECT_NEAR(glyph_x[2], 10. + 12. + 2., 1e-6);

    // More characters than the precision: only the first ones are drawn.
    test.label_precision = 3;
    text = test.emit_label(0., 0., 12345., 0, 0.4, 0.03, 1200., writer.emitter);
    EXPECT_EQ(count_of(text, "Glyph: "), 3u);

    // Turned: the stroke of "1" runs along +X at y + g/2.
    Testing::TinyGCodeReader turned;
    turned.read(with_mode(test.emit_digit(20., 30., '1', 1, 0.4, 0.03, writer.emitter)));
    const Testing::TinyMove &stroke = turned.moves.back();
    EXPECT_GT(stroke.de, 0.);
    EXPECT_NEAR(stroke.x, 24., 1e-6);
    EXPECT_NEAR(stroke.y, 31., 1e-6);
    EXPECT_EQ(test.emit_digit(0., 0., '-', 0, 0.4, 0.03, writer.emitter), "");
}

namespace {

struct ChevronFixture
{
    Model model;
    ModelObject *object = nullptr;
    DynamicPrintConfig config = test_config();

    ChevronFixture()
    {
        object = model.add_object("pa pattern", "", TriangleMesh(its_make_cube(10., 10., 1.)));
        object->add_instance()->set_offset(Vector3d(100., 100., 0.));
        config.set_key_value("outer_wall_acceleration", new ConfigOptionFloats({10000.}));
        config.set_key_value("z_hop", new ConfigOptionFloats({0.4}));
    }
};

} // namespace

TEST(PaChevronTest, SizesOfTheSweep)
{
    ChevronFixture f;
    const PaChevronTest whole({0., 0.1, 0.002}, f.config, false, *f.object, Vector2d(0., 0.));
    EXPECT_EQ(whole.pattern_count(), 51);
    const PaChevronTest rounded({0., 0.05, 0.02}, f.config, false, *f.object, Vector2d(0., 0.));
    EXPECT_EQ(rounded.pattern_count(), 4);
    // "10000" and "0.002" are five characters: 5 × 2 + 4 × 1 mm.
    EXPECT_EQ(whole.label_char_count(), 5u);
    EXPECT_DOUBLE_EQ(whole.label_length(), 14.);
    EXPECT_DOUBLE_EQ(whole.pattern_width(), whole.frame_inset() + whole.pattern_width_without_inset());
    // The start point is left of the object and centres the chevrons on it.
    const BoundingBox3d box = f.object->instance_bounding_box(0);
    EXPECT_DOUBLE_EQ(whole.start_point().x(), box.min.x() - 1.2);
    EXPECT_NEAR(whole.start_point().y() + whole.chevron_height() / 2., (box.min.y() + box.max.y()) / 2., 1e-9);
}

TEST(PaChevronTest, LayersCarryThePatternInOrder)
{
    ChevronFixture f;
    PaChevronTest pattern({0.01, 0.05, 0.01}, f.config, false, *f.object, Vector2d(0., 0.));
    const CustomGCodeInfo layers = pattern.generate_layers(f.config, false, *f.object, Vector2d(0., 0.));
    EXPECT_EQ(layers.mode, CustomGCodeMode::SingleExtruder);
    ASSERT_EQ(layers.gcodes.size(), 4u);
    const double h1 = pattern.initial_layer_height();
    const double h = pattern.layer_height();
    const int N = pattern.pattern_count();
    ASSERT_EQ(N, 5);
    std::string all;
    for (size_t j = 0; j < layers.gcodes.size(); ++j) {
        SCOPED_TRACE(j);
        const CustomGCodeItem &item = layers.gcodes[j];
        EXPECT_NEAR(item.print_z, h1 + h * double(j), 1e-9);
        EXPECT_EQ(item.type, int(CustomGCodeType::Custom));
        EXPECT_EQ(item.extra.rfind("; start pressure advance pattern for layer\n", 0), 0u);
        const std::string end = "; end pressure advance pattern for layer\n";
        EXPECT_EQ(item.extra.substr(item.extra.size() - end.size()), end);
        EXPECT_EQ(count_of(item.extra, "Print pattern wall"), size_t(2 * N * pattern.wall_loops()));
        // The first layer goes straight to the pattern; later ones settle acceleration and flow first.
        EXPECT_EQ(count_of(item.extra, "Accel/flow trick line"), j == 0 ? 0u : 1u);
        EXPECT_EQ(count_of(item.extra, "Move to starting point"), j == 0 ? 0u : 1u);
        EXPECT_EQ(count_of(item.extra, "Move back to start position"), j == 3 ? 0u : 1u);
        EXPECT_EQ(count_of(item.extra, "Glyph: ") > 0, j == 1);
        EXPECT_EQ(count_of(item.extra, "Draw perimeter") > 0, j == 0);
        all += item.extra;

        // The values rise from group to group; the layer starts and ends at the start value.
        std::vector<double> want;
        if (j == 0 || j == 1)
            want.push_back(0.01);
        for (int i = 0; i < N; ++i)
            want.push_back(0.01 + i * 0.01);
        if (j == 3)
            want.push_back(0.01);
        expect_values(pressure_advance_values(item.extra), want);
    }
    const test_gcode::Summary summary = test_gcode::read_gcode(with_mode(all));
    EXPECT_TRUE(summary.errors.empty());
    EXPECT_EQ(summary.extruding_layer_count(), 4u);
    EXPECT_FALSE(summary.z_fell_while_extruding);
    // Everything lies right of and above the start point, below the top of the label tab.
    EXPECT_GE(summary.min_x, pattern.start_point().x() - 1e-6);
    EXPECT_GE(summary.min_y, pattern.start_point().y() - 1e-6);
    const double tab_top = pattern.start_point().y() + pattern.chevron_height() + 2. * pattern.initial_line_spacing() +
                           pattern.label_length() + 2. * pattern.label_pad;
    EXPECT_LE(summary.max_y, tab_top + 1e-6);
}

TEST(PaChevronTest, CopiesKeepAGivenStartPoint)
{
    ChevronFixture f;
    PaChevronTest pattern({0., 0.02, 0.01}, f.config, false, *f.object, Vector2d(0., 0.));
    pattern.set_start_point(Vector3d(20., 30., 0.));
    const PaChevronTest copy = pattern;
    EXPECT_TRUE(copy.start_given());
    PaChevronTest again = copy;
    again.refresh(f.config, true, *f.object, Vector2d(0., 0.));
    EXPECT_EQ(again.start_point(), Vector3d(20., 30., 0.));
    // The same pattern from the copy and the original.
    PaChevronTest other = pattern;
    const CustomGCodeInfo a = pattern.generate_layers(f.config, false, *f.object, Vector2d(0., 0.));
    const CustomGCodeInfo b = other.generate_layers(f.config, false, *f.object, Vector2d(0., 0.));
    ASSERT_EQ(a.gcodes.size(), b.gcodes.size());
    for (size_t i = 0; i < a.gcodes.size(); ++i)
        EXPECT_EQ(a.gcodes[i].extra, b.gcodes[i].extra);
}

namespace {

DynamicPrintConfig bed_config(const std::vector<Vector2d> &outline)
{
    DynamicPrintConfig config = test_config();
    config.set_key_value("printable_area", new ConfigOptionPoints(outline));
    return config;
}

std::vector<Vector2d> square_bed(double width, double depth)
{
    return {Vector2d(0., 0.), Vector2d(width, 0.), Vector2d(width, depth), Vector2d(0., depth)};
}

} // namespace

TEST(PaLineTest, LinesAreCentredAndSwitchThePressureAdvance)
{
    const DynamicPrintConfig config = bed_config(square_bed(250., 250.));
    Writer writer(config);
    const std::string text = pa_line_test_gcode(writer.emitter, config, {0., 0.1, 0.002, true});
    const test_gcode::Summary summary = test_gcode::read_gcode(with_mode(text));
    EXPECT_TRUE(summary.errors.empty());
    // 0 for the left anchor, the first value, 0 for the right anchor, then every further value, then 0.
    std::vector<double> want = {0., 0.};
    want.push_back(0.);
    for (int i = 1; i < 51; ++i)
        want.push_back(i * 0.002);
    want.push_back(0.);
    expect_values(pressure_advance_values(text), want);
    // x0 = 75, lines 80 mm long; y0 = 35.75 with 3.5 mm between lines.
    EXPECT_NEAR(summary.min_x, 75., 1e-6);
    EXPECT_NEAR(summary.min_y, 35.75 - 3.5, 1e-3);  // the label box starts one spacing lower
    EXPECT_EQ(summary.extruding_layer_count(), 2u); // lines, then the labels one layer up
    EXPECT_GT(count_of(text, "Glyph: "), 0u);
}

TEST(PaLineTest, BedSizeDecidesCountAndLength)
{
    struct Case
    {
        const char *name;
        std::vector<Vector2d> outline;
        int lines;     // drawn
        double x0;     // left end of the lines
        double length; // of one line
    };
    std::vector<Vector2d> round;
    for (int i = 0; i < 64; ++i)
        round.emplace_back(100. + 100. * std::cos(i * M_PI / 32.), 100. + 100. * std::sin(i * M_PI / 32.));
    const double share = pa_round_bed_share;
    const double round_min = 0.;
    const double round_size = 200. * share; // the circle's box, 0 .. 200, scaled about the origin
    // clang-format off
    const std::vector<Case> cases = {
        {"narrow", square_bed(100., 250.), 51, 10., 60.},
        {"shallow", square_bed(250., 180.), 48, 75., 80.},
        {"round", round, int(std::trunc((round_size - 10.) / 3.5)),
         round_min + (round_size - 40. - 40. - 20.) / 2., 80.},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DynamicPrintConfig config = bed_config(c.outline);
        Writer writer(config);
        const std::string text = pa_line_test_gcode(writer.emitter, config, {0., 0.1, 0.002, false});
        EXPECT_EQ(count_of(text, "Glyph: "), 0u);
        // One value per line plus the zeros around the anchors.
        EXPECT_EQ(pressure_advance_values(text).size(), size_t(c.lines) + 3u);
        Testing::TinyGCodeReader reader;
        reader.read(with_mode(text));
        double min_x = 1e9;
        double max_x = -1e9;
        for (const Testing::TinyMove &m : reader.moves)
            if (m.de > 0. && m.has_xy) {
                min_x = std::min(min_x, m.x);
                max_x = std::max(max_x, m.x);
            }
        EXPECT_NEAR(min_x, c.x0, 1e-3);
        EXPECT_NEAR(max_x - c.x0, c.length, 1e-3);
        EXPECT_EQ(reader.moves.front().has_z, true);
    }
}

TEST(PaLineTest, SweepsAndBedsThatCannotBePrinted)
{
    struct Case
    {
        const char *name;
        CalibrationRequest request;
        std::vector<Vector2d> bed;
        std::string error;
    };
    const std::string sweep_error = "Pressure advance calibration failed: the sweep";
    const std::vector<Case> cases = {
        {"zero step", {0., 0.1, 0., true}, square_bed(250., 250.), sweep_error},
        {"negative step", {0., 0.1, -0.01, true}, square_bed(250., 250.), sweep_error},
        {"reversed", {0.1, 0., 0.01, true}, square_bed(250., 250.), sweep_error},
        {"not a number", {0., std::nan(""), 0.01, true}, square_bed(250., 250.), sweep_error},
        {"too many values", {0., 1., 1e-9, true}, square_bed(250., 250.), sweep_error},
        {"shallow bed", {0., 0.1, 0.01, true}, square_bed(250., 12.), "too shallow for one test line"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DynamicPrintConfig config = bed_config(c.bed);
        Writer writer(config);
        try {
            pa_line_test_gcode(writer.emitter, config, c.request);
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError &e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // A single value is a sweep too.
    const DynamicPrintConfig config = bed_config(square_bed(250., 250.));
    Writer writer(config);
    EXPECT_EQ(pressure_advance_values(pa_line_test_gcode(writer.emitter, config, {0.05, 0.05, 0.01, false})).size(),
              4u);
}

TEST(PaChevronTest, PatternsOfTwoObjectsShareTheirLayers)
{
    ChevronFixture f;
    ModelObject *second = f.model.add_object("second", "", TriangleMesh(its_make_cube(10., 10., 1.)));
    second->add_instance()->set_offset(Vector3d(100., 150., 0.));
    PaChevronTest first_pattern({0., 0.02, 0.01}, f.config, false, *f.object, Vector2d(0., 0.));
    PaChevronTest second_pattern({0., 0.02, 0.01}, f.config, false, *second, Vector2d(0., 0.));
    const CustomGCodeInfo a = first_pattern.generate_layers(f.config, false, *f.object, Vector2d(0., 0.));
    const CustomGCodeInfo b = second_pattern.generate_layers(f.config, false, *second, Vector2d(0., 0.));
    CustomGCodeInfo combined;
    append_pattern_layers(combined, a);
    append_pattern_layers(combined, b);
    ASSERT_EQ(combined.gcodes.size(), a.gcodes.size());
    for (size_t i = 0; i < combined.gcodes.size(); ++i) {
        EXPECT_EQ(combined.gcodes[i].extra, a.gcodes[i].extra + b.gcodes[i].extra);
        EXPECT_EQ(combined.gcodes[i].print_z, a.gcodes[i].print_z);
    }
    // The second object's pattern starts 50 mm further in Y.
    EXPECT_NEAR(second_pattern.start_point().y() - first_pattern.start_point().y(), 50., 1e-9);
}
