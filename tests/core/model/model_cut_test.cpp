// Cutting model objects: the plane cut with its keep, flip and place
// choices, connectors, the cut by parts and the groove cut.

#include "model_test_utils.hpp"

#include "core/geometry/Transform.hpp"
#include "core/model/ModelCut.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

using namespace Lamvex;
using namespace model_test;

namespace {

constexpr double k_volume_tolerance = 1e-3;

// Volume of the model parts in object coordinates.
double parts_volume(const ModelObject &o)
{
    double sum = 0.;
    for (const ModelVolume *v : o.volumes) {
        if (!v->is_model_part())
            continue;
        indexed_triangle_set its = v->mesh().its;
        its_transform(its, v->get_transformation(), false);
        sum += double(its_volume(its));
    }
    return sum;
}

// Closed and consistently oriented: after merging equal vertices every
// directed edge meets exactly one edge running the other way.
bool is_closed(indexed_triangle_set its)
{
    its_merge_vertices(its);
    std::map<std::pair<int, int>, int> edges;
    for (const Vector3i &f : its.indices)
        for (int k = 0; k < 3; ++k)
            ++edges[{f[k], f[(k + 1) % 3]}];
    for (const auto &[edge, count] : edges) {
        const auto back = edges.find({edge.second, edge.first});
        if (count != 1 || back == edges.end() || back->second != 1)
            return false;
    }
    return !its.indices.empty();
}

Affine3d plane_at(double z) { return Geometry::translation_transform(Vector3d(0., 0., z)); }

// A 10 mm cube centred on its object origin, one instance at (20, 30, 5).
ModelObject *add_centred_cube(Model &model)
{
    ModelObject *o = add_box_object(model, 10., 10., 10., Vector3f(-5.f, -5.f, -5.f));
    o->name = "cube";
    o->volumes.front()->name = "body";
    o->instances.front()->set_offset(Vector3d(20., 30., 5.));
    return o;
}

ModelVolume *add_volume_at(ModelObject &o, const indexed_triangle_set &its, VolumeKind kind, const Vector3d &offset,
                           const std::string &name)
{
    ModelVolume *v = o.add_volume(TriangleMesh(its), kind, true);
    v->set_offset(offset);
    v->name = name;
    return v;
}

ModelVolume *add_connector(ModelObject &o, ConnectorType type, float r_tolerance, float h_tolerance)
{
    ModelVolume *v = add_volume_at(o, its_make_cylinder(1., 4.), VolumeKind::NegativePart, Vector3d::Zero(), "pin");
    v->cut_info.is_connector = true;
    v->cut_info.is_processed = false;
    v->cut_info.type = int(type);
    v->cut_info.r_tolerance = r_tolerance;
    v->cut_info.h_tolerance = h_tolerance;
    return v;
}

} // namespace

TEST(ModelCut, CubeThroughItsMiddleGivesTwoClosedHalves)
{
    Model model;
    const ModelObject *cube = add_centred_cube(model);
    ObjectCutter cutter(*cube, 0, plane_at(0.), KeepUpper | KeepLower);
    const ModelObjectPtrs &results = cutter.cut();
    ASSERT_EQ(results.size(), 2u);
    for (const ModelObject *half : results) {
        ASSERT_EQ(half->volumes.size(), 1u);
        indexed_triangle_set its = half->volumes[0]->mesh().its;
        EXPECT_TRUE(is_closed(its));
        EXPECT_NEAR(parts_volume(*half), 500., k_volume_tolerance);
        EXPECT_EQ(half->volumes[0]->name, "body");
        EXPECT_EQ(half->instances.size(), 1u);
    }
    EXPECT_NEAR(results[0]->instance_bounding_box(0).min.z(), 5., 1e-4);
    EXPECT_NEAR(results[1]->instance_bounding_box(0).max.z(), 5., 1e-4);
    // The source object is never touched.
    EXPECT_EQ(cube->volumes.size(), 1u);
    EXPECT_NEAR(parts_volume(*cube), 1000., k_volume_tolerance);
}

