// Fuzz target for the rectilinear family: fuzzed contours and holes (any
// orientation, self-crossing, degenerate), spacing, density, angle and
// parameters, filled by the single-line, monotonic and multi-line engines.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzReader.hpp"
#include "core/fill/Fill.hpp"
#include "core/utils/Exception.hpp"

namespace {

// Patterns of the rectilinear family and their line-set variants.
constexpr int patterns[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 13, 18, 19, 28};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Lamvex;
    FuzzReader r{data, size};
    const int pattern = patterns[r.get<uint8_t>() % (sizeof(patterns) / sizeof(patterns[0]))];
    const uint8_t flags = r.get<uint8_t>();
    const int shift = r.get<uint8_t>() % 24; // coordinate magnitude
    const double spacing = 0.05 + double(r.get<uint8_t>()) / 64.;
    const float density = float(r.get<uint8_t>()) / 200.f; // 0 .. 1.275
    const float angle = float(r.get<int16_t>()) / 4096.f;
    const uint8_t rings = uint8_t(1 + r.get<uint8_t>() % 4);
    ExPolygon region;
    for (uint8_t k = 0; k < rings && r.n > 0; ++k) {
        Polygon poly;
        const uint8_t count = r.get<uint8_t>() % 32;
        for (uint8_t i = 0; i < count && r.n > 0; ++i) {
            const int64_t x = int64_t(r.get<int16_t>()) * (int64_t(1) << shift);
            const int64_t y = int64_t(r.get<int16_t>()) * (int64_t(1) << shift);
            poly.points.emplace_back(x, y);
        }
        if (k == 0)
            region.contour = poly;
        else
            region.holes.push_back(poly);
    }
    const std::unique_ptr<Fill> f = Fill::create_by_pattern(pattern);
    f->spacing = spacing;
    f->angle = angle;
    f->z = double(flags) * 0.1;
    f->layer_index = flags & 7;
    if (flags & 8)
        f->bounding_box = region.contour.bounding_box();
    FillParams p;
    p.density = density;
    p.pattern = pattern;
    p.multiline = 1 + (flags >> 4) % 3;
    p.monotonic = (flags & 64) != 0;
    p.anchor_length = float(flags & 3);
    p.anchor_length_max = float((flags >> 2) & 3) * 2.f;
    p.keep_spacing = (flags & 128) != 0;
    p.even_lines = (flags & 32) != 0;
    p.even_lines_max_spacing = float(spacing) * 3.f;
    const Surface surface(region);
    try {
        const Polylines lines = f->fill_surface(&surface, p);
        for (const Polyline &pl : lines)
            if (pl.points.size() < 2)
                std::abort();
    } catch (const InfillFailedException &) {
        // A region the scan lines cannot cut is reported, not crashed on.
    }
    return 0;
}
