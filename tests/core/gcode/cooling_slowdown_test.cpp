#include "core/gcode/CoolingBuffer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Lamvex;

namespace {

// A whole extrusion path as the scan records it: `path` mm at `speed` mm/s.
LayerLine path_record(float path, float speed, float floor_speed)
{
    LayerLine l;
    l.flags = lk_linear_move | lk_stretchable | lk_has_speed;
    l.path_mm = path;
    l.speed_mm_s = speed;
    l.seconds = path / speed;
    l.seconds_limit = floor_speed == 0.f ? no_seconds_limit : std::max(path / floor_speed, l.seconds);
    return l;
}

// A move that may not be slowed (travel, outer wall kept at speed, dwell).
LayerLine fixed_record(float seconds)
{
    LayerLine l;
    l.flags = lk_linear_move;
    l.path_mm = seconds * 100.f;
    l.speed_mm_s = 100.f;
    l.seconds = l.seconds_limit = seconds;
    return l;
}

ExtruderSlowdown group(unsigned int tool, float target, float floor_speed, std::vector<LayerLine> records,
                       bool may_slow = true)
{
    ExtruderSlowdown g;
    g.tool = tool;
    g.may_slow = may_slow;
    g.target_layer_seconds = target;
    g.floor_speed = floor_speed;
    g.records = std::move(records);
    return g;
}

float sum(const ExtruderSlowdown &g)
{
    float s = 0.f;
    for (const LayerLine &l : g.records)
        s += l.seconds;
    return s;
}

} // namespace

TEST(CoolingSlowdown, LayerTimeAgainstTheTarget)
{
    struct Case
    {
        const char *name;
        std::vector<ExtruderSlowdown> groups;
        float expected_layer_seconds;
        bool slowed;
    };
    // clang-format off
    std::vector<Case> cases = {
        // 6 s of paths, target 10 s, no floor: stretched to 10.01 s.
        {"too fast", {group(0, 10.f, 0.f, {path_record(100.f, 50.f, 0.f), path_record(200.f, 50.f, 0.f)})},
         10.01f, true},
        {"slow enough", {group(0, 10.f, 0.f, {path_record(600.f, 50.f, 0.f)})}, 12.f, false},
        // the floor of 20 mm/s allows at most 300 mm / 20 = 15 s... of a 20 s target
        {"floor reached", {group(0, 20.f, 20.f, {path_record(100.f, 50.f, 20.f), path_record(200.f, 40.f, 20.f)})},
         15.f, true},
        {"may not slow", {group(0, 10.f, 0.f, {path_record(100.f, 50.f, 0.f)}, false)}, 2.f, false},
        {"only fixed moves", {group(0, 10.f, 0.f, {fixed_record(3.f)})}, 3.f, false},
        {"no records", {group(0, 10.f, 0.f, {}), group(1, 10.f, 0.f, {path_record(50.f, 50.f, 0.f)})}, 10.01f, true},
        // bad targets: zero, negative and NaN ask for no slow-down
        {"zero target", {group(0, 0.f, 0.f, {path_record(100.f, 50.f, 0.f)})}, 2.f, false},
        {"negative target", {group(0, -4.f, 0.f, {path_record(100.f, 50.f, 0.f)})}, 2.f, false},
        {"NaN target", {group(0, NAN, 0.f, {path_record(100.f, 50.f, 0.f)})}, 2.f, false},
    };
    // clang-format on
    for (Case &c : cases) {
        const float t = plan_slowdown(c.groups);
        EXPECT_NEAR(t, c.expected_layer_seconds, 1e-3) << c.name;
        bool slowed = false;
        for (const ExtruderSlowdown &g : c.groups)
            for (const LayerLine &l : g.records) {
                slowed |= l.was_slowed;
                EXPECT_TRUE(std::isfinite(l.seconds) && std::isfinite(l.speed_mm_s)) << c.name;
                if (l.was_slowed) {
                    EXPECT_NEAR(l.seconds * l.speed_mm_s, l.path_mm, 1e-3) << c.name;
                }
            }
        EXPECT_EQ(slowed, c.slowed) << c.name;
    }
}

TEST(CoolingSlowdown, NoFloorSpreadsTheMissingTimeInProportion)
{
    std::vector<ExtruderSlowdown> groups = {
        group(0, 10.f, 0.f, {path_record(100.f, 50.f, 0.f), path_record(200.f, 50.f, 0.f), fixed_record(1.f)})};
    plan_slowdown(groups);
    const auto &r = groups[0].records;
    // The fixed move keeps its 1 s; the paths share 8.01 s as 1:2.
    EXPECT_FALSE(r[2].was_slowed);
    EXPECT_NEAR(r[0].seconds + r[1].seconds, 9.01f, 1e-3);
    EXPECT_NEAR(r[1].seconds / r[0].seconds, 2.f, 1e-4);
    EXPECT_NEAR(r[0].speed_mm_s, r[1].speed_mm_s, 1e-3);
}

