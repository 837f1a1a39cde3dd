#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <tbb/global_control.h>

#include "HandSlicedPrint.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintApply.hpp"
#include "core/slicing/SurfaceClipping.hpp"
#include "core/utils/Numeric.hpp"

using namespace Lamvex;

namespace {

// A 40 mm disc with a square hole that widens, shrinks and wanders with z,
// so that every layer has top, bottom and overhang areas.
ExPolygon layer_shape(size_t i)
{
    constexpr int points = 180;
    Polygon outer;
    const double r = 20. + 4. * std::sin(double(i) * 0.05);
    for (int k = 0; k < points; ++k) {
        const double a = 2. * PI * k / points;
        outer.points.emplace_back(scaled(r * std::cos(a)), scaled(r * std::sin(a)));
    }
    ExPolygon shape(outer);
    const double h = 3. + 2. * std::sin(double(i) * 0.13);
    const double cx = 5. * std::cos(double(i) * 0.02);
    shape.holes.push_back(Polygon{Point(scaled(cx - h), scaled(-h)), Point(scaled(cx - h), scaled(h)),
                                  Point(scaled(cx + h), scaled(h)), Point(scaled(cx + h), scaled(-h))});
    return shape;
}

std::unique_ptr<Print> make_print(size_t layers)
{
    return Bench::hand_sliced_print(layers, layer_shape, Vector3d(40, 40, 40));
}

// The object steps from slicing to infill on a 400-layer object.
void BM_ObjectStepsToInfill(benchmark::State &state)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto print = make_print(400);
        state.ResumeTiming();
        print->process();
        benchmark::DoNotOptimize(print->get_object(0)->layer_count());
    }
}
BENCHMARK(BM_ObjectStepsToInfill)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A 30 mm sphere (about 265 thousand triangles) through the real slicing,
// wall and infill steps.
void BM_SphereFullObjectPipeline(benchmark::State &state)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(state.range(0)));
    const TriangleMesh sphere(its_make_sphere(15., 2. * PI / 360. * 0.7));
    for (auto _ : state) {
        state.PauseTiming();
        auto print = std::make_unique<Print>();
        ModelObject *mo = print->model().add_object("sphere", "", sphere);
        if (mo->instances.empty())
            mo->add_instance();
        print->add_object(mo);
        state.ResumeTiming();
        print->process();
        benchmark::DoNotOptimize(print->get_object(0)->layer_count());
    }
    state.counters["triangles"] = double(sphere.its.indices.size());
}
BENCHMARK(BM_SphereFullObjectPipeline)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A model of two 20 mm spheres, placed apart.
Model two_spheres()
{
    Model model;
    const TriangleMesh sphere(its_make_sphere(10., 2. * PI / 360. * 2.));
    for (int i = 0; i < 2; ++i) {
        ModelObject *mo = model.add_object("sphere", "", sphere);
        if (mo->instances.empty())
            mo->add_instance();
        mo->instances.front()->set_offset(Vector3d(60. + 40. * i, 100., 10.));
    }
    return model;
}

// What every change cost while the apply rebuilt the print: a new print,
// applied and processed from nothing.
void BM_ApplyAndProcessFromNothing(benchmark::State &state)
{
    const Model model = two_spheres();
    const DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    for (auto _ : state) {
        Print print;
        apply_model_to_print(print, model, config);
        print.process();
        benchmark::DoNotOptimize(print.get_object(0)->layer_count());
    }
}
BENCHMARK(BM_ApplyAndProcessFromNothing)->Unit(benchmark::kMillisecond);

// A speed change applied to a processed print, then processed again: only
// the G-code is left to redo.
void BM_ReapplySpeedChangeAndProcess(benchmark::State &state)
{
    const Model model = two_spheres();
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    Print print;
    apply_model_to_print(print, model, config);
    print.process();
    int speed = 100;
    for (auto _ : state) {
        speed = speed == 100 ? 120 : 100;
        config.set_deserialize_strict("travel_speed", std::to_string(speed));
        apply_model_to_print(print, model, config);
        print.process();
        benchmark::DoNotOptimize(print.get_object(0)->layer_count());
    }
}
BENCHMARK(BM_ReapplySpeedChangeAndProcess)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Four copies of one 20 mm sphere: sharing their mesh (range 1), so that one
// is sliced and the others print its layers, or each with a mesh of its own
// (range 0), so that each is sliced.
void BM_FourCopiesApplyAndProcess(benchmark::State &state)
{
    const bool shared = state.range(0) != 0;
    Model model;
    const TriangleMesh sphere(its_make_sphere(10., 2. * PI / 360. * 2.));
    for (int i = 0; i < 4; ++i) {
        ModelObject *mo =
            i == 0 || !shared ? model.add_object("sphere", "", sphere) : model.add_object(*model.objects.front());
        if (mo->instances.empty())
            mo->add_instance();
        mo->instances.front()->set_offset(Vector3d(40. + 35. * i, 100., 10.));
    }
    const DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    for (auto _ : state) {
        Print print;
        apply_model_to_print(print, model, config);
        print.process();
        benchmark::DoNotOptimize(print.get_object(3)->layer_count());
    }
}
BENCHMARK(BM_FourCopiesApplyAndProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
