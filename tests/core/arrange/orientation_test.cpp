#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/arrange/Orientation.hpp"
#include "core/geometry/Transform.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Lamvex;
using namespace Lamvex::orient;

namespace {

// Within this angle of the expected direction (radians): one degree.
const double k_one_degree = PI / 180.;

TriangleMesh turned(TriangleMesh mesh, const Matrix3d &r)
{
    mesh.transform(r);
    return mesh;
}

// A dome: a sphere whose lower half is pressed flat onto z = 0 (many of its
// faces there lose their area).
TriangleMesh dome(double r)
{
    indexed_triangle_set its = its_make_sphere(r, PI / 16);
    for (Vector3f &v : its.vertices)
        v.z() = std::max(v.z(), 0.f);
    return TriangleMesh(its);
}

Matrix3d random_rotation(std::mt19937 &gen)
{
    std::uniform_real_distribution<double> angle(-PI, PI);
    return Geometry::rotation_matrix(Vector3d(angle(gen), angle(gen), angle(gen)));
}

double angle_between(const Vector3d &a, const Vector3d &b)
{
    return std::acos(std::clamp(a.normalized().dot(b.normalized()), -1., 1.));
}

OrientMesh record(const TriangleMesh &mesh, const std::string &name)
{
    OrientMesh r;
    r.mesh = mesh;
    r.name = name;
    return r;
}

} // namespace

TEST(Orientation, StableShapesStayAndATippedConeTurnsOver)
{
    const TriangleMesh cube(its_make_cube(20, 20, 20));
    const TriangleMesh cone(its_make_cone(15, 30));
    const TriangleMesh tipped = turned(cone, Geometry::rotation_matrix(Vector3d(PI, 0., 0.)));
    OrientMeshList list{record(cube, "cube"), record(cone, "cone"), record(tipped, "tipped")};
    orient_meshes(list, OrientSettings{});
    EXPECT_EQ(list[0].up_direction, Vector3d(0., 0., 1.));
    EXPECT_EQ(list[0].angle, 0.);
    EXPECT_TRUE(list[0].result_rotation.isApprox(Matrix3d::Identity()));
    EXPECT_LT(angle_between(list[1].up_direction, Vector3d(0., 0., 1.)), k_one_degree);
    // The tipped cone's base faces +Z: it must end facing down.
    EXPECT_LT(angle_between(list[2].result_rotation * Vector3d(0., 0., 1.), Vector3d(0., 0., -1.)), k_one_degree);
    EXPECT_NEAR(list[2].angle, PI, 1e-6);
}

TEST(Orientation, SeededTurnsEndWithTheKnownFaceDown)
{
    std::mt19937 gen(17);
    const TriangleMesh box(its_make_cube(40, 30, 8)); // the 40 x 30 faces are the ones to lie on
    const TriangleMesh d = dome(20);
    for (int round = 0; round < 6; ++round) {
        const Matrix3d r = random_rotation(gen);
        OrientMeshList list{record(turned(box, r), "box"), record(turned(d, r), "dome")};
        orient_meshes(list, OrientSettings{});
        // Where the original Z axis ends up after both turns.
        const Vector3d box_z = list[0].result_rotation * r * Vector3d(0., 0., 1.);
        EXPECT_LT(std::min(angle_between(box_z, Vector3d(0, 0, 1)), angle_between(box_z, Vector3d(0, 0, -1))),
                  k_one_degree)
            << round;
        const Vector3d dome_z = list[1].result_rotation * r * Vector3d(0., 0., 1.);
        EXPECT_LT(angle_between(dome_z, Vector3d(0, 0, 1)), k_one_degree) << round;
    }
}

TEST(Orientation, InstanceTurnedToItsBestFace)
{
    std::mt19937 gen(3);
    Model m;
    ModelObject *o = m.add_object("box", "", TriangleMesh(its_make_cube(40, 30, 8)));
    if (o->instances.empty())
        o->add_instance();
    ModelInstance *inst = o->instances.front();
    for (int round = 0; round < 4; ++round) {
        const Vector3d euler = Geometry::euler_xyz_from_rotation(random_rotation(gen));
        Geometry::set_rotation(inst->transformation, euler);
        inst->set_offset(Vector3d(10., 20., 3.));
        orient_instance(inst);
        const Vector3d z = Geometry::transform_rotation_matrix(inst->transformation).linear() * Vector3d(0, 0, 1);
        EXPECT_LT(std::min(angle_between(z, Vector3d(0, 0, 1)), angle_between(z, Vector3d(0, 0, -1))), k_one_degree)
            << round;
        EXPECT_EQ(inst->get_offset(), Vector3d(10., 20., 3.));
    }
}

