#ifndef LAMVEX_CORE_GEOMETRY_GEOMETRYUTILS_HPP
#define LAMVEX_CORE_GEOMETRY_GEOMETRYUTILS_HPP

// Small independent routines: matrices from project-file text, integer
// ratio reduction, equal parts on a grid, the transform that cancels an
// instance's transform for a new volume, joining loose segments and convex
// polygon overlap.

#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Eigen.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Line.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/geometry/Polyline.hpp"

namespace Lamvex {

// Second moments of area of all regions together (holes subtracted) about the
// horizontal (ix) and vertical (iy) axis through their common centroid, in
// scaled units to the fourth power. False, outputs untouched, when the list
// has no area (empty, or only degenerate regions).
bool region_second_moments(const ExPolygons &regions, double &ix, double &iy);

namespace Geometry {

// A load-to-stiffness distance in millimetres for a region carrying a column
// of height h: max(size.x * h / Iy, size.y * h / Ix) * h / 1920 * k, with the
// region's second moments in mm^4 and its contour box size in mm, limited to
// [1, 10]. 0 when k or h is not positive. A region without area (no
// stiffness at all) gives the upper limit 10.
double inertia_scaled_width(const ExPolygon &region, double k, double h);

// Sixteen numbers separated by single spaces, row by row, read with '.' as
// the decimal point whatever the locale. Any other token count, and any value
// that is not finite, gives the identity.
Affine3d transform_from_text(const std::string &text);

// Greatest common divisor of |x| and |y| (0 for (0, 0)).
int32_t gcd_of_components(const Eigen::Matrix<int32_t, 2, 1, Eigen::DontAlign> &v);
int32_t gcd_of_components(int32_t x, int32_t y);

// Positions of n equal parts on a grid around the centre of the area. False
// (and no positions) when they do not fit. Throws InvalidArgument for a part
// size plus gap that is not positive and finite, or for a grid too large to lay out.
bool arrange_grid_positions(size_t n, const Vector2d &part_size, double gap, const BoundingBox2d *area,
                            std::vector<Vector2d> &positions);

// The volume transform that cancels the instance transform as far as an
// affine volume transform can.
Affine3d counter_instance_transform(const Affine3d &instance, const BoundingBox3d &volume_box);

// Joins segments whose ends lie within `tolerance` into polylines.
Polylines chain_lines(const Lines &lines, double tolerance);

struct PolygonExtremes
{
    size_t         left = 0, right = 0, bottom = 0, top = 0;
    const Polygon *polygon = nullptr;
};
PolygonExtremes find_polygon_extremes(const Polygon &polygon);
// -1 when u makes a smaller angle with reference than v, 0 equal, 1 larger; exact.
int compare_angles_exact(const Point &reference, const Point &u, const Point &v);
// Convex, counter-clockwise polygons of at least three vertices.
bool convex_polygons_overlap(const Polygon &a, const Polygon &b);

} // namespace Geometry
} // namespace Lamvex

#endif
