#include "core/geometry/Polygon.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/utils/Exception.hpp"

namespace Lamvex {

Lines Polygon::lines() const { return edges_of(*this); }

Lines edges_of(const Polygon &polygon)
{
    const Points &p = polygon.points;
    Lines out;
    out.reserve(p.size());
    if (p.size() < 3)
        return out;
    for (size_t i = 0; i + 1 < p.size(); ++i)
        out.emplace_back(p[i], p[i + 1]);
    out.emplace_back(p.back(), p.front());
    return out;
}

double points_signed_area(const Points &p)
{
    if (p.size() < 3)
        return 0.;
    double s = 0;
    const Point *prev = &p.back();
    for (const Point &cur : p) {
        s += double(prev->x) * double(cur.y) - double(cur.x) * double(prev->y);
        prev = &cur;
    }
    return 0.5 * s;
}

double Polygon::area() const { return points_signed_area(points); }

Point Polygon::centroid() const
{
    if (points.size() >= 3) {
        double S = 0, cx = 0, cy = 0;
        const Point *prev = &points.back();
        for (const Point &cur : points) {
            const double c = double(prev->x) * double(cur.y) - double(prev->y) * double(cur.x);
            S += c;
            cx += (double(prev->x) + double(cur.x)) * c;
            cy += (double(prev->y) + double(cur.y)) * c;
            prev = &cur;
        }
        if (S != 0.)
            return Point(round_half_away(cx / (3. * S)), round_half_away(cy / (3. * S)));
    }
    // A ring without area has no area centroid; the centre of its extent
    // keeps the result a point of the ring's neighbourhood instead of NaN.
    if (points.empty())
        return Point(0, 0);
    const BoundingBox bb(points);
    return Point(bb.min.x + (bb.max.x - bb.min.x) / 2, bb.min.y + (bb.max.y - bb.min.y) / 2);
}

double Polygon::length() const
{
    if (points.size() < 2)
        return 0.;
    double len = points.back().distance_to(points.front());
    for (size_t i = 0; i + 1 < points.size(); ++i)
        len += points[i].distance_to(points[i + 1]);
    return len;
}

namespace {
// The clipper's area formula, which orientation tests use.
double clipper_area(const Points &p)
{
    if (p.size() < 3)
        return 0.;
    double a = 0;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        a += (double(p[j].x) + double(p[i].x)) * (double(p[j].y) - double(p[i].y));
    return -a * 0.5;
}
} // namespace

bool Polygon::is_counter_clockwise() const { return clipper_area(points) >= 0; }
bool Polygon::is_clockwise() const { return clipper_area(points) < 0; }

void Polygon::reverse() { std::reverse(points.begin(), points.end()); }

bool Polygon::make_counter_clockwise()
{
    if (clipper_area(points) < 0) {
        this->reverse();
        return true;
    }
    return false;
}

bool Polygon::make_clockwise()
{
    if (clipper_area(points) >= 0) {
        this->reverse();
        return true;
    }
    return false;
}

int point_in_polygon(const Point &p, const Points &ring)
{
    const size_t n = ring.size();
    if (n < 3)
        return 0;
    int inside = 0;
    const Point *a = &ring.back();
    for (const Point &bref : ring) {
        const Point &b = bref;
        if (*a == p)
            return -1;
        if (a->y == p.y && b.y == p.y) {
            if (std::min(a->x, b.x) <= p.x && p.x <= std::max(a->x, b.x))
                return -1;
        } else if ((a->y > p.y) != (b.y > p.y)) {
            // Exact side test: the products of full-range differences need 128 bits.
            const int128_t o = cross2_exact(b - *a, p - *a);
            if (o == 0)
                return -1;
            if ((o > 0) == (b.y > a->y))
                inside ^= 1;
        }
        a = &bref;
    }
    return inside;
}

bool Polygon::contains(const Point &p, bool boundary_result) const
{
    const int r = point_in_polygon(p, points);
    return r == -1 ? boundary_result : r == 1;
}

bool polygons_contain_point(const Polygons &polygons, const Point &p, bool boundary_result)
{
    int sum = 0;
    for (const Polygon &poly : polygons) {
        const int r = point_in_polygon(p, poly.points);
        if (r == -1)
            return boundary_result;
        sum += r;
    }
    return (sum & 1) != 0;
}

bool points_form_convex_polygon(const Points &p)
{
    const size_t n = p.size();
    if (n < 3)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const Point &p2 = p[(i + n - 2) % n], &p1 = p[(i + n - 1) % n], &p0 = p[i];
        // 128 bits so that large coordinates cannot overflow into a wrong sign.
        if (cross2_exact(p1 - p2, p0 - p1) < 0)
            return false;
    }
    return true;
}

