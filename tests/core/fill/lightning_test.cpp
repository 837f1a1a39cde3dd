// Lightning infill: tree operations, the outline grid, the overhang samples,
// the generator's invariants and the filler.

#include <algorithm>
#include <cmath>
#include <random>

#include <boost/geometry.hpp>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "FillTestShapes.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/fill/FillPatterns.hpp"
#include "core/fill/LightningGenerator.hpp"
#include "core/geometry/Line.hpp"
#include "core/slicing/Layer.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;
using namespace Lamvex::FillLightning;
using Lamvex::FillTest::circle_mm;
using Lamvex::FillTest::rect_mm;

namespace {

namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgSegment = bg::model::segment<BgPoint>;
using BgLine = bg::model::linestring<BgPoint>;
using BgPolygon = bg::model::polygon<BgPoint>;

BgPoint to_bg(const Point &p) { return BgPoint(double(p.x), double(p.y)); }

BgPolygon to_bg(const ExPolygon &e)
{
    BgPolygon out;
    for (const Point &p : e.contour.points)
        bg::append(out.outer(), to_bg(p));
    for (const Polygon &h : e.holes) {
        out.inners().emplace_back();
        for (const Point &p : h.points)
            bg::append(out.inners().back(), to_bg(p));
    }
    bg::correct(out);
    return out;
}

ExPolygon with_hole(const Polygon &outer, Polygon hole)
{
    ExPolygon e(outer);
    hole.reverse();
    e.holes.push_back(hole);
    return e;
}

std::vector<Points> points_of(const Polylines &lines)
{
    std::vector<Points> out;
    for (const Polyline &pl : lines)
        out.push_back(pl.points);
    return out;
}

std::vector<Points> points_of(const Generator &g)
{
    std::vector<Points> out;
    for (size_t i = 0; i < g.layer_count(); ++i) {
        Points layer;
        for (const NodePtr &root : g.trees_for_layer(i).tree_roots)
            root->for_each_node([&](const NodePtr &n) { layer.push_back(n->position()); });
        out.push_back(layer);
    }
    return out;
}

// Every edge of a layer's trees.
Lines tree_edges(const TreeLayer &layer)
{
    Lines out;
    for (const NodePtr &root : layer.tree_roots)
        root->for_each_edge([&](const Point &a, const Point &b) { out.emplace_back(a, b); });
    return out;
}

double distance_to_edges(const Point &p, const Lines &edges)
{
    double best = std::numeric_limits<double>::max();
    for (const Line &l : edges)
        best = std::min(best, project_point_on_segment(l, p));
    return std::sqrt(best);
}

double distance_to_outlines(const Point &p, const Polygons &outlines)
{
    Lines edges;
    for (const Polygon &pg : outlines)
        for (const Line &l : edges_of(pg))
            edges.push_back(l);
    return distance_to_edges(p, edges);
}

// A mushroom: a thin stem under a wide cap, with a lower box beside it; every
// layer has sparse area, and the tops of the cap and of the box need holding up.
std::vector<ExPolygons> mushroom_layers()
{
    std::vector<ExPolygons> layers;
    for (int i = 0; i < 30; ++i) {
        ExPolygons layer;
        if (i < 15)
            layer.emplace_back(rect_mm(8, 8, 12, 12));
        else
            layer.push_back(with_hole(rect_mm(0, 0, 20, 20), circle_mm(6, 6, 2, 24)));
        if (i < 20)
            layer.emplace_back(rect_mm(30, 0, 45, 12));
        layers.push_back(layer);
    }
    return layers;
}

struct Built
{
    std::vector<Polygons> outlines;
    std::unique_ptr<Generator> generator;
};

Built build(const std::vector<ExPolygons> &layers, const GeneratorSettings &settings)
{
    Built b;
    for (const ExPolygons &l : layers)
        b.outlines.push_back(to_polygons(l));
    std::vector<Polygons> overhangs = overhangs_of_infill(b.outlines, settings.wall_supporting_radius, {});
    b.generator = std::make_unique<Generator>(b.outlines, std::move(overhangs), settings, CancelCallback());
    return b;
}

GeneratorSettings standard_settings() { return generator_settings(0.45, 15., 0.2); }

} // namespace

// ---------------------------------------------------------------------------
// Settings

TEST(LightningSettings, RadiiFollowWidthDensityAndLayerHeight)
{
    const GeneratorSettings s = generator_settings(0.45, 15., 0.2);
    EXPECT_EQ(s.supporting_radius, 3000000);
    EXPECT_EQ(s.wall_supporting_radius, 200000);
    EXPECT_EQ(s.prune_length, 200000);
    EXPECT_EQ(s.straightening_distance, 200000);
    // tan(45 degrees) is just below 1 in doubles.
    EXPECT_EQ(generator_settings(0.45, 15., 0.15).wall_supporting_radius, 149999);
    EXPECT_THROW(generator_settings(0.45, 0., 0.2), InvalidArgument);
    EXPECT_THROW(generator_settings(0., 15., 0.2), InvalidArgument);
}

// ---------------------------------------------------------------------------
// Node operations

