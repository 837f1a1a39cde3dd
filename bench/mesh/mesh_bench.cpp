// Loading and repairing a large STL, and slicing a large mesh into regions.

#include "core/mesh/MeshSlicer.hpp"
#include "core/mesh/TriangleMesh.hpp"

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace Lamvex;

namespace {

// A sphere of radius 50 mm with about a million facets (2n(m - 1), n = 2m).
const indexed_triangle_set &million_facet_sphere()
{
    static const indexed_triangle_set its = its_make_sphere(50., M_PI / 500.);
    return its;
}

const std::string &million_facet_stl()
{
    static const std::string path = [] {
        std::string p = "/tmp/lamvex_bench_mesh_" + std::to_string(::getpid()) + ".stl";
        its_write_stl_binary(million_facet_sphere(), p);
        return p;
    }();
    return path;
}

struct RemoveFile
{
    ~RemoveFile() { std::remove(million_facet_stl().c_str()); }
};

void BM_LoadAndRepairStl(benchmark::State &state)
{
    const std::string &path = million_facet_stl();
    static RemoveFile cleanup;
    for (auto _ : state) {
        TriangleMesh m;
        bool ok = m.read_stl(path, state.range(0) != 0);
        if (!ok)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(m.stats.volume);
    }
    state.counters["facets"] = double(million_facet_sphere().indices.size());
}
BENCHMARK(BM_LoadAndRepairStl)->Arg(1)->Arg(0)->ArgName("repair")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SliceMeshEx(benchmark::State &state)
{
    const indexed_triangle_set &its = million_facet_sphere();
    std::vector<float> zs;
    for (float z = -50.f + 0.1f; z < 50.f; z += 0.2f)
        zs.push_back(z);
    tbb::task_arena arena(int(state.range(0)));
    for (auto _ : state) {
        std::vector<ExPolygons> out;
        arena.execute([&] { out = slice_mesh_ex(its, zs, SliceMeshExParams()); });
        benchmark::DoNotOptimize(out);
    }
    state.counters["facets"] = double(its.indices.size());
    state.counters["layers"] = double(zs.size());
}
BENCHMARK(BM_SliceMeshEx)->Arg(1)->Arg(15)->ArgName("threads")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
