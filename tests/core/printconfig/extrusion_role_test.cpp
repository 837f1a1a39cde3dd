#include "core/printconfig/ExtrusionRole.hpp"
#include "core/utils/ConstantTables.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

TEST(ExtrusionRole, NamesAndColours)
{
    EXPECT_EQ(extrusion_role_name(0), "Undefined");
    EXPECT_EQ(extrusion_role_name(ExtrusionKind::InternalBridge), "Internal Bridge");
    EXPECT_EQ(extrusion_role_name(19), "Multiple");
    EXPECT_EQ(extrusion_role_name(20), "");
    EXPECT_EQ(extrusion_role_name(255), "");

    // Every role that is drawn has a colour: the names of the roles with an
    // entry are all real, the first role without one is "Multiple".
    for (size_t role = 0; role < toolpath_role_colors.size(); ++role)
        EXPECT_NE(extrusion_role_name(uint8_t(role)), "") << role;
    EXPECT_EQ(extrusion_role_name(uint8_t(toolpath_role_colors.size())), "Multiple");
    EXPECT_EQ(toolpath_role_colors[size_t(ExtrusionKind::Undefined)], RgbaColor(0.90f, 0.70f, 0.70f, 1.f));
    EXPECT_EQ(toolpath_role_colors[size_t(ExtrusionKind::PrimeTower)], RgbaColor(0.70f, 0.89f, 0.67f, 1.f));
    EXPECT_EQ(toolpath_role_colors[size_t(ExtrusionKind::Custom)], RgbaColor(0.37f, 0.82f, 0.58f, 1.f));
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

TEST(ExtrusionRole, NamesMapBackToTheirRoles)
{
    for (size_t i = 1; i < extrusion_kind_count; ++i)
        EXPECT_EQ(extrusion_role_from_name(extrusion_role_name(uint8_t(i))), ExtrusionKind(i)) << i;

    // clang-format off
    const struct { const char *name; ExtrusionKind kind; } cases[] = {
        {"Internal Bridge", ExtrusionKind::InternalBridge},
        {"internal bridge", ExtrusionKind::Undefined},  // case matters
        {"Undefined",       ExtrusionKind::Undefined},
        {"Multiple",        ExtrusionKind::Multiple},
        {"Bridge ",         ExtrusionKind::Undefined},  // whole text only
        {"",                ExtrusionKind::Undefined},
    };
    // clang-format on
    for (const auto &c : cases)
        EXPECT_EQ(extrusion_role_from_name(c.name), c.kind) << c.name;
    EXPECT_EQ(int(ExtrusionKind::InternalBridge), 10);
}

TEST(ExtrusionRole, BridgeRolesAreExactlyTheThree)
{
    for (size_t i = 0; i < extrusion_kind_count; ++i) {
        const ExtrusionKind k = ExtrusionKind(i);
        const bool want =
            k == ExtrusionKind::OverhangWall || k == ExtrusionKind::Bridge || k == ExtrusionKind::InternalBridge;
        EXPECT_EQ(is_bridge_role(k), want) << extrusion_role_name(k);
    }
}
