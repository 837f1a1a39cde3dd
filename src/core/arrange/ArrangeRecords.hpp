#ifndef LAMVEX_CORE_ARRANGE_ARRANGERECORDS_HPP
#define LAMVEX_CORE_ARRANGE_ARRANGERECORDS_HPP

// The two records callers hand to the arrangement: one outline to place (or a
// region already taken) with its placement and print data, and the options of
// one arrangement. Both are plain values; results come back in the same
// records, matched to the input by position.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Point.hpp"

namespace Lamvex {
namespace arrangement {

// Plate index of a record that is not (or could not be) arranged.
constexpr int k_unarranged = -1;

struct ArrangePolygon
{
    ExPolygon outline;      // own frame, scaled; only the contour is nested
    Point translation;      // scaled; input position, output result
    double rotation = 0.;   // radians about the origin; input and output
    coord_t inflate_by = 0; // scaled outward margin kept while nesting
    int bed_idx = k_unarranged;
    int priority = 0;
    int locked_plate = -1;
    bool is_virtual_object = false;
    bool is_flow_calibration_item = false;
    bool is_prime_tower = false;
    bool uses_tree_supports = false;
    int row = 0;
    int col = 0;
    std::vector<int> extruder_ids; // 1-based filament numbers
    int temp_class = -1;
    int bed_temp = 0;
    int print_temp = 0;
    int initial_bed_temp = 0;
    int initial_print_temp = 0;
    int softening_temp = 0;
    int arrange_order = 0;
    double height = 0.;     // mm
    double brim_width = 0.; // mm
    std::string name;
    std::function<void(const ArrangePolygon &)> result_setter;

    // Hands the result to the record's owner, when one is bound.
    void apply() const
    {
        if (result_setter)
            result_setter(*this);
    }
};

using ArrangePolygonList = std::vector<ArrangePolygon>;

struct ArrangeParams
{
    coord_t min_obj_distance = 0; // scaled; 0 lets each record's margin decide
    float accuracy = 1.f;         // search quality, clamped to [0, 1]
    bool parallel = true;
    bool allow_rotations = false;
    bool do_final_align = true;
    bool allow_multi_materials_on_same_plate = true;
    bool avoid_extrusion_cali_region = true;
    bool is_seq_print = false;
    bool align_to_y_axis = false;
    float bed_shrink_x = 1.f; // mm
    float bed_shrink_y = 1.f; // mm
    float brim_skirt_distance = 0.f;
    float clearance_height_to_rod = 0.f;
    float clearance_height_to_lid = 0.f;
    float clearance_radius = 0.f;
    float seq_short_gap = 0.f;
    float nozzle_height = 0.f;
    float printable_height = 256.f;
    std::array<double, 2> align_point{{0.5, 0.5}};
    ArrangePolygonList blocked_regions;     // stay free on every plate
    ArrangePolygonList discouraged_regions; // usable but avoided
    std::function<void(unsigned, std::string)> progress_callback = default_progress;
    std::function<void(const ArrangePolygon &)> packed_callback;
    std::function<bool()> cancel_check;

    // Writes "st=<count>, <text>" and a line end to standard output.
    static void default_progress(unsigned count, std::string text);
};

// The options as one line of JSON with the keys of the record's fields (for
// logs).
std::string arrange_params_text(const ArrangeParams &params);
inline std::string to_json(const ArrangeParams &params) { return arrange_params_text(params); }

} // namespace arrangement
} // namespace Lamvex

#endif
