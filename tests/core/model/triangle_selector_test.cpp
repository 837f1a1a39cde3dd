// The triangle selector's split trees, stored form and queries.

#include "core/model/Model.hpp"
#include "core/model/TriangleSelector.hpp"
#include "selector_test_utils.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace Lamvex;
using namespace selector_test;

namespace {

const Vector3f V0(0.f, 0.f, 0.f);
const Vector3f V1(4.f, 0.f, 0.f);
const Vector3f V2(0.f, 1.f, 0.f);

std::array<Vector3f, 3> corners(const TriangleSelector &sel, int node)
{
    const auto &t = sel.triangles()[size_t(node)];
    return {sel.vertices()[size_t(t.vertex_ids[0])].v, sel.vertices()[size_t(t.vertex_ids[1])].v,
            sel.vertices()[size_t(t.vertex_ids[2])].v};
}

// Splits `node` by hand with the given layout and paints its children.
void split_node(TriangleSelector &sel, int node, int split_count, int pivot, const std::vector<int> &states)
{
    const Vector3i nb = node < sel.mesh_facet_count() ? sel.facet_neighbours()[size_t(node)] : Vector3i(-1, -1, -1);
    sel.set_division(node, split_count, pivot);
    sel.create_children(node, nb, EnforcerBlockerType::None);
    for (size_t k = 0; k < states.size(); ++k)
        sel.set_facet_state(sel.triangles()[size_t(node)].children[k], state(states[k]));
}

} // namespace

// ---- splitting -----------------------------------------------------------------------------------------

