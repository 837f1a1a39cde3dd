#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/model/ModelConfig.hpp"
#include "core/slicing/SlicingParameters.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;

namespace {

struct Configs
{
    PrintConfig print;
    PrintObjectConfig object;
    Configs()
    {
        print.nozzle_diameter.values = {0.4};
        print.min_layer_height.values = {0.07};
        print.max_layer_height.values = {0.3};
        print.initial_layer_print_height.value = 0.2;
        object.layer_height.value = 0.2;
        object.raft_layers.value = 0;
        object.enable_support.value = false;
        object.enforce_support_layers.value = 0;
    }
    ObjectSlicingParams params(double height) const { return make_object_slicing_params(print, object, height, {1}); }
};

// Layers are contiguous, ascending, each at least the floor, inside [0, Hc]
// but for the top layer, which may end half of its height above Hc.
void expect_well_formed(const ObjectSlicingParams &p, const ObjectLayerList &layers)
{
    ASSERT_EQ(layers.size() % 2, 0u);
    for (size_t i = 0; i < layers.size(); i += 2) {
        EXPECT_GE(layers[i], -1e-9);
        EXPECT_LE(layers[i + 1], p.object_height() + 0.5 * (layers[i + 1] - layers[i]) + 1e-6);
        EXPECT_GE(layers[i + 1] - layers[i], p.height_floor() - 1e-9);
        if (i > 0) {
            EXPECT_DOUBLE_EQ(layers[i], layers[i - 1]);
        }
    }
}

ModelConfig range_config(double height)
{
    ModelConfig c;
    c.set("layer_height", height);
    return c;
}

} // namespace

TEST(SlicingParams, ExtruderLimits)
{
    PrintConfig c;
    c.nozzle_diameter.values = {0.4, 0.6};
    c.min_layer_height.values = {0, 0.005};
    c.max_layer_height.values = {0, 0.5};
    EXPECT_DOUBLE_EQ(extruder_min_layer_height(c, 1), 0.07);
    EXPECT_DOUBLE_EQ(extruder_min_layer_height(c, 2), 0.01);
    EXPECT_DOUBLE_EQ(extruder_min_layer_height(c, 0), 0.07); // 0 and past the end: the first entry
    EXPECT_DOUBLE_EQ(extruder_min_layer_height(c, 9), 0.07);
    EXPECT_NEAR(extruder_max_layer_height(c, 1), 0.3, 1e-12);
    EXPECT_DOUBLE_EQ(extruder_max_layer_height(c, 2), 0.5);
}

TEST(SlicingParams, NoRaft)
{
    Configs c;
    c.print.initial_layer_print_height.value = 0;
    const ObjectSlicingParams p = make_object_slicing_params(c.print, c.object, 10., {1}, 1.02);
    EXPECT_TRUE(p.initialized);
    EXPECT_DOUBLE_EQ(p.object_first_layer_height, 0.2);
    EXPECT_DOUBLE_EQ(p.z_object_bottom, 0.);
    EXPECT_DOUBLE_EQ(p.z_object_top, 10.2);
    EXPECT_DOUBLE_EQ(p.z_object_top_uncompensated, 10.);
    EXPECT_DOUBLE_EQ(p.support_max_layer_height, 0.);
    EXPECT_TRUE(p.object_first_layer_fixed());
}

TEST(SlicingParams, Rafts)
{
    Configs c;
    c.object.raft_layers.value = 1;
    c.object.support_top_z_distance.value = 0.2;
    c.object.raft_contact_distance.value = 0.1;
    ObjectSlicingParams p = c.params(10.);
    EXPECT_EQ(p.raft_base_layers, 0u);
    EXPECT_EQ(p.raft_interface_layers, 1u);
    EXPECT_DOUBLE_EQ(p.z_raft_top, p.bed_layer_height);
    EXPECT_NEAR(p.z_object_bottom, p.z_raft_top + p.raft_object_gap, 1e-12);

    c.object.raft_layers.value = 3;
    c.print.initial_layer_print_height.value = 0.3;
    p = c.params(10.);
    EXPECT_EQ(p.raft_base_layers, 1u);
    EXPECT_EQ(p.raft_interface_layers, 2u);
    EXPECT_NEAR(p.raft_base_layer_height, 0.3, 1e-12);
    EXPECT_NEAR(p.z_raft_base_top, 0.3, 1e-12);
    EXPECT_NEAR(p.z_raft_interface_top, 0.6, 1e-12);
    EXPECT_NEAR(p.z_raft_top, 0.9, 1e-12);
    EXPECT_FALSE(p.object_first_layer_fixed());

    c.object.support_top_z_distance.value = 0;
    EXPECT_TRUE(c.params(10.).zero_top_gap);
    EXPECT_DOUBLE_EQ(c.params(10.).raft_object_gap, 0.);
}

