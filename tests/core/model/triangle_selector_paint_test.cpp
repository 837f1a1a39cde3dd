// The triangle selector's brushes and painting operations.

#include "core/model/TriangleSelector.hpp"
#include "core/utils/Numeric.hpp"
#include "selector_test_utils.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

using namespace Lamvex;
using namespace selector_test;

namespace {

using Sel = TriangleSelector;

Affine3d scaling(double x, double y, double z)
{
    Affine3d t = Affine3d::Identity();
    t.linear() = Vector3d(x, y, z).asDiagonal();
    return t;
}

ClippingPlane clip_above(float z) { return ClippingPlane{Vector3f(0.f, 0.f, 1.f), z}; }

// A leaf record built by hand for the brush queries.
struct LooseTriangle
{
    std::vector<Sel::Vertex> vertices;
    Sel::Triangle triangle{0, 1, 2, 0, EnforcerBlockerType::None};

    LooseTriangle(const Vector3f &a, const Vector3f &b, const Vector3f &c)
        : vertices{Sel::Vertex{a, 1}, Sel::Vertex{b, 1}, Sel::Vertex{c, 1}}
    {}
};

std::unique_ptr<Sel::Sphere> sphere_at(const Vector3f &c, float r, const Affine3d &t = identity())
{
    return std::make_unique<Sel::Sphere>(c, Vector3f(c + Vector3f(0.f, 0.f, 10.f)), r, t, ClippingPlane{});
}

int selected_leaves(const Sel &sel)
{
    int n = 0;
    for (const auto &t : sel.triangles())
        n += t.valid() && !t.is_split() && t.is_fill_selected() ? 1 : 0;
    return n;
}

double painted_area(const Sel &sel, int s) { return area(sel.facets_of_state(state(s))); }

} // namespace

// ---- brushes ----------------------------------------------------------------------------------------------

TEST(TriangleSelectorCursor, ScalingDecidesTheWorkingSpace)
{
    const Sel::Sphere uniform(Vector3f::Zero(), Vector3f(0.f, 0.f, 10.f), 4.f, scaling(2., 2., 2.), ClippingPlane{});
    EXPECT_TRUE(uniform.uniform_scaling);
    EXPECT_FLOAT_EQ(uniform.radius, 2.f);
    EXPECT_TRUE(uniform.contains_point(Vector3f(1.9f, 0.f, 0.f)));
    EXPECT_FALSE(uniform.contains_point(Vector3f(2.1f, 0.f, 0.f)));

    const Sel::Sphere stretched(Vector3f::Zero(), Vector3f(0.f, 0.f, 10.f), 4.f, scaling(1., 1., 1.001),
                                ClippingPlane{});
    EXPECT_FALSE(stretched.uniform_scaling);
    EXPECT_FLOAT_EQ(stretched.radius, 4.f);
    // Tested in the world: z = 3.998 in the mesh is 4.002 in the world.
    EXPECT_TRUE(stretched.contains_point(Vector3f(0.f, 0.f, 3.99f)));
    EXPECT_FALSE(stretched.contains_point(Vector3f(0.f, 0.f, 3.998f)));
    EXPECT_NEAR(stretched.normal_matrix.linear()(2, 2), 1. / 1.001, 1e-6);
}

