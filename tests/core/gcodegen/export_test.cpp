#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "core/clipping/ClipperUtils.hpp"
#include "core/gcode/GCodeProcessorResult.hpp"
#include "core/gcode/GCodeTags.hpp"
#include "core/gcodegen/GCodeExport.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/TimeUtils.hpp"
#include "support/Files.hpp"
#include "support/GCodeChecker.hpp"
#include "support/Shapes.hpp"
#include "support/TempDir.hpp"

using namespace Lamvex;

namespace {

constexpr double layer_h = 0.2;
constexpr int layer_count = 10;

// A print of one 20 x 20 mm square object placed at (100, 100) whose layers
// carry a hand-made outer wall loop and a zig-zag of infill lines.
struct SquarePrint
{
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    Print print;

    SquarePrint()
    {
        print.set_full_print_config(config);
        ModelObject *mo = print.model().add_object("square", "", TriangleMesh(its_make_cube(20., 20., 2.)));
        mo->add_instance()->set_offset(Vector3d(100., 100., 0.));
        PrintObject *object = print.add_object(mo);
        const coord_t half = scaled(10.);
        const Polygon outline = test_shapes::square(-half, -half, 2 * half);
        const Polygon wall = test_shapes::square(-half + scaled(0.2), -half + scaled(0.2), 2 * half - scaled(0.4));
        for (int i = 0; i < layer_count; ++i) {
            Layer *layer = object->add_layer(i, layer_h, layer_h * (i + 1), layer_h * (i + 0.5));
            LayerRegion *region = layer->get_region(0);
            region->slices.emplace_back(SurfaceKind::Internal, ExPolygon(outline));
            layer->make_slices();
            ExtrusionPath wall_path(ExtrusionKind::OuterWall, 0.4 * layer_h, 0.42f, float(layer_h));
            wall_path.polyline = wall.to_polyline();
            wall_path.polyline.points.push_back(wall.points.front());
            ExtrusionEntityCollection island;
            island.append(ExtrusionLoop(std::move(wall_path)));
            region->perimeters.append(std::move(island));
            ExtrusionEntityCollection infill;
            for (int k = 0; k < 10; ++k) {
                ExtrusionPath line(ExtrusionKind::SparseInfill, 0.4 * layer_h, 0.45f, float(layer_h));
                const coord_t y = -half + scaled(1.) + k * scaled(1.8);
                line.polyline.points = {Point(-half + scaled(0.6), y), Point(half - scaled(0.6), y)};
                infill.append(std::move(line));
            }
            region->fills.append(std::move(infill));
        }
    }
};

} // namespace

TEST(GCodeExport, SquareStackBecomesAPlausibleFile)
{
    SquarePrint p;
    TempDir dir;
    const std::string path = dir.file("square.gcode");
    const GCodeExportSummary summary = export_gcode(p.print, path);
    EXPECT_EQ(summary.layer_count, unsigned(layer_count));
    const std::string text = read_file(path);
    if (std::getenv("LAMVEX_DUMP_GCODE"))
        write_file_atomically(std::getenv("LAMVEX_DUMP_GCODE"), text);
    const test_gcode::Summary g = test_gcode::read_gcode(text);
    EXPECT_TRUE(g.errors.empty());
    EXPECT_EQ(g.extruding_layer_count(), size_t(layer_count));
    EXPECT_FALSE(g.z_fell_while_extruding);
    EXPECT_GT(g.extruded_e, 0.);
    // Every extrusion lies on the object, around its copy's place.
    const Point shift = p.print.get_object(0)->instances().front().shift;
    const double cx = double(shift.x) * SCALE_UNIT_MM(), cy = double(shift.y) * SCALE_UNIT_MM();
    EXPECT_GE(g.min_x, cx - 10. - 0.01);
    EXPECT_LE(g.max_x, cx + 10. + 0.01);
    EXPECT_GE(g.min_y, cy - 10. - 0.01);
    EXPECT_LE(g.max_y, cy + 10. + 0.01);
    EXPECT_GT(summary.normal_time_s, 0.f);
    EXPECT_NE(text.find("; EXECUTABLE_BLOCK_END"), std::string::npos);
    const std::string body = text.substr(0, text.find("; CONFIG_BLOCK_START"));
    EXPECT_EQ(body.find('{'), std::string::npos) << "unexpanded placeholder";
    // Nothing is left beside the file.
    size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        files += e.path().filename().string() == "square.gcode" ? 0 : 1;
    EXPECT_EQ(files, 0u);
}