bool polygons_equal_cyclic(const Polygon &a, const Polygon &b)
{
    const size_t n = a.points.size();
    if (n != b.points.size() || n == 0)
        return false;
    const auto it = std::find(a.points.begin(), a.points.end(), b.points.front());
    if (it == a.points.end())
        return false;
    const size_t k = size_t(it - a.points.begin());
    return std::equal(a.points.begin() + k, a.points.end(), b.points.begin()) &&
           std::equal(b.points.begin() + (n - k), b.points.end(), a.points.begin());
}

bool operator==(const Polygon &a, const Polygon &b) { return polygons_equal_cyclic(a, b); }

bool polygons_have_repeated_points(const Polygons &polygons)
{
    Points all;
    all.reserve(count_points(polygons));
    for (const Polygon &p : polygons)
        all.insert(all.end(), p.points.begin(), p.points.end());
    return has_duplicate_points(std::move(all));
}

namespace {
Points classify_vertices(const Points &pts, double angle, bool convex)
{
    Points out;
    const size_t n = pts.size();
    if (n < 3)
        return out;
    const double cos_a = std::cos(angle);
    auto visit = [&](const Point &p0, const Point &p1, const Point &p2) {
        double ux = double(p1.x - p0.x), uy = double(p1.y - p0.y);
        double wx = double(p2.x - p1.x), wy = double(p2.y - p1.y);
        const double c = ux * wy - uy * wx;
        if (convex ? !(c > 0) : !(c < 0))
            return;
        if (angle > 1e-4) {
            const double lu = std::sqrt(ux * ux + uy * uy), lw = std::sqrt(wx * wx + wy * wy);
            if (lu > 0) { ux /= lu; uy /= lu; }
            if (lw > 0) { wx /= lw; wy /= lw; }
            if (!(ux * wx + uy * wy < cos_a))
                return;
        }
        out.push_back(p1);
    };
    visit(pts[n - 2], pts[n - 1], pts[0]);
    visit(pts[n - 1], pts[0], pts[1]);
    for (size_t i = 1; i + 1 < n; ++i)
        visit(pts[i - 1], pts[i], pts[i + 1]);
    return out;
}
} // namespace

Points Polygon::convex_vertices(double angle) const { return classify_vertices(points, angle, true); }
Points Polygon::concave_vertices(double angle) const { return classify_vertices(points, angle, false); }

double project_point_on_segment(const Line &seg, const Point &p, Point *foot)
{
    const double dx = double(seg.b.x - seg.a.x), dy = double(seg.b.y - seg.a.y);
    const double px = double(p.x - seg.a.x), py = double(p.y - seg.a.y);
    const double l2 = dx * dx + dy * dy;
    if (l2 == 0.) {
        if (foot) *foot = seg.a;
        return px * px + py * py;
    }
    const double t = (px * dx + py * dy) / l2;
    if (t <= 0.) {
        if (foot) *foot = seg.a;
        return px * px + py * py;
    }
    if (t >= 1.) {
        if (foot) *foot = seg.b;
        return p.squared_distance_to(seg.b);
    }
    if (foot)
        *foot = Point(coord_t(double(seg.a.x) + t * dx), coord_t(double(seg.a.y) + t * dy));
    const double ex = t * dx - px, ey = t * dy - py;
    return ex * ex + ey * ey;
}

double project_point_on_segment(const Line &seg, const Point &p) { return project_point_on_segment(seg, p, nullptr); }

Point Polygon::closest_boundary_point(const Point &p) const
{
    Point  best = p;
    double best_d = std::numeric_limits<double>::max();
    const size_t n = points.size();
    auto consider = [&](const Point &q) {
        const double d = q.distance_to(p);
        if (d < best_d) {
            best_d = d;
            best = q;
        }
    };
    for (size_t i = 0; i < n; ++i) {
        const Point &a = points[i], &b = points[(i + 1) % n];
        consider(a);
        consider(b);
        const double dx = double(b.x - a.x), dy = double(b.y - a.y);
        const double l2 = dx * dx + dy * dy;
        if (l2 > 0) {
            const double t = (double(p.x - a.x) * dx + double(p.y - a.y) * dy) / l2;
            if (t > 0 && t < 1)
                consider(Point(coord_t(std::floor(double(a.x) + t * dx + 0.5)), coord_t(std::floor(double(a.y) + t * dy + 0.5))));
        }
    }
    return best;
}

bool Polygon::any_crossing(const Line &line, Point *crossing) const
{
    const size_t n = points.size();
    if (n < 2)
        return false;
    if (Line(points.front(), points.back()).intersection(line, crossing))
        return true;
    for (size_t i = 1; i < n; ++i)
        if (Line(points[i - 1], points[i]).intersection(line, crossing))
            return true;
    return false;
}

