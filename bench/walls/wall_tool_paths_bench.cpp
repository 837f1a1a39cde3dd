#include <benchmark/benchmark.h>

#include <cmath>

#include "core/walls/arachne/WallOrder.hpp"
#include "core/walls/arachne/WallToolPaths.hpp"

using namespace Lamvex;
using namespace Lamvex::Arachne;

namespace {

// A wavy outline of 500 vertices, about 60 mm across, with 40 round holes of 12 vertices in a grid.
Polygons outline_with_holes()
{
    Polygons out;
    Polygon contour;
    const int n = 500;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * M_PI * i / n;
        const double r = 30e6 + 1.5e6 * std::sin(12. * a);
        contour.points.emplace_back(coord_t(r * std::cos(a)), coord_t(r * std::sin(a)));
    }
    out.push_back(contour);
    for (int gx = 0; gx < 8; ++gx)
        for (int gy = 0; gy < 5; ++gy) {
            const double cx = -17.5e6 + gx * 5e6, cy = -10e6 + gy * 5e6;
            Polygon hole;
            for (int i = 11; i >= 0; --i) {
                const double a = 2. * M_PI * i / 12;
                hole.points.emplace_back(coord_t(cx + 1.2e6 * std::cos(a)), coord_t(cy + 1.2e6 * std::sin(a)));
            }
            out.push_back(hole);
        }
    return out;
}

void BM_WallToolPaths(benchmark::State &state)
{
    const Polygons outline = outline_with_holes();
    const size_t walls = size_t(state.range(0));
    for (auto _ : state) {
        WallToolPaths generator(outline, 450000, 450000, walls, 0, 0.2, WallToolPathSettings{});
        benchmark::DoNotOptimize(generator.tool_paths().size());
    }
}
BENCHMARK(BM_WallToolPaths)->Arg(1)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_OrderWalls(benchmark::State &state)
{
    WallToolPaths generator(outline_with_holes(), 450000, 450000, 3, 0, 0.2, WallToolPathSettings{});
    const VariableWidthLines lines = generator.tool_paths();
    for (auto _ : state)
        benchmark::DoNotOptimize(order_variable_width_walls(lines, wsInnerOuterInner, 1, 450000, 450000).size());
}
BENCHMARK(BM_OrderWalls)->Unit(benchmark::kMillisecond);

} // namespace
