#include "core/slicing/ExtrusionRole.hpp"
#include "core/utils/ConstantTables.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

TEST(ExtrusionRole, NamesAndColours)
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
