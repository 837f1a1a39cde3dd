#include <gtest/gtest.h>

#include <map>

#include "core/walls/arachne/SkeletalTrapezoidation.hpp"
#include "core/walls/arachne/SkeletalTrapezoidationGraph.hpp"
#include "core/walls/arachne/beading/BeadingStrategyFactory.hpp"

namespace {

using namespace Lamvex;
using namespace Lamvex::Arachne;
using Edge = STHalfEdge;
using Node = STNode;
using Kind = SkeletalTrapezoidationEdge::Kind;

struct Builder
{
    SkeletalTrapezoidationGraph g;
    Node *node(coord_t x, coord_t y, coord_t r)
    {
        g.nodes.emplace_back(SkeletalTrapezoidationJoint{}, Point(x, y));
        g.nodes.back().data.boundary_distance = r;
        return &g.nodes.back();
    }
    Edge *edge(Node *a, Node *b)
    {
        g.edges.emplace_back();
        Edge *e = &g.edges.back();
        e->from = a;
        e->to = b;
        if (!a->out_edge)
            a->out_edge = e;
        return e;
    }
    std::pair<Edge *, Edge *> pair(Node *a, Node *b)
    {
        Edge *e = edge(a, b), *t = edge(b, a);
        e->twin = t;
        t->twin = e;
        return {e, t};
    }
    static void chain(Edge *a, Edge *b)
    {
        a->next = b;
        b->prev = a;
    }
};

TEST(SkeletalTrapezoidationGraph, RisingEdgeAndItsTwin)
{
    Builder b;
    auto [e, t] = b.pair(b.node(0, 0, 0), b.node(0, 100, 100));
    EXPECT_TRUE(e->can_rise());
    EXPECT_EQ(e->distance_to_rising_node(), coord_t(0));
    EXPECT_TRUE(e->points_upward());
    EXPECT_FALSE(t->can_rise());
    EXPECT_FALSE(t->distance_to_rising_node().has_value());
    EXPECT_FALSE(t->points_upward());
}

TEST(SkeletalTrapezoidationGraph, LevelTwinsWithoutRiseDisagreeOnUpward)
{
    Builder b;
    auto [e, t] = b.pair(b.node(0, 0, 100), b.node(10, 0, 100));
    // Exactly one of the two points upward: the one whose end has the smaller x.
    EXPECT_FALSE(e->points_upward());
    EXPECT_TRUE(t->points_upward());
}

TEST(SkeletalTrapezoidationGraph, NodesOnTheOutlineAreNoPeaks)
{
    Builder b;
    Node *n = b.node(0, 0, 0);
    b.pair(n, b.node(0, 100, 100));
    EXPECT_FALSE(n->is_distance_peak());
}

TEST(SkeletalTrapezoidationGraph, UpwardOrderPutsHigherEndsFirst)
{
    Builder b;
    Node *base = b.node(0, 0, 0);
    auto [low, low_t] = b.pair(base, b.node(0, 5, 5));
    auto [high, high_t] = b.pair(base, b.node(5, 0, 7));
    EXPECT_TRUE(SkeletalTrapezoidationGraph::upward_edge_order(high, low));
    EXPECT_FALSE(SkeletalTrapezoidationGraph::upward_edge_order(low, high));
}

TEST(SkeletalTrapezoidationGraph, AppendRibDropsToTheCarryingLine)
{
    Builder b;
    Node *top = b.node(5, 5, -1);
    Edge *prev = b.edge(b.node(0, 5, -1), top);
    b.g.append_rib(prev, Point(0, 0), Point(10, 0));
    EXPECT_EQ(top->data.boundary_distance, 5);
    EXPECT_EQ(prev->data.kind, Kind::Rib);
    EXPECT_EQ(prev->to, top);
    EXPECT_EQ(prev->from->position, Point(5, 0));
    EXPECT_EQ(prev->from->data.boundary_distance, 0);
    EXPECT_EQ(prev->twin->twin, prev);
    EXPECT_EQ(prev->twin->prev->next, prev->twin);
}

TEST(SkeletalTrapezoidationGraph, AppendRibProjectsOntoTheExtendedLineAndOntoAPointSource)
{
    Builder b;
    Node *top = b.node(30, 4, -1);
    Edge *prev = b.edge(b.node(0, 5, -1), top);
    b.g.append_rib(prev, Point(0, 0), Point(10, 0));
    EXPECT_EQ(prev->from->position, Point(30, 0));

    Node *top2 = b.node(3, 4, -1);
    Edge *prev2 = b.edge(b.node(0, 5, -1), top2);
    b.g.append_rib(prev2, Point(0, 0), Point(0, 0));
    EXPECT_EQ(prev2->from->position, Point(0, 0));
    EXPECT_EQ(top2->data.boundary_distance, 5);
}

// Two quads share the middle edge m1 / m2; the sides run far apart at the outline.
struct CollapseFixture
{
    Builder b;
    Edge *s1, *m1, *e1, *s2, *m2, *e2;
    Node *mid_end;
    explicit CollapseFixture(coord_t middle_length, bool side_twins = true)
    {
        Node *f1 = b.node(0, 0, 0), *m_a = b.node(0, 100, 100);
        mid_end = b.node(middle_length, 100, 100);
        Node *f2 = b.node(50, 0, 0), *f3 = b.node(50, 200, 0), *f4 = b.node(0, 200, 0);
        s1 = b.edge(f1, m_a);
        auto mm = b.pair(m_a, mid_end);
        m1 = mm.first;
        m2 = mm.second;
        e1 = b.edge(mid_end, f2);
        s2 = b.edge(f3, mid_end);
        e2 = b.edge(m_a, f4);
        Builder::chain(s1, m1);
        Builder::chain(m1, e1);
        Builder::chain(s2, m2);
        Builder::chain(m2, e2);
        if (side_twins) {
            for (Edge *x : {s1, e1, s2, e2}) {
                Edge *t = b.edge(x->to, x->from);
                t->twin = x;
                x->twin = t;
            }
        }
    }
};

TEST(SkeletalTrapezoidationGraph, CollapseRemovesAMiddleEdgeAtTheSnapDistance)
{
    CollapseFixture f(5);
    const size_t edges = f.b.g.edges.size(), nodes = f.b.g.nodes.size();
    f.b.g.collapse_short_edges(5);
    EXPECT_EQ(f.b.g.edges.size(), edges - 2);
    EXPECT_EQ(f.b.g.nodes.size(), nodes - 1);
    for (const Node &n : f.b.g.nodes)
        EXPECT_NE(&n, f.mid_end);
}

TEST(SkeletalTrapezoidationGraph, CollapseKeepsAMiddleEdgeBeyondTheSnapDistance)
{
    CollapseFixture f(6);
    const size_t edges = f.b.g.edges.size(), nodes = f.b.g.nodes.size();
    f.b.g.collapse_short_edges(5);
    EXPECT_EQ(f.b.g.edges.size(), edges);
    EXPECT_EQ(f.b.g.nodes.size(), nodes);
}

// The rewiring of a collapse follows twin and next links; a quad whose sides lack twins is left alone instead
// of following a null link.
TEST(SkeletalTrapezoidationGraph, CollapseSkipsAQuadWithAMissingLink)
{
    CollapseFixture f(5, false);
    const size_t edges = f.b.g.edges.size(), nodes = f.b.g.nodes.size();
    f.b.g.collapse_short_edges(5);
    EXPECT_EQ(f.b.g.edges.size(), edges);
    EXPECT_EQ(f.b.g.nodes.size(), nodes);

    CollapseFixture g(5);
    g.m1->twin = nullptr;
    g.m2->twin = nullptr;
    const size_t edges2 = g.b.g.edges.size();
    g.b.g.collapse_short_edges(5);
    EXPECT_EQ(g.b.g.edges.size(), edges2);
}

Polygons rect_outline(coord_t w, coord_t h)
{
    Polygon p;
    p.points = {Point(0, 0), Point(w, 0), Point(w, h), Point(0, h)};
    return {p};
}

BeadingStrategyPtr test_strategy()
{
    return create_beading_strategy(400000, 400000, 400000, float(10. * M_PI / 180.), true, 340000, 100000, 0.5, 0.5, 6,
                                   0, 1, 0.5);
}

TEST(SkeletalTrapezoidation, GraphLinksAreConsistentAfterConstruction)
{
    const BeadingStrategyPtr strategy = test_strategy();
    const Polygons outline = rect_outline(5000000, 2000000);
    SkeletalTrapezoidation st(outline, *strategy, strategy->transition_angle(), 800000, 100000000, 100000, 400000);
    const SkeletalTrapezoidationGraph &g = st.graph();
    ASSERT_FALSE(g.edges.empty());
    for (const Edge &e : g.edges) {
        ASSERT_NE(e.from, nullptr);
        ASSERT_NE(e.to, nullptr);
        if (e.twin) {
            EXPECT_EQ(e.twin->twin, &e);
            EXPECT_EQ(e.twin->from, e.to);
            EXPECT_EQ(e.twin->to, e.from);
        }
        if (e.next) {
            EXPECT_EQ(e.next->prev, &e);
            EXPECT_EQ(e.next->from, e.to);
        }
        if (!e.prev) {
            EXPECT_EQ(e.from->data.boundary_distance, 0);
            EXPECT_EQ(e.from->out_edge, &e);
        }
    }
}

TEST(SkeletalTrapezoidation, SplitEdgeAtAddsThreeNodesAndSixEdges)
{
    const BeadingStrategyPtr strategy = test_strategy();
    const Polygons outline = rect_outline(5000000, 2000000);
    SkeletalTrapezoidation st(outline, *strategy, strategy->transition_angle(), 800000, 100000000, 100000, 400000);
    SkeletalTrapezoidationGraph &g = st.graph();
    Edge *target = nullptr;
    for (Edge &e : g.edges)
        if (e.data.kind == Kind::Skeleton && e.twin && e.prev && e.next && e.length() > 1000)
            target = &e;
    ASSERT_NE(target, nullptr);
    const size_t edges = g.edges.size(), nodes = g.nodes.size();
    const Point mid((target->from->position.x + target->to->position.x) / 2,
                    (target->from->position.y + target->to->position.y) / 2);
    Edge *second = g.split_edge_at(*target, mid, 3);
    EXPECT_EQ(g.edges.size(), edges + 6);
    EXPECT_EQ(g.nodes.size(), nodes + 3);
    EXPECT_EQ(second->from->data.bead_count, 3);
    EXPECT_EQ(second->from->position, mid);
    std::map<Kind, int> kinds;
    auto it = g.edges.end();
    for (int i = 0; i < 6; ++i)
        ++kinds[(--it)->data.kind];
    EXPECT_EQ(kinds[Kind::TransitionRib], 4);
    EXPECT_EQ(kinds[Kind::Skeleton], 2);
    EXPECT_EQ(second->twin->twin, second);
}

TEST(SkeletalTrapezoidation, BeadPhasesGiveOneLinePerInsetAroundARectangle)
{
    const BeadingStrategyPtr strategy = test_strategy();
    const Polygons outline = rect_outline(5000000, 5000000);
    SkeletalTrapezoidation st(outline, *strategy, strategy->transition_angle(), 800000, 100000000, 100000, 400000);
    VariableWidthLines out;
    st.run_bead_phases(out);
    // Three walls and the zero-width marker inset of the limited strategy.
    ASSERT_EQ(out.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        for (const ExtrusionLine &line : out[i])
            for (const ExtrusionJunction &j : line.junctions) {
                EXPECT_EQ(j.inset_index, i);
                EXPECT_NEAR(double(j.width), 400000., 1.);
            }
}

// On a closed loop of central edges the search for redundant middles comes back to the middle it started from
// and reports it; pruning must erase that middle once and never read it afterwards.
TEST(SkeletalTrapezoidation, PruningOnAClosedCentralLoopErasesTheStartingMiddleOnce)
{
    const BeadingStrategyPtr strategy = test_strategy();
    SkeletalTrapezoidation st(Polygons{}, *strategy, strategy->transition_angle(), 800000, 100000000, 100000, 400000);
    SkeletalTrapezoidationGraph &g = st.graph();
    const coord_t r = 1000000;
    std::vector<Node *> n;
    for (const Point &p : {Point(0, 0), Point(1000, 0), Point(1000, 1000), Point(0, 1000)}) {
        g.nodes.emplace_back(SkeletalTrapezoidationJoint{}, p);
        g.nodes.back().data.boundary_distance = r;
        g.nodes.back().data.bead_count = 2;
        n.push_back(&g.nodes.back());
    }
    std::vector<Edge *> f, b;
    for (size_t i = 0; i < 4; ++i) {
        g.edges.emplace_back();
        f.push_back(&g.edges.back());
        g.edges.emplace_back();
        b.push_back(&g.edges.back());
        f[i]->from = n[i];
        f[i]->to = n[(i + 1) % 4];
        b[i]->from = n[(i + 1) % 4];
        b[i]->to = n[i];
        f[i]->twin = b[i];
        b[i]->twin = f[i];
        f[i]->data.centrality = b[i]->data.centrality = 1;
        n[i]->out_edge = f[i];
    }
    for (size_t i = 0; i < 4; ++i) {
        f[i]->next = f[(i + 1) % 4];
        b[(i + 1) % 4]->next = b[i];
    }
    Edge *carrier = f[0]->points_upward() ? f[0] : b[0];
    SkeletalTrapezoidation::MiddleStore store;
    store.push_back(std::make_shared<SkeletalTrapezoidationEdge::TransitionMiddles>());
    store.back()->push_back(SkeletalTrapezoidationEdge::TransitionMiddle{500, 2, r});
    carrier->data.transition_middles = store.back();
    st.prune_transition_middles();
    EXPECT_TRUE(store.back()->empty());
}

// A node without bead count and without edges falls back to the largest distance; doubling it into a
// thickness must saturate instead of overflowing into a negative thickness.
TEST(SkeletalTrapezoidation, BeadingFallbackOfAnIsolatedNodeDoesNotOverflow)
{
    const BeadingStrategyPtr strategy = test_strategy();
    SkeletalTrapezoidation st(Polygons{}, *strategy, strategy->transition_angle(), 800000, 100000000, 100000, 400000);
    SkeletalTrapezoidationGraph &g = st.graph();
    g.nodes.emplace_back(SkeletalTrapezoidationJoint{}, Point(0, 0));
    Node &lone = g.nodes.back();
    lone.data.boundary_distance = 100000;
    SkeletalTrapezoidation::BeadingStore store;
    std::shared_ptr<SkeletalTrapezoidationJoint::BeadingPropagation> b;
    EXPECT_NO_THROW(b = st.beading_for_node(lone, store));
    ASSERT_TRUE(b);
    EXPECT_GE(lone.data.bead_count, 0);
    EXPECT_EQ(b->beading.thickness, 200000);
}

struct AppendFixture
{
    BeadingStrategyPtr strategy = test_strategy();
    SkeletalTrapezoidation st{Polygons{}, *strategy, strategy->transition_angle(), 800000, 100000000, 100000, 400000};
    VariableWidthLines out;
    AppendFixture()
    {
        // Sets the output; the phases find nothing to do on an empty graph.
        st.run_bead_phases(out);
    }
    static ExtrusionJunction j(coord_t x, coord_t w = 400000, size_t inset = 0)
    {
        return ExtrusionJunction(Point(x, 0), w, inset);
    }
};

TEST(AppendToolpathSegment, EqualEndsAddNothing)
{
    AppendFixture f;
    f.st.append_toolpath_segment(AppendFixture::j(0), AppendFixture::j(0), false, false, false, false);
    EXPECT_TRUE(f.out.empty());
}

TEST(AppendToolpathSegment, PieceContinuesTheLastLineWithinTheSnapDistance)
{
    AppendFixture f;
    f.st.append_toolpath_segment(AppendFixture::j(0), AppendFixture::j(1000000), false, false, false, false);
    f.st.append_toolpath_segment(AppendFixture::j(1010000, 409999), AppendFixture::j(2000000), false, false, false,
                                 false);
    ASSERT_EQ(f.out[0].size(), 1u);
    EXPECT_EQ(f.out[0][0].junctions.size(), 3u);
    f.st.append_toolpath_segment(AppendFixture::j(2010001), AppendFixture::j(3000000), false, false, false, false);
    EXPECT_EQ(f.out[0].size(), 2u);
    f.st.append_toolpath_segment(AppendFixture::j(3000000), AppendFixture::j(4000000), false, true, false, false);
    EXPECT_EQ(f.out[0].size(), 3u);
}

TEST(AppendToolpathSegment, PieceTouchingWithItsEndIsAddedReversed)
{
    AppendFixture f;
    f.st.append_toolpath_segment(AppendFixture::j(0), AppendFixture::j(1000000), false, false, false, false);
    f.st.append_toolpath_segment(AppendFixture::j(2000000), AppendFixture::j(1000000), false, false, false, false);
    ASSERT_EQ(f.out[0].size(), 1u);
    EXPECT_EQ(f.out[0][0].junctions.back().position, Point(2000000, 0));
}

TEST(AppendToolpathSegment, OutputGrowsToTheInset)
{
    AppendFixture f;
    f.st.append_toolpath_segment(AppendFixture::j(0, 400000, 0), AppendFixture::j(10, 400000, 0), false, false, false,
                                 false);
    f.st.append_toolpath_segment(AppendFixture::j(0, 400000, 3), AppendFixture::j(1000, 400000, 3), false, false, false,
                                 false);
    ASSERT_EQ(f.out.size(), 4u);
    EXPECT_TRUE(f.out[1].empty());
    EXPECT_TRUE(f.out[2].empty());
    EXPECT_EQ(f.out[3].size(), 1u);
}

TEST(SkeletalTrapezoidation, BlendTakesTheThickerBeadingAndZeroWidthsWin)
{
    Beading a;
    a.thickness = 800;
    a.widths = {400, 400};
    a.locations = {200, 600};
    Beading b;
    b.thickness = 800;
    b.widths = {0, 300, 200};
    b.locations = {100, 300, 700};
    const Beading r = SkeletalTrapezoidation::blend_beadings(a, 0.75, b);
    ASSERT_EQ(r.widths.size(), 3u);
    EXPECT_EQ(r.widths[0], 0);
    EXPECT_EQ(r.widths[1], 375);
    EXPECT_EQ(r.widths[2], 200);
}

} // namespace
