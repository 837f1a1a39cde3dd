#ifndef LAMVEX_FUZZ_FILL_FILLFUZZCASE_HPP
#define LAMVEX_FUZZ_FILL_FILLFUZZCASE_HPP

// A region and a filler with its parameters, decoded from a fuzzer's input
// after the numbers the fill targets choose differently (pattern, flags,
// coordinate magnitude, spacing, density).

#include <cstdint>
#include <memory>

#include "FuzzReader.hpp"
#include "core/fill/Fill.hpp"

struct FillFuzzCase
{
    Lamvex::ExPolygon region;
    std::unique_ptr<Lamvex::Fill> fill;
    Lamvex::FillParams params;
};

// Reads the angle, then up to four rings (the first is the contour) of up to
// 31 points each scaled by 2^shift, and sets the filler and its parameters
// from the flags.
inline FillFuzzCase decode_fill_case(FuzzReader &r, int pattern, uint8_t flags, int shift, double spacing,
                                     float density)
{
    using namespace Lamvex;
    FillFuzzCase c;
    const float angle = float(r.get<int16_t>()) / 4096.f;
    const uint8_t rings = uint8_t(1 + r.get<uint8_t>() % 4);
    for (uint8_t k = 0; k < rings && r.n > 0; ++k) {
        Polygon poly;
        const uint8_t count = r.get<uint8_t>() % 32;
        for (uint8_t i = 0; i < count && r.n > 0; ++i) {
            const int64_t x = int64_t(r.get<int16_t>()) * (int64_t(1) << shift);
            const int64_t y = int64_t(r.get<int16_t>()) * (int64_t(1) << shift);
            poly.points.emplace_back(x, y);
        }
        if (k == 0)
            c.region.contour = poly;
        else
            c.region.holes.push_back(poly);
    }
    c.fill = Fill::create_by_pattern(pattern);
    c.fill->spacing = spacing;
    c.fill->angle = angle;
    c.fill->z = double(flags) * 0.1;
    c.fill->layer_index = flags & 7;
    if (flags & 8)
        c.fill->bounding_box = c.region.contour.bounding_box();
    FillParams &p = c.params;
    p.density = density;
    p.pattern = pattern;
    p.multiline = 1 + (flags >> 4) % 3;
    p.monotonic = (flags & 64) != 0;
    p.anchor_length = float(flags & 3);
    p.anchor_length_max = float((flags >> 2) & 3) * 2.f;
    p.keep_spacing = (flags & 128) != 0;
    p.even_lines = (flags & 32) != 0;
    p.even_lines_max_spacing = float(spacing) * 3.f;
    return c;
}

#endif
