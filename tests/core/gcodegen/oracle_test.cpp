// printrun's gcoder (a G-code reader of its own, in Python) reads a small print the generator wrote: the
// filament length, the layers and the extents must be what the print asked for.

#include "GeneratorFixture.hpp"

#include "core/slicing/Flow.hpp"
#include "core/utils/AtomicFile.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace Lamvex;
using namespace Lamvex::Testing;

namespace {

const char *const oracle_script = R"(import sys, logging
logging.disable(logging.WARNING)
from printrun.gcoder import GCode
with open(sys.argv[1]) as f:
    g = GCode(f.read().splitlines())
print(g.filament_length, g.layers_count, g.xmin, g.xmax, g.ymin, g.ymax, g.zmax)
)";

} // namespace

TEST(GCodeOracle, PrintrunReadsTheGeneratedPrint)
{
    for (bool relative : {false, true}) {
        DynamicPrintConfig c = generator_config(gcfMarlinFirmware);
        c.set_key_value("filament_diameter", new ConfigOptionFloats({1.75}));
        c.set_key_value("use_relative_e_distances", new ConfigOptionBool(relative));
        c.set_key_value("machine_start_gcode", new ConfigOptionString("G28"));
        c.set_key_value("machine_end_gcode", new ConfigOptionString("M84"));
        c.set_key_value("emit_machine_limits_to_gcode", new ConfigOptionBool(false));
        c.set_key_value("z_hop", new ConfigOptionFloats({0.4}));
        GCodeGenerator gen;
        gen.apply_print_config(c);
        gen.set_cooling_markers(false);
        gen.assign_filaments({0});
        gen.reset_macro_state();
        gen.placeholder_parser().update_config(c);
        gen.publish_export_variables(ExportVariables{});
        std::string text = gen.start_sequence(StartSequence{0, {0}, false, false});
        const int layers = 3;
        gen.set_layer_count(layers);
        const Flow flow(0.45f, 0.2f, 0.4f);
        double volume = 0.;
        for (int layer = 0; layer < layers; ++layer) {
            const double z = 0.2 * (layer + 1);
            gen.set_layer(GCodeLayerInfo{size_t(layer), z, 0.2, 0});
            gen.writer().set_on_first_layer(layer == 0);
            text += gen.change_layer(z);
            for (double inset : {0., 0.45}) {
                ExtrusionPath side(ExtrusionKind::OuterWall, flow.mm3_per_mm(), 0.45f, 0.2f);
                side.polyline.points = {mm_point(10 + inset, 10 + inset), mm_point(40 - inset, 10 + inset),
                                        mm_point(40 - inset, 30 - inset), mm_point(10 + inset, 30 - inset),
                                        mm_point(10 + inset, 10 + inset)};
                text += gen.emit_loop(ExtrusionLoop(side), "perimeter");
                volume += 2. * ((30. - 2. * inset) + (20. - 2. * inset)) * flow.mm3_per_mm();
            }
            text += gen.emit_extrusion(mm_path(ExtrusionKind::SparseInfill, {{12, 12}, {38, 28}}, flow.mm3_per_mm()),
                                       "infill");
            volume += std::hypot(26., 16.) * flow.mm3_per_mm();
        }
        text += gen.end_sequence(false);

        TempDir dir;
        const std::string gcode = dir.file("print.gcode");
        write_file_atomically(gcode, text);
        const std::string script = dir.file("oracle.py");
        write_file_atomically(script, oracle_script);
        const std::string result = dir.file("oracle.txt");
        const std::string cmd = "/usr/bin/python3 " + script + " " + gcode + " > " + result + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream in(result);
        double filament = 0., xmin = 0., xmax = 0., ymin = 0., ymax = 0., zmax = 0.;
        int layer_count = 0;
        in >> filament >> layer_count >> xmin >> xmax >> ymin >> ymax >> zmax;
        ASSERT_TRUE(bool(in));
        const double area = 3.14159265358979323846 * 1.75 * 1.75 / 4.;
        EXPECT_NEAR(filament, volume / area, 1e-3) << "relative " << relative;
        EXPECT_NEAR(xmin, 10., 1e-6);
        EXPECT_NEAR(xmax, 40., 1e-6);
        EXPECT_NEAR(ymin, 10., 1e-6);
        EXPECT_NEAR(ymax, 30., 1e-6);
        EXPECT_GE(layer_count, layers);
        EXPECT_GE(zmax, 0.6 - 1e-9);
    }
}
