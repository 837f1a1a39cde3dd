#include <gtest/gtest.h>

#include "core/print/LayerToolPlan.hpp"

using namespace Lamvex;

TEST(LayerToolPlan, HeightsMergeWithinToleranceOfTheGroupStart)
{
    LayerToolPlan plan;
    plan.build_layers({0.20015, 0.2, 0.20008, 0.4, 0.4});
    ASSERT_EQ(plan.layers().size(), 3u);
    EXPECT_DOUBLE_EQ(plan.layers()[0].print_z, 0.20004);
    EXPECT_DOUBLE_EQ(plan.layers()[1].print_z, 0.20015);
    EXPECT_DOUBLE_EQ(plan.layers()[2].print_z, 0.4);
}

TEST(LayerToolPlan, LookupTakesTheNearestAndTheLowerOnTies)
{
    LayerToolPlan plan;
    plan.build_layers({0.2, 0.4, 0.6});
    EXPECT_DOUBLE_EQ(plan.layer_at(0.4).print_z, 0.4);
    EXPECT_DOUBLE_EQ(plan.layer_at(0.30).print_z, 0.2);
    EXPECT_DOUBLE_EQ(plan.layer_at(0.41).print_z, 0.4);
    // Above the top the top layer answers; the lookup never reads past the plan.
    EXPECT_DOUBLE_EQ(plan.layer_at(5.0).print_z, 0.6);
    EXPECT_EQ(LayerToolPlan().tools_for_layer(0.2), nullptr);
}

TEST(LayerToolPlan, FilamentOrderQuery)
{
    ToolPlanLayer layer(0.2);
    layer.filaments = {2, 0, 1};
    EXPECT_TRUE(layer.is_filament_order(2, 1));
    EXPECT_FALSE(layer.is_filament_order(1, 2));
    EXPECT_FALSE(layer.is_filament_order(1, 1));
    EXPECT_FALSE(layer.is_filament_order(5, 6));
}
