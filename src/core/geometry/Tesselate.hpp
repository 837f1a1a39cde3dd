#ifndef LAMVEX_CORE_GEOMETRY_TESSELATE_HPP
#define LAMVEX_CORE_GEOMETRY_TESSELATE_HPP

// Triangulation of regions with holes through the GLU tessellator: three
// vertices per triangle, no shared indices, coordinates in millimetres.

#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/geometry/ExPolygon.hpp"

namespace Lamvex {

std::vector<Vector3d> triangulate_expolygon_3d(const ExPolygon &expolygon, double z = 0., bool flip = false);
std::vector<Vector3d> triangulate_expolygons_3d(const ExPolygons &expolygons, double z = 0., bool flip = false);
std::vector<Vector2f> triangulate_expolygon_2f(const ExPolygon &expolygon, bool flip = false);
std::vector<Vector2d> triangulate_expolygon_2d(const ExPolygon &expolygon, bool flip = false);

} // namespace Lamvex

#endif
