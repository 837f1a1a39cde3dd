// Mesh booleans: identities that any correct union, difference and
// intersection obey, measured with our own volume sum.

#include "core/mesh/MeshBoolean.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <map>
#include <utility>

using namespace Lamvex;

namespace {

TriangleMesh moved(indexed_triangle_set its, const Vector3f &d)
{
    for (Vector3f &v : its.vertices)
        v += d;
    return TriangleMesh(std::move(its));
}

double volume_of(const std::vector<TriangleMesh> &meshes)
{
    double sum = 0.;
    for (const TriangleMesh &m : meshes)
        sum += double(its_volume(m.its));
    return sum;
}

std::vector<TriangleMesh> run(const TriangleMesh &a, const TriangleMesh &b, const char *operation)
{
    std::vector<TriangleMesh> out;
    mesh_boolean(a, b, out, operation);
    return out;
}

// Every directed edge meets exactly one edge running the other way.
bool is_closed(const indexed_triangle_set &its)
{
    std::map<std::pair<int, int>, int> edges;
    for (const Vector3i &f : its.indices)
        for (int k = 0; k < 3; ++k)
            ++edges[{f[k], f[(k + 1) % 3]}];
    for (const auto &[edge, count] : edges) {
        const auto back = edges.find({edge.second, edge.first});
        if (count != 1 || back == edges.end() || back->second != 1)
            return false;
    }
    return true;
}

} // namespace

TEST(MeshBoolean, CubeMinusItselfIsEmpty)
{
    const TriangleMesh cube(its_make_cube(10., 10., 10.));
    EXPECT_TRUE(run(cube, cube, "A_NOT_B").empty());
    EXPECT_TRUE(run(cube, cube, "B_NOT_A").empty());
    const std::vector<TriangleMesh> same = run(cube, cube, "UNION");
    ASSERT_EQ(same.size(), 1u);
    EXPECT_NEAR(volume_of(same), 1000., 1e-3);
}

TEST(MeshBoolean, UnionPlusIntersectionIsTheSumOfBoth)
{
    struct Case
    {
        const char *name;
        TriangleMesh a, b;
    } cases[] = {
        {"shifted cubes", TriangleMesh(its_make_cube(10., 10., 10.)),
         moved(its_make_cube(10., 10., 10.), Vector3f(4.f, 3.f, 2.f))},
        {"cube and sphere", TriangleMesh(its_make_cube(10., 10., 10.)),
         moved(its_make_sphere(6., 0.3), Vector3f(10.f, 5.f, 5.f))},
        {"cylinder through a sphere", TriangleMesh(its_make_sphere(5., 0.25)),
         moved(its_make_cylinder(2., 20., 0.3), Vector3f(0.5f, 0.f, -10.f))},
        {"touching cubes", TriangleMesh(its_make_cube(10., 10., 10.)),
         moved(its_make_cube(10., 10., 10.), Vector3f(10.f, 0.f, 0.f))},
        {"disjoint", TriangleMesh(its_make_cube(1., 1., 1.)),
         moved(its_make_cube(1., 1., 1.), Vector3f(5.f, 0.f, 0.f))},
    };
    for (const Case &c : cases) {
        const double va = double(its_volume(c.a.its)), vb = double(its_volume(c.b.its));
        const std::vector<TriangleMesh> u = run(c.a, c.b, "UNION");
        const std::vector<TriangleMesh> i = run(c.a, c.b, "INTERSECTION");
        const std::vector<TriangleMesh> a_b = run(c.a, c.b, "A_NOT_B");
        const std::vector<TriangleMesh> b_a = run(c.a, c.b, "B_NOT_A");
        const double tolerance = 1e-4 * (va + vb);
        EXPECT_NEAR(volume_of(u) + volume_of(i), va + vb, tolerance) << c.name;
        EXPECT_NEAR(volume_of(a_b) + volume_of(i), va, tolerance) << c.name;
        EXPECT_NEAR(volume_of(b_a) + volume_of(i), vb, tolerance) << c.name;
        for (const std::vector<TriangleMesh> *result : {&u, &i, &a_b, &b_a})
            for (const TriangleMesh &m : *result) {
                EXPECT_TRUE(is_closed(m.its)) << c.name;
                EXPECT_GT(its_volume(m.its), 0.f) << c.name;
            }
    }
}

TEST(MeshBoolean, ShiftedCubesGiveTheBoxOfTheirOverlap)
{
    const TriangleMesh a(its_make_cube(10., 10., 10.));
    const TriangleMesh b = moved(its_make_cube(10., 10., 10.), Vector3f(4.f, 3.f, 2.f));
    const std::vector<TriangleMesh> i = run(a, b, "INTERSECTION");
    ASSERT_EQ(i.size(), 1u);
    EXPECT_NEAR(volume_of(i), 6. * 7. * 8., 1e-3);
    const BoundingBox3d box = i[0].bounding_box();
    EXPECT_TRUE(box.min.isApprox(Vector3d(4., 3., 2.), 1e-6));
    EXPECT_TRUE(box.max.isApprox(Vector3d(10., 10., 10.), 1e-6));
}

TEST(MeshBoolean, InsideOutInputIsTurnedRound)
{
    indexed_triangle_set inverted = its_make_cube(10., 10., 10.);
    its_flip_triangles(inverted);
    const std::vector<TriangleMesh> u =
        run(TriangleMesh(inverted), moved(its_make_cube(10., 10., 10.), Vector3f(5.f, 0.f, 0.f)), "UNION");
    EXPECT_NEAR(volume_of(u), 1500., 1e-3);
}

TEST(MeshBoolean, BadInputsAreRefused)
{
    const TriangleMesh cube(its_make_cube(10., 10., 10.));
    indexed_triangle_set open = its_make_cube(10., 10., 10.);
    open.indices.pop_back();
    std::vector<TriangleMesh> out;
    EXPECT_THROW(mesh_boolean(TriangleMesh(open), cube, out, "UNION"), RuntimeError);
    EXPECT_THROW(mesh_boolean(cube, TriangleMesh(), out, "UNION"), RuntimeError);
    // Two cubes overlapping in one mesh intersect themselves.
    indexed_triangle_set crossing = its_make_cube(10., 10., 10.);
    its_merge(crossing, moved(its_make_cube(10., 10., 10.), Vector3f(5.f, 5.f, 5.f)).its);
    EXPECT_THROW(mesh_boolean(TriangleMesh(crossing), cube, out, "UNION"), RuntimeError);
    EXPECT_TRUE(out.empty());
    EXPECT_THROW(mesh_boolean(cube, cube, out, "XOR"), InvalidArgument);
    try {
        mesh_boolean(TriangleMesh(open), cube, out, "UNION");
    } catch (const RuntimeError &e) {
        EXPECT_STREQ(e.what(), "Mesh boolean failed: the mesh is not closed (mesh A)");
    }
}
