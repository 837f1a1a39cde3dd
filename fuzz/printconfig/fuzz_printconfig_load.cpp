// Hostile "key = value" lines set into a print configuration, which is then
// validated, normalised and resized: configuration errors are expected,
// crashes, hangs and other exceptions are not.

#include "core/printconfig/PrintConfig.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace Lamvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    DynamicPrintConfig      config;
    ConfigSubstitutionRules ctx(SubstitutionRule::EnableSilent);
    size_t                  start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start                  = end + 1;
        const size_t eq        = line.find(" = ");
        if (eq == std::string::npos)
            continue;
        try {
            config.set_from_text(line.substr(0, eq), line.substr(eq + 3), ctx);
        } catch (const ConfigurationError &) {
        }
    }
    try {
        (void) config.check_option_values(true);
        DynamicPrintConfig copy(config);
        copy.normalize_fff_settings(2);
        copy.normalize_fff_settings_common();
        (void) copy.normalize_prime_tower(3, 1);
        copy.resize_extruder_options(3);
        copy.resize_filament_options(2);
        (void) min_object_spacing(copy);
        (void) is_hx7_printer(copy);
        FullPrintConfig full;
        full.apply(copy, true);
        (void) check_full_print_config(full, false);
    } catch (const ConfigurationError &) {
    }
    return 0;
}
