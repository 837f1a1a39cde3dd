#include "core/walls/arachne/SkeletalTrapezoidationGraph.hpp"

#include <limits>
#include <unordered_map>

#include <boost/log/trivial.hpp>

#include "core/walls/arachne/ArachneMath.hpp"

namespace Lamvex {
namespace Arachne {

namespace {
// Bounds on walks that a broken graph could otherwise turn into endless loops.
constexpr int max_walk_steps = 1 << 16;
constexpr int max_level_recursion = 256;
// Edges rewired by one collapse of a quad middle.
constexpr int max_collapse_rewires = 1001;

using Edge = STHalfEdge;
using Node = STNode;

bool can_rise_impl(const Edge &edge, bool strict, int depth)
{
    if (edge.is_rising())
        return true;
    if (edge.is_falling() || strict || depth > max_level_recursion)
        return false;
    const Edge *q = edge.next;
    for (int steps = 0; q && q != edge.twin && steps < max_walk_steps; ++steps) {
        if (can_rise_impl(*q, false, depth + 1))
            return true;
        if (!q->twin)
            return false;
        q = q->twin->next;
        if (!q)
            return true;
    }
    return false;
}

std::optional<coord_t> distance_to_rising_impl(const Edge &edge, int depth)
{
    if (edge.is_rising())
        return coord_t(0);
    if (edge.is_falling() || depth > max_level_recursion)
        return std::nullopt;
    if (edge.next == edge.twin || !edge.next)
        return std::nullopt;
    std::optional<coord_t> best;
    const Edge *q = edge.next;
    int steps = 0;
    for (; q != edge.twin && steps < max_walk_steps; ++steps) {
        const std::optional<coord_t> d = distance_to_rising_impl(*q, depth + 1);
        if (d && (!best || *d < *best))
            best = d;
        if (!q->twin)
            return std::nullopt;
        q = q->twin->next;
        if (!q)
            return coord_t(0);
    }
    if (!best || steps >= max_walk_steps)
        return std::nullopt;
    return *best + edge.length();
}
} // namespace

bool STHalfEdge::is_rising() const { return to->data.boundary_distance > from->data.boundary_distance; }
bool STHalfEdge::is_falling() const { return to->data.boundary_distance < from->data.boundary_distance; }
bool STHalfEdge::is_level() const { return to->data.boundary_distance == from->data.boundary_distance; }
coord_t STHalfEdge::length() const { return length_of(to->position - from->position); }

bool STHalfEdge::can_rise(bool strict) const { return can_rise_impl(*this, strict, 0); }

std::optional<coord_t> STHalfEdge::distance_to_rising_node() const { return distance_to_rising_impl(*this, 0); }

bool STHalfEdge::points_upward() const
{
    if (is_rising())
        return true;
    if (is_falling())
        return false;
    const std::optional<coord_t> f = distance_to_rising_node();
    const std::optional<coord_t> b = twin ? twin->distance_to_rising_node() : std::nullopt;
    if (f && b)
        return *f < *b;
    if (f)
        return true;
    if (b)
        return false;
    return to->position < from->position;
}

STHalfEdge *STHalfEdge::next_quad_start() const
{
    const Edge *e = this;
    for (int steps = 0; e->next && steps < max_walk_steps; ++steps) {
        e = e->next;
        if (e == this)
            return nullptr;
    }
    return e->twin;
}

Line STHalfEdge::source_segment() const
{
    const Edge *first = this;
    for (int steps = 0; first->prev && steps < max_walk_steps; ++steps)
        first = first->prev;
    const Edge *last = this;
    for (int steps = 0; last->next && steps < max_walk_steps; ++steps)
        last = last->next;
    return Line(first->from->position, last->to->position);
}

bool STNode::touches_central_edge() const
{
    const Edge *e = out_edge;
    for (int steps = 0; e && steps < max_walk_steps; ++steps) {
        if (e->data.is_central())
            return true;
        if (!e->twin)
            return false;
        e = e->twin->next;
        if (e == out_edge)
            return false;
    }
    return false;
}

bool STNode::is_distance_peak(bool strict) const
{
    if (data.boundary_distance == 0)
        return false;
    const Edge *e = out_edge;
    for (int steps = 0; e && steps < max_walk_steps; ++steps) {
        if (e->is_rising())
            return false;
        if (e->is_level() && !strict) {
            const Edge *q = e->next;
            for (int inner = 0; q && q != e->twin && inner < max_walk_steps; ++inner) {
                if (q->can_rise(false))
                    return false;
                if (!q->twin)
                    break;
                if (!q->twin->next)
                    return false;
                q = q->twin->next;
            }
        }
        if (!e->twin || !e->twin->next)
            return false;
        e = e->twin->next;
        if (e == out_edge)
            return true;
    }
    return false;
}

bool STNode::is_central_branch_point() const
{
    const Edge *e = out_edge;
    int count = 0;
    for (int steps = 0; steps < max_walk_steps; ++steps) {
        if (!e)
            return false;
        if (e->data.is_central())
            ++count;
        if (!e->twin)
            return false;
        e = e->twin->next;
        if (e == out_edge)
            return count > 2;
    }
    return false;
}

bool SkeletalTrapezoidationGraph::upward_edge_order(const Edge *a, const Edge *b)
{
    const coord_t ta = a->to->data.boundary_distance, tb = b->to->data.boundary_distance;
    if (ta != tb)
        return ta > tb;
    const bool a_level = a->is_level();
    if (!a_level)
        return false;
    if (!b->is_level())
        return true;
    auto value = [](const Edge *x) {
        constexpr coord_t missing = std::numeric_limits<coord_t>::max();
        const std::optional<coord_t> d1 = x->twin ? x->twin->distance_to_rising_node() : std::nullopt;
        const std::optional<coord_t> d2 = x->distance_to_rising_node();
        const coord_t m = std::min(d1 ? *d1 : missing, d2 ? *d2 : missing);
        return int128_t(m) - x->length();
    };
    return value(a) < value(b);
}

void SkeletalTrapezoidationGraph::append_rib(Edge *&prev_edge, const Point &start_source_point,
                                             const Point &end_source_point)
{
    Node *top = prev_edge->to;
    const Point p = top->position;
    const Point v = end_source_point - start_source_point;
    Point foot = start_source_point;
    const int128_t l2 = sq_length(v);
    if (l2 != 0) {
        const double t = double(dot128(p - start_source_point, v)) / double(l2);
        foot = Point(start_source_point.x + coord_t(t * double(v.x)), start_source_point.y + coord_t(t * double(v.y)));
    }
    top->data.boundary_distance = length_of(p - foot);

    nodes.emplace_front(SkeletalTrapezoidationJoint{}, foot);
    Node *source = &nodes.front();
    source->data.boundary_distance = 0;

    SkeletalTrapezoidationEdge rib;
    rib.kind = SkeletalTrapezoidationEdge::Kind::Rib;
    edges.emplace_front(rib);
    Edge *forth = &edges.front();
    edges.emplace_front(rib);
    Edge *back = &edges.front();

    prev_edge->next = forth;
    forth->prev = prev_edge;
    forth->from = top;
    forth->to = source;
    forth->twin = back;
    back->twin = forth;
    back->from = source;
    back->to = top;
    source->out_edge = back;
    prev_edge = back;
}

std::pair<STHalfEdge *, STHalfEdge *> SkeletalTrapezoidationGraph::split_at_rib(Edge &edge, Node *mid_node)
{
    Edge *before = edge.prev;
    Edge *after = edge.next;
    Node *node_before = edge.from;
    Node *node_after = edge.to;

    const Line seg = edge.source_segment();
    const Point px = project_to_segment(mid_node->position, seg.a, seg.b);
    mid_node->data.boundary_distance = length_of(mid_node->position - px);
    mid_node->data.transition_fraction = 0.f;

    nodes.emplace_back(SkeletalTrapezoidationJoint{}, px);
    Node *source = &nodes.back();
    source->data.boundary_distance = 0;

    Edge *first = &edge;
    SkeletalTrapezoidationEdge skeleton;
    skeleton.kind = SkeletalTrapezoidationEdge::Kind::Skeleton;
    SkeletalTrapezoidationEdge transition_rib;
    transition_rib.kind = SkeletalTrapezoidationEdge::Kind::TransitionRib;
    edges.emplace_back(skeleton);
    Edge *second = &edges.back();
    edges.emplace_back(transition_rib);
    Edge *outward = &edges.back();
    edges.emplace_back(transition_rib);
    Edge *inward = &edges.back();

    if (before)
        before->next = first;
    first->next = outward;
    outward->next = nullptr;
    inward->next = second;
    second->next = after;
    if (after)
        after->prev = second;
    second->prev = inward;
    inward->prev = nullptr;
    outward->prev = first;
    first->prev = before;

    first->from = node_before;
    first->to = mid_node;
    outward->from = mid_node;
    outward->to = source;
    inward->from = source;
    inward->to = mid_node;
    second->from = mid_node;
    second->to = node_after;

    node_before->out_edge = first;
    mid_node->out_edge = outward;
    source->out_edge = inward;
    if (after)
        node_after->out_edge = after;

    first->data.centrality = 1;
    second->data.centrality = 1;
    outward->data.centrality = 0;
    inward->data.centrality = 0;

    outward->twin = inward;
    inward->twin = outward;
    first->twin = nullptr;
    second->twin = nullptr;
    return {first, second};
}

STHalfEdge *SkeletalTrapezoidationGraph::split_edge_at(Edge &edge, const Point &point, coord_t bead_count)
{
    nodes.emplace_back(SkeletalTrapezoidationJoint{}, point);
    Node *mid = &nodes.back();
    Edge *twin = edge.twin;
    edge.twin = nullptr;
    twin->twin = nullptr;
    const std::pair<Edge *, Edge *> halves = split_at_rib(edge, mid);
    const std::pair<Edge *, Edge *> twin_halves = split_at_rib(*twin, mid);
    halves.first->twin = twin_halves.second;
    twin_halves.second->twin = halves.first;
    halves.second->twin = twin_halves.first;
    twin_halves.first->twin = halves.second;
    mid->data.bead_count = bead_count;
    return halves.second;
}

void SkeletalTrapezoidationGraph::collapse_short_edges(coord_t snap_distance)
{
    std::unordered_map<const Edge *, std::list<Edge>::iterator> edge_loc;
    std::unordered_map<const Node *, std::list<Node>::iterator> node_loc;
    edge_loc.reserve(edges.size());
    node_loc.reserve(nodes.size());
    for (auto it = edges.begin(); it != edges.end(); ++it)
        edge_loc.emplace(&*it, it);
    for (auto it = nodes.begin(); it != nodes.end(); ++it)
        node_loc.emplace(&*it, it);

    auto it = edges.begin();
    while (it != edges.end()) {
        bool advanced = false;
        auto remove_edge = [&](Edge *x) {
            auto li = edge_loc.find(x);
            if (li == edge_loc.end())
                return;
            if (li->second == it) {
                it = edges.erase(it);
                advanced = true;
            } else {
                edges.erase(li->second);
            }
            edge_loc.erase(li);
        };
        auto remove_node = [&](Node *n) {
            auto li = node_loc.find(n);
            if (li == node_loc.end())
                return;
            nodes.erase(li->second);
            node_loc.erase(li);
        };

        Edge *s = &*it;
        if (s->prev) {
            ++it;
            continue;
        }
        Edge *e = s;
        for (int steps = 0; e->next && steps < max_walk_steps; ++steps)
            e = e->next;
        Edge *m = (s->next && s->next != e) ? s->next : nullptr;

        if (m && points_close(m->from->position, m->to->position, snap_distance)) {
            if (!m->twin) {
                BOOST_LOG_TRIVIAL(warning) << "Encountered quad edge without a twin.";
                ++it;
                continue;
            }
            // Every link the collapse follows must exist; a quad with a missing one stays as it is.
            bool links_ok = m->prev && m->next && m->twin->prev && m->twin->next;
            for (Edge *x = e; links_ok && x && x != m->twin;) {
                if (!x->twin) {
                    links_ok = false;
                    break;
                }
                x = x->twin->next;
            }
            if (!links_ok) {
                BOOST_LOG_TRIVIAL(warning) << "Quad with a missing link left uncollapsed.";
                ++it;
                continue;
            }
            int rewired = 0;
            for (Edge *x = e; x && x != m->twin; x = x->twin->next) {
                x->from = m->from;
                x->twin->to = m->from;
                if (++rewired >= max_collapse_rewires) {
                    BOOST_LOG_TRIVIAL(warning) << "Collapsing a short edge rewired too many edges.";
                    break;
                }
            }
            if (m->from->out_edge == m)
                m->from->out_edge = m->twin->next ? m->twin->next : m->prev->twin;
            if (m->to != m->from)
                remove_node(m->to);
            m->prev->next = m->next;
            m->next->prev = m->prev;
            m->twin->next->prev = m->twin->prev;
            m->twin->prev->next = m->twin->next;
            remove_edge(m->twin);
            remove_edge(m);
        }

        if (s != e && s->twin && e->twin && points_close(s->from->position, e->to->position, snap_distance) &&
            points_close(s->to->position, e->from->position, snap_distance)) {
            s->twin->to = e->to;
            e->to->out_edge = e->twin;
            if (e->from->out_edge == e)
                e->from->out_edge = e->twin->next ? e->twin->next : (e->prev ? e->prev->twin : nullptr);
            if (s->from != e->to)
                remove_node(s->from);
            s->twin->twin = e->twin;
            e->twin->twin = s->twin;
            remove_edge(s);
            remove_edge(e);
        }
        if (!advanced)
            ++it;
    }
}

} // namespace Arachne
} // namespace Lamvex
