// The program run as a user runs it: exit statuses, what reaches standard
// output and standard error, and what is left on disk.
#include "cli/ProgramRun.hpp"
#include "support/GCodeChecker.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using cli_test::filament;
using cli_test::machine;
using cli_test::process;
using cli_test::run_program;
using cli_test::RunResult;
using cli_test::sample;

// A binary STL of an axis-aligned box.
void write_box_stl(const std::string &path, float x0, float y0, float x1, float y1, float h)
{
    const float v[8][3] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0},
                           {x0, y0, h}, {x1, y0, h}, {x1, y1, h}, {x0, y1, h}};
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::string bytes(80, '\0');
    const uint32_t count = 12;
    bytes.append(reinterpret_cast<const char *>(&count), 4);
    for (const auto &t : f) {
        bytes.append(12, '\0');
        for (int c : t)
            bytes.append(reinterpret_cast<const char *>(v[c]), 12);
        bytes.append(2, '\0');
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

// Each case: the arguments and the exit status (the result code modulo 256).
TEST(CliProgram, ExitStatusIsTheResultCodeModulo256)
{
    TempDir dir;
    const std::string unparseable = dir.file("unparseable.stl");
    std::ofstream(unparseable) << "solid broken\n facet normal 0 0 1\n  outer loop\n   vertex 1 2\n";
    const std::string bad_json = dir.file("bad.json");
    std::ofstream(bad_json) << "{ \"type\": \"machine\", ";
    const std::string project = dir.file("project.3mf");
    std::ofstream(project) << "PK";
    const std::string outside = dir.file("outside.stl");
    write_box_stl(outside, -10, -10, 10, 10, 5);
    const std::string inside = dir.file("inside.stl");
    write_box_stl(inside, 50, 50, 70, 70, 5);
    const std::string settings = machine() + ";" + process();
    const std::string sla_machine = dir.file("sla.json");
    std::ofstream(sla_machine) << R"({"type":"machine","name":"S","from":"user","printer_technology":"SLA"})";
    const std::string fff_process = dir.file("fff.json");
    std::ofstream(fff_process) << R"({"type":"process","name":"F","from":"user","printer_technology":"FFF"})";
    const std::string bad_gcodes = dir.file("gcodes.json");
    std::ofstream(bad_gcodes) << R"({"mode":"SingleExtruder","gcodes":[{"type":"PausePrint"}]})";

    struct Case
    {
        std::vector<std::string> args;
        int status;
    };
    // clang-format off
    const Case cases[] = {
        {{"--help"}, 0},
        {{"-h"}, 0},
        {{"--info", sample()}, 0},
        {{"--export-settings", dir.file("s.json"), sample()}, 0},
        {{"--export-settings", dir.file("s.json"), "--load-settings", settings, "--load-filaments", filament(), sample()}, 0},
        {{}, 248},                                                            // no action: no GUI built, -8
        {{"--bogus", sample()}, 254},                                         // -2
        {{"--slice"}, 254},                                                   // value missing, -2
        {{"--slice", "0", "--normative-check", "0", sample()}, 254},          // "0" is no file, -2
        {{"--slice", "0", "--metadata-name", "a;b", "--metadata-value", "x", sample()}, 254},
        {{"--slice", "0", "--scale", "0", "--arrange=0", sample()}, 254},
        {{"--slice", "0", dir.file("missing.stl")}, 253},                     // -3
        {{"--slice", "0", "--load-settings", dir.file("missing.json"), sample()}, 253},
        {{"--slice", "0", "--load-settings", bad_json, sample()}, 251},       // -5
        {{"--slice", "0", "--load-settings", machine() + ";" + machine(), sample()}, 251},
        {{"--slice", "0", "--load-filaments", machine(), sample()}, 251},     // not a filament file
        {{"--slice", "0", "--arrange=0", unparseable}, 250},                  // -6
        {{"--slice", "0", project}, 248},                                     // 3MF reader missing, -8
        {{"--export-3mf", dir.file("out.3mf"), sample()}, 248},
        {{"--slice", "0", "--arrange=0", "--load-settings", machine(), sample()}, 239},  // -17
        {{"--slice", "0", "--arrange=0", "--load-settings", process(), sample()}, 239},
        {{"--slice", "0", "--arrange=0", "--load-settings", settings, "--printable-area", "0x0,200x0", sample()}, 238},
        // A bed too large to scale once escaped as an exception (-100).
        {{"--slice", "0", "--arrange=0", "--load-settings", settings, "--printable-area", "0x0,1e308x0,0x1e308", sample()}, 238},
        {{"--export-settings", dir.file("no/such/dir/s.json"), sample()}, 243},     // -13
        {{"--slice", "0", "--arrange=0", "--load-settings", settings, outside}, 206},  // -50, nothing inside
        {{"--slice", "0", "--arrange=0", "--load-settings", settings, inside, outside}, 204},  // -52
        {{"--slice", "0", "--arrange=0", "--load-settings", settings, "--skip-objects", "0", inside}, 196},  // -60
        {{"--mtcpp", "4", "--slice", "0", "--arrange=0", "--load-settings", settings, sample()}, 197},  // -59
        {{"--slice", "0", "--arrange=0", "--load-settings", settings, "--load-filaments", filament(), sample()}, 0},
        {{"--slice", "0", "--arrange=0", "--load-settings", settings, "--layer-height", "0.8", sample()}, 205},  // -51: above the nozzle
        // Per-file lists: one entry per input file, and only with filaments.
        {{"--info", "--clone-objects", "1,2", "--load-filaments", filament(), sample()}, 254},
        {{"--info", "--clone-objects", "2", sample()}, 254},
        {{"--info", "--load-filament-ids", "1,1", "--load-filaments", filament(), sample()}, 254},
        {{"--info", "--load-filament-ids", "1", sample()}, 254},
        {{"--info", "--load-filament-ids", "2", "--load-filaments", filament(), sample()}, 254},
        {{"--info", "--clone-objects", "513", "--load-filaments", filament(), sample()}, 254},
        {{"--info", "--clone-objects", "512", "--load-filaments", filament(), sample()}, 0},
        {{"--info", "--load-defaultfila", "--load-filaments", ";", sample()}, 251},
        {{"--info", "--load-defaultfila", "--load-filaments", ";" + filament(), sample()}, 0},
        {{"--info", "--load-assemble-list", dir.file("list.json"), sample()}, 254},
        {{"--info", "--load-assemble-list", dir.file("list.json")}, 253},   // no such list
        {{"--slice", "0", "--repetitions", "3", sample()}, 254},
        {{"--info", "--orient", "1", sample()}, 0},
        {{"--info", "--downward-check", sample()}, 0},                       // no candidates: nothing to check
        {{"--info", "--downward-check", "--downward-settings", dir.file("none.json"), sample()}, 253},
        {{"--info", "--downward-check", "--downward-settings", sla_machine, sample()}, 251},  // not a system preset
        {{"--info", "--load-settings", sla_machine + ";" + fff_process, sample()}, 249},  // -7
        {{"--info", "--load-custom-gcodes", dir.file("none.json"), sample()}, 253},
        {{"--info", "--load-custom-gcodes", bad_gcodes, sample()}, 251},
        {{"--export-slicedata", "a", "--load-slicedata", "b", "--arrange=0", sample()}, 254},
        {{"--load-slicedata", "b", "--export-slicedata", "a", "--arrange=0", sample()}, 254},
        {{"--export-slicedata", "a", "--arrange=0", sample()}, 0},           // nothing sliced, nothing to cache
        {{"--export-slicedata", "a", "--slice", "0", "--arrange=0", sample()}, 205},  // refused settings, -51
        {{"--load-slicedata", "b", "--slice", "0", "--arrange=0", sample()}, 205},    // no cache: sliced as usual
    };
    // clang-format on
    for (const Case &c : cases) {
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + " ";
        const RunResult r = run_program(c.args, dir, dir.str());
        EXPECT_EQ(r.status, c.status) << joined << "\nstdout: " << r.out << "\nstderr: " << r.err;
    }
}

TEST(CliProgram, FailureWritesOneLineOnStdoutAndTheReasonOnStderr)
{
    TempDir dir;
    RunResult r = run_program({"--slice", "0", dir.file("missing.stl")}, dir);
    EXPECT_EQ(r.status, 253);
    EXPECT_EQ(r.out, "Lamvex::CLI::run found error, exit\n");
    EXPECT_NE(r.err.find("No such file: " + dir.file("missing.stl")), std::string::npos) << r.err;

    // A missing output folder is made before the plate is handed over, and
    // the run names the file it wrote.
    r = run_program({"--slice", "0", "--arrange=0", "--outputdir", dir.file("out/plates"), "--load-settings",
                     machine() + ";" + process(), sample()},
                    dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("out/plates/plate_1.gcode")));
    EXPECT_NE(r.err.find("plate_1.gcode"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// "--normative-check 0" once made "0" an input file; the run now names the
// spelling that was meant.
TEST(CliProgram, BooleanSwitchFollowedByAValueSaysHowToWriteIt)
{
    TempDir dir;
    const RunResult r = run_program({"--slice", "0", "--normative-check", "0", sample()}, dir);
    EXPECT_EQ(r.status, 254);
    EXPECT_NE(r.err.find("write --normative-check=0"), std::string::npos) << r.err;
    // An existing file after a switch is an input file as before.
    EXPECT_EQ(run_program({"--info", sample()}, dir).status, 0);
}

TEST(CliProgram, InfoReportsTheModelOnStdout)
{
    TempDir dir;
    const RunResult r = run_program({"--info", sample()}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[block_with_hole.stl]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("number_of_facets = "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("manifold = yes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("volume = 3360.000000"), std::string::npos) << r.out;
}

// A failed settings export once returned success.
TEST(CliProgram, FailedSettingsExportReturnsMinus13AndLeavesNoFile)
{
    TempDir dir;
    const std::string target = dir.file("locked/s.json");
    std::filesystem::create_directory(dir.file("locked"));
    std::filesystem::permissions(dir.file("locked"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const RunResult r = run_program({"--export-settings", target, sample()}, dir);
    if (::geteuid() != 0) {
        EXPECT_EQ(r.status, 243) << r.err;
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    std::filesystem::permissions(dir.file("locked"), std::filesystem::perms::owner_all);

    const RunResult ok =
        run_program({"--export-settings", target, "--load-settings", machine() + ";" + process(), sample()}, dir);
    ASSERT_EQ(ok.status, 0) << ok.err;
    std::ifstream in(target);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"name\": \"project_settings\""), std::string::npos);
    EXPECT_NE(text.find("\"printer_settings_id\": \"Quorvane Generic 200x200 0.4 nozzle\""), std::string::npos);
}

// Temporary files once went to predictable paths that outlived the run.
TEST(CliProgram, RunFolderIsPrivateAndRemovedOnEveryExit)
{
    TempDir dir;
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directory(tmp);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--info", sample()},
          {"--slice", "0", dir.file("missing.stl")},
          {"--slice", "0", "--arrange=0", "--load-settings", machine() + ";" + process(), sample()}}) {
        run_program(args, dir, "", tmp);
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << args.front();
    }
    // No temporary folder at all: the environment is unusable, -1.
    EXPECT_EQ(run_program({"--info", sample()}, dir, "", dir.file("no-such-dir")).status, 255);
}

TEST(CliProgram, UsageShowsDashSpellingsAndSwitchValues)
{
    TempDir dir;
    const RunResult r = run_program({"--help"}, dir);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(
                  "Quorvane_Tessaly-01.10.01.50:\nUsage: quorvane-tessaly [ OPTIONS ] [ file.3mf/file.stl ... ]\n", 0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("--load-settings"), std::string::npos);
    EXPECT_EQ(r.out.find("--load_settings"), std::string::npos);
    EXPECT_NE(r.out.find("--normative-check[=0|1]"), std::string::npos);
    EXPECT_NE(r.out.find("--skip-useless-pick[=0|1]"), std::string::npos);
    // Misc options first, then transforms, then actions.
    EXPECT_LT(r.out.find("--outputdir"), r.out.find("--arrange"));
    EXPECT_LT(r.out.find("--arrange"), r.out.find("--slice"));
    EXPECT_TRUE(r.err.empty()) << r.err;

    // A command line that cannot be parsed: usage on stdout, the reason on stderr.
    const RunResult bad = run_program({"--no-such-option"}, dir);
    EXPECT_EQ(bad.status, 254);
    EXPECT_NE(bad.out.find("Usage: quorvane-tessaly"), std::string::npos);
    EXPECT_NE(bad.err.find("setup params error"), std::string::npos);
}

// A tetrahedron 1e9 mm tall once made the layer list of "--info" grow until the
// memory ran out; the report reads the mesh statistics only.
TEST(CliProgram, InfoOnAVeryTallModel)
{
    TempDir dir;
    const std::string path = dir.file("tall.stl");
    {
        const float corners[4][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 1e9f}};
        const int facets[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
        std::string bytes(80, '\0');
        const uint32_t count = 4;
        bytes.append(reinterpret_cast<const char *>(&count), 4);
        for (const auto &f : facets) {
            bytes.append(12, '\0');
            for (int c : f)
                bytes.append(reinterpret_cast<const char *>(corners[c]), 12);
            bytes.append(2, '\0');
        }
        std::ofstream(path, std::ios::binary) << bytes;
    }
    const RunResult r = run_program({"--info", "--arrange=0", path}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("size_z = 1000000000.000000"), std::string::npos) << r.out;
}

// Copies asked for per file are named after their original, numbered from 1,
// and each object goes to its own STL file.
TEST(CliProgram, ClonesAreNumberedAndExportedOneFileEach)
{
    TempDir dir;
    const RunResult ok = run_program({"--export-stls", dir.file("stls"), "--clone-objects", "1,3", "--load-filaments",
                                      filament(), "--arrange=0", sample(), sample()},
                                     dir);
    ASSERT_EQ(ok.status, 0) << ok.err;
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.file("stls")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"obj_1_block_with_hole.stl", "obj_2_block_with_hole.stl_1.stl",
                                               "obj_3_block_with_hole.stl_2.stl", "obj_4_block_with_hole.stl_3.stl"}));
}

namespace {

// A closed UV sphere as binary STL, and the volume of the polyhedron written.
double write_sphere_stl(const std::string &path, double cx, double cy, double r, int n)
{
    std::vector<std::array<double, 3>> tris;
    const double pi = 3.14159265358979323846;
    auto pt = [&](int i, int j) {
        const double th = pi * double(i) / double(n), ph = 2. * pi * double(j) / double(2 * n);
        return std::array<double, 3>{cx + r * std::sin(th) * std::cos(ph), cy + r * std::sin(th) * std::sin(ph),
                                     r - r * std::cos(th)};
    };
    std::vector<std::array<std::array<double, 3>, 3>> faces;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2 * n; ++j) {
            const auto a = pt(i, j), b = pt(i + 1, j), c = pt(i + 1, j + 1), d = pt(i, j + 1);
            if (i != n - 1)
                faces.push_back({a, b, c});
            if (i != 0)
                faces.push_back({a, c, d});
        }
    std::ofstream out(path, std::ios::binary);
    const char header[80] = {};
    out.write(header, 80);
    const uint32_t count = uint32_t(faces.size());
    out.write(reinterpret_cast<const char *>(&count), 4);
    double volume = 0;
    for (const auto &f : faces) {
        const float normal[3] = {0, 0, 0};
        out.write(reinterpret_cast<const char *>(normal), 12);
        for (const auto &v : f) {
            const float p[3] = {float(v[0]), float(v[1]), float(v[2])};
            out.write(reinterpret_cast<const char *>(p), 12);
        }
        const uint16_t attr = 0;
        out.write(reinterpret_cast<const char *>(&attr), 2);
        const auto &a = f[0], &b = f[1], &c = f[2];
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) /
                  6.;
    }
    return std::abs(volume);
}

double footer_value(const std::string &gcode, const std::string &key)
{
    const size_t at = gcode.find(key);
    return at == std::string::npos ? -1. : std::strtod(gcode.c_str() + at + key.size(), nullptr);
}

} // namespace

