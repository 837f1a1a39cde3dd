// Feeds text to the custom G-code file reader of the command line: it must
// either read a record or throw the JSON library's exception, never crash.

#include "cli/ProjectSettings.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        const nlohmann::json j = nlohmann::json::parse(text);
        const Lamvex::CustomGCodeInfo info = Lamvex::read_custom_gcode_json(j);
        (void)info;
    } catch (const nlohmann::json::exception &) {
        // A broken file is refused with its reason.
    }
    return 0;
}
