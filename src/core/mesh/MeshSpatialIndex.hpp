#ifndef LAMVEX_CORE_MESH_MESHSPATIALINDEX_HPP
#define LAMVEX_CORE_MESH_MESHSPATIALINDEX_HPP

// A triangle mesh paired with its box tree: first-hit and all-hits ray casts
// with face normals, nearest points, and surface normals at many points.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "core/geometry/AABBTree.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"

namespace Lamvex {

class MeshSpatialIndex;
class TriangleMesh;

struct MeshHit
{
    double distance = std::numeric_limits<double>::infinity();
    int32_t face = -1;
    const MeshSpatialIndex *mesh = nullptr;
    Vector3d direction = Vector3d(0., 0., 0.);
    Vector3d source = Vector3d(0., 0., 0.);
    Vector3d normal = Vector3d(0., 0., 0.);

    bool is_hit() const { return face >= 0 && std::isfinite(distance); }
};

struct MeshTreeData
{
    AabbTree tree;
    double ray_epsilon = 1e-6;
};

class MeshSpatialIndex
{
public:
    // The mesh is not copied: it must outlive the index and stay unchanged.
    // Throws InvalidArgument for faces referring to missing vertices.
    MeshSpatialIndex(const indexed_triangle_set &its, bool calculate_epsilon = false);
    // Over the mesh's triangle set; the ground level is the minimum z of the
    // mesh's bounding box.
    MeshSpatialIndex(const TriangleMesh &mesh, bool calculate_epsilon = false);

    MeshSpatialIndex(const MeshSpatialIndex &rhs);
    MeshSpatialIndex &operator=(const MeshSpatialIndex &rhs);
    MeshSpatialIndex(MeshSpatialIndex &&rhs) noexcept = default;
    MeshSpatialIndex &operator=(MeshSpatialIndex &&rhs) noexcept = default;
    ~MeshSpatialIndex() = default;

    MeshHit cast_ray(const Vector3d &source, const Vector3d &direction) const;
    std::vector<MeshHit> cast_ray_all(const Vector3d &source, const Vector3d &direction) const;
    // Squared distance, or -1 (face 0) for a mesh without faces.
    double nearest_point(const Vector3d &point, int32_t &face, Vector3d &nearest) const;
    // Throws OutOfRange for a face index outside the mesh.
    Vector3d face_normal(size_t face) const;

    const std::vector<Vector3i> &faces() const { return m_mesh->indices; }
    const std::vector<Vector3f> &vertices() const { return m_mesh->vertices; }
    const Vector3i &face(size_t idx) const;
    const Vector3f &vertex(size_t idx) const;

    const indexed_triangle_set &its() const { return *m_mesh; }
    const AabbTree &tree() const { return m_tree_data->tree; }
    double ray_epsilon() const { return m_tree_data->ray_epsilon; }

    double ground_level = 0.;
    double ground_offset = 0.;

private:
    void build_tree(bool calculate_epsilon);

    const indexed_triangle_set *m_mesh = nullptr;
    std::unique_ptr<MeshTreeData> m_tree_data;
};

// True when c lies closer than eps to the infinite line through a and b.
bool point_near_line(const Vector3d &c, const Vector3d &a, const Vector3d &b, double eps);

// Surface normal at the nearest surface point of each selected row (x, y, z)
// of `points`; an empty selection means every row. `cancel` is called often
// from several threads and aborts by throwing. Runs in parallel.
Eigen::MatrixXd surface_normals_at_points(const Eigen::MatrixXd &points, const MeshSpatialIndex &index, double eps,
                                          std::function<void()> cancel, const std::vector<unsigned> &selection = {});

} // namespace Lamvex

#endif