TEST(LightningNode, TrimmingCutsBranchEndsAlongTheirPath)
{
    // A leaf 10 units from its parent, trimmed by 4, ends 6 units from it.
    NodePtr root = Node::create(Point(0, 0));
    NodePtr leaf = root->attach_child(Point(10, 0));
    EXPECT_EQ(root->trim_branch_ends(4), 4);
    EXPECT_EQ(leaf->position(), Point(6, 0));
    // A leaf 3 units past a node 10 units from the root: the leaf goes, its
    // parent moves 1 unit towards the root.
    NodePtr root2 = Node::create(Point(0, 0));
    NodePtr mid = root2->attach_child(Point(10, 0));
    mid->attach_child(Point(13, 0));
    EXPECT_EQ(root2->trim_branch_ends(4), 4);
    EXPECT_TRUE(mid->children().empty());
    EXPECT_EQ(mid->position(), Point(9, 0));
    // Nothing to cut.
    EXPECT_EQ(root->trim_branch_ends(0), 0);
    EXPECT_EQ(root->trim_branch_ends(-5), 0);
    EXPECT_EQ(leaf->position(), Point(6, 0));
    EXPECT_EQ(Node::create(Point(1, 1))->trim_branch_ends(7), 0);
}

TEST(LightningNode, NearestAndCostPreferEarlyNodesAndBusyJunctions)
{
    NodePtr root = Node::create(Point(0, 0));
    EXPECT_EQ(root->nearest_in_subtree(Point(5, 5)), root);
    NodePtr a = root->attach_child(Point(10, 0));
    NodePtr b = root->attach_child(Point(-10, 0));
    // Equal distances: the node met first in pre-order wins.
    EXPECT_EQ(root->nearest_in_subtree(Point(0, 100)), root);
    EXPECT_EQ(root->nearest_in_subtree(Point(0, 10)), root);
    EXPECT_EQ(root->nearest_in_subtree(Point(9, 0)), a);
    EXPECT_EQ(root->nearest_in_subtree(Point(-9, 0)), b);

    const coord_t r = 100;
    const Point far(1000, 0);
    // Valence 0 (a bare root) and 4 get no boost; 1 to 3 get 4 x radius.
    EXPECT_EQ(Node::create(Point(0, 0))->attach_cost(far, r), 1000);
    EXPECT_EQ(a->attach_cost(far, r), 990 - 400);     // leaf: valence 1
    EXPECT_EQ(root->attach_cost(far, r), 1000 - 400); // root with 2 children
    for (int i = 0; i < 3; ++i)
        a->attach_child(Point(20, i));
    EXPECT_EQ(a->attach_cost(far, r), 990); // parent plus 3 children
    EXPECT_TRUE(root->subtree_contains(a->children().back().get()));
    EXPECT_FALSE(a->subtree_contains(b.get()));
}

TEST(LightningNode, RehangReversesThePathToTheRoot)
{
    NodePtr root = Node::create(Point(0, 0), Point(-5, 0));
    NodePtr mid = root->attach_child(Point(10, 0));
    NodePtr leaf = mid->attach_child(Point(20, 0));
    // A root re-hung from nothing stays as it was.
    root->rehang(nullptr);
    EXPECT_TRUE(root->is_root());
    ASSERT_EQ(root->children().size(), 1u);

    leaf->rehang(nullptr);
    EXPECT_TRUE(leaf->is_root());
    ASSERT_EQ(leaf->children().size(), 1u);
    EXPECT_EQ(leaf->children()[0], mid);
    ASSERT_EQ(mid->children().size(), 1u);
    EXPECT_EQ(mid->children()[0], root);
    EXPECT_TRUE(root->children().empty());
    EXPECT_FALSE(root->is_root());
    EXPECT_EQ(root->parent(), mid);
    EXPECT_EQ(mid->parent(), leaf);
}

TEST(LightningNode, EmittedLinesRunFromLeavesAndAreShortenedAtTheJoint)
{
    Polylines out;
    Node::create(Point(0, 0))->emit_polylines(out, 0);
    EXPECT_TRUE(out.empty()); // one point is no line

    NodePtr root = Node::create(Point(0, 0));
    NodePtr mid = root->attach_child(Point(100, 0));
    mid->attach_child(Point(100, 100));
    mid->attach_child(Point(200, 0));
    root->emit_polylines(out, 10);
    ASSERT_EQ(out.size(), 2u);
    double total = 0.;
    for (const Polyline &pl : out) {
        total += pl.length();
        EXPECT_TRUE(pl.points.front() == Point(100, 100) || pl.points.front() == Point(200, 0));
    }
    EXPECT_NEAR(total, 300. - 20., 1.);

    // Table of single lines shortened by an overlap.
    struct Case
    {
        Points line;
        coord_t overlap;
        std::optional<Points> expected; // none: dropped
    };
    const std::vector<Case> cases{
        {{Point(0, 0), Point(5, 0)}, 10, std::nullopt},                      // shorter than the overlap
        {{Point(0, 0), Point(10, 0)}, 10, Points{Point(0, 0), Point(0, 0)}}, // exactly as long
        {{Point(0, 0), Point(10, 0), Point(10, 10)}, 15, Points{Point(0, 0), Point(5, 0)}},
        {{Point(0, 0), Point(10, 0)}, -5, Points{Point(0, 0), Point(15, 0)}}, // negative lengthens
        {{Point(0, 0), Point(10, 0), Point(10, 0)}, 0, Points{Point(0, 0), Point(10, 0), Point(10, 0)}},
    };
    for (const Case &c : cases) {
        Polylines lines{Polyline(c.line)};
        shorten_line_ends(lines, c.overlap);
        if (!c.expected)
            EXPECT_TRUE(lines.empty());
        else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].points, *c.expected);
        }
    }
}

