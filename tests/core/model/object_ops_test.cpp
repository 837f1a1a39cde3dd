// Operations of objects on their volumes and instances, their geometry
// caches and their placement.

#include "model_test_utils.hpp"

#include "core/geometry/Transform.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <sstream>
#include <thread>

using namespace Lamvex;
using namespace model_test;

namespace {

// The world positions of every vertex of every model part of every instance.
std::vector<Vector3d> world_vertices(const ModelObject &o)
{
    std::vector<Vector3d> out;
    for (const ModelInstance *i : o.instances)
        for (const ModelVolume *v : o.volumes)
            for (const Vector3f &p : v->mesh().its.vertices)
                out.push_back(i->transformation * v->get_transformation() * p.cast<double>());
    return out;
}

void expect_near(const std::vector<Vector3d> &a, const std::vector<Vector3d> &b, double tol)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_LT((a[i] - b[i]).norm(), tol) << "vertex " << i;
}

} // namespace

TEST(ObjectVolumes, DeletingDownToOneVolumeFoldsItsPlacementIntoTheInstances)
{
    Model m;
    ModelObject *o = add_box_object(m, 4, 4, 4);
    ModelVolume *second = o->add_volume(box_mesh(2, 3, 4), true);
    second->set_transformation(
        Geometry::compose_transform(Vector3d(5, 6, 7), Vector3d(0.3, 0, 0.5), Vector3d(1, 2, 1), Vector3d(1, 1, 1)));
    o->instances[0]->set_offset(Vector3d(10, 0, 0));
    o->add_instance()->set_offset(Vector3d(-10, 0, 0));

    // World vertices of the second volume alone, before.
    const ObjectID id = second->id(), config_id = second->config.id(), paint_id = second->paint_seam.id();
    std::vector<Vector3d> before;
    for (const ModelInstance *i : o->instances)
        for (const Vector3f &p : second->mesh().its.vertices)
            before.push_back(i->transformation * second->get_transformation() * p.cast<double>());

    o->delete_volume(0);
    ASSERT_EQ(o->volumes.size(), 1u);
    EXPECT_TRUE(o->volumes[0]->get_transformation().matrix().isIdentity());
    EXPECT_NE(o->volumes[0]->id(), id);
    EXPECT_NE(o->volumes[0]->config.id(), config_id);
    EXPECT_NE(o->volumes[0]->paint_seam.id(), paint_id);
    expect_near(world_vertices(*o), before, 1e-9);
}

TEST(ObjectVolumes, BadIndicesAreRejectedAndChangeNothing)
{
    Model m;
    ModelObject *o = add_box_object(m, 1, 1, 1);
    o->add_volume(box_mesh(1, 1, 1));
    const ObjectID first = o->volumes[0]->id();
    EXPECT_THROW(o->delete_volume(2), OutOfRange);
    EXPECT_THROW(o->delete_instance(1), OutOfRange);
    EXPECT_THROW(o->get_repaired_errors_count(5), OutOfRange);
    EXPECT_THROW(o->translate_instance(3, Vector3d(1, 0, 0)), OutOfRange);
    EXPECT_THROW(o->instance_bounding_box(1), OutOfRange);
    EXPECT_THROW(m.delete_object(1), OutOfRange);
    EXPECT_EQ(o->volumes.size(), 2u);
    EXPECT_EQ(o->volumes[0]->id(), first);
    EXPECT_EQ(o->instances.size(), 1u);
    EXPECT_EQ(m.objects.size(), 1u);
    o->clear_instances();
    EXPECT_THROW(o->delete_last_instance(), LogicError);
    EXPECT_THROW(o->merge_volumes({0, 7}), OutOfRange);
    EXPECT_EQ(o->volumes.size(), 2u);
}

