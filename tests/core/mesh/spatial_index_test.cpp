#include <gtest/gtest.h>

#include "core/mesh/MeshSpatialIndex.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;

namespace {

indexed_triangle_set unit_cube()
{
    indexed_triangle_set its;
    its.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    its.indices = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                   {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    return its;
}

} // namespace

TEST(MeshSpatialIndex, RejectsFaceIndicesOutOfRange)
{
    indexed_triangle_set its;
    its.vertices = {{0, 0, 0}};
    its.indices = {{0, 0, 5}};
    EXPECT_THROW(MeshSpatialIndex idx(its), InvalidArgument);
}

TEST(MeshSpatialIndex, CubeQueries)
{
    indexed_triangle_set its = unit_cube();
    for (Vector3f &v : its.vertices)
        v.z() += 2.f;
    const MeshSpatialIndex idx(its);
    EXPECT_DOUBLE_EQ(idx.ground_level, 2.);
    const auto all = idx.cast_ray_all(Vector3d(0.3, 0.6, -5), Vector3d(0, 0, 1));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NEAR(all[0].distance, 7., 1e-6);
    EXPECT_NEAR(all[1].distance, 8., 1e-6);
    EXPECT_TRUE(all[0].normal.isApprox(Vector3d(0, 0, -1)));
    const MeshHit first = idx.cast_ray(Vector3d(0.3, 0.6, -5), Vector3d(0, 0, 1));
    EXPECT_TRUE(first.is_hit());
    EXPECT_EQ(first.face, all[0].face);
    // Starting on a face does not report it.
    const MeshHit from_bottom = idx.cast_ray(Vector3d(0.3, 0.6, 2), Vector3d(0, 0, 1));
    EXPECT_NEAR(from_bottom.distance, 1., 1e-6);
    const MeshHit miss = idx.cast_ray(Vector3d(5, 5, 5), Vector3d(0, 0, 1));
    EXPECT_FALSE(miss.is_hit());
    EXPECT_EQ(miss.face, -1);

    int32_t f = -1;
    Vector3d np;
    EXPECT_NEAR(idx.nearest_point(Vector3d(0.5, 0.5, 2.5), f, np), 0.25, 1e-12);
    EXPECT_THROW(idx.face_normal(12), OutOfRange);

    MeshSpatialIndex copy = idx;
    copy.ground_offset = 3.;
    copy = idx;
    EXPECT_EQ(copy.ground_offset, 3.);
    EXPECT_EQ(copy.cast_ray(Vector3d(0.3, 0.6, -5), Vector3d(0, 0, 1)).face, first.face);

    indexed_triangle_set empty;
    const MeshSpatialIndex none(empty);
    EXPECT_FALSE(none.cast_ray(Vector3d(0, 0, 0), Vector3d(0, 0, 1)).is_hit());
    EXPECT_TRUE(none.cast_ray_all(Vector3d(0, 0, 0), Vector3d(0, 0, 1)).empty());
    EXPECT_EQ(none.nearest_point(Vector3d(0, 0, 0), f, np), -1.);
}

TEST(MeshSpatialIndex, SurfaceNormals)
{
    const indexed_triangle_set its = unit_cube();
    const MeshSpatialIndex idx(its);
    Eigen::MatrixXd pts(6, 3);
    pts << 0.5, 0.5, 1.0, // inside the top face
        1.0, 0.5, 1.0,    // top/side edge
        0.5, 0.5, 0.0,    // on the bottom diagonal: two coplanar faces merge
        0.3, 0.7, 1.2,    // above top
        1.0, 1.0, 1.0,    // corner
        0.5, 0.2, 1.0;
    std::atomic<int> calls{0};
    const Eigen::MatrixXd n = surface_normals_at_points(pts, idx, 1e-3, [&] { ++calls; });
    ASSERT_EQ(n.rows(), 6);
    EXPECT_TRUE(n.row(0).isApprox(Eigen::RowVector3d(0, 0, 1)));
    EXPECT_TRUE(n.row(1).isApprox(Eigen::RowVector3d(M_SQRT1_2, 0, M_SQRT1_2), 1e-6));
    EXPECT_TRUE(n.row(2).isApprox(Eigen::RowVector3d(0, 0, -1)));
    const double s = 1. / std::sqrt(3.);
    EXPECT_TRUE(n.row(4).isApprox(Eigen::RowVector3d(s, s, s), 1e-6));
    EXPECT_GT(calls.load(), 6);
    const Eigen::MatrixXd sel = surface_normals_at_points(pts, idx, 1e-3, [] {}, {5, 2});
    ASSERT_EQ(sel.rows(), 2);
    EXPECT_TRUE(sel.row(1).isApprox(Eigen::RowVector3d(0, 0, -1)));
    EXPECT_THROW(surface_normals_at_points(pts, idx, 1e-3, [] {}, {6}), OutOfRange);
    EXPECT_THROW(surface_normals_at_points(pts, idx, 1e-3, [] { throw std::runtime_error("cancel"); }),
                 std::runtime_error);
    indexed_triangle_set empty;
    EXPECT_EQ(surface_normals_at_points(pts, MeshSpatialIndex(empty), 1e-3, [] {}).rows(), 0);
}

TEST(MeshSpatialIndex, OverTriangleMesh)
{
    indexed_triangle_set its = unit_cube();
    for (Vector3f &v : its.vertices)
        v.z() -= 0.5f;
    const TriangleMesh mesh(its);
    const MeshSpatialIndex idx(mesh, true);
    EXPECT_DOUBLE_EQ(idx.ground_level, mesh.bounding_box().min.z());
    EXPECT_GT(idx.ray_epsilon(), 0.);
    EXPECT_TRUE(idx.cast_ray(Vector3d(0.5, 0.5, -3), Vector3d(0, 0, 1)).is_hit());
}
