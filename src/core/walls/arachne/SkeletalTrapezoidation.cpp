#include "core/walls/arachne/SkeletalTrapezoidation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include <boost/log/trivial.hpp>

#include "core/utils/Exception.hpp"
#include "core/walls/arachne/ArachneMath.hpp"
#include "core/walls/arachne/InsertionOrderedSet.hpp"

namespace Lamvex {
namespace Arachne {

namespace {
using VD = Geometry::VD;

// Bounds on walks and recursions that a degenerate graph could otherwise run forever.
constexpr int max_walk_steps = 1 << 16;
constexpr int max_recursion_depth = 2000;

// Snap distance of the short-edge collapse after construction.
constexpr coord_t collapse_snap_distance = 5;

coord_t radius(const STNode *n) { return n->data.boundary_distance; }

// Twice a radius, saturated: a fallback radius may be the largest int64.
coord_t twice(coord_t r) { return saturate(int128_t(r) * 2); }

// Calls fn for every edge leaving edge.to after edge (all but the one returning along edge).
template<class Fn> void for_each_edge_after(const STHalfEdge &edge, Fn &&fn)
{
    STHalfEdge *x = edge.next;
    for (int steps = 0; x && x != edge.twin && steps < max_walk_steps; ++steps) {
        STHalfEdge *following = x->twin ? x->twin->next : nullptr;
        fn(x);
        x = following;
    }
}

// Calls fn for every edge leaving the node.
template<class Fn> void for_each_node_edge(const STNode &node, Fn &&fn)
{
    STHalfEdge *e = node.out_edge;
    for (int steps = 0; e && steps < max_walk_steps; ++steps) {
        fn(e);
        if (!e->twin)
            return;
        e = e->twin->next;
        if (e == node.out_edge)
            return;
    }
}
} // namespace

SkeletalTrapezoidation::SkeletalTrapezoidation(const Polygons &outline, const BeadingStrategy &beading_strategy,
                                               double transition_angle, coord_t discretization_step,
                                               coord_t transition_filter_distance, coord_t allowed_filter_deviation,
                                               coord_t propagation_transition_distance)
    : m_transition_angle(transition_angle), m_discretization_step(discretization_step),
      m_transition_filter_distance(transition_filter_distance), m_allowed_filter_deviation(allowed_filter_deviation),
      m_propagation_transition_distance(propagation_transition_distance), m_beading_strategy(beading_strategy)
{
    if (discretization_step <= 0)
        throw InvalidArgument("Building the skeletal trapezoidation failed: discretization step is not positive (" +
                              std::to_string(discretization_step) + ")");
    build_graph(outline);
}

coord_t SkeletalTrapezoidation::optimal_bead_count(coord_t thickness) const
{
    const coord_t t = std::clamp<coord_t>(thickness, 0, beading_max_thickness);
    return std::clamp<coord_t>(m_beading_strategy.optimal_bead_count_for(t), 0, beading_max_bead_count - 1);
}

Beading SkeletalTrapezoidation::compute_beading(coord_t thickness, coord_t bead_count) const
{
    return m_beading_strategy.compute_beading(std::clamp<coord_t>(thickness, 0, beading_max_thickness),
                                              std::clamp<coord_t>(bead_count, 0, beading_max_bead_count));
}

// --- construction ---------------------------------------------------------------

void SkeletalTrapezoidation::build_graph(const Polygons &outline)
{
    m_voronoi_edge_map.clear();
    m_voronoi_vertex_map.clear();

    WallSegmentRefs segments;
    for (uint32_t pi = 0; pi < outline.size(); ++pi)
        for (uint32_t qi = 0; qi < outline[pi].points.size(); ++qi)
            segments.push_back(WallSegmentRef{&outline, pi, qi});
    m_source_lines = Geometry::voronoi_input_lines(segments.begin(), segments.end());

    Geometry::VoronoiDiagram vd;
    vd.construct_from_lines(m_source_lines, true);

    for (const VD::cell_type &cell : vd.cells()) {
        if (!cell.incident_edge())
            continue;
        Point start_source, end_source;
        const VD::edge_type *first = nullptr;
        const VD::edge_type *last = nullptr;
        try {
            if (cell.contains_segment()) {
                const Geometry::SegmentCellEdges r = Geometry::find_segment_cell_edges(cell, m_source_lines);
                start_source = r.segment_start;
                end_source = r.segment_end;
                first = r.edge_begin;
                last = r.edge_end;
            } else {
                const Geometry::PointCellEdges r =
                    Geometry::find_point_cell_edges(cell, segments.begin(), segments.end());
                start_source = end_source = r.source_point;
                first = r.edge_begin;
                last = r.edge_end;
                if (first == last)
                    continue;
            }
        } catch (const CanceledException &) {
            throw;
        } catch (const std::exception &ex) {
            BOOST_LOG_TRIVIAL(warning) << "Skipping a Voronoi cell: " << ex.what();
            continue;
        }
        if (!first || !last)
            continue;
        // The chain from the first to the last edge must be finite and reach the last edge.
        {
            bool ok = false;
            const VD::edge_type *e = first;
            for (int steps = 0; e && steps < max_walk_steps; ++steps, e = e->next()) {
                if (!e->vertex0() || !e->vertex1())
                    break;
                if (e == last) {
                    ok = true;
                    break;
                }
            }
            if (!ok) {
                BOOST_LOG_TRIVIAL(warning) << "Skipping a Voronoi cell with an open edge chain.";
                continue;
            }
        }

        Edge *prev_edge = nullptr;
        copy_voronoi_edge(start_source, Geometry::vertex_to_point(*first->vertex1()), *first, prev_edge, start_source,
                          end_source);
        auto vit = m_voronoi_vertex_map.find(first->vertex0());
        if (vit != m_voronoi_vertex_map.end())
            vit->second->data.boundary_distance = 0;
        if (!prev_edge || !prev_edge->to)
            continue;
        m_graph.append_rib(prev_edge, start_source, end_source);
        for (const VD::edge_type *e = first->next(); e != last; e = e->next()) {
            copy_voronoi_edge(Geometry::vertex_to_point(*e->vertex0()), Geometry::vertex_to_point(*e->vertex1()), *e,
                              prev_edge, start_source, end_source);
            m_graph.append_rib(prev_edge, start_source, end_source);
        }
        copy_voronoi_edge(Geometry::vertex_to_point(*last->vertex0()), end_source, *last, prev_edge, start_source,
                          end_source);
        prev_edge->to->data.boundary_distance = 0;
    }

    unshare_quad_start_nodes();
    m_graph.collapse_short_edges(collapse_snap_distance);
    for (Edge &edge : m_graph.edges)
        if (!edge.prev)
            edge.from->out_edge = &edge;

    m_voronoi_edge_map.clear();
    m_voronoi_vertex_map.clear();
}

SkeletalTrapezoidation::Node *SkeletalTrapezoidation::node_for_vertex(const VD::vertex_type *vertex,
                                                                      const Point &position)
{
    auto it = m_voronoi_vertex_map.find(vertex);
    if (it != m_voronoi_vertex_map.end())
        return it->second;
    m_graph.nodes.emplace_front(SkeletalTrapezoidationJoint{}, position);
    Node *node = &m_graph.nodes.front();
    m_voronoi_vertex_map.emplace(vertex, node);
    return node;
}

void SkeletalTrapezoidation::copy_voronoi_edge(const Point &from, const Point &to, const VD::edge_type &vd_edge,
                                               Edge *&prev_edge, const Point &start_source_point,
                                               const Point &end_source_point)
{
    auto twin_it = m_voronoi_edge_map.find(vd_edge.twin());
    if (twin_it == m_voronoi_edge_map.end()) {
        const Points points = discretize_voronoi_edge(vd_edge);
        const size_t n = points.size();
        if (n < 2)
            BOOST_LOG_TRIVIAL(warning) << "Discretized Voronoi edge is degenerate.";
        if (prev_edge && !prev_edge->to)
            BOOST_LOG_TRIVIAL(warning) << "Previous edge doesn't go anywhere.";
        Node *node_a = prev_edge && prev_edge->to ? prev_edge->to : node_for_vertex(vd_edge.vertex0(), from);
        for (size_t i = 1; i < n; ++i) {
            Node *node_b;
            if (i < n - 1) {
                m_graph.nodes.emplace_front(SkeletalTrapezoidationJoint{}, points[i]);
                node_b = &m_graph.nodes.front();
            } else {
                node_b = node_for_vertex(vd_edge.vertex1(), to);
            }
            m_graph.edges.emplace_front();
            Edge *edge = &m_graph.edges.front();
            edge->from = node_a;
            edge->to = node_b;
            node_a->out_edge = edge;
            if (prev_edge) {
                edge->prev = prev_edge;
                prev_edge->next = edge;
            }
            prev_edge = edge;
            node_a = node_b;
            if (i < n - 1)
                m_graph.append_rib(prev_edge, start_source_point, end_source_point);
        }
        if (prev_edge)
            m_voronoi_edge_map.emplace(&vd_edge, prev_edge);
        return;
    }

    Edge *t = twin_it->second;
    auto end_it = m_voronoi_vertex_map.find(vd_edge.vertex1());
    const Node *end_node = end_it == m_voronoi_vertex_map.end() ? nullptr : end_it->second;
    for (int steps = 0; steps < max_walk_steps; ++steps) {
        if (!t) {
            BOOST_LOG_TRIVIAL(warning) << "Encountered a voronoi edge without twin.";
            return;
        }
        m_graph.edges.emplace_front();
        Edge *edge = &m_graph.edges.front();
        edge->from = t->to;
        edge->to = t->from;
        edge->twin = t;
        t->twin = edge;
        edge->from->out_edge = edge;
        if (prev_edge) {
            edge->prev = prev_edge;
            prev_edge->next = edge;
        }
        prev_edge = edge;
        if (edge->to == end_node)
            return;
        if (!t->prev || !t->prev->twin || !t->prev->twin->prev) {
            BOOST_LOG_TRIVIAL(error) << "Discretized segment behaves oddly!";
            return;
        }
        m_graph.append_rib(prev_edge, start_source_point, end_source_point);
        t = t->prev->twin->prev;
    }
}

Points SkeletalTrapezoidation::discretize_voronoi_edge(const VD::edge_type &vd_edge) const
{
    const Point start = Geometry::vertex_to_point(*vd_edge.vertex0());
    const Point end = Geometry::vertex_to_point(*vd_edge.vertex1());
    const VD::cell_type &left = *vd_edge.cell();
    const VD::cell_type &right = *vd_edge.twin()->cell();
    const bool left_point = left.contains_point(), right_point = right.contains_point();
    if ((!left_point && !right_point) || !vd_edge.is_primary())
        return {start, end};
    if (left_point != right_point) {
        const VD::cell_type &point_cell = left_point ? left : right;
        const VD::cell_type &segment_cell = left_point ? right : left;
        const Point source = Geometry::get_source_point(point_cell, m_source_lines);
        const Line segment = Geometry::get_source_segment(segment_cell, m_source_lines);
        return Geometry::discretize_parabolic_edge(source, segment, start, end, m_discretization_step,
                                                   float(m_transition_angle));
    }

    // A straight edge between two source points.
    const Point l = Geometry::get_source_point(left, m_source_lines);
    const Point r = Geometry::get_source_point(right, m_source_lines);
    const coord_t d = length_of(r - l);
    const Point middle((l.x + r.x) / 2, (l.y + r.y) / 2);
    const Point axis(-(r.y - l.y), r.x - l.x);
    const coord_t axis_length = length_of(axis);
    // Coincident sources give no axis to measure along: keep the edge straight.
    if (axis_length == 0)
        return {start, end};
    auto x_of = [&](const Point &q) { return saturate(dot128(q - middle, axis) / axis_length); };
    auto along = [&](coord_t x) {
        return Point(middle.x + saturate(int128_t(axis.x) * x / axis_length),
                     middle.y + saturate(int128_t(axis.y) * x / axis_length));
    };
    const coord_t start_x = x_of(start), end_x = x_of(end);
    const float bound = float(0.5 / std::tan((PI - m_transition_angle) * 0.5));
    coord_t mark_start_x = coord_t(float(-d) * bound);
    coord_t mark_end_x = coord_t(float(d) * bound);
    Point mark_start = along(mark_start_x), mark_end = along(mark_end_x);
    coord_t dir = 1;
    if (start_x > end_x) {
        dir = -1;
        std::swap(mark_start, mark_end);
        std::swap(mark_start_x, mark_end_x);
    }
    Points result{start};
    bool add_start = mark_start_x * dir > start_x * dir;
    bool add_end = mark_end_x * dir > start_x * dir;
    const Point ab = end - start;
    const coord_t ab_length = length_of(ab);
    coord_t steps = (ab_length + m_discretization_step / 2) / m_discretization_step;
    if (steps % 2 == 1)
        ++steps;
    for (coord_t k = 1; k < steps; ++k) {
        const Point here(start.x + saturate(int128_t(ab.x) * k / steps),
                         start.y + saturate(int128_t(ab.y) * k / steps));
        const coord_t xh = x_of(here);
        if (add_start && mark_start_x * dir < xh * dir) {
            result.push_back(mark_start);
            add_start = false;
        }
        if (add_end && mark_end_x * dir < xh * dir) {
            result.push_back(mark_end);
            add_end = false;
        }
        result.push_back(here);
    }
    if (add_end && mark_end_x * dir < end_x * dir)
        result.push_back(mark_end);
    result.push_back(end);
    return result;
}

void SkeletalTrapezoidation::unshare_quad_start_nodes()
{
    std::unordered_map<const Node *, bool> used;
    for (Edge &edge : m_graph.edges) {
        if (edge.prev)
            continue;
        if (used.emplace(edge.from, true).second)
            continue;
        m_graph.nodes.emplace_back(edge.from->data, edge.from->position);
        Node *copy = &m_graph.nodes.back();
        copy->out_edge = &edge;
        edge.from = copy;
        if (edge.twin)
            edge.twin->to = copy;
    }
}

// --- driver ---------------------------------------------------------------------

void SkeletalTrapezoidation::run_bead_phases(VariableWidthLines &output)
{
    m_output = &output;
    mark_central_edges();
    assign_bead_counts();
    bridge_non_central_gaps();
    build_transitions();
    insert_discontinuity_nodes();
    emit_wall_segments();
}

// --- centrality and bead counts -------------------------------------------------

void SkeletalTrapezoidation::mark_central_edges()
{
    const coord_t half_transition_thickness = m_beading_strategy.transition_thickness_for(0) / 2;
    const float slope_limit = float(std::sin(m_transition_angle * 0.5));
    for (Edge &edge : m_graph.edges) {
        if (!edge.twin) {
            BOOST_LOG_TRIVIAL(warning) << "Encountered a Voronoi edge without twin!";
            continue;
        }
        if (edge.twin->data.centrality != -1) {
            edge.data.centrality = edge.twin->data.is_central() ? 1 : 0;
        } else if (edge.data.kind == SkeletalTrapezoidationEdge::Kind::Rib) {
            edge.data.centrality = 0;
        } else if (std::max(radius(edge.from), radius(edge.to)) < half_transition_thickness) {
            edge.data.centrality = 0;
        } else {
            const coord_t dr = saturate(int128_t(radius(edge.to)) - radius(edge.from));
            edge.data.centrality = float(edge.length()) * slope_limit > float(std::llabs(dr)) ? 1 : 0;
        }
    }
}

bool SkeletalTrapezoidation::ends_central_region(const Edge &edge) const
{
    if (!edge.data.is_central())
        return false;
    bool any = false;
    for_each_edge_after(edge, [&](Edge *x) { any = any || x->data.is_central(); });
    return !any;
}

void SkeletalTrapezoidation::assign_bead_counts()
{
    for (Edge &edge : m_graph.edges)
        if (edge.data.is_central())
            edge.to->data.bead_count = optimal_bead_count(twice(radius(edge.to)));
    for (Node &node : m_graph.nodes) {
        if (!node.is_distance_peak())
            continue;
        if (node.data.boundary_distance < 0) {
            BOOST_LOG_TRIVIAL(warning) << "Distance to boundary not yet computed for local maximum!";
            coord_t r = std::numeric_limits<coord_t>::max();
            for_each_node_edge(node,
                               [&](Edge *x) { r = std::min(r, saturate(int128_t(x->length()) + radius(x->to))); });
            node.data.boundary_distance = r;
        }
        node.data.bead_count = optimal_bead_count(twice(node.data.boundary_distance));
    }
}

void SkeletalTrapezoidation::bridge_non_central_gaps()
{
    // 0.4 mm: a neighbouring bead region farther away than this is not joined.
    const coord_t max_bridge_distance = scaled(0.4);
    for (Edge &edge : m_graph.edges) {
        if (!ends_central_region(edge))
            continue;
        const Node *n = edge.to;
        if (n->data.bead_count < 0 && n->data.boundary_distance != 0)
            BOOST_LOG_TRIVIAL(warning) << "Encountered an uninitialized bead at the boundary!";
        bridge_gap_from(edge, n->data.bead_count, 0, max_bridge_distance);
    }
}

bool SkeletalTrapezoidation::bridge_gap_from(Edge &edge, coord_t bead_count, coord_t travelled, coord_t max_distance)
{
    const coord_t close_distance = scaled(0.01);
    struct Walker
    {
        SkeletalTrapezoidation &st;
        coord_t bead_count, max_distance, close_distance;
        bool run(Edge &e, coord_t travelled_so_far, int depth)
        {
            if (depth > max_recursion_depth)
                return false;
            Edge *x = e.next;
            Edge *chosen = nullptr;
            for (int steps = 0; x && x != e.twin && steps < max_walk_steps; ++steps) {
                if (radius(x->to) >= radius(e.to) || points_close(x->from->position, x->to->position, close_distance)) {
                    chosen = x;
                    break;
                }
                if (!x->twin)
                    return false;
                x = x->twin->next;
            }
            if (!chosen)
                return false;
            const coord_t b = chosen->to->data.bead_count;
            if (b != bead_count) {
                const coord_t d = saturate(int128_t(travelled_so_far) + chosen->length());
                if (b < 0) {
                    if (!run(*chosen, d, depth + 1))
                        return false;
                } else if (d >= max_distance || std::llabs(b - bead_count) != 1) {
                    return false;
                }
            }
            chosen->data.centrality = 1;
            if (chosen->twin)
                chosen->twin->data.centrality = 1;
            chosen->to->data.bead_count = st.optimal_bead_count(twice(radius(chosen->to)));
            chosen->to->data.transition_fraction = 0.f;
            return true;
        }
    };
    Walker walker{*this, bead_count, max_distance, close_distance};
    return walker.run(edge, travelled, 0);
}

// --- transition middles ---------------------------------------------------------

namespace {
std::shared_ptr<SkeletalTrapezoidationEdge::TransitionMiddles> middles_of(const STHalfEdge &e)
{
    return e.data.transition_middles.lock();
}
bool carries_middles(const STHalfEdge &e, bool ignore_empty = false)
{
    auto l = middles_of(e);
    return l && (ignore_empty || !l->empty());
}
std::shared_ptr<SkeletalTrapezoidationEdge::TransitionEnds> ends_of(const STHalfEdge &e)
{
    return e.data.transition_ends.lock();
}
} // namespace

void SkeletalTrapezoidation::build_transitions()
{
    MiddleStore middle_store;
    place_transition_middles(middle_store);
    prune_transition_middles();
    EndStore end_store;
    place_all_transition_ends(end_store);
    insert_transition_nodes(end_store);
    end_store.clear();
    middle_store.clear();
}

void SkeletalTrapezoidation::place_transition_middles(MiddleStore &store)
{
    for (Edge &edge : m_graph.edges) {
        if (!edge.data.is_central())
            continue;
        const coord_t s_r = radius(edge.from), e_r = radius(edge.to);
        const coord_t s_count64 = edge.from->data.bead_count, e_count64 = edge.to->data.bead_count;
        if (s_r == e_r) {
            if (s_count64 != e_count64)
                BOOST_LOG_TRIVIAL(warning) << "Bead count " << s_count64 << " is different from " << e_count64
                                           << " even though distance to boundary is the same.";
            continue;
        }
        if (s_r > e_r || s_count64 == e_count64)
            continue;
        if (optimal_bead_count(twice(s_r)) < s_count64 || optimal_bead_count(twice(e_r)) < e_count64)
            BOOST_LOG_TRIVIAL(error) << "transitioning segment overlap! (?)";
        const coord_t len = edge.length();
        const int32_t s_count = int32_t(s_count64), e_count = int32_t(e_count64);
        for (int32_t low = s_count; low < e_count; ++low) {
            if (low < 0)
                continue;
            coord_t mid_r = m_beading_strategy.transition_thickness_for(low) / 2;
            if (mid_r > e_r) {
                BOOST_LOG_TRIVIAL(error) << "transition on segment lies outside of segment!";
                mid_r = e_r;
            }
            if (mid_r < s_r) {
                BOOST_LOG_TRIVIAL(error) << "transition on segment lies outside of segment!";
                mid_r = s_r;
            }
            const coord_t position = saturate(int128_t(len) * (mid_r - s_r) / (e_r - s_r));
            if (position < 0 || position > len)
                BOOST_LOG_TRIVIAL(warning) << "Transition mid is out of bounds of the edge.";
            auto list = middles_of(edge);
            if (!list) {
                list = std::make_shared<SkeletalTrapezoidationEdge::TransitionMiddles>();
                store.push_back(list);
                edge.data.transition_middles = list;
            }
            list->push_back(TransitionMiddle{position, low, mid_r});
        }
    }
}

void SkeletalTrapezoidation::prune_transition_middles()
{
    auto remove_found = [](std::vector<MiddleRef> &found, const Edge *origin_edge,
                           SkeletalTrapezoidationEdge::TransitionMiddles::iterator origin) {
        // On a closed central loop the search can come back to the origin and meet middles twice:
        // erase each middle once and leave the origin to the caller.
        std::vector<MiddleRef> unique;
        for (const MiddleRef &ref : found) {
            if (ref.first == origin_edge && ref.second == origin)
                continue;
            bool seen = false;
            for (const MiddleRef &u : unique)
                seen = seen || (u.first == ref.first && u.second == ref.second);
            if (!seen)
                unique.push_back(ref);
        }
        found = std::move(unique);
    };

    for (Edge &edge : m_graph.edges) {
        auto list = middles_of(edge);
        if (!list || list->empty())
            continue;
        const coord_t len = edge.length();

        // End side.
        {
            auto back = std::prev(list->end());
            const TransitionMiddle origin = *back;
            std::vector<MiddleRef> found =
                collect_redundant_middles(edge, origin, len - origin.position, m_transition_filter_distance, true);
            const bool found_any = !found.empty();
            remove_found(found, &edge, back);
            const coord_t low = origin.low_bead_count;
            for (const MiddleRef &ref : found) {
                if (edge.to->data.bead_count == low + 1) {
                    edge.to->data.bead_count = low;
                    for_each_edge_after(edge, [&](Edge *x) {
                        if (x->data.is_central())
                            relabel_bead_count(*x, low + 1, low);
                    });
                }
                if (auto other = middles_of(*ref.first))
                    other->erase(ref.second);
            }
            const coord_t d = coord_t(double(m_beading_strategy.transition_length_for(low)) *
                                      (1.0 - double(m_beading_strategy.transition_anchor_for(low))));
            if (found_any || absorb_into_central_end(edge, len - origin.position, d, low))
                list->erase(back);
        }
        if (list->empty())
            continue;

        // Start side.
        if (!edge.twin)
            continue;
        {
            Edge &twin = *edge.twin;
            auto front = list->begin();
            const TransitionMiddle origin = *front;
            std::vector<MiddleRef> found =
                collect_redundant_middles(twin, origin, origin.position, m_transition_filter_distance, false);
            const bool found_any = !found.empty();
            remove_found(found, &edge, front);
            const coord_t low = origin.low_bead_count;
            for (const MiddleRef &ref : found) {
                if (twin.to->data.bead_count == low) {
                    twin.to->data.bead_count = low + 1;
                    for_each_edge_after(twin, [&](Edge *x) {
                        if (x->data.is_central())
                            relabel_bead_count(*x, low, low + 1);
                    });
                }
                if (auto other = middles_of(*ref.first))
                    other->erase(ref.second);
            }
            const coord_t d = coord_t(m_beading_strategy.transition_anchor_for(low) *
                                      float(m_beading_strategy.transition_length_for(low)));
            if (found_any || absorb_into_central_end(twin, origin.position, d, low + 1))
                list->erase(front);
        }
    }
}

std::vector<SkeletalTrapezoidation::MiddleRef>
SkeletalTrapezoidation::collect_redundant_middles(Edge &start, const TransitionMiddle &origin, coord_t travelled,
                                                  coord_t max_distance, bool going_up)
{
    struct Collector
    {
        SkeletalTrapezoidation &st;
        const TransitionMiddle &origin;
        coord_t max_distance;
        bool going_up;
        std::vector<MiddleRef> run(Edge &s, coord_t travelled_so_far, int depth)
        {
            std::vector<MiddleRef> result;
            if (travelled_so_far > max_distance || depth > max_recursion_depth)
                return result;
            bool ok = true;
            bool abort = false;
            for_each_edge_after(s, [&](Edge *x) {
                if (abort || !x->data.is_central())
                    return;
                const coord_t xl = x->length();
                const bool up = x->points_upward();
                Edge *aligned = up ? x : x->twin;
                coord_t deviation = std::llabs(origin.radius - radius(x->from));
                if ((origin.low_bead_count & 1) == (going_up ? 1 : 0))
                    deviation = saturate(int128_t(deviation) * 2);
                ok = ok && deviation <= st.m_allowed_filter_deviation;
                bool seen = false;
                if (ok && aligned) {
                    if (auto list = middles_of(*aligned)) {
                        for (auto it = list->begin(); it != list->end(); ++it) {
                            const coord_t p = up ? it->position : xl - it->position;
                            if (p + travelled_so_far < max_distance && it->low_bead_count == origin.low_bead_count) {
                                result.emplace_back(aligned, it);
                                seen = true;
                            }
                        }
                    }
                }
                if (ok && !seen) {
                    std::vector<MiddleRef> sub = run(*x, travelled_so_far + xl, depth + 1);
                    if (sub.empty()) {
                        result.clear();
                        abort = true;
                        return;
                    }
                    result.insert(result.end(), sub.begin(), sub.end());
                }
            });
            if (abort || !ok)
                result.clear();
            return result;
        }
    };
    Collector collector{*this, origin, max_distance, going_up};
    return collector.run(start, travelled, 0);
}

bool SkeletalTrapezoidation::absorb_into_central_end(Edge &edge, coord_t travelled, coord_t max_distance,
                                                     coord_t replacement_count)
{
    struct Absorber
    {
        coord_t max_distance, replacement_count;
        bool run(Edge &e, coord_t travelled_so_far, int depth)
        {
            if (travelled_so_far > max_distance || depth > max_recursion_depth)
                return false;
            bool result = false;
            bool met_central = false;
            for_each_edge_after(e, [&](Edge *x) {
                if (!x->data.is_central())
                    return;
                met_central = true;
                result = run(*x, travelled_so_far + x->length(), depth + 1) || result;
            });
            if (!met_central && travelled_so_far < max_distance)
                result = true;
            if (result)
                e.to->data.bead_count = replacement_count;
            return result;
        }
    };
    Absorber absorber{max_distance, replacement_count};
    return absorber.run(edge, travelled, 0);
}

void SkeletalTrapezoidation::relabel_bead_count(Edge &edge, coord_t from_count, coord_t to_count)
{
    if (from_count == to_count)
        return;
    std::vector<Edge *> todo{&edge};
    for (size_t guard = 0; !todo.empty() && guard < size_t(max_walk_steps) * 16; ++guard) {
        Edge *e = todo.back();
        todo.pop_back();
        if (e->to->data.bead_count != from_count)
            continue;
        e->to->data.bead_count = to_count;
        for_each_edge_after(*e, [&](Edge *x) {
            if (x->data.is_central())
                todo.push_back(x);
        });
    }
}

// --- transition ends and node insertion -----------------------------------------

void SkeletalTrapezoidation::place_all_transition_ends(EndStore &store)
{
    for (Edge &edge : m_graph.edges) {
        auto list = middles_of(edge);
        if (!list || list->empty())
            continue;
        const std::vector<TransitionMiddle> middles(list->begin(), list->end());
        for (const TransitionMiddle &m : middles) {
            const int32_t low = m.low_bead_count;
            const coord_t len = m_beading_strategy.transition_length_for(low);
            const float anchor = m_beading_strategy.transition_anchor_for(low);
            const coord_t edge_len = edge.length();
            const coord_t h1 = coord_t(float(len) * anchor);
            if (edge.twin)
                spread_transition_end(*edge.twin, edge_len - m.position, edge_len - m.position + h1, h1, anchor, 0.0,
                                      low, store);
            const coord_t h2 = coord_t(double(len) * (1.0 - double(anchor)));
            spread_transition_end(edge, m.position, m.position + h2, h2, anchor, 1.0, low, store);
        }
    }
}

bool SkeletalTrapezoidation::spread_transition_end(Edge &edge, coord_t start_position, coord_t end_position,
                                                   coord_t half_length, double start_fraction, double end_fraction,
                                                   int32_t low_bead_count, EndStore &store)
{
    struct Spreader
    {
        SkeletalTrapezoidation &st;
        coord_t half_length;
        int32_t low;
        EndStore &store;
        bool run(Edge &e, coord_t start, coord_t end, double start_fraction, double end_fraction, int depth)
        {
            const coord_t len = e.length();
            if (start > len)
                BOOST_LOG_TRIVIAL(warning) << "Start position of edge is beyond edge range.";
            const bool going_up = end_fraction > start_fraction;
            if (!e.data.is_central()) {
                BOOST_LOG_TRIVIAL(warning) << "This function shouldn't generate ends in or beyond non-central regions.";
                return false;
            }
            if (depth > max_recursion_depth)
                return false;
            if (end > len) {
                const double denom = double(start - end);
                const float fraction_here =
                    denom != 0. ? float(end_fraction - (start_fraction - end_fraction) * double(end - len) / denom)
                                : float(end_fraction);
                int central_count = 0;
                for_each_edge_after(e, [&](Edge *x) { central_count += x->data.is_central() ? 1 : 0; });
                bool all_skipped = true;
                bool followed = false;
                for_each_edge_after(e, [&](Edge *x) {
                    if (!x->data.is_central())
                        return;
                    if (central_count > 1 && going_up &&
                        st.falls_below_bead_count(*x, 0, half_length + (end - len), low))
                        return;
                    all_skipped = run(*x, 0, end - len, fraction_here, end_fraction, depth + 1) && all_skipped;
                    followed = true;
                });
                if (!going_up || (followed && !all_skipped)) {
                    e.to->data.transition_fraction = fraction_here;
                    e.to->data.bead_count = low;
                }
                return all_skipped;
            }
            const bool at_lower_side = end_fraction == 0.0;
            Edge *target = &e;
            coord_t pos = end;
            if (!e.points_upward() && e.twin) {
                target = e.twin;
                pos = len - end;
            }
            auto list = ends_of(*target);
            if (!list) {
                list = std::make_shared<SkeletalTrapezoidationEdge::TransitionEnds>();
                store.push_back(list);
                target->data.transition_ends = list;
            }
            if (list->empty() || pos >= list->front().position)
                list->push_back(TransitionEnd{pos, low, at_lower_side});
            else
                list->push_front(TransitionEnd{pos, low, at_lower_side});
            return false;
        }
    };
    Spreader spreader{*this, half_length, low_bead_count, store};
    return spreader.run(edge, start_position, end_position, start_fraction, end_fraction, 0);
}

bool SkeletalTrapezoidation::falls_below_bead_count(Edge &edge, coord_t travelled, coord_t max_distance,
                                                    int32_t low_bead_count)
{
    struct Checker
    {
        coord_t max_distance;
        int32_t low;
        bool run(Edge &e, coord_t travelled_so_far, int depth)
        {
            if (radius(e.to) == 0)
                return true;
            if (depth > max_recursion_depth)
                return false;
            const bool falling = radius(e.to) < radius(e.from);
            Edge *aligned = falling ? e.twin : &e;
            if (e.to->data.bead_count > coord_t(low) + 1) {
                if (!aligned || !carries_middles(*aligned))
                    BOOST_LOG_TRIVIAL(warning) << "If the bead count is going down there has to be a transition mid!";
                return false;
            }
            const coord_t len = e.length();
            if (aligned && carries_middles(*aligned)) {
                auto list = middles_of(*aligned);
                const TransitionMiddle &m = falling ? list->back() : list->front();
                if (m.low_bead_count == low &&
                    travelled_so_far + (falling ? len - m.position : m.position) < max_distance)
                    return true;
            }
            if (travelled_so_far + len > max_distance)
                return false;
            if (e.to->data.bead_count < low)
                return true;
            if (e.to->data.bead_count == low && !(e.to->data.transition_fraction > 0.f))
                return true;
            if (!e.next)
                return false;
            bool any = false;
            bool all = true;
            for_each_edge_after(e, [&](Edge *x) {
                if (!x->data.is_central())
                    return;
                any = true;
                all = run(*x, travelled_so_far + len, depth + 1) && all;
            });
            return any && all;
        }
    };
    Checker checker{max_distance, low_bead_count};
    return checker.run(edge, travelled, 0);
}

void SkeletalTrapezoidation::insert_transition_nodes(EndStore &store)
{
    for (Edge &edge : m_graph.edges) {
        if (!edge.twin)
            continue;
        auto twin_list = ends_of(*edge.twin);
        if (!twin_list || twin_list->empty())
            continue;
        auto list = ends_of(edge);
        if (!list) {
            list = std::make_shared<SkeletalTrapezoidationEdge::TransitionEnds>();
            store.push_back(list);
            edge.data.transition_ends = list;
        }
        const coord_t len = edge.length();
        for (const TransitionEnd &p : *twin_list)
            list->push_back(TransitionEnd{len - p.position, p.low_bead_count, p.at_lower_side});
        twin_list->clear();
    }

    // Ends within this distance of a node that already has their count merge into it.
    const coord_t snap = scaled(0.02);
    for (Edge &edge : m_graph.edges) {
        auto list = ends_of(edge);
        if (!list || list->empty())
            continue;
        std::vector<TransitionEnd> ends(list->begin(), list->end());
        std::stable_sort(ends.begin(), ends.end(),
                         [](const TransitionEnd &a, const TransitionEnd &b) { return a.position < b.position; });
        const Point a = edge.from->position;
        const Point d = edge.to->position - a;
        const coord_t len = edge.length();
        Node *from = edge.from;
        Node *to = edge.to;
        Edge *last = &edge;
        for (const TransitionEnd &t : ends) {
            const coord_t count = t.at_lower_side ? t.low_bead_count : coord_t(t.low_bead_count) + 1;
            Node *near = t.position < len / 2 ? from : to;
            if ((t.position < snap || t.position > len - snap) && near->data.bead_count == count) {
                near->data.transition_fraction = 0.f;
                continue;
            }
            const Point p = len == 0 ? a
                                     : Point(a.x + saturate(int128_t(d.x) * t.position / len),
                                             a.y + saturate(int128_t(d.y) * t.position / len));
            if (!last->twin)
                break;
            last = m_graph.split_edge_at(*last, p, count);
        }
    }
}

void SkeletalTrapezoidation::insert_discontinuity_nodes()
{
    const coord_t snap = scaled(0.02);
    for (Edge &edge : m_graph.edges) {
        if (!edge.data.is_central() || points_close(edge.from->position, edge.to->position, m_discretization_step) ||
            radius(edge.from) >= radius(edge.to))
            continue;
        if (edge.from->data.bead_count < 0)
            continue;
        const std::vector<coord_t> thicknesses = m_beading_strategy.discontinuity_thicknesses_for(
            std::min(edge.from->data.bead_count, beading_max_bead_count));
        if (thicknesses.empty())
            continue;
        const Point a = edge.from->position;
        const Point d = edge.to->position - a;
        const coord_t len = edge.length();
        const coord_t s_r = radius(edge.from), e_r = radius(edge.to);
        Node *from = edge.from;
        Node *to = edge.to;
        Edge *last = &edge;
        for (const coord_t thickness : thicknesses) {
            const coord_t r = thickness / 2;
            if (r <= s_r)
                continue;
            if (r >= e_r)
                break;
            const coord_t count = std::min(from->data.bead_count, to->data.bead_count);
            const coord_t position = saturate(int128_t(r - s_r) * len / (e_r - s_r));
            Node *near = position < len / 2 ? from : to;
            if ((position < snap || position > len - snap) && near->data.bead_count == count) {
                near->data.transition_fraction = 0.f;
                continue;
            }
            if (!last->twin || len == 0)
                break;
            last = m_graph.split_edge_at(
                *last,
                Point(a.x + saturate(int128_t(d.x) * position / len), a.y + saturate(int128_t(d.y) * position / len)),
                count);
        }
    }
}

// --- beadings and junctions -----------------------------------------------------

void SkeletalTrapezoidation::emit_wall_segments()
{
    std::vector<Edge *> upward_middles;
    for (Edge &edge : m_graph.edges)
        if (edge.prev && edge.next && edge.points_upward())
            upward_middles.push_back(&edge);
    // A stable sort: the order never depends on how a sort treats equal keys, and a comparator that is not a
    // strict weak order on a broken graph cannot make it read out of range.
    std::stable_sort(upward_middles.begin(), upward_middles.end(), SkeletalTrapezoidationGraph::upward_edge_order);

    BeadingStore beading_store;
    for (Node &node : m_graph.nodes) {
        if (node.data.bead_count < 1)
            continue;
        const coord_t thickness = twice(node.data.boundary_distance);
        Beading b;
        if (node.data.transition_fraction != 0.f) {
            const Beading low = compute_beading(thickness, node.data.bead_count);
            const Beading high = compute_beading(thickness, node.data.bead_count + 1);
            b = blend_beadings(low, 1.0 - double(node.data.transition_fraction), high);
            if (thickness != b.thickness)
                BOOST_LOG_TRIVIAL(warning) << "If merging two beads, the new bead must be exactly in the middle.";
        } else {
            b = compute_beading(thickness, node.data.bead_count);
            if (thickness != b.thickness)
                BOOST_LOG_TRIVIAL(warning)
                    << "If transitioning to an endpoint (ratio 0), the node should be exactly in the middle.";
        }
        beading_store.push_back(std::make_shared<BeadingPropagation>(b));
        node.data.beading = beading_store.back();
    }
    lift_beadings_upward(upward_middles, beading_store);
    for (Edge *edge : upward_middles) {
        if (edge->data.is_central())
            continue;
        Edge *e = edge;
        if (e->is_level() && e->from->data.has_beading() && !e->to->data.has_beading() && e->twin)
            e = e->twin;
        carry_beading_downward(*e, beading_store);
    }
    JunctionStore junction_store;
    place_junctions(beading_store, junction_store);
    link_junctions(junction_store);
    emit_single_bead_hexagons();
    junction_store.clear();
    beading_store.clear();
}

void SkeletalTrapezoidation::lift_beadings_upward(const std::vector<Edge *> &upward_middles, BeadingStore &store)
{
    for (auto it = upward_middles.rbegin(); it != upward_middles.rend(); ++it) {
        Edge *e = *it;
        if (e->to->data.bead_count >= 0 || e->to->data.has_beading())
            continue;
        auto below = e->from->data.beading.lock();
        if (!below)
            continue;
        auto copy = std::make_shared<BeadingPropagation>(*below);
        copy->dist_to_lower_source = saturate(int128_t(copy->dist_to_lower_source) + e->length());
        copy->upward_only = true;
        store.push_back(copy);
        e->to->data.beading = copy;
    }
}

void SkeletalTrapezoidation::carry_beading_downward(Edge &edge, BeadingStore &store)
{
    const coord_t len = edge.length();
    std::shared_ptr<BeadingPropagation> top = beading_for_node(*edge.to, store);
    if (top->beading.thickness < twice(radius(edge.to)))
        BOOST_LOG_TRIVIAL(warning) << "Top bead is beyond the center of the total width.";
    if (auto bottom = edge.from->data.beading.lock()) {
        const coord_t total = saturate(int128_t(bottom->dist_to_lower_source) + top->dist_from_upper_source + len);
        double ratio =
            double(float(bottom->dist_to_lower_source) / float(std::min(total, m_propagation_transition_distance)));
        if (!(ratio >= 0.))
            ratio = 0.;
        if (ratio >= 1.) {
            *bottom = *top;
            bottom->dist_from_upper_source = saturate(int128_t(top->dist_from_upper_source) + len);
            return;
        }
        const Beading merged = blend_beadings_below(top->beading, ratio, bottom->beading, radius(edge.from));
        *bottom = BeadingPropagation(merged);
        if (merged.thickness < twice(radius(edge.from)))
            BOOST_LOG_TRIVIAL(warning) << "Merged bead is beyond the center of the total width.";
        return;
    }
    auto copy = std::make_shared<BeadingPropagation>(*top);
    copy->dist_from_upper_source = saturate(int128_t(top->dist_from_upper_source) + len);
    store.push_back(copy);
    edge.from->data.beading = copy;
    if (copy->beading.thickness < twice(radius(edge.from)))
        BOOST_LOG_TRIVIAL(warning) << "Propagated bead is beyond the center of the total width.";
}

Beading SkeletalTrapezoidation::blend_beadings(const Beading &left, double left_ratio, const Beading &right)
{
    Beading result = left.thickness > right.thickness ? left : right;
    const float right_ratio = float(1.0 - left_ratio);
    const size_t n = std::min(left.widths.size(), right.widths.size());
    for (size_t i = 0; i < n && i < result.widths.size(); ++i) {
        if (left.widths[i] == 0 || right.widths[i] == 0)
            result.widths[i] = 0;
        else
            result.widths[i] =
                coord_t(double(float(right.widths[i]) * right_ratio) + double(left.widths[i]) * left_ratio);
        if (i < left.locations.size() && i < right.locations.size() && i < result.locations.size())
            result.locations[i] =
                coord_t(double(float(right.locations[i]) * right_ratio) + double(left.locations[i]) * left_ratio);
    }
    return result;
}

Beading SkeletalTrapezoidation::blend_beadings_below(const Beading &left, double left_ratio, const Beading &right,
                                                     coord_t switching_radius)
{
    Beading result = blend_beadings(left, left_ratio, right);
    std::ptrdiff_t found = -1;
    for (size_t i = 0; i < left.locations.size(); ++i)
        if (left.locations[i] < switching_radius)
            found = std::ptrdiff_t(i);
    if (found < 0 || size_t(found) + 1 == left.locations.size())
        return result;
    const size_t i = size_t(found);
    if (i >= result.locations.size() || i >= right.locations.size() || result.locations[i] <= switching_radius)
        return result;
    double r =
        double(float(switching_radius - right.locations[i]) / float(left.locations[i] - right.locations[i])) + 0.1;
    if (!(r <= 1.0))
        r = 1.0;
    return blend_beadings(left, double(float(r)), right);
}

std::shared_ptr<SkeletalTrapezoidation::BeadingPropagation>
SkeletalTrapezoidation::beading_for_node(Node &node, BeadingStore &store)
{
    if (auto b = node.data.beading.lock())
        return b;
    if (node.data.bead_count == -1) {
        if (auto found = nearest_existing_beading(node, scaled(0.1)))
            return found;
        coord_t d = std::numeric_limits<coord_t>::max();
        bool central = false;
        for_each_node_edge(node, [&](Edge *x) {
            d = std::min(d, saturate(int128_t(x->length()) + radius(x->to)));
            central = central || x->data.is_central();
        });
        if (!central)
            BOOST_LOG_TRIVIAL(error) << "Unknown beading for non-central node!";
        node.data.bead_count = optimal_bead_count(twice(d));
    }
    auto b =
        std::make_shared<BeadingPropagation>(compute_beading(twice(node.data.boundary_distance), node.data.bead_count));
    store.push_back(b);
    node.data.beading = b;
    return b;
}

std::shared_ptr<SkeletalTrapezoidation::BeadingPropagation>
SkeletalTrapezoidation::nearest_existing_beading(Node &node, coord_t max_distance)
{
    // Up to this many queue entries are expanded.
    constexpr int max_expansions = 1000;
    struct Entry
    {
        Edge *edge;
        coord_t distance;
        uint64_t order; // insertion order breaks ties, so the search never depends on addresses
    };
    auto later = [](const Entry &a, const Entry &b) {
        return a.distance != b.distance ? a.distance > b.distance : a.order > b.order;
    };
    std::priority_queue<Entry, std::vector<Entry>, decltype(later)> queue(later);
    uint64_t order = 0;
    for_each_node_edge(node, [&](Edge *x) { queue.push(Entry{x, x->length(), order++}); });
    for (int i = 0; i < max_expansions; ++i) {
        if (queue.empty())
            return nullptr;
        const Entry top = queue.top();
        queue.pop();
        if (top.distance > max_distance)
            return nullptr;
        if (auto b = top.edge->to->data.beading.lock())
            return b;
        for_each_edge_after(*top.edge, [&](Edge *y) {
            queue.push(Entry{y, saturate(int128_t(top.distance) + y->length()), order++});
        });
    }
    return nullptr;
}

void SkeletalTrapezoidation::place_junctions(BeadingStore &store, JunctionStore &junction_store)
{
    // Bead centres this close below a node snap onto it.
    const coord_t snap = scaled(0.005);
    for (Edge &edge : m_graph.edges) {
        if (!edge.is_rising())
            continue;
        if (edge.from->data.bead_count == edge.to->data.bead_count && edge.from->data.bead_count >= 0)
            continue;
        const Beading &b = beading_for_node(*edge.to, store)->beading;
        auto junctions = std::make_shared<SkeletalTrapezoidationEdge::Junctions>();
        junction_store.push_back(junctions);
        edge.data.junctions = junctions;
        if (b.thickness < twice(radius(edge.to)))
            BOOST_LOG_TRIVIAL(warning) << "Generated junction is beyond the center of total width.";
        const Point top = edge.to->position;
        const Point d = edge.from->position - top;
        const coord_t start_r = radius(edge.to), end_r = radius(edge.from);
        const std::ptrdiff_t n = std::ptrdiff_t(std::min(b.locations.size(), b.widths.size()));
        std::ptrdiff_t i = (std::max<std::ptrdiff_t>(n, 1) - 1) / 2;
        while (i >= 0 && i < n && b.locations[size_t(i)] > start_r + 1)
            --i;
        if (i + 1 < n && b.locations[size_t(i + 1)] <= start_r + snap && b.thickness < start_r + snap)
            ++i;
        for (; i >= 0 && i < n; --i) {
            const coord_t loc = b.locations[size_t(i)];
            if (loc < end_r)
                break;
            Point p = top;
            if (loc <= start_r - snap) {
                const int128_t num = int128_t(loc) - start_r, den = int128_t(end_r) - start_r;
                p = Point(top.x + saturate(int128_t(d.x) * num / den), top.y + saturate(int128_t(d.y) * num / den));
            }
            junctions->emplace_back(p, b.widths[size_t(i)], size_t(i));
        }
    }
}

// --- linking junctions into lines -----------------------------------------------

STHalfEdge *SkeletalTrapezoidation::quad_peak_edge(Edge *quad_start)
{
    // A peak this little above its quad's last node is taken from the edge before it.
    const coord_t margin = scaled(0.005);
    Edge *best = nullptr;
    coord_t best_r = -1;
    Edge *e = quad_start;
    for (int steps = 0; e && steps < max_walk_steps; ++steps, e = e->next) {
        if (radius(e->to) > best_r) {
            best_r = radius(e->to);
            best = e;
        }
    }
    if (best && !best->next && best->prev && radius(best->to) - margin < radius(best->from))
        best = best->prev;
    return best;
}

void SkeletalTrapezoidation::link_junctions(JunctionStore &junction_store)
{
    const coord_t odd_snap = scaled(0.005);
    auto junctions_or_new = [&](Edge *e) {
        auto list = e->data.junctions.lock();
        if (!list || list->empty()) {
            if (!list) {
                list = std::make_shared<SkeletalTrapezoidationEdge::Junctions>();
                junction_store.push_back(list);
                e->data.junctions = list;
            }
        }
        return *list;
    };
    auto append_trimmed = [](std::vector<ExtrusionJunction> &list, const std::vector<ExtrusionJunction> &p) {
        while (!list.empty() && !p.empty() && list.back().inset_index <= p.front().inset_index)
            list.pop_back();
        list.insert(list.end(), p.begin(), p.end());
    };

    InsertionOrderedSet<Edge *> unprocessed;
    for (Edge &edge : m_graph.edges)
        if (!edge.prev)
            unprocessed.insert(&edge);
    std::unordered_map<const Edge *, bool> passed_odd;

    while (!unprocessed.empty()) {
        Edge *domain_start = unprocessed.front();
        bool new_domain_start = true;
        Edge *q = domain_start;
        while (q && unprocessed.contains(q)) {
            unprocessed.erase(q);
            Edge *last = q;
            for (int steps = 0; last->next && steps < max_walk_steps; ++steps)
                last = last->next;
            Edge *peak = quad_peak_edge(q);
            Edge *mid = peak ? peak->next : nullptr;
            if (!peak || !mid || !mid->twin) {
                q = q->next_quad_start();
                continue;
            }
            std::vector<ExtrusionJunction> from_list = junctions_or_new(peak);
            std::vector<ExtrusionJunction> to_list = junctions_or_new(mid->twin);
            if (peak->prev) {
                auto p = peak->prev->data.junctions.lock();
                append_trimmed(from_list, p ? *p : std::vector<ExtrusionJunction>{});
                if (peak->prev->prev)
                    BOOST_LOG_TRIVIAL(warning) << "The edge we're about to connect is already connected.";
            }
            if (mid->next && mid->next->twin) {
                auto p = mid->next->twin->data.junctions.lock();
                append_trimmed(to_list, p ? *p : std::vector<ExtrusionJunction>{});
                if (mid->next->next)
                    BOOST_LOG_TRIVIAL(warning) << "The edge we're about to connect is already connected!";
            }
            const size_t nf = from_list.size(), nt = to_list.size();
            if (nf > nt + 1 || nt > nf + 1)
                BOOST_LOG_TRIVIAL(warning) << "Can't create a transition when connecting two perimeters where the "
                                              "number of beads differs too much! "
                                           << nf << " vs. " << nt;
            const size_t n = std::min(nf, nt);
            for (size_t k = 0; k < n; ++k) {
                const ExtrusionJunction &f = from_list[nf - 1 - k];
                const ExtrusionJunction &t = to_list[nt - 1 - k];
                if (f.inset_index != t.inset_index)
                    BOOST_LOG_TRIVIAL(warning) << "Connecting two perimeters with different indices! Perimeter "
                                               << f.inset_index << " and " << t.inset_index;
                auto odd_at = [&](const Node *node, const ExtrusionJunction &j) {
                    return node->data.bead_count > 0 && node->data.bead_count % 2 == 1 &&
                           node->data.transition_fraction == 0.f && k == n - 1 &&
                           points_close(j.position, node->position, odd_snap);
                };
                const bool from_odd = odd_at(q->to, f);
                const bool to_odd = odd_at(last->from, t);
                const bool odd = from_odd && to_odd;
                if (odd && q->next && q->next->twin && passed_odd.count(q->next->twin))
                    continue;
                const bool from_branch = from_odd && q->to->is_central_branch_point();
                const bool to_branch = to_odd && last->from->is_central_branch_point();
                if (q->next)
                    passed_odd.emplace(q->next, true);
                append_toolpath_segment(f, t, odd, new_domain_start, from_branch, to_branch);
            }
            new_domain_start = false;
            q = q->next_quad_start();
        }
    }
}

void SkeletalTrapezoidation::emit_single_bead_hexagons()
{
    constexpr double sixth_turn = 1.0471975511965976;
    VariableWidthLines &output = *m_output;
    for (Node &node : m_graph.nodes) {
        auto prop = node.data.beading.lock();
        if (!prop)
            continue;
        const Beading &b = prop->beading;
        if (b.widths.size() % 2 != 1 || !node.is_distance_peak(true) || node.touches_central_edge())
            continue;
        const size_t k = b.widths.size() / 2;
        if (output.size() <= k)
            output.resize(k + 1);
        output[k].emplace_back(k, true);
        ExtrusionLine &line = output[k].back();
        const coord_t w = b.widths[k];
        const float r = float(w / 8);
        for (int i = 0; i < 6; ++i) {
            const float angle = float(double(i) * sixth_turn);
            const Point p(node.position.x + coord_t(std::lround(std::cos(angle) * r)),
                          node.position.y + coord_t(std::lround(std::sin(angle) * r)));
            line.junctions.emplace_back(p, w, k);
        }
    }
}

void SkeletalTrapezoidation::append_toolpath_segment(const ExtrusionJunction &from, const ExtrusionJunction &to,
                                                     bool is_odd, bool force_new_path, bool from_is_three_way,
                                                     bool to_is_three_way)
{
    const coord_t snap = scaled(0.01);
    if (from == to)
        return;
    VariableWidthLines &output = *m_output;
    const size_t inset = from.inset_index;
    if (output.size() <= inset)
        output.resize(inset + 1);
    ExtrusionLines &lines = output[inset];
    auto continues = [&](const ExtrusionJunction &a, const ExtrusionJunction &b) {
        return points_close(a.position, b.position, snap) && std::llabs(a.width - b.width) < snap;
    };
    if (!lines.empty() && !lines.back().junctions.empty() && lines.back().odd == is_odd &&
        lines.back().junctions.back().inset_index == inset && !force_new_path) {
        const ExtrusionJunction &back = lines.back().junctions.back();
        if (continues(back, from) && !from_is_three_way) {
            lines.back().junctions.push_back(to);
            return;
        }
        if (continues(back, to) && !to_is_three_way) {
            if (!is_odd)
                BOOST_LOG_TRIVIAL(error) << "Reversing even wall line causes it to be printed CCW instead of CW!";
            lines.back().junctions.push_back(from);
            return;
        }
    }
    lines.emplace_back(inset, is_odd);
    lines.back().junctions.push_back(from);
    lines.back().junctions.push_back(to);
}

} // namespace Arachne
} // namespace Lamvex
