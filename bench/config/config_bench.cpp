#include "TestDefs.hpp"

#include <benchmark/benchmark.h>

using namespace Lamvex;
using namespace Lamvex::ConfigTest;

static void BM_FloatsSerialize(benchmark::State &state)
{
    ConfigOptionFloats opt(std::vector<double>(size_t(state.range(0)), 0.123456));
    for (auto _ : state)
        benchmark::DoNotOptimize(opt.serialize());
}
BENCHMARK(BM_FloatsSerialize)->Arg(16)->Arg(256);

static void BM_FloatsDeserialize(benchmark::State &state)
{
    std::string text = ConfigOptionFloats(std::vector<double>(size_t(state.range(0)), 0.123456)).serialize();
    ConfigOptionFloats opt;
    for (auto _ : state)
        benchmark::DoNotOptimize(opt.deserialize(text));
}
BENCHMARK(BM_FloatsDeserialize)->Arg(16)->Arg(256);

static void BM_StringListRoundTrip(benchmark::State &state)
{
    ConfigOptionStrings opt(std::vector<std::string>(16, "G1 X10 ; \"quoted\" line\nnext"));
    ConfigOptionStrings back;
    for (auto _ : state)
        benchmark::DoNotOptimize(back.deserialize(opt.serialize()));
}
BENCHMARK(BM_StringListRoundTrip);

static void BM_DynamicDiff(benchmark::State &state)
{
    TestConfig a, b;
    for (const auto &kvp : test_defs().options)
        if (kvp.second.default_value) {
            a.optptr(kvp.first, true);
            b.optptr(kvp.first, true);
        }
    b.option<ConfigOptionFloat>("f")->value = 3;
    for (auto _ : state)
        benchmark::DoNotOptimize(a.diff(b));
}
BENCHMARK(BM_DynamicDiff);

static void BM_IniTextLoad(benchmark::State &state)
{
    for (auto _ : state) {
        TestConfig cfg;
        std::string one = "f = 1.5\nfs = 0.4,0.6,0.8\nss = \"a b\";c\ne = blue\npts = 0x0,200x0,200x200\n";
        cfg.load_from_ini_text(one, SubstitutionRule::Disable);
        benchmark::DoNotOptimize(cfg);
    }
}
BENCHMARK(BM_IniTextLoad);
