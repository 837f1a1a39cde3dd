#include "core/geometry/Line.hpp"

#include <cmath>

#include "core/geometry/Angles.hpp"

namespace Lamvex {

namespace {
inline double crossd(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }
} // namespace

bool Line::intersection(const Line &other, Point *point) const
{
    const double dx = double(b.x - a.x), dy = double(b.y - a.y);
    const double ex = double(other.b.x - other.a.x), ey = double(other.b.y - other.a.y);
    const double denom = crossd(dx, dy, ex, ey);
    if (std::abs(denom) < 1e-4)
        return false;
    const double wx = double(a.x - other.a.x), wy = double(a.y - other.a.y);
    const double t = (wy * ex - wx * ey) / denom;
    const double s = (wy * dx - wx * dy) / denom;
    // Written so that a NaN fails.
    if (!(t >= 0. && t <= 1. && s >= 0. && s <= 1.))
        return false;
    point->x = coord_t(double(a.x) + t * dx);
    point->y = coord_t(double(a.y) + t * dy);
    return true;
}

bool Line::intersection_infinite(const Line &other, Point *point) const
{
    const double dx = double(b.x - a.x), dy = double(b.y - a.y);
    const double ex = double(other.b.x - other.a.x), ey = double(other.b.y - other.a.y);
    const double denom = crossd(dx, dy, ex, ey);
    if (std::abs(denom) < 1e-4)
        return false;
    const double wx = double(other.a.x - a.x), wy = double(other.a.y - a.y);
    const double t = crossd(wx, wy, ex, ey) / denom;
    const double x = double(a.x) + t * dx, y = double(a.y) + t * dy;
    constexpr double lim = 9.223372036854776e18;
    // Also rejects NaN; the bound itself does not fit into 64 bits either.
    if (!(x < lim && x >= -lim && y < lim && y >= -lim))
        return false;
    point->x = coord_t(x);
    point->y = coord_t(y);
    return true;
}

double Line::direction() const
{
    const double th = std::atan2(double(b.y - a.y), double(b.x - a.x));
    if (std::abs(th - PI) < 1e-4)
        return 0.;
    return th < 0 ? th + PI : th;
}

double Line::orientation() const
{
    const double th = std::atan2(double(b.y - a.y), double(b.x - a.x));
    return th < 0 ? th + 2. * PI : th;
}

bool Line::parallel_to(const Line &other) const
{
    const double dx = double(b.x - a.x), dy = double(b.y - a.y);
    const double ex = double(other.b.x - other.a.x), ey = double(other.b.y - other.a.y);
    const double c = crossd(dx, dy, ex, ey);
    return (dx * dx + dy * dy) * 1e-8 * (ex * ex + ey * ey) > c * c;
}

bool Line::perpendicular_to(const Line &other) const
{
    const double dx = double(b.x - a.x), dy = double(b.y - a.y);
    const double ex = double(other.b.x - other.a.x), ey = double(other.b.y - other.a.y);
    const double d = dx * ex + dy * ey;
    return (dx * dx + dy * dy) * 1e-8 * (ex * ex + ey * ey) > d * d;
}

bool Line::parallel_to(double angle) const { return angles_parallel(this->direction(), angle, 0.); }
bool Line::perpendicular_to(double angle) const { return angles_perpendicular(this->direction(), angle, 0.); }

double Line::perp_distance_to(const Point &p) const
{
    if (a == b)
        return a.distance_to(p);
    const double dx = double(b.x - a.x), dy = double(b.y - a.y);
    return std::abs(crossd(dx, dy, double(p.x - a.x), double(p.y - a.y))) / std::sqrt(dx * dx + dy * dy);
}

void Line::extend(double dist)
{
    if (!std::isfinite(dist))
        return;
    double ux = double(b.x - a.x), uy = double(b.y - a.y);
    const double l2 = ux * ux + uy * uy;
    if (l2 > 0) {
        const double l = std::sqrt(l2);
        ux /= l;
        uy /= l;
    }
    const Point off(coord_t(ux * dist), coord_t(uy * dist));
    a -= off;
    b += off;
}

bool Line::clip_with_bbox(const BoundingBox &bbox)
{
    const BoundingBox2d bb(Vector2d(double(bbox.min.x), double(bbox.min.y)), Vector2d(double(bbox.max.x), double(bbox.max.y)));
    const Vector2d origin(double(a.x), double(a.y));
    const Vector2d dir = Vector2d(double(b.x), double(b.y)) - origin;
    std::pair<double, double> t;
    if (!liang_barsky_clip_interval(origin, dir, bb, t))
        return false;
    const Vector2d pa = origin + t.first * dir, pb = origin + t.second * dir;
    a = Point(coord_t(pa.x()), coord_t(pa.y()));
    b = Point(coord_t(pb.x()), coord_t(pb.y()));
    return true;
}

Vector3d Line3d::intersect_plane(double z) const
{
    const double t = (z - a.z()) / (b.z() - a.z());
    return Vector3d(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, z);
}

BoundingBox bounding_box_of(const Lines &lines)
{
    BoundingBox bb;
    for (const Line &l : lines) {
        bb.merge(l.a);
        bb.merge(l.b);
    }
    return bb;
}

bool liang_barsky_clip_interval(const Vector2d &origin, const Vector2d &dir, const BoundingBox2d &bbox,
                                std::pair<double, double> &interval)
{
    double t0 = 0., t1 = 1.;
    const double p[4] = {-dir.x(), dir.x(), -dir.y(), dir.y()};
    const double q[4] = {origin.x() - bbox.min.x(), bbox.max.x() - origin.x(), origin.y() - bbox.min.y(),
                         bbox.max.y() - origin.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.) {
            if (q[i] < 0.)
                return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.) {
            if (r > t1)
                return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0)
                return false;
            t1 = std::min(t1, r);
        }
    }
    interval = {t0, t1};
    return true;
}

bool liang_barsky_clip(const Vector2d &from, const Vector2d &to, const BoundingBox2d &bbox, Vector2d &clipped_from,
                       Vector2d &clipped_to)
{
    clipped_from = from;
    clipped_to = to;
    const Vector2d dir = to - from;
    std::pair<double, double> t;
    if (!liang_barsky_clip_interval(from, dir, bbox, t))
        return false;
    clipped_to = from + t.second * dir;
    clipped_from = from + t.first * dir;
    return true;
}

Line3d transform_line(const Line3d &line, const Affine3d &t)
{
    return Line3d(t * line.a, t * line.b);
}

} // namespace Lamvex
