// Walls of one layer region: a wavy 500-vertex outline with 40 round holes,
// three walls; classic walls with and without gap fill, and variable-width
// walls (with overhang detection, the default) on the same region.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "WallsBenchSupport.hpp"
#include "core/slicing/Layer.hpp"
#include "core/walls/LayerWalls.hpp"

using namespace Lamvex;

namespace {

constexpr double pi = 3.14159265358979323846;

ExPolygon wavy_outline_with_holes()
{
    ExPolygon ex;
    const size_t n = 500;
    for (size_t i = 0; i < n; ++i) {
        const double a = 2. * pi * double(i) / double(n);
        const double r = 40. + 2. * std::sin(12. * a);
        ex.contour.points.emplace_back(scaled(r * std::cos(a)), scaled(r * std::sin(a)));
    }
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 8; ++col) {
            Polygon hole = Polygon::make_circle(double(scaled(1.5)), double(scaled(0.01)));
            hole.translate(Point(scaled(-26.25 + 7.5 * col), scaled(-16. + 8. * row)));
            hole.make_clockwise();
            ex.holes.push_back(hole);
        }
    return ex;
}

void layer_walls(benchmark::State &state, PerimeterGeneratorType generator, bool gap_fill)
{
    Bench::WallsBenchContext c(generator, gap_fill);
    const LayerContext &context = c.context;
    PrintRegion &region = c.region;
    Layer lower(0, context, 0.2, 0.2, 0.1);
    Layer layer(1, context, 0.2, 0.4, 0.3);
    const ExPolygon outline = wavy_outline_with_holes();
    for (Layer *l : {&lower, &layer}) {
        l->add_region(&region)->slices.emplace_back(SurfaceKind::Internal, outline);
        l->make_slices();
    }
    layer.lower_layer = &lower;
    for (auto _ : state) {
        make_perimeters(layer);
        benchmark::DoNotOptimize(layer.get_region(0)->perimeters.entities.data());
    }
}

void classic_walls(benchmark::State &state) { layer_walls(state, pgtClassic, state.range(0) != 0); }

void variable_width_walls(benchmark::State &state) { layer_walls(state, pgtArachne, false); }

} // namespace

BENCHMARK(classic_walls)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(variable_width_walls)->Unit(benchmark::kMillisecond);
