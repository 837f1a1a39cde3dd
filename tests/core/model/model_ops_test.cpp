// Operations of the model as a whole.

#include "model_test_utils.hpp"

#include "core/geometry/Transform.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Numeric.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;
using namespace model_test;

TEST(ModelObjects, DeleteByPointerAndIdentity)
{
    Model m;
    ModelObject *a = add_box_object(m, 1, 1, 1);
    ModelObject *b = add_box_object(m, 1, 1, 1);
    EXPECT_FALSE(m.delete_object(static_cast<ModelObject *>(nullptr)));
    EXPECT_FALSE(m.delete_object_by_id(k_no_object_id));
    EXPECT_FALSE(m.delete_object_by_id(b->id() + 1000));
    EXPECT_EQ(m.objects.size(), 2u);
    EXPECT_TRUE(m.delete_object_by_id(a->id()));
    EXPECT_EQ(m.objects, ModelObjectPtrs{b});
    EXPECT_TRUE(m.delete_object(b));
    EXPECT_TRUE(m.objects.empty());
}

TEST(ModelObjects, AddingWithContentSetsTheExtruderAndTheSource)
{
    Model m;
    ModelObject *o = m.add_object("part", "/x/part.stl", box_mesh(2, 2, 2, Vector3f(4, 4, 4)));
    EXPECT_TRUE(o->config.has("extruder"));
    EXPECT_EQ(o->config.int_value("extruder", -1), 0);
    ASSERT_EQ(o->volumes.size(), 1u);
    const ModelVolume *v = o->volumes[0];
    EXPECT_EQ(v->name, "part");
    EXPECT_EQ(v->source.input_file, "/x/part.stl");
    EXPECT_EQ(v->source.object_idx, 0);
    EXPECT_EQ(v->source.volume_idx, 0);
    EXPECT_TRUE(v->source.mesh_offset.isApprox(Vector3d(5, 5, 5)));
    EXPECT_TRUE(v->mesh().bounding_box().center().isZero(1e-6));

    ModelObject *copy = m.add_object(*o);
    EXPECT_NE(copy->id(), o->id());
    EXPECT_EQ(copy->get_model(), &m);
    EXPECT_EQ(&copy->volumes[0]->mesh(), &v->mesh());
}

TEST(ModelObjects, MaterialsAreSharedByIdAndReplacedByCopies)
{
    Model m;
    ModelMaterial *a = m.add_material("PLA");
    EXPECT_EQ(m.add_material("PLA"), a);
    a->attributes["colour"] = "red";
    Model other;
    ModelMaterial *src = other.add_material("x");
    src->attributes["colour"] = "blue";
    ModelMaterial *b = m.add_material("PLA", *src);
    EXPECT_EQ(b->attributes.at("colour"), "blue");
    EXPECT_EQ(b->id(), src->id());
    EXPECT_EQ(b->get_model(), &m);
    m.delete_material("PLA");
    EXPECT_EQ(m.get_material("PLA"), nullptr);
}

// The instances were cleared before the counts were looked at: a call with
// a count of 0 failed to place anything and left the object without any.
TEST(ModelPlacement, GridWithCountZeroClearedInstances_RejectedFirst)
{
    Model m;
    ModelObject *o = add_box_object(m, 10, 5, 1);
    for (auto counts : {std::pair<size_t, size_t>{0, 3}, {2, 0}}) {
        EXPECT_THROW(m.duplicate_objects_grid(counts.first, counts.second, 1.), InvalidArgument);
        EXPECT_EQ(o->instances.size(), 1u);
    }
    m.duplicate_objects_grid(2, 3, 1.);
    ASSERT_EQ(o->instances.size(), 6u);
    EXPECT_TRUE(o->instances[5]->get_offset().isApprox(Vector3d(11, 12, 0)));

    Model none;
    EXPECT_THROW(none.duplicate_objects_grid(1, 1, 1.), RuntimeError);
    add_box_object(m, 1, 1, 1);
    EXPECT_THROW(m.duplicate_objects_grid(1, 1, 1.), RuntimeError);
}

