#include "core/fill/LightningGenerator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <tbb/blocked_range.h>
#include <tbb/blocked_range2d.h>
#include <tbb/parallel_for.h>

#include "core/clipping/ClipperUtils.hpp"
#include "core/geometry/Line.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/slicing/Flow.hpp"
#include "core/slicing/Layer.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex::FillLightning {

namespace {

// Samples whose edge distances differ by at most the radius are spread by this
// hash instead of being served by distance.
constexpr uint64_t sample_hash_modulus = 191;
constexpr int64_t sample_hash_x_offset = 2759;
constexpr int64_t sample_hash_factor = 31;
// Growth of bounding boxes so that points on their border stay inside, mm.
constexpr double box_inflation_mm = 0.0001;
// A carried root re-joins the outline only when farther than the wall radius
// less this margin (scaled units).
constexpr coord_t reconnect_threshold_margin = 100;
// Miter limit of the overhang offsets.
constexpr double overhang_miter_limit = 3.;
// Widths below this count as unset, mm.
constexpr double unset_width_mm = 1e-4;

void cancel_point(const CancelCallback &cancel)
{
    if (cancel)
        cancel();
}

BoundingBox box_of(const Polygons &polygons)
{
    BoundingBox box;
    for (const Polygon &poly : polygons)
        for (const Point &p : poly.points)
            box.merge(p);
    return box;
}

BoundingBox inflated(BoundingBox box)
{
    if (box.defined) {
        const coord_t d = coord_t(box_inflation_mm / SCALE_UNIT_MM());
        box.min -= Point(d, d);
        box.max += Point(d, d);
    }
    return box;
}

void merge_box(BoundingBox &into, const BoundingBox &other)
{
    if (!other.defined)
        return;
    into.merge(other.min);
    into.merge(other.max);
}

uint64_t sample_hash(const Point &p)
{
    const uint64_t h = (uint64_t(p.x) + uint64_t(sample_hash_x_offset)) * uint64_t(sample_hash_factor) + uint64_t(p.y);
    return h % sample_hash_modulus;
}

// Merge sort that only ever asks "must b go before a", so a placement rule that
// is not a strict weak order still gives one fixed, stable result.
template<typename T, typename Before> void stable_merge_sort(std::vector<T> &v, Before before)
{
    std::vector<T> buffer(v.size());
    for (size_t width = 1; width < v.size(); width *= 2) {
        for (size_t lo = 0; lo < v.size(); lo += 2 * width) {
            const size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                buffer[k++] = before(v[j], v[i]) ? v[j++] : v[i++];
            while (i < mid)
                buffer[k++] = v[i++];
            while (j < hi)
                buffer[k++] = v[j++];
        }
        v.swap(buffer);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Overhang samples

Points lattice_points_in_expolygon(const ExPolygon &region, coord_t spacing, const BoundingBox &lattice_box)
{
    Points out;
    if (spacing <= 0 || !lattice_box.defined)
        return out;
    const Polygons rings = to_polygons(region);
    const BoundingBox rbox = box_of(rings);
    if (!rbox.defined)
        return out;
    const auto first_at_or_above = [&](coord_t v, coord_t origin) {
        const coord_t k = (v - origin) / spacing;
        coord_t c = origin + k * spacing;
        while (c < v)
            c += spacing;
        while (c - spacing >= v)
            c -= spacing;
        return c;
    };
    std::vector<double> xs;
    for (coord_t y = first_at_or_above(rbox.min.y, lattice_box.min.y); y <= rbox.max.y; y += spacing) {
        xs.clear();
        for (const Polygon &ring : rings) {
            const Points &pts = ring.points;
            for (size_t i = 0; i < pts.size(); ++i) {
                const Point &a = pts[i], &b = pts[(i + 1) % pts.size()];
                if ((a.y <= y) == (b.y <= y))
                    continue;
                xs.push_back(double(a.x) + double(b.x - a.x) * double(y - a.y) / double(b.y - a.y));
            }
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            const coord_t x0 = coord_t(std::ceil(xs[i])), x1 = coord_t(std::floor(xs[i + 1]));
            if (x1 < x0)
                continue;
            for (coord_t x = first_at_or_above(x0, lattice_box.min.x); x <= x1; x += spacing)
                out.emplace_back(x, y);
        }
    }
    return out;
}

OverhangSupportField::OverhangSupportField(coord_t radius, const BoundingBox &box, const Polygons &overhang)
    : m_cell_size(radius / 6), m_radius(radius), m_radius_sq(int64_t(radius) * int64_t(radius)), m_box(box)
{
    const BoundingBox lattice_box = box_of(overhang);
    const coord_t h = m_cell_size / 2;
    const ExPolygons regions = expolygons_offset2(expolygons_union(overhang, ClipperLib::pftNonZero), -float(h),
                                                  float(h), ClipperLib::jtMiter, overhang_miter_limit);
    for (const ExPolygon &region : regions) {
        const Points points = lattice_points_in_expolygon(region, m_cell_size, lattice_box);
        const size_t start = m_samples.size();
        m_samples.resize(start + points.size());
        // Distances through a grid of the region's own edges: the same minimum
        // as a walk over every edge, looking only near each point.
        const Polygons rings = to_polygons(region);
        const ContourGrid edges(rings, inflated(box_of(rings)), lightning_grid_cell());
        tbb::parallel_for(tbb::blocked_range<size_t>(0, points.size()), [&](const tbb::blocked_range<size_t> &r) {
            for (size_t k = r.begin(); k < r.end(); ++k)
                m_samples[start + k] =
                    Sample{points[k], int64_t(std::sqrt(squared_distance_to_outlines(points[k], edges)))};
        });
    }
    stable_merge_sort(m_samples, [this](const Sample &a, const Sample &b) {
        const int64_t diff = std::abs(b.boundary_distance - a.boundary_distance);
        if (diff > m_radius)
            return a.boundary_distance < b.boundary_distance;
        return sample_hash(a.location) < sample_hash(b.location);
    });
    m_supported.assign(m_samples.size(), false);
    if (m_samples.empty())
        return;
    BoundingBox sbox;
    for (const Sample &s : m_samples)
        sbox.merge(s.location);
    m_cell_min = this->cell_of(sbox.min);
    m_cell_max = this->cell_of(sbox.max);
    m_grid_width = m_cell_max.x - m_cell_min.x + 1;
    m_grid_height = m_cell_max.y - m_cell_min.y + 1;
    m_cell_sample.assign(size_t(m_grid_width * m_grid_height), std::numeric_limits<size_t>::max());
    m_cell_empty.assign(m_cell_sample.size(), true);
    for (size_t i = 0; i < m_samples.size(); ++i) {
        const Point c = this->cell_of(m_samples[i].location);
        const size_t idx = size_t((c.y - m_cell_min.y) * m_grid_width + (c.x - m_cell_min.x));
        m_cell_sample[idx] = i;
        m_cell_empty[idx] = false;
    }
}

Point OverhangSupportField::cell_of(const Point &p) const
{
    return Point((p.x - m_box.min.x) / m_cell_size, (p.y - m_box.min.y) / m_cell_size);
}

Point OverhangSupportField::cell_corner(int64_t column, int64_t row) const
{
    return Point(m_box.min.x + column * m_cell_size, m_box.min.y + row * m_cell_size);
}

std::optional<size_t> OverhangSupportField::next_unsupported(size_t start) const
{
    for (size_t i = start; i < m_samples.size(); ++i)
        if (!m_supported[i])
            return i;
    return std::nullopt;
}

void OverhangSupportField::mark_supported_by_leaf(const Point &anchor, const Point &leaf)
{
    if (m_cell_sample.empty())
        return;
    const double vx = double(leaf.x - anchor.x), vy = double(leaf.y - anchor.y);
    const double l2 = vx * vx + vy * vy;
    const bool degenerate = anchor == leaf;
    const double r = double(m_radius);
    double ox = 0., oy = 0.;
    if (!degenerate) {
        const double l = std::sqrt(l2);
        ox = -vy * r / l;
        oy = vx * r / l;
    }
    const Point o = Point::new_trunc(ox, oy);
    BoundingBox scan(leaf - Point(m_radius, m_radius), leaf + Point(m_radius, m_radius));
    for (const Point &p : {anchor - o, anchor + o, leaf - o, leaf + o})
        scan.merge(p);
    scan.min.x = std::max(scan.min.x, m_box.min.x);
    scan.min.y = std::max(scan.min.y, m_box.min.y);
    scan.max.x = std::min(scan.max.x, m_box.max.x);
    scan.max.y = std::min(scan.max.y, m_box.max.y);
    if (scan.min.x > scan.max.x || scan.min.y > scan.max.y)
        return;
    const Point first = this->cell_of(scan.min), last = this->cell_of(scan.max);
    for (int64_t row = first.y; row <= last.y; ++row)
        for (int64_t col = first.x; col <= last.x; ++col) {
            const Point c = this->cell_corner(col, row);
            const int64_t cdx = c.x - leaf.x, cdy = c.y - leaf.y;
            if (!degenerate && cdx * cdx + cdy * cdy > m_radius_sq) {
                const double ax = double(c.x - anchor.x), ay = double(c.y - anchor.y);
                const double t = ax * vx + ay * vy;
                const double e = ax * ox + ay * oy;
                if (t >= 0. && t <= l2 && (e < -1. || e > 1.))
                    continue;
            }
            if (col < m_cell_min.x || col > m_cell_max.x || row < m_cell_min.y || row > m_cell_max.y)
                continue;
            const size_t idx = size_t((row - m_cell_min.y) * m_grid_width + (col - m_cell_min.x));
            if (m_cell_empty[idx] || m_cell_sample[idx] == std::numeric_limits<size_t>::max())
                continue;
            const Point &p = m_samples[m_cell_sample[idx]].location;
            const int64_t dx = p.x - leaf.x, dy = p.y - leaf.y;
            if (dx * dx + dy * dy <= m_radius_sq) {
                m_supported[m_cell_sample[idx]] = true;
                m_cell_empty[idx] = true;
            }
        }
}

// ---------------------------------------------------------------------------
// Node grid

Point NodeGrid::cell_of(const Point &p) const
{
    const coord_t s = lightning_grid_cell();
    return Point((p.x - m_origin.x) / s, (p.y - m_origin.y) / s);
}

void NodeGrid::add_node(const NodePtr &node)
{
    const Point c = this->cell_of(node->position());
    m_cells[{c.x, c.y}].emplace_back(node);
}

const std::vector<NodeWeakPtr> *NodeGrid::nodes_in(int64_t cell_x, int64_t cell_y) const
{
    const auto it = m_cells.find({cell_x, cell_y});
    return it == m_cells.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------
// Trees of one layer

AttachTarget TreeLayer::best_attach_target(const Point &p, const Polygons &outlines, const BoundingBox &outlines_box,
                                           const ContourGrid &outline_grid, coord_t supporting_radius,
                                           coord_t threshold, const NodeGrid &node_grid,
                                           const NodePtr &exclude_tree) const
{
    (void)outlines_box;
    const Point closest =
        outline_grid.rows() > 0 ? closest_outline_point(p, outline_grid) : closest_outline_point(p, outlines);
    const int64_t outline_distance = int64_t(p.distance_to(closest));
    AttachTarget result{nullptr, closest};
    if (outline_distance < threshold)
        return result;

    const coord_t cell = lightning_grid_cell();
    const Point lo = node_grid.cell_of(p - Point(outline_distance, outline_distance));
    const Point hi = node_grid.cell_of(p + Point(outline_distance + cell, outline_distance + cell));
    if (lo.x >= hi.x || lo.y >= hi.y)
        return result;
    // The excluded tree's nodes, gathered once rather than searched per candidate.
    std::unordered_set<const Node *> excluded;
    if (exclude_tree)
        exclude_tree->for_each_node([&](const NodePtr &n) { excluded.insert(n.get()); });

    struct Best
    {
        int64_t distance;
        NodePtr node;
        int64_t row, column;
    } shared{outline_distance, nullptr, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()};
    std::mutex lock;
    tbb::parallel_for(
        tbb::blocked_range2d<int64_t>(lo.y, hi.y, 1, lo.x, hi.x, 1), [&](const tbb::blocked_range2d<int64_t> &block) {
            for (int64_t row = block.rows().begin(); row < block.rows().end(); ++row)
                for (int64_t col = block.cols().begin(); col < block.cols().end(); ++col) {
                    const std::vector<NodeWeakPtr> *nodes = node_grid.nodes_in(col, row);
                    if (nodes == nullptr)
                        continue;
                    int64_t best = outline_distance;
                    NodePtr candidate;
                    for (const NodeWeakPtr &weak : *nodes) {
                        NodePtr node = weak.lock();
                        if (!node || excluded.count(node.get()) != 0)
                            continue;
                        const int64_t cost = node->attach_cost(p, supporting_radius);
                        if (cost >= best || segment_blocked_by_outline(p, node->position(), outline_grid))
                            continue;
                        best = cost;
                        candidate = std::move(node);
                    }
                    if (!candidate)
                        continue;
                    const std::lock_guard<std::mutex> guard(lock);
                    if (best < shared.distance ||
                        (best == shared.distance && (row < shared.row || (row == shared.row && col < shared.column)))) {
                        shared = Best{best, candidate, row, col};
                    }
                }
        });
    if (shared.node)
        result = AttachTarget{shared.node, std::nullopt};
    return result;
}

bool TreeLayer::attach(const Point &p, const AttachTarget &target, NodePtr &new_child, NodePtr &new_root)
{
    if (!target.outline_point) {
        new_child = target.node->attach_child(p);
        return false;
    }
    new_root = Node::create(*target.outline_point, *target.outline_point);
    new_child = new_root->attach_child(p);
    tree_roots.push_back(new_root);
    return true;
}

void TreeLayer::generate_new_trees(const Polygons &overhang, const Polygons &outlines, const BoundingBox &outlines_box,
                                   const ContourGrid &outline_grid, coord_t supporting_radius,
                                   coord_t wall_supporting_radius, const CancelCallback &cancel)
{
    OverhangSupportField field(supporting_radius, outlines_box, overhang);
    cancel_point(cancel);
    NodeGrid node_grid(outlines_box.min);
    for (const NodePtr &root : tree_roots)
        root->for_each_node([&](const NodePtr &n) { node_grid.add_node(n); });
    size_t index = 0;
    while (const std::optional<size_t> next = field.next_unsupported(index)) {
        index = *next;
        cancel_point(cancel);
        const Point p = field.samples()[index].location;
        const AttachTarget target = this->best_attach_target(p, outlines, outlines_box, outline_grid, supporting_radius,
                                                             wall_supporting_radius, node_grid, nullptr);
        NodePtr child, root;
        this->attach(p, target, child, root);
        node_grid.add_node(child);
        if (root)
            node_grid.add_node(root);
        field.mark_supported_by_leaf(target.point(), p);
    }
}

void TreeLayer::reconnect_roots(const std::vector<NodePtr> &to_join, const Polygons &outlines,
                                const BoundingBox &outlines_box, const ContourGrid &outline_grid,
                                coord_t supporting_radius, coord_t wall_supporting_radius)
{
    NodeGrid node_grid(outlines_box.min);
    for (const NodePtr &root : tree_roots)
        root->for_each_node([&](const NodePtr &n) { node_grid.add_node(n); });
    const coord_t anchor_search = 2 * outline_grid.cell_size();
    // Where each root sits in tree_roots; only looked up, never iterated.
    std::unordered_map<const Node *, size_t> slot_of;
    for (size_t i = 0; i < tree_roots.size(); ++i)
        slot_of.emplace(tree_roots[i].get(), i);
    const auto replace = [&](size_t slot, const NodePtr &root) {
        slot_of.erase(tree_roots[slot].get());
        tree_roots[slot] = root;
        slot_of[root.get()] = slot;
    };
    for (const NodePtr &old_root : to_join) {
        const auto it = slot_of.find(old_root.get());
        if (it == slot_of.end())
            continue;
        const size_t slot = it->second;
        if (old_root->last_anchor() && *old_root->last_anchor() != old_root->position()) {
            Point hit;
            if (outline_crossing_near_end(old_root->position(), *old_root->last_anchor(), outline_grid, hit,
                                          anchor_search)) {
                const NodePtr anchor = Node::create(hit, hit);
                old_root->attach_child(anchor);
                anchor->rehang(nullptr);
                node_grid.add_node(anchor);
                replace(slot, anchor);
                continue;
            }
        }
        const AttachTarget target =
            this->best_attach_target(old_root->position(), outlines, outlines_box, outline_grid, supporting_radius,
                                     wall_supporting_radius - reconnect_threshold_margin, node_grid, old_root);
        if (target.outline_point) {
            if (*target.outline_point == old_root->position())
                continue;
            const NodePtr new_root = Node::create(*target.outline_point, *target.outline_point);
            const NodePtr nearest = old_root->nearest_in_subtree(*target.outline_point);
            nearest->rehang(new_root);
            new_root->attach_child(nearest);
            node_grid.add_node(new_root);
            replace(slot, new_root);
        } else {
            const NodePtr nearest = old_root->nearest_in_subtree(target.node->position());
            nearest->rehang(target.node);
            target.node->attach_child(nearest);
            slot_of.erase(old_root.get());
            if (slot + 1 != tree_roots.size()) {
                tree_roots[slot] = std::move(tree_roots.back());
                slot_of[tree_roots[slot].get()] = slot;
            }
            tree_roots.pop_back();
        }
    }
}

Polylines TreeLayer::convert_to_lines(const Polygons &limit, coord_t line_overlap) const
{
    if (tree_roots.empty())
        return {};
    Polylines lines;
    for (const NodePtr &root : tree_roots)
        root->emit_polylines(lines, line_overlap);
    return polylines_intersection(lines, limit);
}

// ---------------------------------------------------------------------------
// Generator

GeneratorSettings generator_settings(double line_width_mm, double density_percent, double layer_height_mm)
{
    if (!(line_width_mm > 0.) || !(density_percent > 0.) || !(layer_height_mm > 0.))
        throw InvalidArgument("Setting up lightning infill failed: line width, density and layer height must be "
                              "positive (" +
                              std::to_string(line_width_mm) + ", " + std::to_string(density_percent) + ", " +
                              std::to_string(layer_height_mm) + ")");
    GeneratorSettings s;
    const float width = float(line_width_mm / SCALE_UNIT_MM());
    s.supporting_radius = coord_t(double(int64_t(width)) * 100. / density_percent);
    const coord_t layer = coord_t(layer_height_mm / SCALE_UNIT_MM() * std::tan(M_PI / 4.));
    s.wall_supporting_radius = s.prune_length = s.straightening_distance = layer;
    return s;
}

std::vector<Polygons> overhangs_of_infill(const std::vector<Polygons> &infill_areas, coord_t wall_supporting_radius,
                                          const CancelCallback &cancel)
{
    // Each layer reads only its own area and the one above: layers run in parallel.
    std::vector<Polygons> out(infill_areas.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, infill_areas.size()), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i < r.end(); ++i) {
            cancel_point(cancel);
            const Polygons shrunk = polygons_offset(infill_areas[i], -float(wall_supporting_radius),
                                                    ClipperLib::jtMiter, overhang_miter_limit);
            out[i] = i + 1 < infill_areas.size() ? polygons_difference(shrunk, infill_areas[i + 1]) : shrunk;
        }
    });
    return out;
}

Generator::Generator(std::vector<Polygons> outlines, std::vector<Polygons> overhangs, const GeneratorSettings &settings,
                     const CancelCallback &cancel, size_t first_layer_id)
    : m_settings(settings), m_first_layer_id(first_layer_id), m_outlines(std::move(outlines)),
      m_overhangs(std::move(overhangs))
{
    if (m_outlines.size() != m_overhangs.size())
        throw InvalidArgument("Building lightning trees failed: " + std::to_string(m_outlines.size()) +
                              " outline layers but " + std::to_string(m_overhangs.size()) + " overhang layers");
    if (m_settings.supporting_radius < 6)
        throw InvalidArgument("Building lightning trees failed: supporting radius too small (" +
                              std::to_string(m_settings.supporting_radius) + ")");
    this->generate_trees(cancel);
}

const TreeLayer &Generator::trees_for_layer(size_t layer) const
{
    if (layer >= m_trees.size())
        throw OutOfRange("Reading lightning trees failed: no layer " + std::to_string(layer) + " (" +
                         std::to_string(m_trees.size()) + " layers)");
    return m_trees[layer];
}

const TreeLayer *Generator::trees_for_layer_id(uint64_t layer_id) const
{
    if (layer_id < m_first_layer_id || layer_id - m_first_layer_id >= m_trees.size())
        return nullptr;
    return &m_trees[size_t(layer_id - m_first_layer_id)];
}

void Generator::generate_trees(const CancelCallback &cancel)
{
    const size_t count = m_outlines.size();
    m_trees.assign(count, TreeLayer());
    if (count == 0)
        return;
    const coord_t cell = lightning_grid_cell();
    BoundingBox grid_box = inflated(box_of(m_outlines.back()));
    ContourGrid grid;
    if (grid_box.defined)
        grid.build(m_outlines.back(), grid_box, cell);
    for (size_t i = count; i-- > 0;) {
        cancel_point(cancel);
        const BoundingBox box = box_of(m_outlines[i]);
        TreeLayer &layer = m_trees[i];
        const std::vector<NodePtr> to_join = layer.tree_roots;
        if (box.defined) {
            layer.generate_new_trees(m_overhangs[i], m_outlines[i], box, grid, m_settings.supporting_radius,
                                     m_settings.wall_supporting_radius, cancel);
            layer.reconnect_roots(to_join, m_outlines[i], box, grid, m_settings.supporting_radius,
                                  m_settings.wall_supporting_radius);
        }
        if (i == 0)
            break;
        BoundingBox next_box = inflated(box_of(m_outlines[i - 1]));
        merge_box(next_box, grid_box);
        for (const NodePtr &root : layer.tree_roots) {
            BoundingBox tree_box;
            root->for_each_node([&](const NodePtr &n) { tree_box.merge(n->position()); });
            merge_box(next_box, inflated(tree_box));
        }
        grid_box = next_box;
        if (grid_box.defined)
            grid.build(m_outlines[i - 1], grid_box, cell);
        for (const NodePtr &root : layer.tree_roots)
            root->carry_to_layer_below(m_trees[i - 1].tree_roots, m_outlines[i - 1], grid, m_settings.prune_length,
                                       m_settings.straightening_distance, cell / 2);
    }
}

double lightning_line_width_mm(const PrintRegionConfig &region, const PrintObjectConfig &object,
                               const PrintConfig &print)
{
    double nozzle = 0.;
    for (double d : print.nozzle_diameter.values)
        nozzle = std::max(nozzle, d);
    const auto resolve = [&](const ConfigOptionFloatOrPercent &o) {
        return o.percent ? o.value * nozzle / 100. : o.value;
    };
    double width = resolve(region.sparse_infill_line_width);
    if (width < unset_width_mm)
        width = resolve(object.line_width);
    if (width < unset_width_mm)
        width = double(auto_width_nozzle_factor * float(nozzle));
    return width;
}

std::unique_ptr<Generator> make_generator(const std::vector<const Layer *> &layers, const PrintRegionConfig &region,
                                          const PrintObjectConfig &object, const PrintConfig &print,
                                          const CancelCallback &cancel)
{
    const double width = lightning_line_width_mm(region, object, print);
    const GeneratorSettings settings =
        generator_settings(width, region.sparse_infill_density.value, object.layer_height.value);
    std::vector<Polygons> infill(layers.size());
    for (size_t i = layers.size(); i-- > 0;) {
        cancel_point(cancel);
        ExPolygons areas;
        for (const auto &layer_region : layers[i]->regions())
            for (const Surface &s : layer_region->fill_surfaces)
                if (s.surface_type == SurfaceKind::Internal || s.surface_type == SurfaceKind::InternalVoid)
                    areas.push_back(s.expolygon);
        // Regions do not overlap, but a union keeps the inside test's parity
        // honest should two ever touch.
        infill[i] = areas.size() > 1 ? to_polygons(expolygons_union(areas)) : to_polygons(areas);
    }
    std::vector<Polygons> overhangs = overhangs_of_infill(infill, settings.wall_supporting_radius, cancel);
    const size_t first_id = layers.empty() ? 0 : layers.front()->id();
    return std::make_unique<Generator>(std::move(infill), std::move(overhangs), settings, cancel, first_id);
}

} // namespace Lamvex::FillLightning
