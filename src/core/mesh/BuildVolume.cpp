#include "core/mesh/BuildVolume.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/geometry/CircleFit.hpp"
#include "core/mesh/MeshDetail.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Lamvex {

using mesh_detail::face_valid;
using mesh_detail::log_line;
using mesh_detail::LogLevel;

// ---- planar helpers ----------------------------------------------------------------

Vector2d circle_through_points(const Vector2d &a, const Vector2d &b, const Vector2d &c, double tolerance)
{
    const Vector2d e = b - a, f = c - a;
    const double lb = e.squaredNorm(), lc = f.squaredNorm();
    const double d = e.x() * f.y() - f.x() * e.y();
    if (std::abs(d) < tolerance) {
        const double lbc = (c - b).squaredNorm();
        if (lb > lc && lb > lbc)
            return (a + b) / 2.;
        if (lc > lb && lc > lbc)
            return (a + c) / 2.;
        return (b + c) / 2.;
    }
    const Vector2d v = lc * e - lb * f;
    return a + Vector2d(-v.y(), v.x()) / (2. * d);
}

std::pair<Vector2d, double> enclosing_circle(const Points &pts, double tol)
{
    if (pts.empty())
        return {Vector2d(0., 0.), 0.};
    auto P = [&pts](size_t i) { return Vector2d(double(pts[i].x), double(pts[i].y)); };
    if (pts.size() == 1)
        return {P(0), tol * tol};
    Vector2d c = (P(0) + P(1)) / 2.;
    double r = (P(0) - c).norm() + tol;
    double r2 = r * r;
    auto enclosed = [&](const Vector2d &q) { return r2 > (q - c).squaredNorm(); };
    auto diameter = [&](const Vector2d &a, const Vector2d &b) {
        c = (a + b) / 2.;
        r = (a - c).norm() + tol;
        r2 = r * r;
    };
    for (size_t i = 2; i < pts.size(); ++i) {
        if (enclosed(P(i)))
            continue;
        diameter(P(0), P(i));
        for (size_t j = 1; j < i; ++j) {
            if (enclosed(P(j)))
                continue;
            diameter(P(i), P(j));
            for (size_t k = 0; k < j; ++k)
                if (!enclosed(P(k))) {
                    c = circle_through_points(P(i), P(j), P(k), tol);
                    r = (P(i) - c).norm() + tol;
                    r2 = r * r;
                }
        }
    }
    return {c, r2};
}

std::pair<Vector2d, double> enclosing_circle_radius(const Points &pts, double tol)
{
    auto c = enclosing_circle(pts, tol);
    return {c.first, c.second > 0. ? std::sqrt(c.second) : c.second};
}

std::pair<Vector2d, double> grow_circle(const Vector2d &center, double squared_radius, double tol)
{
    const double r = std::sqrt(squared_radius) + tol;
    return {center, r * r};
}

BoundingBox2d bounding_box_of(const std::vector<Vector2d> &points)
{
    BoundingBox2d bb;
    for (const Vector2d &p : points)
        bb.merge(p);
    return bb;
}

