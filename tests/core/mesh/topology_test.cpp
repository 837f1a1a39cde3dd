#include "mesh_test_utils.hpp"

#include "core/mesh/MeshTopology.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace Lamvex;
using namespace mesh_test;

namespace {

indexed_triangle_set tetrahedron()
{
    return indexed_triangle_set({{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
}

} // namespace

TEST(Topology, NeighboursOfSmallMeshes)
{
    EXPECT_TRUE(its_face_neighbors(indexed_triangle_set()).empty());
    indexed_triangle_set pair({{0, 1, 2}, {2, 1, 3}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    auto nb = its_face_neighbors(pair);
    EXPECT_EQ(nb[0], Vector3i(-1, 1, -1));
    EXPECT_EQ(nb[1], Vector3i(0, -1, -1));
    auto ids = its_shared_edge_ids(pair);
    EXPECT_EQ(ids[0][1], ids[1][0]);
    std::set<int> all;
    for (auto &t : ids)
        for (int k = 0; k < 3; ++k)
            all.insert(t[k]);
    EXPECT_EQ(all, (std::set<int>{0, 1, 2, 3, 4}));

    // One face flipped: no neighbour link, still one shared edge id.
    indexed_triangle_set flipped({{0, 1, 2}, {1, 2, 3}}, std::vector<Vector3f>(pair.vertices));
    auto nbf = its_face_neighbors(flipped);
    EXPECT_EQ(nbf[0], Vector3i(-1, -1, -1));
    auto idf = its_shared_edge_ids(flipped);
    EXPECT_EQ(idf[0][1], idf[1][0]);

    auto tnb = its_face_neighbors(tetrahedron());
    for (auto &t : tnb)
        for (int k = 0; k < 3; ++k)
            EXPECT_GE(t[k], 0);
    auto tid = its_shared_edge_ids(tetrahedron());
    std::map<int, int> uses;
    for (auto &t : tid)
        for (int k = 0; k < 3; ++k)
            ++uses[t[k]];
    EXPECT_EQ(uses.size(), 6u);
    for (auto &u : uses)
        EXPECT_EQ(u.second, 2);
}

TEST(Topology, EdgeIdsFromNeighboursAndMask)
{
    indexed_triangle_set one({{0, 1, 2}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    auto nb = its_face_neighbors(one);
    int count = -1;
    EXPECT_EQ(its_shared_edge_ids(one, nb, false, &count)[0], Vector3i(-1, -1, -1));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(its_shared_edge_ids(one, nb, true, &count)[0], Vector3i(0, 1, 2));
    EXPECT_EQ(count, 3);
    auto tet = tetrahedron();
    its_shared_edge_ids(tet, its_face_neighbors(tet), false, &count);
    EXPECT_EQ(count, 6);

    std::vector<bool> mask = {true, false, true, false};
    auto masked = its_shared_edge_ids(tet, mask);
    EXPECT_EQ(masked[1], Vector3i(-1, -1, -1));
    EXPECT_GE(masked[0][0], 0);
    // Cancel callback: empty means none; a throwing one aborts.
    EXPECT_NO_THROW(its_shared_edge_ids(tet, MeshCancelFn()));
    EXPECT_THROW(its_shared_edge_ids(tet, MeshCancelFn([] { throw std::runtime_error("cancel"); })), std::runtime_error);
}

TEST(Topology, MalformedIndicesAreIgnoredNotFollowed)
{
    indexed_triangle_set bad({{0, 1, 2}, {2, 1, 99}, {-5, 0, 1}, {2, 1, 3}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    auto nb = its_face_neighbors(bad);
    EXPECT_EQ(nb[1], Vector3i(-1, -1, -1));
    EXPECT_EQ(nb[2], Vector3i(-1, -1, -1));
    EXPECT_EQ(nb[0][1], 3);
    EXPECT_EQ(its_face_neighbors_parallel(bad), nb);
    TriangleMesh m(bad); // statistics on a malformed mesh do not crash
    EXPECT_EQ(m.stats.number_of_facets, 4u);
    its_shared_edge_ids(bad);
    its_split_patches(bad);
}

// Non-manifold meshes: edges with three to six faces. The parallel search
// must give exactly the serial result, run after run.
TEST(Topology, ParallelNeighboursMatchSerialOnNonManifoldMeshes)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        indexed_triangle_set its;
        const int nv = 6 + int(rng() % 30);
        for (int i = 0; i < nv; ++i)
            its.vertices.emplace_back(float(i), float(i * i % 7), 0.f);
        const int nf = 2000 + int(rng() % 3000);
        for (int i = 0; i < nf; ++i) {
            Vector3i f(int(rng() % nv), int(rng() % nv), int(rng() % nv));
            if (rng() % 50 != 0) // keep a few degenerate faces
                while (f[1] == f[0] || f[2] == f[0] || f[2] == f[1])
                    f = Vector3i(int(rng() % nv), int(rng() % nv), int(rng() % nv));
            its.indices.push_back(f);
        }
        auto serial = its_face_neighbors(its);
        ASSERT_EQ(its_face_neighbors_parallel(its), serial) << "round " << round;
    }
    indexed_triangle_set sphere = its_make_sphere(1, 0.05);
    EXPECT_EQ(its_face_neighbors_parallel(sphere), its_face_neighbors(sphere));
    EXPECT_EQ(its_num_open_edges(sphere), 0u);
}

TEST(Topology, Patches)
{
    indexed_triangle_set none;
    EXPECT_FALSE(its_has_several_patches(none));
    EXPECT_EQ(its_count_patches(none), 0u);
    EXPECT_TRUE(its_split_patches(none).empty());

    // Two triangles sharing one vertex: two parts, each with its own copy.
    indexed_triangle_set bow({{0, 1, 2}, {0, 3, 4}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}});
    bow.vertices.emplace_back(9, 9, 9); // unused
    auto parts = its_split_patches(bow);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].vertices.size(), 3u);
    EXPECT_EQ(parts[1].vertices.size(), 3u);
    EXPECT_TRUE(parts[0].properties.empty());

    indexed_triangle_set pair({{0, 1, 2}, {2, 1, 3}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    EXPECT_EQ(its_count_patches(pair), 1u);
    indexed_triangle_set flipped({{0, 1, 2}, {1, 2, 3}}, std::vector<Vector3f>(pair.vertices));
    EXPECT_EQ(its_count_patches(flipped), 2u);

    // Tetrahedron first, then a cube: the tetrahedron is part 0.
    indexed_triangle_set both = tetrahedron();
    indexed_triangle_set cube = its_make_cube(1, 1, 1);
    for (Vector3f &v : cube.vertices)
        v += Vector3f(5, 5, 5);
    its_merge(both, cube);
    auto p2 = its_split_patches(both);
    ASSERT_EQ(p2.size(), 2u);
    EXPECT_EQ(p2[0].indices.size(), 4u);
    EXPECT_EQ(p2[1].indices.size(), 12u);
}
