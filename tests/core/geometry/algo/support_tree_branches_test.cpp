#include <gtest/gtest.h>

#include "core/utils/Exception.hpp"
#include "core/geometry/SupportTreeBranches.hpp"

using namespace Lamvex;

namespace {

// Adds an element to a layer and returns its index there.
int32_t add(SupportElementLayers &layers, int32_t layer, std::vector<int32_t> parents)
{
    if (layers.size() <= size_t(layer))
        layers.resize(size_t(layer) + 1);
    SupportElement e;
    e.state.layer_idx = layer;
    e.parents = std::move(parents);
    layers[size_t(layer)].push_back(std::move(e));
    return int32_t(layers[size_t(layer)].size() - 1);
}

SupportElement *at(SupportElementLayers &layers, int32_t layer, int32_t idx) { return &layers[size_t(layer)][size_t(idx)]; }

// What the generator does: every unmarked element with parents below the
// top layer starts a tree.
std::vector<SupportTreeBranches> collect_all(SupportElementLayers &layers)
{
    for (SupportElements &l : layers)
        for (SupportElement &e : l)
            e.state.marked = false;
    std::vector<SupportTreeBranches> trees;
    for (size_t i = 0; i + 1 < layers.size(); ++i)
        for (SupportElement &e : layers[i])
            if (!e.state.marked && !e.parents.empty()) {
                trees.emplace_back();
                collect_tree_branches(layers, e, trees.back());
            }
    return trees;
}

void expect_all_marked(const SupportElementLayers &layers)
{
    for (const SupportElements &l : layers)
        for (const SupportElement &e : l)
            EXPECT_TRUE(e.state.marked);
}

} // namespace

TEST(SupportTreeBranches, SingleChain)
{
    SupportElementLayers layers;
    add(layers, 3, {});
    add(layers, 2, {0});
    add(layers, 1, {0});
    add(layers, 0, {0});
    const auto trees = collect_all(layers);
    ASSERT_EQ(trees.size(), 1u);
    ASSERT_EQ(trees[0].size(), 1u);
    const SupportTreeBranch &b = trees[0][0];
    EXPECT_TRUE(b.starts_at_root);
    EXPECT_TRUE(b.ends_at_tip);
    ASSERT_EQ(b.path.size(), 4u);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(b.path[size_t(i)], at(layers, i, 0));
    expect_all_marked(layers);
}

TEST(SupportTreeBranches, RootBelowAFork)
{
    SupportElementLayers layers;
    add(layers, 3, {});                // tip A
    add(layers, 3, {});                // tip B
    add(layers, 2, {0});               // above fork, left
    add(layers, 2, {1});               // above fork, right
    add(layers, 1, {0, 1});            // fork
    add(layers, 0, {0});               // root
    const auto trees = collect_all(layers);
    ASSERT_EQ(trees.size(), 1u);
    const SupportTreeBranches &br = trees[0];
    ASSERT_EQ(br.size(), 3u);
    EXPECT_EQ(br[0].path, (std::vector<SupportElement *>{at(layers, 0, 0), at(layers, 1, 0)}));
    EXPECT_TRUE(br[0].starts_at_root);
    EXPECT_FALSE(br[0].ends_at_tip);
    EXPECT_EQ(br[1].path, (std::vector<SupportElement *>{at(layers, 1, 0), at(layers, 2, 0), at(layers, 3, 0)}));
    EXPECT_EQ(br[2].path, (std::vector<SupportElement *>{at(layers, 1, 0), at(layers, 2, 1), at(layers, 3, 1)}));
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_FALSE(br[i].starts_at_root);
        EXPECT_TRUE(br[i].ends_at_tip);
    }
    expect_all_marked(layers);
}

TEST(SupportTreeBranches, RootWithTwoParentsAndForkInAChain)
{
    SupportElementLayers layers;
    add(layers, 4, {});
    add(layers, 4, {});
    add(layers, 3, {0, 1}); // fork reached through a chain
    add(layers, 2, {0});
    add(layers, 1, {0});
    add(layers, 1, {});     // a direct tip
    add(layers, 0, {0, 1}); // root with two parents
    const auto trees = collect_all(layers);
    ASSERT_EQ(trees.size(), 1u);
    const SupportTreeBranches &br = trees[0];
    ASSERT_EQ(br.size(), 4u);
    // Root -> chain -> fork, then the fork's two branches, then root -> tip.
    EXPECT_EQ(br[0].path, (std::vector<SupportElement *>{at(layers, 0, 0), at(layers, 1, 0), at(layers, 2, 0), at(layers, 3, 0)}));
    EXPECT_TRUE(br[0].starts_at_root);
    EXPECT_FALSE(br[0].ends_at_tip);
    EXPECT_EQ(br[1].path.front(), at(layers, 3, 0));
    EXPECT_EQ(br[2].path.front(), at(layers, 3, 0));
    EXPECT_FALSE(br[1].starts_at_root);
    EXPECT_EQ(br[3].path, (std::vector<SupportElement *>{at(layers, 0, 0), at(layers, 1, 1)}));
    EXPECT_TRUE(br[3].starts_at_root);
    EXPECT_TRUE(br[3].ends_at_tip);
    expect_all_marked(layers);
}

TEST(SupportTreeBranches, BadParentIndexIsRefused)
{
    SupportElementLayers layers;
    add(layers, 1, {});
    add(layers, 0, {3});
    SupportTreeBranches br;
    EXPECT_THROW(collect_tree_branches(layers, *at(layers, 0, 0), br), OutOfRange);
    EXPECT_TRUE(br.empty());

    SupportElementLayers top;
    add(top, 0, {0}); // the top layer has no layer above it
    EXPECT_THROW(collect_tree_branches(top, *at(top, 0, 0), br), OutOfRange);
}
