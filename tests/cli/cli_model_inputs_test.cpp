// Model inputs and the transforms of the command line, run through the
// program: OBJ files beside STL files, orientation, copies filling a plate,
// and the inputs that are still refused.
#include "cli/ProgramRun.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ObjFile.hpp"
#include "support/GCodeChecker.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <map>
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

struct Box2
{
    double min_x = 1e300, min_y = 1e300, max_x = -1e300, max_y = -1e300;
    bool overlaps(const Box2 &o) const
    {
        return min_x < o.max_x && o.min_x < max_x && min_y < o.max_y && o.min_y < max_y;
    }
};

// The number after `letter` in a G-code line, or false.
bool word_value(const std::string &line, char letter, double &value)
{
    const size_t at = line.find(std::string(" ") + letter);
    if (at == std::string::npos)
        return false;
    value = std::atof(line.c_str() + at + 2);
    return true;
}

// Extents of the extruding moves of each printed object block ("; printing
// object" up to "; stop printing object"), of the first layer or of all.
std::vector<Box2> object_extents(const std::string &gcode, bool first_layer_only)
{
    std::vector<Box2> boxes;
    std::istringstream in(gcode);
    std::string line;
    int layer_changes = 0;
    bool inside = false;
    double x = 0., y = 0.;
    while (std::getline(in, line)) {
        if (line.rfind(";LAYER_CHANGE", 0) == 0 && ++layer_changes > 1 && first_layer_only)
            break;
        if (line.rfind("; printing object", 0) == 0) {
            inside = true;
            boxes.emplace_back();
        } else if (line.rfind("; stop printing object", 0) == 0) {
            inside = false;
        } else if (line.rfind("G1 ", 0) == 0 || line.rfind("G0 ", 0) == 0) {
            const double from_x = x, from_y = y;
            word_value(line, 'X', x);
            word_value(line, 'Y', y);
            double e = 0.;
            if (inside && word_value(line, 'E', e) && e > 0. && (x != from_x || y != from_y)) {
                Box2 &b = boxes.back();
                b.min_x = std::min({b.min_x, x, from_x});
                b.max_x = std::max({b.max_x, x, from_x});
                b.min_y = std::min({b.min_y, y, from_y});
                b.max_y = std::max({b.max_y, y, from_y});
            }
        }
    }
    return boxes;
}

