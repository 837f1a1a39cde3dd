// Heights handed to the slicer: their order, duplicates, values that are not
// numbers, and layer lists that would not fit in memory.

#include "core/mesh/MeshSlicer.hpp"
#include "core/mesh/MeshTopology.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Lamvex;

namespace {

double area_mm2(const ExPolygons &layer)
{
    double a = 0.;
    for (const ExPolygon &e : layer)
        a += e.area();
    return a * SCALE_UNIT_MM() * SCALE_UNIT_MM();
}

// Square pyramid, base 20 mm, 10 mm tall: the section at z is a square of
// side 20 - 2z.
double pyramid_area(double z) { return (20. - 2. * z) * (20. - 2. * z); }

} // namespace

TEST(SliceHeights, UnsortedAndDuplicateHeightsKeepTheCallersOrder)
{
    const indexed_triangle_set pyramid = its_make_pyramid(20.f, 10.f);
    struct Case
    {
        const char *what;
        std::vector<double> zs;
    } cases[] = {
        {"ascending", {1, 2.5, 5, 7.5}},
        {"descending", {7.5, 5, 2.5, 1}},
        {"shuffled", {5, 1, 7.5, 2.5}},
        {"duplicates, ascending", {2.5, 2.5, 5, 5}},
        {"duplicates, unsorted", {5, 2.5, 5, 1, 2.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ExPolygons> layers = slice_mesh_ex(pyramid, c.zs);
        ASSERT_EQ(layers.size(), c.zs.size());
        for (size_t i = 0; i < c.zs.size(); ++i)
            EXPECT_NEAR(area_mm2(layers[i]), pyramid_area(c.zs[i]), 1e-3) << "z = " << c.zs[i];
    }
}

// The per-layer mode follows the caller's index, as for sorted heights.
TEST(SliceHeights, ModeBelowFollowsTheCallersIndex)
{
    // Two columns side by side, 100 and 25 mm2 in section: the largest
    // contour keeps only the first.
    indexed_triangle_set columns = its_make_cube(10, 10, 10);
    indexed_triangle_set thin = its_make_cube(5, 5, 10);
    for (Vector3f &v : thin.vertices)
        v += Vector3f(20, 0, 0);
    its_merge(columns, thin);
    SliceMeshExParams params;
    params.mode = SliceMeshMode::Regular;
    params.mode_below = SliceMeshMode::LargestContour;
    params.mode_below_layer_count = 1;
    const std::vector<ExPolygons> layers = slice_mesh_ex(columns, std::vector<float>{7.f, 3.f}, params);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_NEAR(area_mm2(layers[0]), 100., 1e-3);
    EXPECT_NEAR(area_mm2(layers[1]), 125., 1e-3);
}

TEST(SliceHeights, LowerLevelsRejectUnsortedOrNonFiniteHeights)
{
    const indexed_triangle_set cube = its_make_cube(10, 10, 10);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(slice_mesh_ex(cube, std::vector<double>{1., double(nan)}), InvalidArgument);
    EXPECT_THROW(slice_mesh(cube, std::vector<float>{std::numeric_limits<float>::infinity()}, SliceMeshParams()),
                 InvalidArgument);
    const std::vector<Vector3f> prepared = transform_vertices_for_slicing(cube, Affine3d::Identity());
    EXPECT_THROW(collect_layer_segments(prepared, cube.indices, its_shared_edge_ids(cube), {5.f, 1.f}, {}),
                 InvalidArgument);
    std::vector<Polygons> top;
    EXPECT_THROW(slice_mesh_slabs(cube, {5.f, 1.f}, Affine3d::Identity(), &top, nullptr, nullptr), InvalidArgument);
}

TEST(SliceHeights, LayerListIsCappedBeforeItIsAllocated)
{
    // The middle of every layer, below the top.
    EXPECT_EQ(layer_mid_heights(0., 10., 0.2).size(), 50u);
    EXPECT_EQ(layer_mid_heights(2., 2.5, 0.2), (std::vector<double>{2.1, 2.3}));
    EXPECT_TRUE(layer_mid_heights(0., 0.05, 0.2).empty());
    EXPECT_EQ(layer_mid_heights(0., 1., min_layer_height_mm).size(), 100u);

    struct Case
    {
        const char *what;
        double z_min, z_max, layer_height;
    } too_thin[] = {
        {"1e-9 mm layers", 0., 10., 1e-9},
        {"zero", 0., 10., 0.},
        {"negative", 0., 10., -0.2},
        {"not a number", 0., 10., std::nan("")},
        {"object height not finite", 0., HUGE_VAL, 0.2},
    };
    for (const Case &c : too_thin) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(layer_mid_heights(c.z_min, c.z_max, c.layer_height), InvalidArgument);
    }
    // A tetrahedron 1e9 mm tall: 5e9 layers of 0.2 mm.
    try {
        layer_mid_heights(0., 1e9, 0.2);
        FAIL() << "no error for 5e9 layers";
    } catch (const RuntimeError &ex) {
        EXPECT_NE(std::string(ex.what()).find("layers"), std::string::npos) << ex.what();
    }
    EXPECT_NO_THROW(layer_mid_heights(0., double(max_layer_count) * 0.2 - 0.15, 0.2));
    EXPECT_THROW(layer_mid_heights(0., double(max_layer_count) * 0.2 + 0.15, 0.2), RuntimeError);
}
