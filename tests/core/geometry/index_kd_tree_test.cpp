#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/geometry/IndexKdTree.hpp"

using namespace Lamvex;

namespace {

struct ListAccess
{
    const std::vector<Vector3f> *points;
    Vector3f operator()(size_t i) const { return (*points)[i]; }
};

std::vector<Vector3f> random_points(size_t n, unsigned seed, float scale)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<Vector3f> pts;
    for (size_t i = 0; i < n; ++i)
        pts.emplace_back(d(rng), d(rng), d(rng));
    return pts;
}

} // namespace

// The tree must find what a scan finds, for sizes around the powers of two
// where the node array changes and with many equal coordinates.
TEST(IndexKdTree, NearestAndRadiusAgreeWithScan)
{
    for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(8), size_t(9), size_t(100), size_t(1000)}) {
        for (float scale : {1.f, 100.f}) {
            std::vector<Vector3f> pts = random_points(n, unsigned(n), scale);
            if (n > 10) // duplicates and equal split coordinates
                for (size_t i = 0; i < n / 4; ++i)
                    pts[i].x() = 0.5f;
            IndexKdTree<ListAccess> tree(pts.size(), ListAccess{&pts});
            const std::vector<Vector3f> queries = random_points(50, 99, scale * 1.2f);
            for (const Vector3f &q : queries) {
                float best = std::numeric_limits<float>::max();
                for (const Vector3f &p : pts)
                    best = std::min(best, (p - q).squaredNorm());
                const size_t found = tree.closest_point(q);
                ASSERT_NE(found, tree.npos);
                EXPECT_FLOAT_EQ((pts[found] - q).squaredNorm(), best) << "n=" << n;

                const float radius = scale * 0.3f;
                std::vector<size_t> expected;
                for (size_t i = 0; i < pts.size(); ++i)
                    if ((pts[i] - q).squaredNorm() < radius * radius)
                        expected.push_back(i);
                std::vector<size_t> within = tree.points_within(q, radius);
                std::sort(within.begin(), within.end());
                EXPECT_EQ(within, expected) << "n=" << n;
            }
        }
    }
}

TEST(IndexKdTree, EmptyTreeFindsNothing)
{
    std::vector<Vector3f> none;
    IndexKdTree<ListAccess> tree(0, ListAccess{&none});
    EXPECT_TRUE(tree.empty());
    EXPECT_EQ(tree.closest_point(Vector3f::Zero()), tree.npos);
    EXPECT_TRUE(tree.points_within(Vector3f::Zero(), 10.f).empty());
}