// Whole slices read back by the test's own G-code reader: one extruding layer
// per 0.2 mm, Z never falls while extruding, every move on the bed, the
// material matches the model's volume, and the footer's filament length
// matches the moves.
TEST(CliProgram, SlicedModelsReadBackAsPlausibleGCode)
{
    TempDir dir;
    struct Model
    {
        std::string name;
        double volume;    // mm^3
        double tolerance; // share of the volume
        double height;    // mm
    };
    write_box_stl(dir.file("box.stl"), 90.f, 90.f, 110.f, 110.f, 10.f);
    const double sphere_volume = write_sphere_stl(dir.file("sphere.stl"), 100., 100., 10., 48);
    const std::vector<Model> models{{"box.stl", 4000., 0.05, 10.}, {"sphere.stl", sphere_volume, 0.10, 20.}};
    const double filament_area = 3.14159265358979323846 * 1.75 * 1.75 / 4.;
    for (const Model &m : models) {
        const std::string out = dir.file("out-" + m.name);
        const RunResult r =
            run_program({"--slice", "0", "--outputdir", out, "--load-settings", machine() + ";" + process(),
                         "--load-filaments", filament(), "--sparse-infill-density", "100%", "--skirt-loops", "0",
                         "--brim-type", "no_brim", dir.file(m.name)},
                        dir);
        ASSERT_EQ(r.status, 0) << m.name << "\n" << r.err;
        std::ifstream in(out + "/plate_1.gcode");
        const std::string gcode((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const test_gcode::Summary g = test_gcode::read_gcode(gcode);
        EXPECT_TRUE(g.errors.empty()) << m.name;
        EXPECT_NEAR(double(g.extruding_layer_count()), m.height / 0.2, 1.) << m.name;
        EXPECT_FALSE(g.z_fell_while_extruding) << m.name;
        EXPECT_GT(g.extruded_e, 0.) << m.name;
        EXPECT_GE(g.min_x, -0.01) << m.name;
        EXPECT_LE(g.max_x, 200.01) << m.name;
        EXPECT_GE(g.min_y, -0.01) << m.name;
        EXPECT_LE(g.max_y, 200.01) << m.name;
        const double extruded_volume = g.extruded_e * filament_area;
        EXPECT_NEAR(extruded_volume, m.volume, m.tolerance * m.volume) << m.name;
        const double footer_mm = footer_value(gcode, "; filament used [mm] = ");
        EXPECT_NEAR(g.net_e, footer_mm, 0.005 * footer_mm) << m.name;
    }
}

// The configured scripts run on the sliced file; a failing one names itself
// and its status, and no G-code is left where the output would go.
TEST(CliProgram, PostProcessingScriptsRunOnTheSlicedFile)
{
    TempDir dir;
    write_box_stl(dir.file("box.stl"), 90.f, 90.f, 110.f, 110.f, 2.f);
    struct Case
    {
        const char *name;
        std::string body; // after "#!/bin/sh"; $last is the G-code file
        int status;
    };
    const std::vector<Case> cases = {
        {"appends", "echo '; checked by the script' >> \"$last\"", 0},
        {"fails", "exit 3", 256 - 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = dir.file(std::string(c.name) + " script.sh");
        std::ofstream(script) << "#!/bin/sh\nfor last; do :; done\n" << c.body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const std::string out = dir.file(std::string("out-") + c.name);
        // The path holds a blank: the configured line quotes it, and the list
        // option's own text format escapes those quotes.
        const std::string line = "\\\"" + script + "\\\"";
        const RunResult r =
            run_program({"--slice", "0", "--outputdir", out, "--load-settings", machine() + ";" + process(),
                         "--load-filaments", filament(), "--post-process", "\"" + line + "\"", dir.file("box.stl")},
                        dir);
        ASSERT_EQ(r.status, c.status) << r.err;
        const std::string gcode_path = out + "/plate_1.gcode";
        if (c.status == 0) {
            std::ifstream in(gcode_path);
            const std::string gcode((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string tail = "; checked by the script\n";
            ASSERT_GT(gcode.size(), tail.size());
            EXPECT_EQ(gcode.substr(gcode.size() - tail.size()), tail);
        } else {
            EXPECT_NE(r.err.find(script), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("Error code: 3"), std::string::npos) << r.err;
            EXPECT_FALSE(std::filesystem::exists(gcode_path));
            for (const auto &entry : std::filesystem::directory_iterator(out))
                ADD_FAILURE() << "left behind: " << entry.path();
        }
    }
}

// Objects left where they stand (no arrangement) whose paths cross make the
// slice fail with the conflict's layer, height and object names.
TEST(CliProgram, CrossingObjectsAreReportedAsPathConflicts)
{
    TempDir dir;
    write_box_stl(dir.file("a.stl"), 90.f, 90.f, 110.f, 110.f, 2.f);
    write_box_stl(dir.file("b.stl"), 100.f, 100.f, 120.f, 120.f, 2.f);
    write_box_stl(dir.file("c.stl"), 140.f, 140.f, 160.f, 160.f, 2.f);
    struct Case
    {
        const char *second;
        int status;
    };
    for (const Case &c : {Case{"b.stl", 256 - 101}, Case{"c.stl", 0}}) {
        SCOPED_TRACE(c.second);
        const RunResult r =
            run_program({"--arrange", "0", "--slice", "0", "--outputdir", dir.file(std::string("out-") + c.second),
                         "--load-settings", machine() + ";" + process(), "--load-filaments", filament(),
                         dir.file("a.stl"), dir.file(c.second)},
                        dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        const bool reported =
            r.err.find("Conflicts of G-code paths have been found at layer 1, z = 0.00 mm. Please separate the "
                       "conflicted objects farther (b.stl <-> a.stl).") != std::string::npos;
        EXPECT_EQ(reported, c.status != 0) << r.err;
    }
}

namespace {

// Sparse infill extruded (mm of path) per layer Z (micrometres), from the
// ";TYPE:" markers and relative-E moves of the program's G-code.
std::map<long, double> sparse_infill_per_layer(const std::string &gcode)
{
    std::map<long, double> out;
    std::istringstream in(gcode);
    std::string line, type;
    double x = 0, y = 0, z = 0;
    const auto field = [](const std::string &l, char key, double &value) {
        const size_t at = l.find(std::string(" ") + key);
        if (at == std::string::npos)
            return false;
        value = std::strtod(l.c_str() + at + 2, nullptr);
        return true;
    };
    while (std::getline(in, line)) {
        if (line.rfind(";TYPE:", 0) == 0) {
            type = line.substr(6);
            continue;
        }
        if (line.rfind("G1 ", 0) != 0 && line.rfind("G0 ", 0) != 0)
            continue;
        double nx = x, ny = y, e = 0;
        field(line, 'X', nx);
        field(line, 'Y', ny);
        field(line, 'Z', z);
        if (field(line, 'E', e) && e > 0 && type == "Sparse infill" && (nx != x || ny != y))
            out[std::lround(z * 1000.)] += std::hypot(nx - x, ny - y);
        x = nx;
        y = ny;
    }
    return out;
}

} // namespace

// Lightning infill through the whole program: the G-code holds sparse infill
// that thickens towards the top it holds up, and uses far less material than
// rectilinear infill of the same density.
TEST(CliProgram, LightningInfillGrowsTowardsTheTopItHolds)
{
    TempDir dir;
    write_box_stl(dir.file("box.stl"), 90.f, 90.f, 120.f, 120.f, 12.f);
    const auto slice = [&](const std::string &pattern) {
        const std::string out = dir.file("out-" + pattern);
        const RunResult r = run_program(
            {"--slice", "0", "--outputdir", out, "--load-settings", machine() + ";" + process(), "--load-filaments",
             filament(), "--sparse-infill-pattern", pattern, "--sparse-infill-density", "15%", dir.file("box.stl")},
            dir);
        EXPECT_EQ(r.status, 0) << pattern << "\n" << r.err;
        std::ifstream in(out + "/plate_1.gcode");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string lightning = slice("lightning");
    const std::map<long, double> per_layer = sparse_infill_per_layer(lightning);
    ASSERT_GE(per_layer.size(), 10u);
    EXPECT_TRUE(test_gcode::read_gcode(lightning).errors.empty());
    const double lowest = per_layer.begin()->second, highest = per_layer.rbegin()->second;
    EXPECT_GT(highest, 4. * lowest) << lowest << " " << highest;
    double lightning_total = 0., rectilinear_total = 0.;
    for (const auto &entry : per_layer)
        lightning_total += entry.second;
    for (const auto &entry : sparse_infill_per_layer(slice("rectilinear")))
        rectilinear_total += entry.second;
    EXPECT_LT(lightning_total, 0.5 * rectilinear_total);
    // The same model and settings give the same G-code.
    EXPECT_EQ(sparse_infill_per_layer(slice("lightning")), per_layer);
}

namespace {

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string without_time_stamp(std::string gcode)
{
    const size_t at = gcode.find("; generated by");
    if (at != std::string::npos)
        gcode.erase(at, gcode.find('\n', at) - at);
    return gcode;
}

} // namespace

// A plate's slicing cache written by one run lets the next run skip slicing
// and write the same G-code; a broken cache file fails the run with -57 and
// leaves no G-code; without a cache folder the plate is sliced as usual.
TEST(CliProgram, SlicingCacheExportedAndLoadedGivesTheSameGCode)
{
    TempDir dir;
    const std::vector<std::string> common{"--slice", "0", "--arrange=0", "--load-settings", machine() + ";" + process(),
                                          sample()};
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), common.begin(), common.end());
        return run_program(args, dir, dir.str());
    };
    RunResult r = run({"--export-slicedata", "cache", "--outputdir", "sliced"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(dir.file("cache/1")))
        files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u);

    r = run({"--load-slicedata", "cache", "--outputdir", "loaded"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Slicing mesh"), std::string::npos) << "the plate was sliced again";
    const std::string sliced = without_time_stamp(read_text(dir.file("sliced/plate_1.gcode")));
    EXPECT_FALSE(sliced.empty());
    EXPECT_TRUE(without_time_stamp(read_text(dir.file("loaded/plate_1.gcode"))) == sliced);

    r = run({"--load-slicedata", "nowhere", "--outputdir", "uncached"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Slicing mesh"), std::string::npos);

    const std::string text = read_text(files[0]);
    std::ofstream(files[0], std::ios::binary) << text.substr(0, text.size() / 3);
    r = run({"--load-slicedata", "cache", "--outputdir", "broken"});
    EXPECT_EQ(r.status, 256 - 57) << r.err;
    EXPECT_NE(r.err.find("Loading slicing cache failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(files[0].substr(files[0].rfind('/') + 1)), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("broken/plate_1.gcode")));
}

// Regression: a failed cache export removed a plate folder that was there
// before the run; it may take back only what the run made.
TEST(CliProgram, FailedSlicingCacheExportKeepsWhatWasThere)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("cache/1"));
    std::ofstream(dir.file("cache/1/notes.txt")) << "mine";
    // Every object file name is taken by a folder, so each write fails.
    for (int id = 0; id < 512; ++id)
        std::filesystem::create_directory(dir.file("cache/1/obj_" + std::to_string(id) + ".json"));
    const RunResult r = run_program({"--export-slicedata", "cache", "--slice", "0", "--arrange=0", "--load-settings",
                                     machine() + ";" + process(), "--outputdir", "out", sample()},
                                    dir, dir.str());
    EXPECT_EQ(r.status, 256 - 54) << r.err;
    EXPECT_EQ(read_text(dir.file("cache/1/notes.txt")), "mine");

    // A cache folder the run made itself is gone again after a failure.
    const RunResult refused =
        run_program({"--export-slicedata", "fresh", "--slice", "0", "--arrange=0", sample()}, dir, dir.str());
    EXPECT_NE(refused.status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("fresh")));
}
