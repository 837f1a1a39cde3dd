#include <gtest/gtest.h>

#include "PrintTestSupport.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {

// Area of a 10 x 10 mm square less the test wall band.
constexpr double box_side_mm = 10.;
constexpr double area_tolerance_mm2 = 0.05;

double fill_side_mm() { return box_side_mm - 2 * test_wall_band_mm; }

// Fill surfaces of one layer region never overlap and cover the area left
// inside the walls.
void expect_disjoint_cover(const LayerRegion &lr, const std::string &where)
{
    double sum = 0;
    for (const Surface &s : lr.fill_surfaces)
        sum += s.expolygon.area();
    sum *= SCALE_UNIT_MM() * SCALE_UNIT_MM();
    const double united = area_mm2(expolygons_union(lr.fill_surfaces));
    EXPECT_NEAR(sum, united, area_tolerance_mm2) << where << ": fill surfaces overlap";
    EXPECT_NEAR(united, area_mm2(lr.fill_expolygons), area_tolerance_mm2) << where << ": fill area not covered";
}

// Area of a kind; sparse infill counts with the solid band that the bridge
// pass lays under the edges of a bridge above it.
double infill_area_mm2(const LayerRegion &lr, SurfaceKind kind)
{
    if (kind == SurfaceKind::Internal)
        return area_mm2(lr.fill_surfaces, kind) + area_mm2(lr.fill_surfaces, SurfaceKind::InternalSolid);
    return area_mm2(lr.fill_surfaces, kind);
}

void prepare(StackPrint &sp)
{
    PrintObject &object = *sp.print.get_object(0);
    object.generate_walls();
    object.prepare_fill_surfaces();
}

} // namespace

TEST(SurfaceTypes, BoxGetsBottomTopAndSolidShells)
{
    constexpr size_t layers = 12;
    PrintRegionConfig region; // 3 bottom shells, 4 top shells, vertical shells on every region
    region.bottom_shell_layers.value = 3;
    region.top_shell_layers.value = 4;
    region.top_shell_thickness.value = 0;
    StackPrint sp({box_stack(layers, rectangle_mm(0, 0, box_side_mm, box_side_mm))}, {region});
    prepare(sp);
    const PrintObject &object = *sp.print.get_object(0);
    const double full = fill_side_mm() * fill_side_mm();
    for (size_t i = 0; i < layers; ++i) {
        const LayerRegion &lr = *object.get_layer(i)->get_region(0);
        SurfaceKind expected = SurfaceKind::Internal;
        if (i == 0)
            expected = SurfaceKind::Bottom;
        else if (i == layers - 1)
            expected = SurfaceKind::Top;
        else if (i == layers - 4)
            expected = SurfaceKind::InternalBridge; // the first solid layer over sparse infill
        else if (i < 3 || i > layers - 4)
            expected = SurfaceKind::InternalSolid;
        EXPECT_NEAR(infill_area_mm2(lr, expected), full, area_tolerance_mm2) << "layer " << i;
        expect_disjoint_cover(lr, "layer " + std::to_string(i));
    }
    EXPECT_TRUE(object.typed_slices());
}

TEST(SurfaceTypes, HorizontalShellsWithoutVerticalShells)
{
    constexpr size_t layers = 10;
    PrintRegionConfig region;
    region.ensure_vertical_shell_thickness.value = evstModerate;
    region.bottom_shell_layers.value = 2;
    region.top_shell_layers.value = 3;
    region.top_shell_thickness.value = 0;
    StackPrint sp({box_stack(layers, rectangle_mm(0, 0, box_side_mm, box_side_mm))}, {region});
    prepare(sp);
    const PrintObject &object = *sp.print.get_object(0);
    const double full = fill_side_mm() * fill_side_mm();
    for (size_t i = 0; i < layers; ++i) {
        const LayerRegion &lr = *object.get_layer(i)->get_region(0);
        SurfaceKind expected = SurfaceKind::Internal;
        if (i == 0)
            expected = SurfaceKind::Bottom;
        else if (i == layers - 1)
            expected = SurfaceKind::Top;
        else if (i == layers - 3)
            expected = SurfaceKind::InternalBridge;
        else if (i < 2 || i > layers - 3)
            expected = SurfaceKind::InternalSolid;
        EXPECT_NEAR(infill_area_mm2(lr, expected), full, area_tolerance_mm2) << "layer " << i;
        expect_disjoint_cover(lr, "layer " + std::to_string(i));
    }
}

