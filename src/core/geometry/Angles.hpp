#ifndef LAMVEX_CORE_GEOMETRY_ANGLES_HPP
#define LAMVEX_CORE_GEOMETRY_ANGLES_HPP

// Angle and direction helpers (radians unless stated).

#include "core/geometry/Point.hpp"

namespace Lamvex {

// Directions equal or opposite within tolerance (+0.0001). No wrap by 2π.
bool angles_parallel(double a, double b, double tolerance);
// Directions perpendicular within tolerance (+0.0001).
bool angles_perpendicular(double a, double b, double tolerance);
// Within 0.001 of a multiple of π/2. Non-finite angles give false.
bool is_right_angle_multiple(double angle);
// Whether O->A comes before O->B in a counter-clockwise sweep starting at O->C.
bool direction_precedes_ccw(const Point &A, const Point &O, const Point &B, const Point &C);
// (v − a0) · (b1 − b0) / (a1 − a0) + b0.
double remap_linear(double v, double a0, double a1, double b0, double b1);
// The equivalent angle in [0, 2π] (both ends kept). NaN and infinities come
// back unchanged; huge angles are reduced by a remainder first, so the call
// always ends.
double wrap_angle_positive(double angle);
double radians_to_degrees(double angle);
// A direction angle (radians) as a bearing in degrees.
double direction_angle_to_degrees(double angle);

} // namespace Lamvex

#endif