TEST(ModelPlacement, CenteringAroundAPoint)
{
    Model m;
    ModelObject *o = add_box_object(m, 2, 2, 2);
    EXPECT_TRUE(m.center_instances_around_point(Vector2d(100, 50)));
    EXPECT_TRUE(o->bounding_box_exact().center().head<2>().isApprox(Vector2d(100, 50)));
    // Already there: nothing to do, the caches stay.
    const BoundingBox3d *cached = &o->bounding_box_exact();
    EXPECT_FALSE(m.center_instances_around_point(Vector2d(100.00005, 50)));
    EXPECT_EQ(&o->bounding_box_exact(), cached);
}

TEST(ModelPlacement, DefaultInstancesAndMinZ)
{
    Model m;
    m.add_object("a", "", box_mesh(1, 1, 1));
    ModelObject *b = add_box_object(m, 1, 1, 1, Vector3f(0, 0, -3));
    m.add_default_instances();
    EXPECT_EQ(m.objects[0]->instances.size(), 1u);
    EXPECT_EQ(b->instances.size(), 1u);
    m.adjust_min_z();
    EXPECT_NEAR(b->min_z(), 0., 1e-9);
    // The centred object reached below the bed too.
    EXPECT_NEAR(m.objects[0]->min_z(), 0., 1e-6);

    Model below;
    add_box_object(below, 1, 1, 1, Vector3f(0, 0, -5));
    EXPECT_EQ(below.max_z(), 0.);
}

TEST(ModelHeuristics, MultipartAndUnits)
{
    struct Case
    {
        float bottom;
        bool multipart;
    } cases[] = {{0.00005f, false}, {0.5f, true}};
    for (const Case &c : cases) {
        Model m;
        add_box_object(m, 1, 1, 1);
        add_box_object(m, 1, 1, 1, Vector3f(3, 0, c.bottom));
        EXPECT_EQ(m.looks_like_multipart_object(), c.multipart) << c.bottom;
    }

    Model small;
    ModelObject *o = add_box_object(small, 1.99, 1.99, 1.99);
    EXPECT_TRUE(small.looks_like_imperial_units());
    // A small cut part is excused by a large sibling of the same cut.
    ModelObject *big = add_box_object(small, 3, 3, 3);
    o->cut_id.assign(77, 5, 0);
    big->cut_id.assign(77, 5, 0);
    EXPECT_FALSE(small.looks_like_imperial_units());
    small.convert_from_imperial_units(true);
    EXPECT_TRUE(o->volumes[0]->source.is_converted_from_inches);
    EXPECT_FALSE(big->volumes[0]->source.is_converted_from_inches);

    Model metres;
    add_box_object(metres, 0.1, 0.1, 0.1);
    EXPECT_TRUE(metres.looks_like_saved_in_meters());
    EXPECT_FALSE(small.looks_like_saved_in_meters());
}

TEST(ModelHeuristics, ConvertingMultipartObjectsKeepsEveryVolumeNamedAfterItsObject)
{
    Model m;
    for (const char *n : {"a", "b", "c"}) {
        ModelObject *o = add_box_object(m, 1, 1, 1);
        o->name = n;
        o->input_file = "/d/file.stl";
    }
    m.convert_multipart_object();
    ASSERT_EQ(m.objects.size(), 1u);
    ModelObject *o = m.objects[0];
    EXPECT_EQ(o->name, "file");
    ASSERT_EQ(o->volumes.size(), 3u);
    EXPECT_EQ(o->volumes[0]->name, "a");
    EXPECT_EQ(o->volumes[2]->name, "c");
    EXPECT_TRUE(o->instances.empty());
}

TEST(ModelHeuristics, ZeroVolumeObjectsAreRemoved)
{
    Model m;
    add_box_object(m, 1, 1, 1);
    m.add_object()->add_volume(
        TriangleMesh({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)}, {Vector3i(0, 1, 2)}));
    EXPECT_EQ(m.remove_zero_volume_objects(), 1u);
    EXPECT_EQ(m.objects.size(), 1u);
}

