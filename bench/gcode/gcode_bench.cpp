// Reading and processing a large generated G-code file (about 40 MB of
// layered extrusions with arcs, retractions and tags), reported in bytes/s.

#include "core/gcode/GCodeProcessor.hpp"
#include "core/utils/AtomicFile.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace Lamvex;

namespace {

std::string make_print(int layers, int lines_per_layer)
{
    std::string g = "; generated for the benchmark\nG28\nG90\nM83\nM104 S210\nM140 S60\n";
    char buf[160];
    for (int l = 0; l < layers; ++l) {
        std::snprintf(buf, sizeof(buf), "; CHANGE_LAYER\n; FEATURE: Outer wall\nG1 Z%.2f F600\nG1 E-0.8 F2400\n",
                      0.2 * (l + 1));
        g += buf;
        for (int i = 0; i < lines_per_layer; ++i) {
            const double a = 0.01 * i + 0.1 * l;
            if (i % 50 == 25) {
                std::snprintf(buf, sizeof(buf), "G2 X%.3f Y%.3f I5 J0 E0.4 F2400\n", 100. + 40. * std::cos(a),
                              100. + 40. * std::sin(a));
            } else if (i % 100 == 0) {
                std::snprintf(buf, sizeof(buf), "; FEATURE: Sparse infill\nG1 E0.8 F2400\nG1 X%.3f Y%.3f E%.5f F%d\n",
                              100. + 40. * std::cos(a), 100. + 40. * std::sin(a), 0.02, 3000 + (i % 7) * 600);
            } else {
                std::snprintf(buf, sizeof(buf), "G1 X%.3f Y%.3f E%.5f\n", 100. + 40. * std::cos(a),
                              100. + 40. * std::sin(a), 0.015 + 0.001 * (i % 5));
            }
            g += buf;
        }
    }
    return g;
}

// The file is written once per run and removed at exit.
const std::string &large_file()
{
    static const std::string path = [] {
        char templ[] = "/tmp/lamvex-bench-gcode-XXXXXX";
        const int fd = ::mkstemp(templ);
        if (fd >= 0)
            ::close(fd);
        write_file_atomically(templ, make_print(400, 2500));
        return std::string(templ);
    }();
    return path;
}

struct RemoveAtExit
{
    ~RemoveAtExit()
    {
        if (!large_file().empty())
            ::unlink(large_file().c_str());
    }
};

long file_size(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return 0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

void BM_ReadLines(benchmark::State &state)
{
    // The path is built before the remover, so that it is destroyed after it.
    const std::string &path = large_file();
    static RemoveAtExit cleanup;
    for (auto _ : state) {
        GCodeReader reader;
        std::vector<uint64_t> ends;
        size_t moves = 0;
        reader.parse_file(
            path, [&moves](GCodeReader &, const GCodeReader::GCodeLine &l) { moves += l.has_axis(GCodeReader::X); },
            ends);
        benchmark::DoNotOptimize(moves);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size(path));
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

void BM_ProcessFile(benchmark::State &state)
{
    // The path is built before the remover, so that it is destroyed after it.
    const std::string &path = large_file();
    static RemoveAtExit cleanup;
    for (auto _ : state) {
        GCodeProcessor p;
        p.read_gcode_file(path);
        benchmark::DoNotOptimize(p.mode_seconds(EstimateMode::normal));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size(path));
}
BENCHMARK(BM_ProcessFile)->Unit(benchmark::kMillisecond);

void BM_ProcessInLineWithRewrite(benchmark::State &state)
{
    const std::string text = make_print(100, 2500);
    char templ[] = "/tmp/lamvex-bench-gcode-out-XXXXXX";
    const int fd = ::mkstemp(templ);
    if (fd >= 0)
        ::close(fd);
    for (auto _ : state) {
        state.PauseTiming();
        write_file_atomically(templ, text);
        state.ResumeTiming();
        GCodeProcessor p;
        p.begin_export(templ);
        p.dispatch_text(text);
        p.finish(true);
    }
    ::unlink(templ);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ProcessInLineWithRewrite)->Unit(benchmark::kMillisecond);

} // namespace
