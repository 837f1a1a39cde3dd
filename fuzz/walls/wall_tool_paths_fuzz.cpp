// Fuzz target for the variable-width wall generator: arbitrary polygon sets
// (self-intersecting, degenerate, repeated points, any magnitude up to far
// beyond the Voronoi builder's range), wall counts and bead widths, followed
// by the printing order of the walls.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzReader.hpp"
#include "core/walls/arachne/WallOrder.hpp"
#include "core/walls/arachne/WallToolPaths.hpp"

namespace {

// Bounds that keep one input fast: polygons and points per polygon.
constexpr int max_polygons = 8;
constexpr int max_points = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Lamvex;
    using namespace Lamvex::Arachne;
    FuzzReader r{data, size};
    const size_t walls = r.get<uint8_t>() % 6;
    const coord_t outer_width = 100000 + coord_t(r.get<uint8_t>()) * 4000;
    const coord_t inner_width = 1 + coord_t(r.get<uint8_t>()) * 4000;
    const int shift = r.get<uint8_t>() % 40;
    const int npolygons = r.get<uint8_t>() % max_polygons;
    Polygons outline;
    for (int i = 0; i < npolygons && r.n > 0; ++i) {
        const int count = r.get<uint8_t>() % max_points;
        Polygon p;
        for (int j = 0; j < count && r.n > 0; ++j) {
            const int64_t x = int64_t(r.get<int16_t>()) * (int64_t(1) << shift);
            const int64_t y = int64_t(r.get<int16_t>()) * (int64_t(1) << shift);
            p.points.emplace_back(x, y);
        }
        outline.push_back(std::move(p));
    }
    WallToolPathSettings settings;
    settings.distribution_count = int32_t(r.get<uint8_t>() % 4);
    settings.top_or_bottom_layer = (r.get<uint8_t>() & 1) != 0;
    WallToolPaths generator(outline, outer_width, inner_width, walls, 0, 0.2, settings);
    const VariableWidthLines &lines = generator.tool_paths();
    generator.inner_outline();
    order_variable_width_walls(lines, wsInnerOuterInner, 1, outer_width, inner_width);
    return 0;
}