TEST(ModelLists, ComparisonsOfObjectLists)
{
    Model a;
    add_box_object(a, 1, 1, 1);
    Model b(a);
    EXPECT_TRUE(model_object_list_equal(a, b));
    EXPECT_FALSE(model_object_list_extended(a, b));
    add_box_object(b, 1, 1, 1);
    EXPECT_TRUE(model_object_list_extended(a, b));
    EXPECT_FALSE(model_has_multi_part_objects(a));
    EXPECT_FALSE(model_has_advanced_features(a));
    a.objects[0]->config.set("extruder", 2);
    EXPECT_FALSE(model_has_advanced_features(a));
    a.objects[0]->config.set("wall_loops", 3);
    EXPECT_TRUE(model_has_advanced_features(a));
    a.objects[0]->add_volume(box_mesh(1, 1, 1), VolumeKind::ModifierPart);
    EXPECT_TRUE(model_has_multi_part_objects(a));
}

TEST(ModelLists, ExportNameComesFromTheFirstPrintableInstanceInside)
{
    Model m;
    ModelObject *a = add_box_object(m, 1, 1, 1);
    a->name = "a";
    a->input_file = "/d/a.stl";
    ModelObject *b = add_box_object(m, 1, 1, 1);
    b->name = "b";
    b->input_file = "/d/b.stl";
    a->instances[0]->print_volume_state = PrintVolumeState::FullyOutside;
    EXPECT_EQ(m.propose_export_file_name(), "/d/b");
    b->printable = false;
    EXPECT_EQ(m.propose_export_file_name(), "");
}

TEST(ModelLists, PrintVolumeStateOfInstances)
{
    const BuildVolume bed({Vector2d(0, 0), Vector2d(100, 0), Vector2d(100, 100), Vector2d(0, 100)}, 100.);
    struct Case
    {
        const char *what;
        Vector3d offset;
        VolumeKind kind;
        PrintVolumeState expected;
    } cases[] = {
        {"inside", {50, 50, 0}, VolumeKind::NormalPart, PrintVolumeState::Inside},
        {"across the edge", {99, 50, 0}, VolumeKind::NormalPart, PrintVolumeState::PartlyOutside},
        {"beside the bed", {300, 50, 0}, VolumeKind::NormalPart, PrintVolumeState::FullyOutside},
        {"only a modifier", {50, 50, 0}, VolumeKind::ModifierPart, PrintVolumeState::FullyOutside},
    };
    for (const Case &c : cases) {
        Model m;
        ModelObject *o = m.add_object();
        o->add_volume(box_mesh(4, 4, 4), c.kind, true);
        o->add_instance()->set_offset(c.offset + Vector3d(0, 0, 2));
        m.update_print_volume_state(bed);
        EXPECT_EQ(o->instances[0]->print_volume_state, c.expected) << c.what;
    }
}

TEST(ModelObjects, ReleasingHandsOverEveryObjectAndVolume)
{
    Model m;
    ModelObject *a = add_box_object(m, 1, 1, 1);
    ModelVolume *v1 = a->volumes[0];
    ModelVolume *v2 = a->add_volume(box_mesh(1, 1, 1));
    ModelObject *b = add_box_object(m, 1, 1, 1);
    std::vector<ObjectBase *> out;
    m.release_objects(out);
    EXPECT_TRUE(m.objects.empty());
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[1], v1);
    EXPECT_EQ(out[2], v2);
    EXPECT_EQ(out[3], b);
    EXPECT_EQ(a->volume_ids, (std::vector<ObjectID>{v1->id(), v2->id()}));
    EXPECT_TRUE(a->volumes.empty());
    for (ObjectBase *p : out)
        delete p;
}

