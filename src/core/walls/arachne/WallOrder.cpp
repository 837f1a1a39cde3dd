#include "core/walls/arachne/WallOrder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

#include "core/walls/arachne/ArachneMath.hpp"
#include "core/walls/arachne/CellGrid.hpp"

namespace Lamvex {
namespace Arachne {

namespace {
// Lines closer than this many times their mean width touch.
constexpr float touch_factor = 1.9f;

struct LineLoc
{
    ExtrusionJunction junction;
    size_t line;
};

double point_segment_distance(const Point &p, const Point &a, const Point &b)
{
    return std::sqrt(double(sq_length(p - project_to_segment(p, a, b))));
}

double points_to_polyline(const std::vector<ExtrusionJunction> &pts, const std::vector<ExtrusionJunction> &line)
{
    double best = std::numeric_limits<double>::max();
    for (const ExtrusionJunction &p : pts) {
        if (line.size() == 1)
            best = std::min(best, std::sqrt(double(sq_length(p.position - line.front().position))));
        for (size_t i = 1; i < line.size(); ++i)
            best = std::min(best, point_segment_distance(p.position, line[i - 1].position, line[i].position));
    }
    return best;
}
} // namespace

std::vector<LineOrderPair> get_region_order(const std::vector<const ExtrusionLine *> &lines, bool outer_to_inner)
{
    std::vector<LineOrderPair> result;
    coord_t max_width = 0;
    for (const ExtrusionLine *line : lines)
        for (const ExtrusionJunction &j : line->junctions)
            max_width = std::max(max_width, j.width);
    if (max_width <= 0)
        return result;
    const coord_t search_radius = std::max<coord_t>(1, coord_t(float(max_width) * touch_factor));
    CellGrid<LineLoc> grid(search_radius, 0);
    std::vector<LineLoc> locs;
    for (size_t k = 0; k < lines.size(); ++k)
        for (const ExtrusionJunction &j : lines[k]->junctions) {
            grid.insert_point(j.position, LineLoc{j, k});
            locs.push_back(LineLoc{j, k});
        }
    std::set<std::pair<size_t, size_t>> pairs;
    for (const LineLoc &here : locs) {
        grid.visit_near(here.junction.position, search_radius, [&](const LineLoc &there) {
            if (there.line == here.line)
                return true;
            const ExtrusionLine &h = *lines[here.line], &t = *lines[there.line];
            const size_t hi = h.inset_index, ti = t.inset_index;
            if (!(hi + 1 == ti || ti + 1 == hi))
                return true;
            const coord_t r = coord_t(float((here.junction.width + there.junction.width) / 2) * touch_factor);
            if (!points_close(here.junction.position, there.junction.position, r))
                return true;
            if (t.odd) {
                if (!h.odd && hi < ti)
                    pairs.emplace(here.line, there.line);
            } else if (h.odd) {
                if (ti < hi)
                    pairs.emplace(there.line, here.line);
            } else if ((ti < hi) == outer_to_inner) {
                pairs.emplace(there.line, here.line);
            } else {
                pairs.emplace(here.line, there.line);
            }
            return true;
        });
    }
    for (const auto &p : pairs)
        result.emplace_back(lines[p.first], lines[p.second]);
    return result;
}

double polyline_distance(const std::vector<ExtrusionJunction> &a, const std::vector<ExtrusionJunction> &b)
{
    if (a.empty() || b.empty())
        return std::numeric_limits<double>::max();
    return std::min(points_to_polyline(a, b), points_to_polyline(b, a));
}

std::vector<OrderedWall> order_variable_width_walls(const VariableWidthLines &walls, WallSequence sequence,
                                                    size_t layer_id, coord_t outer_spacing, coord_t inner_spacing)
{
    const bool outer_first =
        layer_id == 0 ? sequence == wsOuterInner : (sequence == wsOuterInner || sequence == wsInnerOuterInner);
    std::vector<const ExtrusionLine *> all;
    if (outer_first) {
        for (const ExtrusionLines &inset : walls)
            for (const ExtrusionLine &line : inset)
                all.push_back(&line);
    } else {
        for (auto it = walls.rbegin(); it != walls.rend(); ++it)
            for (const ExtrusionLine &line : *it)
                all.push_back(&line);
    }
    const size_t n = all.size();
    std::unordered_map<const ExtrusionLine *, size_t> position;
    for (size_t i = 0; i < n; ++i)
        position.emplace(all[i], i);
    std::vector<size_t> blocked(n, 0);
    std::vector<std::vector<size_t>> releases(n);
    for (const LineOrderPair &p : get_region_order(all, outer_first)) {
        const size_t a = position[p.first], b = position[p.second];
        ++blocked[b];
        releases[a].push_back(b);
    }

    std::vector<OrderedWall> result;
    result.reserve(n);
    std::vector<char> taken(n, 0);
    Point current(0, 0);
    if (n > 0 && !all.front()->junctions.empty())
        current = all.front()->junctions.front().position;
    while (result.size() < n) {
        std::vector<size_t> candidates;
        for (size_t i = 0; i < n; ++i)
            if (!taken[i] && blocked[i] == 0)
                candidates.push_back(i);
        std::stable_partition(candidates.begin(), candidates.end(), [&](size_t i) { return !all[i]->closed; });
        // With every remaining wall blocked (a cycle of constraints), the lowest untaken wall goes next so that
        // no wall is emitted twice.
        size_t best = n;
        if (!candidates.empty()) {
            best = candidates.front();
            double best_distance = std::numeric_limits<double>::max();
            bool best_closed = false;
            for (size_t c : candidates) {
                const ExtrusionLine &line = *all[c];
                if (line.junctions.empty()) {
                    if (best_distance == std::numeric_limits<double>::max()) {
                        best = c;
                        best_closed = line.closed;
                    }
                    continue;
                }
                const double d = std::sqrt(double(sq_length(line.junctions.front().position - current)));
                if (d < best_distance &&
                    (line.closed || best_distance != std::numeric_limits<double>::max() || !best_closed)) {
                    best = c;
                    best_distance = d;
                    best_closed = line.closed;
                }
            }
        } else {
            for (size_t i = 0; i < n; ++i)
                if (!taken[i]) {
                    best = i;
                    break;
                }
        }
        const ExtrusionLine &chosen = *all[best];
        result.push_back(OrderedWall{&chosen, chosen.is_clockwise_loop()});
        taken[best] = 1;
        for (size_t r : releases[best])
            if (blocked[r] > 0)
                --blocked[r];
        if (!chosen.junctions.empty())
            current = chosen.closed ? chosen.junctions.front().position : chosen.junctions.back().position;
    }

    if (sequence == wsInnerOuterInner && result.size() > 2) {
        std::stable_partition(result.begin(), result.end(), [](const OrderedWall &w) {
            return w.line->is_clockwise_loop() && w.line->inset_index == 0;
        });
        const coord_t outer_threshold = coord_t(0.5 * double(outer_spacing) + 0.5 * double(inner_spacing));
        result = group_walls_by_island(std::move(result), outer_threshold, inner_spacing);

        const std::vector<OrderedWall> u = result;
        const size_t m = u.size();
        size_t start = 0;
        while (start < m) {
            std::ptrdiff_t ca = -1, cb = -1, ak = -1;
            size_t end = m - 1;
            for (size_t i = start; i < m; ++i) {
                const size_t k = u[i].line->inset_index;
                const std::ptrdiff_t ii = std::ptrdiff_t(i);
                if (k == 0 && ca == -1)
                    ca = ii;
                else if (k == 1 && cb == -1 && ca != -1 && ii > ca)
                    cb = ii;
                else if (k == 2 && ak == -1 && ca != -1 && ii > cb)
                    ak = ii;
                if (ca != -1 && cb != -1 && k == 0) {
                    end = i - 1;
                    break;
                }
            }
            if (ca != -1 && cb != -1 && ak != -1) {
                size_t out = start;
                for (std::ptrdiff_t i = std::ptrdiff_t(end); i >= ak; --i)
                    result[out++] = u[size_t(i)];
                for (std::ptrdiff_t i = std::ptrdiff_t(start); i < ak; ++i)
                    result[out++] = u[size_t(i)];
            }
            start = end + 1;
        }
    }
    return result;
}

std::vector<size_t> find_adjacent_walls(const std::vector<OrderedWall> &walls, const std::vector<size_t> &set,
                                        coord_t outer_threshold, coord_t inner_threshold, size_t level)
{
    std::vector<char> in_set(walls.size(), 0), in_result(walls.size(), 0);
    for (size_t d : set)
        if (d < walls.size())
            in_set[d] = 1;
    // Bounding boxes rule out most pairs before the quadratic polyline distance.
    struct Box
    {
        double min_x = 0., min_y = 0., max_x = 0., max_y = 0.;
        bool valid = false;
    };
    auto box_of = [](const ExtrusionLine &line) {
        Box b;
        for (const ExtrusionJunction &j : line.junctions) {
            const double x = double(j.position.x), y = double(j.position.y);
            if (!b.valid) {
                b = Box{x, y, x, y, true};
                continue;
            }
            b.min_x = std::min(b.min_x, x);
            b.min_y = std::min(b.min_y, y);
            b.max_x = std::max(b.max_x, x);
            b.max_y = std::max(b.max_y, y);
        }
        return b;
    };
    std::vector<Box> boxes(walls.size());
    for (size_t j = 0; j < walls.size(); ++j)
        if (in_set[j] || walls[j].line->inset_index == level)
            boxes[j] = box_of(*walls[j].line);
    for (size_t d : set) {
        if (d >= walls.size() || !boxes[d].valid)
            continue;
        const ExtrusionLine &a = *walls[d].line;
        const double threshold = double(a.inset_index != 0 ? inner_threshold : outer_threshold);
        const Box &ba = boxes[d];
        for (size_t j = 0; j < walls.size(); ++j) {
            if (in_set[j] || in_result[j] || walls[j].line->inset_index != level || !boxes[j].valid)
                continue;
            const Box &bj = boxes[j];
            const double gap_x = std::max({0., bj.min_x - ba.max_x, ba.min_x - bj.max_x});
            const double gap_y = std::max({0., bj.min_y - ba.max_y, ba.min_y - bj.max_y});
            if (gap_x * gap_x + gap_y * gap_y > threshold * threshold)
                continue;
            if (polyline_distance(a.junctions, walls[j].line->junctions) <= threshold)
                in_result[j] = 1;
        }
    }
    std::vector<size_t> out;
    for (size_t j = 0; j < walls.size(); ++j)
        if (in_result[j])
            out.push_back(j);
    return out;
}

std::vector<OrderedWall> group_walls_by_island(std::vector<OrderedWall> walls, coord_t outer_threshold,
                                               coord_t inner_threshold)
{
    std::vector<OrderedWall> out;
    std::vector<char> visited(walls.size(), 0);
    auto longest_index = [&](const std::vector<size_t> &list) {
        size_t best = 0;
        for (size_t k = 1; k < list.size(); ++k)
            if (walls[list[k]].line->length() > walls[list[best]].line->length())
                best = k;
        return best;
    };
    for (size_t i = 0; i < walls.size(); ++i) {
        if (walls[i].line->inset_index != 0 || visited[i])
            continue;
        std::vector<size_t> level1 = find_adjacent_walls(walls, {i}, outer_threshold, inner_threshold, 1);
        if (!level1.empty())
            std::swap(level1[longest_index(level1)], level1.back());
        out.push_back(walls[i]);
        visited[i] = 1;
        for (size_t k : level1)
            if (!visited[k]) {
                out.push_back(walls[k]);
                visited[k] = 1;
            }
        std::vector<size_t> current = level1;
        for (size_t level = 2; level < walls.size() + 2; ++level) {
            std::vector<size_t> next = find_adjacent_walls(walls, current, outer_threshold, inner_threshold, level);
            next.erase(std::remove_if(next.begin(), next.end(), [&](size_t k) { return visited[k] != 0; }), next.end());
            if (next.empty())
                break;
            std::swap(next[longest_index(next)], next.front());
            for (size_t k : next) {
                out.push_back(walls[k]);
                visited[k] = 1;
            }
            current = std::move(next);
        }
    }
    for (size_t i = 0; i < walls.size(); ++i)
        if (!visited[i])
            out.push_back(walls[i]);
    return out;
}

} // namespace Arachne
} // namespace Lamvex
