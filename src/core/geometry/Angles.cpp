#include "core/geometry/Angles.hpp"

#include <cmath>

namespace Lamvex {

bool angles_parallel(double a, double b, double tolerance)
{
    const double d = std::abs(a - b), t = tolerance + 0.0001;
    return d < t || std::abs(d - PI) < t;
}

bool angles_perpendicular(double a, double b, double tolerance)
{
    const double d = std::abs(a - b), t = tolerance + 0.0001;
    return std::abs(d - PI / 2.) < t || std::abs(d - 3. * PI / 2.) < t;
}

bool is_right_angle_multiple(double angle)
{
    if (!std::isfinite(angle))
        return false;
    double r = std::fmod(std::abs(angle), PI / 2.);
    if (r > PI / 4.)
        r = PI / 2. - r;
    return r < 0.001;
}

bool direction_precedes_ccw(const Point &A, const Point &O, const Point &B, const Point &C)
{
    auto unit = [&O](const Point &P) {
        double x = double(P.x) - double(O.x), y = double(P.y) - double(O.y);
        const double l2 = x * x + y * y;
        if (l2 > 0) {
            const double l = std::sqrt(l2);
            x /= l;
            y /= l;
        }
        return std::pair<double, double>(x, y);
    };
    const auto a = unit(A), b = unit(B), c = unit(C);
    const double sa = c.first * a.second - c.second * a.first;
    const double sb = c.first * b.second - c.second * b.first;
    if (sa > 0 && sb <= 0)
        return true;
    if (sa <= 0 && sb > 0)
        return false;
    const double da = c.first * a.first + c.second * a.second;
    const double db = c.first * b.first + c.second * b.second;
    return sa > 0 ? da > db : da <= db;
}

double remap_linear(double v, double a0, double a1, double b0, double b1)
{
    return (v - a0) * (b1 - b0) / (a1 - a0) + b0;
}

double wrap_angle_positive(double angle)
{
    constexpr double two_pi = 6.283185307179586;
    // Stepping by whole turns never ends for infinities and for angles so
    // large that adding a turn does not change them: return non-finite input
    // as it is and reduce large angles by a remainder first.
    if (!std::isfinite(angle))
        return angle;
    if (std::abs(angle) > 64. * two_pi)
        angle = std::fmod(angle, two_pi);
    while (angle < 0.)
        angle += two_pi;
    while (angle > two_pi)
        angle -= two_pi;
    return angle;
}

double radians_to_degrees(double angle)
{
    return angle * 180. / 3.141592653589793;
}

double direction_angle_to_degrees(double x)
{
    double y = x < PI ? PI / 2. - x : x + PI / 2.;
    if (y < 0)
        y += PI;
    return y * 180. / PI;
}

} // namespace Lamvex
