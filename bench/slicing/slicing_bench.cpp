#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/utils/Numeric.hpp"

using namespace Lamvex;

namespace {

// A wall loop of `n` points on a 20 mm circle, as one path.
ExtrusionLoop circle_loop(int n)
{
    ExtrusionPath p(ExtrusionKind::OuterWall, 0.05, 0.45f, 0.2f);
    for (int i = 0; i <= n; ++i) {
        const double a = 2. * PI * (i % n) / n;
        p.polyline.points.emplace_back(scaled<coord_t>(20. * std::cos(a)), scaled<coord_t>(20. * std::sin(a)));
    }
    return ExtrusionLoop(std::move(p));
}

// `count` short infill paths scattered over a 200 mm square.
ExtrusionEntityCollection scattered_paths(size_t count)
{
    std::mt19937_64 rng(424242);
    std::uniform_int_distribution<coord_t> pos(0, scaled<coord_t>(200.));
    std::uniform_int_distribution<coord_t> step(-scaled<coord_t>(3.), scaled<coord_t>(3.));
    ExtrusionEntityCollection out;
    for (size_t i = 0; i < count; ++i) {
        ExtrusionPath p(ExtrusionKind::SparseInfill, 0.05, 0.45f, 0.2f);
        const Point a(pos(rng), pos(rng));
        p.polyline = Polyline{a, Point(a.x + step(rng), a.y + step(rng))};
        out.append(std::move(p));
    }
    return out;
}

void BM_LoopIsSmooth(benchmark::State &state)
{
    const ExtrusionLoop loop = circle_loop(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(loop.is_smooth(30. * PI / 180., 0.4));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoopIsSmooth)->Arg(256)->Arg(4096);

void BM_LoopStartAtPoint(benchmark::State &state)
{
    const ExtrusionLoop loop = circle_loop(int(state.range(0)));
    const Point seam(scaled<coord_t>(3.), scaled<coord_t>(25.));
    for (auto _ : state) {
        ExtrusionLoop copy = loop;
        copy.start_at_point(seam, true, scaled<double>(0.001));
        benchmark::DoNotOptimize(copy.paths.data());
    }
}
BENCHMARK(BM_LoopStartAtPoint)->Arg(256)->Arg(4096);

void BM_SlopedLoop(benchmark::State &state)
{
    const ExtrusionLoop loop = circle_loop(512);
    for (auto _ : state) {
        ExtrusionLoopSloped sloped(loop.paths, scaled<double>(0.2), 20., scaled<double>(1.), 0.3);
        benchmark::DoNotOptimize(sloped.starts.data());
    }
}
BENCHMARK(BM_SlopedLoop);

void BM_ChainedFrom(benchmark::State &state)
{
    const ExtrusionEntityCollection paths = scattered_paths(size_t(state.range(0)));
    const Point start(0, 0);
    for (auto _ : state) {
        ExtrusionEntityCollection chained = ExtrusionEntityCollection::chained_from(paths.entities, &start);
        benchmark::DoNotOptimize(chained.entities.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChainedFrom)->Arg(1000)->Arg(20000);

void BM_CollectionFlatten(benchmark::State &state)
{
    ExtrusionEntityCollection nested;
    for (int i = 0; i < 100; ++i)
        nested.append(scattered_paths(100));
    for (auto _ : state) {
        ExtrusionEntityCollection flat = nested.flatten();
        benchmark::DoNotOptimize(flat.entities.data());
    }
}
BENCHMARK(BM_CollectionFlatten);

} // namespace
