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

// Files written by other programs or newer versions hold many keys this one
// does not know; the print configuration's table is large.
static void BM_PrintConfigIniUnknownKeys(benchmark::State &state)
{
    std::string text = "layer_height = 0.2\n";
    for (int64_t i = 0; i < state.range(0); ++i)
        text += "vendor_setting_" + std::to_string(i) + " = value " + std::to_string(i) + "\n";
    for (auto _ : state) {
        DynamicPrintConfig cfg;
        cfg.load_from_ini_text(text, SubstitutionRule::Disable);
        benchmark::DoNotOptimize(cfg);
    }
}
BENCHMARK(BM_PrintConfigIniUnknownKeys)->Arg(7000)->Arg(70000)->Unit(benchmark::kMillisecond);
