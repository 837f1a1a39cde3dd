#ifndef LAMVEX_CORE_VORONOI_VORONOIOFFSET_HPP
#define LAMVEX_CORE_VORONOI_VORONOIOFFSET_HPP

// Library routines on a classified segment Voronoi diagram built from the
// lines of closed contours (outer counter-clockwise, holes clockwise):
// offset curves traced through the diagram, and the skeleton parts where the
// two nearest sites face each other within an angle.

#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/geometry/Line.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/voronoi/Voronoi.hpp"

namespace Lamvex {
namespace Geometry {

// One point per half-edge of a diagram (index = position in edges()). x NaN
// means "no point"; for the offset, y == 1 with x NaN means the half-edge was
// examined and has none.
using EdgePoints = std::vector<Vector2d>;

// Every vertex, edge and cell labelled Side::Unknown.
void reset_sides(VoronoiDiagram &vd);

// Distance of every vertex to the input (0 on the contour), negative inside
// the region. Needs a diagram classified by classify_inside_outside().
std::vector<double> vertex_signed_distances(const VoronoiDiagram &vd, const Lines &lines);

// Where the offset curve at `offset_distance` (positive grows, negative
// shrinks) crosses each half-edge. Throws InvalidArgument for an offset that
// is not finite or a distance list of the wrong length.
EdgePoints edge_offset_points(const VoronoiDiagram &vd, const Lines &lines, const std::vector<double> &distances,
                              double offset_distance);

// Offset of the contours the diagram was built from, arcs around convex
// corners discretised to `discretization_error`: outer contours
// counter-clockwise, holes clockwise. Classifies the diagram.
// Throws InvalidArgument unless 0 < discretization_error < 2 |offset_distance|.
Polygons offset_by_voronoi(VoronoiDiagram &vd, const Lines &lines, double offset_distance, double discretization_error);

// Skeleton edges inside the region whose two nearest sites are seen at an
// angle of at least pi - angle: the kept part of a pair's edge starts at the
// entry of its first half-edge and ends at the entry of its twin. Classifies
// the diagram. Throws InvalidArgument for an angle outside [0, pi].
EdgePoints skeleton_edges_by_angle(VoronoiDiagram &vd, const Lines &lines, double angle);

} // namespace Geometry
} // namespace Lamvex

#endif
