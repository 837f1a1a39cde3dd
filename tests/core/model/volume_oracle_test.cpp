// World volumes of objects measured by CGAL, before and after the operations
// that rebuild meshes: none of them may change what is printed, except the
// unit conversion, which scales the volume by the cube of its factor.

#include "model_test_utils.hpp"

#include "core/geometry/Transform.hpp"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Surface_mesh.h>

#include <gtest/gtest.h>

using namespace Lamvex;
using namespace model_test;

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using SM = CGAL::Surface_mesh<K::Point_3>;

// CGAL's volume of a closed mesh.
double cgal_volume(const indexed_triangle_set &its)
{
    SM sm;
    std::vector<SM::Vertex_index> vs;
    for (const Vector3f &v : its.vertices)
        vs.push_back(sm.add_vertex(K::Point_3(v.x(), v.y(), v.z())));
    for (const Vector3i &f : its.indices)
        sm.add_face(vs[size_t(f[0])], vs[size_t(f[1])], vs[size_t(f[2])]);
    return CGAL::to_double(CGAL::Polygon_mesh_processing::volume(sm));
}

// The volume of every model part of every instance, placed in the world.
double world_volume(const ModelObject &o)
{
    double sum = 0.;
    for (const ModelInstance *i : o.instances)
        for (const ModelVolume *v : o.volumes) {
            if (!v->is_model_part())
                continue;
            indexed_triangle_set its = v->mesh().its;
            its_transform(its, i->transformation * v->get_transformation(), true);
            sum += cgal_volume(its);
        }
    return sum;
}

TriangleMesh sphere(double r, const Vector3f &at)
{
    indexed_triangle_set its = its_make_sphere(r, 0.3);
    for (Vector3f &v : its.vertices)
        v += at;
    return TriangleMesh(std::move(its));
}

} // namespace

TEST(VolumeOracle, BakingARotationKeepsTheVolume)
{
    Model m;
    ModelObject *o = add_box_object(m, 3, 4, 5);
    o->add_volume(sphere(2, Vector3f(6, 0, 0)), true);
    ModelInstance *i = o->instances[0];
    i->transformation = Geometry::compose_transform(Vector3d(10, 10, 10), Vector3d(0.3, 0.2, 0.7),
                                                    Vector3d(1.5, 1.5, 1.5), Vector3d(1, 1, 1));
    const double before = world_volume(*o);
    o->bake_xy_rotation_into_meshes(0);
    EXPECT_NEAR(world_volume(*o), before, before * 1e-5);
    EXPECT_TRUE(o->instances[0]->get_rotation().isZero(1e-9));
}

TEST(VolumeOracle, SplittingAndMergingKeepTheVolume)
{
    Model m;
    ModelObject *o = m.add_object();
    TriangleMesh shells = box_mesh(2, 3, 4);
    shells.merge(sphere(3, Vector3f(20, 0, 0)));
    shells.merge(box_mesh(1, 1, 1, Vector3f(-10, 0, 0)));
    o->add_volume(shells, true);
    o->add_instance()->set_offset(Vector3d(5, 5, 0));
    const double before = world_volume(*o);

    ModelObjectPtrs parts;
    o->split(&parts);
    ASSERT_EQ(parts.size(), 3u);
    double sum = 0.;
    for (const ModelObject *p : parts)
        sum += world_volume(*p);
    EXPECT_NEAR(sum, before, before * 1e-6);

    // Merging every volume of a multi-volume object keeps the mesh volume.
    ModelObject *multi = m.add_object();
    multi->add_volume(box_mesh(2, 2, 2));
    multi->add_volume(sphere(1, Vector3f(10, 0, 0)))->set_offset(Vector3d(10, 0, 0));
    multi->add_instance();
    const double multi_before = world_volume(*multi);
    ModelObjectPtrs merged = multi->merge_volumes({0, 1});
    ASSERT_EQ(merged.size(), 1u);
    // The new object keeps the instances of its source.
    std::unique_ptr<ModelObject> u(merged[0]);
    EXPECT_NEAR(world_volume(*u), multi_before, multi_before * 1e-6);
}

TEST(VolumeOracle, MergingAnObjectKeepsTheVolumeOfItsParts)
{
    Model m;
    ModelObject *o = m.add_object();
    o->add_volume(box_mesh(2, 3, 4), false);
    o->add_volume(sphere(2, Vector3f(10, 0, 0)), false);
    o->add_volume(box_mesh(1, 1, 1, Vector3f(-5, 0, 0)), VolumeKind::ModifierPart, false);
    o->add_instance()->set_offset(Vector3d(3, 4, 5));
    const double parts = world_volume(*o);
    const double modifier = 1.;
    o->merge();
    ASSERT_EQ(o->volumes.size(), 1u);
    // Every volume's mesh goes in, the modifier's too, as one model part.
    EXPECT_NEAR(world_volume(*o), parts + modifier, (parts + modifier) * 1e-6);
}

TEST(VolumeOracle, UnitConversionScalesTheVolumeByTheCubeOfItsFactor)
{
    for (UnitConversion c :
         {UnitConversion::FromInches, UnitConversion::ToInches, UnitConversion::FromMeters, UnitConversion::ToMeters}) {
        Model m;
        ModelObject *o = m.add_object();
        o->add_volume(sphere(4, Vector3f(0, 0, 0)));
        o->add_instance();
        const double before = world_volume(*o);
        ModelObjectPtrs out;
        o->convert_units(out, c, {});
        std::unique_ptr<ModelObject> n(out[0]);
        const double f = unit_conversion_factor(c);
        EXPECT_NEAR(world_volume(*n) / (before * f * f * f), 1., 1e-5) << int(c);
    }
}
