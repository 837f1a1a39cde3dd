#ifndef LAMVEX_CORE_UTILS_COLOR_HPP
#define LAMVEX_CORE_UTILS_COLOR_HPP

// Colours with float channels kept within [0, 1], their "#RRGGBB[AA]" text,
// HSV conversion, derivation and the picking colour code of the 3D view.

#include <cstdint>
#include <string>
#include <vector>

namespace Lamvex {

class RgbColor
{
public:
    RgbColor() = default; // white
    RgbColor(float r, float g, float b);
    RgbColor(uint8_t r, uint8_t g, uint8_t b);

    float r() const { return m_r; }
    float g() const { return m_g; }
    float b() const { return m_b; }

    RgbColor operator*(float factor) const;
    RgbColor operator+(const RgbColor &o) const;
    bool     operator<(const RgbColor &o) const;
    bool     operator>(const RgbColor &o) const;

private:
    float m_r{1.f}, m_g{1.f}, m_b{1.f};
};

class RgbaColor
{
public:
    RgbaColor() = default; // opaque white
    RgbaColor(float r, float g, float b, float a);
    RgbaColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

    float r() const { return m_r; }
    float g() const { return m_g; }
    float b() const { return m_b; }
    float a() const { return m_a; }

    // r, g, b scaled; alpha unchanged.
    RgbaColor operator*(float factor) const;
    // r, g, b summed; the result is opaque.
    RgbaColor operator+(const RgbaColor &o) const;
    // Lexicographic on r, g, b; alpha is not compared.
    bool operator<(const RgbaColor &o) const;
    bool operator>(const RgbaColor &o) const;
    // Every channel, alpha included, within 0.01.
    bool operator==(const RgbaColor &o) const;
    bool operator!=(const RgbaColor &o) const { return !(*this == o); }

private:
    float m_r{1.f}, m_g{1.f}, m_b{1.f}, m_a{1.f};
};

RgbColor  operator*(float factor, const RgbColor &c);
RgbaColor operator*(float factor, const RgbaColor &c);

RgbColor  without_alpha(const RgbaColor &c);
RgbaColor with_alpha(const RgbColor &c, float alpha = 1.f);

RgbColor  complement_color(const RgbColor &c);
RgbaColor complement_color(const RgbaColor &c);
RgbColor  interpolate_color(const RgbColor &a, const RgbColor &b, float t);
RgbaColor interpolate_color(const RgbaColor &a, const RgbaColor &b, float t);
RgbColor  scale_saturation(const RgbColor &c, float factor);
RgbaColor scale_saturation(const RgbaColor &c, float factor);
// A colour whose hue stands apart from the given one(s), with saturation and
// value drawn from [0.65, 1).
RgbColor contrasting_color(const RgbColor &c);
RgbColor contrasting_color(const RgbColor &c1, const RgbColor &c2);

void hsv_to_rgb(float h, float s, float v, float &r, float &g, float &b);
// Hue in degrees within [0, 360].
void rgb_to_hsv(float r, float g, float b, float &h, float &s, float &v);
// Hue not brought into [0, 360] (magenta gives -60).
void rgb_to_hsv_unwrapped(float r, float g, float b, float &h, float &s, float &v);
// A float from [low, high). Draws from a process-wide sequence (seeded with a
// fixed value, advanced atomically), so results differ from call to call but
// not from run to run.
float random_float_between(float low, float high);

bool is_hex_color_string(const std::string &s);
bool parse_hex_color_rgba(const std::string &s, RgbaColor &out);
bool parse_hex_color_rgb(const std::string &s, RgbColor &out);
bool parse_hex_color_list(const std::vector<std::string> &in, std::vector<RgbColor> &out);
bool parse_hex_color_list(const std::vector<std::string> &in, std::vector<RgbaColor> &out);
std::string color_to_hex_string(const RgbColor &c);
std::string color_to_hex_string(const RgbaColor &c); // alpha not written

uint32_t  pack_picking_id(uint8_t r, uint8_t g, uint8_t b);
uint8_t   picking_check_byte(uint8_t r, uint8_t g, uint8_t b);
RgbaColor picking_id_to_color(uint32_t id);

} // namespace Lamvex

#endif