TEST(LightningNode, RelaxingNeverMovesRootsOrLeavesAndStraightensChains)
{
    NodePtr root = Node::create(Point(0, 0));
    NodePtr bent = root->attach_child(Point(500, 300));
    NodePtr leaf = bent->attach_child(Point(1000, 0));
    root->relax_branches(100, 0);
    EXPECT_EQ(root->position(), Point(0, 0));
    EXPECT_EQ(leaf->position(), Point(1000, 0));
    // Drawn towards the straight line by at most the magnitude.
    EXPECT_NEAR(bent->position().distance_to(Point(500, 300)), 100., 1.);
    EXPECT_LT(bent->position().y, 300);
    ASSERT_EQ(root->children().size(), 1u); // colinear distance 0 removes nothing

    // A nearly collinear chain node between close neighbours is dropped; one
    // whose neighbours are farther apart than the colinear distance stays.
    NodePtr r2 = Node::create(Point(0, 0));
    NodePtr m2 = r2->attach_child(Point(500, 0));
    NodePtr n2 = m2->attach_child(Point(600, 5));
    NodePtr l2 = n2->attach_child(Point(1000, 0));
    r2->relax_branches(100, 550);
    ASSERT_EQ(r2->children().size(), 1u);
    EXPECT_EQ(r2->children()[0], m2);
    ASSERT_EQ(m2->children().size(), 1u);
    EXPECT_EQ(m2->children()[0], l2);
    EXPECT_EQ(l2->parent(), m2);
}

TEST(LightningNode, FittingSplitsOffWhatLeavesTheOutlines)
{
    const Polygons outlines{rect_mm(0, 0, 10, 10), rect_mm(20, 0, 30, 10)};
    BoundingBox box(Point(scaled(-1.), scaled(-1.)), Point(scaled(31.), scaled(11.)));
    const ContourGrid grid(outlines, box, lightning_grid_cell());
    std::vector<NodePtr> cut;
    NodePtr root = Node::create(Point(scaled(5.), scaled(5.)));
    EXPECT_FALSE(root->fit_to_outlines({}, grid, cut)); // no outlines: nothing stays
    EXPECT_TRUE(cut.empty());

    // Root inside the left box; a child outside the boxes with a grandchild in the right box.
    NodePtr outside = root->attach_child(Point(scaled(15.), scaled(5.)));
    NodePtr right = outside->attach_child(Point(scaled(25.), scaled(5.)));
    NodePtr inside = root->attach_child(Point(scaled(8.), scaled(5.)));
    EXPECT_TRUE(root->fit_to_outlines(outlines, grid, cut));
    ASSERT_EQ(root->children().size(), 1u);
    EXPECT_EQ(root->children()[0], inside);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0], right);
    EXPECT_TRUE(right->is_root());
    EXPECT_EQ(right->last_anchor(), outside->position());
}

// ---------------------------------------------------------------------------
// Outline tests

TEST(LightningOutlines, InsideTestCountsHolesAndBoundaries)
{
    const Polygons ring{rect_mm(0, 0, 10, 10), rect_mm(3, 3, 7, 7)};
    const ContourGrid grid(ring, BoundingBox(Point(-1, -1), Point(scaled(10.) + 1, scaled(10.) + 1)), scaled(2.));
    for (const Point &p : {Point(scaled(1.), scaled(1.)), Point(scaled(5.), scaled(5.)), Point(scaled(0.), scaled(5.)),
                           Point(scaled(3.), scaled(5.)), Point(scaled(11.), scaled(5.)), Point(scaled(7.), scaled(4.)),
                           Point(scaled(6.), scaled(3.)), Point(scaled(2.), scaled(2.))})
        EXPECT_EQ(inside_outlines(grid, p), inside_outlines(ring, p)) << p.x << " " << p.y;
    EXPECT_TRUE(inside_outlines(ring, Point(scaled(1.), scaled(1.))));
    EXPECT_FALSE(inside_outlines(ring, Point(scaled(5.), scaled(5.)))); // in the hole
    EXPECT_TRUE(inside_outlines(ring, Point(scaled(0.), scaled(5.))));  // on the boundary
    EXPECT_TRUE(inside_outlines(ring, Point(scaled(3.), scaled(5.))));  // on the hole's boundary
    EXPECT_FALSE(inside_outlines(ring, Point(scaled(11.), scaled(5.))));
}

TEST(LightningOutlines, CellWalkVisitsTheCellsASegmentCrosses)
{
    const Polygons outlines{rect_mm(0, 0, 40, 40)};
    const ContourGrid grid(outlines, BoundingBox(Point(0, 0), Point(scaled(40.), scaled(40.))), scaled(4.));
    const auto walk = [&](Point a, Point b) {
        std::vector<std::pair<int64_t, int64_t>> cells;
        grid.visit_cells_along_segment(a, b, [&](int64_t r, int64_t c) {
            cells.emplace_back(r, c);
            return true;
        });
        return cells;
    };
    using Cells = std::vector<std::pair<int64_t, int64_t>>;
    EXPECT_EQ(walk(Point(scaled(1.), scaled(1.)), Point(scaled(3.), scaled(2.))), (Cells{{0, 0}}));
    EXPECT_EQ(walk(Point(scaled(1.), scaled(1.)), Point(scaled(9.), scaled(1.))), (Cells{{0, 0}, {0, 1}, {0, 2}}));
    EXPECT_EQ(walk(Point(scaled(1.), scaled(9.)), Point(scaled(1.), scaled(1.))), (Cells{{2, 0}, {1, 0}, {0, 0}}));
    // End points outside the grid are clamped onto its border cells.
    EXPECT_EQ(walk(Point(-scaled(50.), scaled(1.)), Point(scaled(2.), scaled(1.))), (Cells{{0, 0}}));
    // Each step of a diagonal walk moves to a neighbouring cell and reaches the end.
    const Cells diag = walk(Point(scaled(1.), scaled(2.)), Point(scaled(38.), scaled(31.)));
    ASSERT_FALSE(diag.empty());
    EXPECT_EQ(diag.back(), (std::pair<int64_t, int64_t>{7, 9}));
    for (size_t i = 1; i < diag.size(); ++i)
        EXPECT_LE(std::abs(diag[i].first - diag[i - 1].first) + std::abs(diag[i].second - diag[i - 1].second), 2);

    const ContourGrid empty;
    bool visited = false;
    empty.visit_cells_along_segment(Point(0, 0), Point(10, 10), [&](int64_t, int64_t) { return visited = true; });
    EXPECT_FALSE(visited);
}