bool Polygon::all_crossings(const Line &line, Points *crossings) const
{
    const size_t n = points.size();
    if (n < 2)
        return false;
    const size_t n0 = crossings->size();
    Point ip;
    if (Line(points.back(), points.front()).intersection(line, &ip))
        crossings->push_back(ip);
    for (size_t i = 1; i < n; ++i)
        if (Line(points[i - 1], points[i]).intersection(line, &ip))
            crossings->push_back(ip);
    return crossings->size() > n0;
}

bool Polygon::closest_crossing(const Line &line, Point *crossing) const
{
    Points all;
    if (!this->all_crossings(line, &all))
        return false;
    double best = std::numeric_limits<double>::max();
    for (const Point &ip : all) {
        const double d2 = ip.squared_distance_to(line.a);
        if (d2 < best) {
            best = d2;
            *crossing = ip;
        }
    }
    return true;
}

Polygon Polygon::make_circle(double radius, double deviation)
{
    if (!(radius > 0) || !std::isfinite(radius) || !(deviation > 0) || !std::isfinite(deviation))
        throw InvalidArgument("make_circle: radius and deviation must be positive numbers");
    // A deviation beyond the diameter is met by any point set; acos would
    // otherwise return NaN.
    const double dev = std::min(deviation, 2. * radius);
    const double h = std::acos(1. - dev / radius);
    const double count_d = std::ceil(2. * PI / (2. * h));
    if (!(count_d <= double(max_circle_points)))
        throw InvalidArgument("make_circle: the deviation is too small for the radius");
    return make_regular(radius, size_t(count_d));
}

Polygon Polygon::make_regular(double radius, size_t count)
{
    if (count > max_circle_points)
        throw InvalidArgument("make_regular: too many points");
    Polygon out;
    out.points.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        const double a = double(k) * 2. * PI / double(count);
        out.points.emplace_back(coord_t(std::cos(a) * radius), coord_t(std::sin(a) * radius));
    }
    return out;
}

Polyline Polygon::split_at_index(int32_t index) const
{
    const size_t n = points.size();
    if (index < 0 || size_t(index) >= n)
        throw InvalidArgument("Polygon::split_at_index: index out of range");
    Polyline out;
    out.points.reserve(n + 1);
    out.points.insert(out.points.end(), points.begin() + index, points.end());
    out.points.insert(out.points.end(), points.begin(), points.begin() + index + 1);
    return out;
}

Polyline Polygon::split_at_point(const Point &p) const
{
    const auto it = std::find(points.begin(), points.end(), p);
    if (it == points.end())
        throw InvalidArgument("Point not found");
    return this->split_at_index(int32_t(it - points.begin()));
}

Polylines closed_polylines_of(const Polygons &polygons)
{
    Polylines out;
    out.reserve(polygons.size());
    for (const Polygon &p : polygons) {
        Polyline pl;
        pl.points.reserve(p.points.size() + 1);
        pl.points = p.points;
        if (!p.points.empty())
            pl.points.push_back(p.points.front());
        out.push_back(std::move(pl));
    }
    return out;
}

Polygon Polygon::transformed(const Affine3d &t) const
{
    Polygon out;
    out.points.reserve(points.size());
    for (const Point &p : points) {
        const Vector3d v = t.linear() * Vector3d(double(p.x), double(p.y), 0.) + t.translation();
        out.points.emplace_back(round_half_away(v.x()), round_half_away(v.y()));
    }
    return out;
}

std::vector<Vector3d> transform_points(const std::vector<Vector3d> &pts, const Affine3d &t)
{
    std::vector<Vector3d> out;
    out.reserve(pts.size());
    for (const Vector3d &p : pts)
        out.emplace_back(t.linear() * p + t.translation());
    return out;
}

void Polygon::fan_triangulate(Polygons &out) const
{
    for (size_t i = 2; i < points.size(); ++i) {
        Polygon tri({points[0], points[i - 1], points[i]});
        if (tri.area() > 0)
            out.push_back(std::move(tri));
    }
}

std::vector<float> Polygon::cumulative_lengths() const
{
    const size_t n = points.size();
    std::vector<float> out;
    out.reserve(n + 1);
    out.push_back(0.f);
    auto flen = [](const Point &a, const Point &b) {
        const float dx = float(b.x - a.x), dy = float(b.y - a.y);
        return std::sqrt(dx * dx + dy * dy);
    };
    if (n == 0)
        return out;
    for (size_t i = 1; i < n; ++i)
        out.push_back(out.back() + flen(points[i - 1], points[i]));
    out.push_back(out.back() + flen(points[n - 1], points[0]));
    return out;
}

