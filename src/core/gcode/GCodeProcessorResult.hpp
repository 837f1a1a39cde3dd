#ifndef LAMVEX_CORE_GCODE_GCODEPROCESSORRESULT_HPP
#define LAMVEX_CORE_GCODE_GCODEPROCESSORRESULT_HPP

// Everything known about one G-code file after processing: the stored moves
// the preview draws, the line offsets, bed and presets, per-filament data,
// the time and material estimates, events, vase layers and warnings.

#include "core/geometry/Eigen.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Lamvex {

enum class MoveKind : uint8_t {
    none = 0,
    retract,
    unretract,
    seam,
    tool_change,
    color_change,
    pause_print,
    custom_gcode,
    travel,
    wipe,
    extrude,
    count
};
constexpr size_t move_kind_count = size_t(MoveKind::count);

enum class PathShape : uint8_t { plain = 0, line, arc_cw, arc_ccw };

enum class EstimateMode : uint8_t { normal = 0, silent = 1, count };
constexpr size_t estimate_mode_count = size_t(EstimateMode::count);

struct ToolpathMove
{
    uint32_t line = 0;
    MoveKind kind = MoveKind::none;
    uint8_t role = 0;
    uint8_t extruder = 0;
    uint8_t colour_slot = 0;
    Vector3f xyz = Vector3f::Zero();
    float e_delta = 0.f;
    float speed = 0.f;
    float line_width = 0.f;
    float line_height = 0.f;
    float volume_per_mm = 0.f;
    float length = 0.f;
    float fan_percent = 0.f;
    float nozzle_temp = 0.f;
    // Index of the move in the list when it was stored; 32 bits so that it
    // stays exact for any file (a float repeats above 2^24 moves).
    uint32_t store_index = 0;
    // The layer index while processing, the layer's seconds afterwards.
    float layer_time = 0.f;
    PathShape path_shape = PathShape::plain;
    Vector3f arc_centre = Vector3f::Zero();
    std::vector<Vector3f> arc_points;
};

struct PathConflict
{
    std::string first_object_name;
    std::string second_object_name;
    double z = 0.;
    const void *first_object = nullptr;
    const void *second_object = nullptr;
    int32_t layer = 0;
};

struct PlateCompatibility
{
    bool compatible = true;
    std::string plate_type_name;
    int32_t filament_index = -1;
};

struct PresetIds
{
    std::string print;
    std::vector<std::string> filaments;
    std::string printer;
};

struct EventSegmentTime
{
    uint8_t kind = 0;
    float seconds = 0.f;
    float remaining = 0.f;
};

struct ModeEstimates
{
    float total_time = 0.f;
    float start_stage_time = 0.f;
    std::vector<EventSegmentTime> event_segment_times;
    std::vector<std::pair<MoveKind, float>> move_kind_times;
    std::vector<std::pair<uint8_t, float>> role_times;
    std::vector<float> layer_times;
    void reset() { *this = ModeEstimates(); }
};

struct PrintEstimates
{
    std::vector<double> colour_change_volumes;
    std::map<size_t, double> model_by_extruder;
    std::map<size_t, double> wipe_tower_by_extruder;
    std::map<size_t, double> support_by_extruder;
    std::map<size_t, double> total_by_extruder;
    std::map<size_t, double> flush_by_filament;
    // Per role: filament length in metres and mass in grams.
    std::map<uint8_t, std::pair<double, double>> by_role;
    std::array<ModeEstimates, estimate_mode_count> modes;
    uint32_t filament_change_count = 0;
    void reset() { *this = PrintEstimates(); }
};

// An event at a print height: a colour change (kind 0), a pause (1) or custom G-code (4).
struct PrintHeightEvent
{
    double print_z = 0.;
    int kind = 0;
    int32_t extruder = 1; // 1-based
    std::string colour;
    std::string extra;
};

struct VaseLayer
{
    float top_z = 0.f;
    uint64_t first_move = 0;
    uint64_t last_move = 0;
};

struct ProcessingWarning
{
    int32_t level = 0;
    std::string message_key;
    std::string code;
    std::vector<std::string> params;
};

class GCodeProcessorResult
{
public:
    GCodeProcessorResult();
    GCodeProcessorResult(const GCodeProcessorResult &other);
    // Copies what a plate keeps of a processing run (see the .cpp for what stays).
    GCodeProcessorResult &operator=(const GCodeProcessorResult &other);

    void reset();
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

    std::optional<PathConflict> conflict;
    PlateCompatibility plate_fit;
    std::string source_path;
    uint32_t serial = 0;
    std::vector<ToolpathMove> toolpath_moves;
    std::vector<uint64_t> line_end_offsets;
    std::vector<Vector2d> bed_outline;
    std::vector<Vector2d> bed_exclusion;
    bool outside_plate = false;
    bool label_object_enabled = false;
    bool cut_retraction_used = false;
    int32_t timelapse_warning_bits = 0;
    bool classic_timelapse_supported = true;
    float printable_height = 0.f;
    PresetIds preset_ids;
    uint64_t filament_count = 0;
    bool preheat_lookback_enabled = false;
    std::vector<std::string> filament_colours;
    std::vector<float> diameter_per_filament;
    std::vector<int32_t> min_nozzle_hrc_per_filament;
    std::vector<float> density_per_filament;
    std::vector<float> cost_per_filament;
    std::vector<int32_t> softening_temp_per_filament;
    PrintEstimates estimates;
    std::vector<PrintHeightEvent> events;
    std::vector<VaseLayer> vase_layers;
    std::vector<ProcessingWarning> warning_list;
    int32_t nozzle_hrc = 0;
    int nozzle_type = 0;
    // Build-plate type; 8 until a configuration sets it.
    int plate_type = 8;

private:
    std::mutex m_mutex;
};

} // namespace Lamvex

#endif