// The grid's blocking test agrees with Boost.Geometry's on random segments
// across a region with holes (touching is vanishingly rare with random ends).
TEST(LightningOutlines, BlockedSegmentsMatchBoostGeometry)
{
    ExPolygon region = with_hole(circle_mm(20, 20, 19, 64), rect_mm(8, 8, 16, 30));
    Polygon hole2 = circle_mm(28, 20, 4, 20);
    hole2.reverse();
    region.holes.push_back(hole2);
    const Polygons outlines = to_polygons(region);
    BoundingBox box(Point(0, 0), Point(scaled(40.), scaled(40.)));
    const ContourGrid grid(outlines, box, lightning_grid_cell());
    bg::model::multi_linestring<BgLine> rings;
    for (const Polygon &p : outlines) {
        BgLine l;
        for (const Point &q : p.points)
            bg::append(l, to_bg(q));
        bg::append(l, to_bg(p.points.front()));
        rings.push_back(l);
    }
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<coord_t> coord(scaled(1.), scaled(39.));
    int blocked = 0;
    for (int i = 0; i < 2000; ++i) {
        const Point a(coord(rng), coord(rng)), b(coord(rng), coord(rng));
        const bool expected = bg::intersects(BgSegment(to_bg(a), to_bg(b)), rings);
        ASSERT_EQ(segment_blocked_by_outline(a, b, grid), expected) << i;
        blocked += expected ? 1 : 0;
    }
    EXPECT_GT(blocked, 100);
    // Ending on a vertex is allowed; passing through one, or along an edge, is not.
    const Polygons square{rect_mm(0, 0, 10, 10)};
    const ContourGrid sgrid(square, BoundingBox(Point(-10, -10), Point(scaled(11.), scaled(11.))), scaled(4.));
    EXPECT_FALSE(segment_blocked_by_outline(Point(scaled(5.), scaled(5.)), Point(scaled(10.), scaled(10.)), sgrid));
    EXPECT_TRUE(segment_blocked_by_outline(Point(scaled(5.), scaled(5.)), Point(scaled(11.), scaled(11.)), sgrid));
    EXPECT_TRUE(segment_blocked_by_outline(Point(scaled(2.), 0), Point(scaled(4.), 0), sgrid));
}

TEST(LightningOutlines, CrossingNearEndFindsTheCrossingClosestToTheEnd)
{
    const Polygons outlines{rect_mm(0, 0, 10, 10), rect_mm(3, 3, 7, 7)};
    const ContourGrid grid(outlines, BoundingBox(Point(-1, -1), Point(scaled(11.), scaled(11.))), scaled(4.));
    Point hit;
    // From the hole, out through the hole's wall and the outer wall.
    ASSERT_TRUE(outline_crossing_near_end(Point(scaled(5.), scaled(5.)), Point(scaled(12.), scaled(5.)), grid, hit,
                                          scaled(8.)));
    EXPECT_EQ(hit, Point(scaled(10.), scaled(5.)));
    EXPECT_FALSE(outline_crossing_near_end(Point(scaled(5.), scaled(5.)), Point(scaled(12.), scaled(5.)), grid, hit,
                                           scaled(1.)));
    EXPECT_FALSE(
        outline_crossing_near_end(Point(scaled(1.), scaled(1.)), Point(scaled(2.), scaled(1.)), grid, hit, scaled(8.)));
}

// ---------------------------------------------------------------------------
// Overhang samples

TEST(LightningField, SamplesAreServedAndMarkedWithinTheRadius)
{
    const coord_t radius = scaled(3.);
    const Polygons overhang{rect_mm(0, 0, 20, 20)};
    const BoundingBox box(Point(0, 0), Point(scaled(20.), scaled(20.)));
    OverhangSupportField field(radius, box, overhang);
    ASSERT_FALSE(field.samples().empty());
    EXPECT_EQ(field.cell_size(), radius / 6);
    // The first sample served lies near the overhang's edge.
    EXPECT_LE(field.samples().front().boundary_distance, radius);

    const size_t first = *field.next_unsupported(0);
    const Point leaf = field.samples()[first].location;
    field.mark_supported_by_leaf(leaf, leaf);
    EXPECT_TRUE(field.is_supported(first));
    for (size_t i = 0; i < field.samples().size(); ++i) {
        const double d = field.samples()[i].location.distance_to(leaf);
        if (d > double(radius))
            EXPECT_FALSE(field.is_supported(i)) << d;
        else
            EXPECT_TRUE(field.is_supported(i)) << d; // anchor == leaf: every cell is examined
    }
    EXPECT_NE(*field.next_unsupported(first), first);

    // An overhang narrower than a cell vanishes in the opening.
    const OverhangSupportField thin(radius, box, Polygons{rect_mm(0, 0, 20, 0.2)});
    EXPECT_TRUE(thin.samples().empty());
    EXPECT_FALSE(thin.next_unsupported(0).has_value());
}

