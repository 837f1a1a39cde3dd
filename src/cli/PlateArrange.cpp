#include "cli/PlateArrange.hpp"

#include "cli/PlateCopies.hpp"
#include "core/arrange/ArrangePrintData.hpp"
#include "core/config/CliResultCodes.hpp"
#include "core/utils/Exception.hpp"

#include <algorithm>
#include <iostream>

namespace Lamvex {

int arrange_model_for_cli(Model &model, const DynamicPrintConfig &config, const CliArrangeRequest &request,
                          CliArrangeOutcome &outcome)
{
    if (request.duplicate_count > 0)
        return arrange_plate_copies(model, config, request, outcome);
    model.add_default_instances();
    arrangement::ArrangeParams params;
    params.allow_rotations = request.allow_rotations;
    params.allow_multi_materials_on_same_plate = request.allow_multicolor_oneplate;
    params.avoid_extrusion_cali_region = request.avoid_extrusion_cali_region;
    // Standard output carries only the reports the user asked for.
    params.progress_callback = nullptr;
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
