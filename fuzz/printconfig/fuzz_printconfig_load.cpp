// Hostile INI text loaded into a print configuration, which is then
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
    // Through the INI reader, as presets and project settings arrive: malformed
    // text and rejected values are configuration errors; the values set before
    // a rejected one stay and are checked below.
    DynamicPrintConfig config;
    try {
        config.load_from_ini_text(text, SubstitutionRule::EnableSilent);
    } catch (const ConfigurationError &) {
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
        for (int kind = 0; kind < 3; ++kind)
            (void) copy.get_flow_variant_index(kind, 2);
        std::string label;
        (void) get_filament_display_type(copy, label, 1);
        (void) effective_skirt_distance(copy);
        (void) bed_shape_from_config(copy);
        FullPrintConfig full;
        full.apply(copy, true);
        (void) check_full_print_config(full, false);
        (void) bed_polygon_without_exclusions(full);
    } catch (const ConfigurationError &) {
    }
    return 0;
}