TEST(SlicingParams, GapsRoundToLayers)
{
    Configs c;
    c.print.independent_support_layer_height.value = false;
    c.object.support_top_z_distance.value = 0.15;
    c.object.support_bottom_z_distance.value = 0;
    const ObjectSlicingParams p = c.params(10.);
    EXPECT_NEAR(p.support_top_gap, 0.2, 1e-12);
    EXPECT_NEAR(p.support_bottom_gap, 0.2, 1e-12); // takes the top distance
    c.object.support_top_z_distance.value = 0.09;
    EXPECT_NEAR(c.params(10.).support_top_gap, 0., 1e-12);
}

TEST(SlicingParams, BadLayerHeightIsAConfigurationError)
{
    // A base height of a few atoms would give the floor-bounded planner
    // billions of layers: TinyBaseLayerHeightWouldNeverFinish.
    for (double h : {0., -0.2, 1e-300, 0.0009, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(h);
        Configs c;
        c.object.layer_height.value = h;
        EXPECT_THROW(c.params(10.), ConfigurationError);
    }
}

TEST(LayerProfile, FromNoRangesIsDefault)
{
    Configs c;
    c.print.initial_layer_print_height.value = 0.3;
    ObjectSlicingParams p = c.params(10.);
    LayerHeightProfileValues prof = profile_from_layer_ranges(p, {});
    EXPECT_EQ(prof, (LayerHeightProfileValues{0, 0.3, 0.3, 0.3, 0.3, 0.2, 10, 0.2}));
    EXPECT_TRUE(is_default_layer_profile(p, prof));

    c.print.initial_layer_print_height.value = 0.2;
    p = c.params(10.);
    prof = profile_from_layer_ranges(p, {});
    EXPECT_EQ(prof, (LayerHeightProfileValues{0, 0.2, 10, 0.2}));
    EXPECT_TRUE(is_default_layer_profile(p, prof));
}

TEST(LayerProfile, RangesOverlapMergeAndChangeTheShape)
{
    Configs c;
    const ObjectSlicingParams p = c.params(10.);
    LayerConfigRanges ranges;
    ranges.emplace(std::make_pair(2., 4.), range_config(0.1));
    ranges.emplace(std::make_pair(3., 5.), range_config(0.1));   // overlaps: starts at 4, merges
    ranges.emplace(std::make_pair(12., 14.), range_config(0.3)); // above the object: dropped
    const LayerHeightProfileValues prof = profile_from_layer_ranges(p, ranges);
    EXPECT_EQ(prof, (LayerHeightProfileValues{0, 0.2, 2, 0.2, 2, 0.1, 5, 0.1, 5, 0.2, 10, 0.2}));
    EXPECT_FALSE(is_default_layer_profile(p, prof));
    const ObjectLayerList layers = object_layers_from_profile(p, prof, false);
    expect_well_formed(p, layers);
}

TEST(LayerProfile, BadRangeHeightIsRejected)
{
    Configs c;
    const ObjectSlicingParams p = c.params(10.);
    for (double h : {0., -1., std::nan("")}) {
        SCOPED_TRACE(h);
        LayerConfigRanges ranges;
        ranges.emplace(std::make_pair(2., 4.), range_config(h));
        EXPECT_THROW(profile_from_layer_ranges(p, ranges), SlicingError);
    }
}

TEST(ObjectLayers, ContiguousInBoundsTopAtHeight)
{
    for (double height : {0.25, 1., 10., 33.33}) {
        for (bool precise : {false, true}) {
            SCOPED_TRACE(height);
            Configs c;
            c.print.initial_layer_print_height.value = 0.3;
            const ObjectSlicingParams p = c.params(height);
            const ObjectLayerList layers = object_layers_from_profile(p, profile_from_layer_ranges(p, {}), precise);
            expect_well_formed(p, layers);
            ASSERT_FALSE(layers.empty());
            EXPECT_NEAR(layers[1], 0.3, 1e-12);
            // The top is within half a layer of the object's height, exactly at it when precise.
            EXPECT_LE(std::abs(layers.back() - height), 0.5 * 0.2 + 1e-9);
            if (precise && layers.size() / 2 >= 6) {
                EXPECT_NEAR(layers.back(), height, 1e-4);
            }
        }
    }
}

TEST(ObjectLayers, EmptyProfileUsesTheMinimum)
{
    Configs c;
    const ObjectSlicingParams p = c.params(2.);
    const ObjectLayerList layers = object_layers_from_profile(p, {}, false);
    expect_well_formed(p, layers);
    for (size_t i = 2; i < layers.size(); i += 2)
        EXPECT_NEAR(layers[i + 1] - layers[i], p.min_layer_height, 1e-9);
}

TEST(ObjectLayers, BadProfilesAreRejected)
{
    Configs c;
    const ObjectSlicingParams p = c.params(10.);
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // clang-format off
    const LayerHeightProfileValues bad[] = {
        {0, 0.2, 10},                 // odd length
        {0, 0.2, nan, 0.2},           // z not a number
        {0, 0.2, 10, nan},            // height not a number
        {0, inf, 10, 0.2},            // infinite height
        {0, 0.2, 5, 0.2, 4, 0.2},     // descending z
        {0, 0.2, 10, 0},              // zero height
        {0, -0.1, 10, 0.2},           // negative height
    };
    // clang-format on
    for (const LayerHeightProfileValues &prof : bad) {
        SCOPED_TRACE(::testing::PrintToString(prof));
        EXPECT_THROW(object_layers_from_profile(p, prof, false), SlicingError);
    }
}

TEST(ObjectLayers, TinyHeightsAreFlooredSoTheCountIsBounded)
{
    Configs c;
    c.print.min_layer_height.values = {0.0001};
    const ObjectSlicingParams p = c.params(10.);
    const ObjectLayerList layers = object_layers_from_profile(p, {0, 1e-9, 10, 1e-12}, false);
    expect_well_formed(p, layers);
    EXPECT_LE(double(layers.size() / 2), p.object_height() / layer_height_floor_mm + 2);

    // A base layer thinner than the floor lowers it rather than failing.
    c.object.layer_height.value = 0.005;
    c.print.initial_layer_print_height.value = 0.005;
    const ObjectSlicingParams thin = c.params(0.1);
    EXPECT_DOUBLE_EQ(thin.height_floor(), 0.005);
    expect_well_formed(thin, object_layers_from_profile(thin, {0, 0.001, 0.1, 0.001}, false));
}

TEST(ObjectLayers, AlignTop)
{
    Configs c;
    ObjectSlicingParams p = c.params(10.);
    // Fewer than six layers: not changed.
    ObjectLayerList few = {0, 0.2, 0.2, 0.4};
    const ObjectLayerList few_copy = few;
    EXPECT_FALSE(align_layers_to_object_top(p, few));
    EXPECT_EQ(few, few_copy);

    // Short by 0.05 with the last five layers at the maximum: unchanged.
    p = c.params(1.85 + 0.05);
    p.max_layer_height = 0.3;
    ObjectLayerList full = {0, 0.1, 0.1, 0.2, 0.2, 0.35};
    for (int i = 0; i < 5; ++i) {
        full.push_back(full.back());
        full.push_back(full.back() + 0.3);
    }
    p.z_object_top = full.back() + 0.05;
    p.z_object_top_uncompensated = p.z_object_top;
    const ObjectLayerList full_copy = full;
    EXPECT_FALSE(align_layers_to_object_top(p, full));
    EXPECT_EQ(full, full_copy);

    // Room to grow: ends exactly at the top, still contiguous.
    p.max_layer_height = 0.4;
    EXPECT_TRUE(align_layers_to_object_top(p, full));
    EXPECT_NEAR(full.back(), p.z_object_top, 1e-4);
    expect_well_formed(p, full);
}
