#include "core/gcode/GCodeTags.hpp"
#include "core/printconfig/ExtrusionRole.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

TEST(GCodeTags, TwoStylesPerCaller)
{
    EXPECT_EQ(reserved_tag(TagId::extrusion_kind, TagStyle::newer), " FEATURE: ");
    EXPECT_EQ(reserved_tag(TagId::extrusion_kind, TagStyle::older), "TYPE:");
    EXPECT_EQ(reserved_tag(TagId::manual_tool_change, TagStyle::older), " MANUAL_TOOL_CHANGE ");
}

TEST(GCodeTags, FindReservedTags)
{
    std::vector<std::string> found;
    EXPECT_TRUE(find_reserved_tags("G1 X1\nM104 S200\n; PAUSE_PRINTING\n; CUSTOM_GCODE\n", TagStyle::newer, 1, found));
    EXPECT_EQ(found, (std::vector<std::string>{" PAUSE_PRINTING"}));
    found.clear();
    EXPECT_FALSE(find_reserved_tags("G1 X1\nG1 X2\n", TagStyle::newer, 5, found));
    EXPECT_TRUE(found.empty());
}

TEST(GCodeTags, LastToolInText)
{
    struct Case
    {
        const char *text;
        int tool;
    };
    const Case cases[] = {{"T1\nM104 S200\nT3\n", 3},
                          {"T1 ; tool\n", -1},
                          {"T255\n", -1},
                          {"T2", -1},
                          {"T1\r\n", -1},
                          {"", -1},
                          {"  T7  \n", 7},
                          {"T-1\n", -1}};
    for (const Case &c : cases)
        EXPECT_EQ(last_tool_in_text(c.text), c.tool) << c.text;
}

TEST(GCodeTags, LastZInText)
{
    double z = 0.;
    EXPECT_TRUE(last_z_in_text("G1 Z0.2 F600\nG0 X5 Y5 Z1.25\n", z));
    EXPECT_DOUBLE_EQ(z, 1.25);
    EXPECT_FALSE(last_z_in_text("G1 X5 Y5\n", z));
    EXPECT_FALSE(last_z_in_text("G92 Z0\n", z));
    EXPECT_TRUE(last_z_in_text("G1 Z0.6;\n", z));
    EXPECT_DOUBLE_EQ(z, 0.6);
    EXPECT_TRUE(last_z_in_text("G1 Z10.123456789\n", z));
    EXPECT_DOUBLE_EQ(z, 10.123456789);
    EXPECT_FALSE(last_z_in_text("G1 Znan\n", z));
}

TEST(GCodeTags, RoleNamesAndDurations)
{
    EXPECT_EQ(uint8_t(extrusion_role_from_name("Outer wall")), uint8_t(ExtrusionKind::OuterWall));
    EXPECT_EQ(uint8_t(extrusion_role_from_name("Prime tower")), uint8_t(ExtrusionKind::PrimeTower));
    EXPECT_EQ(uint8_t(extrusion_role_from_name("nonsense")), uint8_t(ExtrusionKind::Undefined));
    EXPECT_EQ(format_time_dhms(0.5f), "0.500000s");
    EXPECT_EQ(format_time_dhms(5.f), "5s");
    EXPECT_EQ(format_time_dhms(65.f), "1m 5s");
    EXPECT_EQ(format_time_dhms(3725.f), "1h 2m 5s");
    EXPECT_EQ(format_time_dhms(90061.f), "1d 1h 1m 1s");
}
