#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>

#include "core/utils/Exception.hpp"
#include "core/geometry/AABBTree.hpp"

using namespace Lamvex;

namespace {

// The vertex and face lists of a triangle set, as the tree's callers hold them.
struct TriangleSoup
{
    std::vector<Vector3f> vertices;
    std::vector<Vector3i> indices;
};

// A triangle soup with deterministic pseudo-random triangles.
TriangleSoup random_soup(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-10.f, 10.f), off(-1.f, 1.f);
    TriangleSoup its;
    for (int i = 0; i < n; ++i) {
        const Vector3f c(pos(rng), pos(rng), pos(rng));
        for (int k = 0; k < 3; ++k)
            its.vertices.emplace_back(c + Vector3f(off(rng), off(rng), off(rng)));
        its.indices.emplace_back(3 * i, 3 * i + 1, 3 * i + 2);
    }
    return its;
}

Vector3d w(const Vector3f &v) { return Vector3d(v.x(), v.y(), v.z()); }

} // namespace

TEST(AabbTree, Layout)
{
    struct Case { int faces; size_t slots; size_t used; };
    for (const Case c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{3, 7, 5}, Case{5, 15, 9}}) {
        TriangleSoup its = random_soup(c.faces, 7);
        const AabbTree t = make_triangle_aabb_tree(its.vertices, its.indices, 0.f);
        ASSERT_EQ(t.nodes.size(), c.slots);
        const size_t used = size_t(std::count_if(t.nodes.begin(), t.nodes.end(), [](const AabbTreeNode &n) {
            return n.primitive != AabbTreeNode::node_vacant;
        }));
        EXPECT_EQ(used, c.used);
        if (c.faces == 3) {
            EXPECT_TRUE(t.nodes[0].is_inner());
            EXPECT_TRUE(t.nodes[1].is_inner());
            for (int i : {2, 3, 4})
                EXPECT_LT(t.nodes[size_t(i)].primitive, 3u);
            EXPECT_EQ(t.nodes[5].primitive, AabbTreeNode::node_vacant);
            EXPECT_EQ(t.nodes[6].box.min.x(), std::numeric_limits<float>::max());
        }
    }
}

TEST(AabbTree, EqualCentroidsStayBalanced)
{
    TriangleSoup its;
    for (int i = 0; i < 100; ++i) {
        its.vertices.insert(its.vertices.end(), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        its.indices.emplace_back(3 * i, 3 * i + 1, 3 * i + 2);
    }
    const AabbTree t = make_triangle_aabb_tree(its.vertices, its.indices, 0.5f);
    EXPECT_EQ(t.nodes.size(), 255u);
    EXPECT_FLOAT_EQ(t.nodes[0].box.min.x(), -0.5f);
    // Every primitive appears exactly once.
    std::vector<int> seen(100, 0);
    for (const AabbTreeNode &n : t.nodes)
        if (n.primitive < 100)
            ++seen[n.primitive];
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; }));
}