Points repeated_points(Points &&pts)
{
    Points in = std::move(pts);
    std::sort(in.begin(), in.end(), [](const Point &a, const Point &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    Points out;
    for (size_t i = 1; i < in.size(); ++i)
        if (in[i] == in[i - 1] && (out.empty() || out.back() != in[i]))
            out.push_back(in[i]);
    return out;
}

int determinant_sign(int64_t a, int64_t b, int64_t c, int64_t d)
{
    // Exact: 128-bit products cannot overflow for 64-bit operands.
    const int128_t v = int128_t(a) * d - int128_t(b) * c;
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

int cross_sign(const Point &p, const Point &q) { return determinant_sign(p.x, p.y, q.x, q.y); }

int orientation_sign(const Point &a, const Point &b, const Point &c) { return Geometry::turn_sign(a, b, c); }

std::vector<Vector3f> transformed_points(const std::vector<Vector3f> &points, const Affine3f &t)
{
    std::vector<Vector3f> out;
    out.reserve(points.size());
    for (const Vector3f &p : points)
        out.emplace_back(t * p);
    return out;
}

// ---- build volume -------------------------------------------------------------------

std::string BuildVolume::type_text(Type t)
{
    switch (t) {
    case Type::Invalid: return "Invalid";
    case Type::Rectangle: return "Rectangle";
    case Type::Circle: return "Circle";
    case Type::Convex: return "Convex";
    case Type::Custom: return "Custom";
    }
    return std::string();
}

namespace {

Geometry::ConvexOutlineChains grown_chains(const Polygon &hull, double tolerance_mm)
{
    if (hull.points.size() < 3)
        return {};
    const Polygons grown = polygons_offset(hull, float(tolerance_mm / SCALE_UNIT_MM()), ClipperLib::jtMiter, 3.);
    if (grown.empty())
        return {};
    std::vector<Vector2d> mm;
    for (const Point &p : grown.front().points)
        mm.emplace_back(double(p.x) * SCALE_UNIT_MM(), double(p.y) * SCALE_UNIT_MM());
    // The offset keeps the orientation of its input; make sure it is counter-clockwise.
    if (grown.front().area() < 0.)
        std::reverse(mm.begin(), mm.end());
    return Geometry::make_convex_outline_chains(mm);
}

} // namespace

BuildVolume::BuildVolume(const std::vector<Vector2d> &printable_area, double printable_height)
    : m_printable_area(printable_area), m_printable_height(printable_height)
{
    const double s = SCALE_UNIT_MM();
    const double eps = SceneTolerance / s;
    for (const Vector2d &p : printable_area)
        m_polygon.points.emplace_back(coord_t(p.x() / s), coord_t(p.y() / s));
    m_area = m_polygon.area();
    // A clockwise outline describes the same bed as its counter-clockwise
    // twin: classify it in counter-clockwise order.
    std::vector<Vector2d> outline = printable_area;
    if (m_area < 0.) {
        m_polygon.reverse();
        std::reverse(outline.begin(), outline.end());
        m_area = -m_area;
    }
    m_hull = mesh_detail::convex_hull_of_points(m_polygon.points);
    for (const Point &p : m_hull.points)
        m_bounding_box.merge(p);
    {
        BoundingBox2d bb = bounding_box_of(printable_area);
        m_volume_box.min = Vector3d(bb.min.x(), bb.min.y(), 0.);
        m_volume_box.max = Vector3d(bb.max.x(), bb.max.y(), printable_height);
        m_volume_box.defined = bb.min.x() < bb.max.x() && bb.min.y() < bb.max.y() && 0. < printable_height;
    }
    const size_t n = printable_area.size();
    if (n >= 4) {
        const double w = double(m_bounding_box.max.x - m_bounding_box.min.x);
        const double h = double(m_bounding_box.max.y - m_bounding_box.min.y);
        if (std::abs(m_area - w * h) < eps * eps) {
            m_type = Type::Rectangle;
            m_circle.center = Vector2d((double(m_bounding_box.min.x) + double(m_bounding_box.max.x)) / 2.,
                                       (double(m_bounding_box.min.y) + double(m_bounding_box.max.y)) / 2.);
            m_circle.radius = std::sqrt(w * w + h * h) / 2.;
        } else {
            Geometry::FittedCircle fit = Geometry::fit_circle_ransac(printable_area, 20);
            m_circle.center = fit.center;
            m_circle.radius = fit.radius;
            bool is_circle = fit.radius > 0.;
            Vector2d prev = outline.back();
            for (const Vector2d &p : outline) {
                if (!is_circle)
                    break;
                if (std::abs((p - fit.center).norm() - fit.radius) > 0.005 ||
                    fit.radius - ((p + prev) / 2. - fit.center).norm() > 3.)
                    is_circle = false;
                prev = p;
            }
            if (is_circle) {
                m_type = Type::Circle;
                m_circle.center /= s;
                m_circle.radius /= s;
            }
        }
    }
    if (n >= 3 && m_type == Type::Invalid) {
        auto c = enclosing_circle(m_hull.points, eps);
        m_circle.center = c.first;
        m_circle.radius = c.second > 0. ? std::sqrt(c.second) : c.second;
        m_type = m_hull.area() - m_area < eps * eps ? Type::Convex : Type::Custom;
        m_scene_chains = grown_chains(m_hull, SceneTolerance);
        m_bed_chains = grown_chains(m_hull, BedTolerance);
    }
    log_line(LogLevel::debug, "BuildVolume printable_area clasified as: " + type_text(m_type));
}

namespace {

template<class Pred>
BuildVolume::FitState mesh_fit_state_with(const indexed_triangle_set &its, const Affine3f &trafo, bool below_bed_possible,
                                          bool convex, Pred &&P)
{
    using FS = BuildVolume::FitState;
    const size_t nv = its.vertices.size();
    if (!below_bed_possible) {
        size_t count = 0;
        for (const Vector3f &v : its.vertices)
            count += P(Vector3f(trafo * v));
        const bool inside = count > 0, outside = count < nv;
        return inside && outside ? FS::Crossing : inside ? FS::Inside : FS::Outside;
    }
    const float z0 = -0.0001f;
    std::vector<int8_t> side(nv);
    size_t above = 0, inside_count = 0;
    bool dropped_outside = false;
    for (size_t i = 0; i < nv; ++i) {
        const Vector3f p = trafo * its.vertices[i];
        side[i] = p.z() > z0 ? 1 : p.z() < z0 ? -1 : 0;
        if (side[i] >= 0) {
            ++above;
            inside_count += P(p);
        } else if (convex && !dropped_outside && !P(Vector3f(p.x(), p.y(), 0.f)))
            dropped_outside = true;
    }
    if (above == 0)
        return FS::BelowBed;
    bool inside = inside_count > 0, outside = inside_count < above;
    if (above < nv && (!inside || (!outside && (dropped_outside || !convex)))) {
        for (const Vector3i &f : its.indices) {
            if (!face_valid(f, nv))
                continue;
            const int s[3] = {side[size_t(f[0])], side[size_t(f[1])], side[size_t(f[2])]};
            if (std::min({s[0], s[1], s[2]}) >= 0 || std::max({s[0], s[1], s[2]}) <= 0)
                continue;
            const int edges[3][2] = {{2, 0}, {0, 1}, {1, 2}};
            for (const auto &e : edges) {
                if (s[e[0]] * s[e[1]] != -1)
                    continue;
                const Vector3f p1 = trafo * its.vertices[size_t(f[e[0]])];
                const Vector3f p2 = trafo * its.vertices[size_t(f[e[1]])];
                const float t = (z0 - p1.z()) / (p2.z() - p1.z());
                const Vector3f q(p1.x() + (p2.x() - p1.x()) * t, p1.y() + (p2.y() - p1.y()) * t, z0);
                if (P(q))
                    inside = true;
                else
                    outside = true;
            }
            if (inside && outside)
                break;
        }
    }
    return inside && outside ? FS::Crossing : inside ? FS::Inside : FS::Outside;
}

// The volume box widened by the tolerance on every side, without a ceiling
// when there is no height limit and without a floor for an open bottom.
std::pair<Vector3d, Vector3d> widened_box(const BoundingBox3d &box, double tolerance, bool no_ceiling, bool open_bottom)
{
    std::pair<Vector3d, Vector3d> b{box.min - Vector3d(tolerance, tolerance, tolerance),
                                    box.max + Vector3d(tolerance, tolerance, tolerance)};
    if (no_ceiling)
        b.second.z() = std::numeric_limits<double>::max();
    if (open_bottom)
        b.first.z() = std::numeric_limits<double>::lowest();
    return b;
}

template<class V> bool in_box(const V &mn, const V &mx, const V &p)
{
    return mn.x() <= p.x() && p.x() <= mx.x() && mn.y() <= p.y() && p.y() <= mx.y() && mn.z() <= p.z() && p.z() <= mx.z();
}

} // namespace

BuildVolume::FitState BuildVolume::mesh_fit_state(const indexed_triangle_set &its, const Affine3f &trafo,
                                                  bool below_bed_possible, bool open_bottom) const
{
    const double s = SCALE_UNIT_MM();
    switch (m_type) {
    case Type::Rectangle: {
        const auto box = widened_box(m_volume_box, SceneTolerance, m_printable_height == 0., open_bottom);
        const Vector3f fmn = box.first.cast<float>(), fmx = box.second.cast<float>();
        return mesh_fit_state_with(its, trafo, below_bed_possible, true,
                                   [&](const Vector3f &p) { return in_box(fmn, fmx, p); });
    }
    case Type::Circle: {
        const Vector2f c(float(m_circle.center.x()) * float(s), float(m_circle.center.y()) * float(s));
        const float r = float(m_circle.radius * s + SceneTolerance);
        const float r2 = r * r;
        const double hmax = m_printable_height + SceneTolerance;
        const bool limit = m_printable_height != 0.;
        return mesh_fit_state_with(its, trafo, below_bed_possible, true, [&](const Vector3f &p) {
            const float dx = p.x() - c.x(), dy = p.y() - c.y();
            return dx * dx + dy * dy <= r2 && (!limit || double(p.z()) < hmax);
        });
    }
    case Type::Convex:
    case Type::Custom: {
        const double hmax = m_printable_height + SceneTolerance;
        const bool limit = m_printable_height != 0.;
        return mesh_fit_state_with(its, trafo, below_bed_possible, m_type == Type::Convex, [&](const Vector3f &p) {
            return Geometry::point_inside_convex_chains(m_scene_chains, Vector2d(double(p.x()), double(p.y()))) &&
                   (!limit || double(p.z()) < hmax);
        });
    }
    default: return FitState::Inside;
    }
}

BuildVolume::FitState BuildVolume::box_fit_state(const BoundingBox3d &box, bool open_bottom) const
{
    const auto widened = widened_box(m_volume_box, SceneTolerance, m_printable_height == 0., open_bottom);
    const Vector3d &mn = widened.first, &mx = widened.second;
    if (in_box(mn, mx, box.min) && in_box(mn, mx, box.max))
        return FitState::Inside;
    if (box.min.x() < mx.x() && box.max.x() > mn.x() && box.min.y() < mx.y() && box.max.y() > mn.y() &&
        box.min.z() < mx.z() && box.max.z() > mn.z())
        return FitState::Crossing;
    return FitState::Outside;
}

bool BuildVolume::vertex_buffer_inside(const std::vector<float> &buf, const BoundingBox3f &box, bool open_bottom) const
{
    const double s = SCALE_UNIT_MM();
    const bool limit = m_printable_height != 0.;
    const double hmax = m_printable_height + BedTolerance;
    switch (m_type) {
    case Type::Rectangle: {
        const auto widened = widened_box(m_volume_box, BedTolerance, !limit, open_bottom);
        return in_box(widened.first, widened.second, Vector3d(box.min.cast<double>())) &&
               in_box(widened.first, widened.second, Vector3d(box.max.cast<double>()));
    }
    case Type::Circle: {
        const Vector2f c(float(m_circle.center.x()) * float(s), float(m_circle.center.y()) * float(s));
        const float r = float(m_circle.radius * s + double(float(BedTolerance)));
        for (size_t i = 0; i + 5 < buf.size(); i += 6) {
            const float dx = buf[i + 3] - c.x(), dy = buf[i + 4] - c.y();
            if (!(dx * dx + dy * dy <= r * r) || (limit && !(double(buf[i + 5]) <= hmax)))
                return false;
        }
        return true;
    }
    case Type::Convex:
    case Type::Custom:
        for (size_t i = 0; i + 5 < buf.size(); i += 6)
            if (!Geometry::point_inside_convex_chains(m_bed_chains, Vector2d(buf[i + 3], buf[i + 4])) ||
                (limit && !(double(buf[i + 5]) <= hmax)))
                return false;
        return true;
    default: return true;
    }
}

} // namespace Lamvex
