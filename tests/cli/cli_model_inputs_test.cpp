// Model inputs and the transforms of the command line, run through the
// program: OBJ files beside STL files, orientation, copies filling a plate,
// and the inputs that are still refused.
#include "cli/ProgramRun.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ObjFile.hpp"
#include "support/GCodeChecker.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using cli_test::filament;
using cli_test::machine;
using cli_test::process;
using cli_test::read_file;
using cli_test::run_program;
using cli_test::RunResult;

namespace {

constexpr double k_pi = 3.14159265358979323846;

// The value after `key` in the G-code's footer, 0 when missing.
double footer_value(const std::string &gcode, const std::string &key)
{
    const size_t at = gcode.rfind(key);
    return at == std::string::npos ? 0. : std::atof(gcode.c_str() + at + key.size());
}

// The number after "key = " in the "--info" report, NaN when missing.
double info_value(const std::string &report, const std::string &key)
{
    const size_t at = report.find(key + " = ");
    return at == std::string::npos ? std::nan("") : std::atof(report.c_str() + at + key.size() + 3);
}

std::vector<std::string> slice_args(const std::string &outputdir)
{
    return {"--slice",          "0",       "--outputdir", outputdir, "--load-settings", machine() + ";" + process(),
            "--load-filaments", filament()};
}

} // namespace

// One mesh written as STL and as OBJ slices to the same layers and the same
// amount of filament; "--info" reads the OBJ too.
TEST(CliModelInputs, ObjSlicesLikeTheSameMeshInStl)
{
    TempDir dir;
    // A torus: one closed shell with curved walls and a hole, so that both
    // the outlines and the filament depend on every triangle.
    Lamvex::TriangleMesh mesh(Lamvex::its_make_torus(12., 5., 2. * k_pi / 48.));
    ASSERT_TRUE(Lamvex::store_stl(mesh, dir.file("torus.stl"), true));
    ASSERT_TRUE(Lamvex::store_obj(dir.file("torus.obj"), mesh));

    const RunResult info = run_program({"--info", dir.file("torus.obj")}, dir);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("[torus.obj]"), std::string::npos) << info.out;
    EXPECT_NEAR(info_value(info.out, "size_z"), 10., 1e-3) << info.out;

    test_gcode::Summary summaries[2];
    double footers[2] = {0., 0.};
    const char *names[2] = {"torus.stl", "torus.obj"};
    for (int i = 0; i < 2; ++i) {
        const std::string out = dir.file(std::string("out-") + names[i]);
        std::vector<std::string> args = slice_args(out);
        args.push_back(dir.file(names[i]));
        const RunResult r = run_program(args, dir);
        ASSERT_EQ(r.status, 0) << names[i] << "\n" << r.err;
        const std::string gcode = read_file(out + "/plate_1.gcode");
        summaries[i] = test_gcode::read_gcode(gcode);
        footers[i] = footer_value(gcode, "; filament used [mm] = ");
        EXPECT_TRUE(summaries[i].errors.empty()) << names[i];
        EXPECT_FALSE(summaries[i].z_fell_while_extruding) << names[i];
    }
    EXPECT_EQ(summaries[1].extruding_layer_count(), summaries[0].extruding_layer_count());
    EXPECT_NEAR(double(summaries[0].extruding_layer_count()), 10. / 0.2, 1.);
    ASSERT_GT(footers[0], 0.);
    EXPECT_NEAR(footers[1], footers[0], 0.005 * footers[0]);
    EXPECT_NEAR(summaries[1].extruded_e, summaries[0].extruded_e, 0.005 * summaries[0].extruded_e);
}

// Broken OBJ files end the run as unreadable input (-6) naming the file, and
// leave no G-code behind.
TEST(CliModelInputs, BrokenObjIsRefusedWithoutOutput)
{
    TempDir dir;
    struct Case
    {
        const char *name;
        const char *text;
    };
    const Case cases[] = {
        {"index_out_of_range.obj", "v 0 0 0\nv 10 0 0\nv 0 10 0\nf 1 2 7\n"},
        {"no_faces.obj", "v 0 0 0\nv 10 0 0\nv 0 10 0\n"},
        {"two_corners.obj", "v 0 0 0\nv 10 0 0\nv 0 10 0\nf 1 2\n"},
        {"not_finite.obj", "v 0 0 nan\nv 10 0 0\nv 0 10 0\nf 1 2 3\n"},
        {"empty.obj", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir.file(c.name), std::ios::binary) << c.text;
        const std::string out = dir.file(std::string("out-") + c.name);
        std::vector<std::string> args = slice_args(out);
        args.push_back(dir.file(c.name));
        const RunResult r = run_program(args, dir);
        EXPECT_EQ(r.status, 256 - 6) << r.err;
        EXPECT_NE(r.err.find(dir.file(c.name)), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out + "/plate_1.gcode"));
        EXPECT_EQ(run_program({"--info", dir.file(c.name)}, dir).status, 256 - 6);
    }
}

// Model files without a reader are refused (-8) with the missing reader named.
TEST(CliModelInputs, RefusedFileTypesNameTheMissingReader)
{
    TempDir dir;
    struct Case
    {
        const char *name;
        const char *reader;
    };
    for (const Case &c : {Case{"p.3mf", "the 3MF reader"}, Case{"p.amf", "the AMF reader"},
                          Case{"p.STEP", "the STEP reader"}, Case{"p.stp", "the STEP reader"}}) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir.file(c.name)) << "x";
        const RunResult r = run_program({"--info", dir.file(c.name)}, dir);
        EXPECT_EQ(r.status, 256 - 8);
        EXPECT_NE(r.err.find(c.reader), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("not built"), std::string::npos) << r.err;
    }
}

// "--orient 1" lays a slab that stands on its narrow end onto its largest
// face: the report and the sliced layers both show the thin height. Other
// values leave it standing.
TEST(CliModelInputs, OrientLaysAModelOnItsLargestFace)
{
    TempDir dir;
    // 40 x 5 x 20 mm standing on its 40 x 5 face; the 40 x 20 faces are the largest.
    Lamvex::TriangleMesh slab(Lamvex::its_make_cube(40., 5., 20.));
    ASSERT_TRUE(Lamvex::store_obj(dir.file("slab.obj"), slab));
    struct Case
    {
        const char *orient;
        double height; // mm
    };
    for (const Case &c : {Case{"1", 5.}, Case{"0", 20.}, Case{"2", 20.}}) {
        SCOPED_TRACE(c.orient);
        const RunResult info = run_program({"--info", "--orient", c.orient, dir.file("slab.obj")}, dir);
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NEAR(info_value(info.out, "size_z"), c.height, 1e-3) << info.out;
        EXPECT_NEAR(info_value(info.out, "volume"), 40. * 5. * 20., 1e-2) << info.out;
    }

    const std::string out = dir.file("out");
    std::vector<std::string> args = slice_args(out);
    args.insert(args.end(), {"--orient", "1", dir.file("slab.obj")});
    const RunResult r = run_program(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const test_gcode::Summary g = test_gcode::read_gcode(read_file(out + "/plate_1.gcode"));
    ASSERT_FALSE(g.extruding_layers_um.empty());
    EXPECT_NEAR(double(*g.extruding_layers_um.rbegin()) / 1000., 5., 0.2 + 1e-6);
    EXPECT_NEAR(double(g.extruding_layer_count()), 5. / 0.2, 1.);
    EXPECT_LE(*g.extruding_layers_um.begin(), 300); // printed from the bed up
}
