#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/gcode/SpiralModeStage.hpp"
#include "core/printconfig/PrintConfig.hpp"

using namespace Lamvex;

namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

struct SpiralStage : ::testing::Test
{
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    void relative_e(bool on) { config.set_key_value("use_relative_e_distances", new ConfigOptionBool(on)); }
};

} // namespace

// A layer from Z5.0 to Z5.2: the layer change drops back to 5.0 and the
// extrusions climb by printed distance to 5.2.
TEST_F(SpiralStage, ZClimbsWithPrintedDistance)
{
    relative_e(true);
    SpiralModeStage stage(config);
    stage.run_layer("G1 Z5 F600\nG1 X0 Y0\n", false); // a plain layer places the reader
    stage.enable(true);
    const std::vector<std::string> out =
        lines_of(stage.run_layer("G1 Z5.2 F600\nG1 X10 Y0 E1\nG1 X10 Y10 E1\n", false));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "G1 Z5.000 F600");
    EXPECT_NE(out[1].find("Z5.100"), std::string::npos) << out[1];
    EXPECT_NE(out[2].find("Z5.200"), std::string::npos) << out[2];
}

TEST_F(SpiralStage, RetractionsAndTravelsGoFeedRatesStay)
{
    relative_e(true);
    SpiralModeStage stage(config);
    stage.enable(true);
    stage.run_layer("G1 Z0.2\nG1 X1 Y0 E1\n", false);
    const std::string out =
        stage.run_layer("G1 Z0.4\nG1 X2 Y0 E1\nG1 E-1\nG1 X5 Y5\nG1 E1\nG1 F1200\nG1 X6 Y5 E1\n", false);
    EXPECT_EQ(out.find("E-1"), std::string::npos) << out;
    EXPECT_EQ(out.find("X5 Y5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("G1 F1200\n"), std::string::npos) << out;
    EXPECT_EQ(lines_of(out).size(), 4u) << out;
}

TEST_F(SpiralStage, FirstLayerRampsFlowUpLastLayerAddsAFlatFinish)
{
    relative_e(true);
    config.set_key_value("spiral_starting_flow_ratio", new ConfigOptionFloat(0.5));
    config.set_key_value("spiral_finishing_flow_ratio", new ConfigOptionFloat(0.));
    SpiralModeStage stage(config);
    stage.enable(true);
    const std::vector<std::string> first = lines_of(stage.run_layer("G1 Z0.2\nG1 X10 Y0 E1\nG1 X20 Y0 E1\n", false));
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NE(first[1].find("E0.75000"), std::string::npos) << first[1];
    EXPECT_NE(first[2].find("E1.00000"), std::string::npos) << first[2];
    stage.enable(true);
    const std::vector<std::string> last = lines_of(stage.run_layer("G1 Z0.4\nG1 X10 Y0 E1\nG1 X20 Y0 E1\n", true));
    // The layer, then its copy with E ramping down: 0.5 at halfway, 0 at the end.
    ASSERT_EQ(last.size(), 5u);
    EXPECT_NE(last[3].find("E0.50000"), std::string::npos) << last[3];
    EXPECT_NE(last[4].find("E0.00000"), std::string::npos) << last[4];
}

TEST(SpiralStageGeometry, NearestPointOnPolyline)
{
    const std::vector<Vector2f> path{Vector2f(0, 0), Vector2f(10, 0), Vector2f(10, 10)};
    const auto near = SpiralModeStage::nearest_point_on_polyline(path, Vector2f(5, 2));
    ASSERT_TRUE(near.found);
    EXPECT_FLOAT_EQ(near.point.x(), 5.f);
    EXPECT_FLOAT_EQ(near.point.y(), 0.f);
    EXPECT_DOUBLE_EQ(near.distance, 2.);
    EXPECT_FALSE(SpiralModeStage::nearest_point_on_polyline({Vector2f(1, 1)}, Vector2f(0, 0)).found);
}
