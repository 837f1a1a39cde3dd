#include "TestDefs.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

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

// Files written by other programs or newer versions hold many keys this one does
// not know; each is dropped and reported once, in the order read.
namespace {

std::string unknown_key(size_t i) { return "vendor_setting_" + std::to_string(i); }

// `known` lines of ours, then the unknown keys.
std::string ini_with_unknown_keys(const std::string &known, size_t unknown)
{
    std::string text = known;
    for (size_t i = 0; i < unknown; ++i)
        text += unknown_key(i) + " = value " + std::to_string(i) + "\n";
    return text;
}

std::string json_with_unknown_keys(size_t unknown)
{
    std::string text = "{\n    \"f\": \"1.5\",\n    \"fs\": [\"0.4\", \"0.6\"]";
    for (size_t i = 0; i < unknown; ++i)
        text += ",\n    \"" + unknown_key(i) + "\": \"value " + std::to_string(i) + "\"";
    return text + "\n}\n";
}

// A file in the temporary folder, removed when the benchmark ends.
class ScratchFile
{
public:
    ScratchFile(const std::string &suffix, const std::string &text)
    {
        std::string templ = "/tmp/lamvex-bench-XXXXXX" + suffix;
        int fd = ::mkstemps(templ.data(), int(suffix.size()));
        if (fd < 0)
            throw std::runtime_error("mkstemps failed");
        ::close(fd);
        m_path = templ;
        std::ofstream(m_path, std::ios::binary) << text;
    }
    ~ScratchFile() { std::remove(m_path.c_str()); }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

static void BM_IniUnknownKeys(benchmark::State &state)
{
    const std::string text = ini_with_unknown_keys("f = 1.5\nfs = 0.4,0.6\n", size_t(state.range(0)));
    for (auto _ : state) {
        DroppingConfig cfg;
        cfg.load_from_ini_text(text, SubstitutionRule::Disable);
        benchmark::DoNotOptimize(cfg);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_IniUnknownKeys)->Arg(7000)->Arg(70000)->Unit(benchmark::kMillisecond);

static void BM_JsonUnknownKeys(benchmark::State &state)
{
    const ScratchFile file(".json", json_with_unknown_keys(size_t(state.range(0))));
    for (auto _ : state) {
        DroppingConfig cfg;
        ConfigSubstitutionRules ctx(SubstitutionRule::Disable);
        std::map<std::string, std::string> key_values;
        std::string reason;
        if (cfg.load_from_json(file.path(), ctx, true, key_values, reason) != 0)
            state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(ctx.unrecognized_keys);
    }
}
BENCHMARK(BM_JsonUnknownKeys)->Arg(7000)->Arg(70000)->Unit(benchmark::kMillisecond);
