#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/clipping/ClipperUtils.hpp"

using namespace Lamvex;

namespace {

// 10,000 random star-shaped polygons scattered over a 200 mm square.
Polygons random_polygons(size_t count)
{
    std::mt19937_64 rng(12345);
    std::uniform_int_distribution<coord_t> pos(0, 200000000);
    std::uniform_int_distribution<coord_t> rad(500000, 3000000);
    std::uniform_int_distribution<int> corners(5, 12);
    Polygons out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const coord_t cx = pos(rng), cy = pos(rng);
        const int n = corners(rng);
        Polygon p;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * k / n;
            const double r = double(rad(rng));
            p.points.emplace_back(cx + coord_t(r * std::cos(a)), cy + coord_t(r * std::sin(a)));
        }
        out.push_back(std::move(p));
    }
    return out;
}

// A 100 mm plate with a grid of 40 x 40 round holes.
ExPolygons region_with_holes()
{
    ExPolygon r(Polygon { { 0, 0 }, { 100000000, 0 }, { 100000000, 100000000 }, { 0, 100000000 } });
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            Polygon hole;
            const double cx = 1250000 + i * 2500000., cy = 1250000 + j * 2500000.;
            for (int k = 0; k < 32; ++k) {
                const double a = -2 * M_PI * k / 32;
                hole.points.emplace_back(coord_t(cx + 800000 * std::cos(a)), coord_t(cy + 800000 * std::sin(a)));
            }
            r.holes.push_back(std::move(hole));
        }
    return { r };
}

void BM_UnionOf10000RandomPolygons(benchmark::State &state)
{
    const Polygons polys = random_polygons(10000);
    for (auto _ : state) {
        Polygons u = polygons_union(polys);
        benchmark::DoNotOptimize(u);
    }
}
BENCHMARK(BM_UnionOf10000RandomPolygons)->Unit(benchmark::kMillisecond);

void BM_UnionOf10000RandomPolygonsToRegions(benchmark::State &state)
{
    const Polygons polys = random_polygons(10000);
    for (auto _ : state) {
        ExPolygons u = expolygons_union(polys);
        benchmark::DoNotOptimize(u);
    }
}
BENCHMARK(BM_UnionOf10000RandomPolygonsToRegions)->Unit(benchmark::kMillisecond);

void BM_OffsetRegionWithManyHoles(benchmark::State &state)
{
    const ExPolygons region = region_with_holes();
    const float delta = float(state.range(0)) * 1000.f;
    for (auto _ : state) {
        ExPolygons out = expolygons_offset(region, delta, ClipperLib::jtMiter, 3.);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_OffsetRegionWithManyHoles)->Arg(-200)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_OffsetRegionWithManyHolesRound(benchmark::State &state)
{
    const ExPolygons region = region_with_holes();
    for (auto _ : state) {
        ExPolygons out = expolygons_offset(region, -200000.f, ClipperLib::jtRound, 5000.);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_OffsetRegionWithManyHolesRound)->Unit(benchmark::kMillisecond);

// A star-like polygon of `n` vertices around the origin whose radii jump at
// random between 80 and 100 mm. Two such polygons cross each other all round,
// and every scanline meets a number of edges that grows with `n`.
Polygon jagged_star(size_t n, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<coord_t> rad(80000000, 100000000);
    Polygon p;
    p.points.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        const double a = 2 * M_PI * double(k) / double(n);
        const double r = double(rad(rng));
        p.points.emplace_back(coord_t(r * std::cos(a)), coord_t(r * std::sin(a)));
    }
    return p;
}

void BM_IntersectionOfJaggedPolygons(benchmark::State &state)
{
    const size_t n = size_t(state.range(0));
    const Polygons a{jagged_star(n, 1)};
    const Polygons b{jagged_star(n, 2)};
    for (auto _ : state) {
        Polygons out = polygons_intersection(a, b);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_IntersectionOfJaggedPolygons)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
