#include "core/gcode/CoolingBuffer.hpp"
#include "core/gcode/GCodeWriter.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Lamvex;

namespace {

DynamicPrintConfig cooling_config()
{
    DynamicPrintConfig c = DynamicPrintConfig::from_full_defaults();
    c.set_key_value("use_relative_e_distances", new ConfigOptionBool(false));
    c.set_key_value("travel_speed", new ConfigOptionFloats({120.}));
    c.set_key_value("slow_down_min_speed", new ConfigOptionFloats({0.}));
    c.set_key_value("dont_slow_down_outer_wall", new ConfigOptionBools({false}));
    return c;
}

struct ScanFixture : ::testing::Test
{
    DynamicPrintConfig config = cooling_config();
    std::vector<ExtruderSlowdown> scan(const std::string &text, std::vector<unsigned int> tools = {0})
    {
        CoolingBuffer buffer("T", std::move(tools), config, Vector3d::Zero());
        return buffer.scan_layer(text);
    }
};

const std::string block = "G1 F1800;_EXTRUDE_SET_SPEED\n"
                          "G1 X10 Y0 E1\n"
                          "G1 X10 Y10 E2\n"
                          ";_EXTRUDE_END\n";
// Starts the time count of a layer; the lines after it are timed one by one.
const std::string timed = "G1 F600;_EXTRUDE_SET_SPEED\n;_EXTRUDE_END\n";

} // namespace

TEST_F(ScanFixture, ExtrusionPathBecomesOneStretchableRecord)
{
    const auto groups = scan(block);
    ASSERT_EQ(groups.size(), 1u);
    const auto &r = groups[0].records;
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].has(lk_stretchable));
    EXPECT_TRUE(r[0].has(lk_has_speed));
    EXPECT_FLOAT_EQ(r[0].path_mm, 20.f);
    EXPECT_FLOAT_EQ(r[0].speed_mm_s, 30.f);
    EXPECT_NEAR(r[0].seconds, 20.f / 30.f, 1e-5);
    EXPECT_EQ(r[0].seconds_limit, no_seconds_limit);
    EXPECT_EQ(r[0].begin_offset, 0u);
    EXPECT_EQ(r[0].end_offset, block.find('\n') + 1);
    EXPECT_EQ(r[1].flags, uint32_t(lk_block_end));
    EXPECT_EQ(r[1].end_offset, block.size());
}

TEST_F(ScanFixture, FloorSpeedBoundsTheBlockLimit)
{
    config.set_key_value("slow_down_min_speed", new ConfigOptionFloats({10.}));
    const auto r = scan(block)[0].records;
    EXPECT_NEAR(r[0].seconds_limit, 2.f, 1e-5); // 20 mm at 10 mm/s
}

TEST_F(ScanFixture, KeptOuterWallIsNotMerged)
{
    config.set_key_value("dont_slow_down_outer_wall", new ConfigOptionBools({true}));
    std::string text = block;
    text.insert(text.find('\n'), ";_EXTERNAL_PERIMETER");
    const auto r = scan(text)[0].records;
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[0].has(lk_outer_wall));
    EXPECT_FALSE(r[0].has(lk_stretchable));
    EXPECT_EQ(r[1].flags, uint32_t(lk_linear_move));
    EXPECT_EQ(r[2].flags, uint32_t(lk_linear_move));
    EXPECT_NEAR(r[1].seconds, 10.f / 30.f, 1e-5);
    EXPECT_EQ(r[1].seconds_limit, r[1].seconds);
}

TEST_F(ScanFixture, NoSpeedMarkerMeansNoTime)
{
    const auto r = scan("G1 F600\nG1 X10 E1\nG4 S3\n")[0].records;
    ASSERT_EQ(r.size(), 3u);
    for (const LayerLine &l : r)
        EXPECT_EQ(l.seconds, 0.f);
    EXPECT_FLOAT_EQ(r[1].path_mm, 10.f);
}