TEST(ObjectVolumes, SortKeepsEqualKindsInOrder)
{
    struct Case
    {
        bool full;
        std::vector<int> expected;
    } cases[] = {{false, {2, 0, 1, 3, 4}}, {true, {0, 1, 2, 3, 4}}};
    for (const Case &c : cases) {
        Model m;
        ModelObject *o = m.add_object();
        for (int k : {2, 0, 4, 1, 3})
            o->add_volume(box_mesh(1, 1, 1), VolumeKind(k), false);
        o->sort_volumes(c.full);
        std::vector<int> kinds;
        for (const ModelVolume *v : o->volumes)
            kinds.push_back(int(v->type()));
        EXPECT_EQ(kinds, c.expected) << "full sort " << c.full;
    }
    // Equal kinds keep their order.
    Model m;
    ModelObject *o = m.add_object();
    ModelVolume *a = o->add_volume(box_mesh(1, 1, 1), VolumeKind::SupportBlocker, false);
    ModelVolume *b = o->add_volume(box_mesh(1, 1, 1), VolumeKind::NormalPart, false);
    ModelVolume *c = o->add_volume(box_mesh(1, 1, 1), VolumeKind::SupportBlocker, false);
    o->sort_volumes(true);
    EXPECT_EQ(o->volumes, (ModelVolumePtrs{b, a, c}));
}

TEST(ObjectVolumes, QueriesOverVolumes)
{
    Model m;
    ModelObject *o = m.add_object();
    o->add_volume(box_mesh(1, 1, 1));
    o->add_volume(box_mesh(1, 1, 1))->set_material_id("PLA");
    o->add_volume(box_mesh(1, 1, 1), VolumeKind::ModifierPart);
    EXPECT_EQ(o->materials_count(), 2u);
    EXPECT_EQ(o->parts_count(), 2u);
    EXPECT_EQ(o->facets_count(), 24u);
    EXPECT_NE(m.get_material("PLA"), nullptr);
    EXPECT_EQ(ModelVolume::type_from_string("support_enforcer"), VolumeKind::SupportEnforcer);
    EXPECT_EQ(ModelVolume::type_from_string("Support_Blocker"), VolumeKind::NormalPart);
    EXPECT_EQ(ModelVolume::type_to_string(VolumeKind(7)), "normal_part");
    EXPECT_EQ(ModelVolume::type_to_string(VolumeKind::ModifierPart), "modifier_part");
}

TEST(ObjectVolumes, ExtruderOfAVolumeFallsBackToItsObject)
{
    Model m;
    ModelObject *o = add_box_object(m, 1, 1, 1);
    ModelVolume *v = o->volumes[0];
    EXPECT_EQ(v->extruder_id(), 0);
    EXPECT_EQ(v->get_painted_extruders(), std::vector<int>{1});
    o->config.set("extruder", 3);
    v->config.set("extruder", 0);
    EXPECT_EQ(v->extruder_id(), 3);
    v->config.set("extruder", 2);
    EXPECT_EQ(v->extruder_id(), 2);
    v->set_type(VolumeKind::SupportEnforcer);
    EXPECT_TRUE(v->get_painted_extruders().empty());
}

TEST(ObjectVolumes, ExportFileName)
{
    struct Case
    {
        const char *name, *input, *expected;
    } cases[] = {
        {"", "/in/file.stl", "/in/file.stl"},
        {"part", "", "part"},
        {"sub/part", "/in/file.stl", "sub/part"},
        {"part", "/in/file.stl", "/in/part"},
    };
    for (const Case &c : cases) {
        Model m;
        ModelObject *o = m.add_object();
        o->name = c.name;
        o->input_file = c.input;
        EXPECT_EQ(o->get_export_filename(), c.expected) << c.name << " / " << c.input;
    }
}

TEST(ObjectGeometry, BoxesAreCachedShiftedByTranslateAndRenewedByInvalidation)
{
    Model m;
    ModelObject *o = add_box_object(m, 2, 4, 6);
    o->instances[0]->set_offset(Vector3d(10, 0, 0));
    const BoundingBox3d exact = o->bounding_box_exact();
    EXPECT_TRUE(exact.min.isApprox(Vector3d(10, 0, 0)));
    EXPECT_TRUE(exact.max.isApprox(Vector3d(12, 4, 6)));
    EXPECT_EQ(o->bounding_box_approx(), exact);
    const BoundingBox3d raw_mesh = o->raw_mesh_bounding_box();

    o->translate(1, 2, 3);
    EXPECT_TRUE(o->bounding_box_exact().min.isApprox(Vector3d(11, 2, 3)));
    EXPECT_TRUE(o->bounding_box_approx().max.isApprox(Vector3d(13, 6, 9)));
    // The raw mesh box is not shifted: it is stale until invalidated.
    EXPECT_EQ(o->raw_mesh_bounding_box(), raw_mesh);
    o->invalidate_bounding_box();
    EXPECT_TRUE(o->raw_mesh_bounding_box().min.isApprox(Vector3d(1, 2, 3)));

    // A volume added without centring leaves the caches as they were.
    const BoundingBox3d cached = o->bounding_box_exact();
    o->add_volume(box_mesh(50, 50, 50), false);
    EXPECT_EQ(o->bounding_box_exact(), cached);
    o->add_volume(box_mesh(50, 50, 50), true);
    EXPECT_NE(o->bounding_box_exact(), cached);
}

