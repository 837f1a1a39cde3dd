#include "core/geometry/PrincipalAxes.hpp"

#include <cmath>

namespace Lamvex {

namespace {

// 1/24 rounded to single precision.
constexpr float one_24th = 0.041666668f;
// Below this covariance the axes are taken along x and y.
constexpr double axis_aligned_covariance = 1e-4;

} // namespace

AreaMoments triangle_area_moments(const Vector2f &a, const Vector2f &b, const Vector2f &c)
{
    const float xa = a.x(), ya = a.y(), xb = b.x(), yb = b.y(), xc = c.x(), yc = c.y();
    const float d = std::abs((yc - ya) * (xb - xa) - (yb - ya) * (xc - xa));
    AreaMoments m;
    m.xy = (2.f * xa * ya + 2.f * xb * yb + 2.f * xc * yc + xa * yb + xa * yc + xb * ya + xb * yc + xc * ya + xc * yb) *
           (d * one_24th);
    m.xx = (xa * xa + xb * xb + xc * xc + xa * xb + xa * xc + xb * xc) * d / 12.f;
    m.yy = (ya * ya + yb * yb + yc * yc + ya * yb + ya * yc + yb * yc) * d / 12.f;
    m.x = (xa + xb + xc) * d / 6.f;
    m.y = (ya + yb + yc) * d / 6.f;
    m.area = d * 0.5f;
    return m;
}

std::pair<Vector2f, Vector2f> principal_axes(const Polygons &polygons)
{
    AreaMoments sum;
    const double unit = SCALE_UNIT_MM();
    auto to_mm = [unit](const Point &p) { return Vector2f(float(double(p.x) * unit), float(double(p.y) * unit)); };
    for (const Polygon &polygon : polygons) {
        const Points &pts = polygon.points;
        if (pts.size() < 3)
            continue;
        const Vector2f p0 = to_mm(pts.front());
        for (size_t i = 2; i < pts.size(); ++i) {
            const Vector2f a = p0, b = to_mm(pts[i - 1]), c = to_mm(pts[i]);
            const float turn = (b.x() - a.x()) * (c.y() - b.y()) - (c.x() - b.x()) * (b.y() - a.y());
            const float s = turn > 0.f ? 1.f : -1.f;
            const AreaMoments m = triangle_area_moments(a, b, c);
            sum.xy += s * m.xy;
            sum.xx += s * m.xx;
            sum.yy += s * m.yy;
            sum.x += s * m.x;
            sum.y += s * m.y;
            sum.area += s * m.area;
        }
    }
    const float area = sum.area;
    if (area <= 0.f)
        return {Vector2f::Zero(), Vector2f::Zero()};
    const float mx = sum.x / area, my = sum.y / area;
    const float var_x = sum.xx / area - mx * mx;
    const float var_y = sum.yy / area - my * my;
    const float cov = sum.xy / area - mx * my;
    if (std::abs(double(cov)) < axis_aligned_covariance) {
        if (var_x < var_y)
            return {Vector2f(var_x, 0.f), Vector2f(0.f, var_y)};
        return {Vector2f(0.f, var_y), Vector2f(var_x, 0.f)};
    }
    const float diff = var_x - var_y;
    const double root = std::sqrt(4. * double(cov) * double(cov) + double(diff * diff));
    const float l1 = float((root + double(var_x + var_y)) * 0.5);
    const float l2 = float((double(var_x + var_y) - root) * 0.5);
    const float a1 = float(double(l1 - var_y) / double(cov));
    const float a2 = float(double(l2 - var_y) / double(cov));
    if (l1 > l2)
        return {Vector2f(a2, 1.f), Vector2f(a1, 1.f)};
    return {Vector2f(a1, 1.f), Vector2f(a2, 1.f)};
}

} // namespace Lamvex
