#include <benchmark/benchmark.h>

#include <cmath>

#include "core/geometry/ExPolygon.hpp"
#include "core/voronoi/VoronoiOffset.hpp"

using namespace Lamvex;
using namespace Lamvex::Geometry;

namespace {
// A wavy disc of `n` boundary segments, radius about 50 mm.
ExPolygon wavy_disc(int n)
{
    ExPolygon ex;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * M_PI * i / n;
        const double r = 50e6 + 2e6 * std::sin(40. * a);
        ex.contour.points.emplace_back(coord_t(r * std::cos(a)), coord_t(r * std::sin(a)));
    }
    return ex;
}
} // namespace

// Classification, distances and tracing on a built diagram (the offset
// classifies again on every call); +-1 mm with a 0.01 mm chord error.
static void BM_OffsetByVoronoi(benchmark::State &state)
{
    const ExPolygon ex = wavy_disc(int(state.range(0)));
    const Lines lines = ex.lines();
    VoronoiDiagram vd;
    vd.construct_from_lines(lines, true);
    const double delta = state.range(1) ? 1e6 : -1e6;
    for (auto _ : state) {
        Polygons out = offset_by_voronoi(vd, lines, delta, 1e4);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lines.size()));
}
BENCHMARK(BM_OffsetByVoronoi)->Args({10000, 1})->Args({10000, 0})->Unit(benchmark::kMillisecond);

static void BM_SkeletonByAngle(benchmark::State &state)
{
    const ExPolygon ex = wavy_disc(int(state.range(0)));
    const Lines lines = ex.lines();
    VoronoiDiagram vd;
    vd.construct_from_lines(lines, true);
    for (auto _ : state) {
        EdgePoints pts = skeleton_edges_by_angle(vd, lines, 0.5);
        benchmark::DoNotOptimize(pts.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lines.size()));
}
BENCHMARK(BM_SkeletonByAngle)->Arg(10000)->Unit(benchmark::kMillisecond);
