#include "core/geometry/ConvexHull.hpp"
#include "mesh_test_utils.hpp"

#include "core/mesh/MeshTopology.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;
using namespace mesh_test;

TEST(TriangleMeshStats, EmptyCubeTriangle)
{
    TriangleMesh fresh;
    EXPECT_EQ(fresh.stats.volume, -1.f);
    TriangleMesh empty{indexed_triangle_set()};
    EXPECT_EQ(empty.stats.volume, 0.f);
    EXPECT_EQ(empty.stats.number_of_parts, 0);
    BoundingBox3d bb = empty.bounding_box();
    EXPECT_TRUE(bb.defined);
    EXPECT_EQ(bb.min, Vector3d(0, 0, 0));

    TriangleMesh cube(its_make_cube(1, 2, 3));
    EXPECT_FLOAT_EQ(cube.stats.volume, 6.f);
    EXPECT_EQ(cube.stats.number_of_parts, 1);
    EXPECT_EQ(cube.stats.open_edges, 0);
    EXPECT_EQ(cube.stats.number_of_facets, 12u);
    EXPECT_EQ(cube.stats.size, Vector3f(1, 2, 3));
    cube.flip_triangles();
    EXPECT_FLOAT_EQ(cube.stats.volume, -6.f);
    EXPECT_FLOAT_EQ(its_volume(cube.its), -6.f);

    TriangleMesh tri(std::vector<Vector3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, std::vector<Vector3i>{{0, 1, 2}});
    EXPECT_EQ(tri.stats.open_edges, 3);
    EXPECT_EQ(tri.stats.number_of_parts, 1);
    EXPECT_EQ(tri.stats.volume, 0.f);
    EXPECT_EQ(tri.its.properties.size(), 1u);
}

TEST(TriangleMeshStats, MergeAndSplit)
{
    TriangleMesh a(its_make_cube(1, 1, 1));
    indexed_triangle_set cube2 = its_make_cube(2, 2, 2);
    for (Vector3f &v : cube2.vertices)
        v += Vector3f(5, 0, 0);
    its_flip_triangles(cube2); // inward
    RepairCounters rc;
    rc.edges_fixed = 7;
    TriangleMesh b(std::move(cube2), rc);
    TriangleMesh m = a;
    m.merge(b);
    EXPECT_EQ(m.stats.number_of_parts, 2);
    EXPECT_EQ(m.stats.open_edges, 0);
    EXPECT_EQ(m.stats.repair_counters.edges_fixed, 7);
    EXPECT_NEAR(m.stats.volume, 1.f - 8.f, 1e-5);
    EXPECT_EQ(m.stats.max, Vector3f(7, 2, 2));
    // Merging into an empty mesh takes the other's statistics whole.
    TriangleMesh e;
    e.merge(a);
    EXPECT_FLOAT_EQ(e.stats.volume, 1.f);

    auto parts = m.split();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NEAR(parts[0].stats.volume, 1.f, 1e-5);
    EXPECT_NEAR(parts[1].stats.volume, 8.f, 1e-5);
    EXPECT_GT(its_volume(parts[1].its), 0.f);
    EXPECT_TRUE(m.is_splittable());
    EXPECT_FALSE(a.is_splittable());
}