// The raw box of an object without instances was an error only once: the
// second call returned an empty box as if it were real.
TEST(ObjectGeometry, RawBoxWithoutInstancesFailedOnlyOnce_FailsEveryTime)
{
    Model m;
    ModelObject *o = m.add_object();
    o->add_volume(box_mesh(1, 1, 1));
    for (int i = 0; i < 3; ++i)
        EXPECT_THROW(o->raw_bounding_box(), InvalidArgument) << "call " << i;
    o->add_instance();
    EXPECT_TRUE(o->raw_bounding_box().defined);
}

TEST(ObjectGeometry, EnsureOnBed)
{
    struct Case
    {
        const char *what;
        int parts;
        double bottom, height;
        bool allow_negative;
        double lift;
    } cases[] = {
        {"lifted to the bed", 1, 5, 2, false, -5},
        {"pulled up from below", 1, -3, 2, false, 3},
        {"slightly below, one part", 1, -0.0005, 2, true, 0.0005},
        {"partly below, one part", 1, -5, 15, true, 0},
        {"wholly below, one part", 1, -5, 4, true, 5},
        {"two parts just above the bed", 2, -1, 1.01, true, 0.04},
        {"two parts well above", 2, -1, 2, true, 0},
    };
    for (const Case &c : cases) {
        Model m;
        ModelObject *o = m.add_object();
        for (int p = 0; p < c.parts; ++p)
            o->add_volume(box_mesh(1, 1, c.height, Vector3f(float(2 * p), 0.f, float(c.bottom))), false);
        o->add_instance();
        o->ensure_on_bed(c.allow_negative);
        EXPECT_NEAR(o->instances[0]->get_offset().z(), c.lift, 1e-6) << c.what;
    }
}

// Without a model part the z range stays at its start values and the object
// was moved by about 1.8e308.
TEST(ObjectGeometry, EnsureOnBedWithoutModelPartMovedFar_MovesNothing)
{
    for (bool allow_negative : {false, true}) {
        Model m;
        ModelObject *o = m.add_object();
        o->add_volume(box_mesh(1, 1, 1), VolumeKind::ModifierPart, false);
        o->add_instance();
        o->ensure_on_bed(allow_negative);
        EXPECT_EQ(o->instances[0]->get_offset(), Vector3d::Zero()) << allow_negative;
    }
    Model empty_model;
    empty_model.add_object()->add_instance();
    empty_model.adjust_min_z();
    EXPECT_EQ(empty_model.max_z(), 0.);
}

TEST(ObjectGeometry, ScaleToFit)
{
    Model m;
    ModelObject *o = add_box_object(m, 50, 20, 10);
    o->scale_to_fit(Vector3d(100, 100, 100));
    EXPECT_TRUE(o->volumes[0]->get_transformation().linear().isApprox(2. * Matrix3d::Identity()));
}

// A flat object has no extent in z: its factor was size / 0 = infinity and
// scaled the object without bound.
TEST(ObjectGeometry, ScaleToFitOfAFlatObjectScaledWithoutBound_SkipsTheFlatAxis)
{
    Model m;
    ModelObject *o = m.add_object();
    // One triangle in the plane z = 0.
    o->add_volume(TriangleMesh({Vector3f(0, 0, 0), Vector3f(10, 0, 0), Vector3f(0, 5, 0)}, {Vector3i(0, 1, 2)}), false);
    o->add_instance();
    o->scale_to_fit(Vector3d(20, 20, 20));
    const Vector3d f = Geometry::transform_scaling_factors(o->volumes[0]->get_transformation());
    EXPECT_NEAR(f.x(), 2., 1e-12);
    EXPECT_NEAR(f.z(), 2., 1e-12);
    // With no extent at all nothing is scaled.
    Model m2;
    ModelObject *point = m2.add_object();
    point->add_volume(TriangleMesh({Vector3f(1, 1, 1), Vector3f(1, 1, 1), Vector3f(1, 1, 1)}, {Vector3i(0, 1, 2)}),
                      false);
    point->add_instance();
    point->scale_to_fit(Vector3d(20, 20, 20));
    EXPECT_TRUE(point->volumes[0]->get_transformation().matrix().isIdentity());
}

