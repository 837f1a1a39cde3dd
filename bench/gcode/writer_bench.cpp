// Motion lines from the G-code writer: a layer's worth of extrusions and
// travels with retractions, reported in lines/s and bytes/s.

#include "core/gcode/GCodeWriter.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

using namespace Lamvex;

namespace {

void BM_WriterMotionLines(benchmark::State &state)
{
    DynamicPrintConfig config;
    config.set_key_value("gcode_flavor", new ConfigOptionEnum<GCodeFlavor>(gcfMarlinFirmware));
    config.set_key_value("filament_diameter", new ConfigOptionFloats({1.75}));
    config.set_key_value("single_extruder_multi_material", new ConfigOptionBool(false));
    GCodeEmitter w;
    w.load_print_config(config);
    w.assign_extruders({0});
    w.tool_select(0);
    const int lines = int(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        out.reserve(size_t(lines) * 32);
        for (int i = 0; i < lines; ++i) {
            const double a = 0.001 * i;
            if (i % 100 == 0) {
                out += w.retract_move();
                out += w.travel_xyz(Vector3d(100. + 40. * std::cos(a), 100. + 40. * std::sin(a), 0.2));
                out += w.unretract_move();
            } else {
                out += w.extrude_xy(100. + 40. * std::cos(a), 100. + 40. * std::sin(a), 0.0123456);
            }
        }
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * lines);
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_WriterMotionLines)->Arg(100000);

void BM_GCodeNumber(benchmark::State &state)
{
    std::string out;
    double v = 0.;
    for (auto _ : state) {
        out.clear();
        for (int i = 0; i < 1000; ++i)
            append_gcode_number(out, v + 0.0137 * i, xyz_decimals);
        v += 1.;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_GCodeNumber);

} // namespace
