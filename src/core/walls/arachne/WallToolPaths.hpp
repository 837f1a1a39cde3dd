#ifndef LAMVEX_CORE_WALLS_ARACHNE_WALLTOOLPATHS_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_WALLTOOLPATHS_HPP

// Variable-width walls of one region outline: the outline is cleaned, a
// chain of beading strategies is built, the skeletal trapezoidation of the
// outline yields bead lines per inset, and the lines are stitched,
// filtered and simplified. The result is one ExtrusionLines per inset
// (outermost first) plus the polygons left inside the innermost wall.
//
// Each object is used by one thread; objects for different outlines share
// nothing and may run in parallel.

#include <cstddef>
#include <cstdint>

#include "core/geometry/Polygon.hpp"
#include "core/walls/arachne/ExtrusionLine.hpp"

namespace Lamvex {

class PrintObjectConfig;
class PrintConfig;

namespace Arachne {

struct WallToolPathSettings
{
    float min_bead_width = 0.34f;             // mm, narrowest bead emitted for a thin feature
    float min_feature_size = 0.1f;            // mm, thinnest feature that still gets a bead
    float min_length_factor = 0.5f;           // shortest open odd line kept, as a factor of its width
    float transition_length = 0.4f;           // mm, length over which a change of wall count is spread
    float transition_angle_degrees = 10.f;    // degrees
    float transition_filter_deviation = 0.1f; // mm, margin that suppresses back-and-forth transitions
    int32_t distribution_count = 1;           // walls, from the centre, over which width variation is spread
    bool top_or_bottom_layer = false;         // the object's first layer or a layer with nothing above
};

// The settings of one layer from the object's and the printer's configuration. A percentage option that is
// 0 leaves the field of `settings` as given.
WallToolPathSettings make_wall_tool_path_settings(int32_t layer_index, const PrintObjectConfig &object_config,
                                                  const PrintConfig &print_config,
                                                  WallToolPathSettings settings = WallToolPathSettings{});

class WallToolPaths
{
public:
    // @pre outer_bead_width > 0, inner_bead_width > 0, layer_height > 0 (InvalidArgument otherwise).
    WallToolPaths(const Polygons &outline, coord_t outer_bead_width, coord_t inner_bead_width, size_t inset_count,
                  coord_t outer_wall_inset, double layer_height, const WallToolPathSettings &settings);

    // The walls, one entry per inset index, generated on the first request.
    const VariableWidthLines &tool_paths();
    // The area inside the innermost wall (the outline itself when no wall is wanted).
    const Polygons &inner_outline();
    // Runs the whole pipeline and returns its result.
    const VariableWidthLines &generate_lines();
    bool generated() const { return m_generated; }

    // --- pipeline steps, callable alone ---
    void drop_short_odd_lines(VariableWidthLines &lines) const;
    void extract_inner_outline();
    static void simplify_lines(VariableWidthLines &lines) { simplify_wall_lines(lines); }
    static void drop_empty_insets(VariableWidthLines &lines);

    // --- outline preparation ---
    static void simplify_polygon(Polygon &polygon, int64_t smallest_segment_sq, int64_t allowed_error_sq);
    // Simplifies every polygon and removes those left with fewer than 3 points.
    static void simplify_polygons(Polygons &polygons, coord_t smallest_segment, coord_t allowed_error);
    static void separate_touching_edges(coord_t epsilon, Polygons &polygons);
    static void remove_spikes(Polygons &polygons);
    static void remove_straight_vertices(Polygon &polygon, double max_deviation_angle);
    static void remove_straight_vertices(Polygons &polygons, double max_deviation_angle);
    static void drop_small_areas(Polygons &polygons, double min_area, bool remove_holes);

    // --- stitching ---
    static void stitch_lines(VariableWidthLines &lines, coord_t inner_bead_width);
    static void stitch_line_set(const ExtrusionLines &lines, ExtrusionLines &result_lines, ExtrusionLines &result_loops,
                                coord_t max_stitch_distance, coord_t snap_distance);

private:
    // The pipeline behind generate_lines(); throws on failures that generate_lines() turns into an empty result.
    void run_pipeline();

    Polygons m_outline;
    coord_t m_outer_bead_width;
    coord_t m_inner_bead_width;
    size_t m_inset_count;
    coord_t m_outer_wall_inset;
    double m_layer_height;
    bool m_print_thin_walls = true;
    coord_t m_min_feature_size;
    coord_t m_min_bead_width;
    double m_small_area_length;
    coord_t m_transition_filter_deviation;
    bool m_generated = false;
    VariableWidthLines m_toolpaths;
    Polygons m_inner_contour;
    WallToolPathSettings m_settings;
};

} // namespace Arachne
} // namespace Lamvex

#endif
