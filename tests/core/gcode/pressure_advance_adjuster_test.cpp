#include <gtest/gtest.h>

#include <string>

#include "core/gcode/GCodeWriter.hpp"
#include "core/gcode/PressureAdvanceAdjuster.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;

namespace {

// PA 0.04 at flow 3.96 mm3/s, 0.029 at 7.91 mm3/s, for two accelerations.
const char *const model_text = "0.04,3.96,3000\n0.033,3.96,10000\n0.029,7.91,3000\n0.026,7.91,10000";

struct PressureAdvanceStage : ::testing::Test
{
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    GCodeEmitter writer;

    void set_adaptive(bool on, double fixed = 0.02)
    {
        config.set_key_value("enable_pressure_advance", new ConfigOptionBools(std::vector<unsigned char>{1}));
        config.set_key_value("pressure_advance", new ConfigOptionFloats(std::vector<double>{fixed}));
        config.set_key_value("adaptive_pressure_advance",
                             new ConfigOptionBools(std::vector<unsigned char>{static_cast<unsigned char>(on)}));
        config.set_key_value("adaptive_pressure_advance_model",
                             new ConfigOptionStrings(std::vector<std::string>{model_text}));
        writer.load_print_config(config);
    }

    static size_t count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }
};

const std::string marker_a = "; PA_CHANGE:T0 MM3MM:0.05 ACCEL:3000 BR:0 RC:1 OV:0\n";
const std::string moves = "G1 F3600\nG1 X1 Y1 E0.1\nG1 X2 Y1 E0.1\n";

} // namespace

TEST_F(PressureAdvanceStage, FixedValueWithoutAdaptiveModelAndOneCommandPerChange)
{
    set_adaptive(false, 0.02);
    PressureAdvanceAdjuster adjuster(writer, config, {0});
    const std::string out = adjuster.adjust_layer(marker_a + moves + marker_a + moves);
    EXPECT_EQ(count(out, "M900 K0.02"), 1u) << out;
    EXPECT_EQ(count(out, "PA_CHANGE"), 0u);
    EXPECT_EQ(count(out, "G1 X2 Y1 E0.1"), 2u);
}

TEST_F(PressureAdvanceStage, AdaptiveValueFollowsFlow)
{
    set_adaptive(true);
    PressureAdvanceAdjuster adjuster(writer, config, {0});
    // 60 mm/s at 0.066 mm3/mm is 3.96 mm3/s: the model's first point.
    const std::string out = adjuster.adjust_layer("; PA_CHANGE:T0 MM3MM:0.066 ACCEL:3000 BR:0 RC:1 OV:0\n" + moves);
    EXPECT_NE(out.find("M900 K0.04"), std::string::npos) << out;
}

TEST_F(PressureAdvanceStage, MalformedMarkersAreDropped)
{
    set_adaptive(false, 0.02);
    PressureAdvanceAdjuster adjuster(writer, config, {0});
    for (const std::string marker : {"; PA_CHANGE:T0 MM3MM:5 ACCEL:3000 BR:0 RC:1 OV:0\n",
                                     "; PA_CHANGE:T0 MM3MM:5e-2 ACCEL:3000 BR:0 RC:1 OV:0\n"}) {
        const std::string out = adjuster.adjust_layer(marker + moves);
        EXPECT_EQ(out, moves);
    }
}

TEST_F(PressureAdvanceStage, CommentsKeepTheMarkerAndExplainTheValue)
{
    set_adaptive(false, 0.02);
    config.set_key_value("gcode_comments", new ConfigOptionBool(true));
    PressureAdvanceAdjuster adjuster(writer, config, {0});
    const std::string out = adjuster.adjust_layer(marker_a + moves);
    EXPECT_EQ(count(out, "; PA_CHANGE:T0"), 1u);
    EXPECT_EQ(count(out, "; APA "), 6u) << out;
    EXPECT_EQ(count(out, "; APA: Tool doesnt have APA enabled"), 1u);
}

TEST_F(PressureAdvanceStage, UnreadableFeedRateFailsTheLayer)
{
    set_adaptive(false);
    PressureAdvanceAdjuster adjuster(writer, config, {0});
    EXPECT_THROW(adjuster.adjust_layer("G1 Fx\n"), RuntimeError);
}
