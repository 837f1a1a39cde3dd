#ifndef LAMVEX_CORE_GEOMETRY_AABBTREE_HPP
#define LAMVEX_CORE_GEOMETRY_AABBTREE_HPP

// A static tree of single-precision boxes over the triangles of a mesh, kept
// in one flat array (children of slot i at 2i + 1 and 2i + 2), with
// nearest-point and ray queries. Built once, then read by any number of
// threads at once.

#include <cstdint>
#include <limits>
#include <vector>

#include "core/geometry/Eigen.hpp"

namespace Lamvex {

struct AabbBox
{
    Vector3f min = Vector3f(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::max());
    Vector3f max = Vector3f(-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max());
};

struct AabbTreeNode
{
    static constexpr uint64_t node_vacant = ~uint64_t(0);
    static constexpr uint64_t node_inner  = ~uint64_t(0) - 1;

    uint64_t primitive = node_vacant;
    AabbBox  box;

    bool is_inner() const { return primitive == node_inner; }
    bool is_leaf() const { return primitive != node_inner; }
};

struct AabbPrimitive
{
    uint64_t primitive = 0;
    AabbBox  box;
    Vector3f centroid = Vector3f(0.f, 0.f, 0.f);
};

class AabbTree
{
public:
    std::vector<AabbTreeNode> nodes;

    // Reorders the list while building and leaves it empty.
    void build(std::vector<AabbPrimitive> &&primitives);
    void build(std::vector<AabbPrimitive> &primitives) { build(std::move(primitives)); }
    bool empty() const { return nodes.empty(); }
    void clear() { nodes.clear(); }
};

// Quickselect on the centroid coordinate `axis`: element k ends in its sorted
// place within [left, right].
void partition_primitives(std::vector<AabbPrimitive> &list, int axis, size_t left, size_t right, size_t k);

// One primitive per face (the face index), boxes grown by eps. Throws
// InvalidArgument for a face that refers to a missing vertex or to a vertex
// with a non-finite coordinate, and for a non-finite eps.
AabbTree make_triangle_aabb_tree(const std::vector<Vector3f> &vertices, const std::vector<Vector3i> &faces,
                                 float eps = 0.f);

// --- nearest point ---------------------------------------------------------------

Vector3d nearest_point_on_triangle(const Vector3d &p, const Vector3d &a, const Vector3d &b, const Vector3d &c);
bool box_contains_point(const AabbBox &box, const Vector3d &p);
float box_exterior_squared_distance(const AabbBox &box, const Vector3d &p);

// Squared distance to the nearest triangle, or -1 for an empty tree (face 0,
// point untouched).
double find_nearest_triangle(const std::vector<Vector3f> &vertices, const std::vector<Vector3i> &faces,
                             const AabbTree &tree, const Vector3d &point, int32_t &face, Vector3d &nearest);

// --- ray casting -------------------------------------------------------------------

struct RayHit
{
    int32_t face  = -1;
    int32_t group = -1;
    float   u     = 0.f;
    float   v     = 0.f;
    float   t     = 0.f;
};

bool ray_hits_box(const Vector3d &origin, const Vector3d &inv_direction, AabbBox box, double t0, double t1);
bool ray_hits_box(const Vector3d &origin, const Vector3d &inv_direction, const Vector3d &box_min,
                  const Vector3d &box_max, double t0, double t1);
bool ray_hits_triangle(const Vector3d &origin, const Vector3d &direction, const Vector3f &a, const Vector3f &b,
                       const Vector3f &c, double eps, double &t, double &u, double &v);
bool ray_hits_triangle(const Vector3d &origin, const Vector3d &direction, const std::vector<Vector3f> &vertices,
                       const Vector3i &face, double eps, double &t, double &u, double &v);

// The hit nearest to the origin with t > 0.
bool find_first_ray_hit(const std::vector<Vector3f> &vertices, const std::vector<Vector3i> &faces,
                        const AabbTree &tree, const Vector3d &origin, const Vector3d &direction, double eps,
                        RayHit &hit);
// Every hit with t > 0, by increasing t; the list's old entries are dropped.
bool find_all_ray_hits(const std::vector<Vector3f> &vertices, const std::vector<Vector3i> &faces,
                       const AabbTree &tree, const Vector3d &origin, const Vector3d &direction,
                       std::vector<RayHit> &hits, double eps);

} // namespace Lamvex

#endif
