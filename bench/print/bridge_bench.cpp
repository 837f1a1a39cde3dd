#include <benchmark/benchmark.h>

#include <memory>
#include <tbb/global_control.h>

#include "HandSlicedPrint.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/print/Print.hpp"
#include "core/slicing/SurfaceClipping.hpp"

using namespace Lamvex;

namespace {

constexpr size_t layers_per_step = 10;

// A staircase of 60 x 40 mm boxes, each step 3 mm shorter than the one
// below: every step's top shells stand on the sparse infill of the step
// below, so a bridge is made every ten layers.
ExPolygon step_shape(size_t i)
{
    const double length = 60. - 3. * double(i / layers_per_step);
    return ExPolygon(
        Polygon{Point(0, 0), Point(scaled(length), 0), Point(scaled(length), scaled(40.)), Point(0, scaled(40.))});
}

std::unique_ptr<Print> make_print(size_t layers)
{
    return Bench::hand_sliced_print(layers, step_shape, Vector3d(60, 40, 40));
}

// The bridge pass alone over a 200-layer staircase whose other infill
// preparation stages ran untimed.
void BM_BridgeOverInfill(benchmark::State &state)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto print = make_print(200);
        PrintObject &object = *print->get_object(0);
        object.generate_walls();
        object.detect_solid_surfaces();
        for (size_t i = 0; i < object.layer_count(); ++i)
            for (const auto &region : object.get_layer(i)->regions())
                region->normalize_fill_surface_kinds();
        object.discover_vertical_shells();
        object.discover_horizontal_shells();
        object.process_external_surfaces();
        state.ResumeTiming();
        object.bridge_over_infill();
        state.PauseTiming();
        size_t bridged = 0;
        for (size_t i = 0; i < object.layer_count(); ++i)
            for (const Surface &s : object.get_layer(i)->get_region(0)->fill_surfaces)
                if (s.surface_type == SurfaceKind::InternalBridge) {
                    ++bridged;
                    break;
                }
        state.counters["bridged_layers"] = double(bridged);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BridgeOverInfill)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond);

} // namespace
