#include "core/geometry/CircleFit.hpp"

#include <cmath>
#include <limits>
#include <random>

#include <boost/log/trivial.hpp>

#include "core/geometry/Point.hpp"

namespace Lamvex {
namespace Geometry {

namespace {

// Centre of the circle through three points; nearly collinear points give the
// midpoint of the two farthest apart.
Vector2d center_from_three_points(const Vector2d &a, const Vector2d &b, const Vector2d &c, double tolerance)
{
    const Vector2d ab = b - a, ac = c - a;
    const double cross = ab.x() * ac.y() - ab.y() * ac.x();
    if (std::abs(cross) < tolerance) {
        const double dab = ab.norm(), dac = ac.norm(), dbc = (c - b).norm();
        if (dab >= dac && dab >= dbc)
            return (a + b) * 0.5;
        if (dac > dab && dac > dbc)
            return (a + c) * 0.5;
        return (b + c) * 0.5;
    }
    const Vector2d e = ac.squaredNorm() * ab - ab.squaredNorm() * ac;
    return a + Vector2d(-e.y(), e.x()) / (2. * cross);
}

} // namespace

Vector2d fit_circle_taubin(const std::vector<Vector2d> &points, unsigned int max_iterations)
{
    const double n = double(points.size());
    Vector2d centroid(0., 0.);
    for (const Vector2d &p : points)
        centroid += p;
    centroid /= n;

    double Mxx = 0, Myy = 0, Mxy = 0, Mxz = 0, Myz = 0, Mzz = 0;
    for (const Vector2d &p : points) {
        const double X = p.x() - centroid.x(), Y = p.y() - centroid.y(), Z = X * X + Y * Y;
        Mxx += X * X;
        Myy += Y * Y;
        Mxy += X * Y;
        Mxz += X * Z;
        Myz += Y * Z;
        Mzz += Z * Z;
    }
    Mxx /= n; Myy /= n; Mxy /= n; Mxz /= n; Myz /= n; Mzz /= n;

    const double Mz = Mxx + Myy;
    const double Cov_xy = Mxx * Myy - Mxy * Mxy;
    const double Var_z = Mzz - Mz * Mz;
    const double A3 = 4. * Mz;
    const double A2 = -3. * Mz * Mz - Mzz;
    const double A1 = Var_z * Mz + 4. * Cov_xy * Mz - Mxz * Mxz - Myz * Myz;
    const double A0 = Mxz * Mxz * Myy + Myz * Myz * Mxx - 2. * Mxz * Myz * Mxy - Var_z * Cov_xy;

    double x = 0., y_old = 1e20;
    for (unsigned int it = 0; it < max_iterations; ++it) {
        const double y = ((A3 * x + A2) * x + A1) * x + A0;
        if (std::abs(y) > std::abs(y_old)) {
            BOOST_LOG_TRIVIAL(error) << "Geometry: Fit is going in the wrong direction.\n";
            const double nan = std::numeric_limits<double>::quiet_NaN();
            return Vector2d(nan, nan);
        }
        const double dy = (3. * A3 * x + 2. * A2) * x + A1;
        const double x_new = x - y / dy;
        const bool last = std::abs((x_new - x) / x_new) < 1e-12;
        y_old = y;
        x = x_new < 0. ? 0. : x_new;
        if (last)
            break;
    }
    const double det = x * x - x * Mz + Cov_xy;
    return Vector2d((Mxz * (Myy - x) - Myz * Mxy) / (2. * det) + centroid.x(),
                    (Myz * (Mxx - x) - Mxz * Mxy) / (2. * det) + centroid.y());
}

Point fit_circle_taubin(const Points &points, unsigned int max_iterations)
{
    const double unit = SCALE_UNIT_MM();
    std::vector<Vector2d> mm;
    mm.reserve(points.size());
    for (const Point &p : points)
        mm.emplace_back(double(p.x) * unit, double(p.y) * unit);
    const Vector2d c = fit_circle_taubin(mm, max_iterations);
    return Point(coord_t(c.x() / unit), coord_t(c.y() / unit));
}

FittedCircle fit_circle(const std::vector<Vector2d> &points, unsigned int max_iterations)
{
    FittedCircle out;
    if (points.size() < 3)
        return out;
    out.center = fit_circle_taubin(points, max_iterations);
    double sum = 0.;
    for (const Vector2d &p : points)
        sum += (p - out.center).norm();
    out.radius = sum / double(points.size());
    return out;
}

FittedCircle fit_circle_ransac(const std::vector<Vector2d> &points, size_t iterations, double *error)
{
    FittedCircle best;
    if (points.size() < 3)
        return best;
    std::mt19937 rng(5489u);
    double best_error = std::numeric_limits<double>::max();
    const size_t n = points.size();
    for (size_t trial = 0; trial < iterations; ++trial) {
        // Selection sampling: three distinct points, in list order.
        size_t picked[3];
        size_t needed = 3;
        for (size_t i = 0; i < n && needed > 0; ++i) {
            const size_t left = n - i;
            if (std::uniform_int_distribution<size_t>(0, left - 1)(rng) < needed)
                picked[3 - needed--] = i;
        }
        const Vector2d c = center_from_three_points(points[picked[0]], points[picked[1]], points[picked[2]], 0.0001);
        double sum = 0.;
        for (const Vector2d &p : points)
            sum += (p - c).norm();
        const double radius = sum / double(n);
        double err = 0.;
        for (const Vector2d &p : points)
            err = std::max(err, std::abs((p - c).norm() - radius));
        if (err < best_error) {
            best_error = err;
            best.center = c;
            best.radius = radius;
        }
    }
    if (error)
        *error = best_error;
    return best;
}

} // namespace Geometry
} // namespace Lamvex