TEST_F(ScanFixture, DwellReadsSecondsBeforeMilliseconds)
{
    struct Case
    {
        const char *line;
        float seconds;
    };
    // clang-format off
    const Case cases[] = {
        {"G4 P500\n", 0.5f}, {"G4 S2 P500\n", 2.f}, {"G4 \n", 0.f},
        // a negative or non-finite dwell takes no time
        {"G4 S-5\n", 0.f}, {"G4 Snan\n", 0.f}, {"G4 Pinf\n", 0.f},
    };
    // clang-format on
    for (const Case &c : cases) {
        const auto r = scan(std::string("G1 F600;_EXTRUDE_SET_SPEED\n") + c.line)[0].records;
        ASSERT_EQ(r.size(), 2u) << c.line;
        EXPECT_TRUE(r[1].has(lk_dwell));
        EXPECT_FLOAT_EQ(r[1].seconds, c.seconds) << c.line;
    }
}

TEST_F(ScanFixture, SetPositionIsTrackedButNotTimed)
{
    CoolingBuffer buffer("T", {0}, config, Vector3d::Zero());
    const auto r = buffer.scan_layer(timed + "G92 E0 F6000\nG1 E5\n")[0].records;
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[2].has(lk_set_position));
    EXPECT_FALSE(r[2].has(lk_has_speed));
    EXPECT_EQ(r[2].seconds, 0.f);
    EXPECT_FLOAT_EQ(r[3].path_mm, 5.f);
    EXPECT_FLOAT_EQ(buffer.position()[CoolingBuffer::aE], 5.f);
}

TEST_F(ScanFixture, RelativeExtrusionTimesRetraction)
{
    config.set_key_value("use_relative_e_distances", new ConfigOptionBool(true));
    const auto r = scan(timed + "G1 E-0.8 F2400\n")[0].records;
    ASSERT_EQ(r.size(), 3u);
    EXPECT_FLOAT_EQ(r[2].path_mm, 0.8f);
    EXPECT_NEAR(r[2].seconds, 0.02f, 1e-6);
}

TEST_F(ScanFixture, ClosedArcIsAFullCircle)
{
    const auto r = scan(timed + "G1 X10 Y0\nG2 X10 Y0 I-5 J0 F600\n")[0].records;
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[3].has(lk_arc_cw));
    EXPECT_NEAR(r[3].path_mm, float(2. * M_PI * 5.), 1e-3);
}

TEST_F(ScanFixture, LinesThatAreNotRecorded)
{
    const auto r = scan("G1X10\nM104 S200\n; comment\n\nG10\n")[0].records;
    EXPECT_TRUE(r.empty());
}

TEST_F(ScanFixture, ToolChangesGroupRecordsPerTool)
{
    const std::string text = "T0\n" + block + "T1\n" + block + "T7\n";
    const auto groups = scan(text, {0, 1});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].records.size(), 2u); // T0 names the active tool: not recorded
    ASSERT_EQ(groups[1].records.size(), 3u);
    EXPECT_TRUE(groups[1].records[0].has(lk_tool_change));
    EXPECT_TRUE(groups[1].records[1].has(lk_stretchable));
    // T7 is out of range: dropped, and the records stay with tool 1.
    EXPECT_TRUE(groups[1].records[2].has(lk_block_end));
}

TEST_F(ScanFixture, OverflowingToolNumberReadsAsZero)
{
    const auto groups = scan("T1\nT99999999999\n", {0, 1});
    ASSERT_EQ(groups[1].records.size(), 1u);
    ASSERT_EQ(groups[0].records.size(), 1u);
    EXPECT_TRUE(groups[0].records[0].has(lk_tool_change));
}

