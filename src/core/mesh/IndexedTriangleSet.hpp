#ifndef LAMVEX_CORE_MESH_INDEXEDTRIANGLESET_HPP
#define LAMVEX_CORE_MESH_INDEXEDTRIANGLESET_HPP

// The bare indexed triangle mesh: the currency between mesh code, slicing,
// the model, file formats and the 3D scene. Kept in a header of its own so
// users (AABB trees, raycasting) need not pull in the whole mesh API.

#include "core/geometry/Eigen.hpp"

#include <cstdint>
#include <vector>

namespace Lamvex {

// A number attached to a face. type 0 means none.
struct FaceProperty
{
    int32_t type  = 0;
    double  value = 0.;

    bool operator==(const FaceProperty &rhs) const { return type == rhs.type && value == rhs.value; }
    bool operator!=(const FaceProperty &rhs) const { return !(*this == rhs); }
};

// Faces are counter-clockwise seen from outside: the outward normal of face
// (P0, P1, P2) is (P1 - P0) x (P2 - P1). Edge j of a face runs from vertex j
// to vertex (j + 1) % 3.
//
// `properties` may be shorter than `indices` (appending meshes does not extend
// it): readers treat a face without an entry as having none.
struct indexed_triangle_set
{
    std::vector<Vector3i>     indices;
    std::vector<Vector3f>     vertices;
    std::vector<FaceProperty> properties;

    indexed_triangle_set() = default;
    // Takes both lists over; one zeroed property per face.
    indexed_triangle_set(std::vector<Vector3i> &&indices_, std::vector<Vector3f> &&vertices_)
        : indices(std::move(indices_)), vertices(std::move(vertices_)), properties(indices.size())
    {}
    indexed_triangle_set(const indexed_triangle_set &) = default;
    indexed_triangle_set &operator=(const indexed_triangle_set &) = default;
    // Moving leaves the source empty (not merely "valid but unspecified").
    indexed_triangle_set(indexed_triangle_set &&rhs) noexcept
        : indices(std::move(rhs.indices)), vertices(std::move(rhs.vertices)), properties(std::move(rhs.properties))
    {
        rhs.clear();
    }
    indexed_triangle_set &operator=(indexed_triangle_set &&rhs) noexcept
    {
        if (this != &rhs) {
            indices    = std::move(rhs.indices);
            vertices   = std::move(rhs.vertices);
            properties = std::move(rhs.properties);
            rhs.clear();
        }
        return *this;
    }

    void clear()
    {
        indices.clear();
        vertices.clear();
        properties.clear();
    }
    bool empty() const { return indices.empty() || vertices.empty(); }

    // Property of face i, or a zero record when the face has no entry.
    FaceProperty property(size_t face_idx) const
    {
        return face_idx < properties.size() ? properties[face_idx] : FaceProperty{};
    }

    // True when every index lies in [0, vertices.size()).
    bool indices_valid() const
    {
        const int64_t nv = int64_t(vertices.size());
        for (const Vector3i &f : indices)
            for (int i = 0; i < 3; ++i)
                if (f[i] < 0 || int64_t(f[i]) >= nv)
                    return false;
        return true;
    }
};

} // namespace Lamvex

#endif
