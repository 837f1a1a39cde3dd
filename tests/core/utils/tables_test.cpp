#include "core/utils/ConstantTables.hpp"
#include "core/utils/FlushVolume.hpp"
#include "core/utils/LayerPattern.hpp"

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