TEST_F(ScanFixture, MarkersOfFanSections)
{
    struct Case
    {
        const char *line;
        uint32_t flag;
    };
    // clang-format off
    const Case cases[] = {
        {";_OVERHANG_FAN_START", lk_overhang_fan_on},        {";_OVERHANG_FAN_END", lk_overhang_fan_off},
        {";_INTERNAL_BRIDGE_FAN_START", lk_bridge_fan_on},   {";_INTERNAL_BRIDGE_FAN_END", lk_bridge_fan_off},
        {";_SUPP_INTERFACE_FAN_START", lk_interface_fan_on}, {";_SUPP_INTERFACE_FAN_END", lk_interface_fan_off},
        {";_IRONING_FAN_START", lk_ironing_fan_on},          {";_IRONING_FAN_END", lk_ironing_fan_off},
        {";_FORCE_RESUME_FAN_SPEED", lk_fan_resume},         {";_EXTRUDE_END", lk_block_end},
    };
    // clang-format on
    for (const Case &c : cases) {
        const auto r = scan(std::string(c.line) + "\n")[0].records;
        ASSERT_EQ(r.size(), 1u) << c.line;
        EXPECT_EQ(r[0].flags, c.flag) << c.line;
    }
}

// Bad input: feed rates that are zero or not finite must not make a time infinite or NaN.
TEST_F(ScanFixture, ZeroOrNonFiniteFeedRateKeepsThePreviousOne)
{
    const auto r = scan(timed + "G1 X10 F0\nG1 X20 Fnan\nG1 Xinf Y0\n")[0].records;
    ASSERT_EQ(r.size(), 5u);
    EXPECT_FLOAT_EQ(r[2].seconds, 1.f);
    EXPECT_FLOAT_EQ(r[3].seconds, 1.f);
    EXPECT_EQ(r[4].path_mm, 0.f);
}

TEST_F(ScanFixture, ZeroTravelSpeedFallsBack)
{
    config.set_key_value("travel_speed", new ConfigOptionFloats({0.}));
    CoolingBuffer buffer("T", {0}, config, Vector3d::Zero());
    EXPECT_EQ(buffer.position()[CoolingBuffer::aF], CoolingBuffer::fallback_travel_speed_mm_s);
}

TEST_F(ScanFixture, NonFiniteTargetAndFloorReadAsZero)
{
    config.set_key_value("slow_down_layer_time", new ConfigOptionFloats({NAN}));
    config.set_key_value("slow_down_min_speed", new ConfigOptionFloats({-3.}));
    const auto g = scan(block)[0];
    EXPECT_EQ(g.target_layer_seconds, 0.f);
    EXPECT_EQ(g.floor_speed, 0.f);
}

TEST_F(ScanFixture, ActiveToolOutOfRangeUsesTheFirstGroup)
{
    CoolingBuffer buffer("T", {0, 1}, config, Vector3d::Zero());
    buffer.set_active_tool(40);
    const auto groups = buffer.scan_layer(block);
    EXPECT_EQ(groups[0].records.size(), 2u);
}

TEST_F(ScanFixture, NoToolsRecordsNothing)
{
    CoolingBuffer buffer("T", {}, config, Vector3d::Zero());
    EXPECT_TRUE(buffer.scan_layer(block + "T3\n").empty());
    EXPECT_FLOAT_EQ(buffer.position()[CoolingBuffer::aY], 10.f);
}

TEST_F(ScanFixture, RefusesBadSetUp)
{
    EXPECT_THROW(CoolingBuffer("T", {CoolingBuffer::max_tool_id + 1}, config, Vector3d::Zero()), InvalidArgument);
    config.set_key_value("fan_max_speed", new ConfigOptionFloats(std::vector<double>{}));
    EXPECT_THROW(CoolingBuffer("T", {0}, config, Vector3d::Zero()), ConfigurationError);
    DynamicPrintConfig empty;
    EXPECT_THROW(CoolingBuffer("T", {0}, empty, Vector3d::Zero()), ConfigurationError);
}

TEST_F(ScanFixture, TakesToolsPrefixAndPositionFromTheWriter)
{
    GCodeEmitter writer;
    writer.load_print_config(config);
    writer.assign_extruders({1, 0});
    writer.set_position(Vector3d(1., 2., 3.));
    CoolingBuffer buffer(writer, config);
    EXPECT_FLOAT_EQ(buffer.position()[CoolingBuffer::aZ], 3.f);
    const auto groups = buffer.scan_layer("T1\n");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].tool, 1u);
    EXPECT_EQ(groups[1].records.size(), 1u);
}