TEST(ModelCut, HalvesAddUpToTheWholeForTiltedPlanesAndRotatedInstances)
{
    struct Case
    {
        Vector3d plane_rotation, offset, instance_rotation, instance_scale, instance_mirror;
    } cases[] = {
        {{0., 0., 0.}, {0., 0., 1.3}, {0., 0., 0.}, {1., 1., 1.}, {1., 1., 1.}},
        {{0.3, -0.2, 0.}, {0.5, 0., -0.7}, {0., 0., 0.}, {1., 1., 1.}, {1., 1., 1.}},
        {{0.7, 0.4, 1.}, {-1., 0.2, 0.}, {0.2, 0.5, 1.1}, {1., 1., 1.}, {1., 1., 1.}},
        {{0.1, 0.2, 0.}, {0., 0., 0.5}, {0., 0., 0.4}, {2., 1., 0.5}, {1., 1., 1.}},
        {{0.2, 0., 0.3}, {0.3, 0., 0.2}, {0., 0.3, 0.}, {1., 1.5, 1.}, {-1., 1., 1.}},
    };
    for (const Case &c : cases) {
        Model model;
        ModelObject *o = model.add_object();
        o->name = "ball";
        o->add_volume(TriangleMesh(its_make_sphere(5., 0.2)), VolumeKind::NormalPart, false);
        ModelInstance *inst = o->add_instance();
        inst->transformation = Geometry::compose_transform(Vector3d(3., 4., 5.), c.instance_rotation, c.instance_scale,
                                                           Vector3d(1., 1., 1.));
        const double whole =
            parts_volume(*o) * std::abs(Geometry::transform_linear_part(inst->transformation).linear().determinant());
        const Affine3d plane =
            Geometry::translation_transform(c.offset) * Geometry::rotation_transform(c.plane_rotation);
        ObjectCutter cutter(*o, 0, plane, KeepUpper | KeepLower);
        const ModelObjectPtrs &results = cutter.cut();
        ASSERT_EQ(results.size(), 2u);
        EXPECT_NEAR(parts_volume(*results[0]) + parts_volume(*results[1]), whole, whole * 1e-5);
        for (const ModelObject *half : results) {
            EXPECT_TRUE(is_closed(half->volumes[0]->mesh().its));
            // Scaling went into the meshes; the instance keeps none.
            EXPECT_TRUE(Geometry::transform_scaling_factors(half->instances[0]->transformation)
                            .isApprox(Vector3d(1., 1., 1.), 1e-9));
        }
    }
}

TEST(ModelCut, KeepChoicesAndModifiers)
{
    Model model;
    ModelObject *cube = add_centred_cube(model);
    add_volume_at(*cube, its_make_cube(2., 2., 2.), VolumeKind::ModifierPart, Vector3d(0., 0., -3.), "below");
    add_volume_at(*cube, its_make_cube(2., 2., 2.), VolumeKind::ModifierPart, Vector3d(0., 0., 0.), "across");
    add_volume_at(*cube, its_make_cube(2., 2., 2.), VolumeKind::ModifierPart, Vector3d(0., 0., 3.), "above");
    const auto names = [](const ModelObject &o) {
        std::vector<std::string> out;
        for (const ModelVolume *v : o.volumes)
            out.push_back(v->name);
        return out;
    };
    {
        ObjectCutter cutter(*cube, 0, plane_at(0.), KeepUpper);
        const ModelObjectPtrs &results = cutter.cut();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(names(*results[0]), (std::vector<std::string>{"body", "across", "above"}));
        EXPECT_NEAR(parts_volume(*results[0]), 500., k_volume_tolerance);
    }
    {
        ObjectCutter cutter(*cube, 0, plane_at(0.), KeepUpper | KeepLower);
        const ModelObjectPtrs &results = cutter.cut();
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(names(*results[1]), (std::vector<std::string>{"body", "below", "across"}));
    }
    {
        ObjectCutter cutter(*cube, 0, plane_at(0.), FlipUpper);
        EXPECT_TRUE(cutter.cut().empty());
    }
    {
        // The plane misses the object: the empty side is not returned.
        ObjectCutter cutter(*cube, 0, plane_at(8.), KeepUpper | KeepLower);
        const ModelObjectPtrs &results = cutter.cut();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_NEAR(parts_volume(*results[0]), 1000., k_volume_tolerance);
    }
}

