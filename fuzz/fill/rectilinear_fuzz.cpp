// Fuzz target for the rectilinear family: fuzzed contours and holes (any
// orientation, self-crossing, degenerate), spacing, density, angle and
// parameters, filled by the single-line, monotonic and multi-line engines.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FillFuzzCase.hpp"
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
    FillFuzzCase c = decode_fill_case(r, pattern, flags, shift, spacing, density);
    Fill *f = c.fill.get();
    FillParams &p = c.params;
    const Surface surface(c.region);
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
