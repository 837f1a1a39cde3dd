#include "core/mesh/MeshTopology.hpp"
#include "core/mesh/ShortEdgeDecimation.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

using namespace Lamvex;

namespace {

// First-pass edge limit of the decimation (mm).
constexpr float first_edge_limit = 0.2f;

// A sphere of radius 5 mm whose edges are all far below the first limit.
indexed_triangle_set fine_sphere() { return its_make_sphere(5., 0.02); }

std::tuple<float, float, float> key(const Vector3f &v) { return {v.x(), v.y(), v.z()}; }

void expect_valid(const indexed_triangle_set &its)
{
    ASSERT_TRUE(its.indices_valid());
    std::vector<bool> used(its.vertices.size(), false);
    for (const Vector3i &f : its.indices) {
        EXPECT_TRUE(f[0] != f[1] && f[1] != f[2] && f[2] != f[0]);
        for (int i = 0; i < 3; ++i)
            used[size_t(f[i])] = true;
    }
    EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; })) << "an unused vertex is kept";
}

float shortest_edge(const indexed_triangle_set &its)
{
    float shortest = std::numeric_limits<float>::max();
    for (const Vector3i &f : its.indices)
        for (int i = 0; i < 3; ++i)
            shortest = std::min(shortest, (its.vertices[size_t(f[i])] - its.vertices[size_t(f[(i + 1) % 3])]).norm());
    return shortest;
}

} // namespace

TEST(ShortEdgeDecimation, FineSphereStaysValidAndKeepsItsVolume)
{
    const indexed_triangle_set input = fine_sphere();
    ASSERT_GT(input.indices.size(), 60000u);
    std::set<std::tuple<float, float, float>> input_positions;
    for (const Vector3f &v : input.vertices)
        input_positions.insert(key(v));

    for (size_t target : {size_t(60000), size_t(16000), size_t(5000)}) {
        SCOPED_TRACE(target);
        indexed_triangle_set its = input;
        its_decimate_short_edges(its, target);
        expect_valid(its);
        EXPECT_LE(its.indices.size(), target);
        // Collapses may fold a few faces flat; the rebuild drops those.
        EXPECT_GE(its.indices.size(), target * 9 / 10);
        EXPECT_EQ(its_num_open_edges(its), 0u);
        EXPECT_NEAR(its_volume(its), its_volume(input), 0.01 * its_volume(input));
        for (const Vector3f &v : its.vertices)
            EXPECT_TRUE(input_positions.count(key(v))) << "a vertex moved";
    }
}

TEST(ShortEdgeDecimation, CompletePassRemovesEdgesBelowItsLimit)
{
    const indexed_triangle_set input = fine_sphere();
    ASSERT_LT(shortest_edge(input), 0.01f * first_edge_limit);
    // Low enough a target that the first pass runs through every face.
    indexed_triangle_set its = input;
    its_decimate_short_edges(its, 5000);
    size_t edges = 0, short_edges = 0;
    for (const Vector3i &f : its.indices)
        for (int i = 0; i < 3; ++i) {
            ++edges;
            if ((its.vertices[size_t(f[i])] - its.vertices[size_t(f[(i + 1) % 3])]).norm() < first_edge_limit)
                ++short_edges;
        }
    // Only edges that later collapses of the same pass created may stay short.
    EXPECT_LT(short_edges * 100, edges);
    EXPECT_GT(shortest_edge(its), 0.25f * first_edge_limit);
}

TEST(ShortEdgeDecimation, SameInputSameOutput)
{
    indexed_triangle_set a = fine_sphere();
    indexed_triangle_set b = fine_sphere();
    its_decimate_short_edges(a, 5000);
    its_decimate_short_edges(b, 5000);
    EXPECT_EQ(a.indices, b.indices);
    EXPECT_EQ(a.vertices, b.vertices);
}

TEST(ShortEdgeDecimation, TargetAboveCountOnlyRebuilds)
{
    // Face 1 repeats a vertex; vertex 0 is unused.
    indexed_triangle_set its({{1, 2, 3}, {1, 1, 2}, {3, 2, 4}},
                             {{9, 9, 9}, {0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {0.1f, 0.1f, 0}});
    its_decimate_short_edges(its, 10);
    EXPECT_EQ(its.indices, (std::vector<Vector3i>{{0, 1, 2}, {2, 1, 3}}));
    EXPECT_EQ(its.vertices, (std::vector<Vector3f>{{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {0.1f, 0.1f, 0}}));
}

TEST(ShortEdgeDecimation, LongEdgesOutlastTheFirstPass)
{
    // A cube of 10 mm: nothing is short, yet the limit grows until the target is met.
    indexed_triangle_set its = its_make_cube(10., 10., 10.);
    its_decimate_short_edges(its, 6);
    expect_valid(its);
    EXPECT_LE(its.indices.size(), 6u);
}

TEST(ShortEdgeDecimation, NanVertexDoesNotLoopForever)
{
    for (size_t target : {size_t(0), size_t(100)}) {
        indexed_triangle_set its = its_make_sphere(5., 0.2);
        for (size_t v = 0; v < its.vertices.size(); v += 7)
            its.vertices[v] = Vector3f(std::nanf(""), 0.f, std::numeric_limits<float>::infinity());
        its_decimate_short_edges(its, target); // must return
        expect_valid(its);
        if (target > 0)
            continue;
        for (const Vector3i &f : its.indices) {
            int non_finite = 0;
            for (int i = 0; i < 3; ++i)
                non_finite += its.vertices[size_t(f[i])].allFinite() ? 0 : 1;
            EXPECT_GE(non_finite, 1) << "a face of finite vertices survived an unbounded limit";
        }
    }
}

TEST(ShortEdgeDecimation, RejectsMissingVertices)
{
    indexed_triangle_set its({{0, 1, 5}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    EXPECT_THROW(its_decimate_short_edges(its, 0), InvalidArgument);
    EXPECT_THROW(its_weighted_vertex_normals(its), InvalidArgument);
}

TEST(ShortEdgeDecimation, WeightedVertexNormals)
{
    // A cube corner: the three faces meeting at the origin have equal weights.
    const indexed_triangle_set its = its_make_cube(1., 1., 1.);
    const std::vector<Vector3f> normals = its_weighted_vertex_normals(its);
    ASSERT_EQ(normals.size(), its.vertices.size());
    for (size_t v = 0; v < its.vertices.size(); ++v) {
        const Vector3f outward = its.vertices[v] - Vector3f(0.5f, 0.5f, 0.5f);
        EXPECT_GT(normals[v].dot(outward), 0.f) << v;
    }
}

TEST(ShortEdgeDecimation, SharperEndOfAnEdgeSurvives)
{
    // Two faces folded at 90 degrees along edge 0-1; the only short edge runs from
    // crease vertex 0 (sharp) to vertex 2 (flat), listed flat end last and first.
    const Vector3f crease(0, 0, 0), far_end(10, 0, 0), flat(0.05f, 0.1f, 0), top(5, 0, 10);
    for (bool flat_first : {false, true}) {
        SCOPED_TRACE(flat_first);
        indexed_triangle_set its(flat_first ? std::vector<Vector3i>{{2, 0, 1}, {1, 0, 3}}
                                            : std::vector<Vector3i>{{0, 1, 2}, {1, 0, 3}},
                                 {crease, far_end, flat, top});
        its_decimate_short_edges(its, 1);
        ASSERT_EQ(its.indices.size(), 1u);
        EXPECT_EQ(its.vertices, (std::vector<Vector3f>{far_end, crease, top}));
    }
}
