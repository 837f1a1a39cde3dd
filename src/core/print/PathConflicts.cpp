#include "core/print/PathConflicts.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <unordered_map>

#include <boost/format.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/model/Model.hpp"
#include "core/model/Translate.hpp"
#include "core/print/PrintObject.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/Layer.hpp"

namespace Lamvex {

namespace {

bool is_support_role(ExtrusionKind role)
{
    return role == ExtrusionKind::Support || role == ExtrusionKind::SupportInterface ||
           role == ExtrusionKind::SupportTransition;
}

struct CellHash
{
    size_t operator()(const std::pair<int64_t, int64_t> &cell) const
    {
        return std::hash<int64_t>()(cell.first) ^ (std::hash<int64_t>()(cell.second) * 0x9e3779b97f4a7c15ull);
    }
};

// Cells are counted by floor division, so that all are equally wide on both
// sides of the origin and the boundary steps below hold for negative
// coordinates too.
int64_t floor_div(int64_t value, int64_t divisor)
{
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

double distance_mm(const Point &a, const Point &b) { return std::hypot(unscale(a.x - b.x), unscale(a.y - b.y)); }

} // namespace

std::pair<size_t, size_t> PathStream::current_range() const
{
    const float bottom = m_group.layers[m_cursor].bottom_z;
    const auto below = [](const LayerPaths &layer, float z) { return layer.bottom_z < z; };
    const auto above = [](float z, const LayerPaths &layer) { return z < layer.bottom_z; };
    const auto first = std::lower_bound(m_group.layers.begin(), m_group.layers.end(), bottom, below);
    const auto last = std::upper_bound(m_group.layers.begin(), m_group.layers.end(), bottom, above);
    return {size_t(first - m_group.layers.begin()), size_t(last - m_group.layers.begin())};
}

OwnedLines PathStream::current_lines() const
{
    OwnedLines lines;
    if (this->exhausted())
        return lines;
    const auto [first, last] = this->current_range();
    for (size_t i = first; i < last; ++i) {
        for (const ExtrusionPath &path : m_group.layers[i].paths) {
            if (path.no_extrusion)
                continue;
            const Points &points = path.polyline.points;
            for (size_t k = 1; k < points.size(); ++k) {
                const Point a(points[k - 1].x + m_offset.x, points[k - 1].y + m_offset.y);
                const Point b(points[k].x + m_offset.x, points[k].y + m_offset.y);
                lines.push_back({Line(a, b), m_owner, path.role()});
            }
        }
    }
    return lines;
}

bool PathStream::advance()
{
    if (this->exhausted())
        return false;
    m_cursor = this->current_range().second;
    const float before = m_current_bottom;
    m_current_bottom = m_group.layers[std::min(m_cursor, m_group.layers.size() - 1)].bottom_z;
    return m_current_bottom != before;
}

void PathStreamQueue::push(size_t index)
{
    m_heap.emplace_back(m_streams[index].current_bottom(), index);
    std::push_heap(m_heap.begin(), m_heap.end(), std::greater<>());
}

void PathStreamQueue::add_stream(PathGroup group, const void *owner, Point offset)
{
    m_streams.emplace_back(std::move(group), owner, offset);
    this->push(m_streams.size() - 1);
}

OwnedLines PathStreamQueue::current_lines() const
{
    OwnedLines lines;
    for (const PathStream &stream : m_streams) {
        OwnedLines more = stream.current_lines();
        lines.insert(lines.end(), more.begin(), more.end());
    }
    return lines;
}

float PathStreamQueue::advance_lowest()
{
    std::vector<size_t> popped;
    auto pop = [this, &popped]() {
        std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<>());
        popped.push_back(m_heap.back().second);
        m_heap.pop_back();
    };
    pop();
    const float lowest = m_streams[popped.front()].current_bottom();
    while (!m_heap.empty() && std::abs(m_heap.front().first - lowest) < conflict_layer_merge_tolerance_mm)
        pop();
    for (size_t index : popped) {
        PathStream &stream = m_streams[index];
        // An exhausted stream leaves the queue.
        if (stream.advance() && !stream.exhausted())
            this->push(index);
    }
    return lowest;
}

void flatten_extrusions(const ExtrusionEntityCollection &collection, ExtrusionPaths &paths)
{
    for (const ExtrusionEntity *entity : collection.entities) {
        if (const auto *nested = dynamic_cast<const ExtrusionEntityCollection *>(entity))
            flatten_extrusions(*nested, paths);
        else if (const auto *path = dynamic_cast<const ExtrusionPath *>(entity))
            paths.push_back(*path);
        else if (const auto *multipath = dynamic_cast<const ExtrusionMultiPath *>(entity))
            paths.insert(paths.end(), multipath->paths.begin(), multipath->paths.end());
        else if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(entity))
            paths.insert(paths.end(), loop->paths.begin(), loop->paths.end());
    }
}

