#include "core/utils/ConstantTables.hpp"
#include "core/utils/FlushVolume.hpp"
#include "core/utils/LayerPattern.hpp"
#include "core/slicing/ExtrusionRole.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <set>

using namespace Lamvex;

namespace {
// The 1-based layers up to `max` that a pattern selects.
std::set<int> selected(const std::string &pattern, int max = 40)
{
    std::set<int> out;
    for (int l = 1; l <= max; ++l)
        if (layer_matches_pattern(pattern, l - 1))
            out.insert(l);
    return out;
}
} // namespace

TEST(LayerPattern, Table)
{
    struct Case { const char *pattern; std::set<int> layers; };
    const Case cases[] = {
        {"5", {5, 10, 15, 20, 25, 30, 35, 40}},
        {"5#", {5, 10, 15, 20, 25, 30, 35, 40}},
        {"5#1", {5, 10, 15, 20, 25, 30, 35, 40}},
        {"5#2", {5, 6, 10, 11, 15, 16, 20, 21, 25, 26, 30, 31, 35, 36, 40}},
        {"1,7,9", {1, 7, 9}},
        {"2,5#3", {2, 5, 6, 7}},
        {" 1 , 7 ", {1, 7}},
        {"\"1,7\"", {1, 7}},
        {"\t1,\r\n7,", {1, 7}},
        {"'5", {5, 10, 15, 20, 25, 30, 35, 40}},
        {"5'", {5, 10, 15, 20, 25, 30, 35, 40}},
        {"0", {}}, {"-3", {}}, {"5#0", {}}, {"#2", {}}, {"abc", {}}, {"", {}}, {"\"", {}}, {"''", {}}, {" ", {}},
        {"1,abc,4", {1, 4}},
        {"3x", {3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39}},
        {"99999999999", {}},
        {"99999999999,2", {2}},
        {"5#99999999999", {}},
        {",,3,,", {3}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(selected(c.pattern), c.layers) << "pattern [" << c.pattern << "]";
    EXPECT_FALSE(layer_matches_pattern("1", -1));
}

TEST(LayerPattern, NoOverflowAtTheLimits)
{
    // Layer INT_MAX - 1 is L = INT_MAX; the last index gives L = INT_MAX + 1.
    EXPECT_TRUE(layer_matches_pattern("1", INT_MAX));
    EXPECT_TRUE(layer_matches_pattern("2147483647", INT_MAX - 1));
    EXPECT_FALSE(layer_matches_pattern("2147483647", INT_MAX));
    // N + K beyond the int range in a list run.
    EXPECT_TRUE(layer_matches_pattern("1,2147483000#2147483000", INT_MAX - 1));
    EXPECT_TRUE(layer_matches_pattern("2147483647#2147483647", INT_MAX - 1));
    EXPECT_FALSE(layer_matches_pattern("-2147483648", 5));
}

TEST(FlushVolume, Estimates)
{
    const FlushVolumeEstimator est(100, 800, 1.f);
    struct Case { uint8_t fs, fr, fg, fb, ts, tr, tg, tb; int expected; };
    const Case cases[] = {
        {1, 40, 90, 200, 1, 40, 90, 200, 160},   // equal colours: floor of 60
        {1, 255, 255, 255, 1, 0, 0, 0, 180},     // white to black: 80
        {1, 0, 0, 0, 1, 255, 255, 255, 660},     // black to white: 560
        {0, 0, 0, 0, 1, 0, 0, 0, 180},           // unset source is white
        {1, 0, 0, 0, 0, 0, 0, 0, 660},           // unset target is white
    };
    for (const Case &c : cases)
        EXPECT_EQ(est.estimate(c.fs, c.fr, c.fg, c.fb, c.ts, c.tr, c.tg, c.tb), c.expected);
    EXPECT_EQ(FlushVolumeEstimator(300, 800, 1.f).estimate(1, 0, 0, 0, 1, 255, 255, 255), 800);
    // Colours apart in hue cost more than the floor.
    const int red_to_green = est.estimate(1, 255, 0, 0, 1, 0, 255, 0);
    EXPECT_GT(red_to_green, 160);
    EXPECT_LE(red_to_green, 800);
    // Extreme settings neither overflow nor exceed the cap.
    EXPECT_EQ(FlushVolumeEstimator(INT_MAX, 800, 1.f).estimate(1, 0, 0, 0, 1, 0, 0, 0), 800);
    EXPECT_EQ(FlushVolumeEstimator(INT_MAX, INT_MAX, 1.f).estimate(1, 0, 0, 0, 1, 0, 0, 0), INT_MAX);
}

TEST(ConstantTables, RolesAndColours)
{
    EXPECT_EQ(extrusion_role_name(0), "Undefined");
    EXPECT_EQ(extrusion_role_name(erInternalBridgeInfill), "Internal Bridge");
    EXPECT_EQ(extrusion_role_name(19), "Multiple");
    EXPECT_EQ(extrusion_role_name(20), "");
    EXPECT_EQ(extrusion_role_name(255), "");

    // Every role that is drawn has a colour: the names of the roles with an
    // entry are all real, the first role without one is "Multiple".
    for (size_t role = 0; role < toolpath_role_colors.size(); ++role)
        EXPECT_NE(extrusion_role_name(uint8_t(role)), "") << role;
    EXPECT_EQ(extrusion_role_name(uint8_t(toolpath_role_colors.size())), "Multiple");
    EXPECT_EQ(toolpath_role_colors[erNone], RgbaColor(0.90f, 0.70f, 0.70f, 1.f));
    EXPECT_EQ(toolpath_role_colors[erWipeTower], RgbaColor(0.70f, 0.89f, 0.67f, 1.f));
    EXPECT_EQ(toolpath_role_colors[erCustom], RgbaColor(0.37f, 0.82f, 0.58f, 1.f));
    EXPECT_EQ(toolpath_option_colors.size(), 7u);
    EXPECT_EQ(toolpath_option_color(0), RgbaColor(0.f, 0.f, 0.f, 1.f));
    EXPECT_EQ(toolpath_option_color(8), RgbaColor(0.f, 0.f, 0.f, 1.f));
    EXPECT_EQ(toolpath_option_color(3), RgbaColor(0.9f, 0.9f, 0.9f, 1.f));
    EXPECT_EQ(toolpath_travel_colors.size(), 3u);
    ASSERT_EQ(toolpath_range_colors.size(), 10u);
    EXPECT_EQ(color_to_hex_string(toolpath_range_colors.front()), "#0B2C7A");
    EXPECT_EQ(color_to_hex_string(toolpath_range_colors.back()), "#942616");
    EXPECT_EQ(toolpath_wipe_color, RgbaColor(1.f, 1.f, 0.f, 1.f));
    EXPECT_EQ(toolpath_neutral_color.a(), 1.f);
}
