#ifndef LAMVEX_CORE_WALLS_ARACHNE_BEADING_BEADINGSTRATEGYFACTORY_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_BEADING_BEADINGSTRATEGYFACTORY_HPP

// Assembles the chain of beading strategies from the wall settings: the
// distributed leaf, outer walls held at their width, optionally widened thin
// features and an inset outer wall, and the cap on the number of walls.

#include "core/walls/arachne/beading/BeadingStrategy.hpp"

namespace Lamvex {
namespace Arachne {

// Lengths are scaled units, the angle radians. The leaf's optimal width is the outer width when at most two
// beads are allowed (every bead is then an outer wall), else the inner width.
// @pre the limits of the strategies built: the outer width and, with more than two beads, the inner width in
//      (0, beading_max_thickness]; the transition length, minimum bead width and minimum feature size in
//      [0, beading_max_thickness]; |outer_wall_offset| <= beading_max_thickness; thresholds in [0, 1];
//      min_variable_ratio in [0, beading_max_width_ratio]; 2 <= max_bead_count < beading_max_bead_count; the
//      angle finite. Throws InvalidArgument otherwise.
BeadingStrategyPtr create_beading_strategy(coord_t outer_bead_width, coord_t inner_bead_width,
                                           coord_t transition_length, float transition_angle, bool print_thin_walls,
                                           coord_t min_bead_width, coord_t min_feature_size, double split_threshold,
                                           double add_threshold, coord_t max_bead_count, coord_t outer_wall_offset,
                                           int distribution_count, double min_variable_ratio);

} // namespace Arachne
} // namespace Lamvex

#endif // LAMVEX_CORE_WALLS_ARACHNE_BEADING_BEADINGSTRATEGYFACTORY_HPP
