#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "core/utils/Exception.hpp"
#include "core/geometry/GeometryUtils.hpp"
#include "core/geometry/Transform.hpp"

using namespace Lamvex;
using namespace Lamvex::Geometry;

TEST(TransformFromText, ParsesRowByRow)
{
    const Affine3d t = transform_from_text("1 0 0 10 0 1 0 20 0 0 1 30 0 0 0 1");
    EXPECT_EQ(t.translation(), Vector3d(10, 20, 30));
    EXPECT_TRUE(t.linear().isIdentity());
    EXPECT_TRUE(transform_from_text("1 0 0 10 0 1 0 20 0 0 1 30 0 0 0  1").matrix().isIdentity());
    EXPECT_TRUE(transform_from_text("1 0 0 10 0 1 0 20 0 0 1 30").matrix().isIdentity());
    EXPECT_TRUE(transform_from_text("").matrix().isIdentity());
    EXPECT_TRUE(transform_from_text("1 0 0 nan 0 1 0 20 0 0 1 30 0 0 0 1").matrix().isIdentity());
    EXPECT_TRUE(transform_from_text("1 0 0 inf 0 1 0 20 0 0 1 30 0 0 0 1").matrix().isIdentity());
    EXPECT_EQ(transform_from_text("2.5 0 0 x 0 1 0 0 0 0 1 0 0 0 0 1")(0, 0), 2.5);
    EXPECT_EQ(transform_from_text("2.5 0 0 x 0 1 0 0 0 0 1 0 0 0 0 1")(0, 3), 0.);
}

TEST(TransformFromText, IgnoresTheLocale)
{
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale installed";
    const Affine3d t = transform_from_text("1 0 0 0.5 0 1 0 0 0 0 1 0 0 0 0 1");
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(t(0, 3), 0.5);
}

TEST(Gcd, Components)
{
    EXPECT_EQ(gcd_of_components(12, -18), 6);
    EXPECT_EQ(gcd_of_components(0, -7), 7);
    EXPECT_EQ(gcd_of_components(0, 0), 0);
    EXPECT_EQ(gcd_of_components(48, 180), 12);
    EXPECT_EQ(gcd_of_components(17, 5), 1);
}

TEST(GridPositions, Layout)
{
    std::vector<Vector2d> pos{{1, 1}};
    EXPECT_TRUE(arrange_grid_positions(0, Vector2d(10, 10), 2, nullptr, pos));
    EXPECT_TRUE(pos.empty());

    BoundingBox2d box(Vector2d(5, 7), Vector2d(105, 107));
    ASSERT_TRUE(arrange_grid_positions(4, Vector2d(10, 10), 2, &box, pos));
    ASSERT_EQ(pos.size(), 4u);
    for (const Vector2d &p : pos) {
        EXPECT_TRUE(p.x() == 5 || p.x() == 17) << p.transpose();
        EXPECT_TRUE(p.y() == 7 || p.y() == 19) << p.transpose();
    }
    BoundingBox2d small(Vector2d(0, 0), Vector2d(15, 15));
    EXPECT_FALSE(arrange_grid_positions(4, Vector2d(10, 10), 2, &small, pos));
    EXPECT_TRUE(pos.empty());
    ASSERT_TRUE(arrange_grid_positions(3, Vector2d(10, 10), 2, nullptr, pos));
    EXPECT_EQ(pos.size(), 3u);

    // A zero cell size is an error, not a division by zero.
    EXPECT_THROW(arrange_grid_positions(3, Vector2d(0, 10), 0, nullptr, pos), InvalidArgument);
    EXPECT_THROW(arrange_grid_positions(3, Vector2d(10, 10), -10, nullptr, pos), InvalidArgument);
    EXPECT_THROW(arrange_grid_positions(3, Vector2d(NAN, 10), 1, nullptr, pos), InvalidArgument);
    BoundingBox2d huge(Vector2d(0, 0), Vector2d(1e6, 1e6));
    EXPECT_THROW(arrange_grid_positions(3, Vector2d(0.01, 0.01), 0, &huge, pos), InvalidArgument);
}