// ---------------------------------------------------------------------------
// Generator

TEST(LightningGenerator, TreesHoldEveryOverhangPointAndStayInside)
{
    const GeneratorSettings settings = standard_settings();
    const std::vector<ExPolygons> layers = mushroom_layers();
    const Built b = build(layers, settings);
    ASSERT_EQ(b.generator->layer_count(), layers.size());
    const coord_t cell = settings.supporting_radius / 6;
    size_t layers_with_overhang = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
        SCOPED_TRACE("layer " + std::to_string(i));
        const TreeLayer &trees = b.generator->trees_for_layer(i);
        const Lines edges = tree_edges(trees);
        const Polygons &overhang = b.generator->overhang(i);
        // Every overhang point on a fine lattice is within the radius of a branch
        // (plus the sampling pitch, which the sampling rounds to).
        const Points probes = [&] {
            Points out;
            for (const ExPolygon &e : expolygons_union(overhang)) {
                const Points pts = lattice_points_in_expolygon(e, scaled(0.5), bounding_box_of(overhang));
                out.insert(out.end(), pts.begin(), pts.end());
            }
            return out;
        }();
        if (!probes.empty())
            ++layers_with_overhang;
        for (const Point &p : probes)
            ASSERT_LE(distance_to_edges(p, edges), double(settings.supporting_radius + 2 * cell));
        // Lines stay inside the layer's infill area.
        for (const NodePtr &root : trees.tree_roots)
            root->for_each_node([&](const NodePtr &n) {
                const Point &q = n->position();
                EXPECT_TRUE(inside_outlines(b.outlines[i], q) || distance_to_outlines(q, b.outlines[i]) < 2.);
            });
        const Polylines lines = trees.convert_to_lines(b.outlines[i], 0);
        const ExPolygons area = layers[i];
        for (const Polyline &pl : lines)
            for (const Point &q : pl.points)
                EXPECT_TRUE(std::any_of(area.begin(), area.end(), [&](const ExPolygon &e) {
                    return bg::distance(to_bg(q), to_bg(e)) < double(scaled(0.001));
                }));
    }
    // The tops of both parts need holding up.
    EXPECT_EQ(layers_with_overhang, 2u);
    // Trees are carried down: layers below the cap still have branches.
    EXPECT_FALSE(b.generator->trees_for_layer(20).tree_roots.empty());
}

TEST(LightningGenerator, SameInputGivesSameTreesOnAnyThreadCount)
{
    const GeneratorSettings settings = standard_settings();
    const std::vector<ExPolygons> layers = mushroom_layers();
    const Built a = build(layers, settings);
    const Built again = build(layers, settings);
    EXPECT_EQ(points_of(*a.generator), points_of(*again.generator));
    std::vector<Points> serial;
    {
        const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        serial = points_of(*build(layers, settings).generator);
    }
    EXPECT_EQ(points_of(*a.generator), serial);
    for (size_t i = 0; i < layers.size(); ++i)
        EXPECT_EQ(points_of(a.generator->trees_for_layer(i).convert_to_lines(a.outlines[i], 100000)),
                  points_of(again.generator->trees_for_layer(i).convert_to_lines(again.outlines[i], 100000)));
}

