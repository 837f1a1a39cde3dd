#include "core/utils/Color.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace Lamvex;

namespace {
void expect_rgba(const RgbaColor &c, float r, float g, float b, float a)
{
    EXPECT_FLOAT_EQ(c.r(), r);
    EXPECT_FLOAT_EQ(c.g(), g);
    EXPECT_FLOAT_EQ(c.b(), b);
    EXPECT_FLOAT_EQ(c.a(), a);
}
float hue(const RgbColor &c)
{
    float h, s, v;
    rgb_to_hsv(c.r(), c.g(), c.b(), h, s, v);
    return h;
}
} // namespace

TEST(Color, ClampingAndDefaults)
{
    const RgbColor c(1.5f, -0.2f, 0.5f);
    EXPECT_EQ(c.r(), 1.f);
    EXPECT_EQ(c.g(), 0.f);
    EXPECT_EQ(c.b(), 0.5f);
    expect_rgba(RgbaColor(), 1, 1, 1, 1);
    const RgbColor w;
    EXPECT_EQ(w.r() + w.g() + w.b(), 3.f);
    expect_rgba(RgbaColor(0.5f, 0.5f, 0.5f, 0.5f) * 3.f, 1, 1, 1, 0.5f);
    expect_rgba(RgbaColor(0.2f, 0.2f, 0.2f, 0.5f) + RgbaColor(0.2f, 0.2f, 0.2f, 0.5f), 0.4f, 0.4f, 0.4f, 1);
    expect_rgba(interpolate_color(RgbaColor(0.f, 0.f, 0.f, 0.5f), RgbaColor(1.f, 1.f, 1.f, 0.5f), 0.25f), 0.25f, 0.25f, 0.25f, 1);
    expect_rgba(complement_color(RgbaColor(0.25f, 0.f, 1.f, 0.3f)), 0.75f, 1.f, 0.f, 0.3f);
}

TEST(Color, ComparisonIgnoresAlphaButEqualityDoesNot)
{
    const RgbaColor a(0.2f, 0.3f, 0.4f, 0.5f), b(0.2f, 0.3f, 0.4f, 1.0f), c(0.205f, 0.3f, 0.4f, 0.5f);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == c);
    EXPECT_TRUE(a < c);
    EXPECT_TRUE(RgbColor(0.1f, 0.9f, 0.9f) < RgbColor(0.2f, 0.f, 0.f));
}