TEST(ObjectGeometry, CenterAroundOriginRecordsTheShift)
{
    Model m;
    ModelObject *o = add_box_object(m, 2, 2, 2, Vector3f(10, 20, 30));
    o->center_around_origin(false);
    EXPECT_TRUE(o->origin_translation.isApprox(Vector3d(-11, -21, -31)));
    o->invalidate_bounding_box();
    EXPECT_TRUE(o->raw_mesh_bounding_box().center().isZero(1e-9));
}

TEST(ObjectGeometry, InstanceHeightsAndRawTriangleSet)
{
    Model m;
    ModelObject *o = add_box_object(m, 1, 1, 1);
    o->add_volume(box_mesh(1, 1, 3, Vector3f(2, 0, -1)), false);
    o->instances[0]->set_offset(Vector3d(0, 0, 5));
    EXPECT_NEAR(o->get_instance_min_z(0), 4., 1e-6);
    EXPECT_NEAR(o->get_instance_max_z(0), 7., 1e-6);
    const indexed_triangle_set its = o->raw_indexed_triangle_set();
    EXPECT_EQ(its.vertices.size(), 16u);
    for (size_t f = 12; f < its.indices.size(); ++f)
        for (int k = 0; k < 3; ++k)
            EXPECT_GE(its.indices[f][k], 8);

    Model m2;
    ModelObject *bare = m2.add_object();
    bare->add_instance()->set_offset(Vector3d(0, 0, 2.5));
    EXPECT_EQ(bare->get_instance_min_z(0), 2.5);
}

TEST(ObjectGeometry, BakingARightAngleRotationChangesNothing)
{
    Model m;
    ModelObject *o = add_box_object(m, 1, 2, 3);
    Geometry::set_rotation(o->instances[0]->transformation, Vector3d(0, PI / 2., PI));
    const Affine3d before = o->instances[0]->transformation;
    const TriangleMesh *mesh = &o->volumes[0]->mesh();
    o->bake_xy_rotation_into_meshes(0);
    EXPECT_EQ(o->instances[0]->transformation.matrix(), before.matrix());
    EXPECT_EQ(&o->volumes[0]->mesh(), mesh);
}

TEST(ObjectGeometry, BakingARotationKeepsTheWorldGeometry)
{
    Model m;
    ModelObject *o = add_box_object(m, 1, 2, 3);
    o->add_volume(box_mesh(1, 1, 1), true)->set_offset(Vector3d(3, 0, 0));
    Geometry::set_rotation(o->instances[0]->transformation, Vector3d(0.2, 0., 0.3));
    o->instances[0]->set_offset(Vector3d(5, 5, 5));
    ModelInstance *second = o->add_instance();
    Geometry::set_rotation(second->transformation, Vector3d(0.2, 0., 0.8));
    const std::vector<Vector3d> before = world_vertices(*o);
    o->bake_xy_rotation_into_meshes(0);
    EXPECT_TRUE(o->instances[0]->get_rotation().isZero(1e-9));
    EXPECT_NEAR(second->get_rotation().z(), 0.5, 1e-9);
    EXPECT_NEAR(second->get_rotation().x(), 0., 1e-9);
    const std::vector<Vector3d> after = world_vertices(*o);
    // The first instance keeps its world geometry exactly (up to floats).
    std::vector<Vector3d> first_before(before.begin(), before.begin() + ptrdiff_t(before.size() / 2));
    std::vector<Vector3d> first_after(after.begin(), after.begin() + ptrdiff_t(after.size() / 2));
    expect_near(first_after, first_before, 1e-5);
}