TEST(Orientation, ObjectTurnedOverAndPutOnTheBed)
{
    Model m;
    TriangleMesh tipped = turned(TriangleMesh(its_make_cone(15, 30)), Geometry::rotation_matrix(Vector3d(PI, 0, 0)));
    ModelObject *o = m.add_object("cone", "", std::move(tipped));
    if (o->instances.empty())
        o->add_instance();
    orient_object(o);
    const BoundingBox3d bb = o->instance_bounding_box(0);
    EXPECT_NEAR(bb.min.z(), 0., 1e-4);
    // The wide base is at the bottom now: the mesh is widest at its lowest.
    const TriangleMesh mesh = o->mesh();
    float widest_low = 0.f;
    for (const Vector3f &v : mesh.its.vertices)
        if (v.z() < float(o->bounding_box_exact().min.z()) + 1.f)
            widest_low = std::max(widest_low, std::hypot(v.x(), v.y()));
    EXPECT_GT(widest_low, 10.f);
}

TEST(Orientation, ParallelAndSequentialAgree)
{
    std::mt19937 gen(9);
    OrientMeshList seq;
    for (int i = 0; i < 6; ++i)
        seq.push_back(record(turned(i % 2 ? TriangleMesh(its_make_cube(30, 20, 5)) : dome(10), random_rotation(gen)),
                             "m" + std::to_string(i)));
    OrientMeshList par = seq;
    OrientSettings s;
    orient_meshes(seq, s);
    s.parallel = true;
    std::vector<int> calls(par.size(), 0);
    orient_meshes(
        par, s, [&calls](int i, const std::string &) { ++calls[size_t(i)]; }, nullptr);
    for (size_t i = 0; i < seq.size(); ++i) {
        EXPECT_EQ(seq[i].up_direction, par[i].up_direction) << i;
        EXPECT_EQ(seq[i].axis, par[i].axis) << i;
        EXPECT_EQ(seq[i].angle, par[i].angle) << i;
        EXPECT_EQ(seq[i].result_rotation, par[i].result_rotation) << i;
        EXPECT_EQ(calls[i], 1);
    }
}

// Faces without an area gave NaN normals and keys; empty and flat meshes had
// no hull.
TEST(Orientation, DegenerateMeshesAreLeftAlone)
{
    indexed_triangle_set flat;
    flat.vertices = {Vector3f(0, 0, 0), Vector3f(10, 0, 0), Vector3f(10, 10, 0), Vector3f(0, 10, 0)};
    flat.indices = {Vector3i(0, 1, 2), Vector3i(0, 2, 3)};
    flat.properties.resize(2);
    indexed_triangle_set with_slivers = its_make_cube(10, 10, 10);
    with_slivers.vertices.emplace_back(5.f, 5.f, 10.f);
    const int k = int(with_slivers.vertices.size()) - 1;
    with_slivers.indices.emplace_back(k, k, k);
    with_slivers.indices.emplace_back(0, 0, 1);
    with_slivers.properties.resize(with_slivers.indices.size());

    OrientMeshList list{record(TriangleMesh(), "empty"), record(TriangleMesh(flat), "flat"),
                        record(TriangleMesh(with_slivers), "slivers")};
    orient_meshes(list, OrientSettings{});
    for (const OrientMesh &r : list) {
        EXPECT_EQ(r.up_direction, Vector3d(0., 0., 1.)) << r.name;
        EXPECT_EQ(r.angle, 0.) << r.name;
        EXPECT_TRUE(r.result_rotation.allFinite()) << r.name;
    }
    Model m;
    ModelObject *o = m.add_object("flat", "", TriangleMesh(flat));
    if (o->instances.empty())
        o->add_instance();
    orient_instance(o->instances.front());
    EXPECT_TRUE(o->instances.front()->transformation.matrix().allFinite());
    orient_object(o);
    EXPECT_TRUE(o->instances.front()->transformation.matrix().allFinite());
}

TEST(Orientation, SettingsAndCosts)
{
    OrientMesh r = record(TriangleMesh(its_make_cube(10, 10, 10)), "c");
    r.overhang_limit_deg = 30.;
    EXPECT_NEAR(MeshOrienter(r, OrientSettings{}).settings().overhang_cos_limit, -0.8660254, 1e-6);
    r.overhang_limit_deg = 60.;
    EXPECT_NEAR(MeshOrienter(r, OrientSettings{}).settings().overhang_cos_limit, -0.5, 1e-6);

    // A needle standing on its tip: almost no bottom, so the penalty applies.
    MeshOrienter needle{TriangleMesh(its_make_cone(0.05, 10))};
    const DirectionCost down = needle.evaluate_direction(Vector3f(0, 0, -1));
    EXPECT_LT(down.bottom, 0.1f);
    EXPECT_GT(down.unprintability, 100.f);
    EXPECT_EQ(down.A_prj, 0.f);

    // A cube's candidates: the axis directions, each once.
    MeshOrienter cube{TriangleMesh(its_make_cube(10, 10, 10))};
    EXPECT_EQ(cube.find_best_direction(), Vector3d(0., 0., 1.));
    EXPECT_EQ(cube.candidates().size(), 18u);
}