void Polygon::subdivide(float step, std::vector<float> *lengths)
{
    // A non-positive step would insert points forever.
    if (!(step > 0) || !std::isfinite(step) || points.empty())
        return;
    std::vector<float> own;
    if (lengths == nullptr) {
        own = this->cumulative_lengths();
        lengths = &own;
    } else if (lengths->size() != points.size() + 1) {
        throw InvalidArgument("Polygon::subdivide: the length table does not match the polygon");
    }
    std::vector<float> &len = *lengths;
    if (double(len.back()) / double(step) > 1e8)
        throw InvalidArgument("Polygon::subdivide: the step is too small for the polygon's length");
    for (size_t i = 1; i <= points.size(); ++i) {
        const Point prev = points[i - 1];
        const Point next = i == points.size() ? points[0] : points[i];
        const float L = len[i] - len[i - 1];
        if (L > step) {
            const float next_len = len[i - 1] + step;
            // Below the resolution of the float table the cut would not advance.
            if (!(next_len > len[i - 1]))
                throw InvalidArgument("Polygon::subdivide: the step is below the resolution of the length table");
            const float f = step / L;
            points.insert(points.begin() + i,
                          Point(prev.x + round_half_away(double(f * float(next.x - prev.x))),
                                prev.y + round_half_away(double(f * float(next.y - prev.y)))));
            len.insert(len.begin() + i, next_len);
        }
    }
}

void Polygon::snap_to_grid(double step)
{
    if (!(step > 0))
        return;
    for (Point &p : points) {
        p.x = coord_t(std::round(double(p.x) / step) * step);
        p.y = coord_t(std::round(double(p.y) / step) * step);
    }
}

bool Polygon::remove_duplicate_points()
{
    bool changed = MultiPoint::remove_duplicate_points();
    if (!points.empty() && points.back() == points.front()) {
        points.pop_back();
        changed = true;
    }
    return changed;
}

void Polygon::simplify_in_place(double tolerance)
{
    if (points.empty())
        return;
    points.push_back(points.front());
    points = MultiPoint::douglas_peucker(points, tolerance);
    points.pop_back();
}

BoundingBox bounding_box_of(const Polygon &polygon) { return polygon.bounding_box(); }

BoundingBox bounding_box_of(const Polygons &polygons)
{
    if (polygons.empty())
        return BoundingBox();
    BoundingBox bb = polygons.front().bounding_box();
    for (size_t i = 1; i < polygons.size(); ++i)
        bb.merge(polygons[i].bounding_box());
    return bb;
}

BoundingBox rotated_bounding_box(const Polygons &polygons, double angle)
{
    if (polygons.empty())
        return BoundingBox();
    BoundingBox bb = rotated_bounding_box(polygons.front().points, angle);
    for (size_t i = 1; i < polygons.size(); ++i)
        bb.merge(rotated_bounding_box(polygons[i].points, angle));
    return bb;
}

BoundingBoxes bounding_boxes_of(const Polygons &polygons)
{
    BoundingBoxes out;
    out.reserve(polygons.size());
    for (const Polygon &p : polygons)
        out.push_back(p.bounding_box());
    return out;
}

double total_area(const Polygons &polygons)
{
    double a = 0;
    for (const Polygon &p : polygons)
        a += p.area();
    return a;
}

size_t count_points(const Polygons &polygons)
{
    size_t n = 0;
    for (const Polygon &p : polygons)
        n += p.points.size();
    return n;
}

Points to_points(const Polygons &polygons)
{
    Points out;
    out.reserve(count_points(polygons));
    for (const Polygon &p : polygons)
        out.insert(out.end(), p.points.begin(), p.points.end());
    return out;
}

Lines to_lines(const Polygons &polygons)
{
    Lines out;
    out.reserve(count_points(polygons));
    for (const Polygon &p : polygons)
        for (size_t i = 0; i < p.points.size(); ++i)
            out.emplace_back(p.points[i], p.points[(i + 1) % p.points.size()]);
    return out;
}

void drop_collinear_points(Polygon &polygon)
{
    const size_t n = polygon.points.size();
    if (n < 3)
        return;
    Points w;
    w.reserve(n + 2);
    w.push_back(polygon.points.back());
    w.insert(w.end(), polygon.points.begin(), polygon.points.end());
    w.push_back(polygon.points.front());
    polygon.points.clear();
    const double tolerance = 1e-4 / SCALE_UNIT_MM();
    size_t i = 0;
    for (;;) {
        size_t found = 0;
        for (size_t j = i + 1; j <= n; ++j)
            if (project_point_on_segment(Line(w[i], w[j + 1]), w[j]) >= tolerance) {
                found = j;
                break;
            }
        if (found == 0)
            break;
        if (i != 0)
            polygon.points.push_back(w[i]);
        i = found;
        if (i >= n)
            break;
    }
    polygon.points.push_back(w[i]);
}

void drop_collinear_points(Polygons &polygons)
{
    for (Polygon &p : polygons)
        drop_collinear_points(p);
}

} // namespace Lamvex
