#include "cli/PlateArrange.hpp"

#include "core/config/CliResultCodes.hpp"

#include <iostream>

namespace Lamvex {

int arrange_model_for_cli(Model & /* model */, const DynamicPrintConfig & /* config */,
                          const CliArrangeRequest &request, CliArrangeOutcome &outcome)
{
    // Until the arrangement is built the models stay where they were loaded;
    // copies cannot be placed, so asking for them is refused.
    if (request.duplicate_count > 0) {
        std::cerr << "error: --repetitions is not built yet: this program has no arrangement" << std::endl;
        return CLI_UNSUPPORTED_OPERATION;
    }
    std::cerr << "warning: arranging the models is not built yet in this program; they stay where they were loaded "
                 "(give --arrange=0 to say so)"
              << std::endl;
    outcome.plate_count = 1;
    outcome.duplicate_count = 0;
    return 0;
}

} // namespace Lamvex