TEST(ObjectComparisons, VolumeListAndPaintingChanges)
{
    Model m;
    ModelObject *a = add_box_object(m, 1, 1, 1);
    a->add_volume(box_mesh(1, 1, 1), VolumeKind::ModifierPart);
    Model copy(m);
    ModelObject *b = copy.objects[0];
    EXPECT_FALSE(model_volume_list_changed(*a, *b, VolumeKind::ModifierPart));
    b->add_volume(box_mesh(1, 1, 1), VolumeKind::ModifierPart);
    EXPECT_TRUE(model_volume_list_changed(*a, *b, VolumeKind::ModifierPart));
    EXPECT_FALSE(model_volume_list_changed(*a, *b, VolumeKind::NormalPart));
    b->volumes[1]->translate(Vector3d(1e-3, 0, 0));
    EXPECT_TRUE(model_volume_list_changed(*a, *b, {VolumeKind::ModifierPart, VolumeKind::NegativePart}));

    EXPECT_FALSE(model_custom_seam_data_changed(*a, *b));
    // A different number of model parts alone is not a painting change.
    b->add_volume(box_mesh(1, 1, 1));
    EXPECT_FALSE(model_custom_seam_data_changed(*a, *b));
    PaintingData d;
    d.split_roots.push_back({0, 1});
    b->volumes[0]->paint_seam.set(d);
    EXPECT_TRUE(model_custom_seam_data_changed(*a, *b));
    EXPECT_FALSE(model_custom_supports_data_changed(*a, *b));

    a->brim_points = {{Vector3f(1, 2, 3), 0.5f}};
    b->brim_points = {{Vector3f(1, 2, 3), 0.50005f}};
    EXPECT_FALSE(model_brim_points_data_changed(*a, *b));
    b->brim_points[0].position.z() = 3.0001f;
    EXPECT_TRUE(model_brim_points_data_changed(*a, *b));
    b->brim_points.clear();
    EXPECT_TRUE(model_brim_points_data_changed(*a, *b));
}

TEST(ObjectSplit, VolumeSplitNamesAdjacentPartsAndSetsTheirExtruder)
{
    Model m;
    ModelObject *o = m.add_object();
    TriangleMesh shells = box_mesh(1, 1, 1);
    shells.merge(box_mesh(1, 1, 1, Vector3f(5, 0, 0)));
    shells.merge(box_mesh(1, 1, 1, Vector3f(10, 0, 0)));
    ModelVolume *v = o->add_volume(shells, true);
    v->name = "v";
    o->add_volume(box_mesh(1, 1, 1), VolumeKind::ModifierPart);
    o->add_instance();
    EXPECT_EQ(v->split(), 3u);
    ASSERT_EQ(o->volumes.size(), 4u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(o->volumes[size_t(k)]->name, "v_" + std::to_string(k + 1));
        EXPECT_TRUE(o->volumes[size_t(k)]->config.has("extruder"));
    }
    EXPECT_TRUE(o->volumes[3]->is_modifier());
    EXPECT_TRUE(o->bounding_box_exact().min.isApprox(Vector3d(0, 0, 0), 1e-6));
    EXPECT_NEAR(o->bounding_box_exact().max.x(), 11., 1e-6);
    // A connected mesh stays as it was.
    EXPECT_EQ(o->volumes[0]->split(), 1u);
    EXPECT_EQ(o->volumes.size(), 4u);
}

