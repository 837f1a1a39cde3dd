#ifndef LAMVEX_TESTS_CORE_MODEL_SELECTOR_TEST_UTILS_HPP
#define LAMVEX_TESTS_CORE_MODEL_SELECTOR_TEST_UTILS_HPP

#include "core/model/TriangleSelector.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace selector_test {

using Lamvex::EnforcerBlockerType;
using Lamvex::TriangleSelector;

inline EnforcerBlockerType state(int s) { return EnforcerBlockerType(s); }

// One triangle in the z = 0 plane.
inline Lamvex::TriangleMesh triangle_mesh(const Lamvex::Vector3f &a, const Lamvex::Vector3f &b,
                                          const Lamvex::Vector3f &c)
{
    return Lamvex::TriangleMesh(std::vector<Lamvex::Vector3f>{a, b, c}, std::vector<Lamvex::Vector3i>{{0, 1, 2}});
}

// The square [0, side]^2 at z = 0 as two triangles sharing the diagonal, facing +z.
inline Lamvex::TriangleMesh square_mesh(float side)
{
    return Lamvex::TriangleMesh(
        std::vector<Lamvex::Vector3f>{{0.f, 0.f, 0.f}, {side, 0.f, 0.f}, {side, side, 0.f}, {0.f, side, 0.f}},
        std::vector<Lamvex::Vector3i>{{0, 1, 2}, {0, 2, 3}});
}

inline Lamvex::TriangleMesh cube_mesh(double side)
{
    return Lamvex::TriangleMesh(Lamvex::its_make_cube(side, side, side));
}

inline double area(const Lamvex::indexed_triangle_set &its)
{
    double a = 0.;
    for (const Lamvex::Vector3i &f : its.indices) {
        const Lamvex::Vector3d p0 = its.vertices[size_t(f[0])].cast<double>();
        const Lamvex::Vector3d p1 = its.vertices[size_t(f[1])].cast<double>();
        const Lamvex::Vector3d p2 = its.vertices[size_t(f[2])].cast<double>();
        a += 0.5 * (p1 - p0).cross(p2 - p0).norm();
    }
    return a;
}

// Every leaf as its corner positions and state, sorted: equal for two
// selectors holding the same painting, whatever their node numbering.
struct LeafShape
{
    std::array<float, 9> corners;
    int state;
    bool operator<(const LeafShape &o) const { return corners != o.corners ? corners < o.corners : state < o.state; }
    bool operator==(const LeafShape &o) const { return corners == o.corners && state == o.state; }
};

inline std::vector<LeafShape> leaf_shapes(const TriangleSelector &sel)
{
    std::vector<LeafShape> out;
    for (const TriangleSelector::Triangle &t : sel.triangles()) {
        if (!t.valid() || t.is_split())
            continue;
        LeafShape s{};
        for (size_t k = 0; k < 3; ++k)
            for (size_t c = 0; c < 3; ++c)
                s.corners[3 * k + c] = sel.vertices()[size_t(t.vertex_ids[k])].v[int(c)];
        s.state = int(t.state);
        out.push_back(s);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The bits as '0'/'1' characters in stream order.
inline std::string bit_text(const std::vector<bool> &bits)
{
    std::string s;
    for (bool b : bits)
        s += b ? '1' : '0';
    return s;
}

inline Lamvex::Affine3d identity() { return Lamvex::Affine3d::Identity(); }

} // namespace selector_test

#endif
