#ifndef LAMVEX_CORE_WALLS_COUNTERBOREBRIDGING_HPP
#define LAMVEX_CORE_WALLS_COUNTERBOREBRIDGING_HPP

// Bridges over counterbore holes: straight strips across an unsupported
// piece of a surface whose ends land on material of the layer below.

#include <vector>

#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Polyline.hpp"

namespace Lamvex {

// Step of the automatic bridge-direction search (radians, 5 degrees).
constexpr double counterbore_angle_step = 0.08726646259971647;

class CounterboreBridgePlanner
{
public:
    ExPolygons region;                // the unsupported piece
    const ExPolygons *supported_area; // not owned; must outlive the planner
    coord_t spacing;                  // between bridge lines, scaled
    double angle_step = counterbore_angle_step;
    double direction = -1.; // radians in [0, pi) once chosen
    Polylines anchor_lines; // stretches of the grown piece's outline over supported contours
    ExPolygons anchor_area; // the grown piece within the supported area

    // @pre supported is non-null; spacing > 0
    CounterboreBridgePlanner(ExPolygon piece, const ExPolygons *supported, coord_t spacing_);

    // A fixed angle (radians), or 0 for the automatic choice; true when a
    // direction anchors some line at both ends.
    bool choose_direction(double angle);
    // The bridge strips for `angle`, or for the chosen direction when it is -1.
    void generate_bridges(Polygons &out, double angle) const;
    std::vector<double> candidate_angles() const;
};

// Strips one spacing apart across the piece, along the y axis.
void make_bridge_strips(const ExPolygon &piece, Polygons &out, float spacing);
// The outline's points, then every hole's in order.
Points collect_expolygon_points(const ExPolygon &piece);

} // namespace Lamvex

#endif
