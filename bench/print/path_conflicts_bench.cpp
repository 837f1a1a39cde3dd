#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <tbb/global_control.h>

#include "core/mesh/TriangleMesh.hpp"
#include "core/print/PathConflicts.hpp"
#include "core/print/Print.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"

using namespace Lamvex;

namespace {

constexpr double layer_mm = 0.2;
constexpr double object_size_mm = 30.;
constexpr double object_gap_mm = 2.;
constexpr double infill_spacing_mm = 0.5;

// Objects in a row, close but apart, each layer a wall loop and dense
// diagonal infill: the check must search every layer to the end.
std::unique_ptr<Print> make_print(int objects, int layers)
{
    auto print = std::make_unique<Print>();
    const double half = object_size_mm / 2.;
    for (int o = 0; o < objects; ++o) {
        ModelObject *mo = print->model().add_object("object" + std::to_string(o), "",
                                                    TriangleMesh(its_make_cube(object_size_mm, object_size_mm, 2.)));
        mo->add_instance()->set_offset(Vector3d(o * (object_size_mm + object_gap_mm), 0., 0.));
        PrintObject *object = print->add_object(mo);
        for (int i = 0; i < layers; ++i) {
            Layer *layer = object->add_layer(i, layer_mm, layer_mm * (i + 1), layer_mm * (i + 0.5));
            ExtrusionPath wall(ExtrusionKind::OuterWall, 0.1, 0.45f, float(layer_mm));
            wall.polyline.points = {Point(scaled(-half), scaled(-half)), Point(scaled(half), scaled(-half)),
                                    Point(scaled(half), scaled(half)), Point(scaled(-half), scaled(half)),
                                    Point(scaled(-half), scaled(-half))};
            layer->get_region(0)->perimeters.append(ExtrusionLoop(std::move(wall)));
            ExtrusionEntityCollection infill;
            const double inner = half - 0.5;
            const int lines = int(2. * inner / infill_spacing_mm);
            for (int k = 0; k < lines; ++k) {
                ExtrusionPath line(ExtrusionKind::SparseInfill, 0.1, 0.45f, float(layer_mm));
                const double c = -inner + k * infill_spacing_mm;
                // Alternate directions per layer so that lines cross the layer below's.
                if (i % 2 == 0)
                    line.polyline.points = {Point(scaled(c), scaled(-inner)), Point(scaled(c), scaled(inner))};
                else
                    line.polyline.points = {Point(scaled(-inner), scaled(c)), Point(scaled(inner), scaled(c))};
                infill.append(std::move(line));
            }
            layer->get_region(0)->fills.append(std::move(infill));
        }
    }
    return print;
}

void BM_PathConflictsDisjointObjects(benchmark::State &state)
{
    const int threads = int(state.range(0));
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
    const std::unique_ptr<Print> print = make_print(4, 200);
    std::vector<const PrintObject *> objects;
    for (size_t i = 0; i < print->num_objects(); ++i)
        objects.push_back(print->get_object(i));
    for (auto _ : state) {
        auto conflict = find_path_conflicts(objects);
        benchmark::DoNotOptimize(conflict);
    }
}
BENCHMARK(BM_PathConflictsDisjointObjects)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
