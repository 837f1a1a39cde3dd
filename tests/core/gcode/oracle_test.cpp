// printrun's gcoder (a G-code reader of its own, in Python) reads the files we
// process: filament length, layers and extents must agree, and the two time
// estimates, from different motion models, must be close.

#include "core/gcode/GCodeProcessor.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/Numeric.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace Lamvex;

namespace {

const char *const python = "/usr/bin/python3";

const char *const oracle_script = R"(import sys, logging
logging.disable(logging.WARNING)
from printrun.gcoder import GCode
with open(sys.argv[1]) as f:
    g = GCode(f.read().splitlines())
print(g.filament_length, g.layers_count, g.xmin, g.xmax, g.ymin, g.ymax, g.zmax, g.duration.total_seconds())
)";

struct OracleFigures
{
    double filament = 0., layers = 0., xmin = 0., xmax = 0., ymin = 0., ymax = 0., zmax = 0., seconds = 0.;
};

bool run_oracle(const TempDir &dir, const std::string &gcode_path, OracleFigures &out)
{
    const std::string script = dir.file("oracle.py");
    write_file_atomically(script, oracle_script);
    const std::string result = dir.file("oracle.txt");
    const std::string cmd = std::string(python) + " " + script + " " + gcode_path + " > " + result + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return false;
    std::ifstream in(result);
    in >> out.filament >> out.layers >> out.xmin >> out.xmax >> out.ymin >> out.ymax >> out.zmax >> out.seconds;
    return bool(in);
}

// Layers of rectangles and diagonal infill, retractions between them, several speeds.
std::string generated_print(int layers)
{
    std::ostringstream g;
    g.setf(std::ios::fixed);
    g.precision(4);
    g << "G21\nG90\nM82\nG92 E0\nG1 Z0.2 F600\n";
    double e = 0.;
    for (int l = 0; l < layers; ++l) {
        const double z = 0.2 * (l + 1);
        const double size = 40. + 10. * std::sin(l * 0.3);
        g << "; CHANGE_LAYER\nG1 Z" << z << " F600\n";
        g << "G1 E" << e - 1. << " F2400\n";
        g << "G0 X10 Y10 F9000\n";
        g << "G1 E" << e << " F2400\n";
        const double pts[][2] = {{10. + size, 10.}, {10. + size, 10. + size}, {10., 10. + size}, {10., 10.}};
        g << "G1 F" << (l % 2 ? 1800 : 2700) << "\n";
        for (const auto &p : pts) {
            e += size * 0.05;
            g << "G1 X" << p[0] << " Y" << p[1] << " E" << e << "\n";
        }
        for (int i = 1; i < 8; ++i) {
            const double y = 10. + size * i / 8.;
            e += size * 0.04;
            g << "G1 X" << (i % 2 ? 10. + size : 10.) << " Y" << y << " E" << e << " F3600\n";
        }
    }
    g << "G1 E" << e - 1. << " F2400\nG0 Z" << 0.2 * layers + 5. << " F600\n";
    return g.str();
}

} // namespace

TEST(GCodeOracle, AgreesWithPrintrunGcoder)
{
    TempDir dir;
    const std::string path = dir.file("print.gcode");
    const int layers = 30;
    write_file_atomically(path, generated_print(layers));

    OracleFigures oracle;
    // The configuration checked that the oracle is installed: failing to run it is a failure.
    ASSERT_TRUE(run_oracle(dir, path, oracle)) << "running printrun's gcoder failed";

    GCodeProcessor p;
    p.read_gcode_file(path);
    const GCodeProcessorResult &r = p.result();
    ASSERT_EQ(r.estimates.total_by_extruder.count(0), 1u);
    const double d = r.diameter_per_filament[0];
    const double length = r.estimates.total_by_extruder.at(0) / (PI * d * d / 4.);
    EXPECT_NEAR(length, oracle.filament, 1e-4 * oracle.filament);

    EXPECT_EQ(double(p.layer_index()), oracle.layers);

    double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9, zmax = -1e9;
    const auto &moves = r.toolpath_moves;
    for (size_t i = 1; i < moves.size(); ++i) {
        if (moves[i].kind != MoveKind::extrude)
            continue;
        zmax = std::max(zmax, double(moves[i].xyz.z()));
        for (const ToolpathMove *m : {&moves[i - 1], &moves[i]}) {
            xmin = std::min(xmin, double(m->xyz.x()));
            xmax = std::max(xmax, double(m->xyz.x()));
            ymin = std::min(ymin, double(m->xyz.y()));
            ymax = std::max(ymax, double(m->xyz.y()));
        }
    }
    EXPECT_NEAR(xmin, oracle.xmin, 1e-3);
    EXPECT_NEAR(xmax, oracle.xmax, 1e-3);
    EXPECT_NEAR(ymin, oracle.ymin, 1e-3);
    EXPECT_NEAR(ymax, oracle.ymax, 1e-3);
    EXPECT_NEAR(zmax, oracle.zmax, 1e-3);

    const double ours = p.mode_seconds(EstimateMode::normal);
    RecordProperty("our_seconds", std::to_string(ours));
    RecordProperty("gcoder_seconds", std::to_string(oracle.seconds));
    EXPECT_GT(oracle.seconds, 0.);
    EXPECT_NEAR(ours, oracle.seconds, 0.2 * oracle.seconds)
        << "ours " << ours << " s, gcoder " << oracle.seconds << " s";
}
