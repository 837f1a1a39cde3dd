#ifndef LAMVEX_CORE_WALLS_ARACHNE_SKELETALTRAPEZOIDATION_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_SKELETALTRAPEZOIDATION_HPP

// Variable-width beads on the skeleton of one outline: the skeletal
// trapezoidation graph is built from the Voronoi diagram of the outline's
// segments, then the bead phases mark the central skeleton, give its nodes
// bead counts, spread the changes of bead count into transitions, compute
// beadings and emit the junctions of every bead as lines.
//
// An object is used by one thread from construction to destruction and
// touches no shared mutable state.

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/geometry/Polygon.hpp"
#include "core/geometry/WallSegmentRef.hpp"
#include "core/voronoi/Voronoi.hpp"
#include "core/walls/arachne/ExtrusionLine.hpp"
#include "core/walls/arachne/SkeletalTrapezoidationGraph.hpp"
#include "core/walls/arachne/beading/BeadingStrategy.hpp"

namespace Lamvex {
namespace Arachne {

class SkeletalTrapezoidation
{
public:
    using Edge = STHalfEdge;
    using Node = STNode;
    using TransitionMiddle = SkeletalTrapezoidationEdge::TransitionMiddle;
    using TransitionEnd = SkeletalTrapezoidationEdge::TransitionEnd;
    using BeadingPropagation = SkeletalTrapezoidationJoint::BeadingPropagation;
    using MiddleStore = std::vector<std::shared_ptr<SkeletalTrapezoidationEdge::TransitionMiddles>>;
    using EndStore = std::vector<std::shared_ptr<SkeletalTrapezoidationEdge::TransitionEnds>>;
    using BeadingStore = std::vector<std::shared_ptr<BeadingPropagation>>;
    using JunctionStore = std::vector<std::shared_ptr<SkeletalTrapezoidationEdge::Junctions>>;

    // Builds the graph at once. The strategy is not owned and must outlive the object.
    // @pre discretization_step > 0
    SkeletalTrapezoidation(const Polygons &outline, const BeadingStrategy &beading_strategy, double transition_angle,
                           coord_t discretization_step, coord_t transition_filter_distance,
                           coord_t allowed_filter_deviation, coord_t propagation_transition_distance);

    SkeletalTrapezoidationGraph &graph() { return m_graph; }
    const SkeletalTrapezoidationGraph &graph() const { return m_graph; }

    // Runs every bead phase once; the lines are added to `output`, one entry per inset index.
    void run_bead_phases(VariableWidthLines &output);

    // --- phases and their steps, in running order ---
    void mark_central_edges();
    void assign_bead_counts();
    void bridge_non_central_gaps();
    void build_transitions();
    void insert_discontinuity_nodes();
    void emit_wall_segments();

    bool ends_central_region(const Edge &edge) const;
    bool bridge_gap_from(Edge &edge, coord_t bead_count, coord_t travelled, coord_t max_distance);

    void place_transition_middles(MiddleStore &store);
    void prune_transition_middles();
    using MiddleRef = std::pair<Edge *, SkeletalTrapezoidationEdge::TransitionMiddles::iterator>;
    std::vector<MiddleRef> collect_redundant_middles(Edge &start, const TransitionMiddle &origin, coord_t travelled,
                                                     coord_t max_distance, bool going_up);
    bool absorb_into_central_end(Edge &edge, coord_t travelled, coord_t max_distance, coord_t replacement_count);
    void relabel_bead_count(Edge &edge, coord_t from_count, coord_t to_count);

    void place_all_transition_ends(EndStore &store);
    bool spread_transition_end(Edge &edge, coord_t start_position, coord_t end_position, coord_t half_length,
                               double start_fraction, double end_fraction, int32_t low_bead_count, EndStore &store);
    bool falls_below_bead_count(Edge &edge, coord_t travelled, coord_t max_distance, int32_t low_bead_count);
    void insert_transition_nodes(EndStore &store);

    void lift_beadings_upward(const std::vector<Edge *> &upward_middles, BeadingStore &store);
    void carry_beading_downward(Edge &edge, BeadingStore &store);
    static Beading blend_beadings(const Beading &left, double left_ratio, const Beading &right);
    static Beading blend_beadings_below(const Beading &left, double left_ratio, const Beading &right,
                                        coord_t switching_radius);
    std::shared_ptr<BeadingPropagation> beading_for_node(Node &node, BeadingStore &store);
    std::shared_ptr<BeadingPropagation> nearest_existing_beading(Node &node, coord_t max_distance);
    void place_junctions(BeadingStore &store, JunctionStore &junction_store);
    void link_junctions(JunctionStore &junction_store);
    static Edge *quad_peak_edge(Edge *quad_start);
    void emit_single_bead_hexagons();
    void append_toolpath_segment(const ExtrusionJunction &from, const ExtrusionJunction &to, bool is_odd,
                                 bool force_new_path, bool from_is_three_way, bool to_is_three_way);

private:
    void build_graph(const Polygons &outline);
    void copy_voronoi_edge(const Point &from, const Point &to, const Geometry::VD::edge_type &vd_edge, Edge *&prev_edge,
                           const Point &start_source_point, const Point &end_source_point);
    Node *node_for_vertex(const Geometry::VD::vertex_type *vertex, const Point &position);
    Points discretize_voronoi_edge(const Geometry::VD::edge_type &vd_edge) const;
    void unshare_quad_start_nodes();

    // Bead counts and thicknesses clamped to what the strategy accepts.
    coord_t optimal_bead_count(coord_t thickness) const;
    Beading compute_beading(coord_t thickness, coord_t bead_count) const;

    double m_transition_angle;
    coord_t m_discretization_step;
    coord_t m_transition_filter_distance;
    coord_t m_allowed_filter_deviation;
    coord_t m_propagation_transition_distance;
    const BeadingStrategy &m_beading_strategy;
    SkeletalTrapezoidationGraph m_graph;
    std::unordered_map<const Geometry::VD::edge_type *, Edge *> m_voronoi_edge_map;
    std::unordered_map<const Geometry::VD::vertex_type *, Node *> m_voronoi_vertex_map;
    Lines m_source_lines;
    VariableWidthLines *m_output = nullptr;
};

} // namespace Arachne
} // namespace Lamvex

#endif
