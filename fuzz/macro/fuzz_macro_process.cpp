// Feeds arbitrary bytes to the macro language as a template and as a
// condition. A parse error is the expected outcome for most inputs; any other
// exception, a crash, a hang or unbounded memory is a fault.

#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/macro/PlaceholderParser.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace Lamvex;

namespace {

PlaceholderParser make_parser()
{
    PlaceholderParser parser;
    DynamicConfig &c = parser.config_writable();
    c.set_key_value("layer_num", new ConfigOptionInt(3));
    c.set_key_value("layer_z", new ConfigOptionFloat(0.6));
    c.set_key_value("current_extruder", new ConfigOptionInt(0));
    c.set_key_value("temperature", new ConfigOptionInts({210, 205}));
    c.set_key_value("nozzle_diameter", new ConfigOptionFloats({0.4, 0.6}));
    c.set_key_value("nil_speeds", new ConfigOptionFloatsNullable({std::nan(""), 2.}));
    c.set_key_value("filament_type", new ConfigOptionStrings({"PLA", "PETG"}));
    c.set_key_value("bed_shape", new ConfigOptionPoints({Vector2d(0., 0.), Vector2d(220., 220.)}));
    c.set_key_value("line_width", new ConfigOptionFloatOrPercent(0.42, false));
    c.set_key_value("overhang_reverse_threshold", new ConfigOptionFloatOrPercent(50., true));
    c.set_key_value("enabled", new ConfigOptionBool(true));
    c.set_key_value("name", new ConfigOptionString("PLA-CF"));
    return parser;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const PlaceholderParser parser = make_parser();
    std::string text(reinterpret_cast<const char *>(data), size);

    ContextData run;
    run.rng.seed(1);
    run.global_variables = std::make_unique<DynamicConfig>();
    DynamicConfig outputs;
    outputs.set_key_value("position", new ConfigOptionFloats({0., 0., 0.}));
    outputs.set_key_value("e_restart_extra", new ConfigOptionFloat(0.));
    try {
        (void)parser.process(text, 1, nullptr, &outputs, &run);
    } catch (const PlaceholderParserError &) {
        // The language's own error: the outcome expected for most inputs.
    }
    try {
        (void)PlaceholderParser::evaluate_condition(text, parser.config());
    } catch (const PlaceholderParserError &) {
        // Not a boolean expression, or not an expression at all.
    }
    return 0;
}
