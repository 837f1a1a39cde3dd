// Time of one expansion of a generic start G-code written with conditional
// blocks, functions and variables: the macro language parses every template
// anew at each call, so this is the cost per custom G-code block.

#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/macro/PlaceholderParser.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace Lamvex;

namespace {

const char *const start_gcode = R"(; generic start G-code
M140 S[bed_temperature_initial_layer_single] ; heat the bed
{if first_layer_temperature[initial_extruder] > 250}M104 S200 ; warm up without oozing
{else}M104 S[first_layer_temperature_[initial_extruder]]
{endif}G90
M83
G28 ; home all axes
{if bed_shape[1] == "[220, 220]"}G1 X110 Y110 F6000 ; centre of a 220 mm bed
{elsif is_nil(bed_mesh_probe_distance[0])}G1 X0 Y0 F6000
{else}G1 X{bed_mesh_probe_distance[0]} Y10 F6000
{endif}M190 S[bed_temperature_initial_layer_single]
M109 S{first_layer_temperature[initial_extruder] + 0}
{local purge_length = interpolate_table(nozzle_diameter[initial_extruder], (0.2, 60), (0.4, 100), (0.8, 140));
 local purge_speed = min(filament_max_volumetric_speed[initial_extruder] / 0.3 * 60, 1500);
 global purged = 0}G1 Z0.3 F720
G1 X{digits(purge_length, 0, 1)} E{digits(purge_length * 0.06, 0, 4)} F{round(purge_speed)}
{if one_of(filament_type[initial_extruder], "PLA", "PETG", /TPU.*/)}M106 S{int(255 * 0.3)}{else}M107{endif}
{purged = purge_length; if layer_height < nozzle_diameter[initial_extruder] * 0.75 then "; layer height fits" else "; layer height too large" endif}
G92 E0
M117 {filament_type[initial_extruder] + " at " + zdigits(first_layer_temperature[initial_extruder], 3) + "C"}
)";

PlaceholderParser make_parser()
{
    PlaceholderParser parser;
    DynamicConfig &c = parser.config_writable();
    c.set_key_value("bed_temperature_initial_layer_single", new ConfigOptionInt(60));
    c.set_key_value("first_layer_temperature", new ConfigOptionInts({215, 240}));
    c.set_key_value("initial_extruder", new ConfigOptionInt(0));
    c.set_key_value("bed_shape", new ConfigOptionPoints({Vector2d(0, 0), Vector2d(220, 220)}));
    c.set_key_value("bed_mesh_probe_distance", new ConfigOptionFloatsNullable({50., 50.}));
    c.set_key_value("nozzle_diameter", new ConfigOptionFloats({0.4, 0.6}));
    c.set_key_value("filament_max_volumetric_speed", new ConfigOptionFloats({12., 8.}));
    c.set_key_value("filament_type", new ConfigOptionStrings({"PLA", "PETG"}));
    c.set_key_value("layer_height", new ConfigOptionFloat(0.2));
    return parser;
}

void BM_StartGCode(benchmark::State &state)
{
    const PlaceholderParser parser = make_parser();
    ContextData data;
    data.global_variables = std::make_unique<DynamicConfig>();
    const std::string templ = start_gcode;
    for (auto _ : state) {
        data.global_variables->clear();
        benchmark::DoNotOptimize(parser.process(templ, 0, nullptr, nullptr, &data));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(templ.size()));
}
BENCHMARK(BM_StartGCode);

// A typical layer-change block: mostly text with a few expansions.
void BM_LayerChange(benchmark::State &state)
{
    PlaceholderParser parser = make_parser();
    parser.config_writable().set_key_value("layer_num", new ConfigOptionInt(12));
    parser.config_writable().set_key_value("layer_z", new ConfigOptionFloat(2.6));
    const std::string templ = ";LAYER_CHANGE\n;Z:{layer_z}\n{if layer_num % 2 == 0}M117 Layer {layer_num}{endif}\n"
                              "G1 Z{layer_z + 0.2} F600\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.process(templ));
}
BENCHMARK(BM_LayerChange);

} // namespace
