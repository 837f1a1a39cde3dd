#include "core/geometry/Point.hpp"
#include "core/utils/Exception.hpp"

#include <algorithm>
#include <stdexcept>

namespace Lamvex {

namespace detail {
double g_scale_unit_mm = 1e-6;
}

void set_SCALE_UNIT_MM(double mm_per_unit)
{
    if (!std::isfinite(mm_per_unit) || mm_per_unit <= 0.)
        throw InvalidArgument("SCALE_UNIT_MM must be a positive finite number");
    detail::g_scale_unit_mm = mm_per_unit;
}

double scale_unit_for_bed_size(double larger_side_mm)
{
    return larger_side_mm <= 2147. ? 1e-6 : 1e-5;
}

void Point::rotate(double angle)
{
    this->rotate(std::cos(angle), std::sin(angle));
}

void Point::rotate(double c, double s)
{
    const double cx = double(x), cy = double(y);
    x = round_half_away(cx * c - cy * s);
    y = round_half_away(cy * c + cx * s);
}

void Point::rotate(double angle, const Point &center)
{
    const double s = std::sin(angle), c = std::cos(angle);
    const double dx = double(x - center.x), dy = double(y - center.y);
    x = round_half_up(dx * c + double(center.x) - dy * s);
    y = round_half_up(dx * s + double(center.y) + dy * c);
}

Point Point::rotated(double angle) const
{
    Point p = *this;
    p.rotate(angle);
    return p;
}

bool has_duplicate_points(Points pts)
{
    std::sort(pts.begin(), pts.end());
    return std::adjacent_find(pts.begin(), pts.end()) != pts.end();
}

Point project_onto_segment(const Point &p, const Point &a, const Point &b)
{
    if (a == b)
        return a;
    const double bax = double(a.x) - double(b.x), bay = double(a.y) - double(b.y);
    const double l2 = bax * bax + bay * bay;
    const double t = ((double(b.x) - double(p.x)) * (-bax) + (double(b.y) - double(p.y)) * (-bay)) / l2;
    if (t >= 0. && t <= 1.)
        return Point(coord_t(double(b.x) + t * bax), coord_t(double(b.y) + t * bay));
    return p.squared_distance_to(a) < p.squared_distance_to(b) ? a : b;
}

} // namespace Lamvex