TEST(ModelCut, CutToPartsKeepsBothHalvesInOneObject)
{
    Model model;
    ModelObject *cube = add_centred_cube(model);
    ModelInstance *second = cube->add_instance();
    second->transformation = Geometry::compose_transform(Vector3d(50., 0., 5.), Vector3d(0.3, 0., 0.8),
                                                         Vector3d(2., 2., 2.), Vector3d(1., 1., 1.));
    cube->instances[0]->transformation = Geometry::compose_transform(Vector3d(20., 30., 5.), Vector3d(0., 0., 0.5),
                                                                     Vector3d(1.5, 1.5, 1.5), Vector3d(1., 1., 1.));
    ObjectCutter cutter(*cube, 0, plane_at(1.), KeepUpper | KeepLower | CutToParts);
    const ModelObjectPtrs &results = cutter.cut();
    ASSERT_EQ(results.size(), 1u);
    const ModelObject &o = *results[0];
    ASSERT_EQ(o.volumes.size(), 2u);
    EXPECT_EQ(o.volumes[0]->name, "body_A");
    EXPECT_TRUE(o.volumes[0]->cut_info.from_upper);
    EXPECT_EQ(o.volumes[1]->name, "body_B");
    EXPECT_FALSE(o.volumes[1]->cut_info.from_upper);
    EXPECT_NEAR(parts_volume(o), 1000. * 1.5 * 1.5 * 1.5, 1e-2);
    // The cut instance ends without rotation and scaling; the others keep their z rotation only.
    EXPECT_TRUE(Geometry::transform_rotation_angles(o.instances[0]->transformation).isZero(1e-9));
    EXPECT_TRUE(Geometry::transform_scaling_factors(o.instances[0]->transformation).isApprox(Vector3d::Ones(), 1e-9));
    EXPECT_TRUE(
        Geometry::transform_rotation_angles(o.instances[1]->transformation).isApprox(Vector3d(0., 0., 0.8), 1e-9));
}

TEST(ModelCut, FlipAndPlaceTurnTheHalves)
{
    struct Case
    {
        CutAttributes attributes;
        double upper_x_rotation, lower_x_rotation;
    } cases[] = {
        {KeepUpper | KeepLower, 0., 0.},
        {KeepUpper | KeepLower | FlipUpper, PI, 0.},
        {KeepUpper | KeepLower | FlipLower, 0., PI},
        // Laying the lower half on its cut face turns it over without FlipLower.
        {KeepUpper | KeepLower | PlaceOnCutLower, 0., PI},
        {KeepUpper | KeepLower | PlaceOnCutUpper, 0., 0.},
    };
    for (const Case &c : cases) {
        Model model;
        const ModelObject *cube = add_centred_cube(model);
        ObjectCutter cutter(*cube, 0, plane_at(0.), c.attributes);
        const ModelObjectPtrs &results = cutter.cut();
        ASSERT_EQ(results.size(), 2u);
        EXPECT_NEAR(std::abs(Geometry::transform_rotation_angles(results[0]->instances[0]->transformation).x()),
                    c.upper_x_rotation, 1e-9)
            << c.attributes;
        EXPECT_NEAR(std::abs(Geometry::transform_rotation_angles(results[1]->instances[0]->transformation).x()),
                    c.lower_x_rotation, 1e-9)
            << c.attributes;
    }
}

TEST(ModelCut, ConnectorTolerances)
{
    struct Case
    {
        ConnectorType type;
        float h_tolerance;
        bool processed;
        double z_shift;
    } cases[] = {
        {ConnectorType::Plug, 0.2f, true, 0.05}, {ConnectorType::Dowel, 0.2f, true, 0.1},
        {ConnectorType::Plug, 0.f, true, -0.05}, {ConnectorType::Snap, 0.f, true, -0.05},
        {ConnectorType::Plug, 0.2f, false, 0.},
    };
    for (const Case &c : cases) {
        Model model;
        ModelObject *o = add_centred_cube(model);
        ModelVolume *v = add_connector(*o, c.type, 0.5f, c.h_tolerance);
        v->cut_info.is_processed = c.processed;
        v->set_offset(Vector3d(1., 2., 3.));
        v->apply_tolerance();
        EXPECT_NEAR(v->get_offset().z(), 3. + c.z_shift, 1e-6);
        const Vector3d s = Geometry::transform_scaling_factors(v->get_transformation());
        const double grow = c.processed ? 0.5 : 0.;
        EXPECT_NEAR(s.x(), 1. + grow, 1e-6);
        EXPECT_NEAR(s.z(), 1. + (c.processed ? double(c.h_tolerance) : 0.), 1e-6);
    }
}

