// Costs of the operations that run per object and region while slicing.

#include "core/printconfig/PrintConfig.hpp"

#include <benchmark/benchmark.h>

using namespace Lamvex;

static void BM_FullPrintConfigDefault(benchmark::State &state)
{
    for (auto _ : state) {
        FullPrintConfig config;
        benchmark::DoNotOptimize(config.layer_height.value);
    }
}
BENCHMARK(BM_FullPrintConfigDefault);

static void BM_DynamicFromFullDefaults(benchmark::State &state)
{
    for (auto _ : state) {
        DynamicPrintConfig config(FullPrintConfig::defaults());
        benchmark::DoNotOptimize(config.size());
    }
}
BENCHMARK(BM_DynamicFromFullDefaults);

static void BM_ApplyDynamicToFull(benchmark::State &state)
{
    const DynamicPrintConfig source(FullPrintConfig::defaults());
    FullPrintConfig          target;
    for (auto _ : state) {
        target.apply(source);
        benchmark::DoNotOptimize(target.wall_loops.value);
    }
}
BENCHMARK(BM_ApplyDynamicToFull);

static void BM_ValidateDefaults(benchmark::State &state)
{
    const DynamicPrintConfig config(FullPrintConfig::defaults());
    for (auto _ : state)
        benchmark::DoNotOptimize(config.check_option_values(true));
}
BENCHMARK(BM_ValidateDefaults);

static void BM_NormalizeDefaults(benchmark::State &state)
{
    const DynamicPrintConfig source(FullPrintConfig::defaults());
    for (auto _ : state) {
        DynamicPrintConfig config(source);
        config.normalize_fff_settings(2);
        benchmark::DoNotOptimize(config.size());
    }
}
BENCHMARK(BM_NormalizeDefaults);

static void BM_KeyLookup(benchmark::State &state)
{
    const FullPrintConfig config;
    for (auto _ : state)
        benchmark::DoNotOptimize(config.optptr("sparse_infill_pattern"));
}
BENCHMARK(BM_KeyLookup);
