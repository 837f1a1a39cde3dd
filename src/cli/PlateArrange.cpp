#include "cli/PlateArrange.hpp"

#include "cli/PlateCopies.hpp"
#include "core/arrange/ArrangePrintData.hpp"
#include "core/config/CliResultCodes.hpp"
#include "core/printconfig/PrintConfigEnums.hpp"
#include "core/utils/Exception.hpp"

#include <algorithm>
#include <iostream>

namespace Lamvex {

namespace {

// The bed margin (mm) that keeps room for the extruder when objects print one
// after the other.
constexpr float k_sequential_bed_shrink_mm = 5.f;

float float_option(const DynamicPrintConfig &config, const char *key, float fallback)
{
    const ConfigOption *opt = config.option(key);
    return opt != nullptr && opt->type() == coFloat ? float(opt->getFloat()) : fallback;
}

} // namespace

arrangement::ArrangeParams cli_arrange_params(const CliArrangeRequest &request, const DynamicPrintConfig &config)
{
    arrangement::ArrangeParams params;
    params.allow_rotations = request.allow_rotations;
    params.allow_multi_materials_on_same_plate = request.allow_multicolor_oneplate;
    params.avoid_extrusion_cali_region = request.avoid_extrusion_cali_region;
    params.clearance_height_to_rod = float_option(config, "extruder_clearance_height_to_rod", 0.f);
    params.clearance_height_to_lid = float_option(config, "extruder_clearance_height_to_lid", 0.f);
    params.clearance_radius = float_option(config, "extruder_clearance_radius", 0.f);
    params.printable_height = float_option(config, "printable_height", params.printable_height);
    const auto *sequence = config.option<ConfigOptionEnum<PrintSequence>>("print_sequence");
    params.is_seq_print = sequence != nullptr && sequence->value == psByObject;
    if (params.is_seq_print)
        params.bed_shrink_x = params.bed_shrink_y = k_sequential_bed_shrink_mm;
    const auto *structure = config.option<ConfigOptionEnum<PrinterStructure>>("printer_structure");
    params.align_to_y_axis = structure != nullptr && structure->value == psI3;
    // Standard output carries only the reports the user asked for.
    params.progress_callback = nullptr;
    return params;
}

int arrange_model_for_cli(Model &model, const DynamicPrintConfig &config, const CliArrangeRequest &request,
                          CliArrangeOutcome &outcome)
{
    if (request.duplicate_count > 0)
        return arrange_plate_copies(model, config, request, outcome);
    model.add_default_instances();
    const arrangement::ArrangeParams params = cli_arrange_params(request, config);
    int last_plate = 0;
    try {
        arrangement::arrange_model_for_print(model, config, params, [&](arrangement::ArrangePolygon &record) {
            last_plate = std::max(last_plate, record.bed_idx);
        });
    } catch (const CanceledException &) {
        throw;
    } catch (const std::exception &e) {
        std::cerr << "error: arranging the models failed: " << e.what() << std::endl;
        return CLI_OBJECT_ARRANGE_FAILED;
    }
    outcome.plate_count = last_plate + 1;
    outcome.duplicate_count = 0;
    return 0;
}

} // namespace Lamvex
