#include "GeneratorFixture.hpp"
#include "support/TinyGCodeReader.hpp"

#include "core/gcodegen/GCodeFileBlocks.hpp"
#include "core/slicing/Flow.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace Lamvex;
using namespace Lamvex::Testing;

namespace {

struct Export
{
    explicit Export(const DynamicPrintConfig &config, std::vector<unsigned int> ids = {0}) : filaments(std::move(ids))
    {
        gen.apply_print_config(config);
        gen.set_cooling_markers(false);
        gen.assign_filaments(filaments);
        gen.reset_macro_state();
        gen.placeholder_parser().update_config(config);
        ExportVariables vars;
        vars.initial_filament = filaments.front();
        vars.first_non_support_filament = filaments.front();
        vars.plan_filaments = filaments;
        vars.used_filaments = filaments;
        gen.publish_export_variables(vars);
    }
    std::string start()
    {
        StartSequence in;
        in.initial_filament = filaments.front();
        in.used_filaments = filaments;
        return gen.start_sequence(in);
    }
    std::vector<unsigned int> filaments;
    GCodeGenerator gen;
};

DynamicPrintConfig sequence_config(GCodeFlavor flavor)
{
    DynamicPrintConfig c = generator_config(flavor);
    c.set_key_value("machine_start_gcode", new ConfigOptionString("G28 ; home\nM117 {initial_tool}"));
    c.set_key_value("machine_end_gcode", new ConfigOptionString("M84"));
    c.set_key_value("nozzle_temperature_initial_layer", new ConfigOptionInts({215}));
    c.set_key_value("curr_bed_type", new ConfigOptionEnum<BedType>(btPEI));
    c.set_key_value("hot_plate_temp_initial_layer", new ConfigOptionInts({60}));
    c.set_key_value("hot_plate_temp", new ConfigOptionInts({55}));
    c.set_key_value("emit_machine_limits_to_gcode", new ConfigOptionBool(false));
    c.set_key_value("auxiliary_fan", new ConfigOptionBool(false));
    c.set_key_value("activate_air_filtration", new ConfigOptionBools({false}));
    c.set_key_value("activate_chamber_temp_control", new ConfigOptionBools({false}));
    return c;
}

} // namespace

TEST(GCodeSequences, StartSequenceOrder)
{
    Export e(sequence_config(gcfMarlinFirmware));
    const std::string text = e.start();
    const std::string custom = ";" + reserved_tag(TagId::extrusion_kind, e.gen.writer().tag_style()) + "Custom\n";
    EXPECT_EQ(text, "M190 S60 ; set bed temperature and wait for it to be reached\n"
                    "M104 S215 ; set nozzle temperature\n" +
                        custom +
                        "G28 ; home\nM117 0\n"
                        "G90\nG21\nM82 ; use absolute distances for extrusion\nG92 E0\n"
                        "G1 Z0 F600\n");
}

TEST(GCodeSequences, KlipperAndOwnTemperaturesLeaveOutTheCommands)
{
    Export klipper(sequence_config(gcfKlipper));
    const std::string k = klipper.start();
    EXPECT_EQ(k.find("M190"), std::string::npos) << k;
    EXPECT_EQ(k.find("M104"), std::string::npos) << k;

    DynamicPrintConfig c = sequence_config(gcfMarlinFirmware);
    c.set_key_value("machine_start_gcode", new ConfigOptionString("M190 S[bed_temperature_initial_layer_single]\n"
                                                                  "  M109 S215 ; wait\nT0"));
    Export own(c);
    const std::string text = own.start();
    EXPECT_EQ(text.find("; set bed temperature"), std::string::npos) << text;
    EXPECT_EQ(text.find("; set nozzle temperature"), std::string::npos) << text;
    EXPECT_NE(text.find("M190 S60\n  M109 S215 ; wait\nT0\n"), std::string::npos) << text;
}

