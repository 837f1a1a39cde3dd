#include <gtest/gtest.h>

#include <cmath>

#include "core/slicing/ObjectSlicing.hpp"

using namespace Lamvex;

namespace {

coord_t s(double mm) { return coord_t(std::llround(mm / SCALE_UNIT_MM())); }

ExPolygon rect_mm(double x0, double y0, double w, double h)
{
    return ExPolygon(
        Polygon({Point(s(x0), s(y0)), Point(s(x0 + w), s(y0)), Point(s(x0 + w), s(y0 + h)), Point(s(x0), s(y0 + h))}));
}

double area_mm2(const Surfaces &surfaces)
{
    double a = 0;
    for (const Surface &sf : surfaces)
        a += sf.expolygon.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM();
    return a;
}

// A stack of `count` layers of `height` mm with one region each.
struct Stack
{
    PrintConfig print;
    PrintObjectConfig object;
    PrintRegionConfig region_config;
    std::unique_ptr<PrintRegion> region;
    std::vector<std::unique_ptr<Layer>> layers;

    Stack(size_t count, double height)
    {
        print.nozzle_diameter.values = {0.4};
        print.initial_layer_line_width = ConfigOptionFloatOrPercent(0.4, false);
        region_config.outer_wall_line_width = ConfigOptionFloatOrPercent(0.4, false);
        region_config.make_overhang_printable.value = true;
        object.layer_height.value = height;
        region = std::make_unique<PrintRegion>(region_config, 0);
        ObjectSlicingParams p;
        p.initialized = true;
        ObjectLayerList heights;
        for (size_t i = 0; i < count; ++i) {
            heights.push_back(double(i) * height);
            heights.push_back(double(i + 1) * height);
        }
        LayerContext c;
        c.object_config = &object;
        c.print_config = &print;
        layers = build_layers_from_heights(p, heights, c);
        for (auto &l : layers)
            l->add_region(region.get());
    }
    void set(size_t i, const ExPolygons &slices)
    {
        Surfaces &target = layers[i]->get_region(0)->slices;
        target.clear();
        for (const ExPolygon &e : slices)
            target.emplace_back(SurfaceKind::Internal, e);
        layers[i]->make_slices();
    }
};

} // namespace

TEST(SlicingRepair, ThinFirstLayerTakesTheSecondLayersSlices)
{
    Stack st(4, 0.2);
    st.set(0, {rect_mm(0, 0, 10, 0.1)}); // thinner than half a wall
    for (size_t i = 1; i < 4; ++i)
        st.set(i, {rect_mm(0, 0, 10, 10)});
    int replaced = 0;
    fix_slicing_errors(st.layers, {}, replaced);
    ASSERT_EQ(st.layers.size(), 4u);
    EXPECT_TRUE(st.layers[0]->has_slicing_errors);
    EXPECT_NEAR(area_mm2(st.layers[0]->get_region(0)->slices), 100., 1e-6);
    EXPECT_EQ(st.layers[0]->sliced_polygons.size(), 1u);
    EXPECT_EQ(replaced, 1);
}

TEST(SlicingRepair, EmptyBottomLayersBelowOneMillimetreAreFilledFromAbove)
{
    Stack st(6, 0.2);
    for (size_t i = 3; i < 6; ++i)
        st.set(i, {rect_mm(0, 0, 10, 10)});
    int replaced = 0;
    fix_slicing_errors(st.layers, {}, replaced);
    ASSERT_EQ(st.layers.size(), 6u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(area_mm2(st.layers[i]->get_region(0)->slices), 100., 1e-6) << i;
    EXPECT_EQ(replaced, 1);
}

TEST(SlicingRepair, RunReachingOneMillimetreIsNotRepairedAndEmptyLayersGo)
{
    Stack st(8, 0.2); // layers 0..5 empty: the run reaches 1.2 mm
    for (size_t i = 6; i < 8; ++i)
        st.set(i, {rect_mm(0, 0, 10, 10)});
    int replaced = 0;
    fix_slicing_errors(st.layers, {}, replaced);
    ASSERT_EQ(st.layers.size(), 2u);
    EXPECT_EQ(st.layers[0]->id(), 0u);
    EXPECT_EQ(st.layers[1]->id(), 1u);
    EXPECT_EQ(st.layers[0]->lower_layer, nullptr);
    EXPECT_EQ(st.layers[1]->lower_layer, st.layers[0].get());
    EXPECT_EQ(replaced, 1);
}

TEST(SlicingRepair, AllEmptyLeavesNoLayers)
{
    for (size_t count : {size_t(1), size_t(3)}) {
        Stack st(count, 0.2);
        int replaced = 0;
        fix_slicing_errors(st.layers, {}, replaced);
        EXPECT_TRUE(st.layers.empty());
        EXPECT_EQ(replaced, 0);
    }
}

TEST(SlicingRepair, BadLayerAboveAGoodOneIsLeftAlone)
{
    Stack st(3, 0.2);
    st.set(0, {rect_mm(0, 0, 10, 10)});
    st.set(2, {rect_mm(0, 0, 10, 10)});
    int replaced = 0;
    fix_slicing_errors(st.layers, {}, replaced);
    ASSERT_EQ(st.layers.size(), 3u);
    EXPECT_TRUE(st.layers[1]->get_region(0)->slices.empty());
    EXPECT_FALSE(st.layers[1]->has_slicing_errors);
    EXPECT_EQ(replaced, 0);
}

namespace {

// A 2 x 10 mm wall with a 5 mm ledge on its top layer.
Stack ledge(double angle)
{
    Stack st(6, 0.2);
    st.object.make_overhang_printable_angle.value = angle;
    st.object.make_overhang_printable_hole_size.value = 0;
    for (size_t i = 0; i < 5; ++i)
        st.set(i, {rect_mm(0, 0, 2, 10)});
    st.set(5, {rect_mm(0, 0, 7, 10)});
    return st;
}

} // namespace

TEST(OverhangPrintable, LedgeBecomesAStaircase)
{
    Stack st = ledge(45.);
    make_overhang_printable(st.layers, st.object, {});
    // Each layer down reaches 0.2 mm less far.
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        BoundingBox box = bounding_box_of(*st.layers[i]->get_region(0));
        EXPECT_NEAR(double(box.max.x) * SCALE_UNIT_MM(), 7. - 0.2 * double(5 - i), 1e-3);
    }
}

TEST(OverhangPrintable, AnglesOutsideTheRangeNeverGrowBeyondTheOverhang)
{
    struct Case
    {
        double angle;
        double layer4_width; // mm reached by the layer under the ledge
    };
    const double nan = std::nan("");
    // clang-format off
    const Case cases[] = {
        {90., 2.}, {120., 2.}, {nan, 2.}, // off
        {0., 7.}, {-30., 7.},             // straight down, never wider than the ledge
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.angle);
        Stack st = ledge(c.angle);
        make_overhang_printable(st.layers, st.object, {});
        EXPECT_NEAR(area_mm2(st.layers[4]->get_region(0)->slices), c.layer4_width * 10., 0.01);
        EXPECT_LE(area_mm2(st.layers[0]->get_region(0)->slices), 7. * 10. + 0.01);
    }
}
