// All walls of a 300-layer object sliced from a real mesh (the sample block,
// stretched to 60 mm), classic and variable-width, on 1 and all threads.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "WallsBenchSupport.hpp"
#include "core/mesh/MeshSlicer.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/slicing/Layer.hpp"
#include "core/walls/LayerWalls.hpp"

using namespace Lamvex;

namespace {

constexpr size_t layer_count = 300;
constexpr double layer_height_mm = 0.2;

std::vector<ExPolygons> sliced_sample()
{
    const char *source = std::getenv("LAMVEX_SOURCE_DIR");
    const std::string path = std::string(source != nullptr ? source : ".") + "/samples/block_with_hole.stl";
    TriangleMesh mesh;
    if (!mesh.read_stl(path))
        return {};
    mesh.scale(Vector3f(1.f, 1.f, float(layer_count * layer_height_mm / mesh.bounding_box().size().z())));
    std::vector<double> zs;
    for (size_t i = 0; i < layer_count; ++i)
        zs.push_back(layer_height_mm * (double(i) + 0.5));
    return slice_mesh_ex(mesh.its, zs);
}

void object_walls(benchmark::State &state, PerimeterGeneratorType generator)
{
    static const std::vector<ExPolygons> slices = sliced_sample();
    if (slices.empty()) {
        state.SkipWithError("the sample mesh is missing (set LAMVEX_SOURCE_DIR)");
        return;
    }
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(state.range(0)));
    Bench::WallsBenchContext c(generator, true);
    const LayerContext &context = c.context;
    PrintRegion &region = c.region;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<Layer>> layers;
        for (size_t i = 0; i < slices.size(); ++i) {
            const double top = layer_height_mm * double(i + 1);
            layers.push_back(std::make_unique<Layer>(i, context, layer_height_mm, top, top - layer_height_mm / 2));
            LayerRegion *lr = layers.back()->add_region(&region);
            for (const ExPolygon &e : slices[i])
                lr->slices.emplace_back(SurfaceKind::Internal, e);
            layers.back()->make_slices();
            if (i > 0)
                layers.back()->lower_layer = layers[i - 1].get();
        }
        state.ResumeTiming();
        tbb::parallel_for(size_t(0), layers.size(), [&](size_t i) { make_perimeters(*layers[i]); });
        benchmark::DoNotOptimize(layers.back()->get_region(0)->perimeters.entities.data());
    }
}

void classic_object_walls(benchmark::State &state) { object_walls(state, pgtClassic); }
void variable_width_object_walls(benchmark::State &state) { object_walls(state, pgtArachne); }

} // namespace

BENCHMARK(classic_object_walls)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(variable_width_object_walls)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
