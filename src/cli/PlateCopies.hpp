#ifndef LAMVEX_CLI_PLATECOPIES_HPP
#define LAMVEX_CLI_PLATECOPIES_HPP

// Copies that fill the plate to slice ("--repetitions"): as many copies of
// every printable object as still fit the bed, found by bisection.

#include "cli/PlateArrange.hpp"

namespace Lamvex {

// Adds up to `request.duplicate_count` copies of every printable object of
// the model and arranges them with the originals on the bed of `config`.
// When several objects are copied, the largest count for which all of them
// fit is searched by bisection, each try starting from the model as it was
// given. When one object is copied, a single try keeps the copies that fit.
// When not even one copy fits, or spiral vase mode prints layer by layer, no
// copies are made and the model is arranged as it is. The instances that
// remain all lie on the one plate. `outcome.duplicate_count` receives the
// copies kept. Returns 0, or a negative command-line result code (-21 when
// the arrangement fails).
// @pre `config` holds every FFF option; request.duplicate_count >= 1.
int arrange_plate_copies(Model &model, const DynamicPrintConfig &config, const CliArrangeRequest &request,
                         CliArrangeOutcome &outcome);

} // namespace Lamvex

#endif
