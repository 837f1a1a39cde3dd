#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/gcode/FanCommandAdvancer.hpp"
#include "core/printconfig/PrintConfig.hpp"

using namespace Lamvex;

namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            out.push_back(l);
    return out;
}

// Moves of 15 mm at 10 mm/s: 1.5 s each, relative E of 1 each.
std::string moves(int count, int first_x)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "G1 X" + std::to_string(first_x + 15 * (i + 1)) + " Y0 E1\n";
    return s;
}

double sum_e(const std::vector<std::string> &lines)
{
    double e = 0;
    for (const std::string &l : lines) {
        const size_t at = l.find(" E");
        if (l.rfind("G1", 0) == 0 && at != std::string::npos)
            e += std::stod(l.substr(at + 2));
    }
    return e;
}

size_t index_of(const std::vector<std::string> &lines, const std::string &prefix)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0)
            return i;
    return lines.size();
}

} // namespace

TEST(FanCommandAdvancer, SpeedUpMovesIntoTheMoveRunningLeadTimeBefore)
{
    GCodeConfig config;
    FanCommandAdvancer advancer(config, 2.f, true, false, 0.f);
    const std::string in = "G1 F600\n" + moves(5, 0) + "M106 S127\n" + moves(2, 75);
    const std::vector<std::string> out = lines_of(advancer.run(in, true));
    // The fan command lands 2 s before its place: inside the fourth move
    // (moves of 1.5 s), which is split one third from its end.
    const size_t fan = index_of(out, "M106");
    ASSERT_LT(fan, out.size());
    ASSERT_GE(fan, 1u);
    EXPECT_EQ(out[fan - 1].rfind("G1 X55.000", 0), 0u) << out[fan - 1];
    EXPECT_DOUBLE_EQ(sum_e(out), 7.);
}

TEST(FanCommandAdvancer, SlowDownStaysAndRepeatsGo)
{
    GCodeConfig config;
    FanCommandAdvancer advancer(config, 2.f, true, false, 0.f);
    const std::string in =
        "G1 F600\nM106 S255\n" + moves(3, 0) + "M106 S255\n" + moves(1, 45) + "M106 S51\n" + moves(1, 60);
    const std::vector<std::string> out = lines_of(advancer.run(in, true));
    size_t full = 0;
    for (const std::string &l : out)
        full += l == "M106 S255" ? 1 : 0;
    EXPECT_EQ(full, 1u);
    const size_t slow = index_of(out, "M106 S51");
    ASSERT_LT(slow, out.size());
    EXPECT_EQ(out[slow - 1], "G1 X60 Y0 E1");
}

TEST(FanCommandAdvancer, KickStartRunsFullSpeedFirst)
{
    GCodeConfig config;
    FanCommandAdvancer advancer(config, 0.f, true, false, 1.f);
    const std::string in = "G1 F600\nM106 S51\n" + moves(1, 0) + "M106 S204\n" + moves(3, 15);
    const std::vector<std::string> out = lines_of(advancer.run(in, true));
    const size_t full = index_of(out, "M106 S255");
    const size_t target = index_of(out, "M106 S204");
    ASSERT_LT(full, out.size());
    ASSERT_LT(target, out.size());
    EXPECT_LT(full, target);
    EXPECT_DOUBLE_EQ(sum_e(out), 4.);
}

TEST(FanCommandAdvancer, CommandParsingByFlavour)
{
    EXPECT_EQ(FanCommandAdvancer::fan_value_of("M106 P128", gcfMach3), 128);
    EXPECT_EQ(FanCommandAdvancer::fan_value_of("M106 P2 S255", gcfMarlinFirmware), -1);
    EXPECT_EQ(FanCommandAdvancer::fan_value_of("M106 P1 S255", gcfMarlinFirmware), 255);
    EXPECT_EQ(FanCommandAdvancer::fan_value_of("M107", gcfMarlinFirmware), 0);
    EXPECT_EQ(FanCommandAdvancer::fan_value_of("M126 T100", gcfSailfish), 100);
    EXPECT_EQ(FanCommandAdvancer::fan_value_of("M126 T100", gcfMarlinFirmware), -1);
}

TEST(FanCommandAdvancer, CustomGCodeIsNotReordered)
{
    GCodeConfig config;
    FanCommandAdvancer advancer(config, 2.f, true, false, 0.f);
    const std::string in = "G1 F600\n" + moves(3, 0) + "; custom gcode start\nM106 S255\n; custom gcode end\n";
    const std::vector<std::string> out = lines_of(advancer.run(in, true));
    const size_t fan = index_of(out, "M106 S255");
    ASSERT_LT(fan, out.size());
    EXPECT_EQ(out[fan - 1], "; custom gcode start");
}
