#ifndef LAMVEX_CORE_GEOMETRY_SHORTESTPATH_HPP
#define LAMVEX_CORE_GEOMETRY_SHORTESTPATH_HPP

// Ordering unordered pieces (points, paths, regions, instances) into one short
// visiting sequence: a greedy multi-fragment chaining over the pieces' end
// points, then, for polylines, an improvement by three-exchanges.
//
// An order is a list of (piece index, reversed); reversed means the piece is
// entered at its last point. Every piece appears exactly once.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Point.hpp"
#include "core/geometry/Polyline.hpp"

namespace Lamvex {

using ChainOrder = std::vector<std::pair<size_t, bool>>;

// `end_points` holds 2n points: first and last point of piece i at 2i and
// 2i + 1. `could_reverse` is empty (every piece may be reversed) or has one
// flag per piece.
ChainOrder greedy_segment_chain(const std::vector<Vector2d> &end_points, const std::vector<bool> &could_reverse,
                                const Point *start_point);

std::vector<size_t> chain_points_order(const Points &points, const Point *start_point = nullptr);
std::vector<size_t> order_expolygons(const ExPolygons &regions);

// Items in chained order of their given points (one point per item).
template<class T> std::vector<T *> order_items_by_points(const Points &points, const std::vector<T *> &items)
{
    std::vector<T *> out;
    out.reserve(items.size());
    for (size_t idx : chain_points_order(points))
        out.push_back(items[idx]);
    return out;
}

// Generic form for pieces with two ends: `first(i)`, `last(i)` give the end
// points, `could_reverse(i)` whether piece i may be entered at its last point.
template<class FirstFn, class LastFn, class ReverseFn>
ChainOrder chain_by_end_points(size_t n, FirstFn first, LastFn last, ReverseFn could_reverse,
                               const Point *start_point)
{
    std::vector<Vector2d> ends;
    ends.reserve(2 * n);
    std::vector<bool> rev(n, true);
    for (size_t i = 0; i < n; ++i) {
        const Point a = first(i), b = last(i);
        ends.emplace_back(double(a.x), double(a.y));
        ends.emplace_back(double(b.x), double(b.y));
        rev[i] = could_reverse(i);
    }
    return greedy_segment_chain(ends, rev, start_point);
}

// Polylines chained with whole-fragment flipping; without a start point the
// result is improved by three-exchanges. Every input polyline is in the result
// exactly once.
ChainOrder flipping_segment_chain(const Polylines &polylines, const Point *start_point);
Polylines  chain_polylines(Polylines &&polylines, const Point *start_point = nullptr);

// Shortens the travel between consecutive polylines in place.
void improve_by_three_exchanges(Polylines &polylines);

} // namespace Lamvex

#endif
