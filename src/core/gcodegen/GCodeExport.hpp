#ifndef LAMVEX_CORE_GCODEGEN_GCODEEXPORT_HPP
#define LAMVEX_CORE_GCODEGEN_GCODEEXPORT_HPP

// A processed print becomes a G-code file: the layers of all objects are
// merged by print height, each height is written by the generator and passed
// through the post-processing stages in a pipeline, and the file is framed by
// its header, start and end sequences and statistics. The text goes to a
// temporary file beside the target, is read by the in-line G-code processor
// for the estimates, and is renamed over the target only when everything
// succeeded.

#include <cstddef>
#include <string>
#include <vector>

#include "core/gcodegen/GCodeFileBlocks.hpp"

namespace Lamvex {

struct PrintInstance;

class GCodeProcessorResult;
class Layer;
class Print;
class PrintObject;
class SupportLayer;

// Print heights closer than this are one layer of the file (mm).
constexpr double gcode_layer_merge_tolerance = 1e-4;

// What one object prints at one height.
struct ObjectLayerEntry
{
    const Layer *layer = nullptr;
    const SupportLayer *support = nullptr;
    const PrintObject *object = nullptr; // null in an empty slot

    bool empty() const { return layer == nullptr && support == nullptr; }
    double print_z() const;
    double height() const;
    bool has_extrusions() const;
};
using ObjectLayerEntries = std::vector<ObjectLayerEntry>;

struct PrintLayer
{
    double print_z = 0.;
    std::vector<ObjectLayerEntry> entries; // one slot per print object, in the print's order
};
using PrintLayerList = std::vector<PrintLayer>;

// The object's layers and support layers merged by height, from the first
// with extrusions. Throws SlicingError when nothing prints. `gap_warning`
// (may be null) receives the text about unprintable gaps, empty when none.
ObjectLayerEntries gather_object_print_layers(const PrintObject &object, std::string *gap_warning = nullptr);
// Every object's list merged by height. Throws SlicingErrors naming each
// object that prints nothing.
PrintLayerList gather_print_layers(const Print &print);
// The print's instances in print order: by their model instances' order numbers
// (set by arrangement or the sequential-print check), equal numbers in the
// print's object and instance order.
std::vector<const PrintInstance *> order_instances_by_model(const Print &print);

struct GCodeExportSummary
{
    FilamentTotals totals;
    float normal_time_s = 0.f;
    float silent_time_s = 0.f;
    bool has_silent_time = false;
    unsigned int layer_count = 0;
    // 0-based filament the print starts with.
    unsigned int initial_filament = 0;
    // Where the file went: the requested path, or the name a post-processing
    // script asked for.
    std::string output_path;
};

// Writes the print's G-code to `path`, runs the post-processing scripts on it
// and numbers its lines when so configured. The previous file at `path`
// survives any failure; no temporary file is left behind. Throws SlicingError(s),
// ExportError, PlaceholderParserError, FileIOError, RuntimeError (a failed
// post-processing script) or CanceledException.
// The print's statistics are replaced by this export's. When the export step
// is done already and a file exists at `path`, nothing is written and the
// summary holds only `output_path`.
// @pre the print is processed
GCodeExportSummary export_gcode(Print &print, const std::string &path, GCodeProcessorResult *result = nullptr);

// The export entry of callers that name the output by a template: resolves
// `path_template` with Print::make_output_filepath (a folder gets the file name
// from "filename_format"; empty means beside the model's proposed export
// file), reports progress 80 and exports. With `result`, it receives the
// processor's result and the print's conflict result even when nothing had
// to be written. Returns the path written (or kept). Throws what export_gcode throws.
// @pre the print is processed
std::string export_print_gcode(Print &print, const std::string &path_template, GCodeProcessorResult *result = nullptr);

} // namespace Lamvex

#endif
