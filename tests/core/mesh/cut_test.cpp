#include "mesh_test_utils.hpp"

#include "core/mesh/MeshCut.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace Lamvex;
using namespace mesh_test;

TEST(CutMesh, ClosedHalvesWithCaps)
{
    struct Case
    {
        const char          *what;
        indexed_triangle_set its;
        float                height;
    } cases[] = {
        {"cube through the middle", its_make_cube(10, 10, 10), 5.f},
        {"cube through a vertex layer", its_make_cube(10, 10, 10), 10.f - 1e-4f},
        {"sphere", its_make_sphere(10, 0.2), 3.3f},
        {"torus (cap with a hole)", its_make_torus(10, 3, 0.2), 0.7f},
        {"cylinder", its_make_cylinder(5, 10, 0.2), 2.5f},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        indexed_triangle_set upper, lower;
        cut_mesh(c.its, c.height, &upper, &lower, true);
        EXPECT_TRUE(upper.indices_valid());
        EXPECT_TRUE(lower.indices_valid());
        EXPECT_TRUE(upper.properties.empty());
        const float total = its_volume(c.its);
        const float vu = its_volume(upper), vl = its_volume(lower);
        EXPECT_NEAR(vu + vl, total, std::abs(total) * 1e-4);
        if (vu > 1e-3f && vl > 1e-3f) {
            EXPECT_TRUE(closed_and_consistent(upper));
            EXPECT_TRUE(closed_and_consistent(lower));
        }
    }
}

TEST(CutMesh, EdgeCases)
{
    indexed_triangle_set cube = its_make_cube(10, 10, 10);
    indexed_triangle_set upper, lower;
    cut_mesh(cube, -1.f, &upper, &lower, true);
    EXPECT_EQ(upper.indices.size(), 12u);
    EXPECT_TRUE(lower.indices.empty());
    EXPECT_TRUE(lower.vertices.empty());
    // Without caps, the halves stay open but share merged cut vertices.
    cut_mesh(cube, 5.f, &upper, &lower, false);
    TriangleMesh um(upper);
    indexed_triangle_set merged = upper;
    EXPECT_EQ(its_merge_vertices(merged), 0); // coincident cut vertices already merged
    EXPECT_GT(um.stats.open_edges, 0);
    EXPECT_EQ(um.stats.number_of_parts, 1);
    // Only one output.
    indexed_triangle_set only;
    cut_mesh(cube, 5.f, &only, nullptr, true);
    EXPECT_NEAR(its_volume(only), 500.f, 1e-2);
    cut_mesh(cube, 5.f, nullptr, nullptr, true);
    // Cap regions: a square ring.
    std::vector<SliceSegment> segs;
    auto ring = [&segs](Points p, int id0) {
        for (size_t i = 0; i < p.size(); ++i) {
            SliceSegment s;
            s.a = p[i];
            s.b = p[(i + 1) % p.size()];
            s.a_edge = id0 + int(i);
            s.b_edge = id0 + int((i + 1) % p.size());
            segs.push_back(s);
        }
    };
    ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 0);
    ring({{25, 25}, {25, 75}, {75, 75}, {75, 25}}, 10);
    ring({{500, 500}, {500, 600}, {600, 600}, {600, 500}}, 20); // a hole outside every contour
    ExPolygons regions = make_cap_regions(segs);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].holes.size(), 1u);
}