std::vector<LayerPaths> collect_region_paths(const Layer &layer)
{
    std::vector<LayerPaths> result;
    for (const auto &region : layer.regions()) {
        if (region == nullptr)
            continue;
        LayerPaths paths;
        paths.layer = &layer;
        paths.height = float(layer.height);
        paths.bottom_z = float(layer.print_z - layer.height);
        flatten_extrusions(region->perimeters, paths.paths);
        flatten_extrusions(region->fills, paths.paths);
        result.push_back(std::move(paths));
    }
    return result;
}

LayerPaths collect_support_layer_paths(const SupportLayer &layer)
{
    LayerPaths paths;
    paths.layer = &layer;
    paths.height = float(layer.height);
    paths.bottom_z = float(layer.print_z - layer.height);
    flatten_extrusions(layer.support_fills, paths.paths);
    return paths;
}

ObjectPaths collect_object_paths(const PrintObject &object)
{
    ObjectPaths result;
    for (const auto &layer : object.layers()) {
        std::vector<LayerPaths> regions = collect_region_paths(*layer);
        std::move(regions.begin(), regions.end(), std::back_inserter(result.object_paths.layers));
    }
    for (size_t i = 0; i < object.support_layer_count(); ++i)
        result.support_paths.layers.push_back(collect_support_layer_paths(*object.get_support_layer(i)));
    return result;
}

std::vector<std::pair<int64_t, int64_t>> grid_cells_of_line(const Line &line, int64_t w, int64_t h)
{
    const Point &a = line.a;
    const Point &b = line.b;
    int64_t cx = floor_div(a.x, w);
    int64_t cy = floor_div(a.y, h);
    const int64_t end_x = floor_div(b.x, w);
    const int64_t end_y = floor_div(b.y, h);
    const int64_t sx = b.x - a.x < 0 ? -1 : 1;
    const int64_t sy = b.y - a.y < 0 ? -1 : 1;
    constexpr double no_movement = std::numeric_limits<double>::max();
    double tx = no_movement;
    double dx = no_movement;
    double ty = no_movement;
    double dy = no_movement;
    if (b.x != a.x) {
        const double boundary = double((cx + sx) * w + (sx < 0 ? w : 0));
        tx = (boundary - double(a.x)) / double(b.x - a.x);
        dx = double(w) / std::abs(double(b.x - a.x));
    }
    if (b.y != a.y) {
        const double boundary = double((cy + sy) * h + (sy < 0 ? h : 0));
        ty = (boundary - double(a.y)) / double(b.y - a.y);
        dy = double(h) / std::abs(double(b.y - a.y));
    }
    std::vector<std::pair<int64_t, int64_t>> cells{{cx, cy}};
    while (true) {
        if (cx == end_x) {
            while (cy != end_y) {
                cy += sy;
                cells.emplace_back(cx, cy);
            }
            break;
        }
        if (cy == end_y) {
            while (cx != end_x) {
                cx += sx;
                cells.emplace_back(cx, cy);
            }
            break;
        }
        if (ty > tx) {
            cx += sx;
            tx += dx;
        } else {
            cy += sy;
            ty += dy;
        }
        cells.emplace_back(cx, cy);
    }
    return cells;
}

