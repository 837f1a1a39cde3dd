#ifndef LAMVEX_CORE_GEOMETRY_LINEDISTANCEINDEX_HPP
#define LAMVEX_CORE_GEOMETRY_LINEDISTANCEINDEX_HPP

// Signed distances from points to the outlines of a set of regions with
// holes, through an R-tree over their edges. Built once, then read by any
// number of threads.

#include <cstddef>
#include <memory>
#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/geometry/ExPolygon.hpp"

namespace Lamvex {

struct LineDistance
{
    double distance;  // mm; negative inside the regions, +infinity without edges
    size_t edge;      // index of the nearest edge; npos without edges
    Vector2d closest; // nearest point on that edge, mm
};

class LineDistanceIndex
{
public:
    static constexpr size_t npos = ~size_t(0);

    // Every contour and hole edge of the regions (scaled), kept in mm.
    explicit LineDistanceIndex(const ExPolygons &regions);
    ~LineDistanceIndex();
    LineDistanceIndex(LineDistanceIndex &&) noexcept;
    LineDistanceIndex &operator=(LineDistanceIndex &&) noexcept;

    bool empty() const { return m_edges.empty(); }
    size_t edge_count() const { return m_edges.size(); }
    // Inside means an odd number of edges crossed by the ray towards +x.
    LineDistance signed_distance(const Vector2d &point) const;

private:
    struct Tree;
    std::vector<std::pair<Vector2d, Vector2d>> m_edges;
    std::unique_ptr<Tree> m_tree;
};

} // namespace Lamvex

#endif
