#ifndef LAMVEX_CORE_WALLS_ARACHNE_WALLORDER_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_WALLORDER_HPP

// Printing order of variable-width walls: which of two touching walls of
// adjacent insets goes first, and the order of all walls of one surface
// that honours those constraints and keeps travel short.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/printconfig/PrintConfigEnums.hpp"
#include "core/walls/arachne/ExtrusionLine.hpp"

namespace Lamvex {
namespace Arachne {

// (before, after): `before` is to be printed before `after`.
using LineOrderPair = std::pair<const ExtrusionLine *, const ExtrusionLine *>;

// The ordering pairs between touching lines of adjacent insets: outer before inner when outer_to_inner (inner
// before outer otherwise), and the even lines around an odd centre line before it. Each pair appears once,
// in ascending order of the lines' positions in `lines`.
std::vector<LineOrderPair> get_region_order(const std::vector<const ExtrusionLine *> &lines, bool outer_to_inner);

struct OrderedWall
{
    const ExtrusionLine *line = nullptr; // not owned
    bool is_island = false;              // a closed clockwise loop: a wall around the outside of a region
};

// Smallest distance between two point lists taken as open polylines (points to segments, both ways).
double polyline_distance(const std::vector<ExtrusionJunction> &a, const std::vector<ExtrusionJunction> &b);

// The walls of one surface in printing order. The lines must outlive the result.
// @pre outer_spacing >= 0, inner_spacing >= 0
std::vector<OrderedWall> order_variable_width_walls(const VariableWidthLines &walls, WallSequence sequence,
                                                    size_t layer_id, coord_t outer_spacing, coord_t inner_spacing);

// Regroups walls island by island: each outer wall followed by the walls reached from it level by level.
std::vector<OrderedWall> group_walls_by_island(std::vector<OrderedWall> walls, coord_t outer_threshold,
                                               coord_t inner_threshold);

// Positions (ascending) of the walls of inset `level` outside `set` lying within the threshold of a wall in it.
std::vector<size_t> find_adjacent_walls(const std::vector<OrderedWall> &walls, const std::vector<size_t> &set,
                                        coord_t outer_threshold, coord_t inner_threshold, size_t level);

} // namespace Arachne
} // namespace Lamvex

#endif
