#include <benchmark/benchmark.h>

#include <memory>
#include <tbb/global_control.h>

#include "core/clipping/ClipperUtils.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/print/Print.hpp"
#include "core/slicing/SurfaceClipping.hpp"

using namespace Lamvex;

namespace {

constexpr double layer_height_mm = 0.2;
constexpr double wall_band_mm = 0.4;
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
    auto print = std::make_unique<Print>();
    ObjectStepFunctions f;
    f.slice = [layers](PrintObject &object) {
        std::vector<std::unique_ptr<Layer>> out;
        for (size_t i = 0; i < layers; ++i) {
            const double top = layer_height_mm * double(i + 1);
            auto layer =
                std::make_unique<Layer>(i, object.layer_context(), layer_height_mm, top, top - layer_height_mm / 2);
            layer->add_region(&object.region(0))->slices.emplace_back(SurfaceKind::Internal, step_shape(i));
            layer->make_slices();
            out.push_back(std::move(layer));
        }
        return out;
    };
    f.make_perimeters = [](Layer &layer) {
        for (const auto &lr : layer.regions()) {
            lr->fill_expolygons = expolygons_offset(lr->slices, -float(scaled(wall_band_mm)));
            lr->fill_surfaces.clear();
            for (const ExPolygon &e : lr->fill_expolygons)
                lr->fill_surfaces.emplace_back(SurfaceKind::Internal, e);
        }
    };
    f.make_fills = [](Layer &) {};
    print->set_object_step_functions(std::move(f));
    ModelObject *mo = print->model().add_object("bench", "", TriangleMesh(its_make_cube(60, 40, 40)));
    if (mo->instances.empty())
        mo->add_instance();
    print->add_object(mo);
    return print;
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
