#include "core/geometry/MultiPoint.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/geometry/Polygon.hpp"

namespace Lamvex {

namespace {

// Keeps the first point of each run of equal neighbours; true when any went.
template<class PointList> bool remove_consecutive_duplicates(PointList &points)
{
    if (points.size() < 2)
        return false;
    size_t j = 0;
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i] != points[j])
            points[++j] = points[i];
    const bool changed = j + 1 < points.size();
    points.resize(j + 1);
    return changed;
}

} // namespace

double MultiPoint::length() const
{
    double len = 0;
    for (const Line &l : this->lines())
        len += l.length();
    return len;
}

int MultiPoint::find_point(const Point &p) const
{
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i] == p)
            return int(i);
    return -1;
}

int MultiPoint::find_point(const Point &p, double epsilon) const
{
    if (epsilon == 0.)
        return this->find_point(p);
    if (points.empty())
        return -1;
    double best = std::numeric_limits<double>::max();
    int    best_idx = -1;
    for (size_t i = 0; i < points.size(); ++i) {
        const double d2 = points[i].squared_distance_to(p);
        if (d2 < best) {
            best = d2;
            best_idx = int(i);
        }
    }
    return epsilon * epsilon > best ? best_idx : -1;
}

Point MultiPoint::point_projection(const Point &p) const
{
    if (points.empty())
        return p;
    Point  best = points.front();
    double best_d2 = best.squared_distance_to(p);
    for (const Line &l : this->lines()) {
        const Point q = project_onto_segment(p, l.a, l.b);
        const double d2 = q.squared_distance_to(p);
        if (d2 < best_d2) {
            best_d2 = d2;
            best = q;
        }
    }
    return best;
}

bool MultiPoint::has_boundary_point(const Point &p) const
{
    if (points.empty())
        return false;
    return this->point_projection(p).distance_to(p) < scaled_epsilon();
}

bool MultiPoint::has_duplicate_points() const
{
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i - 1] == points[i])
            return true;
    return false;
}

bool MultiPoint::remove_duplicate_points()
{
    return remove_consecutive_duplicates(points);
}

bool MultiPoint::intersection(const Line &line, Point *intersection) const
{
    for (const Line &l : this->lines())
        if (l.intersection(line, intersection))
            return true;
    return false;
}

bool MultiPoint::first_intersection(const Line &line, Point *intersection) const
{
    bool   found = false;
    double best = std::numeric_limits<double>::max();
    for (const Line &l : this->lines()) {
        Point ip;
        if (l.intersection(line, &ip)) {
            const double d = ip.distance_to(line.a);
            if (!found || d < best) {
                found = true;
                best = d;
                *intersection = ip;
            }
        }
    }
    return found;
}

bool MultiPoint::intersections(const Line &line, Points *intersections) const
{
    const size_t n0 = intersections->size();
    for (const Line &l : this->lines()) {
        Point ip;
        if (l.intersection(line, &ip))
            intersections->push_back(ip);
    }
    return intersections->size() > n0;
}

void MultiPoint::rotate(double angle) { this->rotate(std::cos(angle), std::sin(angle)); }

void MultiPoint::rotate(double c, double s)
{
    for (Point &p : points)
        p.rotate(c, s);
}

void MultiPoint::rotate(double angle, const Point &center)
{
    const double s = std::sin(angle), c = std::cos(angle);
    for (Point &p : points) {
        const double dx = double(p.x - center.x), dy = double(p.y - center.y);
        p.x = round_half_away(dx * c + double(center.x) - dy * s);
        p.y = round_half_away(dy * c + double(center.y) + dx * s);
    }
}

void MultiPoint::scale(double factor) { this->scale(factor, factor); }

void MultiPoint::scale(double fx, double fy)
{
    for (Point &p : points) {
        p.x = coord_t(double(p.x) * fx);
        p.y = coord_t(double(p.y) * fy);
    }
}

void MultiPoint::translate(const Point &v)
{
    for (Point &p : points)
        p += v;
}

void MultiPoint::mirror_x(coord_t axis_x)
{
    for (Point &p : points)
        p.x = 2 * axis_x - p.x;
}

Points MultiPoint::douglas_peucker(const Points &pts, double tolerance)
{
    Points out;
    if (pts.empty())
        return out;
    out.reserve(pts.size());
    out.push_back(pts.front());
    if (pts.size() == 1)
        return out;
    const double tol2 = tolerance * tolerance;
    std::vector<size_t> stack;
    stack.reserve(pts.size());
    stack.push_back(pts.size() - 1);
    size_t anchor = 0;
    size_t floater = stack.back();
    for (;;) {
        double max_d2 = 0;
        size_t furthest = anchor;
        const Line seg(pts[anchor], pts[floater]);
        for (size_t i = anchor + 1; i < floater; ++i) {
            const double d2 = project_point_on_segment(seg, pts[i]);
            if (d2 > max_d2) {
                max_d2 = d2;
                furthest = i;
            }
        }
        if (max_d2 <= tol2) {
            out.push_back(pts[floater]);
            anchor = floater;
            stack.pop_back();
            if (stack.empty())
                break;
            floater = stack.back();
        } else {
            stack.push_back(furthest);
            floater = furthest;
        }
    }
    return out;
}

