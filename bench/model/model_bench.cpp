// Copying a model (what print apply and undo snapshots do on every change)
// must not copy meshes; the object boxes are cached; a split walks the mesh once.

#include "core/model/Model.hpp"

#include <benchmark/benchmark.h>

using namespace Lamvex;

namespace {

// A model of `objects` spheres of about `facets` facets, two instances each.
Model sphere_model(int objects, double angular_step)
{
    Model model;
    for (int i = 0; i < objects; ++i) {
        ModelObject *o = model.add_object("sphere", "", TriangleMesh(its_make_sphere(10., angular_step)));
        o->add_instance()->set_offset(Vector3d(30. * i, 0., 10.));
        o->add_instance()->set_offset(Vector3d(30. * i, 30., 10.));
    }
    return model;
}

void BM_CopyModel(benchmark::State &state)
{
    const Model model = sphere_model(int(state.range(0)), 0.05);
    for (auto _ : state) {
        Model copy(model);
        benchmark::DoNotOptimize(copy.objects.data());
    }
    state.counters["facets"] = double(model.objects.front()->facets_count()) * double(state.range(0));
}
BENCHMARK(BM_CopyModel)->Arg(1)->Arg(50);

void BM_ExactBoxesAfterMove(benchmark::State &state)
{
    Model model = sphere_model(10, 0.05);
    for (auto _ : state) {
        for (ModelObject *o : model.objects) {
            o->translate_instances(Vector3d(0.1, 0., 0.));
            benchmark::DoNotOptimize(o->bounding_box_exact());
        }
    }
}
BENCHMARK(BM_ExactBoxesAfterMove);

void BM_SplitShells(benchmark::State &state)
{
    TriangleMesh shells;
    for (int i = 0; i < state.range(0); ++i) {
        indexed_triangle_set s = its_make_sphere(2., 0.2);
        for (Vector3f &v : s.vertices)
            v.x() += 6.f * float(i);
        shells.merge(TriangleMesh(std::move(s)));
    }
    for (auto _ : state) {
        Model model;
        ModelObject *o = model.add_object("shells", "", shells);
        o->add_instance();
        ModelObjectPtrs parts;
        o->split(&parts);
        benchmark::DoNotOptimize(parts.size());
    }
}
BENCHMARK(BM_SplitShells)->Arg(10)->Arg(100);

} // namespace
