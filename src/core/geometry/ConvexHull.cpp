#include "core/geometry/ConvexHull.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <boost/multiprecision/cpp_int.hpp>

namespace Lamvex {
namespace Geometry {

int turn_sign(const Point &a, const Point &b, const Point &c)
{
    // The raw six-product determinant of 64-bit coordinates overflows even in
    // 64 bits for coordinates above 2^31; use the equivalent difference form
    // in 128 bits, or 256 bits where the differences themselves are large.
    constexpr coord_t lim = coord_t(1) << 61;
    auto small = [](const Point &p) { return p.x > -lim && p.x < lim && p.y > -lim && p.y < lim; };
    if (small(a) && small(b) && small(c)) {
        const int128_t d = int128_t(b.x - a.x) * int128_t(c.y - a.y) - int128_t(b.y - a.y) * int128_t(c.x - a.x);
        return d > 0 ? 1 : (d < 0 ? -1 : 0);
    }
    using boost::multiprecision::int256_t;
    const int256_t d = (int256_t(b.x) - a.x) * (int256_t(c.y) - a.y) - (int256_t(b.y) - a.y) * (int256_t(c.x) - a.x);
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

namespace {

template<class T, class Turn> std::vector<T> monotone_chain(const std::vector<T> &pts, Turn left_turn)
{
    const int n = int(pts.size());
    std::vector<T> hull;
    if (n < 3)
        return hull;
    hull.resize(size_t(2 * n));
    int k = 0;
    for (int i = 0; i < n; ++i) {
        while (k >= 2 && !left_turn(hull[size_t(k - 2)], hull[size_t(k - 1)], pts[size_t(i)]))
            --k;
        hull[size_t(k++)] = pts[size_t(i)];
    }
    for (int i = n - 2, t = k + 1; i >= 0; --i) {
        while (k >= t && !left_turn(hull[size_t(k - 2)], hull[size_t(k - 1)], pts[size_t(i)]))
            --k;
        hull[size_t(k++)] = pts[size_t(i)];
    }
    hull.resize(size_t(k));
    hull.pop_back();
    return hull;
}

} // namespace

Polygon convex_hull(Points points)
{
    std::sort(points.begin(), points.end(), [](const Point &a, const Point &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    Polygon out;
    if (points.size() < 3)
        return out;
    out.points = monotone_chain(points, [](const Point &a, const Point &b, const Point &c) { return turn_sign(a, b, c) > 0; });
    return out;
}

Polygon convex_hull(const Polygons &polygons)
{
    Points pts;
    for (const Polygon &p : polygons)
        pts.insert(pts.end(), p.points.begin(), p.points.end());
    return convex_hull(std::move(pts));
}

Polygon convex_hull(const ExPolygons &regions)
{
    size_t total = 0;
    for (const ExPolygon &r : regions)
        total += r.contour.points.size();
    Points pts;
    pts.reserve(total);
    for (const ExPolygon &r : regions)
        pts.insert(pts.end(), r.contour.points.begin(), r.contour.points.end());
    return convex_hull(Points(pts));
}

std::vector<Vector3d> convex_hull(std::vector<Vector3d> points)
{
    std::sort(points.begin(), points.end(),
              [](const Vector3d &a, const Vector3d &b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); });
    const double unit = SCALE_UNIT_MM();
    // Scaled and truncated toward zero; values beyond the 64-bit range (or
    // not finite) take an exact comparison of the truncated doubles instead
    // of an undefined conversion.
    auto scaled_value = [unit](double v, bool &ok) {
        const double s = std::trunc(v / unit);
        ok = ok && std::isfinite(s) && std::abs(s) < 9.2e18;
        return s;
    };
    auto left_turn = [&](const Vector3d &a, const Vector3d &b, const Vector3d &c) {
        bool ok = true;
        const double ax = scaled_value(a.x(), ok), ay = scaled_value(a.y(), ok), bx = scaled_value(b.x(), ok),
                     by = scaled_value(b.y(), ok), cx = scaled_value(c.x(), ok), cy = scaled_value(c.y(), ok);
        if (ok)
            return turn_sign(Point(coord_t(ax), coord_t(ay)), Point(coord_t(bx), coord_t(by)), Point(coord_t(cx), coord_t(cy))) > 0;
        const double d = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        return d > 0.;
    };
    return monotone_chain(points, left_turn);
}

ConvexOutlineChains make_convex_outline_chains(const std::vector<Vector2d> &outline)
{
    ConvexOutlineChains out;
    if (outline.empty())
        return out;
    size_t imin = 0, imax = 0;
    for (size_t i = 1; i < outline.size(); ++i) {
        const Vector2d &p = outline[i];
        if (p.x() < outline[imin].x() || (p.x() == outline[imin].x() && p.y() < outline[imin].y()))
            imin = i;
        if (p.x() > outline[imax].x() || (p.x() == outline[imax].x() && p.y() > outline[imax].y()))
            imax = i;
    }
    if (imin == imax)
        return out;
    const size_t n = outline.size();
    auto append_range = [&](std::vector<Vector2d> &dst, size_t from, size_t to_incl) {
        for (size_t i = from; i <= to_incl; ++i)
            dst.push_back(outline[i]);
    };
    if (imin < imax) {
        out.lower.reserve(imax - imin + 1);
        append_range(out.lower, imin, imax);
        out.upper.reserve(n - imax + imin + 1);
        append_range(out.upper, imax, n - 1);
        append_range(out.upper, 0, imin);
    } else {
        out.lower.reserve(n - imin + imax + 1);
        append_range(out.lower, imin, n - 1);
        append_range(out.lower, 0, imax);
        out.upper.reserve(imin - imax + 1);
        append_range(out.upper, imax, imin);
    }
    for (std::vector<Vector2d> *chain : {&out.lower, &out.upper}) {
        if (chain->size() < 2)
            continue;
        size_t k = chain->size() - 1;
        while (k > 0 && (*chain)[k - 1].x() == chain->back().x())
            --k;
        chain->resize(k + 1);
    }
    std::reverse(out.upper.begin(), out.upper.end());
    if (out.lower.size() < 2 || out.upper.size() < 2) {
        out.lower.clear();
        out.upper.clear();
    }
    return out;
}

bool point_inside_convex_chains(const ConvexOutlineChains &chains, const Vector2d &p)
{
    auto lower_bound_x = [&p](const std::vector<Vector2d> &chain) {
        return std::lower_bound(chain.begin(), chain.end(), p.x(), [](const Vector2d &v, double x) { return v.x() < x; });
    };
    const auto a = lower_bound_x(chains.lower);
    if (a == chains.lower.end())
        return false;
    const auto b = lower_bound_x(chains.upper);
    if (b == chains.upper.end())
        return false;
    if (a == chains.lower.begin()) {
        if (a->x() > p.x())
            return false;
        return a->y() <= p.y() && p.y() <= b->y();
    }
    if (b == chains.upper.begin())
        return false;
    const Vector2d &ap = *(a - 1), &bp = *(b - 1);
    const double lc = (a->x() - ap.x()) * (p.y() - ap.y()) - (a->y() - ap.y()) * (p.x() - ap.x());
    if (lc < 0.)
        return false;
    const double uc = (b->x() - bp.x()) * (p.y() - bp.y()) - (b->y() - bp.y()) * (p.x() - bp.x());
    return uc <= 0.;
}

bool any_region_contains(const ExPolygons &regions, const Point &p)
{
    for (const ExPolygon &r : regions)
        if (r.contains(p, true))
            return true;
    return false;
}

} // namespace Geometry
} // namespace Lamvex
