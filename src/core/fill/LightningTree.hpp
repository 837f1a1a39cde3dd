#ifndef LAMVEX_CORE_FILL_LIGHTNINGTREE_HPP
#define LAMVEX_CORE_FILL_LIGHTNINGTREE_HPP

// The trees of lightning infill: the node with its tree operations (linking,
// carrying a tree to the layer below, emitting lines) and the outline queries,
// answered through the shared contour grid without walking every edge.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/ContourGrid.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/geometry/Polyline.hpp"

namespace Lamvex::FillLightning {

// Cell size of the outline grid and of the node grid: 4 mm, in scaled units.
coord_t lightning_grid_cell();

// A layer's outlines together with the shared contour grid over them. It
// holds its own copy of the outlines, which the grid points into.
class ContourGrid
{
public:
    ContourGrid() = default;
    // @pre cell_size > 0; box defined and holding every outline point
    ContourGrid(const Polygons &outlines, const BoundingBox &box, coord_t cell_size)
    {
        this->build(outlines, box, cell_size);
    }
    // The grid points into m_outlines: a copy would point into the original.
    ContourGrid(const ContourGrid &) = delete;
    ContourGrid &operator=(const ContourGrid &) = delete;
    // @pre cell_size > 0; box defined and holding every outline point
    void build(const Polygons &outlines, const BoundingBox &box, coord_t cell_size);

    const Geometry::ContourGrid &grid() const { return m_grid; }
    coord_t cell_size() const { return m_cell; }
    int64_t rows() const { return int64_t(m_grid.rows()); }
    int64_t columns() const { return int64_t(m_grid.cols()); }
    const Polygons &outlines() const { return m_outlines; }

    // Calls visitor(row, column) for the cells the segment a-b crosses, from a's
    // cell on; end points outside the grid are clamped onto its border cells.
    // The visitor returns false to stop the walk.
    template<class Visitor> void visit_cells_along_segment(const Point &a, const Point &b, Visitor &&visitor) const
    {
        m_grid.walk_segment(a, b, [&](size_t row, size_t column) { return visitor(int64_t(row), int64_t(column)); });
    }

private:
    Polygons m_outlines;
    coord_t m_cell = 0;
    Geometry::ContourGrid m_grid;
};

// The point of the outlines nearest to p: polygons of at least 3 points, each
// edge from its start point; on equal distances the earliest polygon, then the
// edge ending at the earliest point, wins. Brute force over every edge.
Point closest_outline_point(const Point &p, const Polygons &outlines);
// The same answer through the grid, looking only at cells near p.
Point closest_outline_point(const Point &p, const ContourGrid &grid);
// Squared distance from p to the nearest edge of the grid's polygons of at
// least 3 points; the largest double when there is none.
double squared_distance_to_outlines(const Point &p, const ContourGrid &grid);

// True when p lies on the boundary of some polygon or inside an odd number of them.
bool inside_outlines(const Polygons &outlines, const Point &p);
// The same answer through the grid's outlines, casting a ray along p's cell row.
bool inside_outlines(const ContourGrid &grid, const Point &p);

// The crossing of the segment a-b with the grid's outlines nearest to b, when it
// lies closer than max_distance to b.
bool outline_crossing_near_end(const Point &a, const Point &b, const ContourGrid &grid, Point &result,
                               coord_t max_distance);

// True when the segment a-b crosses or touches an outline edge of the grid in
// a way that a branch must not: proper crossings, passing through an edge's
// interior, or running along an edge. Merely ending on a vertex is allowed.
bool segment_blocked_by_outline(const Point &a, const Point &b, const ContourGrid &grid);

class Node;
using NodePtr = std::shared_ptr<Node>;
using NodeWeakPtr = std::weak_ptr<Node>;

// One node of a lightning tree. A tree is held by a shared pointer to its root;
// parents own their children, parent links are weak.
class Node : public std::enable_shared_from_this<Node>
{
public:
    static NodePtr create(const Point &position);
    static NodePtr create(const Point &position, const std::optional<Point> &last_anchor);
    static NodePtr create(const Point &position, const Point &last_anchor)
    {
        return create(position, std::optional<Point>(last_anchor));
    }

    bool is_root() const { return m_is_root; }
    const Point &position() const { return m_position; }
    NodePtr parent() const { return m_parent.lock(); }
    const std::vector<NodePtr> &children() const { return m_children; }
    const std::optional<Point> &last_anchor() const { return m_last_anchor; }

    // Appends child, links it to this node and clears its root flag; returns it.
    // The child is not taken out of a previous parent's list.
    NodePtr attach_child(const NodePtr &child);
    NodePtr attach_child(const Point &position);

    // The node of this subtree nearest to location; the first in pre-order on ties.
    NodePtr nearest_in_subtree(const Point &location);
    // Distance to location, less 4 x supporting_radius for nodes of valence 1 to 3.
    int64_t attach_cost(const Point &location, coord_t supporting_radius) const;
    bool subtree_contains(const Node *node) const;

    // A copy of this subtree; a root's copy remembers where it was anchored.
    NodePtr clone_subtree() const;
    // Cuts every branch end back by distance along its path; returns the length removed.
    int64_t trim_branch_ends(int64_t distance);
    // Draws chain nodes towards the straight lines between junctions, moves
    // junctions by at most 3/4 magnitude and drops nearly collinear chain nodes
    // whose neighbours are closer than max_colinear_distance.
    void relax_branches(int64_t magnitude, int64_t max_colinear_distance);
    // Keeps the part of the subtree inside the outlines; branches that leave or
    // cross them become roots of their own in cut_loose. False when this node
    // itself does not stay. @pre grid is built over outlines
    bool fit_to_outlines(const Polygons &outlines, const ContourGrid &grid, std::vector<NodePtr> &cut_loose);
    // Appends to next_trees the copy of this tree carried to the layer below
    // (pruned, relaxed, fitted); this tree is unchanged.
    void carry_to_layer_below(std::vector<NodePtr> &next_trees, const Polygons &next_outlines, const ContourGrid &grid,
                              int64_t prune_distance, int64_t relax_magnitude, int64_t max_colinear_distance) const;
    // Reverses the links from this node to its root so that this node becomes
    // the top of the tree, hung below new_parent when given.
    void rehang(const NodePtr &new_parent);

    // Appends the tree's lines, each from a leaf up to where it joins the rest
    // of the tree, shortened at that end by line_overlap (lengthened if negative).
    void emit_polylines(Polylines &output, coord_t line_overlap) const;

    // visitor(parent position, child position) for every edge, depth first.
    void for_each_edge(const std::function<void(const Point &, const Point &)> &visitor) const;
    // visitor(node) for every node, pre-order.
    void for_each_node(const std::function<void(const NodePtr &)> &visitor);

private:
    struct NextJunction
    {
        int64_t distance;
        Point position;
    };

    Node(const Point &position, const std::optional<Point> &last_anchor)
        : m_position(position), m_last_anchor(last_anchor)
    {}
    NextJunction relax_subtree(int64_t magnitude, const Point &junction_above, int64_t accumulated,
                               int64_t max_colinear_distance_sq);
    void emit_branch_lines(size_t line_index, Polylines &lines) const;

    bool m_is_root = true;
    Point m_position;
    NodeWeakPtr m_parent;
    std::vector<NodePtr> m_children;
    std::optional<Point> m_last_anchor;
};

// Removes lines of fewer than two points and shortens each line at its last
// point by overlap (a negative overlap lengthens the last segment).
void shorten_line_ends(Polylines &lines, coord_t overlap);

} // namespace Lamvex::FillLightning

#endif
