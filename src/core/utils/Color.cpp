#include "core/utils/Color.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>

namespace Lamvex {

namespace {

constexpr float inv255 = 1.f / 255.f;

float clamp01(float v) { return v > 1.f ? 1.f : (v < 0.f ? 0.f : v); }
uint8_t to_byte(float v) { return uint8_t(v * 255.f); }

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

RgbColor from_hsv(float h, float s, float v)
{
    float r, g, b;
    hsv_to_rgb(h, s, v, r, g, b);
    return RgbColor(r, g, b);
}

float hue_of(const RgbColor &c)
{
    float h, s, v;
    rgb_to_hsv(c.r(), c.g(), c.b(), h, s, v);
    return h;
}

std::atomic<uint64_t> g_random_calls{0};

} // namespace

RgbColor::RgbColor(float r, float g, float b) : m_r(clamp01(r)), m_g(clamp01(g)), m_b(clamp01(b)) {}
RgbColor::RgbColor(uint8_t r, uint8_t g, uint8_t b) : RgbColor(float(r) * inv255, float(g) * inv255, float(b) * inv255) {}
RgbColor RgbColor::operator*(float f) const { return RgbColor(m_r * f, m_g * f, m_b * f); }
RgbColor RgbColor::operator+(const RgbColor &o) const { return RgbColor(m_r + o.m_r, m_g + o.m_g, m_b + o.m_b); }
bool RgbColor::operator<(const RgbColor &o) const
{
    if (m_r != o.m_r) return m_r < o.m_r;
    if (m_g != o.m_g) return m_g < o.m_g;
    return m_b < o.m_b;
}
bool RgbColor::operator>(const RgbColor &o) const { return o < *this; }

RgbaColor::RgbaColor(float r, float g, float b, float a) : m_r(clamp01(r)), m_g(clamp01(g)), m_b(clamp01(b)), m_a(clamp01(a)) {}
RgbaColor::RgbaColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    : RgbaColor(float(r) * inv255, float(g) * inv255, float(b) * inv255, float(a) * inv255) {}
RgbaColor RgbaColor::operator*(float f) const { return RgbaColor(m_r * f, m_g * f, m_b * f, m_a); }
RgbaColor RgbaColor::operator+(const RgbaColor &o) const { return RgbaColor(m_r + o.m_r, m_g + o.m_g, m_b + o.m_b, 1.f); }
bool RgbaColor::operator<(const RgbaColor &o) const
{
    if (m_r != o.m_r) return m_r < o.m_r;
    if (m_g != o.m_g) return m_g < o.m_g;
    return m_b < o.m_b;
}
bool RgbaColor::operator>(const RgbaColor &o) const { return o < *this; }
bool RgbaColor::operator==(const RgbaColor &o) const
{
    auto close = [](float x, float y) { return double(std::abs(x - y)) <= 0.01; };
    return close(m_r, o.m_r) && close(m_g, o.m_g) && close(m_b, o.m_b) && close(m_a, o.m_a);
}

RgbColor  operator*(float f, const RgbColor &c) { return c * f; }
RgbaColor operator*(float f, const RgbaColor &c) { return c * f; }

RgbColor  without_alpha(const RgbaColor &c) { return RgbColor(c.r(), c.g(), c.b()); }
RgbaColor with_alpha(const RgbColor &c, float alpha) { return RgbaColor(c.r(), c.g(), c.b(), alpha); }

RgbColor  complement_color(const RgbColor &c) { return RgbColor(1.f - c.r(), 1.f - c.g(), 1.f - c.b()); }
RgbaColor complement_color(const RgbaColor &c) { return RgbaColor(1.f - c.r(), 1.f - c.g(), 1.f - c.b(), c.a()); }

RgbColor interpolate_color(const RgbColor &a, const RgbColor &b, float t)
{
    auto mix = [t](float x, float y) { return clamp01(clamp01((1.f - t) * x) + clamp01(t * y)); };
    return RgbColor(mix(a.r(), b.r()), mix(a.g(), b.g()), mix(a.b(), b.b()));
}

RgbaColor interpolate_color(const RgbaColor &a, const RgbaColor &b, float t)
{
    return with_alpha(interpolate_color(without_alpha(a), without_alpha(b), t), 1.f);
}

RgbColor scale_saturation(const RgbColor &c, float factor)
{
    float h, s, v;
    rgb_to_hsv(c.r(), c.g(), c.b(), h, s, v);
    return from_hsv(h, clamp01(s * factor), v);
}

RgbaColor scale_saturation(const RgbaColor &c, float factor)
{
    return with_alpha(scale_saturation(without_alpha(c), factor), c.a());
}

RgbColor contrasting_color(const RgbColor &c)
{
    float h = hue_of(c) + 65.f;
    if (h > 360.f)
        h -= 360.f;
    const float s = random_float_between(0.65f, 1.f);
    const float v = random_float_between(0.65f, 1.f);
    return from_hsv(h, s, v);
}

RgbColor contrasting_color(const RgbColor &c1, const RgbColor &c2)
{
    const float h1 = hue_of(c1), h2 = hue_of(c2);
    const float diff = std::abs(h1 - h2);
    float base, arc;
    if (diff > 180.f) {
        base = std::min(h1, h2);
        arc  = diff;
    } else {
        base = std::max(h1, h2);
        arc  = 360.f - diff;
    }
    float h = base + 5.f + arc / 2.f;
    if (h > 360.f)
        h -= 360.f;
    const float s = random_float_between(0.65f, 1.f);
    const float v = random_float_between(0.65f, 1.f);
    return from_hsv(h, s, v);
}

void hsv_to_rgb(float h, float s, float v, float &r, float &g, float &b)
{
    const float d = std::fmod(h / 60.f, 6.f);
    const float c = s * v;
    const float x = c * (1.f - std::abs(std::fmod(d, 2.f) - 1.f));
    const float m = v - c;
    if (d >= 0.f && d < 1.f)      { r = c; g = x; b = 0; }
    else if (d >= 1.f && d < 2.f) { r = x; g = c; b = 0; }
    else if (d >= 2.f && d < 3.f) { r = 0; g = c; b = x; }
    else if (d >= 3.f && d < 4.f) { r = 0; g = x; b = c; }
    else if (d >= 4.f && d < 5.f) { r = x; g = 0; b = c; }
    else if (d >= 5.f && d < 6.f) { r = c; g = 0; b = x; }
    else                          { r = 0; g = 0; b = 0; }
    r += m;
    g += m;
    b += m;
}

void rgb_to_hsv(float r, float g, float b, float &h, float &s, float &v)
{
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float delta = max - min;
    if (delta > 0.f) {
        if (max == r)
            h = std::fmod((g - b) / delta, 6.f) * 60.f;
        else if (max == g)
            h = ((b - r) / delta + 2.f) * 60.f;
        else
            h = ((r - g) / delta + 4.f) * 60.f;
        s = max > 0.f ? delta / max : 0.f;
    } else {
        h = 0.f;
        s = 0.f;
    }
    v = max;
    // Bounded loops: a NaN or infinite hue stays as it is.
    if (std::isfinite(h)) {
        while (h < 0.f)
            h += 360.f;
        while (h > 360.f)
            h -= 360.f;
    }
}

void rgb_to_hsv_unwrapped(float r, float g, float b, float &h, float &s, float &v)
{
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float delta = max - min;
    if (std::abs(delta) < 0.001f)
        h = 0.f;
    else if (max == r)
        h = std::fmod((g - b) / delta, 6.f) * 60.f;
    else if (max == g)
        h = ((b - r) / delta + 2.f) * 60.f;
    else
        h = ((r - g) / delta + 4.f) * 60.f;
    s = std::abs(max) < 0.001f ? 0.f : delta / max;
    v = max;
}

float random_float_between(float low, float high)
{
    // Each call seeds its own engine from the next value of a fixed sequence.
    const uint64_t n = g_random_calls.fetch_add(1, std::memory_order_relaxed);
    uint64_t z = (n + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    std::mt19937 engine{uint32_t(z)};
    const float unit = float(engine() >> 8) * (1.f / 16777216.f);
    return unit * (high - low) + low;
}

bool is_hex_color_string(const std::string &s) { return (s.size() == 7 || s.size() == 9) && s[0] == '#'; }

bool parse_hex_color_rgba(const std::string &s, RgbaColor &out)
{
    out = RgbaColor(0.f, 0.f, 0.f, 1.f);
    if (!is_hex_color_string(s))
        return false;
    float ch[4] = {0.f, 0.f, 0.f, 1.f};
    const size_t n = s.size() == 9 ? 4 : 3;
    for (size_t i = 0; i < n; ++i) {
        const int hi = hex_digit(s[1 + 2 * i]), lo = hex_digit(s[2 + 2 * i]);
        if (hi >= 0 && lo >= 0)
            ch[i] = clamp01(float(16 * hi + lo) * inv255);
    }
    out = RgbaColor(ch[0], ch[1], ch[2], ch[3]);
    return true;
}

bool parse_hex_color_rgb(const std::string &s, RgbColor &out)
{
    RgbaColor tmp;
    if (!parse_hex_color_rgba(s, tmp))
        return false;
    out = without_alpha(tmp);
    return true;
}

bool parse_hex_color_list(const std::vector<std::string> &in, std::vector<RgbColor> &out)
{
    out.assign(in.size(), RgbColor(0.f, 0.f, 0.f));
    for (size_t i = 0; i < in.size(); ++i)
        if (!parse_hex_color_rgb(in[i], out[i]))
            return false;
    return true;
}

bool parse_hex_color_list(const std::vector<std::string> &in, std::vector<RgbaColor> &out)
{
    out.assign(in.size(), RgbaColor(0.f, 0.f, 0.f, 1.f));
    for (size_t i = 0; i < in.size(); ++i)
        if (!parse_hex_color_rgba(in[i], out[i])) {
            out[i] = RgbaColor(0.f, 0.f, 0.f, 1.f);
            return false;
        }
    return true;
}

std::string color_to_hex_string(const RgbColor &c)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "#%02X%02X%02X", unsigned(to_byte(c.r())), unsigned(to_byte(c.g())), unsigned(to_byte(c.b())));
    return buf;
}

std::string color_to_hex_string(const RgbaColor &c) { return color_to_hex_string(without_alpha(c)); }

uint32_t pack_picking_id(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) + 256u * uint32_t(g) + 65536u * uint32_t(b); }

uint8_t picking_check_byte(uint8_t r, uint8_t g, uint8_t b)
{
    uint8_t s = uint8_t(89u * r + 37u * g + b);
    uint8_t rev = 0;
    for (int i = 0; i < 8; ++i)
        if (s & (1u << i))
            rev |= uint8_t(1u << (7 - i));
    return uint8_t(rev ^ 0x55);
}

RgbaColor picking_id_to_color(uint32_t id)
{
    const uint8_t r = uint8_t(id & 0xFF), g = uint8_t((id >> 8) & 0xFF), b = uint8_t((id >> 16) & 0xFF);
    return RgbaColor(r, g, b, picking_check_byte(r, g, b));
}

} // namespace Lamvex