TEST(CounterInstance, Cases)
{
    const BoundingBox3d box(Vector3d(-1, -1, -1), Vector3d(1, 1, 1));
    {
        Affine3d m = rotation_transform(Vector3d(0, 0, M_PI / 6)) * uniform_scale_transform(2.);
        m.translation() = Vector3d(4, 5, 6);
        const Affine3d v = counter_instance_transform(m, box);
        EXPECT_TRUE((m * v).linear().isIdentity(1e-9));
        EXPECT_EQ(v.translation(), Vector3d(0, 0, 0));
    }
    {
        const Affine3d m = rotation_transform(Vector3d(0, 0, M_PI / 2)) * scale_transform(Vector3d(1, 2, 3));
        const Affine3d v = counter_instance_transform(m, box);
        EXPECT_TRUE((m * v).linear().isIdentity(1e-9)) << (m * v).linear();
    }
    {
        const Affine3d m = rotation_transform(Vector3d(0, 0, M_PI / 6)) * scale_transform(Vector3d(1, 2, 3));
        const Affine3d v = counter_instance_transform(m, box);
        EXPECT_TRUE(v.linear().isApprox(Eigen::Vector3d(1, 0.5, 1. / 3.).asDiagonal().toDenseMatrix(), 1e-9));
    }
}

TEST(CounterInstance, DegenerateInputsGiveNoNaN)
{
    const Affine3d m = rotation_transform(Vector3d(0, 0, M_PI / 2)) * scale_transform(Vector3d(1, 2, 3));
    const BoundingBox3d flat(Vector3d(-1, -1, 0), Vector3d(1, 1, 0));
    const Affine3d v = counter_instance_transform(m, flat);
    EXPECT_TRUE(v.matrix().allFinite());
    EXPECT_TRUE((m * v).linear().isIdentity(1e-9)) << (m * v).linear();
    EXPECT_THROW(counter_instance_transform(scale_transform(Vector3d(1, 0, 2)), flat), InvalidArgument);
}

TEST(ChainLines, JoinsWithinTolerance)
{
    const Lines two{Line(Point(0, 0), Point(10, 0)), Line(Point(11, 0), Point(20, 0))};
    const Polylines joined = chain_lines(two, 2.);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].points, (Points{{0, 0}, {10, 0}, {20, 0}}));
    EXPECT_EQ(chain_lines(two, 0.5).size(), 2u);
    EXPECT_TRUE(chain_lines({}, 1.).empty());
    // Every segment ends up in exactly one polyline.
    Lines many;
    for (int i = 0; i < 50; ++i)
        many.emplace_back(Point(i * 10, (i % 3) * 1000), Point(i * 10 + 9, (i % 3) * 1000));
    size_t segs = 0;
    for (const Polyline &p : chain_lines(many, 3.))
        segs += p.points.size() - 1;
    EXPECT_EQ(segs, many.size());
    EXPECT_EQ(chain_lines(many, NAN).size(), many.size());
}

TEST(ConvexOverlap, ExtremesAnglesOverlap)
{
    const Polygon sq{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const PolygonExtremes e = find_polygon_extremes(sq);
    EXPECT_EQ(e.left, 0u);
    EXPECT_EQ(e.right, 2u);
    EXPECT_EQ(e.bottom, 0u);
    EXPECT_EQ(e.top, 2u);

    const Point ref(1, 0);
    EXPECT_EQ(compare_angles_exact(ref, Point(1, 1), Point(0, 1)), -1);
    EXPECT_EQ(compare_angles_exact(ref, Point(0, 1), Point(1, 1)), 1);
    EXPECT_EQ(compare_angles_exact(ref, Point(2, 2), Point(1, 1)), 0);
    EXPECT_EQ(compare_angles_exact(ref, Point(-1, 1), Point(1, 1)), 1);
    EXPECT_EQ(compare_angles_exact(ref, Point(0, 5), Point(0, -5)), 0);
    const coord_t b = coord_t(1) << 30;
    EXPECT_EQ(compare_angles_exact(Point(b, 1), Point(b, 2), Point(b, 3)), -1);

    EXPECT_TRUE(convex_polygons_overlap(sq, Polygon{{5, 5}, {15, 5}, {15, 15}, {5, 15}}));
    EXPECT_TRUE(convex_polygons_overlap(sq, Polygon{{10, 0}, {20, 0}, {20, 10}})); // touching
    EXPECT_FALSE(convex_polygons_overlap(sq, Polygon{{11, 0}, {20, 0}, {20, 10}}));
    EXPECT_TRUE(convex_polygons_overlap(sq, Polygon{{2, 2}, {3, 2}, {3, 3}})); // contained
    // A thin diagonal sliver spanning the whole box of a small square it misses.
    const Polygon sliver{{0, 0}, {100, 99}, {100, 100}, {99, 100}};
    EXPECT_FALSE(convex_polygons_overlap(sliver, Polygon{{80, 2}, {90, 2}, {90, 12}, {80, 12}}));
}
