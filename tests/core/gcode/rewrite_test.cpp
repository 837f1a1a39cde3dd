#include "core/gcode/GCodeProcessor.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Utils.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Lamvex;

namespace {

std::string read_all(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

std::string sample_print(int layers)
{
    std::string g = ";_GP_FIRST_LINE_M73_PLACEHOLDER\n;_GP_ESTIMATED_PRINTING_TIME_PLACEHOLDER\n"
                    ";_GP_TOTAL_LAYER_NUMBER_PLACEHOLDER\nG28\nG1 F3000\n";
    for (int l = 1; l <= layers; ++l) {
        g += "; CHANGE_LAYER\nG1 Z" + std::to_string(0.2 * l) + "\n";
        for (int i = 0; i < 40; ++i)
            g += "G1 X" + std::to_string((i % 2) * 80) + " Y" + std::to_string(i * 2) + " E" +
                 std::to_string(l * 100 + i) + "\n";
    }
    g += ";_GP_LAST_LINE_M73_PLACEHOLDER\n; filament used [mm] = 0\n; total filament cost = 0\n";
    return g;
}

struct Export
{
    explicit Export(const std::string &gcode, bool disable_m73 = false)
    {
        path = dir.file("out.gcode");
        write_file_atomically(path, gcode);
        PrintConfig config;
        config.filament_diameter.values = {1.75, 1.75};
        config.disable_m73.value = disable_m73;
        p.configure_for_export(config);
        p.begin_export(path);
        p.dispatch_text(gcode);
        p.finish(true);
        text = read_all(path);
    }
    TempDir dir;
    std::string path;
    GCodeProcessor p;
    std::string text;
};

} // namespace

TEST(OutputRewrite, FillsPlaceholdersAndWritesProgress)
{
    Export e(sample_print(3));
    EXPECT_EQ(e.text.find("_GP_"), std::string::npos);
    EXPECT_NE(e.text.find("; total layer number: 3\n"), std::string::npos);
    EXPECT_NE(e.text.find("; model printing time: "), std::string::npos);
    EXPECT_NE(e.text.find("M73 P100 R0\n"), std::string::npos);
    EXPECT_NE(e.text.find("M73 P50"), std::string::npos);
    EXPECT_NE(e.text.find("; filament used [mm] = "), std::string::npos);
    EXPECT_NE(e.text.find(", 0.00\n"), std::string::npos);
    // No colour change: no time-to-stop lines.
    EXPECT_EQ(e.text.find("M73 C"), std::string::npos);
    // The move lines of the preview point at move lines of the new file.
    const auto lines = split_lines(e.text);
    for (const ToolpathMove &m : e.p.result().toolpath_moves) {
        if (m.kind != MoveKind::extrude)
            continue;
        ASSERT_GE(m.line, 1u);
        ASSERT_LE(m.line, lines.size());
        EXPECT_EQ(lines[m.line - 1].rfind("G1 ", 0), 0u) << lines[m.line - 1];
    }
    // Line ends point just past each line feed of the new file.
    std::vector<uint64_t> expected;
    for (size_t i = 0; i < e.text.size(); ++i)
        if (e.text[i] == '\n')
            expected.push_back(i + 1);
    EXPECT_EQ(e.p.result().line_end_offsets, expected);
    // Written through a temporary file in the same folder: nothing else is left there.
    size_t files = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(e.dir.path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST(OutputRewrite, DisableM73WritesNone)
{
    Export e(sample_print(2), true);
    EXPECT_EQ(e.text.find("M73"), std::string::npos);
    EXPECT_EQ(e.text.find("_GP_FIRST_LINE"), std::string::npos);
}

TEST(OutputRewrite, CrLfPlaceholderStays)
{
    Export e(";_GP_TOTAL_LAYER_NUMBER_PLACEHOLDER\r\nG1 X10 F600\n");
    EXPECT_NE(e.text.find(";_GP_TOTAL_LAYER_NUMBER_PLACEHOLDER\r\n"), std::string::npos);
}

// A print of no time used to divide by a total of 0 for its percentages.
TEST(OutputRewrite, ZeroTotalTimeWritesZeroPercent)
{
    Export e(";_GP_FIRST_LINE_M73_PLACEHOLDER\nG1 X1\nG1 X2\nG1 X3\n;_GP_LAST_LINE_M73_PLACEHOLDER\n");
    EXPECT_EQ(e.p.mode_seconds(EstimateMode::normal), 0.f);
    EXPECT_EQ(e.text.rfind("M73 P0 R0\n", 0), 0u);
}

// Minutes of a 1e30 s dwell used to overflow the int conversion of the progress lines.
TEST(OutputRewrite, HugeDwellSaturatesProgress)
{
    Export e(";_GP_FIRST_LINE_M73_PLACEHOLDER\nG1 X1 F600\nG4 S1e30\nG4 P-1e30\nM191 S1e30\nG1 X2\nG1 X3\n"
             ";_GP_ESTIMATED_PRINTING_TIME_PLACEHOLDER\n");
    EXPECT_GE(e.p.mode_seconds(EstimateMode::normal), 1e30f);
    EXPECT_EQ(e.text.rfind("M73 P0 R2147483647\n", 0), 0u);
}

TEST(OutputRewrite, MissingSourceIsAnError)
{
    GCodeProcessor p;
    TempDir dir;
    p.begin_export(dir.file("gone.gcode"));
    EXPECT_THROW(p.finish(true), RuntimeError);
}

TEST(OutputRewrite, PreheatLinesBeforeAToolChange)
{
    std::string g = "G28\nG1 F600\nM104 T1 S0 ; cooldown\n";
    for (int i = 0; i < 60; ++i)
        g += "G1 X" + std::to_string((i % 2) * 50) + " Y" + std::to_string(i) + " E" + std::to_string(i) + "\n";
    g += "T1\nG1 X0 Y0\n";
    TempDir dir;
    const std::string path = dir.file("pre.gcode");
    write_file_atomically(path, g);
    PrintConfig config;
    config.filament_diameter.values = {1.75, 1.75};
    config.nozzle_temperature.values = {200, 230};
    config.preheat_time.value = 30.;
    config.preheat_steps.value = 3;
    config.single_extruder_multi_material.value = false;
    GCodeProcessor p;
    p.configure_for_export(config);
    ASSERT_TRUE(p.result().preheat_lookback_enabled);
    p.begin_export(path);
    p.dispatch_text(g);
    p.finish(true);
    const std::string text = read_all(path);
    size_t count = 0;
    for (size_t at = text.find("; preheat T1"); at != std::string::npos; at = text.find("; preheat T1", at + 1))
        ++count;
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, 3u);
    EXPECT_NE(text.find("M104 S230 T1"), std::string::npos);
    EXPECT_LT(text.find("; preheat T1"), text.find("\nT1\n"));
    // A T-2 names no nozzle: logged, nothing inserted, nothing read out of bounds.
    const std::string bad = "G1 X1 F600\nG1 X50\nT-2\nT7\n";
    write_file_atomically(path, bad);
    GCodeProcessor q;
    q.configure_for_export(config);
    q.begin_export(path);
    q.dispatch_text(bad);
    q.finish(true);
    EXPECT_EQ(read_all(path).find("preheat T-2"), std::string::npos);
}

TEST(OutputRewrite, TimeToStopLinesBeforeAColourChange)
{
    std::string g = ";_GP_FIRST_LINE_M73_PLACEHOLDER\nG1 F600\n";
    for (int i = 0; i < 400; ++i)
        g += "G1 X" + std::to_string((i % 2) * 100) + " Y" + std::to_string(i) + " E" + std::to_string(i) + "\n";
    g += "; COLOR_CHANGE,T0,#00FF00\n";
    for (int i = 0; i < 20; ++i)
        g += "G1 X" + std::to_string((i % 2) * 100) + " Y" + std::to_string(i) + " E" + std::to_string(400 + i) + "\n";
    Export e(g);
    EXPECT_NE(e.text.find("M73 C"), std::string::npos);
    EXPECT_EQ(e.text.find("M73 D"), std::string::npos);
    // The minutes to the stop count down to it.
    const size_t first = e.text.find("M73 C");
    const size_t last = e.text.rfind("M73 C");
    EXPECT_LT(first, last);
}
