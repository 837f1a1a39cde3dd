// Growing the lightning trees of a tall object: a stack of widening tiers
// (every 25 layers the outline grows by 3 mm and its hole moves), so overhang
// appears all the way down and every layer carries the trees above it.

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/fill/LightningGenerator.hpp"

namespace {

using namespace Lamvex;
using namespace Lamvex::FillLightning;

Polygon circle(double cx, double cy, double r, int n)
{
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * 3.141592653589793 * i / n;
        p.points.emplace_back(scaled(cx + r * std::cos(a)), scaled(cy + r * std::sin(a)));
    }
    return p;
}

void BM_lightning_generator(benchmark::State &state)
{
    const size_t layers = size_t(state.range(0));
    const int points = int(state.range(1)); // outline points per circle
    std::vector<Polygons> outlines(layers);
    for (size_t i = 0; i < layers; ++i) {
        const size_t tier = i / 25;
        const double r = 15. + 3. * double(tier), a = 1.3 * double(tier);
        Polygon hole = circle(6. * std::cos(a), 6. * std::sin(a), 5., points / 2);
        hole.reverse();
        outlines[i] = {circle(0., 0., r, points), hole};
    }
    const GeneratorSettings settings = generator_settings(0.45, 15., 0.2);
    const std::vector<Polygons> overhangs = overhangs_of_infill(outlines, settings.wall_supporting_radius, {});
    size_t nodes = 0;
    for (auto _ : state) {
        const Generator g(outlines, overhangs, settings, {});
        nodes = 0;
        for (size_t i = 0; i < g.layer_count(); ++i)
            for (const NodePtr &root : g.trees_for_layer(i).tree_roots)
                root->for_each_node([&](const NodePtr &) { ++nodes; });
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_lightning_generator)->Args({100, 180})->Args({400, 180})->Args({400, 1440})->Unit(benchmark::kMillisecond);

} // namespace