Points MultiPoint::visvalingam_whyatt(const Points &pts, double tolerance)
{
    const size_t n = pts.size();
    if (n < 3)
        return pts;
    auto tri_area = [&pts](size_t prev, size_t i, size_t next) {
        const double qx = double(pts[next].x - pts[i].x), qy = double(pts[next].y - pts[i].y);
        const double px = double(pts[prev].x - pts[i].x), py = double(pts[prev].y - pts[i].y);
        return 0.5 * std::abs(qx * py - qy * px);
    };
    std::vector<size_t> prev(n), next(n);
    std::vector<double> area(n, 0.), effective(n, 0.);
    std::vector<bool>   alive(n, false);
    // Ordered by (area, index) so that equal areas are taken in input order.
    std::set<std::pair<double, size_t>> queue;
    for (size_t i = 1; i + 1 < n; ++i) {
        prev[i] = i - 1;
        next[i] = i + 1;
        area[i] = tri_area(i - 1, i, i + 1);
        alive[i] = true;
        queue.emplace(area[i], i);
    }
    double running_max = std::numeric_limits<double>::lowest();
    while (!queue.empty()) {
        const size_t i = queue.begin()->second;
        queue.erase(queue.begin());
        alive[i] = false;
        const size_t p = prev[i], q = next[i];
        if (alive[p]) {
            queue.erase({area[p], p});
            next[p] = q;
            area[p] = tri_area(prev[p], p, q);
            queue.emplace(area[p], p);
        }
        if (alive[q]) {
            queue.erase({area[q], q});
            prev[q] = p;
            area[q] = tri_area(p, q, next[q]);
            queue.emplace(area[q], q);
        }
        running_max = std::max(running_max, area[i]);
        effective[i] = running_max;
    }
    Points out;
    out.reserve(n);
    out.push_back(pts.front());
    for (size_t i = 1; i + 1 < n; ++i)
        if (effective[i] > tolerance)
            out.push_back(pts[i]);
    out.push_back(pts.back());
    return out;
}

Points MultiPoint::hull_with_tolerance(const Points &pts, double tolerance)
{
    Points out;
    if (pts.size() < 3)
        return out;
    out.reserve(pts.size());
    for (const Point &P : pts) {
        while (out.size() >= 2) {
            const Point &O = out[out.size() - 2];
            const Point &B = out.back();
            const double c = cross2(B - O, P - O);
            if (c > 0)
                break;
            const double dx = double(P.x - B.x), dy = double(P.y - B.y);
            const double L = std::trunc(std::sqrt(dx * dx + dy * dy));
            const double q = -c / L;
            if (q < tolerance)
                out.pop_back();
            else
                break;
        }
        out.push_back(P);
    }
    if (out.size() >= 2 && out.front() == out.back())
        out.pop_back();
    return out;
}

double MultiPoint3::length() const
{
    double len = 0;
    for (const Line3 &l : this->lines())
        len += l.length();
    return len;
}

bool MultiPoint3::remove_duplicate_points()
{
    return remove_consecutive_duplicates(points);
}

void MultiPoint3::translate(const Point &v)
{
    const coord_t dx = coord_t(double(v.x)), dy = coord_t(double(v.y));
    for (Point3 &p : points) {
        p.x += dx;
        p.y += dy;
    }
}

void MultiPoint3::translate(double x, double y)
{
    const coord_t dx = coord_t(x), dy = coord_t(y);
    for (Point3 &p : points) {
        p.x += dx;
        p.y += dy;
    }
}

BoundingBox bounding_box_of(const MultiPoint &mp) { return mp.bounding_box(); }

BoundingBox rotated_bounding_box(const MultiPoint &mp, double angle) { return rotated_bounding_box(mp.points, angle); }

double squared_distance_to_segment(const Point &p, const Point &a, const Point &b)
{
    const Point ab = b - a, ap = p - a;
    // Exact where 64 bits would overflow for large coordinates.
    const int128_t L = dot_exact(ab, ab);
    if (L == 0)
        return double(dot_exact(ap, ap));
    double t = double(dot_exact(ap, ab)) / double(L);
    t = std::min(t, 1.);
    t = std::max(t, 0.);
    const Point foot(round_half_away(double(a.x) + double(ab.x) * t), round_half_away(double(a.y) + double(ab.y) * t));
    const Point d = p - foot;
    return double(dot_exact(d, d));
}

double min_distance_between(const Points &A, const Points &B)
{
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i + 1 < A.size(); ++i)
        for (const Point &p : B)
            best = std::min(best, std::sqrt(squared_distance_to_segment(p, A[i], A[i + 1])));
    for (size_t i = 0; i + 1 < B.size(); ++i)
        for (const Point &p : A)
            best = std::min(best, std::sqrt(squared_distance_to_segment(p, B[i], B[i + 1])));
    // Two single points have no segments; measure them against each other.
    if (A.size() == 1 && B.size() == 1)
        best = A.front().distance_to(B.front());
    return best;
}

} // namespace Lamvex
