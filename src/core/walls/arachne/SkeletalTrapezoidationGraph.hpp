#ifndef LAMVEX_CORE_WALLS_ARACHNE_SKELETALTRAPEZOIDATIONGRAPH_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_SKELETALTRAPEZOIDATIONGRAPH_HPP

// The half-edge graph of an outline's skeleton: Voronoi edges inside the
// outline cut into short pieces, plus a rib from every skeleton node down to
// its nearest outline point. Ribs cut the region into quads; each quad is a
// chain of edges that starts on the outline, runs along the skeleton and
// returns to the outline. Elements live in linked lists so that every link
// stays a plain pointer through insertions and removals.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/geometry/Line.hpp"
#include "core/geometry/Point.hpp"
#include "core/walls/arachne/ExtrusionLine.hpp"
#include "core/walls/arachne/beading/BeadingStrategy.hpp"

namespace Lamvex {
namespace Arachne {

struct SkeletalTrapezoidationEdge
{
    enum class Kind : int32_t { Skeleton = 0, Rib = 1, TransitionRib = 2 };

    struct TransitionMiddle
    {
        coord_t position;       // from the edge's from-node along the edge
        int32_t low_bead_count; // bead count on the lower side
        coord_t radius;         // feature radius at the middle
    };
    struct TransitionEnd
    {
        coord_t position;
        int32_t low_bead_count;
        bool at_lower_side;
    };
    using TransitionMiddles = std::list<TransitionMiddle>;
    using TransitionEnds = std::list<TransitionEnd>;
    using Junctions = std::vector<ExtrusionJunction>;

    Kind kind = Kind::Skeleton;
    // -1 not yet known, 0 not central, 1 central.
    int32_t centrality = -1;
    // Owned by the stores of the phase that made them; an edge only refers to them.
    std::weak_ptr<TransitionMiddles> transition_middles;
    std::weak_ptr<TransitionEnds> transition_ends;
    std::weak_ptr<Junctions> junctions;

    bool is_central() const { return centrality == 1; }
};

struct SkeletalTrapezoidationJoint
{
    struct BeadingPropagation
    {
        Beading beading;
        coord_t dist_to_lower_source = 0;
        coord_t dist_from_upper_source = 0;
        bool upward_only = false;
        explicit BeadingPropagation(const Beading &b) : beading(b) {}
    };

    // Distance to the outline; -1 until known, 0 on the outline.
    coord_t boundary_distance = -1;
    coord_t bead_count = -1;
    float transition_fraction = 0.f;
    std::weak_ptr<BeadingPropagation> beading;

    bool has_beading() const { return !beading.expired(); }
};

struct STNode;

struct STHalfEdge
{
    SkeletalTrapezoidationEdge data;
    STHalfEdge *twin = nullptr;
    STHalfEdge *next = nullptr;
    STHalfEdge *prev = nullptr;
    STNode *from = nullptr;
    STNode *to = nullptr;

    explicit STHalfEdge(SkeletalTrapezoidationEdge d = {}) : data(std::move(d)) {}

    bool is_rising() const;
    bool is_falling() const;
    bool is_level() const;
    // Integer part of the edge's Euclidean length.
    coord_t length() const;
    bool can_rise(bool strict = false) const;
    std::optional<coord_t> distance_to_rising_node() const;
    bool points_upward() const;
    // The twin of the last edge of this edge's quad; null when the quad loops back to this edge.
    STHalfEdge *next_quad_start() const;
    // From the first edge's from-position to the last edge's to-position of this edge's quad.
    Line source_segment() const;
};

struct STNode
{
    SkeletalTrapezoidationJoint data;
    Point position;
    STHalfEdge *out_edge = nullptr;

    STNode(SkeletalTrapezoidationJoint d, const Point &p) : data(std::move(d)), position(p) {}

    bool touches_central_edge() const;
    bool is_distance_peak(bool strict = false) const;
    bool is_central_branch_point() const;
};

class SkeletalTrapezoidationGraph
{
public:
    using Edge = STHalfEdge;
    using Node = STNode;

    std::list<Edge> edges;
    std::list<Node> nodes;

    SkeletalTrapezoidationGraph() = default;
    SkeletalTrapezoidationGraph(const SkeletalTrapezoidationGraph &) = delete;
    SkeletalTrapezoidationGraph &operator=(const SkeletalTrapezoidationGraph &) = delete;

    // True when a comes before b among upward quad middles (larger to-node distance first).
    static bool upward_edge_order(const Edge *a, const Edge *b);

    // Adds a rib from prev_edge's end down to its foot on the line through the two source points;
    // prev_edge becomes the back rib.
    // @pre prev_edge and prev_edge->to are set.
    void append_rib(Edge *&prev_edge, const Point &start_source_point, const Point &end_source_point);
    // Cuts the edge's quad at mid_node (on the edge) with a rib pair down to the quad's source segment.
    std::pair<Edge *, Edge *> split_at_rib(Edge &edge, Node *mid_node);
    // Inserts a node with the given bead count on the edge and its twin; returns the half towards the old end.
    // @pre edge.twin is set.
    Edge *split_edge_at(Edge &edge, const Point &point, coord_t bead_count);
    // Removes quad middles and whole quads shorter than snap_distance.
    void collapse_short_edges(coord_t snap_distance);
};

} // namespace Arachne
} // namespace Lamvex

#endif
