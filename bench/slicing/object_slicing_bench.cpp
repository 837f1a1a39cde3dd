// The object slice step on a dense sphere (about a million triangles, 0.2 mm
// layers), alone and with two modifiers, on one thread and on all.

#include <benchmark/benchmark.h>

#include <tbb/task_arena.h>

#include "core/model/Model.hpp"
#include "core/slicing/ObjectSlicing.hpp"

using namespace Lamvex;

namespace {

// Facet angle giving roughly a million triangles on the sphere.
constexpr double dense_sphere_facet_angle = 0.0063;
constexpr double sphere_radius_mm = 25.;

struct Setup
{
    PrintConfig print;
    PrintObjectConfig object;
    PrintRegionConfig region;
    Model model;
    ModelObject *obj = nullptr;
    ObjectSlicingParams params;
    PrintObjectRegions plan;

    explicit Setup(int modifiers)
    {
        print.nozzle_diameter.values = {0.4};
        object.layer_height.value = 0.2;
        object.elefant_foot_compensation.value = 0;
        obj = model.add_object();
        obj->add_instance();
        indexed_triangle_set sphere = its_make_sphere(sphere_radius_mm, dense_sphere_facet_angle);
        for (Vector3f &v : sphere.vertices)
            v.z() += float(sphere_radius_mm);
        obj->add_volume(TriangleMesh(std::move(sphere)), VolumeKind::NormalPart, false);
        for (int m = 0; m < modifiers; ++m) {
            indexed_triangle_set box = its_make_cube(20, 20, 20);
            for (Vector3f &v : box.vertices)
                v += Vector3f(float(-20 + 15 * m), -10.f, float(5 + 15 * m));
            ModelVolume *mv = obj->add_volume(TriangleMesh(std::move(box)), VolumeKind::ModifierPart, false);
            mv->config.set("wall_loops", 3 + m);
        }
        params = make_object_slicing_params(print, object, 2 * sphere_radius_mm, {1});
        plan = build_object_regions(*obj, region);
    }
    size_t run() const
    {
        ObjectSlicingInput in;
        in.model_object = obj;
        in.regions = &plan;
        in.slicing_params = &params;
        in.context.object_config = &object;
        in.context.print_config = &print;
        return slice_object(in).layers.size();
    }
};

void BM_SliceObject(benchmark::State &state)
{
    const Setup setup(int(state.range(0)));
    const int threads = state.range(1) == 0 ? tbb::this_task_arena::max_concurrency() : int(state.range(1));
    tbb::task_arena arena(threads);
    for (auto _ : state)
        benchmark::DoNotOptimize(arena.execute([&] { return setup.run(); }));
    state.counters["threads"] = threads;
}

} // namespace

// (modifiers, threads; 0 = all)
BENCHMARK(BM_SliceObject)->Args({0, 1})->Args({0, 0})->Args({2, 1})->Args({2, 0})->Unit(benchmark::kMillisecond);