// An OBJ box of `x` by `y` by `z` mm.
void write_box_obj(const std::string &path, double x, double y, double z)
{
    ASSERT_TRUE(Lamvex::store_obj(path, Lamvex::TriangleMesh(Lamvex::its_make_cube(x, y, z))));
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
        EXPECT_NE(r.err.find("reads .stl and .obj"), std::string::npos) << r.err;
    }
    // Writing a project is refused the same way, naming the missing writer.
    write_box_obj(dir.file("cube.obj"), 20., 20., 1.);
    const RunResult r = run_program({"--export-3mf", dir.file("out.3mf"), dir.file("cube.obj")}, dir);
    EXPECT_EQ(r.status, 256 - 8);
    EXPECT_NE(r.err.find("no project 3MF writer"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.3mf")));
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

// "--repetitions N" with a plate chosen prints N of every object on that
// plate, apart from each other and on the bed; when fewer fit, as many as fit
// (one object: one try; several objects: the largest count for all of them);
// when none fits beside the original, the objects are printed once.
TEST(CliModelInputs, RepetitionsFillThePlateWithCopiesThatDoNotOverlap)
{
    TempDir dir;
    write_box_obj(dir.file("small.obj"), 20., 20., 1.);
    write_box_obj(dir.file("bar.obj"), 30., 10., 1.);
    write_box_obj(dir.file("large.obj"), 80., 80., 1.);
    write_box_obj(dir.file("huge.obj"), 120., 120., 1.);
    struct Case
    {
        std::vector<std::string> inputs;
        const char *repetitions;
        size_t prints;       // object blocks on the first layer
        const char *warning; // on standard error, "" for none
        std::vector<std::string> settings = {};
    };
    const std::vector<std::string> spiral_by_layer{
        "--spiral-mode=1", "--sparse-infill-density", "0%", "--top-shell-layers", "0", "--wall-loops", "1"};
    const Case cases[] = {
        {{"small.obj"}, "4", 4, ""},
        {{"small.obj", "bar.obj"}, "3", 6, ""},
        {{"large.obj"}, "8", 4, "only 4 of 8 prints fit"},              // 2 x 2 of 80 mm on a 200 mm bed
        {{"large.obj", "small.obj"}, "8", 8, "only 4 of 8 prints fit"}, // the largest count for both
        {{"huge.obj"}, "2", 1, "not even one copy fits"},
        // Far more than the bed's area holds: bounded before any try.
        {{"large.obj", "small.obj"}, "1000000", 8, "only 4 of 1000000 prints fit"},
        {{"small.obj"}, "3", 1, "spiral vase mode", spiral_by_layer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inputs.front() + " x " + c.repetitions + " (" + std::to_string(c.inputs.size()) + " inputs)");
        const std::string out = dir.file("out");
        std::filesystem::remove_all(out);
        std::vector<std::string> args = slice_args(out);
        args[1] = "1";
        // Unturned copies, so that the extents below are their outlines.
        args.insert(args.end(), {"--repetitions", c.repetitions, "--allow-rotations=0"});
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        for (const std::string &input : c.inputs)
            args.push_back(dir.file(input));
        const RunResult r = run_program(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.warning[0] != '\0')
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        const std::string gcode = read_file(out + "/plate_1.gcode");
        EXPECT_TRUE(test_gcode::read_gcode(gcode).errors.empty());
        const std::vector<Box2> boxes = object_extents(gcode, true);
        ASSERT_EQ(boxes.size(), c.prints);
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_GE(boxes[i].min_x, 0.);
            EXPECT_GE(boxes[i].min_y, 0.);
            EXPECT_LE(boxes[i].max_x, 200.);
            EXPECT_LE(boxes[i].max_y, 200.);
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(boxes[i].overlaps(boxes[j])) << i << " and " << j;
        }
    }
}

// Copies are made for one chosen plate only: not while every plate is
// sliced, nor for a plate an input without plates does not have.
TEST(CliModelInputs, RepetitionsNeedTheFirstPlateChosen)
{
    TempDir dir;
    write_box_obj(dir.file("small.obj"), 20., 20., 1.);
    for (const char *plate : {"0", "2"}) {
        SCOPED_TRACE(plate);
        std::vector<std::string> args = slice_args(dir.file("out"));
        args[1] = plate;
        args.insert(args.end(), {"--repetitions", "3", dir.file("small.obj")});
        EXPECT_EQ(run_program(args, dir).status, 256 - 2);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out/plate_1.gcode")));
    }
}

// "--downward-check" names the candidate printers on which the arranged plate
// fits: equal sizes fit, a low printer fails on height, and one with an
// excluded bed corner fails only when the plate is wider and deeper than the
// rest of the bed.
TEST(CliModelInputs, DownwardCheckNamesThePrintersThePlateFits)
{
    TempDir dir;
    write_box_obj(dir.file("b60.obj"), 60., 60., 10.);
    auto machine_file = [&](const std::string &name, const std::string &area, const char *height,
                            const std::string &exclude) {
        const std::string path = dir.file(name + ".json");
        std::ofstream(path) << R"({"type":"machine","from":"system","name":")" << name << R"(","printable_area":[)"
                            << area << R"(],"printable_height":")" << height << R"(","bed_exclude_area":[)" << exclude
                            << "]}";
        return path;
    };
    const std::string bed200 = R"("0x0","200x0","200x200","0x200")";
    const std::vector<std::string> candidates{
        machine_file("Big", bed200, "200", ""),
        machine_file("Exact", R"("0x0","60x0","60x60","0x60")", "10", ""),
        machine_file("Low", bed200, "9.5", ""),
        machine_file("Corner", bed200, "200", R"("0x0","150x0","150x150","0x150")"),
        machine_file("Strip", bed200, "200", R"("0x0","150x0","150x10","0x10")"),
        machine_file("NoBed", R"("0x0","200x0")", "200", ""),
    };
    std::string list;
    for (const std::string &c : candidates)
        list += (list.empty() ? "" : ";") + c;
    const RunResult r = run_program(
        {"--info", "--debug", "3", "--downward-check", "--downward-settings", list, dir.file("b60.obj")}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("downward check: the plate fits 3 of 6 printers: Big, Exact, Strip"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("name Low, bbox {60, 60, 10} exceeds printer size {200, 200, 9}"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("name Corner, bbox {60, 60} exceeds real size without exclude_area {50, 50}"),
              std::string::npos)
        << r.err;
}

// Objects printed one after the other are spread with room for the extruder
// between them, so the copies pass the print's collision check.
TEST(CliModelInputs, RepetitionsKeepClearanceWhenPrintingByObject)
{
    TempDir dir;
    write_box_obj(dir.file("small.obj"), 20., 20., 1.);
    const std::string out = dir.file("out");
    std::vector<std::string> args = slice_args(out);
    args[1] = "1";
    args.insert(args.end(), {"--repetitions", "4", "--print-sequence", "by object", dir.file("small.obj")});
    const RunResult r = run_program(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Each object is printed whole, so its blocks of all layers share one box.
    std::vector<Box2> objects;
    for (const Box2 &block : object_extents(read_file(out + "/plate_1.gcode"), false)) {
        auto same = std::find_if(objects.begin(), objects.end(), [&](const Box2 &o) { return o.overlaps(block); });
        if (same == objects.end())
            objects.push_back(block);
    }
    ASSERT_EQ(objects.size(), 4u);
    for (size_t i = 0; i < objects.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            const double gap = std::max({objects[j].min_x - objects[i].max_x, objects[i].min_x - objects[j].max_x,
                                         objects[j].min_y - objects[i].max_y, objects[i].min_y - objects[j].max_y});
            EXPECT_GT(gap, 10.) << i << " and " << j; // well beyond the ordinary object distance
        }
}

namespace {

// The names of the object blocks of the first layer, in printing order.
std::vector<std::string> first_layer_object_names(const std::string &gcode)
{
    std::vector<std::string> names;
    std::istringstream in(gcode);
    std::string line;
    int layer_changes = 0;
    const std::string start = "; printing object ";
    while (std::getline(in, line) && !(line.rfind(";LAYER_CHANGE", 0) == 0 && ++layer_changes > 1))
        if (line.rfind(start, 0) == 0)
            names.push_back(line.substr(start.size(), line.find(" id:") - start.size()));
    return names;
}

} // namespace

// A one-plate assemble list places each copy where the list says (a clone
// moves on from the first copy), names copies after the file, fuses copies
// that share an assemble index, and applies the plate's settings.
TEST(CliModelInputs, AssembleListBuildsTheModelOfItsPlate)
{
    TempDir dir;
    write_box_obj(dir.file("cube.obj"), 20., 20., 1.);
    write_box_obj(dir.file("bar.obj"), 30., 10., 1.);
    const std::string list = dir.file("list.json");
    std::ofstream(list) << R"({"plates":[{"plate_name":"p1","need_arrange":false,
        "plate_params":{"sparse_infill_density":"30%"},
        "objects":[{"path":")"
                        << dir.file("cube.obj") << R"(","count":3,"filaments":[1],"pos_x":[20,60,100],
                    "pos_y":[20],"print_params":{"wall_loops":"3"}},
                   {"path":")"
                        << dir.file("bar.obj") << R"(","count":2,"filaments":[1],"assemble_index":[1],
                    "pos_x":[20,60],"pos_y":[150,0]}]}]})";
    const std::string out = dir.file("out");
    std::vector<std::string> args = slice_args(out);
    args.insert(args.end(), {"--load-assemble-list", list});
    const RunResult r = run_program(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string gcode = read_file(out + "/plate_1.gcode");
    // Objects print in the order the nozzle finds shortest; take them by name.
    const std::vector<std::string> names = first_layer_object_names(gcode);
    const std::vector<Box2> boxes = object_extents(gcode, true);
    ASSERT_EQ(names.size(), 4u);
    ASSERT_EQ(boxes.size(), 4u);
    std::map<std::string, Box2> by_name;
    for (size_t i = 0; i < 4; ++i)
        by_name.emplace(names[i], boxes[i]);
    // The outer wall's centre line lies half a line width inside the outline.
    const double inset = 0.5;
    const std::map<std::string, Box2> expected = {{"cube._1", {20., 20., 40., 40.}},
                                                  {"cube._2", {80., 40., 100., 60.}},
                                                  {"cube._3", {120., 40., 140., 60.}},
                                                  {"assemble_1", {20., 150., 110., 160.}}};
    ASSERT_EQ(by_name.size(), expected.size());
    for (const auto &[name, box] : expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(by_name.count(name), 1u);
        const Box2 &got = by_name.at(name);
        EXPECT_NEAR(got.min_x, box.min_x, inset);
        EXPECT_NEAR(got.min_y, box.min_y, inset);
        EXPECT_NEAR(got.max_x, box.max_x, inset);
        EXPECT_NEAR(got.max_y, box.max_y, inset);
    }
    // The plate's settings reach the print.
    EXPECT_NE(gcode.find("; sparse_infill_density = 30%"), std::string::npos);
}

// With "need_arrange", copies listed on top of each other are spread apart.
TEST(CliModelInputs, AssembleListArrangesAPlateThatAsksForIt)
{
    TempDir dir;
    write_box_obj(dir.file("cube.obj"), 20., 20., 1.);
    const std::string list = dir.file("list.json");
    std::ofstream(list) << R"({"plates":[{"plate_name":"p1","need_arrange":true,
        "objects":[{"path":")"
                        << dir.file("cube.obj") << R"(","count":3,"filaments":[1]}]}]})";
    const std::string out = dir.file("out");
    std::vector<std::string> args = slice_args(out);
    args.insert(args.end(), {"--load-assemble-list", list});
    const RunResult r = run_program(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Box2> boxes = object_extents(read_file(out + "/plate_1.gcode"), true);
    ASSERT_EQ(boxes.size(), 3u);
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(boxes[i].overlaps(boxes[j])) << i << " and " << j;
}

