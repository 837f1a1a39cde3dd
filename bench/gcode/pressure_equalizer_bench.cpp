// The pressure equalizer over layers of short extrusions whose rates keep
// changing, so that most moves are rewritten: reported in lines/s and bytes/s.

#include "core/gcode/PressureEqualizer.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

using namespace Lamvex;

namespace {

std::string changing_rate_layer(int lines)
{
    std::ostringstream s;
    s << ";_EXTRUSION_ROLE:1\nG1 F6000;_EXTRUDE_SET_SPEED\n";
    double x = 0.;
    for (int i = 0; i < lines; ++i) {
        x += 0.5 + 0.3 * (i % 7);
        s << "G1 X" << x << " Y" << i % 2 << " E" << 0.02 * (1 + i % 5) << "\n";
    }
    s << ";_EXTRUDE_END\n";
    return s.str();
}

void BM_PressureEqualizerLayers(benchmark::State &state)
{
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    config.set_key_value("max_volumetric_extrusion_rate_slope", new ConfigOptionFloats({5.}));
    const int lines = int(state.range(0));
    const std::string layer = changing_rate_layer(lines);
    constexpr int layers = 4;
    size_t bytes = 0;
    for (auto _ : state) {
        PressureEqualizer equalizer(config);
        for (int l = 0; l < layers; ++l)
            bytes += equalizer.equalize_layer(layer).size();
        bytes += equalizer.flush().size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * layers * lines);
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_PressureEqualizerLayers)->Arg(20000);

} // namespace