TEST(ModelCut, PlugAndSnapConnectors)
{
    for (ConnectorType type : {ConnectorType::Plug, ConnectorType::Snap}) {
        Model model;
        ModelObject *cube = add_centred_cube(model);
        add_connector(*cube, type, 0.1f, 0.2f);
        ObjectCutter cutter(*cube, 0, plane_at(0.), KeepUpper | KeepLower);
        const ModelObjectPtrs &results = cutter.cut();
        ASSERT_EQ(results.size(), 2u);
        const ModelObject &upper = *results[0];
        const ModelObject &lower = *results[1];
        ASSERT_EQ(upper.volumes.size(), 2u);
        const ModelVolume &hole = *upper.volumes[1];
        EXPECT_EQ(hole.type(), VolumeKind::NegativePart);
        EXPECT_TRUE(hole.cut_info.is_connector);
        EXPECT_TRUE(hole.cut_info.is_processed);
        EXPECT_EQ(hole.name, "pin");
        EXPECT_NEAR(hole.get_offset().z(), 0.1 - 0.05, 1e-6);
        if (type == ConnectorType::Plug)
            EXPECT_NEAR(Geometry::transform_scaling_factors(hole.get_transformation()).x(), 1.1, 1e-6);
        else
            EXPECT_EQ(hole.mesh().facets_count(), TriangleMesh(its_make_cylinder(1., 1., PI / 180.)).facets_count());
        ASSERT_EQ(lower.volumes.size(), 2u);
        // The connector stays whole in the lower half as a part of its own.
        EXPECT_EQ(lower.volumes[1]->type(), VolumeKind::NormalPart);
        EXPECT_NEAR(lower.volumes[1]->get_offset().z(), 0., 1e-9);
        // The source's connector is still uncut.
        EXPECT_FALSE(cube->volumes[1]->cut_info.is_processed);
    }
}

TEST(ModelCut, DowelsBecomeObjectsOfTheirOwn)
{
    Model model;
    ModelObject *cube = add_centred_cube(model);
    ModelVolume *dowel = add_connector(*cube, ConnectorType::Dowel, 0.f, 0.f);
    dowel->rotate(0.4, 0);
    ObjectCutter cutter(*cube, 0, plane_at(0.), KeepUpper | KeepLower | CreateDowels);
    const ModelObjectPtrs &results = cutter.cut();
    ASSERT_EQ(results.size(), 3u);
    const ModelObject &upper = *results[0];
    const ModelObject &lower = *results[1];
    const ModelObject &extra = *results[2];
    EXPECT_EQ(extra.name, "cube-Dowel-pin");
    ASSERT_EQ(extra.volumes.size(), 1u);
    EXPECT_EQ(extra.volumes[0]->type(), VolumeKind::NormalPart);
    EXPECT_TRUE(Geometry::transform_rotation_angles(extra.volumes[0]->get_transformation()).isZero(1e-9));
    ASSERT_EQ(upper.volumes.size(), 2u);
    ASSERT_EQ(lower.volumes.size(), 2u);
    EXPECT_EQ(upper.volumes[1]->name, "pin_A");
    EXPECT_EQ(lower.volumes[1]->name, "pin_B");
    // Each dowel half moved 0.05 mm towards the other side.
    EXPECT_NEAR(upper.volumes[1]->mesh().transformed_bounding_box(upper.volumes[1]->get_transformation()).min.z(),
                -0.05, 1e-4);
    EXPECT_NEAR(lower.volumes[1]->mesh().transformed_bounding_box(lower.volumes[1]->get_transformation()).max.z(), 0.05,
                1e-4);
}

TEST(ModelCut, CutByPartsFusesEachSide)
{
    Model model;
    ModelObject *o = add_centred_cube(model);
    add_volume_at(*o, its_make_cube(4., 4., 4.), VolumeKind::NormalPart, Vector3d(0., 0., 8.), "top");
    add_volume_at(*o, its_make_cube(4., 4., 4.), VolumeKind::NormalPart, Vector3d(0., 0., 14.), "topmost");
    add_volume_at(*o, its_make_cube(2., 2., 2.), VolumeKind::ModifierPart, Vector3d(0., 0., 14.), "tweak");
    ObjectCutter cutter(*o, 0, plane_at(4.), KeepUpper | KeepLower);
    const ModelObjectPtrs &results = cutter.cut_by_parts({{false, false}, {true, false}, {true, false}, {true, true}});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]->name, "cube_A");
    EXPECT_EQ(results[1]->name, "cube_B");
    ASSERT_EQ(results[0]->volumes.size(), 2u);
    EXPECT_EQ(results[0]->volumes[0]->name, "cube_A");
    EXPECT_EQ(results[0]->volumes[1]->name, "tweak");
    EXPECT_NEAR(parts_volume(*results[0]), 128., k_volume_tolerance);
    ASSERT_EQ(results[1]->volumes.size(), 1u);
    EXPECT_NEAR(parts_volume(*results[1]), 1000., k_volume_tolerance);
    EXPECT_THROW(ObjectCutter(*o, 0, plane_at(0.), KeepUpper).cut_by_parts(std::vector<CutPartSelection>(5)),
                 InvalidArgument);
}

