// The width-aware elephant-foot compensation and region expansion on
// first-layer-like outlines: a plate of rounded islands with holes and thin
// ribs, and bridges grown into the infill around them.

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/slicing/ElephantFoot.hpp"
#include "core/slicing/RegionExpansion.hpp"
#include "core/utils/Numeric.hpp"

using namespace Lamvex;

namespace {

coord_t mm(double v) { return coord_t(std::llround(v / SCALE_UNIT_MM())); }

Polygon circle(double cx, double cy, double r, int n)
{
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * PI * i / n;
        p.points.emplace_back(mm(cx + r * std::cos(a)), mm(cy + r * std::sin(a)));
    }
    return p;
}

// `count` x `count` discs of 8 mm radius with a 7.4 mm hole each: 0.6 mm walls.
ExPolygons ring_plate(int count)
{
    ExPolygons out;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j) {
            ExPolygon ex(circle(20. * i, 20. * j, 8., 200));
            Polygon h = circle(20. * i + 0.3, 20. * j, 4. + 0.5 * (i % 3), 120);
            h.make_clockwise();
            ex.holes.push_back(std::move(h));
            out.push_back(std::move(ex));
        }
    return out;
}

void BM_ElephantFoot(benchmark::State &state)
{
    const ExPolygons plate = ring_plate(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(compensate_elephant_foot(plate, 0.9, 0.2));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(plate.size()));
}
BENCHMARK(BM_ElephantFoot)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_RegionExpansion(benchmark::State &state)
{
    const int count = int(state.range(0));
    ExPolygons sources, boundaries;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j) {
            sources.emplace_back(circle(20. * i, 20. * j, 3., 64));
            ExPolygon ring(circle(20. * i, 20. * j, 9., 128));
            Polygon h = circle(20. * i, 20. * j, 3., 64);
            h.make_clockwise();
            ring.holes.push_back(std::move(h));
            boundaries.push_back(std::move(ring));
        }
    const ExpansionParams params = make_expansion_params(float(mm(1.5)), float(mm(0.25)), 5);
    for (auto _ : state) {
        ExPolygons src = sources;
        benchmark::DoNotOptimize(
            merge_expansions_into_sources(std::move(src), grow_seeds(sources, boundaries, params)));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sources.size()));
}
BENCHMARK(BM_RegionExpansion)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