TEST(ObjectSplit, ShellsBecomeObjectsAndModifiersFollowTheirPart)
{
    Model m;
    ModelObject *o = m.add_object();
    o->name = "obj";
    TriangleMesh shells = box_mesh(2, 2, 2);
    shells.merge(box_mesh(2, 2, 2, Vector3f(10, 0, 0)));
    // A sliver of one facet is dropped.
    shells.merge(TriangleMesh({Vector3f(20, 0, 0), Vector3f(21, 0, 0), Vector3f(20, 1, 0)}, {Vector3i(0, 1, 2)}));
    o->add_volume(shells, false);
    ModelVolume *modifier =
        o->add_volume(box_mesh(1, 1, 1, Vector3f(10.5f, 0.5f, 0.5f)), VolumeKind::ModifierPart, false);
    const ObjectID modifier_id = modifier->id();
    o->add_instance()->set_offset(Vector3d(100, 0, 0));
    ModelObjectPtrs out;
    o->split(&out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(m.objects.size(), 3u);
    EXPECT_EQ(out[0]->name, "obj_1");
    EXPECT_EQ(out[1]->name, "obj_2");
    ASSERT_EQ(out[1]->volumes.size(), 2u);
    EXPECT_EQ(out[1]->volumes[1]->id(), modifier_id);
    EXPECT_EQ(out[0]->volumes.size(), 1u);
    // Same place in world coordinates as before the split.
    const ModelObject *p = out[1];
    const Vector3d world = p->instances[0]->transformation * p->volumes[1]->get_transformation() *
                           p->volumes[1]->mesh().bounding_box().min;
    EXPECT_TRUE(world.isApprox(Vector3d(110.5, 0.5, 0.5), 1e-6)) << world.transpose();
    EXPECT_TRUE(p->bounding_box_exact().min.isApprox(Vector3d(110, 0, 0), 1e-6));
}

TEST(ObjectSplit, MergeVolumesTakesTheLastListedNameAndKeepsOthers)
{
    Model m;
    ModelObject *o = m.add_object();
    for (const char *n : {"a", "b", "c"})
        o->add_volume(box_mesh(1, 1, 1))->name = n;
    o->volumes[1]->set_offset(Vector3d(3, 0, 0));
    ModelObjectPtrs out = o->merge_volumes({1, 0});
    ASSERT_EQ(out.size(), 1u);
    std::unique_ptr<ModelObject> u(out[0]);
    ASSERT_EQ(u->volumes.size(), 2u);
    EXPECT_EQ(u->volumes[0]->name, "b_merged");
    EXPECT_EQ(u->volumes[1]->name, "c");
    EXPECT_EQ(u->volumes[1]->id(), o->volumes[2]->id());
    EXPECT_EQ(u->get_model(), nullptr);
}

TEST(ObjectSplit, ConvertUnitsScalesOnlyTheListedVolumes)
{
    Model m;
    ModelObject *o = m.add_object();
    o->add_volume(box_mesh(1, 1, 1));
    o->add_volume(box_mesh(1, 1, 1))->set_offset(Vector3d(2, 0, 0));
    ModelObjectPtrs out;
    o->convert_units(out, UnitConversion::FromInches, {1});
    ASSERT_EQ(out.size(), 1u);
    std::unique_ptr<ModelObject> n(out[0]);
    ASSERT_EQ(n->volumes.size(), 2u);
    EXPECT_FALSE(n->volumes[0]->source.is_converted_from_inches);
    EXPECT_TRUE(n->volumes[1]->source.is_converted_from_inches);
    EXPECT_EQ(n->volumes[1]->source.volume_idx, 1);
    EXPECT_NEAR(n->volumes[1]->mesh().bounding_box().size().x(), 25.4, 1e-4);
    EXPECT_NEAR(n->volumes[1]->get_offset().x(), 50.8, 1e-4);
    EXPECT_NEAR(n->volumes[0]->mesh().bounding_box().size().x(), 1., 1e-6);
}

TEST(ObjectGeometry, PrintInfoOfASoundObject)
{
    Model m;
    ModelObject *o = add_box_object(m, 2, 3, 4);
    o->input_file = "/some/dir/box.stl";
    std::ostringstream out;
    o->print_info(out);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("[box.stl]\n", 0), 0u) << text;
    EXPECT_NE(text.find("size_y = 3.000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("number_of_facets = 12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("manifold = yes\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("open_edges"), std::string::npos) << text;
    EXPECT_EQ(text.find("edges_fixed"), std::string::npos) << text;
    EXPECT_NE(text.find("number_of_parts =  1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("volume = 24.000000\n"), std::string::npos) << text;
}

TEST(ObjectVolumes, PaintedExtrudersFromTheStoredRecord)
{
    Model m;
    ModelObject *o = add_box_object(m, 1, 1, 1);
    ModelVolume *v = o->volumes[0];
    v->config.set("extruder", 4);
    // Every facet painted with filament 2 or 3.
    for (int f = 0; f < 12; ++f)
        v->paint_color.set_triangle_from_string(f, f % 2 == 0 ? "8" : "0C");
    EXPECT_EQ(v->get_painted_extruders(), (std::vector<int>{2, 3}));
    // One facet left out prints with the volume's own filament.
    FacetsAnnotation partial;
    for (int f = 0; f < 11; ++f)
        partial.set_triangle_from_string(f, "8");
    v->paint_color.set(partial.data());
    EXPECT_EQ(v->get_painted_extruders(), (std::vector<int>{2, 4}));
    // Reset: nothing painted, whatever the stale flags say.
    v->paint_color.reset();
    EXPECT_EQ(v->get_painted_extruders(), std::vector<int>{4});
}

TEST(VolumeHull, FollowsTheMeshWhileACopyKeepsTheOldOne)
{
    Model m;
    ModelObject *o = add_box_object(m, 2, 2, 2);
    ModelVolume *v = o->volumes[0];
    const std::shared_ptr<const TriangleMesh> first = v->get_convex_hull();
    ASSERT_TRUE(first);
    ModelVolume *copy = o->add_volume(*v);
    EXPECT_EQ(copy->get_convex_hull(), first);

    v->transform_this_mesh(Matrix3d(Eigen::Scaling(2., 3., 4.)), false);
    const BoundingBox3d scaled = v->get_convex_hull()->bounding_box();
    EXPECT_NEAR((scaled.max - Vector3d(4, 6, 8)).norm(), 0., 1e-6);
    EXPECT_EQ(copy->get_convex_hull(), first);

    v->center_geometry_after_creation();
    const BoundingBox3d centred = v->get_convex_hull()->bounding_box();
    EXPECT_NEAR((centred.center()).norm(), 0., 1e-6);
    EXPECT_NEAR((centred.max - Vector3d(2, 3, 4)).norm(), 0., 1e-6);
}

TEST(VolumeHull, ManyThreadsAskingAtOnceGetOneHull)
{
    Model m;
    ModelObject *o = add_box_object(m, 1, 1, 1);
    const ModelVolume *v = o->volumes[0];
    constexpr size_t thread_count = 8;
    std::vector<const TriangleMesh *> seen(thread_count, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < thread_count; ++i)
        threads.emplace_back([&seen, v, i] { seen[i] = v->get_convex_hull().get(); });
    for (std::thread &t : threads)
        t.join();
    for (const TriangleMesh *hull : seen)
        EXPECT_EQ(hull, seen.front());
    EXPECT_NE(seen.front(), nullptr);
}

TEST(ObjectGeometry, InstanceMaxZOfAVolumeSharingAMesh_CountsIt)
{
    Model m;
    ModelObject *o = add_box_object(m, 1, 1, 1);
    ModelVolume *shared = o->add_volume_with_shared_mesh(*o->volumes[0]);
    shared->set_offset(Vector3d(0, 0, 5));
    EXPECT_NEAR(o->get_instance_max_z(0), 6., 1e-6);

    // A single facet has no hull: its own vertices count.
    indexed_triangle_set facet;
    facet.vertices = {Vector3f(0, 0, 0), Vector3f(1, 0, 9), Vector3f(0, 1, 0)};
    facet.indices = {Vector3i(0, 1, 2)};
    ModelVolume *flat = o->add_volume(TriangleMesh(std::move(facet)), false);
    EXPECT_FALSE(flat->get_convex_hull());
    EXPECT_NEAR(o->get_instance_max_z(0), 9., 1e-6);
}

TEST(ObjectOps, MakeBooleanReplacesTheOnlyVolume)
{
    Model model;
    ModelObject *a = add_box_object(model, 10., 10., 10.);
    a->name = "a";
    ModelObject *b = add_box_object(model, 10., 10., 10.);
    b->instances[0]->set_offset(Vector3d(5., 0., 0.));
    ASSERT_TRUE(a->make_boolean(*b, "A_NOT_B"));
    ASSERT_EQ(a->volumes.size(), 1u);
    EXPECT_EQ(a->volumes[0]->name, "a_1");
    EXPECT_NEAR(double(its_volume(a->volumes[0]->mesh().its)), 500., 1e-3);

    // Nothing left: the object ends without volumes.
    ModelObject *c = add_box_object(model, 1., 1., 1.);
    ASSERT_TRUE(c->make_boolean(*c, "A_NOT_B"));
    EXPECT_TRUE(c->volumes.empty());

    // Two volumes: refused, nothing changed.
    a->add_volume(TriangleMesh(its_make_cube(1., 1., 1.)));
    EXPECT_FALSE(a->make_boolean(*b, "UNION"));
    EXPECT_EQ(a->volumes.size(), 2u);
}
