#ifndef LAMVEX_CLI_SLICEPLATE_HPP
#define LAMVEX_CLI_SLICEPLATE_HPP

// The one hand-over from the command-line driver to the slicing pipeline:
// process one plate of a model with a full configuration and write its G-code.

#include "core/model/Model.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace Lamvex {

// Progress of one plate: a percentage (0 to 100) and what is being done.
using PlateProgressFn = std::function<void(int percent, const std::string &text)>;

// Writes "plate N: P% text" lines on a stream (standard error in a run) each
// time the percentage grows, so that a long slice shows it is alive without a
// line for every status report.
class PlateProgressPrinter
{
public:
    PlateProgressPrinter(int plate_number, std::ostream &out) : m_plate_number(plate_number), m_out(out) {}
    void operator()(int percent, const std::string &text);

private:
    int m_plate_number;
    std::ostream &m_out;
    int m_last_percent = -1;
};

// A warning the print reported while processing.
struct PlateSliceWarning
{
    std::string text;
    // The print's warning kind; 0 is a plain notification. 3 is reported for
    // objects with empty layers.
    int message_type = 0;
    // 0 non-critical, otherwise critical.
    int warning_level = 0;
};

// What the command line decided for the plate besides the configuration.
struct PlateSliceOptions
{
    // "--no-check": validation warnings (kind 5) and the print's optional
    // checks do not stop the plate.
    bool no_check = false;
    // The printer is one of the lineage maker's.
    bool is_vendor_printer = false;
    // Filaments of the run (at least the ones the configuration lists).
    int filament_count = 0;
    // The plate's slicing-cache folder to load the sliced layers from before
    // processing; empty for none. A missing folder means normal slicing.
    std::string load_cache_dir;
    // The plate's slicing-cache folder to write after the G-code; empty for
    // none. Its parent must exist.
    std::string export_cache_dir;
    // Cache files indented by four spaces.
    bool export_cache_indented = false;
};

struct PlateSliceOutcome
{
    // The file actually written.
    std::string gcode_path;
    // Non-empty when two objects' G-code paths conflict.
    std::string conflict_text;
    std::vector<PlateSliceWarning> warnings;
};

// Slices plate `plate_index` (0-based) of `model`: every instance of the plate
// whose `printable` flag is set and whose print-volume state is inside, with
// `config` (the run's full configuration: FFF defaults, settings files, then
// the command line). It applies the model to a print, validates it, processes
// it, writes the G-code to `gcode_path` through the atomic writer (nothing is
// left behind on failure) and reports progress through `progress` (may be
// empty). Returns 0, or a negative command-line result code, after a line on
// standard error saying why:
//   validation refusals: kind 1 -> -61, 2 -> -62 (also filaments of too
//   different temperatures), 3 -> -63, 4 -> -64, other -> -51; a kind-5
//   refusal with `options.no_check` is only a warning; an empty print -> -50;
//   a failure while processing or exporting -> -100; a slicing cache that
//   exists but cannot be used -> -56 or -57; a failed cache export -> -53 or
//   -54 (the G-code stays written); -8 while the pipeline is not built.
// Conflicts and warnings go to `outcome`; the caller decides about them.
// @pre `config` holds every FFF option; the plate's instances have been
//      checked (none partly outside, at least one printable).
int slice_plate_to_gcode(Model &model, int plate_index, const DynamicPrintConfig &config, const std::string &gcode_path,
                         const PlateSliceOptions &options, const PlateProgressFn &progress, PlateSliceOutcome &outcome);

} // namespace Lamvex

#endif