TEST(ModelPlacement, NewObjectsGoIntoColumnsRightOfWhatWasThere)
{
    Model m;
    ModelObject *old = add_box_object(m, 10, 10, 10);
    old->instances[0]->assemble_initialized = true;
    ModelObject *a = add_box_object(m, 4, 6, 2);
    ModelObject *b = add_box_object(m, 8, 2, 2);
    b->add_instance();
    m.place_new_objects({a, b, a, nullptr});

    auto box_of = [](const ModelObject &o, size_t k) {
        BoundingBox3d bb = o.raw_mesh_bounding_box().transformed(o.instances[k]->assemble_transformation);
        return bb;
    };
    const BoundingBox3d ba = box_of(*a, 0);
    EXPECT_NEAR(ba.min.x(), 20., 1e-9);
    EXPECT_NEAR(ba.center().y(), 5., 1e-9);
    EXPECT_NEAR(ba.min.z(), 0., 1e-9);
    // The second object starts its own column right of the first.
    const BoundingBox3d b0 = box_of(*b, 0), b1 = box_of(*b, 1);
    EXPECT_NEAR(b0.min.x(), 34., 1e-9);
    EXPECT_NEAR(b1.min.x(), 34., 1e-9);
    // Its instances stack along y, 10 apart.
    EXPECT_NEAR(b1.min.y() - b0.max.y(), 10., 1e-9);
    EXPECT_TRUE(a->instances[0]->assemble_initialized);
    // The bed placement is untouched.
    EXPECT_TRUE(a->instances[0]->transformation.matrix().isIdentity());
}

TEST(ModelPlacement, InstancePolygonTransform)
{
    Model m;
    ModelObject *o = add_box_object(m, 1, 1, 1);
    ModelInstance *i = o->instances[0];
    i->transformation =
        Geometry::compose_transform(Vector3d(5, 5, 0), Vector3d(0, 0, PI / 2.), Vector3d(2, 3, 1), Vector3d(1, 1, 1));
    Polygon p({Point(10, 0), Point(0, 10), Point(-10, 0)});
    i->transform_polygon(p);
    EXPECT_EQ(p.points[0], Point(0, 30));
    EXPECT_EQ(p.points[1], Point(-20, 0));
}

TEST(ModelCustomGCode, ModeIsSettledFromTheItemsOnce)
{
    struct Case
    {
        std::vector<std::pair<int, int>> items; // type, extruder
        CustomGCodeMode expected;
    } cases[] = {
        {{}, CustomGCodeMode::SingleExtruder},
        {{{0, 1}, {1, 0}}, CustomGCodeMode::SingleExtruder},
        {{{0, 2}}, CustomGCodeMode::MultiExtruder},
        {{{0, 2}, {2, 1}}, CustomGCodeMode::MultiAsSingle},
    };
    for (const Case &c : cases) {
        CustomGCodeInfo info;
        for (const auto &[type, extruder] : c.items)
            info.gcodes.push_back({1.0, type, extruder, "#FF0000", ""});
        check_custom_gcode_mode(info);
        EXPECT_EQ(info.mode, c.expected) << c.items.size();
    }
    CustomGCodeInfo set;
    set.mode = CustomGCodeMode::MultiExtruder;
    check_custom_gcode_mode(set);
    EXPECT_EQ(set.mode, CustomGCodeMode::MultiExtruder);
}

TEST(ModelCustomGCode, CopiedWithTheModelAndTakenByAMove)
{
    Model m;
    m.plate_custom_gcodes[0].gcodes.push_back({2.5, 0, 2, "#00FF00", ""});
    Model copy(m);
    ASSERT_EQ(copy.plate_custom_gcodes.at(0).gcodes.size(), 1u);
    EXPECT_EQ(copy.plate_custom_gcodes.at(0).gcodes[0].print_z, 2.5);
    Model moved(std::move(m));
    EXPECT_EQ(moved.plate_custom_gcodes.size(), 1u);
    EXPECT_TRUE(m.plate_custom_gcodes.empty()); // NOLINT(bugprone-use-after-move): the moved-from state is checked
}
