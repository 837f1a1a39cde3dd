#ifndef LAMVEX_CLI_PLATEARRANGE_HPP
#define LAMVEX_CLI_PLATEARRANGE_HPP

// The hand-over from the command-line driver to the arrangement: place the
// instances of a model on the plates of the printer's bed.

#include "core/arrange/ArrangeRecords.hpp"
#include "core/model/Model.hpp"
#include "core/printconfig/PrintConfig.hpp"

namespace Lamvex {

struct CliArrangeRequest
{
    // Copies beyond the first to fit on the plate ("repetitions" - 1); 0 for none.
    int duplicate_count = 0;
    bool allow_rotations = true;
    bool allow_multicolor_oneplate = true;
    bool avoid_extrusion_cali_region = false;
    // 0 all plates, n plate n.
    int plate_to_slice = 0;
};

struct CliArrangeOutcome
{
    // Plates in use after the arrangement (at least 1).
    int plate_count = 1;
    // Copies that fit when duplicates were asked for.
    int duplicate_count = 0;
};

// The arrangement parameters of a command-line run: the run's switches,
// sequential printing with its wider bed margin and the extruder clearances
// of `config`, alignment along Y for i3 printers, and no progress output.
arrangement::ArrangeParams cli_arrange_params(const CliArrangeRequest &request, const DynamicPrintConfig &config);

// Arranges the instances of `model` on the bed of `config` (its
// "printable_area"), plate after plate. Returns 0, or a negative command-line
// result code (-21 when the arrangement fails). With copies asked for, see
// arrange_plate_copies.
// @pre `config` holds every FFF option.
int arrange_model_for_cli(Model &model, const DynamicPrintConfig &config, const CliArrangeRequest &request,
                          CliArrangeOutcome &outcome);

} // namespace Lamvex

#endif
