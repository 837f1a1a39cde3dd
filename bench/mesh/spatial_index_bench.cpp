#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/geometry/AABBTree.hpp"
#include "core/mesh/MeshSpatialIndex.hpp"

using namespace Lamvex;

namespace {
// A UV sphere of about `triangles` triangles.
const indexed_triangle_set &sphere_mesh(size_t triangles)
{
    static indexed_triangle_set its;
    static size_t made = 0;
    if (made == triangles)
        return its;
    its.clear();
    const int rings = int(std::sqrt(double(triangles) / 4.)), segs = 2 * rings;
    for (int r = 0; r <= rings; ++r) {
        const double phi = M_PI * r / rings;
        for (int s = 0; s < segs; ++s) {
            const double th = 2. * M_PI * s / segs;
            its.vertices.emplace_back(float(50. * std::sin(phi) * std::cos(th)),
                                      float(50. * std::sin(phi) * std::sin(th)), float(50. * std::cos(phi)));
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segs; ++s) {
            const int a = r * segs + s, b = r * segs + (s + 1) % segs, c = a + segs, d = b + segs;
            its.indices.emplace_back(a, c, b);
            its.indices.emplace_back(b, c, d);
        }
    made = triangles;
    return its;
}
} // namespace

static void BM_AabbBuild(benchmark::State &state)
{
    const indexed_triangle_set &its = sphere_mesh(size_t(state.range(0)));
    for (auto _ : state) {
        AabbTree t = make_triangle_aabb_tree(its.vertices, its.indices, 0.f);
        benchmark::DoNotOptimize(t.nodes.data());
    }
    state.counters["triangles"] = double(its.indices.size());
}
BENCHMARK(BM_AabbBuild)->Arg(1000000)->Unit(benchmark::kMillisecond);

static void BM_AabbRayCast(benchmark::State &state)
{
    const indexed_triangle_set &its = sphere_mesh(size_t(state.range(0)));
    const MeshSpatialIndex index(its);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> d(-1., 1.);
    std::vector<std::pair<Vector3d, Vector3d>> rays;
    for (int i = 0; i < 4096; ++i)
        rays.emplace_back(Vector3d(d(rng) * 40., d(rng) * 40., d(rng) * 40.), Vector3d(d(rng), d(rng), d(rng)));
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        const auto &r = rays[i++ & 4095];
        hits += index.cast_ray(r.first, r.second).is_hit();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_AabbRayCast)->Arg(1000000);

static void BM_AabbNearest(benchmark::State &state)
{
    const indexed_triangle_set &its = sphere_mesh(size_t(state.range(0)));
    const MeshSpatialIndex index(its);
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> d(-80., 80.);
    size_t i = 0;
    for (auto _ : state) {
        int32_t f;
        Vector3d p;
        benchmark::DoNotOptimize(index.nearest_point(Vector3d(d(rng), d(rng), d(rng)), f, p));
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_AabbNearest)->Arg(1000000);