TEST(GCodeSequences, EndSequenceRunsEveryFilamentEndGCode)
{
    DynamicPrintConfig c = sequence_config(gcfMarlinFirmware);
    const double d = unit_area_diameter();
    c.set_key_value("filament_diameter", new ConfigOptionFloats({d, d, d}));
    c.set_key_value("filament_end_gcode",
                    new ConfigOptionStrings({"M117 end {filament_extruder_id}", "M117 end {filament_extruder_id}",
                                             "M117 end {filament_extruder_id}"}));
    Export e(c, {0, 1, 2});
    (void)e.start();
    const std::string text = e.gen.end_sequence(false);
    EXPECT_NE(text.find("M117 end 0\nM117 end 1\nM117 end 2\nM84\n"), std::string::npos) << text;
    EXPECT_NE(text.find("M106 S0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("spaghetti"), std::string::npos);
    EXPECT_NE(e.gen.end_sequence(true).find("M981 S0 P20000 ; close spaghetti detector\n"), std::string::npos);
}

// A small print from start to end, read back independently: every retraction is primed again and the
// square's material is all there.
TEST(GCodeSequences, SmallPrintReadsBack)
{
    DynamicPrintConfig c = sequence_config(gcfMarlinFirmware);
    c.set_key_value("filament_diameter", new ConfigOptionFloats({1.75}));
    Export e(c);
    std::string text = e.start();
    e.gen.set_layer_count(2);
    const Flow flow(0.45f, 0.2f, 0.4f);
    double expected = 0.;
    for (int layer = 0; layer < 2; ++layer) {
        const double z = 0.2 * (layer + 1);
        e.gen.set_layer(GCodeLayerInfo{size_t(layer), z, 0.2, 0});
        e.gen.writer().set_on_first_layer(layer == 0);
        text += e.gen.change_layer(z);
        ExtrusionPath side(ExtrusionKind::OuterWall, flow.mm3_per_mm(), 0.45f, 0.2f);
        side.polyline.points = {mm_point(10, 10), mm_point(30, 10), mm_point(30, 30), mm_point(10, 30),
                                mm_point(10, 10)};
        text += e.gen.emit_loop(ExtrusionLoop(side), "perimeter");
        text += e.gen.emit_extrusion(mm_path(ExtrusionKind::SparseInfill, {{15, 15}, {25, 25}}, flow.mm3_per_mm()),
                                     "infill");
        expected += (80. + 10. * std::sqrt(2.)) * flow.mm3_per_mm();
    }
    text += e.gen.end_sequence(false);
    TinyGCodeReader r;
    r.read(text);
    const double area = 3.14159265358979323846 * 1.75 * 1.75 / 4.;
    EXPECT_NEAR(r.extruded, expected / area, 10 * 0.000005);
    // The final retraction stays: the print is over.
    EXPECT_NEAR(r.retracted - r.primed, 0.8, 1e-9);
    EXPECT_DOUBLE_EQ(r.z, 0.4);
}

TEST(GCodeSequences, NumbersIgnoreTheProcessLocale)
{
    DynamicPrintConfig c = sequence_config(gcfMarlinFirmware);
    Export e(c);
    const std::string before = e.start();
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 not installed";
    Export again(c);
    const std::string after = again.start();
    e.gen.set_last_pos(mm_point(0, 0));
    again.gen.set_last_pos(mm_point(0, 0));
    const std::string path_before =
        e.gen.emit_extrusion(mm_path(ExtrusionKind::SparseInfill, {{0, 0}, {1.25, 0}}), "x");
    const std::string path_after =
        again.gen.emit_extrusion(mm_path(ExtrusionKind::SparseInfill, {{0, 0}, {1.25, 0}}), "x");
    FilamentTotals totals;
    const std::string stats =
        filament_stats_block(again.gen.writer().extruders(), again.gen.writer().config(), {}, totals);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(before, after);
    EXPECT_EQ(path_before, path_after);
    EXPECT_EQ(stats.find(','), std::string::npos) << stats;
}