TEST(TriangleSelectorSplit, EdgeLimitChoosesSidesAndPivot)
{
    // Side lengths: side 0 (V1-V2) sqrt(17), side 1 (V2-V0) 1, side 2 (V0-V1) 4.
    struct Case
    {
        float limit;
        int split_count;
        int pivot;
    };
    // clang-format off
    const Case cases[] = {
        {5.f,  0, 0}, // nothing longer
        {4.f,  1, 0}, // side 2 is exactly at the limit: not split
        {3.f,  2, 1}, // sides 0 and 2: pivot is the kept side 1
        {1.f,  2, 1}, // side 1 exactly at the limit stays
        {0.5f, 3, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        const TriangleMesh mesh = triangle_mesh(V0, V1, V2);
        TriangleSelector sel(mesh);
        sel.set_facet_state(0, state(1));
        sel.set_edge_limit(c.limit);
        sel.split_by_edge_limit(0, sel.facet_neighbours()[0]);
        const auto &root = sel.triangles()[0];
        EXPECT_EQ(root.split_count, c.split_count) << c.limit;
        EXPECT_EQ(root.pivot_side, c.pivot) << c.limit;
        // Children inherit the leaf's state, an unsplit leaf keeps it.
        EXPECT_EQ(sel.count_state(state(1)), c.split_count == 0 ? 1 : c.split_count + 1) << c.limit;
    }
}

TEST(TriangleSelectorSplit, TwoSidesLayoutFollowsThePivot)
{
    const TriangleMesh mesh = triangle_mesh(V0, V1, V2);
    TriangleSelector sel(mesh);
    sel.set_edge_limit(3.f);
    sel.split_by_edge_limit(0, sel.facet_neighbours()[0]);
    const Vector3f m12 = (V1 + V2) * 0.5f;
    const Vector3f m01 = (V0 + V1) * 0.5f;
    const auto &c = sel.triangles()[0].children;
    EXPECT_EQ(corners(sel, c[0]), (std::array<Vector3f, 3>{V1, m12, m01}));
    EXPECT_EQ(corners(sel, c[1]), (std::array<Vector3f, 3>{m12, V2, m01}));
    EXPECT_EQ(corners(sel, c[2]), (std::array<Vector3f, 3>{V2, V0, m01}));
}

TEST(TriangleSelectorSplit, LayoutsOfEveryPivot)
{
    // (split count, pivot) -> children as corner indices: 0..2 the triangle's
    // corners, 3 + k the midpoint of the edge from corner k to corner k + 1.
    struct Case
    {
        int n, ss;
        std::vector<std::array<int, 3>> children;
    };
    // clang-format off
    const Case cases[] = {
        {1, 0, {{0, 1, 4}, {4, 2, 0}}},
        {1, 1, {{1, 2, 5}, {5, 0, 1}}},
        {1, 2, {{2, 0, 3}, {3, 1, 2}}},
        {2, 0, {{0, 3, 5}, {3, 1, 5}, {1, 2, 5}}},
        {2, 1, {{1, 4, 3}, {4, 2, 3}, {2, 0, 3}}},
        {2, 2, {{2, 5, 4}, {5, 0, 4}, {0, 1, 4}}},
        {3, 0, {{0, 3, 5}, {3, 1, 4}, {4, 2, 5}, {3, 4, 5}}},
    };
    // clang-format on
    const std::array<Vector3f, 6> points{V0, V1, V2, (V0 + V1) * 0.5f, (V1 + V2) * 0.5f, (V2 + V0) * 0.5f};
    for (const Case &c : cases) {
        const TriangleMesh mesh = triangle_mesh(V0, V1, V2);
        TriangleSelector sel(mesh);
        split_node(sel, 0, c.n, c.ss, {});
        for (size_t k = 0; k < c.children.size(); ++k) {
            const auto got = corners(sel, sel.triangles()[0].children[k]);
            for (size_t j = 0; j < 3; ++j)
                EXPECT_EQ(got[j], points[size_t(c.children[k][j])]) << c.n << "/" << c.ss << " child " << k;
        }
    }
}

TEST(TriangleSelectorSplit, NeighboursShareOneMidpoint)
{
    const TriangleMesh mesh = square_mesh(10.f);
    TriangleSelector sel(mesh);
    // Facet 0 (0, 1, 2) has the diagonal 2 -> 0 as side 1; facet 1 (0, 2, 3) has it 0 -> 2 as side 2.
    split_node(sel, 0, 1, 1, {});
    split_node(sel, 1, 1, 2, {});
    ASSERT_EQ(sel.vertices().size(), 5u);
    EXPECT_EQ(sel.vertices()[4].v, Vector3f(5.f, 5.f, 0.f));
    EXPECT_EQ(sel.vertices()[4].ref_count, 4); // two children on each side
    EXPECT_EQ(sel.edge_midpoint(0, 2), 4);
    EXPECT_EQ(sel.edge_midpoint(1, 0), 4);
    EXPECT_EQ(sel.edge_midpoint(0, 0), -1);
}

TEST(TriangleSelectorSplit, RemovedMidpointIsReusedFirst)
{
    const TriangleMesh mesh = square_mesh(10.f);
    TriangleSelector sel(mesh);
    split_node(sel, 0, 1, 0, {}); // midpoint of edge 1 -> 2, vertex 4
    split_node(sel, 1, 1, 0, {}); // midpoint of edge 2 -> 3, vertex 5
    sel.remove_children(0);
    EXPECT_EQ(sel.vertices()[4].ref_count, 0);
    EXPECT_EQ(sel.freed_count(), 2);
    split_node(sel, 0, 1, 2, {}); // a new midpoint on edge 0 -> 1 takes slot 4
    EXPECT_EQ(sel.vertices().size(), 6u);
    EXPECT_EQ(sel.vertices()[4].v, Vector3f(5.f, 0.f, 0.f));
    EXPECT_EQ(sel.freed_count(), 0);
}

TEST(TriangleSelectorSplit, MergeUniformChildren)
{
    struct Case
    {
        std::vector<int> states;
        bool merged;
    };
    const Case cases[] = {{{3, 3, 3, 3}, true}, {{3, 3, 0, 3}, false}, {{0, 0, 0, 0}, true}};
    for (const Case &c : cases) {
        const TriangleMesh mesh = triangle_mesh(V0, V1, V2);
        TriangleSelector sel(mesh);
        split_node(sel, 0, 3, 0, c.states);
        sel.merge_uniform_children(0);
        EXPECT_EQ(!sel.triangles()[0].is_split(), c.merged);
        if (c.merged) {
            EXPECT_EQ(sel.triangles()[0].state, state(c.states[0]));
        }
    }
}

TEST(TriangleSelectorSplit, MergeWorksBottomUp)
{
    const TriangleMesh mesh = triangle_mesh(V0, V1, V2);
    TriangleSelector sel(mesh);
    split_node(sel, 0, 1, 0, {2, 2});
    split_node(sel, sel.triangles()[0].children[1], 3, 0, {2, 2, 2, 2});
    sel.merge_uniform_children(0);
    EXPECT_FALSE(sel.triangles()[0].is_split());
    EXPECT_EQ(sel.triangles()[0].state, state(2));
    sel.compact();
    EXPECT_EQ(sel.triangles().size(), 1u);
    EXPECT_EQ(sel.vertices().size(), 3u);
}

TEST(TriangleSelectorSplit, CompactKeepsTreesAndDropsFreedSlots)
{
    const TriangleMesh mesh = square_mesh(10.f);
    TriangleSelector sel(mesh);
    split_node(sel, 0, 3, 0, {1, 2, 1, 0});
    split_node(sel, 1, 2, 1, {2, 0, 1});
    split_node(sel, sel.triangles()[1].children[2], 1, 0, {1, 2});
    sel.remove_children(0);
    sel.set_facet_state(0, state(2));
    const auto before = leaf_shapes(sel);
    const auto record = sel.serialize();
    sel.compact();
    EXPECT_EQ(sel.freed_count(), 0);
    for (const auto &t : sel.triangles()) {
        EXPECT_TRUE(t.valid());
        for (int v : t.vertex_ids)
            EXPECT_GT(sel.vertices()[size_t(v)].ref_count, 0);
        for (int k = 0; t.is_split() && k <= t.split_count; ++k)
            EXPECT_TRUE(sel.triangles()[size_t(t.children[size_t(k)])].valid());
    }
    EXPECT_EQ(leaf_shapes(sel), before);
    EXPECT_EQ(sel.serialize(), record);
    // Roots and mesh vertices keep their indices.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sel.vertices()[size_t(i)].v, mesh.its.vertices[size_t(i)]);
}

TEST(TriangleSelectorSplit, ChildNeighboursNameExactlySharedEdges)
{
    const TriangleMesh mesh = square_mesh(10.f);
    TriangleSelector sel(mesh);
    split_node(sel, 0, 1, 1, {0, 0}); // diagonal split on both sides
    split_node(sel, 1, 1, 2, {0, 0});
    const auto [exact, filled] = sel.all_neighbours();
    // Every exact neighbour shares the edge in the opposite direction.
    for (size_t i = 0; i < sel.triangles().size(); ++i) {
        const auto &t = sel.triangles()[i];
        if (!t.valid())
            continue;
        for (int k = 0; k < 3; ++k) {
            const int n = exact[i][k];
            if (n == -1)
                continue;
            const auto &o = sel.triangles()[size_t(n)];
            const int a = t.vertex_ids[size_t(k)], b = t.vertex_ids[size_t((k + 1) % 3)];
            bool shares = false;
            for (int j = 0; j < 3; ++j)
                shares = shares || (o.vertex_ids[size_t(j)] == b && o.vertex_ids[size_t((j + 1) % 3)] == a);
            EXPECT_TRUE(shares) << i << " entry " << k;
        }
    }
    // The children along the diagonal see each other.
    const int a0 = sel.triangles()[0].children[0];
    const int a1 = sel.triangles()[0].children[1];
    const int b0 = sel.triangles()[1].children[0];
    const int b1 = sel.triangles()[1].children[1];
    std::set<int> across{exact[size_t(a0)][1], exact[size_t(a1)][0]};
    EXPECT_EQ(across, (std::set<int>{b0, b1}));
}

TEST(TriangleSelectorSplit, FilledNeighboursReachCoarserNodes)
{
    const TriangleMesh mesh = square_mesh(10.f);
    TriangleSelector sel(mesh);
    split_node(sel, 0, 1, 1, {0, 0}); // facet 1 stays whole
    const auto [exact, filled] = sel.all_neighbours();
    for (int k = 0; k < 2; ++k) {
        const int c = sel.triangles()[0].children[size_t(k)];
        const int diagonal_entry = k == 0 ? 1 : 0;
        EXPECT_EQ(exact[size_t(c)][diagonal_entry], -1);
        EXPECT_EQ(filled[size_t(c)][diagonal_entry], 1);
    }
}

TEST(TriangleSelectorSplit, EmptyMeshGivesEmptySelector)
{
    const TriangleMesh mesh;
    TriangleSelector sel(mesh);
    EXPECT_TRUE(sel.triangles().empty());
    EXPECT_TRUE(sel.serialize().empty());
    EXPECT_EQ(sel.facets_by_state().size(), 1u);
    sel.paint_with_cursor(
        0, std::make_unique<TriangleSelector::Sphere>(V0, Vector3f(0.f, 0.f, 1.f), 1.f, identity(), ClippingPlane{}),
        state(1), identity(), true);
    EXPECT_TRUE(sel.triangles().empty());
}

TEST(TriangleSelectorSplit, MeshWithBadIndicesIsRefused)
{
    TriangleMesh mesh = triangle_mesh(V0, V1, V2);
    mesh.its.indices[0][2] = 7;
    EXPECT_THROW(TriangleSelector{mesh}, InvalidArgument);
}

// ---- stored form ------------------------------------------------------------------------------------

TEST(TriangleSelectorRecord, LeafStatesAsBits)
{
    struct Case
    {
        int state;
        const char *bits;
    };
    // clang-format off
    const Case cases[] = {
        {1,  "0010"},
        {2,  "0001"},
        {3,  "00110000"},
        {17, "00110111"},
        {18, "001111110000"},
    };
    // clang-format on
    for (const Case &c : cases) {
        const TriangleMesh mesh = triangle_mesh(V0, V1, V2);
        TriangleSelector sel(mesh);
        sel.set_facet_state(0, state(c.state));
        const auto data = sel.serialize();
        EXPECT_EQ(bit_text(data.bits), c.bits) << c.state;
        EXPECT_TRUE(data.states_present.test(size_t(c.state)));
        EXPECT_EQ(data.states_present.count(), 1u);
    }
    const TriangleMesh mesh = triangle_mesh(V0, V1, V2);
    TriangleSelector sel(mesh);
    sel.set_facet_state(0, EnforcerBlockerType::ExtruderMax);
    EXPECT_EQ(sel.serialize().bits.size(), 4u + 4u + 16u * 4u);
}

TEST(TriangleSelectorRecord, SplitRootBitsAndText)
{
    const TriangleMesh mesh = triangle_mesh(V0, V1, V2);
    TriangleSelector sel(mesh);
    split_node(sel, 0, 1, 2, {1, 0});
    const auto data = sel.serialize();
    EXPECT_EQ(bit_text(data.bits), "100100000010");
    EXPECT_TRUE(data.states_present.test(0));
    EXPECT_TRUE(data.states_present.test(1));
    FacetsAnnotation a;
    a.set(data);
    EXPECT_EQ(a.get_triangle_as_string(0), "409");
}

TEST(TriangleSelectorRecord, NothingPaintedIsEmpty)
{
    const TriangleMesh mesh = cube_mesh(10.);
    TriangleSelector sel(mesh);
    const auto data = sel.serialize();
    EXPECT_TRUE(data.split_roots.empty());
    EXPECT_TRUE(data.bits.empty());
    EXPECT_TRUE(data.states_present.none());
    sel.deserialize(data);
    EXPECT_EQ(sel.triangles().size(), 12u);
    EXPECT_EQ(sel.count_state(state(0)), 12);
}

TEST(TriangleSelectorRecord, RoundTripOfSplitPatterns)
{
    // Patterns on the cube: (node path from a root, split count, pivot, states of the children).
    struct Step
    {
        int root;
        std::vector<int> path; // child numbers below the root
        int n, ss;
        std::vector<int> states;
    };
    // clang-format off
    const std::vector<std::vector<Step>> patterns = {
        {{0, {}, 1, 0, {1, 0}}},
        {{0, {}, 1, 1, {0, 2}}, {1, {}, 1, 2, {2, 2}}},
        {{0, {}, 2, 0, {1, 2, 3}}, {3, {}, 2, 2, {0, 17, 18}}},
        {{5, {}, 3, 0, {1, 0, 2, 255}}, {5, {3}, 3, 0, {2, 2, 1, 0}}, {5, {3, 0}, 1, 1, {7, 0}}},
        {{2, {}, 3, 0, {1, 1, 1, 0}}, {3, {}, 3, 0, {0, 2, 0, 2}}, {7, {}, 2, 1, {4, 0, 4}},
         {2, {2}, 2, 2, {2, 1, 0}}, {3, {1}, 1, 0, {1, 0}}},
    };
    // clang-format on
    const TriangleMesh mesh = cube_mesh(10.);
    for (size_t p = 0; p < patterns.size(); ++p) {
        TriangleSelector sel(mesh);
        for (const Step &s : patterns[p]) {
            int node = s.root;
            for (int c : s.path)
                node = sel.triangles()[size_t(node)].children[size_t(c)];
            split_node(sel, node, s.n, s.ss, s.states);
        }
        const auto data = sel.serialize();
        TriangleSelector copy(mesh);
        copy.deserialize(data);
        EXPECT_EQ(leaf_shapes(copy), leaf_shapes(sel)) << "pattern " << p;
        EXPECT_EQ(copy.serialize(), data) << "pattern " << p;
        // Structure: same split counts and pivots along the trees.
        for (int r = 0; r < 12; ++r) {
            std::vector<std::pair<int, int>> stack{{r, r}};
            while (!stack.empty()) {
                const auto [a, b] = stack.back();
                stack.pop_back();
                const auto &ta = sel.triangles()[size_t(a)];
                const auto &tb = copy.triangles()[size_t(b)];
                ASSERT_EQ(ta.split_count, tb.split_count);
                ASSERT_EQ(ta.pivot_side, tb.pivot_side);
                for (int k = 0; ta.is_split() && k <= ta.split_count; ++k)
                    stack.emplace_back(ta.children[size_t(k)], tb.children[size_t(k)]);
            }
        }
    }
}

TEST(TriangleSelectorRecord, StateMappingOnRead)
{
    // Root facets 0..5 of the cube in states 1, 2, 3, 4, 7, 255.
    const TriangleMesh mesh = cube_mesh(10.);
    TriangleSelector sel(mesh);
    const int stored[] = {1, 2, 3, 4, 7, 255};
    for (int f = 0; f < 6; ++f)
        sel.set_facet_state(f, state(stored[f]));
    const auto data = sel.serialize();
    struct Case
    {
        const char *what;
        int highest, deleted, replacement;
        std::vector<int> expected;
    };
    // clang-format off
    const Case cases[] = {
        {"plain",            255, 0, 0, {1, 2, 3, 4, 7, 255}},
        {"delete 2",         255, 2, 0, {1, 0, 2, 3, 6, 254}},
        {"delete 2 into 1",  255, 2, 1, {1, 1, 2, 3, 6, 254}},
        {"highest 4",          4, 0, 0, {1, 2, 3, 4, 0, 0}},
    };
    // clang-format on
    for (const Case &c : cases) {
        TriangleSelector copy(mesh);
        copy.deserialize(data, false, state(c.highest), state(c.deleted), state(c.replacement));
        for (int f = 0; f < 6; ++f)
            EXPECT_EQ(int(copy.triangles()[size_t(f)].state), c.expected[size_t(f)]) << c.what << " facet " << f;
    }
    // A table maps every state; states beyond it become 0.
    std::vector<EnforcerBlockerType> table(8, state(0));
    for (int s = 0; s < 8; ++s)
        table[size_t(s)] = state(s == 1 ? 2 : s == 2 ? 1 : s);
    TriangleSelector copy(mesh);
    copy.deserialize(data, false, EnforcerBlockerType::ExtruderMax, state(0), state(0), &table);
    const int expected[] = {2, 1, 3, 4, 7, 0};
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(int(copy.triangles()[size_t(f)].state), expected[f]) << "table, facet " << f;
}

TEST(TriangleSelectorRecord, RootOutsideTheMeshChangesNothing)
{
    const TriangleMesh mesh = cube_mesh(10.);
    TriangleSelector sel(mesh);
    PaintingData data;
    data.split_roots = {{0, 0}, {12, 4}};
    write_painting_leaf(data.bits, 1);
    write_painting_leaf(data.bits, 1);
    sel.deserialize(data);
    EXPECT_EQ(sel.count_state(state(1)), 0);
    data.split_roots = {{-1, 0}};
    sel.deserialize(data);
    EXPECT_EQ(sel.count_state(state(1)), 0);
}

TEST(TriangleSelectorRecord, ResetFirstDropsThePainting)
{
    const TriangleMesh mesh = cube_mesh(10.);
    TriangleSelector sel(mesh);
    split_node(sel, 4, 3, 0, {1, 1, 2, 2});
    TriangleSelector other(mesh);
    other.set_facet_state(0, state(2));
    sel.deserialize(other.serialize(), true);
    EXPECT_EQ(sel.serialize(), other.serialize());
}

// Hostile records: truncated, impossible layouts, endless extensions, a root named twice.
TEST(TriangleSelectorRecord, BrokenRecordsNeverCrash)
{
    const TriangleMesh mesh = square_mesh(10.f);
    const auto bits = [](const std::string &text) {
        std::vector<bool> out;
        for (char ch : text)
            out.push_back(ch == '1');
        return out;
    };
    struct Case
    {
        const char *what;
        std::vector<std::pair<int32_t, int32_t>> roots;
        std::string bits;
    };
    // clang-format off
    const Case cases[] = {
        {"truncated split",       {{0, 0}},         "1001" "0000"},
        {"truncated head",        {{0, 0}},         "10"},
        {"truncated extension",   {{0, 0}},         "0011" "1111"},
        {"first bit past end",    {{0, 40}},        "0010"},
        {"negative first bit",    {{0, -4}},        "0010"},
        {"pivot 3",               {{0, 0}},         "1011" "0000" "0000"},
        {"three sides, pivot 1",  {{0, 0}},         "1110" "0000" "0000" "0000" "0000"},
        {"root twice",            {{0, 0}, {0, 0}}, "1000" "0010" "0001"},
        {"empty",                 {{1, 0}},         ""},
    };
    // clang-format on
    for (const Case &c : cases) {
        TriangleSelector sel(mesh);
        PaintingData data;
        data.split_roots = c.roots;
        data.bits = bits(c.bits);
        sel.deserialize(data);
        // Whatever was rebuilt is a consistent painting of the whole surface.
        double total = 0.;
        for (const auto &its : sel.facets_by_state())
            total += area(its);
        EXPECT_NEAR(total, 100., 1e-3) << c.what;
        TriangleSelector again(mesh);
        again.deserialize(sel.serialize());
        EXPECT_EQ(leaf_shapes(again), leaf_shapes(sel)) << c.what;
    }
}

TEST(TriangleSelectorRecord, DeepChainIsCutAtTheDepthLimit)
{
    const TriangleMesh mesh = triangle_mesh(V0, V1, V2);
    PaintingData data;
    data.split_roots = {{0, 0}};
    // A split whose last child splits again, 10000 times over.
    for (int i = 0; i < 10000; ++i) {
        write_painting_split(data.bits, 1, 0);
        write_painting_leaf(data.bits, 1);
    }
    write_painting_leaf(data.bits, 1);
    TriangleSelector sel(mesh);
    sel.deserialize(data);
    EXPECT_LT(sel.triangles().size(), 1000u);
    EXPECT_NEAR(area(sel.facets_by_state()[0]) + area(sel.facets_by_state()[1]), 2., 1e-4);
}

TEST(TriangleSelectorRecord, ObjVertexColourRecordsRebuildBitForBit)
{
    // The OBJ colour import writes its split records by hand: the selector
    // must read them into the same trees it would write.
    Model model;
    ModelObject *o = model.add_object();
    o->add_volume(cube_mesh(10.), false);
    const std::vector<unsigned char> colours{1, 2, 3, 2, 4, 4, 1, 3};
    ASSERT_TRUE(apply_obj_vertex_colors(colours, 1, model));
    const ModelVolume &v = *model.objects[0]->volumes[0];
    const PaintingData &stored = v.paint_color.data();
    ASSERT_FALSE(stored.empty());
    TriangleSelector sel(v.mesh());
    sel.deserialize(stored);
    const PaintingData again = sel.serialize();
    EXPECT_EQ(again.split_roots, stored.split_roots);
    EXPECT_EQ(again.bits, stored.bits);
}

TEST(TriangleSelectorRecord, MarkStatesPresentFromAStart)
{
    PaintingData data;
    write_painting_leaf(data.bits, 5);
    const size_t second = data.bits.size();
    write_painting_split(data.bits, 1, 0);
    write_painting_leaf(data.bits, 0);
    write_painting_leaf(data.bits, 40);
    mark_states_present(data, second);
    EXPECT_FALSE(data.states_present.test(5));
    EXPECT_TRUE(data.states_present.test(0));
    EXPECT_TRUE(data.states_present.test(40));
    mark_states_present(data, 0);
    EXPECT_TRUE(data.states_present.test(5));
}

// ---- queries -------------------------------------------------------------------------------------------

TEST(TriangleSelectorQueries, UnpaintedMeshIsOneSetOfState0)
{
    const TriangleMesh mesh = cube_mesh(10.);
    TriangleSelector sel(mesh);
    const auto sets = sel.facets_by_state();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].indices.size(), 12u);
    EXPECT_EQ(sets[0].vertices.size(), 8u);
    EXPECT_TRUE(sel.has_state(state(0)));
    EXPECT_FALSE(sel.has_state(state(1)));
}

