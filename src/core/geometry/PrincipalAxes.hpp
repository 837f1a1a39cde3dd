#ifndef LAMVEX_CORE_GEOMETRY_PRINCIPALAXES_HPP
#define LAMVEX_CORE_GEOMETRY_PRINCIPALAXES_HPP

// The directions along which the area of a polygon set is least and most
// spread out, from its second moments of area about the centroid.

#include <utility>

#include "core/geometry/Eigen.hpp"
#include "core/geometry/Polygon.hpp"

namespace Lamvex {

// Integrals over a region, in millimetre units.
struct AreaMoments
{
    float xy = 0.f;
    float xx = 0.f;
    float yy = 0.f;
    float x = 0.f;
    float y = 0.f;
    float area = 0.f;
};

// Moments of the triangle ABC (mm), with its unsigned area.
AreaMoments triangle_area_moments(const Vector2f &a, const Vector2f &b, const Vector2f &c);

// The eigenvectors (a, 1) of the area's covariance matrix: first the direction
// of least spread, then of largest spread, not normalised. Counter-clockwise
// contours add, clockwise holes subtract; a net area of zero or less (or no
// polygon of three points) gives two zero vectors.
std::pair<Vector2f, Vector2f> principal_axes(const Polygons &polygons);

} // namespace Lamvex

#endif