TEST(SurfaceTypes, OverhangIsBridgedUnlessSupportsTouchIt)
{
    // Five layers of 10 x 10 mm, then five of 20 x 10 mm: the right half of
    // layer 5 hangs in the air.
    Stack stack;
    for (size_t i = 0; i < 10; ++i)
        stack.push_back({ExPolygons{i < 5 ? rectangle_mm(0, 0, 10, 10) : rectangle_mm(0, 0, 20, 10)}});
    struct Row
    {
        bool supports;
        SurfaceKind expected;
    };
    for (const Row &row : {Row{false, SurfaceKind::BottomBridge}, Row{true, SurfaceKind::Bottom}}) {
        PrintObjectConfig object_config;
        object_config.enable_support.value = row.supports;
        object_config.support_top_z_distance.value = 0;
        object_config.support_type.value = stNormalAuto;
        StackPrint sp({stack}, {}, object_config);
        prepare(sp);
        const LayerRegion &lr = *sp.print.get_object(0)->get_layer(5)->get_region(0);
        // The overhang is 10 x 10 mm; the opening takes little off it.
        EXPECT_NEAR(area_mm2(lr.slices, row.expected), 100., 0.5) << "supports " << row.supports;
        EXPECT_NEAR(area_mm2(lr.slices, SurfaceKind::Internal) + area_mm2(lr.slices, row.expected), 200., 0.5);
        expect_disjoint_cover(lr, "overhang layer");
    }
}

TEST(SurfaceTypes, SingleLayerObjectIsAllBottom)
{
    StackPrint sp({box_stack(1, rectangle_mm(0, 0, box_side_mm, box_side_mm))});
    prepare(sp);
    const LayerRegion &lr = *sp.print.get_object(0)->get_layer(0)->get_region(0);
    EXPECT_NEAR(area_mm2(lr.slices, SurfaceKind::Bottom), box_side_mm * box_side_mm, area_tolerance_mm2);
    EXPECT_EQ(area_mm2(lr.slices, SurfaceKind::Top), 0.);
    EXPECT_EQ(area_mm2(lr.slices, SurfaceKind::Internal), 0.);
}

TEST(SurfaceTypes, ThinOneLayerFeatureEndsTop)
{
    // A thin ledge one layer thick at layer 3 on the side of a column: it
    // has air above and below, and it is too thin to survive 1.5 wall widths
    // of shrinking, so the ledge is cut out of the bottom and stays top.
    Stack stack;
    for (size_t i = 0; i < 6; ++i) {
        ExPolygons slices{rectangle_mm(0, 0, 10, 10)};
        if (i == 3)
            slices = expolygons_union(ExPolygons{rectangle_mm(0, 0, 10, 10), rectangle_mm(10, 0, 10.5, 10)});
        stack.push_back({slices});
    }
    StackPrint sp({stack});
    prepare(sp);
    const LayerRegion &lr = *sp.print.get_object(0)->get_layer(3)->get_region(0);
    EXPECT_GT(area_mm2(lr.slices, SurfaceKind::Top), 0.);
    EXPECT_NEAR(area_mm2(lr.slices, SurfaceKind::Bottom) + area_mm2(lr.slices, SurfaceKind::BottomBridge), 0., 0.05);
}

TEST(SurfaceTypes, ExtraBottomBridgeMarksOneLayerAboveTheBridge)
{
    Stack stack;
    for (size_t i = 0; i < 8; ++i)
        stack.push_back({ExPolygons{i < 3 ? rectangle_mm(0, 0, 10, 10) : rectangle_mm(0, 0, 20, 10)}});
    PrintObjectConfig object_config;
    object_config.enable_extra_bridge_layer.value = eblExternalBridgeOnly;
    StackPrint sp({stack}, {}, object_config);
    prepare(sp);
    const PrintObject &object = *sp.print.get_object(0);
    EXPECT_GT(area_mm2(object.get_layer(3)->get_region(0)->slices, SurfaceKind::BottomBridge), 90.);
    EXPECT_GT(area_mm2(object.get_layer(4)->get_region(0)->slices, SurfaceKind::BottomBridge), 50.);
    EXPECT_EQ(area_mm2(object.get_layer(5)->get_region(0)->slices, SurfaceKind::BottomBridge), 0.);
    for (size_t i = 0; i < object.layer_count(); ++i)
        EXPECT_EQ(area_mm2(object.get_layer(i)->get_region(0)->slices, SurfaceKind::ExtraBottomBridge), 0.);
}

