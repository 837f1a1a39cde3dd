#ifndef LAMVEX_CORE_GEOMETRY_CIRCLEFIT_HPP
#define LAMVEX_CORE_GEOMETRY_CIRCLEFIT_HPP

// Fitting circles to 2D point sets: the algebraic (Taubin) fit and a
// deterministic random-sample fit.

#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/geometry/Point.hpp"

namespace Lamvex {
namespace Geometry {

// radius -1 with centre (0, 0): no circle was fitted (fewer than three points).
struct FittedCircle
{
    Vector2d center = Vector2d(0., 0.);
    double   radius = -1.;
};

// Centre of the algebraic fit; both coordinates NaN when Newton's iteration
// diverges (an error line is logged).
Vector2d fit_circle_taubin(const std::vector<Vector2d> &points, unsigned int max_iterations);
// Points in scaled units; the centre is truncated toward zero.
Point fit_circle_taubin(const Points &points, unsigned int max_iterations);

FittedCircle fit_circle(const std::vector<Vector2d> &points, unsigned int max_iterations);

// Same input, same trial count: same circle (fixed seed). `error`, when given,
// receives the largest deviation of a point's distance from the radius.
FittedCircle fit_circle_ransac(const std::vector<Vector2d> &points, size_t iterations, double *error = nullptr);

} // namespace Geometry
} // namespace Lamvex

#endif
