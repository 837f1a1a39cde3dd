#ifndef LAMVEX_CLI_DOWNWARDCHECK_HPP
#define LAMVEX_CLI_DOWNWARDCHECK_HPP

// The downward compatibility check: on which other system printers the
// plates would fit without changes, judged by the size of each plate's
// objects against each printer's printable volume and excluded bed area.

#include "cli/CliRunState.hpp"
#include "core/geometry/Eigen.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <string>
#include <vector>

namespace Lamvex {

// One candidate printer; sizes in whole millimetres.
struct DownwardPrinter
{
    std::string name;
    int printable_width = 0;
    int printable_depth = 0;
    int printable_height = 0;
    int exclude_width = 0;
    int exclude_depth = 0;
    int exclude_x = 0;
    int exclude_y = 0;
};

// The sizes of a machine preset: from the first and third points of
// "printable_area" and "bed_exclude_area" (0 when an area has fewer than 4
// points), the height only with a printable area.
DownwardPrinter downward_printer_from_config(const std::string &name, const DynamicPrintConfig &config);

// The candidate preset names that the candidate list `file` (JSON: "printer"
// -> printer model -> "downward_check" -> printer preset -> names) gives for
// a project made with `printer_name` of `printer_model`. Problems with the
// file are logged and give an empty list.
std::vector<std::string> downward_candidates_from_list(const std::string &file, const std::string &printer_name,
                                                       const std::string &printer_model);

// Reads each candidate machine preset file. 0, the loader's result code for a
// file it cannot read (-3, -5), or -5 for a file that is not a system machine
// preset.
int load_downward_printers(const std::vector<std::string> &files, std::vector<DownwardPrinter> &printers);

// The names of the candidates on which every plate fits, in candidate order.
// A plate is given by the size of its objects' box (x, y, z in mm); equal
// sizes fit, and a printer with an excluded area refuses a plate only when it
// is both wider and deeper than the rest of the bed.
std::vector<std::string> downward_compatible_printers(const std::vector<DownwardPrinter> &printers,
                                                      const std::vector<Vector3d> &plate_sizes);

// The check of a run with "downward_check" set: the candidates of
// `state.downward_settings` (files), else those the candidate list of the
// resources names for the project's printer; the run's objects as arranged
// form one plate. Stores the passing names in `state.sliced_info`. 0, or the
// result code of a candidate file that cannot be used.
int run_downward_check(CliRunState &state, const std::vector<Model> &models);

} // namespace Lamvex

#endif