TEST(AabbTree, BadInputRejected)
{
    std::vector<Vector3f> v{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_THROW(make_triangle_aabb_tree(v, {{0, 1, 3}}, 0.f), InvalidArgument);
    EXPECT_THROW(make_triangle_aabb_tree(v, {{-1, 1, 2}}, 0.f), InvalidArgument);
    v[1].x() = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(make_triangle_aabb_tree(v, {{0, 1, 2}}, 0.f), InvalidArgument);
}

TEST(AabbTree, NearestMatchesBruteForce)
{
    const TriangleSoup its = random_soup(500, 11);
    const AabbTree tree = make_triangle_aabb_tree(its.vertices, its.indices, 0.f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pos(-15., 15.);
    for (int q = 0; q < 200; ++q) {
        const Vector3d p(pos(rng), pos(rng), pos(rng));
        double brute = std::numeric_limits<double>::infinity();
        for (const Vector3i &f : its.indices) {
            const Vector3d c = nearest_point_on_triangle(p, w(its.vertices[f[0]]), w(its.vertices[f[1]]), w(its.vertices[f[2]]));
            brute = std::min(brute, (c - p).squaredNorm());
        }
        int32_t face = -1;
        Vector3d np;
        const double d = find_nearest_triangle(its.vertices, its.indices, tree, p, face, np);
        EXPECT_NEAR(d, brute, 1e-9 * std::max(1., brute));
        EXPECT_NEAR((np - p).squaredNorm(), d, 1e-9 * std::max(1., d));
    }
    int32_t face = 5;
    Vector3d np(1, 2, 3);
    EXPECT_EQ(find_nearest_triangle(its.vertices, its.indices, AabbTree(), Vector3d(0, 0, 0), face, np), -1.);
    EXPECT_EQ(face, 0);
}

TEST(AabbTree, NearestPointOnTriangleFeatures)
{
    const Vector3d a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
    EXPECT_EQ(nearest_point_on_triangle(Vector3d(-1, -1, 0), a, b, c), a);
    EXPECT_EQ(nearest_point_on_triangle(Vector3d(3, -1, 0), a, b, c), b);
    EXPECT_TRUE(nearest_point_on_triangle(Vector3d(0.5, 0.5, 3), a, b, c).isApprox(Vector3d(0.5, 0.5, 0)));
    EXPECT_TRUE(nearest_point_on_triangle(Vector3d(1, -3, 0), a, b, c).isApprox(Vector3d(1, 0, 0)));
    // Flat (collinear) and point triangles: defined, finite answers.
    for (const Vector3d &p : {Vector3d(0.5, 1, 0), Vector3d(1, 0, 5), Vector3d(-3, 2, 1)}) {
        const Vector3d q = nearest_point_on_triangle(p, Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(2, 0, 0));
        EXPECT_TRUE(q.allFinite());
        EXPECT_EQ(q.y(), 0.);
        const Vector3d r = nearest_point_on_triangle(p, a, a, a);
        EXPECT_EQ(r, a);
    }
}

TEST(AabbTree, RayCastsMatchBruteForce)
{
    const TriangleSoup its = random_soup(400, 5);
    const AabbTree tree = make_triangle_aabb_tree(its.vertices, its.indices, 0.f);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> pos(-12., 12.), dir(-1., 1.);
    int hits_seen = 0;
    for (int q = 0; q < 300; ++q) {
        const Vector3d o(pos(rng), pos(rng), pos(rng));
        Vector3d d(dir(rng), dir(rng), dir(rng));
        if (q % 10 == 0)
            d = Vector3d(0, 0, q % 20 == 0 ? 1 : -1); // axis-aligned rays
        std::vector<float> brute;
        for (const Vector3i &f : its.indices) {
            double t, u, v;
            if (ray_hits_triangle(o, d, its.vertices, f, 1e-9, t, u, v) && t > 0.)
                brute.push_back(float(t));
        }
        std::sort(brute.begin(), brute.end());
        std::vector<RayHit> hits{RayHit{}, RayHit{}};
        const bool any = find_all_ray_hits(its.vertices, its.indices, tree, o, d, hits, 1e-9);
        ASSERT_EQ(hits.size(), brute.size());
        EXPECT_EQ(any, !brute.empty());
        for (size_t i = 0; i < hits.size(); ++i)
            EXPECT_EQ(hits[i].t, brute[i]);
        RayHit first;
        const bool got = find_first_ray_hit(its.vertices, its.indices, tree, o, d, 1e-9, first);
        EXPECT_EQ(got, !brute.empty());
        if (got) {
            EXPECT_EQ(first.t, brute.front());
            ++hits_seen;
        }
    }
    EXPECT_GT(hits_seen, 10);
}

TEST(AabbTree, RayTriangleDetails)
{
    const Vector3f a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    double t, u, v;
    ASSERT_TRUE(ray_hits_triangle(Vector3d(0.25, 0.5, -1), Vector3d(0, 0, 1), a, b, c, 0., t, u, v));
    EXPECT_DOUBLE_EQ(t, 1.);
    double t2, u2, v2;
    ASSERT_TRUE(ray_hits_triangle(Vector3d(0.25, 0.5, -1), Vector3d(0, 0, 1), a, c, b, 0., t2, u2, v2));
    EXPECT_DOUBLE_EQ(t2, t);
    EXPECT_DOUBLE_EQ(u2, v);
    EXPECT_DOUBLE_EQ(v2, u);
    // Parallel to the plane and degenerate triangles miss.
    EXPECT_FALSE(ray_hits_triangle(Vector3d(0.25, 0.5, 0), Vector3d(1, 0, 0), a, b, c, 0., t, u, v));
    EXPECT_FALSE(ray_hits_triangle(Vector3d(0.25, 0.5, -1), Vector3d(0, 0, 1), a, a, c, 0., t, u, v));
    // A ray lying in a box face, parallel to it, misses the box.
    EXPECT_FALSE(ray_hits_box(Vector3d(0, 0.5, 0.5), Vector3d(1. / 0., 1. / 0., 1.), Vector3d(0, 0, 0),
                              Vector3d(1, 1, 1), 0., 1e30));
}
