#include "core/geometry/Arc.hpp"

#include <cmath>
#include <limits>

namespace Lamvex {

namespace {
constexpr double two_pi = 2. * PI;

inline double crossd(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }

// Radial deviation of a point from a circle.
inline double radial_deviation(const Point &p, const ArcCircle &c)
{
    return std::abs(p.distance_to(c.center) - c.radius);
}

// The circle point in the direction of p, coordinates truncated toward zero.
inline Point circle_point_toward(const Point &center, double radius, const Point &p)
{
    const double dx = double(p.x) - double(center.x), dy = double(p.y) - double(center.y);
    const double l = std::sqrt(dx * dx + dy * dy);
    return Point(center.x + coord_t(dx / l * radius), center.y + coord_t(dy / l * radius));
}
} // namespace

double polar_angle(const Point &p, const Point &origin)
{
    const double a = std::atan2(double(p.y - origin.y), double(p.x - origin.x));
    return a < 0 ? a + two_pi : a;
}

FittedArc::FittedArc(const Point &c, double r, const Point &start, const Point &end, ArcDirection dir)
    : center(c), radius(r), start_point(start), end_point(end), direction(dir)
{
    if (r != 0. && start != end && start != c && end != c)
        this->update_angles();
}

void FittedArc::update_angles()
{
    start_angle = polar_angle(start_point, center);
    end_angle = polar_angle(end_point, center);
    angle = end_angle - start_angle;
    if (angle < 0 && direction == ArcDirection::CCW)
        angle += two_pi;
    else if (angle > 0 && direction == ArcDirection::CW)
        angle -= two_pi;
    is_arc = true;
    length = std::abs(angle) * radius;
}

bool FittedArc::reverse()
{
    if (!is_arc)
        return false;
    std::swap(start_point, end_point);
    std::swap(start_angle, end_angle);
    angle = -angle;
    direction = direction == ArcDirection::CCW ? ArcDirection::CW : ArcDirection::CCW;
    return true;
}

bool FittedArc::covers_angle(const Point &p) const
{
    double d = polar_angle(p, center) - start_angle;
    if (direction == ArcDirection::CCW) {
        if (d < 0)
            d += two_pi;
        return 0 < d && d < angle;
    }
    if (d > 0)
        d -= two_pi;
    return angle < d && d < 0;
}

bool FittedArc::clip_start(const Point &p)
{
    if (!is_arc || p == center || !this->covers_angle(p))
        return false;
    start_point = circle_point_toward(center, radius, p);
    this->update_angles();
    return true;
}

bool FittedArc::clip_end(const Point &p)
{
    if (!is_arc || p == center || !this->covers_angle(p))
        return false;
    end_point = circle_point_toward(center, radius, p);
    this->update_angles();
    return true;
}

bool FittedArc::split_at(const Point &p, FittedArc &first, FittedArc &second) const
{
    if (!is_arc || p == center || !this->covers_angle(p))
        return false;
    const Point q = circle_point_toward(center, radius, p);
    first = FittedArc(center, radius, start_point, q, direction);
    second = FittedArc(center, radius, q, end_point, direction);
    return true;
}

bool FittedArc::radius_crosses_segment(const Vector2d &u, const Point &p, const Point &q) const
{
    const double dx = double(q.x - p.x), dy = double(q.y - p.y);
    const double L = crossd(u.x(), u.y(), dx, dy);
    if (std::abs(L) < 100.)
        return false;
    const double t = crossd(dx, dy, double(center.x - p.x), double(center.y - p.y)) / L;
    if (t < 0)
        return false;
    const double s = crossd(double(p.x - center.x), double(p.y - center.y), u.x(), u.y()) / L;
    return s >= 0 && s <= 1;
}

bool FittedArc::points_inside_sector(const Points &pts) const
{
    const size_t n = pts.size();
    if (n < 3 || radius == 0.)
        return false;
    const bool ccw = direction == ArcDirection::CCW;
    const bool wraps = ccw ? start_angle > end_angle : end_angle > start_angle;
    const Vector2d u_start(double(start_point.x - center.x) / radius, double(start_point.y - center.y) / radius);
    const Vector2d u_end(double(end_point.x - center.x) / radius, double(end_point.y - center.y) / radius);
    double prev = start_angle;
    bool   crossed = false;
    for (size_t i = n - 2; i < n; ++i) {
        const double theta = i == n - 2 ? polar_angle(pts[i], center) : end_angle;
        if (i == n - 2) {
            bool inside;
            if (ccw)
                inside = wraps ? (theta > start_angle || theta < end_angle) : (start_angle < theta && theta < end_angle);
            else
                inside = wraps ? (theta < start_angle || theta > end_angle) : (end_angle < theta && theta < start_angle);
            if (!inside)
                return false;
        }
        const bool against = ccw ? theta < prev : theta > prev;
        if (against) {
            if (wraps && !crossed)
                crossed = true;
            else
                return false;
        }
        if (i != 1 && this->radius_crosses_segment(u_start, pts[i - 1], pts[i]))
            return false;
        if (i != n - 1 && this->radius_crosses_segment(u_end, pts[i - 1], pts[i]))
            return false;
        prev = theta;
    }
    return crossed == wraps;
}

bool FittedArc::try_fit(const Points &pts, FittedArc &out, double approx_length, double max_radius, double tolerance,
                        double length_tolerance)
{
    const size_t n = pts.size();
    if (n < 3)
        return false;
    ArcCircle circle;
    if (!ArcCircle::try_fit(pts, max_radius, tolerance, circle))
        return false;
    FittedArc arc;
    if (!circle.try_make_arc(pts.front(), pts[(n - 2) / 2 + 1], pts.back(), arc, approx_length, length_tolerance))
        return false;
    if (!arc.points_inside_sector(pts))
        return false;
    out = arc;
    return true;
}

bool ArcCircle::from_three_points(const Point &A, const Point &B, const Point &C, double max_radius, ArcCircle &out)
{
    const double ax = double(A.x), ay = double(A.y), bx = double(B.x), by = double(B.y), cx = double(C.x), cy = double(C.y);
    const double eps = scaled_epsilon();
    if (std::abs((ax - cx) * (ay - by) - (ay - cy) * (ax - bx)) <= eps * eps)
        return false;
    const double D = ax * (by - cy) - ay * (bx - cx) + bx * cy - cx * by;
    if (std::abs(D) < eps)
        return false;
    const double sA = ax * ax + ay * ay, sB = bx * bx + by * by, sC = cx * cx + cy * cy;
    const double ux = (sA * (by - cy) + sB * (cy - ay) + sC * (ay - by)) / (2. * D);
    const double uy = (sA * (cx - bx) + sB * (ax - cx) + sC * (bx - ax)) / (2. * D);
    const double r = std::sqrt((ux - ax) * (ux - ax) + (uy - ay) * (uy - ay));
    // Also refuses a radius that is not a number.
    if (!(r <= max_radius))
        return false;
    out.center = Point::new_round(ux, uy);
    out.radius = r;
    return true;
}

bool center_foot_on_segment(const Point &p, const Point &q, const ArcCircle &circle, Point &out)
{
    const double dx = double(q.x - p.x), dy = double(q.y - p.y);
    const double l2 = dx * dx + dy * dy;
    if (l2 == 0.)
        return false;
    const double t = (double(circle.center.x - p.x) * dx + double(circle.center.y - p.y) * dy) / l2;
    if (t < 0 || std::abs(t) < 5e-6 || t > 1 || std::abs(t - 1) < 5e-6)
        return false;
    out = Point(coord_t(double(p.x) + t * dx), coord_t(double(p.y) + t * dy));
    return true;
}

bool ArcCircle::exceeds_deviation(const Points &pts, double tolerance) const
{
    for (size_t k = 0; k + 1 < pts.size(); ++k) {
        if (k > 0 && radial_deviation(pts[k], *this) > tolerance)
            return true;
        Point foot;
        if (center_foot_on_segment(pts[k], pts[k + 1], *this, foot) && radial_deviation(foot, *this) > tolerance)
            return true;
    }
    return false;
}

bool ArcCircle::deviation_sum_squared(const Points &pts, double tolerance, double &sum) const
{
    sum = 0;
    const size_t n = pts.size();
    for (size_t i = 1; i + 1 < n; ++i) {
        const double d = radial_deviation(pts[i], *this);
        if (d > tolerance)
            return false;
        sum += d * d;
    }
    if (n > 1) {
        for (size_t k = 0; k + 1 < n; ++k) {
            Point foot;
            if (center_foot_on_segment(pts[k], pts[k + 1], *this, foot)) {
                const double d = radial_deviation(foot, *this);
                if (d > tolerance)
                    return false;
                sum += d * d;
            }
        }
    }
    return true;
}

bool ArcCircle::try_fit(const Points &pts, double max_radius, double tolerance, ArcCircle &out)
{
    const size_t n = pts.size();
    if (n < 3)
        return false;
    if (n == 3) {
        ArcCircle c;
        if (from_three_points(pts[0], pts[1], pts[2], max_radius, c) && !c.exceeds_deviation(pts, tolerance)) {
            out = c;
            return true;
        }
        return false;
    }
    const Point &m1 = n % 2 == 1 ? pts[n / 2 - 1] : pts[n / 2 - 1];
    const Point &m2 = n % 2 == 1 ? pts[n / 2 + 1] : pts[n / 2];
    const Point  M((m1.x + m2.x) / 2, (m1.y + m2.y) / 2);
    {
        ArcCircle c;
        if (from_three_points(pts.front(), M, pts.back(), max_radius, c) && !c.exceeds_deviation(pts, tolerance)) {
            out = c;
            return true;
        }
    }
    bool   found = false;
    double best = std::numeric_limits<double>::max();
    for (size_t i = 1; i + 1 < n; ++i) {
        if (i == n / 2)
            continue;
        ArcCircle c;
        double    sum = 0;
        if (from_three_points(pts.front(), pts[i], pts.back(), max_radius, c) && c.deviation_sum_squared(pts, tolerance, sum)) {
            if (!found || sum < best) {
                found = true;
                best = sum;
                out = c;
            }
        }
    }
    return found;
}

bool ArcCircle::try_make_arc(const Point &start, const Point &middle, const Point &end, FittedArc &out,
                             double approx_length, double length_tolerance) const
{
    const double ts = polar_angle(start, center), tm = polar_angle(middle, center), te = polar_angle(end, center);
    ArcDirection dir;
    double       sweep;
    if (te > ts) {
        if (ts < tm && tm < te) {
            dir = ArcDirection::CCW;
            sweep = te - ts;
        } else if ((tm >= 0 && tm < ts) || (te < tm && tm < two_pi)) {
            dir = ArcDirection::CW;
            sweep = two_pi - te + ts;
        } else
            return false;
    } else if (te < ts) {
        if ((ts < tm && tm < two_pi) || (0 < tm && tm < te)) {
            dir = ArcDirection::CCW;
            sweep = two_pi - ts + te;
        } else if (te < tm && tm < ts) {
            dir = ArcDirection::CW;
            sweep = ts - te;
        } else
            return false;
    } else
        return false;
    if (sweep < 1e-4)
        return false;
    double len = radius * sweep;
    // Written so that a NaN ratio (no approximate length) refuses the arc.
    if (!(std::abs(len - approx_length) / approx_length < length_tolerance)) {
        sweep = two_pi - sweep;
        len = radius * sweep;
        dir = dir == ArcDirection::CCW ? ArcDirection::CW : ArcDirection::CCW;
        if (!(std::abs(len - approx_length) / approx_length < length_tolerance))
            return false;
    }
    out.center = center;
    out.radius = radius;
    out.is_arc = true;
    out.start_point = start;
    out.end_point = end;
    out.length = len;
    out.angle = dir == ArcDirection::CCW ? sweep : -sweep;
    out.start_angle = ts;
    out.end_angle = te;
    out.direction = dir;
    return true;
}

float arc_sweep_angle(const Vector2f &start, const Vector2f &end, const Vector2f &center, bool ccw)
{
    const Vector2f a = center - start, b = center - end;
    if ((b - a).norm() < 1e-6f)
        return float(two_pi);
    const double cr = double(a.x()) * double(b.y()) - double(a.y()) * double(b.x());
    const float  dt = a.x() * b.x() + a.y() * b.y();
    const double th = std::atan2(cr, double(dt));
    double sweep;
    if (ccw)
        sweep = th < 0 ? th + two_pi : th;
    else
        sweep = th < 0 ? std::abs(th) : two_pi - th;
    return float(sweep);
}

float arc_length(const Vector2f &start, const Vector2f &end, const Vector2f &center, bool ccw)
{
    return (center - start).norm() * arc_sweep_angle(start, end, center, ccw);
}

float distance(const Vector2f &a, const Vector2f &b) { return (b - a).norm(); }

Vector3f arc_tangent(const Vector2f &point, const Vector2f &center, bool ccw)
{
    Vector2f v = center - point;
    if (v.squaredNorm() > 0)
        v.normalize();
    return ccw ? Vector3f(v.y(), -v.x(), 0.f) : Vector3f(-v.y(), v.x(), 0.f);
}

} // namespace Lamvex