TEST(TriangleMeshStats, ItsMergeSoupKeepsProperties)
{
    indexed_triangle_set a = its_make_cube(1, 1, 1);
    const size_t props = a.properties.size();
    its_merge(a, std::vector<Vector3f>{{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {9, 9, 9}}); // trailing partial triangle
    EXPECT_EQ(a.properties.size(), props);
    EXPECT_EQ(a.indices.size(), 13u);
    EXPECT_TRUE(a.indices_valid());
}

TEST(TriangleMeshClean, MergeCompactifyDegenerate)
{
    indexed_triangle_set two({{0, 1, 2}, {3, 4, 5}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    EXPECT_EQ(its_merge_vertices(two), 2);
    EXPECT_EQ(two.vertices.size(), 4u);
    EXPECT_EQ(two.indices[1], Vector3i(1, 3, 2));
    // NaN vertices never merge and do not upset the sort.
    indexed_triangle_set nan({{0, 1, 2}}, {{NAN, 0, 0}, {NAN, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(its_merge_vertices(nan), 0);

    indexed_triangle_set c({{0, 1, 2}, {3, 3, 4}, {5, 6, 7}}, std::vector<Vector3f>(8, Vector3f(0, 0, 0)));
    EXPECT_EQ(its_remove_degenerate_faces(c), 1);
    ASSERT_EQ(c.indices.size(), 2u);
    EXPECT_EQ(c.indices[1], Vector3i(5, 6, 7));
    EXPECT_EQ(its_compactify_vertices(c), 2); // vertices 3 and 4 lost their face
    EXPECT_EQ(c.indices[1], Vector3i(3, 4, 5));

    indexed_triangle_set bad({{0, 1, 2}, {0, 1, 9}, {-1, 0, 1}}, std::vector<Vector3f>(3, Vector3f(0, 0, 0)));
    EXPECT_FALSE(bad.indices_valid());
    EXPECT_EQ(its_remove_invalid_faces(bad), 2);
    EXPECT_TRUE(bad.indices_valid());
}

TEST(TriangleMeshTransform, StatisticsStayInStep)
{
    TriangleMesh m(its_make_cube(1, 2, 3));
    m.translate(0, 0, 0);
    m.translate(1, 2, 3);
    EXPECT_EQ(m.stats.min, Vector3f(1, 2, 3));
    EXPECT_FLOAT_EQ(m.stats.volume, 6.f);
    m.align_to_origin();
    EXPECT_EQ(m.stats.min, Vector3f(0, 0, 0));
    m.scale(Vector3f(2, 2, 2));
    EXPECT_FLOAT_EQ(m.stats.volume, 48.f);
    m.mirror(0);
    EXPECT_EQ(m.stats.min.x(), -2.f);
    EXPECT_EQ(m.stats.max.x(), 0.f);
    EXPECT_GT(its_volume(m.its), 0.f);

    // Negative scale: a valid, outward mesh with a consistent box.
    TriangleMesh n(its_make_cube(1, 2, 3));
    n.scale(Vector3f(-1, 2, 1));
    EXPECT_GT(its_volume(n.its), 0.f);
    EXPECT_NEAR(n.stats.volume, 12.f, 1e-5);
    EXPECT_EQ(n.stats.min, Vector3f(-1, 0, 0));
    EXPECT_EQ(n.stats.max, Vector3f(0, 4, 3));
    n.scale(-1.f);
    EXPECT_GT(its_volume(n.its), 0.f);
    EXPECT_EQ(n.stats.min, Vector3f(0, -4, -3));

    TriangleMesh t(its_make_cube(1, 1, 1));
    Matrix3d mirror_x = Vector3d(-1, 1, 1).asDiagonal();
    TriangleMesh t2 = t;
    t.transform(mirror_x, true);
    EXPECT_GT(its_volume(t.its), 0.f);
    EXPECT_GT(t.stats.volume, 0.f);
    t2.transform(mirror_x, false);
    EXPECT_LT(t2.stats.volume, 0.f);

    TriangleMesh r(its_make_cube(1, 2, 3));
    MeshStatistics before = r.stats;
    r.rotate(0.f, 2);
    EXPECT_EQ(r.stats.max, before.max);
    r.rotate(float(M_PI / 2), 2);
    EXPECT_NEAR(r.stats.size.x(), 2.f, 1e-5);
    EXPECT_NEAR(r.stats.size.y(), 1.f, 1e-5);
    r.rotate(float(M_PI / 2), Vector3d(1, 0, 0));
    EXPECT_NEAR(r.stats.size.z(), 1.f, 1e-5);
}

TEST(TriangleMeshTransform, ClippedTransformedBox)
{
    TriangleMesh m(its_make_cube(1, 1, 1));
    BoundingBox3d bb = m.transformed_bounding_box(Affine3d::Identity(), 0.5);
    ASSERT_TRUE(bb.defined);
    EXPECT_EQ(bb.min, Vector3d(0, 0, 0.5));
    EXPECT_EQ(bb.max, Vector3d(1, 1, 1));
    EXPECT_FALSE(m.transformed_bounding_box(Affine3d::Identity(), 2.).defined);
    Affine3d t = Affine3d::Identity();
    t.translate(Vector3d(1, 2, 3));
    BoundingBox3d tb = m.transformed_bounding_box(t);
    EXPECT_EQ(tb.min, Vector3d(1, 2, 3));
}

TEST(TriangleMeshTransform, ItsTransformAndOutlines)
{
    indexed_triangle_set m = its_make_cube(1, 1, 1);
    auto faces = m.indices;
    Matrix3d mirror_x = Vector3d(-1, 1, 1).asDiagonal();
    its_transform(m, mirror_x, true);
    EXPECT_EQ(m.indices[0], Vector3i(faces[0][1], faces[0][0], faces[0][2]));
    indexed_triangle_set c = its_make_cube(1, 1, 1);
    Affine3d tr = Affine3d::Identity();
    tr.translate(Vector3d(1, 0, 0));
    its_transform(c, tr, true);
    EXPECT_EQ(c.indices, faces);

    Polygon hull = its_hull_above_height(its_make_cube(1, 1, 1), Matrix3f(Matrix3f::Identity()), 0.5f);
    ASSERT_EQ(hull.points.size(), 4u);
    BoundingBox bb = hull.bounding_box();
    EXPECT_EQ(bb.min, Point(0, 0));
    EXPECT_EQ(bb.max, Point(1000000, 1000000));
    EXPECT_TRUE(its_hull_above_height(its_make_cube(1, 1, 1), Matrix3f(Matrix3f::Identity()), 2.f).points.empty());
}

TEST(TriangleMeshHull, ConvexHull3dAndPlanar)
{
    std::vector<Vector3f> pts = its_make_cube(2, 2, 2).vertices;
    pts.emplace_back(1, 1, 1);
    pts.emplace_back(0.5f, 1.5f, 0.2f);
    indexed_triangle_set hull = its_convex_hull(pts);
    EXPECT_EQ(hull.vertices.size(), 8u);
    EXPECT_EQ(hull.indices.size(), 12u);
    EXPECT_NEAR(its_volume(hull), 8.f, 1e-5);
    TriangleMesh hm(std::move(hull));
    EXPECT_EQ(hm.stats.open_edges, 0);

    EXPECT_TRUE(its_convex_hull({}).indices.empty());
    // All points in one plane: Qhull refuses, the result is empty.
    EXPECT_TRUE(its_convex_hull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}).indices.empty());

    TriangleMesh tiny(std::vector<Vector3f>{{0.0000015f, 0, 0}, {1, 0, 0}, {0, 1, 0}}, std::vector<Vector3i>{{0, 1, 2}});
    Polygon p = tiny.convex_hull();
    ASSERT_EQ(p.points.size(), 3u);
    // 0.0000015 mm truncates to 1 scaled unit, not 2.
    EXPECT_NE(std::find(p.points.begin(), p.points.end(), Point(1, 0)), p.points.end());

    std::vector<Vector3d> planar = Geometry::convex_hull({{0, 0, 1}, {2, 0, 2}, {2, 2, 3}, {0, 2, 4}, {1, 1, 5}, {2, 0, 9}});
    ASSERT_EQ(planar.size(), 4u);
    EXPECT_EQ(planar[0], Vector3d(0, 0, 1));
    auto line = Geometry::convex_hull(std::vector<Vector3d>{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}});
    EXPECT_EQ(line.size(), 2u);
}
