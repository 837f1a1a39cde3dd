#ifndef LAMVEX_CORE_GEOMETRY_CONVEXHULL_HPP
#define LAMVEX_CORE_GEOMETRY_CONVEXHULL_HPP

// Convex hulls by the monotone chain, and fast point tests against convex
// outlines split into a lower and an upper chain.

#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Point.hpp"
#include "core/geometry/Polygon.hpp"

namespace Lamvex {
namespace Geometry {

// Counter-clockwise, starting at the smallest (x, y) point, corners only.
// Fewer than three distinct points give an empty polygon; collinear points a
// two-point one. Exact for every 64-bit coordinate.
Polygon convex_hull(Points points);
Polygon convex_hull(const Polygons &polygons);
Polygon convex_hull(const ExPolygons &regions);
// Hull in the XY plane of 3D points (millimetres); the input points are kept
// whole (z included).
std::vector<Vector3d> convex_hull(std::vector<Vector3d> points);

// Sign of the turn a -> b -> c: 1 left, -1 right, 0 collinear; exact.
int turn_sign(const Point &a, const Point &b, const Point &c);

struct ConvexOutlineChains
{
    std::vector<Vector2d> lower;
    std::vector<Vector2d> upper;
};

ConvexOutlineChains make_convex_outline_chains(const std::vector<Vector2d> &outline);
// Inside or on the boundary.
bool point_inside_convex_chains(const ConvexOutlineChains &chains, const Vector2d &p);
bool any_region_contains(const ExPolygons &regions, const Point &p);

} // namespace Geometry
} // namespace Lamvex

#endif