TEST(LightningGenerator, NothingToHoldGivesNoTrees)
{
    const GeneratorSettings settings = standard_settings();
    // No layers at all.
    const Built none = build({}, settings);
    EXPECT_EQ(none.generator->layer_count(), 0u);
    EXPECT_THROW(none.generator->trees_for_layer(0), OutOfRange);
    // A solid-only object: layers without sparse area.
    const Built solid = build(std::vector<ExPolygons>(5), settings);
    ASSERT_EQ(solid.generator->layer_count(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(solid.generator->trees_for_layer(i).tree_roots.empty());
    // Sparse area too narrow to need branches (within the wall radius everywhere).
    const Built thin = build(std::vector<ExPolygons>(3, ExPolygons{ExPolygon(rect_mm(0, 0, 20, 0.3))}), settings);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(thin.generator->trees_for_layer(i).tree_roots.empty());
    EXPECT_THROW(Generator({Polygons()}, {}, settings, {}), InvalidArgument);
}

TEST(LightningGenerator, CancellationLeavesTheConstructor)
{
    const std::vector<ExPolygons> layers = mushroom_layers();
    std::vector<Polygons> outlines;
    for (const ExPolygons &l : layers)
        outlines.push_back(to_polygons(l));
    const GeneratorSettings settings = standard_settings();
    std::vector<Polygons> overhangs = overhangs_of_infill(outlines, settings.wall_supporting_radius, {});
    int calls = 0;
    const CancelCallback cancel = [&] {
        if (++calls > 10)
            throw CanceledException();
    };
    EXPECT_THROW(Generator(outlines, overhangs, settings, cancel), CanceledException);
}

// ---------------------------------------------------------------------------
// Filler

TEST(LightningFiller, LaysTheLayersBranchesInsideTheRegion)
{
    const GeneratorSettings settings = standard_settings();
    const std::vector<ExPolygons> layers = mushroom_layers();
    const Built b = build(layers, settings);
    const auto fill = [&](const Generator *g, uint64_t layer) {
        FillLightning::Filler f;
        f.generator = g;
        f.layer_index = layer;
        f.angle = 0.f;
        f.spacing = 0.4;
        f.overlap = 0.1;
        FillParams p;
        p.density = 0.15f;
        p.anchor_length = 1.f;
        p.anchor_length_max = 2.f;
        Polylines out;
        for (const ExPolygon &e : layers[size_t(std::min<uint64_t>(layer, layers.size() - 1))]) {
            const Surface s(e);
            const Polylines part = f.fill_surface(&s, p);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    const Polylines top = fill(b.generator.get(), layers.size() - 1);
    ASSERT_FALSE(top.empty());
    for (const Polyline &pl : top)
        for (const Point &q : pl.points)
            EXPECT_TRUE(std::any_of(layers.back().begin(), layers.back().end(), [&](const ExPolygon &e) {
                return bg::distance(to_bg(q), to_bg(e)) < double(scaled(0.01));
            }));
    EXPECT_EQ(points_of(top), points_of(fill(b.generator.get(), layers.size() - 1)));
    // Several lines per branch stay inside too.
    {
        FillLightning::Filler f;
        f.generator = b.generator.get();
        f.layer_index = layers.size() - 1;
        f.angle = 0.f;
        f.spacing = 0.4;
        FillParams p;
        p.density = 0.15f;
        p.multiline = 3;
        const ExPolygon &cap = layers.back().front();
        const Surface s(cap);
        const Polylines lines = f.fill_surface(&s, p);
        ASSERT_FALSE(lines.empty());
        for (const Polyline &pl : lines)
            for (const Point &q : pl.points)
                EXPECT_LT(bg::distance(to_bg(q), to_bg(cap)), double(scaled(0.01)));
    }
    // Without a generator, or past its layers, nothing is laid.
    EXPECT_TRUE(fill(nullptr, 3).empty());
    EXPECT_TRUE(fill(b.generator.get(), layers.size() + 4).empty());
}

// Object layers are numbered after the raft's: the filler finds its layer's
// trees by id, not by position.
TEST(LightningFiller, LayerIdsCountedAfterTheRaftFindTheirTrees)
{
    const GeneratorSettings settings = standard_settings();
    const std::vector<Polygons> outlines(4, Polygons{rect_mm(0, 0, 20, 20)});
    const std::vector<Polygons> overhangs = overhangs_of_infill(outlines, settings.wall_supporting_radius, {});
    const size_t raft_layers = 3;
    const Generator g(outlines, overhangs, settings, {}, raft_layers);
    EXPECT_EQ(g.trees_for_layer_id(0), nullptr);
    EXPECT_EQ(g.trees_for_layer_id(2), nullptr);
    EXPECT_EQ(g.trees_for_layer_id(3), &g.trees_for_layer(0));
    EXPECT_EQ(g.trees_for_layer_id(6), &g.trees_for_layer(3));
    EXPECT_EQ(g.trees_for_layer_id(7), nullptr);
    ASSERT_FALSE(g.trees_for_layer(3).tree_roots.empty());
    FillLightning::Filler f;
    f.generator = &g;
    f.layer_index = raft_layers + 3;
    f.angle = 0.f;
    f.spacing = 0.4;
    FillParams p;
    p.density = 0.15f;
    const Surface s(ExPolygon(rect_mm(0, 0, 20, 20)));
    EXPECT_FALSE(f.fill_surface(&s, p).empty());
}

// The grid's nearest-outline searches give exactly the brute-force answers,
// ties included, for points inside, outside and far from the outlines.
TEST(LightningOutlines, GridNearestOutlinePointMatchesBruteForce)
{
    ExPolygon region = with_hole(circle_mm(20, 20, 19, 720), rect_mm(8, 8, 16, 30));
    const Polygons outlines = to_polygons(region);
    const BoundingBox box(Point(scaled(1.), scaled(1.)), Point(scaled(39.), scaled(39.)));
    const ContourGrid grid(outlines, box, lightning_grid_cell());
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<coord_t> coord(-scaled(20.), scaled(60.));
    for (int i = 0; i < 3000; ++i) {
        const Point p =
            i % 3 == 0 ? Point(scaled(double(i % 40)), scaled(double(i / 40 % 40))) : Point(coord(rng), coord(rng));
        ASSERT_EQ(closest_outline_point(p, grid), closest_outline_point(p, outlines)) << p.x << " " << p.y;
        double brute = std::numeric_limits<double>::max();
        for (const Polygon &pg : outlines)
            for (const Line &l : edges_of(pg))
                brute = std::min(brute, project_point_on_segment(l, p));
        ASSERT_EQ(squared_distance_to_outlines(p, grid), brute) << p.x << " " << p.y;
        ASSERT_EQ(inside_outlines(grid, p), inside_outlines(outlines, p)) << p.x << " " << p.y;
    }
}

// ---------------------------------------------------------------------------
// Growing one layer

namespace {

struct SquareLayer
{
    Polygons outlines;
    BoundingBox box;
    ContourGrid grid;
    explicit SquareLayer(Polygons o) : outlines(std::move(o)), box(Point(0, 0), Point(scaled(40.), scaled(40.)))
    {
        grid.build(outlines, BoundingBox(Point(-100, -100), Point(scaled(40.) + 100, scaled(40.) + 100)),
                   lightning_grid_cell());
    }
};

Point mm(double x, double y) { return Point(scaled(x), scaled(y)); }

// A leaf (valence 1) at p, hanging from a root far outside every search.
NodePtr leaf_at(const Point &p, std::vector<NodePtr> &keep)
{
    keep.push_back(Node::create(mm(-100., -100.)));
    return keep.back()->attach_child(p);
}

} // namespace

TEST(LightningTreeLayer, AttachTargetWeighsOutlineAgainstReachableNodes)
{
    const SquareLayer sq(Polygons{rect_mm(0, 0, 40, 40), rect_mm(34, 15, 36, 25)});
    const coord_t radius = scaled(3.), wall = scaled(0.2);
    const Point p = mm(20., 20.); // 14 mm from the inner wall, its nearest outline
    const TreeLayer layer;
    const auto target = [&](const std::vector<NodePtr> &nodes, coord_t threshold) {
        NodeGrid grid(sq.box.min);
        for (const NodePtr &n : nodes)
            grid.add_node(n);
        return layer.best_attach_target(p, sq.outlines, sq.box, sq.grid, radius, threshold, grid, nullptr);
    };
    std::vector<NodePtr> keep;
    // Closer than the threshold, the outline wins even over a near node.
    const AttachTarget a = target({leaf_at(mm(20., 19.), keep)}, scaled(20.));
    EXPECT_FALSE(a.node);
    EXPECT_EQ(a.point(), mm(34., 20.));
    // A branch end 10 mm away costs 10 - 4 x 3 mm, less than the outline's 14 mm.
    const NodePtr leaf = leaf_at(mm(10., 20.), keep);
    EXPECT_EQ(target({leaf}, wall).node, leaf);
    // A bare root gets no bonus: it must be strictly nearer than the outline.
    const NodePtr bare = Node::create(mm(7., 20.));
    EXPECT_EQ(target({bare}, wall).node, bare);
    EXPECT_FALSE(target({Node::create(mm(5., 20.))}, wall).node);
    // Behind the inner wall a node is out of reach, however cheap.
    EXPECT_FALSE(target({leaf_at(mm(38., 20.), keep)}, wall).node);
    // Equal costs: the lower cell row wins, then the lower column.
    const NodePtr up = leaf_at(mm(20., 30.), keep), down = leaf_at(mm(20., 10.), keep);
    EXPECT_EQ(target({up, down}, wall).node, down);
    EXPECT_EQ(target({down, up}, wall).node, down);
    const NodePtr left = leaf_at(mm(10., 20.), keep), right = leaf_at(mm(30., 20.), keep);
    EXPECT_EQ(target({right, left}, wall).node, left);
}

TEST(LightningTreeLayer, CarriedRootsAreAnchoredAgain)
{
    const SquareLayer sq(Polygons{rect_mm(0, 0, 40, 40)});
    const coord_t radius = scaled(3.), wall = scaled(0.2);
    TreeLayer layer;
    // Its old anchor line still meets the outline within 8 mm of the anchor.
    const NodePtr anchored = Node::create(mm(20., 35.), mm(20., 42.));
    // Already on the outline point found for it.
    const NodePtr on_outline = Node::create(mm(40., 10.));
    // Far inside, next to a branch end of another tree.
    const NodePtr floating = Node::create(mm(10., 20.));
    floating->attach_child(mm(10., 24.));
    const NodePtr other = Node::create(mm(0., 21.), mm(0., 21.));
    const NodePtr other_end = other->attach_child(mm(8., 21.));
    layer.tree_roots = {anchored, on_outline, floating, other};
    layer.reconnect_roots({anchored, on_outline, floating}, sq.outlines, sq.box, sq.grid, radius, wall);

    ASSERT_EQ(layer.tree_roots.size(), 3u);
    const NodePtr &new_anchor = layer.tree_roots[0];
    EXPECT_EQ(new_anchor->position(), mm(20., 40.));
    EXPECT_EQ(new_anchor->last_anchor(), mm(20., 40.));
    ASSERT_EQ(new_anchor->children().size(), 1u);
    EXPECT_EQ(new_anchor->children()[0], anchored);
    EXPECT_FALSE(anchored->is_root());
    EXPECT_EQ(layer.tree_roots[1], on_outline);
    EXPECT_TRUE(on_outline->children().empty());
    // The floating tree now hangs from the other tree's branch end.
    EXPECT_EQ(layer.tree_roots[2], other);
    ASSERT_EQ(other_end->children().size(), 1u);
    EXPECT_EQ(other_end->children()[0], floating);
    EXPECT_EQ(floating->parent(), other_end);
}

// ---------------------------------------------------------------------------
// The generator of an object's layers

namespace {

// Layers of one region, numbered from first_id, whose fill surfaces the tests set.
struct LayerStack
{
    PrintObjectConfig object_config;
    PrintConfig print_config;
    PrintRegion region;
    std::vector<std::unique_ptr<Layer>> layers;

    LayerStack(size_t count, size_t first_id)
    {
        object_config.layer_height.value = 0.2;
        region.config().sparse_infill_line_width = ConfigOptionFloatOrPercent(0.45, false);
        region.config().sparse_infill_density.value = 15.;
        LayerContext context;
        context.object_config = &object_config;
        context.print_config = &print_config;
        for (size_t i = 0; i < count; ++i) {
            const double z = 0.2 * double(first_id + i + 1);
            layers.push_back(std::make_unique<Layer>(first_id + i, context, 0.2, z, z - 0.1));
            layers.back()->add_region(&region);
        }
    }
    std::vector<const Layer *> view() const
    {
        std::vector<const Layer *> out;
        for (const auto &l : layers)
            out.push_back(l.get());
        return out;
    }
};

} // namespace

TEST(LightningMakeGenerator, GrowsOnTheSparseAndVoidAreasOfTheLayers)
{
    LayerStack stack(4, 2); // two raft layers below
    for (const auto &layer : stack.layers) {
        Surfaces &s = layer->get_region(0)->fill_surfaces;
        s.emplace_back(SurfaceKind::Internal, ExPolygon(rect_mm(0, 0, 20, 20)));
        s.emplace_back(SurfaceKind::InternalVoid, ExPolygon(rect_mm(0, 30, 20, 50)));
        s.emplace_back(SurfaceKind::InternalSolid, ExPolygon(rect_mm(30, 0, 50, 20)));
    }
    const std::unique_ptr<Generator> g =
        make_generator(stack.view(), stack.region.config(), stack.object_config, stack.print_config, {});
    EXPECT_EQ(g->settings().supporting_radius, 3000000);
    EXPECT_EQ(g->settings().wall_supporting_radius, 200000);
    ASSERT_EQ(g->layer_count(), 4u);
    EXPECT_EQ(g->trees_for_layer_id(1), nullptr);
    const TreeLayer *top = g->trees_for_layer_id(5);
    ASSERT_NE(top, nullptr);
    bool sparse = false, void_area = false;
    for (const NodePtr &root : top->tree_roots)
        root->for_each_node([&](const NodePtr &n) {
            const Point &p = n->position();
            EXPECT_LE(p.x, scaled(20.)) << "a branch in the solid area";
            sparse = sparse || p.y <= scaled(20.);
            void_area = void_area || p.y >= scaled(30.);
        });
    EXPECT_TRUE(sparse);
    EXPECT_TRUE(void_area);
}

TEST(LightningMakeGenerator, LineWidthFallsBackToTheObjectsThenTheAutomaticOne)
{
    LayerStack stack(1, 0);
    stack.print_config.nozzle_diameter.values = {0.4, 0.6};
    PrintRegionConfig &region = stack.region.config();
    EXPECT_DOUBLE_EQ(lightning_line_width_mm(region, stack.object_config, stack.print_config), 0.45);
    region.sparse_infill_line_width = ConfigOptionFloatOrPercent(100., true); // of the largest nozzle
    EXPECT_DOUBLE_EQ(lightning_line_width_mm(region, stack.object_config, stack.print_config), 0.6);
    region.sparse_infill_line_width = ConfigOptionFloatOrPercent(0., false);
    stack.object_config.line_width = ConfigOptionFloatOrPercent(0.5, false);
    EXPECT_DOUBLE_EQ(lightning_line_width_mm(region, stack.object_config, stack.print_config), 0.5);
    stack.object_config.line_width = ConfigOptionFloatOrPercent(0., false);
    EXPECT_NEAR(lightning_line_width_mm(region, stack.object_config, stack.print_config), 1.125 * 0.6, 1e-6);
    // A density of 0 leaves no meaningful radius: refused.
    region.sparse_infill_density.value = 0.;
    EXPECT_THROW(make_generator(stack.view(), region, stack.object_config, stack.print_config, {}), InvalidArgument);
}

// Random stacks of overlapping blobs with holes (fixed seeds): growing,
// carrying and re-joining keep every tree well formed, every overhang point
// held and the lines inside.
TEST(LightningGenerator, RandomObjectsKeepTreesWellFormed)
{
    const GeneratorSettings settings = generator_settings(0.45, 20., 0.3);
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> pos(5., 45.), rad(3., 15.);
        std::vector<ExPolygons> layers;
        ExPolygons current;
        for (int i = 0; i < 16; ++i) {
            if (i % 4 == 0) {
                Polygons blobs;
                for (int k = 0; k < 3; ++k)
                    blobs.push_back(circle_mm(pos(rng), pos(rng), rad(rng), 40));
                Polygons holes{circle_mm(pos(rng), pos(rng), rad(rng) / 3., 20)};
                current = expolygons_difference(expolygons_union(blobs), holes);
            }
            layers.push_back(current);
        }
        const Built b = build(layers, settings);
        for (size_t i = 0; i < layers.size(); ++i) {
            const TreeLayer &trees = b.generator->trees_for_layer(i);
            for (const NodePtr &root : trees.tree_roots) {
                EXPECT_TRUE(root->is_root());
                EXPECT_FALSE(root->parent());
                root->for_each_node([&](const NodePtr &n) {
                    for (const NodePtr &c : n->children()) {
                        EXPECT_FALSE(c->is_root());
                        EXPECT_EQ(c->parent(), n);
                    }
                });
            }
            // Every overhang point is held, as in the fixed object.
            const Lines edges = tree_edges(trees);
            const Polygons &overhang = b.generator->overhang(i);
            for (const ExPolygon &e : expolygons_union(overhang))
                for (const Point &p : lattice_points_in_expolygon(e, scaled(0.5), bounding_box_of(overhang)))
                    ASSERT_LE(distance_to_edges(p, edges), double(settings.supporting_radius * 4 / 3));
            const Polylines lines = trees.convert_to_lines(b.outlines[i], scaled(0.1));
            for (const Polyline &pl : lines)
                for (const Point &q : pl.points)
                    ASSERT_TRUE(inside_outlines(b.outlines[i], q) || distance_to_outlines(q, b.outlines[i]) < 2.);
        }
    }
}