std::optional<ConflictOwners> lines_conflict(const OwnedLine &first, const OwnedLine &second)
{
    if (first.owner == second.owner)
        return std::nullopt;
    Point crossing;
    if (!first.line.intersection(second.line, &crossing))
        return std::nullopt;
    const double to_end = std::min({distance_mm(crossing, first.line.a), distance_mm(crossing, first.line.b),
                                    distance_mm(crossing, second.line.a), distance_mm(crossing, second.line.b)});
    const double tolerance = is_support_role(first.role) && is_support_role(second.role)
                                 ? conflict_support_end_tolerance_mm
                                 : conflict_end_tolerance_mm;
    if (to_end > tolerance)
        return ConflictOwners{first.owner, second.owner};
    return std::nullopt;
}

std::optional<ConflictOwners> find_conflict_in_layer(const OwnedLines &lines)
{
    const int64_t cell = int64_t(std::llround(conflict_grid_cell_mm / SCALE_UNIT_MM()));
    std::unordered_map<std::pair<int64_t, int64_t>, std::vector<size_t>, CellHash> grid;
    for (size_t i = 0; i < lines.size(); ++i) {
        for (const auto &key : grid_cells_of_line(lines[i].line, cell, cell)) {
            std::vector<size_t> &listed = grid[key];
            for (size_t j : listed)
                if (auto owners = lines_conflict(lines[i], lines[j]))
                    return owners;
            listed.push_back(i);
        }
    }
    return std::nullopt;
}

std::optional<PathConflict> find_path_conflicts(const std::vector<const PrintObject *> &objects,
                                                const WipeTowerPaths *wipe_tower)
{
    if (objects.size() < 2 && wipe_tower == nullptr)
        return std::nullopt;

    PathStreamQueue queue;
    if (wipe_tower != nullptr)
        queue.add_stream(wipe_tower->layer_paths, wipe_tower,
                         Point(coord_t(std::llround(wipe_tower->plate_origin.x())),
                               coord_t(std::llround(wipe_tower->plate_origin.y()))));
    for (const PrintObject *object : objects) {
        const Point shift = object->instances().empty() ? Point(0, 0) : object->instances().front().shift;
        ObjectPaths paths = collect_object_paths(*object);
        queue.add_stream(std::move(paths.object_paths), object, shift);
        queue.add_stream(std::move(paths.support_paths), object, shift);
    }

    std::vector<OwnedLines> groups;
    std::vector<float> heights;
    while (!queue.empty()) {
        groups.push_back(queue.current_lines());
        heights.push_back(queue.advance_lowest());
    }

    // Every range stops at its first conflict and skips groups above the
    // lowest one found so far; the lowest conflicting group is reported.
    std::vector<std::optional<ConflictOwners>> found(groups.size());
    std::atomic<size_t> lowest{groups.size()};
    tbb::parallel_for(tbb::blocked_range<size_t>(0, groups.size(), 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t i = range.begin(); i < range.end() && i < lowest.load(std::memory_order_relaxed); ++i) {
            found[i] = find_conflict_in_layer(groups[i]);
            if (found[i]) {
                size_t current = lowest.load();
                while (i < current && !lowest.compare_exchange_weak(current, i)) {}
                break;
            }
        }
    });
    const size_t index = lowest.load();
    if (index >= groups.size())
        return std::nullopt;

    const auto [first, second] = *found[index];
    auto name_of = [](const void *owner) { return static_cast<const PrintObject *>(owner)->model_object()->name; };
    PathConflict conflict;
    conflict.z = double(heights[index]);
    conflict.layer = -1;
    if (wipe_tower != nullptr && (first == wipe_tower || second == wipe_tower)) {
        const void *object = first == wipe_tower ? second : first;
        conflict.first_object_name = wipe_tower_conflict_name;
        conflict.second_object_name = name_of(object);
        conflict.first_object = nullptr;
        conflict.second_object = object;
    } else {
        conflict.first_object_name = name_of(first);
        conflict.second_object_name = name_of(second);
        conflict.first_object = first;
        conflict.second_object = second;
    }
    return conflict;
}

std::string path_conflict_message(const PathConflict &conflict)
{
    return (boost::format(translate_text("Conflicts of G-code paths have been found at layer %d, z = %.2lf mm. Please "
                                         "separate the conflicted objects farther (%s <-> %s).")) %
            (conflict.layer + 1) % conflict.z % conflict.first_object_name % conflict.second_object_name)
        .str();
}

} // namespace Lamvex
