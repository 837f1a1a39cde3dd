// The identities of a fresh process: nothing else may run before this test.

#include "core/model/Model.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

TEST(FirstIdentities, ModelThenWipeTowerThenObjectMembersInOrder)
{
    ASSERT_EQ(last_object_id(), 0u);
    Model model;
    EXPECT_EQ(model.id(), 1u);
    EXPECT_EQ(model.wipe_tower.id(), 2u);
    ModelObject *o = model.add_object();
    EXPECT_EQ(o->id(), 3u);
    EXPECT_EQ(o->config.id(), 4u);
    EXPECT_EQ(o->layer_height_profile.id(), 5u);
    EXPECT_EQ(o->cut_id.id(), 0u);
    // Untouched stamps are 1; the first touch of a run gives 2.
    EXPECT_EQ(o->layer_height_profile.timestamp(), 1u);
    o->layer_height_profile.set({0., 0.2});
    EXPECT_EQ(o->layer_height_profile.timestamp(), 2u);
    EXPECT_EQ(o->config.timestamp(), 1u);
    o->config.set("extruder", 2);
    EXPECT_EQ(o->config.timestamp(), 2u);
}