TEST(TriangleSelectorCursor, ContainsPoint)
{
    const Vector3f above(0.f, 0.f, 10.f);
    const Vector3f c1(0.f, 0.f, 0.f);
    const Vector3f c2(10.f, 0.f, 0.f);
    const Affine3d t = identity();
    const Sel::Sphere sphere(c1, above, 1.f, t, ClippingPlane{});
    const Sel::Circle circle(c1, above, 1.f, t, ClippingPlane{});
    const Sel::Capsule3D capsule(c1, c2, above, 1.f, t, ClippingPlane{});
    const Sel::Capsule3D point_capsule(c1, c1, above, 1.f, t, ClippingPlane{});
    const Sel::Capsule2D flat_capsule(c1, c2, above, 1.f, t, ClippingPlane{});
    const Sel::Capsule2D axis_along_view(c1, Vector3f(0.f, 0.f, -5.f), above, 1.f, t, ClippingPlane{});
    const Sel::Sphere clipped(c1, above, 10.f, t, clip_above(5.f));
    struct Case
    {
        const char *what;
        const Sel::Cursor &brush;
        Vector3f p;
        bool inside;
    };
    // clang-format off
    const Case cases[] = {
        {"sphere centre",                  sphere,          {0.f, 0.f, 0.f},     true},
        {"sphere at the radius",           sphere,          {1.f, 0.f, 0.f},     false},
        {"sphere below the viewer",        sphere,          {0.f, 0.f, 3.f},     false},
        {"circle ignores depth",           circle,          {0.5f, 0.f, -30.f},  true},
        {"circle at the radius",           circle,          {0.f, 1.f, 4.f},     false},
        {"capsule end ball",               capsule,         {-0.5f, 0.f, 0.f},   true},
        {"capsule cylinder at the radius", capsule,         {5.f, 1.f, 0.f},     true},
        {"capsule beyond the radius",      capsule,         {5.f, 1.01f, 0.f},   false},
        {"capsule past its end",           capsule,         {11.1f, 0.f, 0.f},   false},
        {"equal centres: a ball",          point_capsule,   {0.f, 0.5f, 0.5f},   true},
        {"equal centres: no cylinder",     point_capsule,   {0.f, 1.5f, 0.f},    false},
        {"flat capsule band, any depth",   flat_capsule,    {5.f, 0.5f, -3.f},   true},
        {"flat capsule beside the band",   flat_capsule,    {5.f, 1.5f, 0.f},    false},
        {"flat capsule end circle",        flat_capsule,    {-0.5f, 0.f, 7.f},   true},
        {"flat capsule past its end",      flat_capsule,    {11.5f, 0.f, 0.f},   false},
        {"axis along the view: ends only", axis_along_view, {3.f, 0.f, 0.f},    false},
        {"axis along the view: end",       axis_along_view, {0.5f, 0.f, 0.f},    true},
        {"clip plane hides above 5",       clipped,         {0.f, 0.f, 5.5f},    false},
        {"clip plane keeps below 5",       clipped,         {0.f, 0.f, 4.5f},    true},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(c.brush.contains_point(c.p), c.inside) << c.what;
}

TEST(TriangleSelectorCursor, HeightBand)
{
    Sel::HeightRange band(Vector3f::Zero(), Vector3f::Zero(), 1.f, identity(), clip_above(0.f));
    band.z_bottom = 10.f;
    band.band_height = 0.2f;
    struct PointCase
    {
        float z;
        bool inside;
    };
    const PointCase points[] = {{9.98f, false}, {9.99f, true}, {10.21f, true}, {10.22f, false}};
    for (const PointCase &c : points)
        EXPECT_EQ(band.contains_point(Vector3f(0.f, 0.f, c.z)), c.inside) << c.z; // the clip plane is ignored
    struct TriangleCase
    {
        float z0, z1, z2;
        bool touches;
    };
    // clang-format off
    const TriangleCase triangles[] = {
        {10.25f, 10.3f, 10.26f, false},
        {10.2f,  10.3f, 10.26f, true},
        {9.f,    9.5f,  9.8f,   false},
        {9.f,    11.f,  12.f,   true},
    };
    // clang-format on
    for (const TriangleCase &c : triangles) {
        const LooseTriangle t({0.f, 0.f, c.z0}, {1.f, 0.f, c.z1}, {0.f, 1.f, c.z2});
        EXPECT_EQ(band.touches_edges(t.triangle, t.vertices), c.touches) << c.z0;
    }
    EXPECT_FALSE(
        band.ray_hits_triangle(Vector3f(-1.f, -1.f, 10.f), Vector3f(1.f, -1.f, 10.f), Vector3f(0.f, 1.f, 10.f)));
}

TEST(TriangleSelectorCursor, TriangleQueries)
{
    const Vector3f above(0.f, 0.f, 10.f);
    const Sel::Sphere sphere(Vector3f::Zero(), above, 1.f, identity(), ClippingPlane{});
    const Sel::Circle circle(Vector3f::Zero(), above, 1.f, identity(), ClippingPlane{});
    const Sel::Capsule3D capsule(Vector3f(-5.f, 0.f, 0.f), Vector3f(5.f, 0.f, 0.f), above, 1.f, identity(),
                                 ClippingPlane{});
    const Sel::Capsule2D flat(Vector3f(-5.f, 0.f, 0.f), Vector3f(5.f, 0.f, 0.f), above, 1.f, identity(),
                              ClippingPlane{});
    const LooseTriangle small({-0.1f, -0.1f, 0.f}, {0.1f, -0.1f, 0.f}, {0.f, 0.1f, 0.f});
    const LooseTriangle large({-10.f, -10.f, 0.f}, {10.f, -10.f, 0.f}, {0.f, 10.f, 0.f});
    const LooseTriangle crossing({-3.f, 0.5f, 0.f}, {3.f, 0.5f, 0.f}, {0.f, 5.f, 0.f}); // an edge passes the centre
    const LooseTriangle far({3.f, 3.f, 0.f}, {4.f, 3.f, 0.f}, {3.f, 4.f, 0.f});
    const LooseTriangle deep({-3.f, 0.5f, -40.f}, {3.f, 0.5f, -40.f}, {0.f, 5.f, -40.f}); // below, across the view
    const LooseTriangle beside({-2.f, 1.5f, 0.f}, {2.f, 1.5f, 0.f}, {0.f, 3.f, 0.f});
    struct Case
    {
        const char *what;
        const Sel::Cursor &brush;
        const LooseTriangle &t;
        int inside;
        bool edges;
        bool ray;
    };
    // clang-format off
    const Case cases[] = {
        {"sphere, small inside",     sphere,  small,    3, true,  true},
        {"sphere, middle of large",  sphere,  large,    0, false, true},
        {"sphere, edge through",     sphere,  crossing, 0, true,  false},
        {"sphere, far",              sphere,  far,      0, false, false},
        {"sphere, deep",             sphere,  deep,     0, false, false},
        {"circle, deep edge",        circle,  deep,     0, true,  false},
        {"capsule, along the axis",  capsule, crossing, 2, true,  false},
        {"capsule, beside",          capsule, beside,   0, false, false},
        {"flat capsule, deep edge",  flat,    deep,     0, true,  false},
        {"flat capsule, beside",     flat,    beside,   0, false, false},
    };
    // clang-format on
    for (const Case &c : cases) {
        EXPECT_EQ(c.brush.count_vertices_inside(c.t.triangle, c.t.vertices), c.inside) << c.what;
        EXPECT_EQ(c.brush.touches_edges(c.t.triangle, c.t.vertices), c.edges) << c.what;
        EXPECT_EQ(c.brush.ray_hits_triangle(c.t.triangle, c.t.vertices), c.ray) << c.what;
    }
}

TEST(TriangleSelectorCursor, FacingTheViewer)
{
    const std::vector<Vector3f> normals{Vector3f(0.f, 0.f, 1.f)};
    const Sel::Circle from_above(Vector3f::Zero(), Vector3f(0.f, 0.f, 10.f), 1.f, identity(), ClippingPlane{});
    const Sel::Circle from_below(Vector3f::Zero(), Vector3f(0.f, 0.f, -10.f), 1.f, identity(), ClippingPlane{});
    const Sel::Circle no_view(Vector3f::Zero(), Vector3f::Zero(), 1.f, identity(), ClippingPlane{});
    const Sel::Sphere sphere(Vector3f::Zero(), Vector3f(0.f, 0.f, -10.f), 1.f, identity(), ClippingPlane{});
    EXPECT_EQ(from_above.dir, Vector3f(0.f, 0.f, -1.f));
    EXPECT_TRUE(from_above.facet_faces_viewer(0, normals));
    EXPECT_FALSE(from_below.facet_faces_viewer(0, normals));
    EXPECT_TRUE(sphere.facet_faces_viewer(0, normals));
    // Centre at the viewer: no direction, no ray, no facing facet.
    EXPECT_EQ(no_view.dir, Vector3f::Zero());
    EXPECT_FALSE(no_view.facet_faces_viewer(0, normals));
    EXPECT_FALSE(
        no_view.ray_hits_triangle(Vector3f(-1.f, -1.f, 0.f), Vector3f(1.f, -1.f, 0.f), Vector3f(0.f, 1.f, 0.f)));
}

// ---- strokes ---------------------------------------------------------------------------------------------

TEST(TriangleSelectorStroke, PaintsADiscAndKeepsTheArea)
{
    const TriangleMesh mesh = square_mesh(20.f);
    Sel sel(mesh);
    const float r = 2.f;
    sel.paint_with_cursor(0, sphere_at(Vector3f(12.f, 8.f, 0.f), r), state(1), identity(), true);
    const double painted = painted_area(sel, 1);
    // Leaves cut by the brush boundary stay unpainted once within the split limit (0.05 mm).
    EXPECT_LE(painted, PI * r * r);
    EXPECT_GE(painted, PI * (r - 0.1) * (r - 0.1));
    EXPECT_NEAR(painted + painted_area(sel, 0), 400., 1e-3);
    // Every painted vertex lies in the disc.
    const indexed_triangle_set its = sel.facets_of_state(state(1));
    for (const Vector3f &v : its.vertices)
        EXPECT_LE((v - Vector3f(12.f, 8.f, 0.f)).norm(), r);
}

TEST(TriangleSelectorStroke, NonUniformScaleWorksInTheWorld)
{
    // Scaled 2 along x, a world ball of radius 2 covers a mesh ellipse with half axes 1 and 2.
    const TriangleMesh mesh = square_mesh(20.f);
    Sel sel(mesh);
    const Affine3d t = scaling(2., 1., 1.);
    sel.paint_with_cursor(0, sphere_at(Vector3f(12.f, 8.f, 0.f), 2.f, t), state(1), t, true);
    ASSERT_FALSE(sel.cursor()->uniform_scaling);
    const double painted = painted_area(sel, 1);
    EXPECT_LE(painted, PI * 1. * 2.);
    EXPECT_GE(painted, PI * 0.9 * 1.9);
    for (const Vector3f &v : sel.facets_of_state(state(1)).vertices) {
        const float dx = (v.x() - 12.f) / 1.f, dy = (v.y() - 8.f) / 2.f;
        EXPECT_LE(dx * dx + dy * dy, 1.0001f);
    }
}

TEST(TriangleSelectorStroke, UnpaintingRestoresTheBareMesh)
{
    const TriangleMesh mesh = square_mesh(20.f);
    Sel sel(mesh);
    sel.paint_with_cursor(0, sphere_at(Vector3f(12.f, 8.f, 0.f), 2.f), state(1), identity(), true);
    sel.paint_with_cursor(1, sphere_at(Vector3f(5.f, 12.f, 0.f), 1.f), state(2), identity(), true);
    ASSERT_GT(sel.triangles().size(), 2u);
    sel.paint_with_cursor(0, sphere_at(Vector3f(12.f, 8.f, 0.f), 3.f), state(0), identity(), true);
    sel.paint_with_cursor(1, sphere_at(Vector3f(5.f, 12.f, 0.f), 2.f), state(0), identity(), true);
    EXPECT_FALSE(sel.has_state(state(1)));
    EXPECT_FALSE(sel.has_state(state(2)));
    EXPECT_TRUE(sel.serialize().empty());
    sel.compact();
    EXPECT_EQ(sel.triangles().size(), 2u);
    EXPECT_EQ(sel.vertices().size(), 4u);
}

TEST(TriangleSelectorStroke, WithoutSplittingWholeLeavesArePainted)
{
    const TriangleMesh mesh = square_mesh(20.f);
    Sel sel(mesh);
    sel.paint_with_cursor(0, sphere_at(Vector3f(12.f, 8.f, 0.f), 2.f), state(1), identity(), false);
    EXPECT_EQ(sel.triangles().size(), 2u);
    EXPECT_EQ(sel.triangles()[0].state, state(1));
    EXPECT_EQ(sel.triangles()[1].state, state(0));
}

TEST(TriangleSelectorStroke, RepeatedStrokeChangesNothing)
{
    const TriangleMesh mesh = square_mesh(20.f);
    Sel sel(mesh);
    sel.paint_with_cursor(0, sphere_at(Vector3f(12.f, 8.f, 0.f), 2.f), state(1), identity(), true);
    const auto record = sel.serialize();
    const size_t nodes = sel.triangles().size();
    const size_t vertices = sel.vertices().size();
    sel.paint_with_cursor(0, sphere_at(Vector3f(12.f, 8.f, 0.f), 1.5f), state(1), identity(), true);
    EXPECT_EQ(sel.serialize(), record);
    EXPECT_EQ(sel.triangles().size(), nodes);
    EXPECT_EQ(sel.vertices().size(), vertices);
}

TEST(TriangleSelectorStroke, MissingBrushVisitsOnlyTheStart)
{
    const TriangleMesh mesh = square_mesh(20.f);
    Sel sel(mesh);
    sel.paint_with_cursor(0, sphere_at(Vector3f(50.f, 50.f, 0.f), 1.f), state(1), identity(), true);
    EXPECT_TRUE(sel.serialize().empty());
    EXPECT_EQ(sel.triangles().size(), 2u);
    // Invalid start facets paint nothing.
    sel.paint_with_cursor(-1, sphere_at(Vector3f(12.f, 8.f, 0.f), 1.f), state(1), identity(), true);
    sel.paint_with_cursor(2, sphere_at(Vector3f(12.f, 8.f, 0.f), 1.f), state(1), identity(), true);
    EXPECT_TRUE(sel.serialize().empty());
}

TEST(TriangleSelectorStroke, SplitLimitFollowsTheBrush)
{
    const TriangleMesh mesh = square_mesh(20.f);
    Sel sel(mesh);
    const Vector3f far(50.f, 50.f, 0.f);
    sel.paint_with_cursor(0, sphere_at(far, 1.f), state(1), identity(), true);
    EXPECT_FLOAT_EQ(sel.edge_limit_sqr(), 0.05f * 0.05f);
    sel.paint_with_cursor(0, sphere_at(far, 0.1f), state(1), identity(), true);
    EXPECT_FLOAT_EQ(sel.edge_limit_sqr(), 0.02f * 0.02f);
    sel.set_edge_limit(3.f);
    sel.paint_with_cursor(0, sphere_at(far, 0.1f), state(1), identity(), true);
    EXPECT_FLOAT_EQ(sel.edge_limit_sqr(), 9.f); // same radius: the limit is kept
    auto band =
        std::make_unique<Sel::HeightRange>(Vector3f::Zero(), Vector3f::Zero(), 1.f, identity(), ClippingPlane{});
    band->z_bottom = 100.f;
    sel.paint_with_cursor(0, std::move(band), state(1), identity(), true);
    EXPECT_FLOAT_EQ(sel.edge_limit_sqr(), 0.1f * 0.1f);
}

TEST(TriangleSelectorStroke, OverhangAngleKeepsDownwardFacets)
{
    const TriangleMesh mesh = cube_mesh(10.);
    // A ball over the whole cube, started on the bottom (facets 0 and 1).
    Sel sel(mesh);
    sel.paint_with_cursor(0, sphere_at(Vector3f(5.f, 5.f, 5.f), 100.f), state(1), identity(), true, 30.f);
    for (int f = 0; f < 12; ++f)
        EXPECT_EQ(sel.triangles()[size_t(f)].state, state(f < 2 ? 1 : 0)) << f;
    // Upside down, the top is the overhang.
    Affine3d flip = Affine3d::Identity();
    flip.linear() = Eigen::AngleAxisd(PI, Vector3d::UnitX()).toRotationMatrix();
    Sel flipped(mesh);
    flipped.paint_with_cursor(2, sphere_at(Vector3f(5.f, 5.f, 5.f), 100.f), state(1), flip, true, 30.f);
    for (int f = 0; f < 12; ++f)
        EXPECT_EQ(flipped.triangles()[size_t(f)].state, state(f == 2 || f == 3 ? 1 : 0)) << f;
}

TEST(TriangleSelectorStroke, HeightBandPaintsAroundTheSides)
{
    const TriangleMesh mesh = cube_mesh(10.);
    Sel sel(mesh);
    auto band =
        std::make_unique<Sel::HeightRange>(Vector3f::Zero(), Vector3f::Zero(), 1.f, identity(), ClippingPlane{});
    band->z_bottom = 4.9f;
    band->band_height = 0.2f;
    sel.paint_with_cursor(-1, std::move(band), state(1), identity(), true);
    const indexed_triangle_set painted = sel.facets_of_state(state(1));
    ASSERT_FALSE(painted.indices.empty());
    for (const Vector3f &v : painted.vertices) {
        EXPECT_GT(v.z(), 4.88f);
        EXPECT_LT(v.z(), 5.12f);
    }
    // About the band's width all around, less the boundary leaves.
    EXPECT_GT(area(painted), 40. * 0.05);
    EXPECT_LT(area(painted), 40. * 0.24);
    for (int f : {0, 1, 2, 3})
        EXPECT_FALSE(sel.triangles()[size_t(f)].is_split()) << f;
    EXPECT_NEAR(area(painted) + painted_area(sel, 0), 600., 1e-2);
}

TEST(TriangleSelectorStroke, PaintRootNeedsABrush)
{
    const TriangleMesh mesh = square_mesh(20.f);
    Sel sel(mesh);
    EXPECT_FALSE(sel.paint_root_with_cursor(0, state(1), true));
    sel.paint_with_cursor(0, sphere_at(Vector3f(50.f, 50.f, 0.f), 100.f), state(1), identity(), true);
    EXPECT_EQ(sel.count_state(state(1)), 2);
    EXPECT_TRUE(sel.paint_root_with_cursor(1, state(2), true));
    EXPECT_EQ(sel.triangles()[1].state, state(2));
}

// ---- fills and direct changes ---------------------------------------------------------------------------

TEST(TriangleSelectorFill, LeafAtPoint)
{
    const TriangleMesh mesh = square_mesh(10.f);
    Sel sel(mesh);
    sel.set_division(0, 3, 0);
    sel.create_children(0, sel.facet_neighbours()[0], EnforcerBlockerType::None);
    const int leaf = sel.leaf_at_point(Vector3f(9.f, 1.f, 0.f), 0);
    ASSERT_NE(leaf, -1);
    EXPECT_EQ(leaf, sel.triangles()[0].children[1]); // the corner at vertex 1
    EXPECT_EQ(sel.leaf_at_point(Vector3f(1.f, 9.f, 0.f), 0), -1);
    EXPECT_EQ(sel.leaf_at_point(Vector3f(1.f, 9.f, 0.f), 1), 1);
    EXPECT_EQ(sel.leaf_at_point(Vector3f(1.f, 9.f, 0.f), 5), -1);
}

TEST(TriangleSelectorFill, SameStateSpread)
{
    const TriangleMesh mesh = cube_mesh(10.);
    const Vector3f on_bottom(7.f, 2.f, 0.f); // in facet 0
    {
        Sel sel(mesh);
        sel.fill_same_state(on_bottom, 0, ClippingPlane{}, -1.f, false, false);
        EXPECT_EQ(selected_leaves(sel), 1);
        EXPECT_TRUE(sel.triangles()[0].is_fill_selected());
        // Already selected, no force and no clipping: left as it is.
        sel.fill_same_state(on_bottom, 0, ClippingPlane{}, -1.f, true, false);
        EXPECT_EQ(selected_leaves(sel), 1);
        sel.fill_same_state(on_bottom, 0, ClippingPlane{}, -1.f, true, true);
        EXPECT_EQ(selected_leaves(sel), 12);
    }
    {
        // Clipped leaves stop the spread: everything but the bottom reaches z = 10.
        Sel sel(mesh);
        sel.fill_same_state(on_bottom, 0, clip_above(5.f), -1.f, true, false);
        EXPECT_EQ(selected_leaves(sel), 2);
    }
    {
        // Bends: with a 10 degree limit the spread stays on the bottom face.
        Sel sel(mesh);
        sel.fill_same_state(on_bottom, 0, ClippingPlane{}, 10.f, true, false);
        EXPECT_EQ(selected_leaves(sel), 2);
    }
    {
        // A state change stops the spread, also inside a split root.
        Sel sel(mesh);
        sel.set_division(0, 1, 1); // split along the bottom diagonal
        sel.create_children(0, sel.facet_neighbours()[0], EnforcerBlockerType::None);
        sel.set_facet_state(sel.triangles()[0].children[0], state(1));
        sel.set_facet_state(1, state(1));
        sel.fill_same_state(on_bottom, 0, ClippingPlane{}, -1.f, true, false);
        const int hit = sel.leaf_at_point(on_bottom, 0);
        ASSERT_NE(hit, -1);
        EXPECT_EQ(sel.triangles()[size_t(hit)].state, state(1));
        EXPECT_EQ(selected_leaves(sel), 2);
    }
}

TEST(TriangleSelectorFill, SpreadCrossesSplitNeighbours)
{
    const TriangleMesh mesh = square_mesh(10.f);
    Sel sel(mesh);
    sel.set_division(1, 3, 0);
    sel.create_children(1, sel.facet_neighbours()[1], EnforcerBlockerType::None);
    sel.fill_same_state(Vector3f(8.f, 2.f, 0.f), 0, ClippingPlane{}, -1.f, true, false);
    EXPECT_EQ(selected_leaves(sel), 5);
}

TEST(TriangleSelectorFill, ByAngle)
{
    const TriangleMesh mesh = cube_mesh(10.);
    const Vector3f on_bottom(7.f, 2.f, 0.f);
    Sel sel(mesh);
    sel.fill_by_angle(on_bottom, 0, identity(), ClippingPlane{}, 0.f, 0.f, false);
    EXPECT_EQ(selected_leaves(sel), 2);
    EXPECT_TRUE(sel.triangles()[1].is_fill_selected());
    sel.fill_by_angle(on_bottom, 0, identity(), ClippingPlane{}, 90.f, 0.f, true);
    EXPECT_EQ(selected_leaves(sel), 12);
    // Only downward facets with an overhang angle.
    sel.fill_by_angle(on_bottom, 0, identity(), ClippingPlane{}, 90.f, 30.f, true);
    EXPECT_EQ(selected_leaves(sel), 2);
}

TEST(TriangleSelectorFill, ApplyMergesSelectedSiblings)
{
    const TriangleMesh mesh = cube_mesh(10.);
    Sel sel(mesh);
    sel.set_division(0, 3, 0);
    sel.create_children(0, sel.facet_neighbours()[0], EnforcerBlockerType::None);
    sel.fill_by_angle(Vector3f(7.f, 2.f, 0.f), 0, identity(), ClippingPlane{}, 0.f, 0.f, false);
    EXPECT_EQ(selected_leaves(sel), 5);
    sel.apply_fill_selection(state(2));
    EXPECT_FALSE(sel.triangles()[0].is_split());
    EXPECT_EQ(sel.triangles()[0].state, state(2));
    EXPECT_EQ(sel.triangles()[1].state, state(2));
    EXPECT_EQ(sel.count_state(state(2)), 2);
    sel.clear_fill_selection();
    EXPECT_EQ(selected_leaves(sel), 0);
}

TEST(TriangleSelectorFill, SelectionContour)
{
    const TriangleMesh mesh = cube_mesh(10.);
    const Vector3f on_bottom(7.f, 2.f, 0.f);
    Sel sel(mesh);
    sel.fill_by_angle(on_bottom, 0, identity(), ClippingPlane{}, 0.f, 0.f, false);
    const auto contour = sel.fill_selection_contour();
    EXPECT_EQ(contour.size(), 4u);
    for (const auto &[a, b] : contour) {
        EXPECT_EQ(sel.vertices()[size_t(a)].v.z(), 0.f);
        EXPECT_EQ(sel.vertices()[size_t(b)].v.z(), 0.f);
    }
    // A side facet split along the bottom edge 1 -> 0 gives that edge in two pieces.
    Sel split(mesh);
    split.set_division(5, 1, 1);
    split.create_children(5, split.facet_neighbours()[5], EnforcerBlockerType::None);
    split.fill_by_angle(on_bottom, 0, identity(), ClippingPlane{}, 0.f, 0.f, false);
    const auto pieces = split.fill_selection_contour();
    EXPECT_EQ(pieces.size(), 5u);
    std::set<std::pair<int, int>> edges(pieces.begin(), pieces.end());
    const int mid = split.edge_midpoint(5, 1);
    ASSERT_NE(mid, -1);
    EXPECT_EQ(edges.count({1, mid}), 1u);
    EXPECT_EQ(edges.count({mid, 0}), 1u);
}

TEST(TriangleSelectorFill, RemapStates)
{
    const TriangleMesh mesh = cube_mesh(10.);
    Sel sel(mesh);
    for (int f = 0; f < 12; ++f)
        sel.set_facet_state(f, state(f % 3));
    const auto before = sel.serialize();
    std::vector<EnforcerBlockerType> table{state(0), state(1), state(2)};
    sel.remap_states(table);
    EXPECT_EQ(sel.serialize(), before);
    table = {state(0), state(2), state(1)};
    sel.remap_states(table);
    for (int f = 0; f < 12; ++f)
        EXPECT_EQ(int(sel.triangles()[size_t(f)].state), (3 - f % 3) % 3) << f;
    // States beyond the table become 0.
    sel.remap_states({state(0), state(1)});
    EXPECT_FALSE(sel.has_state(state(2)));
}

TEST(TriangleSelectorFill, ClippedFacet)
{
    const TriangleMesh mesh = cube_mesh(10.);
    const Sel sel(mesh);
    EXPECT_FALSE(sel.is_facet_clipped(0, clip_above(5.f)));
    EXPECT_TRUE(sel.is_facet_clipped(4, clip_above(5.f)));
    EXPECT_FALSE(sel.is_facet_clipped(4, ClippingPlane{}));
}

// ---- invariants over many strokes -------------------------------------------------------------------------

namespace {

// Each directed edge of the faces has its reverse exactly once: a closed surface without T-junctions.
bool closed_without_tjunctions(const std::vector<Vector3i> &faces)
{
    std::multiset<std::pair<int, int>> edges;
    for (const Vector3i &f : faces)
        for (int k = 0; k < 3; ++k)
            edges.emplace(f[k], f[(k + 1) % 3]);
    for (const auto &[a, b] : edges)
        if (edges.count({b, a}) != 1 || edges.count({a, b}) != 1)
            return false;
    return true;
}

} // namespace

TEST(TriangleSelectorInvariants, RandomStrokesKeepAreaRecordAndClosedness)
{
    const TriangleMesh mesh(its_make_sphere(10., PI / 8.));
    const double mesh_area = area(mesh.its);
    const auto normals = its_face_normals(mesh.its);
    Sel sel(mesh);
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> facet_of(0, int(mesh.its.indices.size()) - 1);
    std::uniform_real_distribution<float> radius_of(0.5f, 4.f);
    std::uniform_int_distribution<int> state_of(0, 3);
    for (int stroke = 0; stroke < 40; ++stroke) {
        const int f = facet_of(rng);
        const Vector3i &face = mesh.its.indices[size_t(f)];
        const Vector3f c = (mesh.its.vertices[size_t(face[0])] + mesh.its.vertices[size_t(face[1])] +
                            mesh.its.vertices[size_t(face[2])]) /
                           3.f;
        const float r = radius_of(rng);
        const int s = state_of(rng);
        std::unique_ptr<Sel::Cursor> brush;
        if (stroke % 2 == 0)
            brush = std::make_unique<Sel::Sphere>(c, Vector3f(c + 20.f * normals[size_t(f)]), r, identity(),
                                                  ClippingPlane{});
        else
            brush = std::make_unique<Sel::Circle>(c, Vector3f(c + 20.f * normals[size_t(f)]), r, identity(),
                                                  ClippingPlane{});
        sel.paint_with_cursor(f, std::move(brush), state(s), identity(), true);
        if (stroke % 5 == 4) {
            sel.fill_same_state(c, f, ClippingPlane{}, 30.f, true, true);
            sel.apply_fill_selection(state((s + 1) % 4));
        }

        const auto sets = sel.facets_by_state();
        double total = 0.;
        std::vector<Vector3i> strict_faces;
        for (size_t k = 0; k < sets.size(); ++k) {
            total += area(sets[k]);
            const indexed_triangle_set strict = sel.facets_of_state_with_tjoints(state(int(k)));
            EXPECT_NEAR(area(strict), area(sets[k]), 1e-3) << "stroke " << stroke << " state " << k;
            strict_faces.insert(strict_faces.end(), strict.indices.begin(), strict.indices.end());
        }
        ASSERT_NEAR(total, mesh_area, 1e-3 * mesh_area) << "stroke " << stroke;
        ASSERT_TRUE(closed_without_tjunctions(strict_faces)) << "stroke " << stroke;

        const auto record = sel.serialize();
        Sel copy(mesh);
        copy.deserialize(record);
        ASSERT_EQ(leaf_shapes(copy), leaf_shapes(sel)) << "stroke " << stroke;
        ASSERT_EQ(copy.serialize(), record) << "stroke " << stroke;
        // Painted roots never keep a subtree of one state.
        for (int root = 0; root < sel.mesh_facet_count(); ++root) {
            const auto &t = sel.triangles()[size_t(root)];
            if (!t.is_split())
                continue;
            std::set<int> states;
            std::vector<int> stack{root};
            while (!stack.empty()) {
                const auto &n = sel.triangles()[size_t(stack.back())];
                stack.pop_back();
                if (!n.is_split())
                    states.insert(int(n.state));
                for (int k = 0; n.is_split() && k <= n.split_count; ++k)
                    stack.push_back(n.children[size_t(k)]);
            }
            EXPECT_GT(states.size(), 1u) << "stroke " << stroke << " root " << root;
        }
    }
    EXPECT_GT(sel.triangles().size(), size_t(sel.mesh_facet_count()));
}

// Walking a neighbour's edge, a midpoint belongs to a level only when that
// level splits the edge; taking a deeper one too early gave a piece (m, m).
TEST(TriangleSelectorFill, ContourPiecesOfAnEdgeSplitOnlyBelowTheFirstLevel)
{
    const TriangleMesh mesh = cube_mesh(10.);
    Sel sel(mesh);
    // Facet 5 (0, 7, 1) meets the bottom along 1 -> 0. Its first split (side 7 -> 1)
    // leaves that edge whole in child 1 (M, 1, 0), which then splits it.
    sel.set_division(5, 1, 0);
    sel.create_children(5, sel.facet_neighbours()[5], EnforcerBlockerType::None);
    const int whole = sel.triangles()[5].children[1];
    ASSERT_EQ(sel.triangles()[size_t(whole)].vertex_ids[1], 1);
    ASSERT_EQ(sel.triangles()[size_t(whole)].vertex_ids[2], 0);
    sel.set_division(whole, 1, 0);
    sel.create_children(whole, Vector3i(-1, -1, -1), EnforcerBlockerType::None);
    sel.fill_by_angle(Vector3f(7.f, 2.f, 0.f), 0, identity(), ClippingPlane{}, 0.f, 0.f, false);
    const auto contour = sel.fill_selection_contour();
    const int mid = sel.edge_midpoint(5, 1);
    ASSERT_NE(mid, -1);
    const std::set<std::pair<int, int>> edges(contour.begin(), contour.end());
    EXPECT_EQ(contour.size(), 5u);
    EXPECT_EQ(edges.count({1, mid}), 1u);
    EXPECT_EQ(edges.count({mid, 0}), 1u);
    for (const auto &[a, b] : contour)
        EXPECT_NE(a, b);
}

TEST(TriangleSelectorStroke, CapsulesPaintTheirSweep)
{
    const TriangleMesh mesh = square_mesh(20.f);
    const Vector3f c1(6.f, 3.f, 0.f), c2(16.f, 3.f, 0.f), above(6.f, 3.f, 10.f);
    const float r = 1.5f;
    const double full = 2. * r * 10. + PI * r * r;
    const double inner = 2. * (r - 0.1) * 10. + PI * (r - 0.1) * (r - 0.1);
    for (int kind = 0; kind < 2; ++kind) {
        Sel sel(mesh);
        std::unique_ptr<Sel::Cursor> brush;
        if (kind == 0)
            brush = std::make_unique<Sel::Capsule3D>(c1, c2, above, r, identity(), ClippingPlane{});
        else
            brush = std::make_unique<Sel::Capsule2D>(c1, c2, above, r, identity(), ClippingPlane{});
        sel.paint_with_cursor(0, std::move(brush), state(2), identity(), true);
        const double painted = painted_area(sel, 2);
        EXPECT_LE(painted, full) << kind;
        EXPECT_GE(painted, inner) << kind;
        EXPECT_NEAR(painted + painted_area(sel, 0), 400., 1e-3) << kind;
    }
}