TEST(Color, HexParsingTable)
{
    struct Case { const char *text; bool ok; float r, g, b, a; };
    const float h80 = 128.f / 255.f;
    const Case cases[] = {
        {"#FF8000", true, 1, h80, 0, 1},     {"#ff8000", true, 1, h80, 0, 1},
        {"#FF800080", true, 1, h80, 0, h80}, {"#GG8000", true, 0, h80, 0, 1},
        {"#GGGGGG", true, 0, 0, 0, 1},       {"FF8000", false, 0, 0, 0, 1},
        {"#FFF", false, 0, 0, 0, 1},         {"#FF80001", false, 0, 0, 0, 1},
        {"", false, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        RgbaColor out(0.5f, 0.5f, 0.5f, 0.5f);
        EXPECT_EQ(parse_hex_color_rgba(c.text, out), c.ok) << c.text;
        expect_rgba(out, c.r, c.g, c.b, c.a);
    }
    RgbColor keep(0.25f, 0.25f, 0.25f);
    EXPECT_FALSE(parse_hex_color_rgb("#FFF", keep));
    EXPECT_EQ(keep.r(), 0.25f);
    EXPECT_TRUE(parse_hex_color_rgb("#FF800080", keep));
    EXPECT_EQ(keep.r(), 1.f);
}

TEST(Color, HexRoundTripOfEveryByte)
{
    for (int v = 0; v < 256; ++v) {
        char text[16];
        std::snprintf(text, sizeof(text), "#%02X%02x%02X", v, v, v);
        RgbColor c;
        ASSERT_TRUE(parse_hex_color_rgb(text, c));
        std::snprintf(text, sizeof(text), "#%02X%02X%02X", v, v, v);
        EXPECT_EQ(color_to_hex_string(c), text);
    }
    EXPECT_EQ(color_to_hex_string(RgbColor(0.5f, 0.5f, 0.5f)), "#7F7F7F");
    EXPECT_EQ(color_to_hex_string(RgbaColor(1.f, 0.f, 0.f, 0.f)), "#FF0000");
}

TEST(Color, Lists)
{
    std::vector<RgbColor> out;
    EXPECT_FALSE(parse_hex_color_list({"#FF0000", "bad", "#00FF00"}, out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].r(), 1.f);
    EXPECT_EQ(out[1].r() + out[1].g() + out[1].b(), 0.f);
    EXPECT_EQ(out[2].g(), 0.f);
    std::vector<RgbaColor> outa;
    EXPECT_TRUE(parse_hex_color_list({"#FF000080", "#00FF00"}, outa));
    EXPECT_NEAR(outa[0].a(), 128.f / 255.f, 1e-6);
    EXPECT_EQ(outa[1].a(), 1.f);
}

TEST(Color, Hsv)
{
    struct Case { float r, g, b, h, s, v; };
    const Case cases[] = {
        {1, 0, 0, 0, 1, 1}, {0, 0, 1, 240, 1, 1}, {1, 0, 1, 300, 1, 1}, {0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
        {0, 1, 0, 120, 1, 1},
    };
    for (const Case &c : cases) {
        float h, s, v;
        rgb_to_hsv(c.r, c.g, c.b, h, s, v);
        EXPECT_FLOAT_EQ(h, c.h);
        EXPECT_FLOAT_EQ(s, c.s);
        EXPECT_FLOAT_EQ(v, c.v);
        float r, g, b;
        hsv_to_rgb(h, s, v, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-6);
        EXPECT_NEAR(g, c.g, 1e-6);
        EXPECT_NEAR(b, c.b, 1e-6);
    }
    float r, g, b;
    hsv_to_rgb(360.f, 1.f, 1.f, r, g, b);
    EXPECT_EQ(r, 1.f);
    EXPECT_EQ(g, 0.f);
    hsv_to_rgb(-30.f, 0.5f, 0.8f, r, g, b);
    EXPECT_FLOAT_EQ(r, 0.4f);
    EXPECT_FLOAT_EQ(g, 0.4f);
    EXPECT_FLOAT_EQ(b, 0.4f);
    hsv_to_rgb(NAN, 0.5f, 0.8f, r, g, b);
    EXPECT_FLOAT_EQ(r, 0.4f);

    float h, s, v;
    rgb_to_hsv_unwrapped(1.f, 0.f, 1.f, h, s, v);
    EXPECT_FLOAT_EQ(h, -60.f);
    rgb_to_hsv_unwrapped(0.5f, 0.5005f, 0.5f, h, s, v);
    EXPECT_EQ(h, 0.f);
    rgb_to_hsv_unwrapped(0.f, 0.f, 0.f, h, s, v);
    EXPECT_EQ(s, 0.f);

    const RgbColor desat = scale_saturation(RgbColor(1.f, 0.f, 0.f), 0.5f);
    EXPECT_FLOAT_EQ(desat.r(), 1.f);
    EXPECT_FLOAT_EQ(desat.g(), 0.5f);
}

TEST(Color, ContrastingHues)
{
    const RgbColor red(1.f, 0.f, 0.f);
    auto of_hue = [](float h) {
        float r, g, b;
        hsv_to_rgb(h, 1.f, 1.f, r, g, b);
        return RgbColor(r, g, b);
    };
    const RgbColor c90 = of_hue(90.f), h10 = of_hue(10.f), h350 = of_hue(350.f);
    EXPECT_NEAR(hue(contrasting_color(red, c90)), 230.f, 0.01f);
    EXPECT_NEAR(hue(contrasting_color(h10, h350)), 185.f, 0.01f);
    EXPECT_NEAR(hue(contrasting_color(red)), 65.f, 0.01f);
    for (int i = 0; i < 1000; ++i) {
        const float f = random_float_between(0.65f, 1.f);
        EXPECT_GE(f, 0.65f);
        EXPECT_LT(f, 1.f);
    }
    EXPECT_NE(random_float_between(0.f, 1.f), random_float_between(0.f, 1.f));
}

TEST(Color, Picking)
{
    const RgbaColor zero = picking_id_to_color(0);
    expect_rgba(zero, 0, 0, 0, float(0x55) / 255.f);
    EXPECT_EQ(pack_picking_id(0, 0, 0), 0u);
    for (uint32_t id : {1u, 255u, 256u, 65535u, 123456u, 0xFFFFFFu}) {
        const RgbaColor c = picking_id_to_color(id);
        const uint8_t r = uint8_t(std::lround(c.r() * 255.f)), g = uint8_t(std::lround(c.g() * 255.f)),
                      b = uint8_t(std::lround(c.b() * 255.f));
        EXPECT_EQ(pack_picking_id(r, g, b), id);
        EXPECT_EQ(uint8_t(std::lround(c.a() * 255.f)), picking_check_byte(r, g, b));
    }
    // s = 89 + 37 + 1 = 127 = 0b01111111 -> reversed 0b11111110 -> ^0x55 = 0xAB
    EXPECT_EQ(picking_check_byte(1, 1, 1), 0xAB);
}
