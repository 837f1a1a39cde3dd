#include "mesh_test_utils.hpp"

#include "core/mesh/BuildVolume.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;
using namespace mesh_test;
using Type = BuildVolume::Type;
using FS = BuildVolume::FitState;

namespace {

std::vector<Vector2d> square(double s, bool ccw = true)
{
    std::vector<Vector2d> p = {{0, 0}, {s, 0}, {s, s}, {0, s}};
    if (!ccw)
        std::reverse(p.begin(), p.end());
    return p;
}

std::vector<Vector2d> circle_outline(double r, int n)
{
    std::vector<Vector2d> p;
    for (int i = 0; i < n; ++i)
        p.emplace_back(r * std::cos(2 * M_PI * i / n), r * std::sin(2 * M_PI * i / n));
    return p;
}

indexed_triangle_set cube_at(float x, float y, float z, float size)
{
    indexed_triangle_set c = its_make_cube(size, size, size);
    for (Vector3f &v : c.vertices)
        v += Vector3f(x, y, z);
    return c;
}

} // namespace

TEST(BuildVolume, Classification)
{
    std::vector<Vector2d> five = square(250);
    five.insert(five.begin() + 1, Vector2d(125, 0));
    struct Case
    {
        const char           *what;
        std::vector<Vector2d> outline;
        Type                  type;
    } cases[] = {
        {"two points", {{0, 0}, {1, 1}}, Type::Invalid},
        {"triangle", {{0, 0}, {100, 0}, {0, 100}}, Type::Convex},
        {"square", square(250), Type::Rectangle},
        {"square with a point mid-edge", five, Type::Rectangle},
        {"clockwise square", square(250, false), Type::Rectangle},
        {"circle of 36 points", circle_outline(100, 36), Type::Circle},
        {"clockwise circle", [] { auto c = circle_outline(100, 36); std::reverse(c.begin(), c.end()); return c; }(), Type::Circle},
        {"circle of 8 points", circle_outline(100, 8), Type::Convex},
        {"L shape", {{0, 0}, {200, 0}, {200, 100}, {100, 100}, {100, 200}, {0, 200}}, Type::Custom},
        {"collinear", {{0, 0}, {1, 0}, {2, 0}}, Type::Convex},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BuildVolume bv(c.outline, 200);
        EXPECT_EQ(bv.type(), c.type) << BuildVolume::type_text(bv.type());
    }
    EXPECT_EQ(BuildVolume::type_text(Type(9)), "");
}

TEST(BuildVolume, MeshFitOnRectangle)
{
    BuildVolume bv(square(200), 100);
    const Affine3f id = Affine3f::Identity();
    EXPECT_EQ(bv.mesh_fit_state(cube_at(10, 10, 0, 20), id, true, false), FS::Inside);
    EXPECT_EQ(bv.mesh_fit_state(cube_at(190, 10, 0, 20), id, true, false), FS::Crossing);
    EXPECT_EQ(bv.mesh_fit_state(cube_at(300, 10, 0, 20), id, true, false), FS::Outside);
    EXPECT_EQ(bv.mesh_fit_state(cube_at(10, 10, 90, 20), id, true, false), FS::Crossing);
    // Partly below the bed: clipped at the bed plane.
    EXPECT_EQ(bv.mesh_fit_state(cube_at(10, 10, -10, 20), id, true, false), FS::Inside);
    EXPECT_EQ(bv.mesh_fit_state(cube_at(10, 10, -10, 20), id, false, false), FS::Crossing);
    EXPECT_EQ(bv.mesh_fit_state(cube_at(10, 10, -50, 20), id, true, false), FS::BelowBed);
    EXPECT_EQ(bv.mesh_fit_state(indexed_triangle_set(), id, true, false), FS::BelowBed);
    EXPECT_EQ(bv.mesh_fit_state(indexed_triangle_set(), id, false, false), FS::Outside);
    // A vertex exactly on the grown box counts inside.
    EXPECT_EQ(bv.mesh_fit_state(its_make_cube(200, 200, 100), id, true, false), FS::Inside);
    // Transform moves it out.
    Affine3f t = Affine3f::Identity();
    t.translate(Vector3f(500, 0, 0));
    EXPECT_EQ(bv.mesh_fit_state(cube_at(10, 10, 0, 20), t, true, false), FS::Outside);
    // No height limit.
    BuildVolume unlimited(square(200), 0);
    EXPECT_FALSE(unlimited.volume_box().defined);
    EXPECT_EQ(unlimited.mesh_fit_state(cube_at(10, 10, 5000, 20), id, true, false), FS::Inside);
    // Invalid volume: everything inside.
    BuildVolume invalid({{0, 0}}, 10);
    EXPECT_EQ(invalid.mesh_fit_state(cube_at(1000, 0, 0, 1), id, true, false), FS::Inside);
}

