#include <benchmark/benchmark.h>

#include <cmath>

#include "core/voronoi/MedialAxis.hpp"
#include "core/voronoi/Voronoi.hpp"

using namespace Lamvex;
using namespace Lamvex::Geometry;

namespace {
// A wavy ring of `edges` boundary segments in total (outer and hole).
ExPolygon wavy_ring(int edges)
{
    const int n = edges / 2;
    ExPolygon ex;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * M_PI * i / n;
        const double r = 50e6 + 2e6 * std::sin(40. * a);
        ex.contour.points.emplace_back(coord_t(r * std::cos(a)), coord_t(r * std::sin(a)));
    }
    Polygon hole;
    for (int i = n - 1; i >= 0; --i) {
        const double a = 2. * M_PI * i / n;
        const double r = 47e6 + 2e6 * std::sin(40. * a);
        hole.points.emplace_back(coord_t(r * std::cos(a)), coord_t(r * std::sin(a)));
    }
    ex.holes.push_back(hole);
    return ex;
}
} // namespace

static void BM_VoronoiConstruct(benchmark::State &state)
{
    const ExPolygon ex = wavy_ring(int(state.range(0)));
    const Lines lines = ex.lines();
    for (auto _ : state) {
        VoronoiDiagram vd;
        vd.construct_from_lines(lines, true);
        benchmark::DoNotOptimize(vd.edges().size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lines.size()));
}
BENCHMARK(BM_VoronoiConstruct)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_VoronoiClassify(benchmark::State &state)
{
    const ExPolygon ex = wavy_ring(int(state.range(0)));
    const Lines lines = ex.lines();
    VoronoiDiagram vd;
    vd.construct_from_lines(lines, false);
    for (auto _ : state)
        classify_inside_outside(vd, lines);
}
BENCHMARK(BM_VoronoiClassify)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_MedialAxis(benchmark::State &state)
{
    const ExPolygon ex = wavy_ring(int(state.range(0)));
    for (auto _ : state) {
        ThickPolylines out;
        medial_axis(ex, 100000., 8e6, out);
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(BM_MedialAxis)->Arg(10000)->Unit(benchmark::kMillisecond);
