#include "core/utils/LocalesUtils.hpp"
#include "core/utils/Png.hpp"
#include "core/utils/Semver.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

using namespace Lamvex;

static void BM_FloatToStringFixed(benchmark::State &state)
{
    double v = 123.456789;
    for (auto _ : state) {
        benchmark::DoNotOptimize(float_to_string_decimal_point(v, 3));
        v += 0.001;
    }
}
BENCHMARK(BM_FloatToStringFixed);

static void BM_FloatToStringGeneral(benchmark::State &state)
{
    double v = 0.000123456;
    for (auto _ : state) {
        benchmark::DoNotOptimize(float_to_string_decimal_point(v));
        v *= 1.0001;
    }
}
BENCHMARK(BM_FloatToStringGeneral);

static void BM_SnprintfUnderGuard(benchmark::State &state)
{
    NumericLocaleGuard guard;
    char buf[32];
    double v = 123.456789;
    for (auto _ : state) {
        std::snprintf(buf, sizeof(buf), "%.3f", v);
        benchmark::DoNotOptimize(buf);
        v += 0.001;
    }
}
BENCHMARK(BM_SnprintfUnderGuard);

static void BM_NumericLocaleGuard(benchmark::State &state)
{
    for (auto _ : state) {
        NumericLocaleGuard guard;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NumericLocaleGuard);

static void BM_ParseDouble(benchmark::State &state)
{
    const std::string texts[] = {"12.5", "-0.000123", "1e10", "3.14159265358979", "G1"};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse_double_decimal_point(texts[i++ % 5]));
    }
}
BENCHMARK(BM_ParseDouble);

static void BM_SemverParseCompare(benchmark::State &state)
{
    for (auto _ : state) {
        const auto a = SemanticVersion::parse("01.10.01.50");
        const auto b = SemanticVersion::parse("1.0.0-beta.11+build");
        benchmark::DoNotOptimize(*a < *b);
    }
}
BENCHMARK(BM_SemverParseCompare);

static void BM_PngDecode256(benchmark::State &state)
{
    // Encode once through a temporary file, decode from memory repeatedly.
    const size_t w = 256, h = 256;
    std::vector<uint8_t> px(w * h * 3);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i * 31 / 7);
    char path[] = "/tmp/lamvex-bench-XXXXXX.png";
    const int fd = ::mkstemps(path, 4);
    if (fd < 0) {
        state.SkipWithError("mkstemps failed");
        return;
    }
    ::close(fd);
    png::write_rgb_png_file(path, w, h, px);
    std::vector<uint8_t> bytes;
    if (FILE *f = std::fopen(path, "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    std::remove(path);
    for (auto _ : state) {
        png::ColorImage img;
        benchmark::DoNotOptimize(png::decode_colored_png(png::ByteSpan(bytes.data(), bytes.size()), img));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
}
BENCHMARK(BM_PngDecode256);