// Broken lists and the meshes they name end the run with the reader's or the
// builder's code and leave no G-code; lists of several plates are refused
// naming what is missing.
TEST(CliModelInputs, BrokenAssembleListsAreRefused)
{
    TempDir dir;
    write_box_obj(dir.file("cube.obj"), 20., 20., 1.);
    std::ofstream(dir.file("broken.obj")) << "v 0 0 0\nf 1 2 3\n";
    std::ofstream(dir.file("cube.3mf")) << "PK";
    auto plate = [&](const std::string &object, const char *need_arrange = "false") {
        return std::string(R"({"plate_name":"p","need_arrange":)") + need_arrange + R"(,"objects":[)" + object + "]}";
    };
    auto entry = [&](const std::string &path, const std::string &extra = R"("count":3,"filaments":[1])") {
        return R"({"path":")" + dir.file(path) + R"(",)" + extra + "}";
    };
    auto plates = [](const std::string &list) { return R"({"plates":[)" + list + "]}"; };
    std::string many;
    for (int i = 0; i < 37; ++i)
        many += (i == 0 ? "" : ",") + plate(entry("cube.obj"));
    struct Case
    {
        const char *name;
        std::string text;
        int status;
        const char *message; // on standard error, "" when any
    };
    // clang-format off
    const Case cases[] = {
        {"not_json", "{ plates", 256 - 5, ""},
        {"no_plates", "{}", 256 - 5, ""},
        {"37_plates", plates(many), 256 - 5, ""},
        {"number_as_bool", plates(plate(entry("cube.obj"), "1")), 256 - 5, ""},
        {"no_objects", plates(plate("")), 256 - 5, ""},
        {"count_0", plates(plate(entry("cube.obj", R"("count":0,"filaments":[1])"))), 256 - 5, ""},
        {"short_pos_x", plates(plate(entry("cube.obj", R"("count":3,"filaments":[1],"pos_x":[1,2])"))), 256 - 5, ""},
        {"no_filaments", plates(plate(entry("cube.obj", R"("count":3)"))), 256 - 5, ""},
        {"empty_filaments", plates(plate(entry("cube.obj", R"("count":3,"filaments":[])"))), 256 - 5, ""},
        {"setting_as_number", plates(plate(entry("cube.obj", R"("count":1,"filaments":[1],"print_params":{"wall_loops":3})"))), 256 - 5, ""},
        {"missing_mesh", plates(plate(entry("none.obj"))), 256 - 3, ""},
        {"3mf_mesh", plates(plate(entry("cube.3mf"))), 256 - 2, ""},
        {"broken_mesh", plates(plate(entry("broken.obj"))), 256 - 6, ""},
        {"unparsable_setting", plates(plate(entry("cube.obj", R"("count":1,"filaments":[1],"print_params":{"wall_loops":"many"})"))), 256 - 6, ""},
        {"two_plates", plates(plate(entry("cube.obj")) + "," + plate(entry("cube.obj"))), 256 - 8, "plates side by side"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string list = dir.file(std::string(c.name) + ".json");
        std::ofstream(list) << c.text;
        const std::string out = dir.file(std::string("out-") + c.name);
        std::vector<std::string> args = slice_args(out);
        args.insert(args.end(), {"--load-assemble-list", list});
        const RunResult r = run_program(args, dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out + "/plate_1.gcode"));
    }
}
