// CGAL's exact triangle/box intersection as the oracle of our separating-axis
// test. Random triangles almost never just touch a box, where the two
// definitions differ (ours needs more than touching).

#include <gtest/gtest.h>

#include <random>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Iso_cuboid_3.h>
#include <CGAL/Triangle_3.h>
#include <CGAL/intersections.h>

#include "core/fill/FillAdaptive.hpp"

using namespace Lamvex;

namespace {
using K = CGAL::Exact_predicates_inexact_constructions_kernel;
}

TEST(OctreeOverlapOracle, TriangleBoxOverlapAgreesWithCgal)
{
    std::mt19937_64 rng(5489);
    std::uniform_real_distribution<double> coord(-2., 3.);
    const Vector3d lo(0., 0., 0.), hi(1., 1.5, 0.75);
    const K::Iso_cuboid_3 box(K::Point_3(lo.x(), lo.y(), lo.z()), K::Point_3(hi.x(), hi.y(), hi.z()));
    size_t overlapping = 0;
    constexpr int samples = 20000;
    for (int i = 0; i < samples; ++i) {
        Vector3d p[3];
        for (Vector3d &v : p)
            v = Vector3d(coord(rng), coord(rng), coord(rng));
        // Small triangles too, so that the edge axes decide some cases.
        if (i % 2 == 1) {
            p[1] = p[0] + 0.3 * (p[1] - p[0]);
            p[2] = p[0] + 0.3 * (p[2] - p[0]);
        }
        const K::Triangle_3 tri(K::Point_3(p[0].x(), p[0].y(), p[0].z()), K::Point_3(p[1].x(), p[1].y(), p[1].z()),
                                K::Point_3(p[2].x(), p[2].y(), p[2].z()));
        const bool expected = CGAL::do_intersect(tri, box);
        overlapping += expected ? 1 : 0;
        EXPECT_EQ(triangle_box_overlap(p[0], p[1], p[2], lo, hi), expected) << "sample " << i;
    }
    // Both outcomes were exercised.
    EXPECT_GT(overlapping, size_t(samples / 10));
    EXPECT_LT(overlapping, size_t(samples * 9 / 10));
}
