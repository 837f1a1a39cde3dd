// Fuzz target for every pattern: fuzzed contours and holes (any
// orientation, self-crossing, degenerate), spacing, density, angle and
// parameters, filled and made into extrusions by each of the 30 fillers.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FillFuzzCase.hpp"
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
    FillFuzzCase c = decode_fill_case(r, pattern, flags, shift, spacing, density);
    Fill *f = c.fill.get();
    FillParams &p = c.params;
    const Surface surface(c.region);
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
