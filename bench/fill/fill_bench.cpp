// Filling one 100 mm region with a hole, per pattern and density.

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/fill/Fill.hpp"

namespace {

using namespace Lamvex;

Polygon circle(double cx, double cy, double r, int n)
{
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * 3.141592653589793 * i / n;
        p.points.emplace_back(scaled(cx + r * std::cos(a)), scaled(cy + r * std::sin(a)));
    }
    return p;
}

void BM_fill_surface(benchmark::State &state)
{
    const int pattern = int(state.range(0));
    const float density = float(state.range(1)) / 100.f;
    ExPolygon region(circle(0, 0, 50, 360));
    Polygon hole = circle(10, 0, 15, 120);
    hole.reverse();
    region.holes.push_back(hole);
    const Surface surface(region);
    FillParams params;
    params.density = density;
    params.pattern = pattern;
    params.anchor_length = 1.f;
    params.anchor_length_max = 10.f;
    size_t lines = 0;
    for (auto _ : state) {
        const std::unique_ptr<Fill> f = Fill::create_by_pattern(pattern);
        f->spacing = 0.45;
        f->angle = 0.7853982f;
        f->layer_index = 7;
        f->z = 1.6;
        f->bounding_box = region.contour.bounding_box();
        const Polylines out = f->fill_surface(&surface, params);
        lines = out.size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["polylines"] = double(lines);
}

// Rectilinear, monotonic, grid, cubic, gyroid, cross-hatch, concentric at 15 % and solid.
BENCHMARK(BM_fill_surface)
    ->ArgsProduct({{ipRectilinear, ipMonotonic, ipGrid, ipCubic, ipGyroid, ipCrossHatch, ipConcentric}, {15, 100}})
    ->Unit(benchmark::kMillisecond);

} // namespace