TEST(TriangleSelectorQueries, FacetsByStateCoverTheMesh)
{
    const TriangleMesh mesh = cube_mesh(10.);
    TriangleSelector sel(mesh);
    split_node(sel, 0, 3, 0, {1, 3, 0, 3});
    split_node(sel, 1, 2, 1, {3, 0, 1});
    sel.set_facet_state(6, state(1));
    const auto sets = sel.facets_by_state();
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_TRUE(sets[2].indices.empty());
    double total = 0.;
    for (const auto &its : sets)
        total += area(its);
    EXPECT_NEAR(total, 600., 1e-3);
    EXPECT_EQ(int(sets[1].indices.size()), sel.count_state(state(1)));
    EXPECT_EQ(sel.count_state(state(1)), 3);
    EXPECT_EQ(sel.count_state(state(3)), 3);
    // Only the vertices in use are copied, shared corners once: the leaves
    // of facets 0 and 1 share vertex 0 and the diagonal's midpoint.
    EXPECT_EQ(sets[1].vertices.size(), 7u);
}

TEST(TriangleSelectorQueries, TJointsAreCutAtTheFinerNeighbour)
{
    const TriangleMesh mesh = square_mesh(10.f);
    TriangleSelector sel(mesh);
    sel.set_facet_state(1, state(1));
    split_node(sel, 0, 1, 1, {0, 0}); // splits the shared diagonal
    EXPECT_EQ(sel.facets_of_state(state(1)).indices.size(), 1u);
    const indexed_triangle_set strict = sel.facets_of_state_with_tjoints(state(1));
    ASSERT_EQ(strict.indices.size(), 2u);
    const Vector3f mid(5.f, 5.f, 0.f);
    for (const Vector3i &f : strict.indices) {
        bool uses_mid = false;
        for (int k = 0; k < 3; ++k)
            uses_mid = uses_mid || strict.vertices[size_t(f[k])] == mid;
        EXPECT_TRUE(uses_mid);
    }
    EXPECT_NEAR(area(strict), 50., 1e-4);
}

TEST(TriangleSelectorQueries, TJointsFollowDeeperSplits)
{
    const TriangleMesh mesh = square_mesh(10.f);
    TriangleSelector sel(mesh);
    sel.set_facet_state(1, state(1));
    split_node(sel, 0, 3, 0, {0, 0, 0, 0});
    // Split the children along the diagonal (edge 2 -> 0) once more.
    const auto c = sel.triangles()[0].children;
    split_node(sel, c[0], 3, 0, {0, 0, 0, 0});
    split_node(sel, c[2], 3, 0, {0, 0, 0, 0});
    const indexed_triangle_set strict = sel.facets_of_state_with_tjoints(state(1));
    EXPECT_NEAR(area(strict), 50., 1e-4);
    // Every vertex on the diagonal of the split side is a corner of some output face.
    std::set<int> used;
    for (const Vector3i &f : strict.indices)
        for (int k = 0; k < 3; ++k)
            used.insert(f[k]);
    int on_diagonal = 0;
    for (int i : used) {
        const Vector3f &p = strict.vertices[size_t(i)];
        on_diagonal += std::abs(p.x() - p.y()) < 1e-6f ? 1 : 0;
    }
    EXPECT_EQ(on_diagonal, 5); // corners plus three midpoints along the diagonal
}
