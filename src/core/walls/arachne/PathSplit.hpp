#ifndef LAMVEX_CORE_WALLS_ARACHNE_PATHSPLIT_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_PATHSPLIT_HPP

// Splitting a wall path by a set of areas: the path is clipped as an open
// path against the areas with the z-carrying clipper, whose z remembers
// where on the path each point lies (z = k: input point k; z = ~k: a point
// on the segment that starts at point k; the largest int64: not known yet).
// The pieces are then put back in path order and merged with the points
// outside the areas.

#include <cstdint>
#include <vector>

#include "core/clipping/clipper/clipper_z.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Line.hpp"
#include "core/geometry/Point.hpp"

namespace Lamvex {
namespace Arachne {

using ZPoint = ClipperLib_Z::IntPoint;
using ZPath = ClipperLib_Z::Path;

// z of a point whose place on the source path is not known yet.
constexpr int64_t z_unset = INT64_MAX;

// Z-fill callback: a crossing point gets the segment tag of the smallest z of the four edge ends.
void zfill_source_segment(const ZPoint &e1_bottom, const ZPoint &e1_top, const ZPoint &e2_bottom, const ZPoint &e2_top,
                          ZPoint &point);

// Segments with a tree of bounding boxes (children of node k at 2k + 1 and 2k + 2).
class LineSearchTree
{
public:
    LineSearchTree() = default;
    explicit LineSearchTree(Lines lines);
    const Lines &lines() const { return m_lines; }
    bool empty() const { return m_nodes.empty(); }
    // Appends the indices of the lines closer than sqrt(squared_radius) to the point (strictly), depth first.
    void collect_lines_within(double squared_radius, const Point &point, std::vector<int64_t> &out) const;

private:
    struct Node
    {
        int64_t index = -1; // line index at a leaf, -2 at an inner node, -1 unused
        coord_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    };
    void build(size_t node, std::vector<size_t> &order, size_t lo, size_t hi);
    void collect(size_t node, double squared_radius, const Point &point, std::vector<int64_t> &out) const;

    Lines m_lines;
    std::vector<Node> m_nodes;
};

// Gives untagged points of clipped pieces the tag of the source vertex or segment they lie on.
class SourcePathLocator
{
public:
    explicit SourcePathLocator(const ZPath &source) : m_source(source) {}
    void resolve_unset_z(ZPoint &point);

private:
    const ZPath &m_source;
    LineSearchTree m_tree;
};

// True when p comes before q along the source path (a strict weak order).
bool source_order_less(const ZPath &source, const ZPoint &p, const ZPoint &q);

struct PathSplitPoint
{
    Point position;
    // The stretch from this point to the next record lies inside the areas.
    bool inside = false;
    // k >= 0: input point k; ~k: a point on the segment that starts at input point k.
    int64_t index = 0;
};

// @pre the z of path point k is k; in closed mode the caller has appended the first point again.
std::vector<PathSplitPoint> split_path_by_areas(const ZPath &path, const ExPolygons &areas, bool closed_mode);

} // namespace Arachne
} // namespace Lamvex

#endif
