#include <benchmark/benchmark.h>

#include <numeric>
#include <random>
#include <vector>

#include "core/print/LayerToolPlan.hpp"

using namespace Lamvex;

namespace {

// Largest random purge volume between two filaments (mm^3).
constexpr int max_flush_volume = 500;

FlushMatrix random_matrix(size_t n)
{
    std::mt19937 rng{static_cast<unsigned int>(n)};
    std::uniform_int_distribution<int> volume(0, max_flush_volume);
    std::vector<double> entries(n * n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            entries[i * n + j] = i == j ? 0. : double(volume(rng));
    return FlushMatrix(entries);
}

// One layer's order for m filaments, the loaded filament among them.
void BM_CheapestOrder(benchmark::State &state)
{
    const size_t m = size_t(state.range(0));
    const FlushMatrix matrix = random_matrix(m);
    std::vector<unsigned int> filaments(m);
    std::iota(filaments.begin(), filaments.end(), 0u);
    for (auto _ : state)
        benchmark::DoNotOptimize(LayerToolPlan::cheapest_order(matrix, filaments, 0u));
}
BENCHMARK(BM_CheapestOrder)->Arg(4)->Arg(8)->Arg(10)->Arg(11)->Arg(30)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace
