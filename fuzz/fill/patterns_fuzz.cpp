// Fuzz target for every pattern: fuzzed contours and holes (any
// orientation, self-crossing, degenerate), spacing, density, angle and
// parameters, filled and made into extrusions by each of the 30 fillers.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzReader.hpp"
#include "core/fill/Fill.hpp"
#include "core/utils/Exception.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Lamvex;
    FuzzReader r{data, size};
    const int pattern = r.get<uint8_t>() % fill_pattern_count;
    const uint8_t flags = r.get<uint8_t>();
    const int shift = r.get<uint8_t>() % 16; // coordinate magnitude
    const double spacing = 0.2 + double(r.get<uint8_t>()) / 64.;
    const float density = float(r.get<uint8_t>()) / 200.f + 0.02f; // 0.02 .. 1.295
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
    p.variable_width = (flags & 1) != 0;
    p.flow = Flow(float(spacing) + 0.1f, 0.2f, 0.4f);
    p.extrusion_role = ExtrusionKind::SparseInfill;
    try {
        ExtrusionEntitiesPtr out;
        f->make_extrusions(&surface, p, out);
        for (ExtrusionEntity *e : out)
            delete e;
    } catch (const InfillFailedException &) {
        // A region too large for its spacing is reported, not crashed on.
    } catch (const FlowError &) {
        // A pattern may stretch the spacing beyond what the flow can take.
    }
    return 0;
}
