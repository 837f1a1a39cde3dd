#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "PrintTestSupport.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/mesh/MeshSlicer.hpp"
#include "core/model/TriangleSelector.hpp"
#include "core/print/Print.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {

constexpr double cube_side_mm = 20.;
constexpr double cube_height_mm = 4.;
// Area within which a projection matches a slice (mm^2): rounding of the outlines.
constexpr double area_tolerance_mm2 = 0.01;

double polygons_area_mm2(const Polygons &polygons)
{
    double a = 0;
    for (const Polygon &p : polygons)
        a += p.area();
    return a * SCALE_UNIT_MM() * SCALE_UNIT_MM();
}

// Paints `state` on the facets of `volume` whose three vertices lie at the
// lowest z of its mesh (its bottom face), or at the given mesh z.
void paint_flat_facets(ModelVolume &volume, EnforcerBlockerType state, float mesh_z)
{
    const indexed_triangle_set &its = volume.mesh().its;
    TriangleSelector selector(volume.mesh());
    selector.deserialize(volume.paint_supports.data());
    for (size_t f = 0; f < its.indices.size(); ++f) {
        bool flat = true;
        for (int k = 0; k < 3; ++k)
            flat &= std::abs(its.vertices[size_t(its.indices[f][k])].z() - mesh_z) < 1e-4f;
        if (flat)
            selector.set_facet_state(int(f), state);
    }
    volume.paint_supports.set(selector);
}

// A small square far from the objects, standing for what a caller already held.
Polygon test_rectangle_polygon() { return rectangle_mm(100., 100., 101., 101.).contour; }

float mesh_bottom(const ModelVolume &volume) { return float(volume.mesh().bounding_box().min.z()); }

// A print of one object sliced by the real slicer; its parts are added and
// painted before the object is made.
struct PaintedPrint
{
    Print print;
    ModelObject *model_object = nullptr;

    explicit PaintedPrint(const indexed_triangle_set &part = its_make_cube(cube_side_mm, cube_side_mm, cube_height_mm))
    {
        ObjectStepFunctions f = default_object_step_functions();
        f.make_perimeters = [](Layer &) {};
        f.make_fills = [](Layer &) {};
        print.set_object_step_functions(f);
        model_object = print.model().add_object("cube", "", TriangleMesh(part));
        model_object->add_instance();
    }
    ModelVolume &part(size_t i = 0) { return *model_object->volumes[i]; }

    PrintObject &sliced()
    {
        PrintObject *object = print.add_object(model_object);
        object->slice();
        return *object;
    }
};

} // namespace

// The painted bottom face lands on the first layer as the first layer's own
// outline, for either state, also when the part is not centred in its
// object; the other state and the layers above stay empty.
TEST(SupportPainting, BottomFaceProjectsOntoTheFirstLayer)
{
    struct Case
    {
        EnforcerBlockerType painted, other;
        Vector3d part_offset;
    };
    // clang-format off
    const std::vector<Case> cases{
        {EnforcerBlockerType::Enforcer, EnforcerBlockerType::Blocker, Vector3d::Zero()},
        {EnforcerBlockerType::Blocker, EnforcerBlockerType::Enforcer, Vector3d::Zero()},
        {EnforcerBlockerType::Enforcer, EnforcerBlockerType::Blocker, Vector3d(31., -12., 0.)},
    };
    // clang-format on
    for (const Case &c : cases) {
        PaintedPrint pp;
        pp.part().set_offset(pp.part().get_transformation().translation() + c.part_offset);
        paint_flat_facets(pp.part(), c.painted, mesh_bottom(pp.part()));
        const PrintObject &object = pp.sliced();
        ASSERT_GT(object.layer_count(), 3u);
        std::vector<Polygons> areas;
        object.project_painted_support_facets(c.painted, areas);
        ASSERT_EQ(areas.size(), object.layer_count());
        const ExPolygons &first = object.get_layer(0)->sliced_polygons;
        EXPECT_NEAR(polygons_area_mm2(areas[0]), cube_side_mm * cube_side_mm, area_tolerance_mm2);
        EXPECT_LT(polygons_area_mm2(polygons_difference(areas[0], first)), area_tolerance_mm2);
        EXPECT_LT(polygons_area_mm2(polygons_difference(to_polygons(first), areas[0])), area_tolerance_mm2);
        for (size_t i = 1; i < areas.size(); ++i)
            EXPECT_TRUE(areas[i].empty()) << "layer " << i;
        std::vector<Polygons> none;
        object.project_painted_support_facets(c.other, none);
        EXPECT_TRUE(none.empty());
    }
}

