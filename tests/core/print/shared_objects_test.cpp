#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PrintTestSupport.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintApply.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {

constexpr double cube_mm = 8.;
constexpr size_t stub_layers = 4;

// Copies of one cube (sharing its mesh) placed along X, applied with the full
// defaults and processed by a stub slicer that counts its calls.
struct CopiesPrint
{
    Model model;
    DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    Print print;
    int slices = 0;

    explicit CopiesPrint(size_t copies, const std::function<void(Model &)> &edit = {})
    {
        ModelObject *first = model.add_object("cube", "", TriangleMesh(its_make_cube(cube_mm, cube_mm, cube_mm)));
        if (first->instances.empty())
            first->add_instance();
        first->instances.front()->set_offset(Vector3d(40., 50., 0.));
        for (size_t i = 1; i < copies; ++i) {
            ModelObject *copy = model.add_object(*first);
            copy->instances.front()->set_offset(Vector3d(40. + 20. * double(i), 50., 0.));
        }
        if (edit)
            edit(model);
        ObjectStepFunctions f;
        f.slice = [this](PrintObject &object) {
            ++slices;
            return layers_from_stack(object, box_stack(stub_layers, rectangle_mm(-4, -4, 4, 4)));
        };
        f.make_perimeters = test_walls;
        f.make_fills = [](Layer &) {};
        print.set_object_step_functions(std::move(f));
        apply_model_to_print(print, model, config);
    }

    const PrintObject &object(size_t i) const { return *print.get_object(i); }
};

PaintingData some_painting()
{
    PaintingData data;
    data.split_roots.push_back({0, 0});
    data.bits = {true, false, false, false};
    data.states_present.set(1);
    return data;
}

} // namespace

TEST(SharedObjects, IdenticalCopiesSliceOnceAndShowTheSameLayers)
{
    CopiesPrint p(3);
    ASSERT_EQ(p.print.num_objects(), 3u);
    p.print.process();
    EXPECT_EQ(p.slices, 1);
    const PrintObject &a = p.object(0);
    EXPECT_EQ(a.shared_object(), nullptr);
    // Links are never chained: both copies point at the first object.
    for (size_t i = 1; i < 3; ++i) {
        const PrintObject &b = p.object(i);
        EXPECT_EQ(b.shared_object(), &a) << i;
        ASSERT_EQ(b.layer_count(), a.layer_count());
        for (size_t k = 0; k < a.layer_count(); ++k)
            EXPECT_EQ(b.get_layer(k), a.get_layer(k));
        EXPECT_EQ(b.support_layer_count(), a.support_layer_count());
        EXPECT_EQ(b.get_layer_at_print_z(a.get_layer(0)->print_z), a.get_layer(0));
        for (int s = 0; s < int(posCount); ++s)
            EXPECT_EQ(b.is_step_done(PrintObjectStep(s)), a.is_step_done(PrintObjectStep(s))) << s;
    }
    EXPECT_EQ(a.layer_count(), stub_layers);

    // The next run links the same way and slices nothing again.
    p.print.process();
    EXPECT_EQ(p.slices, 1);
    EXPECT_EQ(p.object(2).shared_object(), &p.object(0));
}

TEST(SharedObjects, DifferencesThatKeepObjectsApart)
{
    struct Case
    {
        const char *name;
        std::function<void(Model &)> edit;
        bool shared;
    };
    const std::vector<Case> cases = {
        {"nothing differs", {}, true},
        {"same content, separate meshes",
         [](Model &m) {
             ModelObject *o = m.objects[1];
             o->volumes.front()->set_mesh(TriangleMesh(its_make_cube(cube_mm, cube_mm, cube_mm)));
         },
         false},
        {"painted supports on one copy",
         [](Model &m) { m.objects[1]->volumes.front()->paint_supports.set(some_painting()); }, false},
        {"object setting on one copy",
         [](Model &m) { m.objects[1]->config.set_key_value("wall_loops", new ConfigOptionInt(5)); }, false},
        {"volume setting on one copy",
         [](Model &m) { m.objects[1]->volumes.front()->config.set_key_value("wall_loops", new ConfigOptionInt(5)); },
         false},
        {"extruder on one copy",
         [](Model &m) { m.objects[1]->config.set_key_value("extruder", new ConfigOptionInt(1)); }, false},
        {"volume matrices within relative precision",
         [](Model &m) {
             ModelVolume &v = *m.objects[1]->volumes.front();
             Affine3d t = v.get_transformation();
             t.linear()(0, 0) *= 1. + 1e-14;
             v.set_transformation(t);
         },
         true},
        {"volume matrices beyond relative precision",
         [](Model &m) {
             ModelVolume &v = *m.objects[1]->volumes.front();
             Affine3d t = v.get_transformation();
             t.linear()(0, 0) *= 1. + 1e-9;
             v.set_transformation(t);
         },
         false},
        {"placement turned",
         [](Model &m) {
             m.objects[1]->instances.front()->transformation.rotate(Eigen::AngleAxisd(0.25, Vector3d::UnitZ()));
         },
         false},
    };
    for (const Case &c : cases) {
        CopiesPrint p(2, c.edit);
        ASSERT_EQ(p.print.num_objects(), 2u) << c.name;
        EXPECT_EQ(print_objects_equivalent(p.object(1), p.object(0)), c.shared) << c.name;
        p.print.process();
        EXPECT_EQ(p.object(1).shared_object() != nullptr, c.shared) << c.name;
        EXPECT_EQ(p.slices, c.shared ? 1 : 2) << c.name;
        EXPECT_EQ(p.object(1).layer_count(), stub_layers) << c.name;
    }
}

TEST(SharedObjects, UnlinkingInvalidatesOnlyTheLinkedObject)
{
    CopiesPrint p(2);
    p.print.process();
    PrintObject &b = *p.print.get_object(1);
    ASSERT_NE(b.shared_object(), nullptr);
    int cancels = 0;
    p.print.set_cancel_callback([&cancels] { ++cancels; });
    const bool skirt_done = p.print.is_step_done(psSkirtBrim);
    {
        std::lock_guard<std::mutex> lock(p.print.state_mutex());
        EXPECT_TRUE(b.clear_shared_object());
        // Already unlinked: nothing happens.
        EXPECT_FALSE(b.clear_shared_object());
    }
    EXPECT_EQ(b.shared_object(), nullptr);
    EXPECT_EQ(b.layer_count(), 0u); // the borrowed layers are gone, its own were released
    for (int s = 0; s < int(posCount); ++s)
        EXPECT_FALSE(b.is_step_done(PrintObjectStep(s))) << s;
    EXPECT_TRUE(p.object(0).is_step_done(posSlice));
    EXPECT_EQ(p.print.is_step_done(psSkirtBrim), skirt_done);
    EXPECT_EQ(cancels, 0);
}

// Removing the primary object from the model unlinks its copies before it
// goes; the copy then slices by itself.
TEST(SharedObjects, RemovingThePrimaryLeavesNoDanglingLink)
{
    CopiesPrint p(2);
    p.print.process();
    ASSERT_EQ(p.slices, 1);
    p.model.delete_object(size_t(0));
    apply_model_to_print(p.print, p.model, p.config);
    ASSERT_EQ(p.print.num_objects(), 1u);
    EXPECT_EQ(p.object(0).shared_object(), nullptr);
    EXPECT_EQ(p.object(0).layer_count(), 0u);
    p.print.process();
    EXPECT_EQ(p.slices, 2);
    EXPECT_EQ(p.object(0).layer_count(), stub_layers);
}