TEST(SurfaceTypes, InfillCombinationGroupsPairsOfLayers)
{
    constexpr size_t layers = 12;
    PrintRegionConfig region;
    region.infill_combination.value = true;
    region.infill_combination_max_layer_height.value = 100;
    region.infill_combination_max_layer_height.percent = true;
    region.bottom_shell_layers.value = 1;
    region.top_shell_layers.value = 1;
    region.top_shell_thickness.value = 0;
    StackPrint sp({box_stack(layers, rectangle_mm(0, 0, box_side_mm, box_side_mm))}, {region});
    prepare(sp);
    const PrintObject &object = *sp.print.get_object(0);
    int combined = 0;
    int voids = 0;
    for (size_t i = 0; i < layers; ++i) {
        const LayerRegion &lr = *object.get_layer(i)->get_region(0);
        for (const Surface &s : lr.fill_surfaces)
            if (s.surface_type == SurfaceKind::Internal && s.thickness_layers == 2) {
                ++combined;
                EXPECT_NEAR(s.thickness, 0.4, 1e-9);
            }
        if (area_mm2(lr.fill_surfaces, SurfaceKind::InternalVoid) > 1.)
            ++voids;
        expect_disjoint_cover(lr, "layer " + std::to_string(i));
    }
    EXPECT_GT(combined, 0);
    EXPECT_EQ(combined, voids);
}

TEST(SurfaceTypes, SpiralModeClassifiesOnlyTheBottomShells)
{
    struct Row
    {
        int bottom_shells;
        size_t top_layer; // the layer turned all top; layers above it are internal
    };
    for (const Row &row : {Row{3, 2}, Row{1, 0}, Row{0, 0}}) {
        PrintRegionConfig region;
        region.bottom_shell_layers.value = row.bottom_shells;
        StackPrint sp({box_stack(8, rectangle_mm(0, 0, box_side_mm, box_side_mm))}, {region});
        PrintConfig config = sp.print.config();
        config.spiral_mode.value = true;
        sp.print.set_config(config);
        sp.print.get_object(0)->generate_walls();
        sp.print.get_object(0)->detect_solid_surfaces();
        const PrintObject &object = *sp.print.get_object(0);
        const double full = box_side_mm * box_side_mm;
        for (size_t i = 0; i < object.layer_count(); ++i) {
            const Surfaces &slices = object.get_layer(i)->get_region(0)->slices;
            if (i >= size_t(row.bottom_shells)) {
                EXPECT_NEAR(area_mm2(slices, SurfaceKind::Internal), full, area_tolerance_mm2)
                    << row.bottom_shells << " layer " << i;
            } else if (row.bottom_shells > 1 && i == row.top_layer) {
                EXPECT_NEAR(area_mm2(slices, SurfaceKind::Top), full, area_tolerance_mm2)
                    << row.bottom_shells << " layer " << i;
            } else if (i == 0) {
                EXPECT_NEAR(area_mm2(slices, SurfaceKind::Bottom), full, area_tolerance_mm2)
                    << row.bottom_shells << " layer " << i;
            }
        }
    }
}

TEST(SurfaceTypes, InterfaceShellsSeparateTouchingRegions)
{
    // Region 0 below, region 1 above, in one column: without interface shells
    // the faces they share are neither top nor bottom.
    Stack stack;
    for (size_t i = 0; i < 6; ++i)
        stack.push_back(i < 3 ? std::vector<ExPolygons>{ExPolygons{rectangle_mm(0, 0, 10, 10)}, ExPolygons{}}
                              : std::vector<ExPolygons>{ExPolygons{}, ExPolygons{rectangle_mm(0, 0, 10, 10)}});
    PrintRegionConfig r0;
    PrintRegionConfig r1 = r0;
    r1.sparse_infill_density.value = 40;
    for (bool interface : {false, true}) {
        PrintObjectConfig object_config;
        object_config.interface_shells.value = interface;
        StackPrint sp({stack}, {r0, r1}, object_config);
        sp.print.get_object(0)->generate_walls();
        sp.print.get_object(0)->detect_solid_surfaces();
        const PrintObject &object = *sp.print.get_object(0);
        const double full = box_side_mm * box_side_mm;
        const double top_of_lower = area_mm2(object.get_layer(2)->get_region(0)->slices, SurfaceKind::Top);
        const double bottom_of_upper = area_mm2(object.get_layer(3)->get_region(1)->slices, SurfaceKind::Bottom);
        EXPECT_NEAR(top_of_lower, interface ? full : 0., area_tolerance_mm2) << interface;
        EXPECT_NEAR(bottom_of_upper, interface ? full : 0., area_tolerance_mm2) << interface;
    }
}
