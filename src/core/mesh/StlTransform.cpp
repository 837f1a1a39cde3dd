// Transformations of an STL record that keep its statistics in step, and the
// axis rotations of an indexed mesh.

#include "core/mesh/Stl.hpp"
#include "core/utils/Numeric.hpp"

#include <cmath>

namespace Lamvex {

namespace {

struct Rot
{
    double c, s;
    explicit Rot(float angle_deg)
    {
        double r = double(angle_deg) / 180. * PI;
        c = std::cos(r);
        s = std::sin(r);
    }
};

inline void rot_x(Vector3f &v, const Rot &r)
{
    double y = v.y(), z = v.z();
    v.y() = float(y * r.c - z * r.s);
    v.z() = float(z * r.c + y * r.s);
}
inline void rot_y(Vector3f &v, const Rot &r)
{
    double x = v.x(), z = v.z();
    v.z() = float(z * r.c - x * r.s);
    v.x() = float(x * r.c + z * r.s);
}
inline void rot_z(Vector3f &v, const Rot &r)
{
    double x = v.x(), y = v.y();
    v.x() = float(x * r.c - y * r.s);
    v.y() = float(y * r.c + x * r.s);
}

template<class Fn> void rotate_record(stl_mesh_record &rec, float angle, Fn fn)
{
    Rot r(angle);
    for (uint32_t i = 0; i < rec.stats.facet_count && i < rec.facets.size(); ++i)
        for (Vector3f &v : rec.facets[i].vertices)
            fn(v, r);
    stl_refresh_bounds(rec);
    stl_recompute_normals(rec);
}

template<class Fn> void rotate_its(indexed_triangle_set &its, float angle, Fn fn)
{
    Rot r(angle);
    for (Vector3f &v : its.vertices)
        fn(v, r);
}

void mirror(stl_mesh_record &rec, int axis)
{
    auto &s = rec.stats;
    for (uint32_t i = 0; i < s.facet_count && i < rec.facets.size(); ++i)
        for (Vector3f &v : rec.facets[i].vertices)
            v[axis] = -v[axis];
    float mn = s.min_corner[axis];
    s.min_corner[axis] = -s.max_corner[axis];
    s.max_corner[axis] = -mn;
    stl_flip_all(rec);
    s.facets_reversed -= int32_t(s.facet_count);
}

} // namespace

void stl_rotate_about_x(stl_mesh_record &rec, float a) { rotate_record(rec, a, rot_x); }
void stl_rotate_about_y(stl_mesh_record &rec, float a) { rotate_record(rec, a, rot_y); }
void stl_rotate_about_z(stl_mesh_record &rec, float a) { rotate_record(rec, a, rot_z); }
void its_rotate_about_x(indexed_triangle_set &its, float a) { rotate_its(its, a, rot_x); }
void its_rotate_about_y(indexed_triangle_set &its, float a) { rotate_its(its, a, rot_y); }
void its_rotate_about_z(indexed_triangle_set &its, float a) { rotate_its(its, a, rot_z); }

void stl_scale_axes(stl_mesh_record &rec, float fx, float fy, float fz)
{
    auto &s = rec.stats;
    const Vector3f f(fx, fy, fz);
    s.min_corner = s.min_corner.cwiseProduct(f);
    s.max_corner = s.max_corner.cwiseProduct(f);
    s.size = s.size.cwiseProduct(f);
    if (s.volume > 0.f)
        s.volume *= fy * fx * fz;
    for (uint32_t i = 0; i < s.facet_count && i < rec.facets.size(); ++i)
        for (Vector3f &v : rec.facets[i].vertices)
            v = v.cwiseProduct(f);
}

void stl_move_to(stl_mesh_record &rec, float x, float y, float z)
{
    auto &s = rec.stats;
    const Vector3f shift = Vector3f(x, y, z) - s.min_corner;
    for (uint32_t i = 0; i < s.facet_count && i < rec.facets.size(); ++i)
        for (Vector3f &v : rec.facets[i].vertices)
            v += shift;
    s.min_corner = Vector3f(x, y, z);
    s.max_corner += shift;
}

void stl_move_by(stl_mesh_record &rec, float dx, float dy, float dz)
{
    auto &s = rec.stats;
    const Vector3f d(dx, dy, dz);
    for (uint32_t i = 0; i < s.facet_count && i < rec.facets.size(); ++i)
        for (Vector3f &v : rec.facets[i].vertices)
            v += d;
    s.min_corner += d;
    s.max_corner += d;
}

void stl_mirror_across_xy(stl_mesh_record &rec) { mirror(rec, 2); }
void stl_mirror_across_xz(stl_mesh_record &rec) { mirror(rec, 1); }
void stl_mirror_across_yz(stl_mesh_record &rec) { mirror(rec, 0); }

void stl_refresh_bounds(stl_mesh_record &rec)
{
    auto &s = rec.stats;
    if (s.facet_count == 0 || rec.facets.empty())
        return;
    s.min_corner = s.max_corner = rec.facets[0].vertices[0];
    for (uint32_t i = 0; i < s.facet_count && i < rec.facets.size(); ++i)
        for (const Vector3f &v : rec.facets[i].vertices) {
            s.min_corner = s.min_corner.cwiseMin(v);
            s.max_corner = s.max_corner.cwiseMax(v);
        }
    s.size = s.max_corner - s.min_corner;
    s.diagonal_length = std::sqrt(s.size.x() * s.size.x() + s.size.y() * s.size.y() + s.size.z() * s.size.z());
}

} // namespace Lamvex
