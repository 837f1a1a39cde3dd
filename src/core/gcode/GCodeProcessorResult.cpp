#include "core/gcode/GCodeProcessorResult.hpp"

#include "core/utils/Logging.hpp"

namespace Lamvex {

namespace {
// Per-filament values of a result that has not been configured (five filaments).
constexpr size_t default_filament_slots = 5;
constexpr float default_filament_diameter_mm = 1.75f;
constexpr float default_filament_density_g_cm3 = 1.245f;
constexpr float default_filament_cost_per_kg = 29.99f;
} // namespace

GCodeProcessorResult::GCodeProcessorResult() = default;

GCodeProcessorResult::GCodeProcessorResult(const GCodeProcessorResult &other) { *this = other; }

GCodeProcessorResult &GCodeProcessorResult::operator=(const GCodeProcessorResult &other)
{
    if (this == &other)
        return *this;
    // conflict, classic_timelapse_supported, preheat_lookback_enabled, the
    // hardness and softening lists and the nozzle stay the target's own.
    source_path = other.source_path;
    serial = other.serial;
    toolpath_moves = other.toolpath_moves;
    line_end_offsets = other.line_end_offsets;
    bed_outline = other.bed_outline;
    bed_exclusion = other.bed_exclusion;
    outside_plate = other.outside_plate;
    label_object_enabled = other.label_object_enabled;
    cut_retraction_used = other.cut_retraction_used;
    timelapse_warning_bits = other.timelapse_warning_bits;
    printable_height = other.printable_height;
    preset_ids = other.preset_ids;
    filament_count = other.filament_count;
    filament_colours = other.filament_colours;
    diameter_per_filament = other.diameter_per_filament;
    density_per_filament = other.density_per_filament;
    cost_per_filament = other.cost_per_filament;
    estimates = other.estimates;
    events = other.events;
    vase_layers = other.vase_layers;
    warning_list = other.warning_list;
    plate_type = other.plate_type;
    plate_fit = other.plate_fit;
    return *this;
}

void GCodeProcessorResult::reset()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        toolpath_moves.clear();
        line_end_offsets.clear();
        std::vector<Vector2d>().swap(bed_outline);
        std::vector<Vector2d>().swap(bed_exclusion);
        outside_plate = false;
        label_object_enabled = false;
        cut_retraction_used = false;
        timelapse_warning_bits = 0;
        printable_height = 0.f;
        preset_ids = PresetIds();
        filament_count = 0;
        preheat_lookback_enabled = false;
        std::vector<std::string>().swap(filament_colours);
        diameter_per_filament.assign(default_filament_slots, default_filament_diameter_mm);
        min_nozzle_hrc_per_filament.assign(default_filament_slots, 0);
        density_per_filament.assign(default_filament_slots, default_filament_density_g_cm3);
        cost_per_filament.assign(default_filament_slots, default_filament_cost_per_kg);
        std::vector<PrintHeightEvent>().swap(events);
        std::vector<VaseLayer>().swap(vase_layers);
        plate_fit = PlateCompatibility();
        warning_list.clear();
    }
    BOOST_LOG_TRIVIAL(info) << "Lamvex::GCodeProcessorResult::reset " << __LINE__ << ": this=" << this
                            << " reset finished";
}

} // namespace Lamvex