TEST(CoolingSlowdown, FloorReachedSetsEveryPathToItsLimit)
{
    std::vector<ExtruderSlowdown> groups = {
        group(0, 20.f, 20.f, {path_record(100.f, 50.f, 20.f), path_record(200.f, 40.f, 20.f)})};
    plan_slowdown(groups);
    for (const LayerLine &l : groups[0].records)
        EXPECT_FLOAT_EQ(l.speed_mm_s, 20.f);
}

TEST(CoolingSlowdown, FastestPathsAreLevelledFirst)
{
    // 100 mm at 100 mm/s (1 s) and 120 mm at 60 mm/s (2 s); target 5 s, floor 20.
    std::vector<ExtruderSlowdown> groups = {
        group(0, 5.f, 20.f, {path_record(120.f, 60.f, 20.f), path_record(100.f, 100.f, 20.f)})};
    const float t = plan_slowdown(groups);
    EXPECT_NEAR(t, 5.005f, 1e-3);
    const auto &r = groups[0].records;
    // Both end at one common speed: 220 mm in 5.005 s.
    EXPECT_NEAR(r[0].speed_mm_s, 220.f / 5.005f, 1e-2);
    EXPECT_NEAR(r[1].speed_mm_s, 220.f / 5.005f, 1e-2);
}

TEST(CoolingSlowdown, SmallerTargetIsExaminedAgainstBothTools)
{
    // Tool 0 wants 5 s, tool 1 wants 20 s; the layer of both takes 8 s.
    std::vector<ExtruderSlowdown> groups = {group(1, 20.f, 0.f, {path_record(300.f, 50.f, 0.f)}),
                                            group(0, 5.f, 0.f, {path_record(100.f, 50.f, 0.f)})};
    const float t = plan_slowdown(groups);
    EXPECT_NEAR(t, 20.02f, 1e-3);
    // Only the 20 s tool is slowed: 8 s already exceed 5.005 s.
    EXPECT_FALSE(groups[1].records[0].was_slowed);
    EXPECT_TRUE(groups[0].records[0].was_slowed);
    EXPECT_NEAR(groups[0].records[0].seconds, 20.02f - 2.f, 1e-3);
}

TEST(CoolingSlowdown, TwoToolsShareTheMissingTime)
{
    std::vector<ExtruderSlowdown> groups = {group(0, 10.f, 0.f, {path_record(100.f, 50.f, 0.f)}),
                                            group(1, 10.f, 0.f, {path_record(100.f, 50.f, 0.f)})};
    const float t = plan_slowdown(groups);
    EXPECT_NEAR(t, 10.01f, 1e-3);
    EXPECT_NEAR(sum(groups[0]), sum(groups[1]), 1e-3);
}

TEST(CoolingSlowdown, PathsWithoutTimeStayUnchanged)
{
    // A stretchable record of no length: the ratio of stretching is undefined, nothing may become NaN.
    LayerLine empty = path_record(0.f, 50.f, 0.f);
    std::vector<ExtruderSlowdown> groups = {group(0, 10.f, 0.f, {empty, fixed_record(1.f)})};
    const float t = plan_slowdown(groups);
    EXPECT_NEAR(t, 1.f, 1e-6);
    EXPECT_FALSE(groups[0].records[0].was_slowed);
    EXPECT_EQ(groups[0].records[0].speed_mm_s, 50.f);
}

TEST(CoolingSlowdown, SolverFindsTheCommonSpeed)
{
    ExtruderSlowdown g = group(0, 0.f, 10.f, {path_record(100.f, 100.f, 10.f), path_record(100.f, 50.f, 10.f)});
    g.stretchable_count = 2;
    // 200 mm in 3 s + 1 s more: 50 mm/s.
    EXPECT_NEAR(speed_for_extra_time({&g}, 10.f, 1.f, 20), 50.f, 1e-3);
    // Records no faster than the floor: the floor stands.
    EXPECT_EQ(speed_for_extra_time({&g}, 200.f, 0.f, 20), 200.f);
    EXPECT_EQ(speed_for_extra_time({&g}, 10.f, 1.f, 0), 10.f);
}

// Huge speeds once left the level loop without progress (the tolerance vanishes next to them).
TEST(CoolingSlowdown, HugeSpeedsEndTheLevelling)
{
    std::vector<ExtruderSlowdown> groups = {
        group(0, 10.f, 1.f, {path_record(1e30f, 1e30f, 1.f), path_record(1e29f, 1e29f, 1.f)})};
    const float t = plan_slowdown(groups);
    EXPECT_TRUE(std::isfinite(t));
}
