#include <gtest/gtest.h>

#include <cstdlib>

#include "core/gcodegen/GCodeExport.hpp"
#include "core/model/Model.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintApply.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/AtomicFile.hpp"
#include "support/Files.hpp"
#include "support/GCodeChecker.hpp"
#include "support/TempDir.hpp"

using namespace Lamvex;

TEST(GCodeEndToEnd, SampleModelSlicesToGCode)
{
    const std::string stl = std::string(std::getenv("LAMVEX_SOURCE_DIR")) + "/samples/block_with_hole.stl";
    Model model;
    ASSERT_TRUE(load_stl(stl, model));
    model.objects.front()->add_instance()->set_offset(Vector3d(90., 90., 0.));
    Print print;
    apply_model_to_print(print, model, DynamicPrintConfig::from_full_defaults());
    print.process();
    TempDir dir;
    const std::string path = dir.file("out.gcode");
    const GCodeExportSummary summary = export_gcode(print, path);
    const std::string text = read_file(path);
    if (const char *dump = std::getenv("LAMVEX_DUMP_GCODE"))
        write_file_atomically(dump, text);
    const test_gcode::Summary g = test_gcode::read_gcode(text);
    EXPECT_EQ(summary.layer_count, 50u);
    EXPECT_EQ(g.extruding_layer_count(), size_t(summary.layer_count));
    EXPECT_FALSE(g.z_fell_while_extruding);
    EXPECT_GT(g.extruded_e, 0.);
    EXPECT_GT(g.min_x, 80.); // the object spans 90..110, the skirt a few mm more
    EXPECT_LT(g.max_x, 120.);
}
