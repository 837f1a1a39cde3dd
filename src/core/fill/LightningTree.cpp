#include "core/fill/LightningTree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/geometry/Line.hpp"

namespace Lamvex::FillLightning {

namespace {

// Grid cell of the outline and node grids, mm.
constexpr double grid_cell_mm = 4.;
// Two segments whose direction cross product is below this count as parallel
// in the crossing search (squared scaled units).
constexpr double parallel_cross_epsilon = 1e-4;
// A chain node this close to the line through its neighbours may be dropped
// (squared scaled units).
constexpr double collinear_drop_distance_sq = 100.;
// Unit directions of relaxing are summed in thousandths.
constexpr double relax_direction_scale = 1000.;

int sign_of(int128_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

int64_t truncated_distance(const Point &a, const Point &b) { return int64_t(a.distance_to(b)); }

// Exact test of the segment a-b against the edge p-q: crossing, passing through
// the edge's interior and overlapping along its line all block.
bool edge_blocks(const Point &a, const Point &b, const Point &p, const Point &q)
{
    const int d1 = sign_of(cross2_exact(q - p, a - p));
    const int d2 = sign_of(cross2_exact(q - p, b - p));
    if (d1 * d2 > 0)
        return false;
    const int d3 = sign_of(cross2_exact(b - a, p - a));
    const int d4 = sign_of(cross2_exact(b - a, q - a));
    if (d3 * d4 > 0)
        return false;
    if (d1 * d2 < 0 || d3 * d4 < 0)
        return true;
    if (d1 == 0 && d2 == 0) {
        const bool along_x = std::abs(q.x - p.x) > std::abs(q.y - p.y);
        const coord_t e0 = along_x ? p.x : p.y, e1 = along_x ? q.x : q.y;
        const coord_t s0 = along_x ? a.x : a.y, s1 = along_x ? b.x : b.y;
        return std::max(std::min(e0, e1), std::min(s0, s1)) <= std::min(std::max(e0, e1), std::max(s0, s1));
    }
    return false;
}

// A stable pseudo-random choice among n children, from the node's position, so
// that the lines come out the same on every run and thread.
size_t branch_choice(const Point &p, size_t n)
{
    uint64_t h = uint64_t(p.x) * 0x9E3779B97F4A7C15ull ^ (uint64_t(p.y) + 0x632BE59BD9B4E019ull);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return size_t(h % n);
}

Point unit_scaled(const Point &from, const Point &to, double scale)
{
    const double dx = double(to.x - from.x), dy = double(to.y - from.y);
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.)
        return Point(0, 0);
    return Point(coord_t(scale * dx / len), coord_t(scale * dy / len));
}

} // namespace

coord_t lightning_grid_cell() { return coord_t(grid_cell_mm / SCALE_UNIT_MM()); }

// ---------------------------------------------------------------------------
// Outline grid

void ContourGrid::build(const Polygons &outlines, const BoundingBox &box, coord_t cell_size)
{
    m_outlines = outlines;
    m_cell = cell_size;
    m_grid = Geometry::ContourGrid(box);
    if (!box.defined || cell_size <= 0)
        return;
    m_grid.build(m_outlines, cell_size);
}

Point closest_outline_point(const Point &p, const Polygons &outlines)
{
    double best = std::numeric_limits<double>::max();
    Point result = p;
    for (const Polygon &poly : outlines) {
        const Points &pts = poly.points;
        if (pts.size() < 3)
            continue;
        for (size_t i = 0; i < pts.size(); ++i) {
            Point foot;
            const double d2 = project_point_on_segment(Line(pts[i == 0 ? pts.size() - 1 : i - 1], pts[i]), p, &foot);
            if (d2 < best) {
                best = d2;
                result = foot;
            }
        }
    }
    return result;
}

Point closest_outline_point(const Point &p, const ContourGrid &grid) { return grid.grid().closest_point(p).foot; }

double squared_distance_to_outlines(const Point &p, const ContourGrid &grid)
{
    return grid.grid().closest_point(p).squared_distance;
}

bool inside_outlines(const Polygons &outlines, const Point &p)
{
    size_t count = 0;
    for (const Polygon &poly : outlines) {
        const int r = point_in_polygon(p, poly.points);
        if (r < 0)
            return true;
        count += r > 0 ? 1 : 0;
    }
    return count % 2 == 1;
}

bool inside_outlines(const ContourGrid &grid, const Point &p)
{
    return grid.rows() > 0 ? grid.grid().inside(p) : inside_outlines(grid.outlines(), p);
}

bool outline_crossing_near_end(const Point &a, const Point &b, const ContourGrid &grid, Point &result,
                               coord_t max_distance)
{
    const double ax = double(a.x), ay = double(a.y), bx = double(b.x), by = double(b.y);
    const double d2x = bx - ax, d2y = by - ay;
    double best_x = 0., best_y = 0., best_d2 = std::numeric_limits<double>::max();
    const Geometry::ContourGrid &index = grid.grid();
    index.visit_segments_along(a, b, [&](const Geometry::ContourGrid::SegmentRef &ref) {
        const auto [s, t_end] = index.segment(ref);
        const double d1x = double(t_end.x - s.x), d1y = double(t_end.y - s.y);
        const double denom = d1x * d2y - d1y * d2x;
        if (std::abs(denom) < parallel_cross_epsilon)
            return true;
        const double wx = ax - double(s.x), wy = ay - double(s.y);
        const double t = (wx * d2y - wy * d2x) / denom;
        const double u = (wx * d1y - wy * d1x) / denom;
        if (t < 0. || t > 1. || u < 0. || u > 1.)
            return true;
        const double cx = double(s.x) + t * d1x, cy = double(s.y) + t * d1y;
        const double dist2 = (cx - bx) * (cx - bx) + (cy - by) * (cy - by);
        if (dist2 < best_d2) {
            best_d2 = dist2;
            best_x = cx;
            best_y = cy;
        }
        return true;
    });
    const double max_d = double(max_distance);
    if (best_d2 < max_d * max_d) {
        result = Point::new_round(best_x, best_y);
        return true;
    }
    return false;
}

bool segment_blocked_by_outline(const Point &a, const Point &b, const ContourGrid &grid)
{
    bool blocked = false;
    const Geometry::ContourGrid &index = grid.grid();
    index.visit_segments_along(a, b, [&](const Geometry::ContourGrid::SegmentRef &ref) {
        const auto [p, q] = index.segment(ref);
        blocked = edge_blocks(a, b, p, q);
        return !blocked;
    });
    return blocked;
}

// ---------------------------------------------------------------------------
// Nodes

NodePtr Node::create(const Point &position) { return create(position, std::optional<Point>()); }

NodePtr Node::create(const Point &position, const std::optional<Point> &last_anchor)
{
    // The constructor is private; this local type lets make_shared reach it.
    struct EnableMakeShared : public Node
    {
        EnableMakeShared(const Point &p, const std::optional<Point> &a) : Node(p, a) {}
    };
    return std::make_shared<EnableMakeShared>(position, last_anchor);
}

NodePtr Node::attach_child(const NodePtr &child)
{
    m_children.push_back(child);
    child->m_parent = this->shared_from_this();
    child->m_is_root = false;
    return child;
}

NodePtr Node::attach_child(const Point &position) { return this->attach_child(Node::create(position)); }

NodePtr Node::nearest_in_subtree(const Point &location)
{
    NodePtr best = this->shared_from_this();
    int64_t best_distance = truncated_distance(m_position, location);
    for (const NodePtr &child : m_children) {
        NodePtr candidate = child->nearest_in_subtree(location);
        const int64_t d = truncated_distance(candidate->m_position, location);
        if (d < best_distance) {
            best_distance = d;
            best = std::move(candidate);
        }
    }
    return best;
}

int64_t Node::attach_cost(const Point &location, coord_t supporting_radius) const
{
    const size_t valence = m_children.size() + (m_is_root ? 0 : 1);
    const int64_t boost = (valence >= 1 && valence <= 3) ? 4 * int64_t(supporting_radius) : 0;
    return truncated_distance(m_position, location) - boost;
}

bool Node::subtree_contains(const Node *node) const
{
    if (node == this)
        return true;
    for (const NodePtr &child : m_children)
        if (child->subtree_contains(node))
            return true;
    return false;
}

NodePtr Node::clone_subtree() const
{
    NodePtr copy = Node::create(m_position);
    copy->m_is_root = m_is_root;
    if (m_is_root)
        copy->m_last_anchor = m_last_anchor ? m_last_anchor : std::optional<Point>(m_position);
    for (const NodePtr &child : m_children) {
        NodePtr c = child->clone_subtree();
        c->m_parent = copy;
        copy->m_children.push_back(std::move(c));
    }
    return copy;
}

int64_t Node::trim_branch_ends(int64_t distance)
{
    if (distance <= 0)
        return 0;
    int64_t removed = 0;
    for (size_t i = 0; i < m_children.size();) {
        Node &c = *m_children[i];
        const int64_t r = c.trim_branch_ends(distance);
        if (r >= distance) {
            removed = std::max(removed, r);
            ++i;
            continue;
        }
        const double vx = double(m_position.x - c.m_position.x), vy = double(m_position.y - c.m_position.y);
        const double len = std::sqrt(vx * vx + vy * vy);
        const int64_t total = r + int64_t(len);
        if (total <= distance) {
            removed = std::max(removed, total);
            m_children.erase(m_children.begin() + std::ptrdiff_t(i));
            continue;
        }
        removed = std::max(removed, distance);
        const double step = double(distance - r);
        c.m_position.x += coord_t(step * vx / len);
        c.m_position.y += coord_t(step * vy / len);
        ++i;
    }
    return removed;
}

void Node::relax_branches(int64_t magnitude, int64_t max_colinear_distance)
{
    const Point start = m_position;
    this->relax_subtree(magnitude, start, 0, max_colinear_distance * max_colinear_distance);
}

Node::NextJunction Node::relax_subtree(int64_t magnitude, const Point &junction_above, int64_t accumulated,
                                       int64_t max_colinear_distance_sq)
{
    if (m_children.size() == 1) {
        // Held here: the child may take this node's place in the parent's list.
        NodePtr keep_alive = this->shared_from_this();
        const NodePtr child = m_children.front();
        const NextJunction below = child->relax_subtree(magnitude, junction_above,
                                                        accumulated + truncated_distance(m_position, child->m_position),
                                                        max_colinear_distance_sq);
        if (junction_above != below.position) {
            const int64_t div = std::max<int64_t>(1, below.distance);
            const Point target(junction_above.x + (below.position.x - junction_above.x) * accumulated / div,
                               junction_above.y + (below.position.y - junction_above.y) * accumulated / div);
            const double m = double(magnitude);
            if (m_position.squared_distance_to(target) <= m * m)
                m_position = target;
            else
                m_position += unit_scaled(m_position, target, m);
        }
        const NodePtr only = m_children.front();
        const NodePtr parent = m_parent.lock();
        if (parent && parent->m_position.squared_distance_to(only->m_position) < double(max_colinear_distance_sq) &&
            project_point_on_segment(Line(parent->m_position, only->m_position), m_position) <
                collinear_drop_distance_sq) {
            only->m_parent = parent;
            for (NodePtr &entry : parent->m_children)
                if (entry.get() == this) {
                    entry = only;
                    break;
                }
        }
        return below;
    }

    Point sum = unit_scaled(m_position, junction_above, relax_direction_scale);
    bool short_branch = false;
    for (size_t i = 0; i < m_children.size(); ++i) {
        const NodePtr child = m_children[i];
        const NextJunction below = child->relax_subtree(
            magnitude, m_position, truncated_distance(m_position, child->m_position), max_colinear_distance_sq);
        sum += unit_scaled(m_position, below.position, relax_direction_scale);
        if (below.distance < magnitude)
            short_branch = true;
    }
    if (sum != Point(0, 0) && !m_children.empty() && !m_is_root && !short_branch) {
        const int64_t len = int64_t(std::sqrt(double(sum.x * sum.x + sum.y * sum.y)));
        const int64_t limit = (3 * magnitude) / 4;
        if (len > limit) {
            sum.x = sum.x * limit / len;
            sum.y = sum.y * limit / len;
        }
        m_position += sum;
    }
    return NextJunction{accumulated, m_position};
}

bool Node::fit_to_outlines(const Polygons &outlines, const ContourGrid &grid, std::vector<NodePtr> &cut_loose)
{
    if (outlines.empty())
        return false;
    if (!inside_outlines(grid, m_position)) {
        for (const NodePtr &child : m_children)
            if (child->fit_to_outlines(outlines, grid, cut_loose)) {
                child->m_last_anchor = m_position;
                child->m_parent.reset();
                child->m_is_root = true;
                cut_loose.push_back(child);
            }
        m_children.clear();
        return false;
    }
    std::vector<NodePtr> kept;
    kept.reserve(m_children.size());
    bool marked = false;
    for (const NodePtr &child : m_children) {
        if (!child->fit_to_outlines(outlines, grid, cut_loose))
            continue;
        Point crossing;
        if (outline_crossing_near_end(child->m_position, m_position, grid, crossing, 2 * grid.cell_size())) {
            child->m_last_anchor.reset();
            child->m_parent.reset();
            child->m_is_root = true;
            cut_loose.push_back(child);
            marked = true;
        } else
            kept.push_back(child);
    }
    m_children = std::move(kept);
    if (marked)
        m_last_anchor.reset();
    return true;
}

void Node::carry_to_layer_below(std::vector<NodePtr> &next_trees, const Polygons &next_outlines,
                                const ContourGrid &grid, int64_t prune_distance, int64_t relax_magnitude,
                                int64_t max_colinear_distance) const
{
    NodePtr copy = this->clone_subtree();
    copy->trim_branch_ends(prune_distance);
    copy->relax_branches(relax_magnitude, max_colinear_distance);
    if (copy->fit_to_outlines(next_outlines, grid, next_trees))
        next_trees.push_back(std::move(copy));
}

void Node::rehang(const NodePtr &new_parent)
{
    if (!m_is_root) {
        const NodePtr parent = m_parent.lock();
        parent->rehang(this->shared_from_this());
        m_children.push_back(parent);
    }
    if (new_parent) {
        m_children.erase(std::remove(m_children.begin(), m_children.end(), new_parent), m_children.end());
        m_is_root = false;
        m_parent = new_parent;
    } else {
        m_is_root = true;
        m_parent.reset();
    }
}

void Node::emit_polylines(Polylines &output, coord_t line_overlap) const
{
    Polylines lines(1);
    this->emit_branch_lines(0, lines);
    shorten_line_ends(lines, line_overlap);
    output.insert(output.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

void Node::emit_branch_lines(size_t line_index, Polylines &lines) const
{
    const size_t n = m_children.size();
    if (n == 0) {
        lines[line_index].points.push_back(m_position);
        return;
    }
    const size_t k = branch_choice(m_position, n);
    m_children[k]->emit_branch_lines(line_index, lines);
    lines[line_index].points.push_back(m_position);
    for (size_t j = 1; j < n; ++j) {
        lines.emplace_back();
        const size_t own = lines.size() - 1;
        m_children[(k + j) % n]->emit_branch_lines(own, lines);
        lines[own].points.push_back(m_position);
    }
}

void Node::for_each_edge(const std::function<void(const Point &, const Point &)> &visitor) const
{
    for (const NodePtr &child : m_children) {
        visitor(m_position, child->m_position);
        child->for_each_edge(visitor);
    }
}

void Node::for_each_node(const std::function<void(const NodePtr &)> &visitor)
{
    visitor(this->shared_from_this());
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->for_each_node(visitor);
}

void shorten_line_ends(Polylines &lines, coord_t overlap)
{
    const auto drop = [&](size_t i) {
        if (i + 1 != lines.size())
            lines[i] = std::move(lines.back());
        lines.pop_back();
    };
    for (size_t i = 0; i < lines.size();) {
        Points &pts = lines[i].points;
        if (pts.size() < 2) {
            drop(i);
            continue;
        }
        int64_t remaining = overlap;
        Point a = pts.back();
        for (size_t bi = pts.size() - 1; bi-- > 0;) {
            const Point b = pts[bi];
            const int64_t dist = truncated_distance(a, b);
            if (dist >= remaining) {
                // A zero-length last segment has no direction: leave the point.
                if (dist > 0)
                    pts.back() = a + Point(coord_t(double(b.x - a.x) * double(remaining) / double(dist)),
                                           coord_t(double(b.y - a.y) * double(remaining) / double(dist)));
                break;
            }
            remaining -= dist;
            pts.pop_back();
            a = b;
        }
        if (pts.size() < 2) {
            drop(i);
            continue;
        }
        ++i;
    }
}

} // namespace Lamvex::FillLightning
