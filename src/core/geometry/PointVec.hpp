#ifndef LAMVEX_CORE_GEOMETRY_POINTVEC_HPP
#define LAMVEX_CORE_GEOMETRY_POINTVEC_HPP

// Conversions between integer points and Eigen vectors, kept apart from
// Point.hpp so that plain integer geometry does not pull in Eigen.
#include "core/geometry/Eigen.hpp"
#include "core/geometry/Point.hpp"

namespace Lamvex {

// Same units, as doubles.
inline Vector2d to_vec2d(const Point &p) { return Vector2d(double(p.x), double(p.y)); }
inline Vector2f to_vec2f(const Point &p) { return Vector2f(float(p.x), float(p.y)); }
inline Vector3d to_vec3d(const Point3 &p) { return Vector3d(double(p.x), double(p.y), double(p.z)); }
// Same units, truncated toward zero.
inline Point to_point(const Vector2d &v) { return Point(coord_t(v.x()), coord_t(v.y())); }
inline Point3 to_point3(const Vector3d &v) { return Point3(coord_t(v.x()), coord_t(v.y()), coord_t(v.z())); }

// Scaled units to millimetres.
inline Vector2d unscaled(const Point &p) { return Vector2d(unscale(p.x), unscale(p.y)); }
inline Vector3d unscaled(const Point3 &p) { return Vector3d(unscale(p.x), unscale(p.y), unscale(p.z)); }
// Millimetres to scaled units, truncated toward zero.
inline Point scaled_point(const Vector2d &mm) { return Point(scaled(mm.x()), scaled(mm.y())); }
inline Point3 scaled_point3(const Vector3d &mm) { return Point3(scaled(mm.x()), scaled(mm.y()), scaled(mm.z())); }

} // namespace Lamvex

#endif