TEST(GCodeExport, FailureKeepsThePreviousFileAndLeavesNoTemporary)
{
    SquarePrint p;
    TempDir dir;
    const std::string path = dir.file("keep.gcode");
    write_file_atomically(path, "previous");
    p.config.set_key_value("machine_start_gcode", new ConfigOptionString("{unknown_variable}"));
    p.print.set_full_print_config(p.config);
    EXPECT_ANY_THROW(export_gcode(p.print, path));
    EXPECT_EQ(read_file(path), "previous");
    size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        files += e.path().filename().string() == "keep.gcode" ? 0 : 1;
    EXPECT_EQ(files, 0u);
}

// The scripts and the line numbers work on the finished file before it
// replaces the previous output; a failing script leaves that output alone.
TEST(GCodeExport, PostProcessingScriptsRunBeforeTheFileIsInPlace)
{
    struct Case
    {
        const char *name;
        std::string body; // the script after "#!/bin/sh"; $last is the G-code file
        bool fails;
    };
    const Case cases[] = {
        {"appends", "echo '; post-processed' >> \"$last\"", false},
        {"fails", "echo '; broken' >> \"$last\"; exit 3", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SquarePrint p;
        TempDir dir;
        const std::string path = dir.file("out.gcode");
        write_file_atomically(path, "previous");
        const std::string script = dir.file("pp.sh");
        write_file_atomically(script, "#!/bin/sh\nfor last; do :; done\n" + c.body + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        p.config.set_key_value("post_process", new ConfigOptionStrings({script}));
        p.config.set_key_value("gcode_add_line_number", new ConfigOptionBool(true));
        p.print.set_full_print_config(p.config);
        if (c.fails) {
            try {
                export_gcode(p.print, path);
                ADD_FAILURE() << "no error";
            } catch (const RuntimeError &e) {
                EXPECT_NE(std::string(e.what()).find(script), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("Error code: 3"), std::string::npos) << e.what();
            }
            EXPECT_EQ(read_file(path), "previous");
        } else {
            const GCodeExportSummary summary = export_gcode(p.print, path);
            EXPECT_EQ(summary.output_path, path);
            const std::string text = read_file(path);
            std::istringstream in(text);
            size_t number = 0;
            std::string line;
            std::string last_line;
            while (std::getline(in, line)) {
                EXPECT_EQ(line.rfind("N" + std::to_string(++number) + " ", 0), 0u) << line;
                last_line = line;
            }
            EXPECT_EQ(last_line, "N" + std::to_string(number) + " ; post-processed");
            EXPECT_GT(number, 100u);
        }
        size_t files = 0;
        for (const auto &e : std::filesystem::directory_iterator(dir.path()))
            files += e.path().filename().string() == "out.gcode" || e.path().filename().string() == "pp.sh" ? 0 : 1;
        EXPECT_EQ(files, 0u);
    }
}

// A print made for the pressure-advance line test carries the lines before
// its first layer, one pressure-advance value per line.
TEST(GCodeExport, LineTestIsWrittenBeforeTheFirstLayer)
{
    SquarePrint p;
    CalibrationRequest request;
    request.start = 0.;
    request.end = 0.02;
    request.step = 0.01;
    request.print_numbers = true;
    request.mode = CalibrationMode::PressureAdvanceLine;
    p.print.set_calibration(request);
    p.config.set_key_value("gcode_comments", new ConfigOptionBool(true));
    p.print.set_full_print_config(p.config);
    TempDir dir;
    const std::string path = dir.file("line_test.gcode");
    export_gcode(p.print, path);
    const std::string text = read_file(path);
    const test_gcode::Summary g = test_gcode::read_gcode(text);
    EXPECT_TRUE(g.errors.empty());
    const size_t test_at = text.find("Glyph: ");
    const size_t first_layer = text.find(";" + reserved_tag(TagId::layer_change, TagStyle::older));
    ASSERT_NE(test_at, std::string::npos);
    ASSERT_NE(first_layer, std::string::npos);
    EXPECT_LT(test_at, first_layer);
    static const std::regex command(R"((?:M900 K|ADVANCE=|M572 D0 S)([-0-9.e]+))");
    std::vector<double> values;
    for (std::sregex_iterator it(text.begin(), text.end(), command), end; it != end; ++it)
        values.push_back(std::stod((*it)[1].str()));
    const std::vector<double> sweep = {0., 0., 0., 0.01, 0.02, 0.};
    EXPECT_NE(std::search(values.begin(), values.end(), sweep.begin(), sweep.end()), values.end());
}

TEST(GCodeExport, RepeatedExportsAreIdenticalApartFromTheTimeStamp)
{
    TempDir dir;
    std::string texts[2];
    for (int k = 0; k < 2; ++k) {
        SquarePrint p;
        const std::string path = dir.file("r" + std::to_string(k) + ".gcode");
        export_gcode(p.print, path);
        std::string t = read_file(path);
        const size_t at = t.find("; generated by");
        if (at != std::string::npos)
            t.erase(at, t.find('\n', at) - at);
        texts[k] = t;
    }
    EXPECT_EQ(texts[0], texts[1]);
}

// Extrusion-rate smoothing rewrites moves into ramps but keeps every layer
// and the material.
TEST(GCodeExport, RateSmoothingKeepsLayersAndMaterial)
{
    TempDir dir;
    double extruded[2] = {0., 0.};
    for (int k = 0; k < 2; ++k) {
        SquarePrint p;
        if (k == 1) {
            p.config.set_key_value("max_volumetric_extrusion_rate_slope",
                                   new ConfigOptionFloats{std::vector<double>{2.}});
            p.print.set_full_print_config(p.config);
        }
        const std::string path = dir.file("s" + std::to_string(k) + ".gcode");
        export_gcode(p.print, path);
        const test_gcode::Summary g = test_gcode::read_gcode(read_file(path));
        EXPECT_EQ(g.extruding_layer_count(), size_t(layer_count));
        extruded[k] = g.extruded_e;
    }
    EXPECT_NEAR(extruded[1], extruded[0], 1e-3 * extruded[0]);
}

// The template entry names the file in a folder, reports where it writes,
// leaves the statistics for the name's placeholders, and does not write a
// done export again over an existing file.
TEST(GCodeExport, TemplateEntryNamesReportsAndSkipsAFinishedExport)
{
    SquarePrint p;
    PrintConfig config = p.print.config();
    config.filename_format.value = "out_{print_time}";
    p.print.set_config(config);
    std::vector<std::string> texts;
    p.print.set_status_callback([&texts](const PrintBase::SlicingStatus &s) {
        if (s.percent == 80 && (texts.empty() || texts.back() != s.text))
            texts.push_back(s.text);
    });
    TempDir dir;
    // Before the export the time is unknown: the name keeps its placeholder.
    const std::string expected = dir.file("out_{print_time}.gcode");
    const std::string path = export_print_gcode(p.print, dir.str());
    EXPECT_EQ(path, expected);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Exporting G-code to " + expected);
    EXPECT_TRUE(p.print.finished());
    const PrintStats &stats = p.print.print_statistics();
    EXPECT_FALSE(stats.normal_print_time.empty());
    EXPECT_GT(stats.total_used_filament, 0.);
    EXPECT_GT(stats.total_extruded_volume, 0.);
    const std::string finished = stats.finalize_output_path(path);
    EXPECT_EQ(finished.find('{'), std::string::npos) << finished;
    EXPECT_EQ(finished, dir.file("out_" + shorten_time_string(stats.normal_print_time) + ".gcode"));

    // Nothing changed: the second export, now named with the time, finds the
    // step done and a file at that name, and keeps that file as it is.
    write_file_atomically(finished, "kept");
    texts.clear();
    GCodeProcessorResult result;
    EXPECT_EQ(export_print_gcode(p.print, dir.str(), &result), finished);
    EXPECT_EQ(read_file(finished), "kept");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Generating G-code");

    // Once the step is dropped, it writes again.
    {
        std::lock_guard<std::mutex> lock(p.print.state_mutex());
        p.print.invalidate_step(psGCodeExport);
    }
    EXPECT_EQ(export_print_gcode(p.print, dir.str()), expected);
    EXPECT_NE(read_file(expected), "kept");
}

// "model_name" is the model information's name, not an object's.
TEST(GCodeExport, ModelNamePlaceholderComesFromTheModelInformation)
{
    TempDir dir;
    for (const bool with_info : {true, false}) {
        SquarePrint p;
        if (with_info) {
            p.print.model().model_info = std::make_shared<ModelInfo>();
            p.print.model().model_info->model_name = "Widget";
        }
        p.config.set_key_value("machine_start_gcode", new ConfigOptionString("; model <{model_name}>"));
        p.print.set_full_print_config(p.config);
        const std::string path = dir.file("model.gcode");
        export_gcode(p.print, path);
        const std::string text = read_file(path);
        EXPECT_NE(text.find(with_info ? "; model <Widget>" : "; model <>"), std::string::npos) << with_info;
    }
}

// A G-code file written earlier (a project's) fills a result like the export
// did, and leaves the print's steps alone.
TEST(GCodeExport, PreviousFileFillsTheResultAgain)
{
    SquarePrint p;
    TempDir dir;
    const std::string path = dir.file("previous.gcode");
    GCodeProcessorResult exported;
    export_gcode(p.print, path, &exported);
    SquarePrint other;
    GCodeProcessorResult read;
    other.print.export_gcode_from_previous_file(path, read);
    EXPECT_FALSE(other.print.finished());
    const float t_export = exported.estimates.modes[size_t(EstimateMode::normal)].total_time;
    const float t_read = read.estimates.modes[size_t(EstimateMode::normal)].total_time;
    EXPECT_GT(t_read, 0.f);
    EXPECT_NEAR(t_read, t_export, 0.01f * t_export);
}