// The groove runs along y through a 10 mm cube: the upper object gets the top
// and the dovetail tongue trimmed by the tolerances, the lower one the bottom
// and the two flaps beside the groove.
TEST(ModelCut, GrooveCutVolumesMatchTheDovetail)
{
    CutGroove groove;
    groove.depth = 2.f;
    groove.width = 3.f;
    groove.flap_angle = float(PI / 3.);
    groove.depth_tolerance = 0.2f;
    groove.width_tolerance = 0.4f;
    const double hd = 0.5 * double(groove.depth), cot = 1. / std::tan(double(groove.flap_angle));
    const double s = 0.5 * (double(groove.width) + double(groove.depth) * cot);
    const double st = s - 0.5 * double(groove.width_tolerance);
    const double dt = double(groove.depth_tolerance);
    // Cross-sections of the whole tongue and of the trimmed one, times the 10 mm length.
    const double tongue = 10. * 4. * s * hd;
    const double trimmed = 10. * (2. * st * (2. * hd - dt) - cot * (hd * hd - (hd - dt) * (hd - dt)));
    const double top = 10. * 10. * (5. - hd);
    for (const bool keep_as_parts : {true, false}) {
        Model model;
        const ModelObject *cube = add_centred_cube(model);
        ObjectCutter cutter(*cube, 0, plane_at(0.), KeepUpper | KeepLower);
        const ModelObjectPtrs &results = cutter.cut_with_groove(groove, Affine3d::Identity(), keep_as_parts);
        ASSERT_EQ(results.size(), 2u);
        EXPECT_NEAR(parts_volume(*results[1]), 1000. - top - tongue, 1e-2);
        if (keep_as_parts) {
            EXPECT_NEAR(parts_volume(*results[0]), 1000. - tongue + trimmed, 1e-2);
            size_t lower_pieces = 0;
            for (const ModelVolume *v : results[0]->volumes)
                lower_pieces += v->cut_info.from_upper ? 0 : 1;
            EXPECT_EQ(lower_pieces, results[1]->volumes.size());
        } else {
            EXPECT_NEAR(parts_volume(*results[0]), top + trimmed, 1e-2);
            EXPECT_EQ(results[0]->volumes.size(), 1u);
            EXPECT_EQ(results[1]->volumes.size(), 1u);
            EXPECT_EQ(results[0]->volumes[0]->name, "cube_A");
        }
    }
}

TEST(ModelCut, GrooveAboveTheObjectLeavesItWholeBelow)
{
    CutGroove groove;
    groove.depth = 2.f;
    groove.width = 3.f;
    groove.flap_angle = float(PI / 3.);
    Model model;
    ModelObject *cube = add_centred_cube(model);
    add_volume_at(*cube, its_make_cube(2., 2., 2.), VolumeKind::ModifierPart, Vector3d(0., 0., 0.), "tweak");
    ObjectCutter cutter(*cube, 0, plane_at(20.), KeepUpper | KeepLower);
    const ModelObjectPtrs &results = cutter.cut_with_groove(groove, Affine3d::Identity(), false);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->name, "cube_B");
    EXPECT_NEAR(parts_volume(*results[0]), 1000., 1e-2);
    EXPECT_EQ(results[0]->volumes.size(), 2u);
}

TEST(ModelCut, BadInstanceIndexAndSecondCutAreRefused)
{
    Model model;
    const ModelObject *cube = add_centred_cube(model);
    EXPECT_THROW(ObjectCutter(*cube, 1, plane_at(0.), KeepUpper), OutOfRange);
    ObjectCutter cutter(*cube, 0, plane_at(0.), KeepUpper);
    cutter.cut();
    EXPECT_THROW(cutter.cut(), LogicError);
}