// Without painting, or with painting only on volumes that are not printed
// parts, the output stays as it came: empty, or filled and unchanged.
TEST(SupportPainting, NothingPaintedLeavesTheOutputAlone)
{
    PaintedPrint pp;
    ModelVolume *modifier = pp.model_object->add_volume(
        TriangleMesh(its_make_cube(cube_side_mm, cube_side_mm, cube_height_mm)), VolumeKind::ModifierPart);
    paint_flat_facets(*modifier, EnforcerBlockerType::Enforcer, mesh_bottom(*modifier));
    ASSERT_FALSE(modifier->paint_supports.empty());
    const PrintObject &object = pp.sliced();
    std::vector<Polygons> areas;
    object.project_painted_support_facets(EnforcerBlockerType::Enforcer, areas);
    EXPECT_TRUE(areas.empty());
    std::vector<Polygons> filled(object.layer_count(), Polygons{test_rectangle_polygon()});
    const std::vector<Polygons> before = filled;
    object.project_painted_support_facets(EnforcerBlockerType::Enforcer, filled);
    EXPECT_EQ(filled, before);
}

// A painted overhang in the middle of the object lands on the one layer
// whose slab holds it; two parts painted over the same area give their
// polygons side by side in that entry, after what the output held.
TEST(SupportPainting, OverhangsOfSeveralPartsAreAppendedPerLayer)
{
    constexpr double overhang_z = 2.;
    // A stem and, resting on it, a wider plate whose underside is the overhang.
    indexed_triangle_set stem = its_make_cube(6., 6., overhang_z);
    for (Vector3f &v : stem.vertices)
        v += Vector3f(7.f, 7.f, 0.f);
    PaintedPrint pp(stem);
    for (int k = 0; k < 2; ++k) {
        ModelVolume *plate = pp.model_object->add_volume(TriangleMesh(its_make_cube(cube_side_mm, cube_side_mm, 1.)),
                                                         VolumeKind::NormalPart, false);
        plate->set_offset(Vector3d(0., 0., overhang_z));
        paint_flat_facets(*plate, EnforcerBlockerType::Enforcer, 0.f);
    }
    PrintObject &object = pp.sliced();
    std::vector<Polygons> areas(object.layer_count());
    size_t slab = object.layer_count();
    for (size_t i = 0; i < object.layer_count(); ++i) {
        const Layer &l = *object.get_layer(i);
        if (l.slice_z > overhang_z && slab == object.layer_count())
            slab = i;
    }
    ASSERT_LT(slab, object.layer_count());
    areas[slab].push_back(test_rectangle_polygon());
    object.project_painted_support_facets(EnforcerBlockerType::Enforcer, areas);
    ASSERT_EQ(areas.size(), object.layer_count());
    for (size_t i = 0; i < areas.size(); ++i) {
        if (i != slab) {
            EXPECT_TRUE(areas[i].empty()) << "layer " << i;
            continue;
        }
        ASSERT_EQ(areas[i].size(), 3u);
        EXPECT_EQ(areas[i][0], test_rectangle_polygon());
        EXPECT_EQ(areas[i][1], areas[i][2]);
        EXPECT_NEAR(polygons_area_mm2({areas[i][1]}), cube_side_mm * cube_side_mm, area_tolerance_mm2);
    }
}

// Vertical painted facets are handed to the collector, not projected.
TEST(SupportPainting, VerticalPaintingGoesToTheCollector)
{
    PaintedPrint pp;
    ModelVolume &part = pp.part();
    TriangleSelector selector(part.mesh());
    for (int f = 0; f < int(part.mesh().its.indices.size()); ++f)
        selector.set_facet_state(f, EnforcerBlockerType::Blocker);
    part.paint_supports.set(selector);
    const PrintObject &object = pp.sliced();
    std::vector<Polygons> areas;
    std::vector<VerticalFacet> vertical;
    object.project_painted_support_facets(EnforcerBlockerType::Blocker, areas, &vertical);
    EXPECT_EQ(vertical.size(), 8u); // four sides of two triangles
    ASSERT_EQ(areas.size(), object.layer_count());
    EXPECT_NEAR(polygons_area_mm2(areas[0]), cube_side_mm * cube_side_mm, area_tolerance_mm2);
}

TEST(SupportPainting, OutputOfAnotherLayerCountIsRefused)
{
    PaintedPrint pp;
    paint_flat_facets(pp.part(), EnforcerBlockerType::Enforcer, mesh_bottom(pp.part()));
    const PrintObject &object = pp.sliced();
    std::vector<Polygons> wrong(object.layer_count() + 1);
    EXPECT_THROW(object.project_painted_support_facets(EnforcerBlockerType::Enforcer, wrong), InvalidArgument);
}
