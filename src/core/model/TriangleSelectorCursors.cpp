// The brushes of the triangle selector: which points, edges and facets of
// the mesh a painting stroke reaches.

#include "core/model/TriangleSelector.hpp"

#include "core/geometry/Transform.hpp"

#include <cmath>

namespace Lamvex {

namespace {

using Triangle = TriangleSelector::Triangle;

// Scale factors closer than this count as one uniform scale.
constexpr double k_uniform_scale_tolerance = 1e-4;
// Margin of the band brush's containment, mm (world heights).
constexpr float k_band_point_margin = 0.02f;
// Margin of the band brush's triangle test, mm (world heights).
constexpr double k_band_triangle_margin = 1e-4;

// Whether the segment e -> d reaches the ball of squared radius r2 around c.
bool segment_touches_ball(const Vector3f &e, const Vector3f &d, const Vector3f &c, float r2)
{
    if ((e - c).squaredNorm() <= r2 || (d - c).squaredNorm() <= r2)
        return true;
    const Vector3f dir = d - e;
    const Vector3f f = e - c;
    const float b = f.dot(dir);
    const float a = dir.dot(dir);
    const float disc = b * b - a * (f.squaredNorm() - r2);
    if (disc < 0.f)
        return false;
    const float s = std::sqrt(disc);
    const float t1 = (-b - s) / a;
    if (t1 >= 0.f && t1 <= 1.f)
        return true;
    const float t2 = (s - b) / a;
    return s > 0.f && t2 >= 0.f && t2 <= 1.f;
}

// Whether p lies in the cylinder of radius r around the segment c1 -> c2 (end planes included).
bool in_cylinder(const Vector3f &p, const Vector3f &c1, const Vector3f &c2, float r)
{
    const Vector3f a = c2 - c1;
    return (c1 - p).dot(a) <= 0.f && (c2 - p).dot(a) >= 0.f && (c1 - p).cross(a).norm() / a.norm() <= r;
}

bool segment_touches_cylinder(const Vector3f &e, const Vector3f &d, const Vector3f &c1, const Vector3f &c2, float r)
{
    if (in_cylinder(e, c1, c2, r) || in_cylinder(d, c1, c2, r))
        return true;
    const Vector3f a = c2 - c1;
    const Vector3f m = e - c1;
    const Vector3f n = d - e;
    const float md = m.dot(a);
    const float nd = n.dot(a);
    const float dd = a.dot(a);
    const float qa = dd * n.dot(n) - nd * nd;
    const float qb = dd * n.dot(m) - nd * md;
    const float disc = qb * qb - qa * (dd * (m.dot(m) - r * r) - md * md);
    if (disc < 0.f)
        return false;
    const float s = std::sqrt(disc);
    for (const float t : {(-qb - s) / qa, (s - qb) / qa}) {
        const float along = md + t * nd;
        if (t >= 0.f && t <= 1.f && along >= 0.f && along <= dd)
            return true;
    }
    return false;
}

// The circle brush's edge test: the segment passes within the radius of the
// centre measured across the view, at a foot point inside the segment.
bool segment_touches_circle(const Vector3f &e, const Vector3f &d, const Vector3f &center, const Vector3f &dir, float r2)
{
    const float length = (d - e).norm();
    const Vector3f u = length > 0.f ? Vector3f((d - e) / length) : Vector3f(d - e);
    const float t = (center - e).dot(u);
    const Vector3f x = e + t * u - center;
    const float along_view = dir.dot(x);
    return r2 > x.squaredNorm() - along_view * along_view && t >= 0.f && t <= length;
}

Vector3f across_view(const Vector3f &v, const Vector3f &dir) { return v - v.dot(dir) * dir; }

// The two sides of a swept circle: points Q-, Q+ and the normal n of the band.
struct BandSides
{
    Vector3f lower;
    Vector3f upper;
    Vector3f normal;
};

BandSides band_sides(const Vector3f &c1, const Vector3f &c2, const Vector3f &dir, float radius)
{
    const Vector3f n = (c2 - c1).cross(dir);
    const float len2 = n.squaredNorm();
    const Vector3f unit = len2 > 0.f ? Vector3f(n / std::sqrt(len2)) : n;
    return BandSides{c1 - radius * unit, c1 + radius * unit, n};
}

// Where the segment e -> d crosses the plane through q with normal `normal`; false when it does not.
bool segment_plane_crossing(const Vector3f &e, const Vector3f &d, const Vector3f &q, const Vector3f &normal,
                            Vector3f &crossing)
{
    const float m = normal.dot(d - e);
    if (m == 0.f)
        return false;
    const float t = (normal.dot(q) - normal.dot(e)) / m;
    if (t < 0.f || t > 1.f)
        return false;
    crossing = e + t * (d - e);
    return true;
}

bool orient(const Vector3f &p, const Vector3f &q, const Vector3f &r, const Vector3f &s)
{
    return (q - p).cross(r - p).dot(s - p) > 0.f;
}

// Whether the segment of length 2 through `center` along `dir` crosses the triangle.
bool view_segment_hits(const Vector3f &center, const Vector3f &dir, const Vector3f &v0, const Vector3f &v1,
                       const Vector3f &v2)
{
    const Vector3f p = center - dir;
    const Vector3f q = center + dir;
    if (orient(p, v0, v1, v2) == orient(q, v0, v1, v2))
        return false;
    const bool side = orient(q, p, v0, v1);
    return orient(q, p, v1, v2) == side && orient(q, p, v2, v0) == side;
}

} // namespace

// ---- base classes ------------------------------------------------------------------------------------

TriangleSelector::Cursor::Cursor(const Vector3f &source_, float world_radius, const Affine3d &trafo_,
                                 const ClippingPlane &clipping_plane_)
    : trafo(trafo_.cast<float>()), source(source_), normal_matrix(Affine3f::Identity()), clipping_plane(clipping_plane_)
{
    const Vector3d factors = Geometry::transform_scaling_factors(trafo_);
    if (std::abs(factors.x() - factors.y()) < k_uniform_scale_tolerance &&
        std::abs(factors.y() - factors.z()) < k_uniform_scale_tolerance) {
        uniform_scaling = true;
        const double r = double(world_radius) / factors.x();
        radius = float(r);
        radius_sqr = float(r * r);
    } else {
        uniform_scaling = false;
        source = trafo * source;
        radius = world_radius;
        radius_sqr = radius * radius;
        normal_matrix.linear() = trafo.linear().inverse().transpose();
        normal_matrix.translation() = Vector3f::Zero();
    }
}

std::array<Vector3f, 3> TriangleSelector::Cursor::working_vertices(const Triangle &tr,
                                                                   const std::vector<Vertex> &vertices) const
{
    std::array<Vector3f, 3> out;
    for (size_t k = 0; k < 3; ++k)
        out[k] = this->working_point(vertices[size_t(tr.vertex_ids[k])].v);
    return out;
}

bool TriangleSelector::Cursor::ray_hits_triangle(const Triangle &tr, const std::vector<Vertex> &vertices) const
{
    const std::array<Vector3f, 3> p = this->working_vertices(tr, vertices);
    return this->ray_hits_triangle(p[0], p[1], p[2]);
}

int TriangleSelector::Cursor::count_vertices_inside(const Triangle &tr, const std::vector<Vertex> &vertices) const
{
    int inside = 0;
    for (int v : tr.vertex_ids)
        inside += this->contains_point(vertices[size_t(v)].v) ? 1 : 0;
    return inside;
}

TriangleSelector::SinglePointCursor::SinglePointCursor(const Vector3f &center_, const Vector3f &source_,
                                                       float world_radius, const Affine3d &trafo_,
                                                       const ClippingPlane &clipping_plane_)
    : Cursor(source_, world_radius, trafo_, clipping_plane_), center(center_)
{
    if (!uniform_scaling)
        center = trafo * center;
    dir = center - source;
    if (dir.squaredNorm() > 0.f)
        dir /= dir.norm();
}

bool TriangleSelector::SinglePointCursor::ray_hits_triangle(const Vector3f &v0, const Vector3f &v1,
                                                            const Vector3f &v2) const
{
    return view_segment_hits(center, dir, v0, v1, v2);
}

TriangleSelector::DoublePointCursor::DoublePointCursor(const Vector3f &first_center_, const Vector3f &second_center_,
                                                       const Vector3f &source_, float world_radius,
                                                       const Affine3d &trafo_, const ClippingPlane &clipping_plane_)
    : Cursor(source_, world_radius, trafo_, clipping_plane_), first_center(first_center_), second_center(second_center_)
{
    if (!uniform_scaling) {
        first_center = trafo * first_center;
        second_center = trafo * second_center;
    }
    dir = first_center - source;
    if (dir.squaredNorm() > 0.f)
        dir /= dir.norm();
}

bool TriangleSelector::DoublePointCursor::ray_hits_triangle(const Vector3f &v0, const Vector3f &v1,
                                                            const Vector3f &v2) const
{
    return view_segment_hits(first_center, dir, v0, v1, v2) || view_segment_hits(second_center, dir, v0, v1, v2);
}

// ---- shapes -----------------------------------------------------------------------------------------------

bool TriangleSelector::Sphere::contains_point(const Vector3f &point) const
{
    return radius_sqr > (center - this->working_point(point)).squaredNorm() && !clipping_plane.is_point_clipped(point);
}

bool TriangleSelector::Sphere::touches_edges(const Triangle &tr, const std::vector<Vertex> &vertices) const
{
    const std::array<Vector3f, 3> p = this->working_vertices(tr, vertices);
    for (size_t k = 0; k < 3; ++k)
        if (segment_touches_ball(p[k], p[(k + 1) % 3], center, radius_sqr))
            return true;
    return false;
}

bool TriangleSelector::Circle::contains_point(const Vector3f &point) const
{
    const Vector3f d = across_view(center - this->working_point(point), dir);
    return radius_sqr > d.squaredNorm() && !clipping_plane.is_point_clipped(point);
}

bool TriangleSelector::Circle::touches_edges(const Triangle &tr, const std::vector<Vertex> &vertices) const
{
    const std::array<Vector3f, 3> p = this->working_vertices(tr, vertices);
    for (size_t k = 0; k < 3; ++k)
        if (segment_touches_circle(p[k], p[(k + 1) % 3], center, dir, radius_sqr))
            return true;
    return false;
}

bool TriangleSelector::Circle::facet_faces_viewer(int facet, const std::vector<Vector3f> &facet_normals) const
{
    Vector3f n = facet_normals[size_t(facet)];
    if (!uniform_scaling)
        n = normal_matrix.linear() * n;
    return n.dot(dir) < 0.f;
}

bool TriangleSelector::HeightRange::contains_point(const Vector3f &point) const
{
    const float z = (trafo * point).z();
    return z > z_bottom - k_band_point_margin && z < z_bottom + band_height + k_band_point_margin;
}

bool TriangleSelector::HeightRange::touches_edges(const Triangle &tr, const std::vector<Vertex> &vertices) const
{
    const float low = float(double(z_bottom) - k_band_triangle_margin);
    const float high = float(double(z_bottom) + double(band_height) + k_band_triangle_margin);
    bool all_below = true;
    bool all_above = true;
    for (int v : tr.vertex_ids) {
        const float z = (trafo * vertices[size_t(v)].v).z();
        all_below = all_below && z < low;
        all_above = all_above && z > high;
    }
    return !all_below && !all_above;
}

bool TriangleSelector::Capsule3D::contains_point(const Vector3f &point) const
{
    const Vector3f p = this->working_point(point);
    const bool inside = radius_sqr > (first_center - p).squaredNorm() ||
                        radius_sqr > (second_center - p).squaredNorm() ||
                        in_cylinder(p, first_center, second_center, radius);
    return inside && !clipping_plane.is_point_clipped(point);
}

bool TriangleSelector::Capsule3D::touches_edges(const Triangle &tr, const std::vector<Vertex> &vertices) const
{
    const std::array<Vector3f, 3> p = this->working_vertices(tr, vertices);
    for (size_t k = 0; k < 3; ++k) {
        const Vector3f &e = p[k];
        const Vector3f &d = p[(k + 1) % 3];
        if (segment_touches_ball(e, d, first_center, radius_sqr) ||
            segment_touches_ball(e, d, second_center, radius_sqr) ||
            segment_touches_cylinder(e, d, first_center, second_center, radius))
            return true;
    }
    return false;
}

bool TriangleSelector::Capsule2D::contains_point(const Vector3f &point) const
{
    const Vector3f p = this->working_point(point);
    const Vector3f d1 = across_view(first_center - p, dir);
    const Vector3f d2 = across_view(second_center - p, dir);
    bool inside = radius_sqr > d1.squaredNorm() || radius_sqr > d2.squaredNorm();
    if (!inside) {
        const Vector3f a = across_view(second_center - first_center, dir);
        const BandSides band = band_sides(first_center, second_center, dir, radius);
        // An axis along the view has no band: the end circles are all there is.
        inside = band.normal.squaredNorm() > 0.f && a.dot(d1) <= 0.f && a.dot(d2) >= 0.f &&
                 (band.lower - p).dot(band.normal) <= 0.f && (band.upper - p).dot(band.normal) >= 0.f;
    }
    return inside && !clipping_plane.is_point_clipped(point);
}

bool TriangleSelector::Capsule2D::touches_edges(const Triangle &tr, const std::vector<Vertex> &vertices) const
{
    const std::array<Vector3f, 3> p = this->working_vertices(tr, vertices);
    const BandSides band = band_sides(first_center, second_center, dir, radius);
    const Vector3f a = second_center - first_center;
    const auto crosses_side = [&](const Vector3f &e, const Vector3f &d, const Vector3f &q, const Vector3f &normal) {
        Vector3f x;
        return segment_plane_crossing(e, d, q, normal, x) && a.dot(first_center) <= a.dot(x) &&
               a.dot(x) <= a.dot(second_center);
    };
    for (size_t k = 0; k < 3; ++k) {
        const Vector3f &e = p[k];
        const Vector3f &d = p[(k + 1) % 3];
        if (segment_touches_circle(e, d, first_center, dir, radius_sqr) ||
            segment_touches_circle(e, d, second_center, dir, radius_sqr) ||
            crosses_side(e, d, band.lower, band.upper - band.lower) ||
            crosses_side(e, d, band.upper, band.lower - band.upper))
            return true;
    }
    return false;
}

bool TriangleSelector::Capsule2D::facet_faces_viewer(int facet, const std::vector<Vector3f> &facet_normals) const
{
    Vector3f n = facet_normals[size_t(facet)];
    if (!uniform_scaling)
        n = normal_matrix.linear() * n;
    return n.dot(dir) < 0.f;
}

} // namespace Lamvex