TEST(BuildVolume, MeshFitOnCircleAndConvex)
{
    const Affine3f id = Affine3f::Identity();
    BuildVolume round(circle_outline(100, 72), 50);
    ASSERT_EQ(round.type(), Type::Circle);
    EXPECT_EQ(round.mesh_fit_state(cube_at(-10, -10, 0, 20), id, true, false), FS::Inside);
    EXPECT_EQ(round.mesh_fit_state(cube_at(60, 60, 0, 20), id, true, false), FS::Crossing);
    EXPECT_EQ(round.mesh_fit_state(cube_at(200, 0, 0, 20), id, true, false), FS::Outside);
    EXPECT_EQ(round.mesh_fit_state(cube_at(-10, -10, 40, 20), id, true, false), FS::Crossing);

    BuildVolume tri({{0, 0}, {200, 0}, {0, 200}}, 50);
    ASSERT_EQ(tri.type(), Type::Convex);
    EXPECT_EQ(tri.mesh_fit_state(cube_at(10, 10, 0, 20), id, true, false), FS::Inside);
    EXPECT_EQ(tri.mesh_fit_state(cube_at(90, 90, 0, 40), id, true, false), FS::Crossing);
    EXPECT_EQ(tri.mesh_fit_state(cube_at(300, 300, 0, 20), id, true, false), FS::Outside);
    BuildVolume tri_cw({{0, 0}, {0, 200}, {200, 0}}, 50);
    EXPECT_EQ(tri_cw.type(), Type::Convex);
    EXPECT_EQ(tri_cw.mesh_fit_state(cube_at(10, 10, 0, 20), id, true, false), FS::Inside);
}

TEST(BuildVolume, BoxAndVertexBuffer)
{
    BuildVolume bv(square(200), 100);
    EXPECT_EQ(bv.box_fit_state(BoundingBox3d(Vector3d(10, 10, 0), Vector3d(20, 20, 10)), false), FS::Inside);
    EXPECT_EQ(bv.box_fit_state(BoundingBox3d(Vector3d(190, 10, 0), Vector3d(220, 20, 10)), false), FS::Crossing);
    // Touching the grown box along a face only: outside.
    EXPECT_EQ(bv.box_fit_state(BoundingBox3d(Vector3d(200.0001, 10, 0), Vector3d(220, 20, 10)), false), FS::Outside);
    EXPECT_EQ(bv.box_fit_state(BoundingBox3d(Vector3d(10, 10, -5), Vector3d(20, 20, 10)), true), FS::Inside);

    BuildVolume tri({{0, 0}, {200, 0}, {0, 200}}, 50);
    std::vector<float> inside = {0, 0, 1, 10, 10, 5, 0, 0, 1, 20, 30, 49};
    std::vector<float> outside = {0, 0, 1, 10, 10, 5, 0, 0, 1, 150, 150, 5};
    EXPECT_TRUE(tri.vertex_buffer_inside(inside, BoundingBox3f(), false));
    EXPECT_FALSE(tri.vertex_buffer_inside(outside, BoundingBox3f(), false));
}

TEST(PlanarHelpers, CirclesAndPoints)
{
    EXPECT_EQ(circle_through_points({0, 0}, {2, 0}, {1, 0}, 0.0001), Vector2d(1, 0));
    EXPECT_EQ(circle_through_points({0, 0}, {2, 0}, {0, 2}, 0.0001), Vector2d(1, 1));
    auto one = enclosing_circle_radius({{5, 5}}, 3);
    EXPECT_EQ(one.first, Vector2d(5, 5));
    EXPECT_DOUBLE_EQ(one.second, 3);
    auto two = enclosing_circle_radius({{0, 0}, {10, 0}}, 1);
    EXPECT_EQ(two.first, Vector2d(5, 0));
    EXPECT_DOUBLE_EQ(two.second, 6);
    Points ring;
    for (int i = 0; i < 50; ++i)
        ring.emplace_back(coord_t(1000 * std::cos(i * 0.3)), coord_t(1000 * std::sin(i * 0.3)));
    auto c = enclosing_circle_radius(ring, 1);
    for (const Point &p : ring)
        EXPECT_LE((Vector2d(double(p.x), double(p.y)) - c.first).norm(), c.second + 1e-9);
    EXPECT_TRUE(has_duplicate_points(Points{{1, 2}, {0, 0}, {1, 2}}));
    EXPECT_FALSE(has_duplicate_points(Points{{1, 2}, {0, 0}}));
    EXPECT_EQ(repeated_points({{3, 3}, {1, 1}, {3, 3}, {3, 3}, {1, 1}}), (Points{{1, 1}, {3, 3}}));
    EXPECT_EQ(orientation_sign({0, 0}, {1, 0}, {0, 1}), 1);
    EXPECT_EQ(orientation_sign({0, 0}, {0, 1}, {1, 0}), -1);
    EXPECT_EQ(determinant_sign(INT64_MAX, INT64_MAX, INT64_MAX - 1, INT64_MAX - 1), 0);
    EXPECT_EQ(determinant_sign(INT64_MAX, INT64_MAX - 1, INT64_MAX, INT64_MAX), 1);
    EXPECT_TRUE(bounding_box_of(std::vector<Vector2d>{{1, 2}}).defined);
    EXPECT_FALSE(bounding_box_of(std::vector<Vector2d>{}).defined);
}
