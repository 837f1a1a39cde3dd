#ifndef LAMVEX_CORE_FILL_LIGHTNINGGENERATOR_HPP
#define LAMVEX_CORE_FILL_LIGHTNINGGENERATOR_HPP

// The lightning generator of one print object: from the top layer down it ties
// every point of each layer's overhang (sparse infill not resting on sparse
// infill of the layer above) to the outline or to a nearby tree with straight
// branches, and carries each layer's trees down to the layer below.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/fill/LightningTree.hpp"
#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Polygon.hpp"

namespace Lamvex {

class Layer;
class PrintConfig;
class PrintObjectConfig;
class PrintRegionConfig;

namespace FillLightning {

// Throws (CanceledException) when the print was cancelled; empty: never cancelled.
using CancelCallback = std::function<void()>;

// The samples of one layer's overhang that still wait for a branch, in the
// order the generator serves them (nearest the overhang's edge first).
class OverhangSupportField
{
public:
    struct Sample
    {
        Point location;
        int64_t boundary_distance = 0;
    };

    // @pre radius >= 6; box holds the overhang
    OverhangSupportField(coord_t radius, const BoundingBox &box, const Polygons &overhang);

    // The first sample at or after start that is not yet supported.
    std::optional<size_t> next_unsupported(size_t start) const;
    // Marks the samples within the radius of leaf that the branch from anchor to
    // leaf supports; always the sample at leaf itself.
    void mark_supported_by_leaf(const Point &anchor, const Point &leaf);

    const std::vector<Sample> &samples() const { return m_samples; }
    bool is_supported(size_t i) const { return m_supported[i]; }
    coord_t cell_size() const { return m_cell_size; }

private:
    Point cell_of(const Point &p) const;
    Point cell_corner(int64_t column, int64_t row) const;

    coord_t m_cell_size;
    coord_t m_radius;
    int64_t m_radius_sq;
    std::vector<Sample> m_samples;
    std::vector<bool> m_supported;
    BoundingBox m_box;
    // Dense grid of sample indices in cell coordinates.
    Point m_cell_min, m_cell_max;
    int64_t m_grid_width = 0, m_grid_height = 0;
    std::vector<size_t> m_cell_sample;
    std::vector<bool> m_cell_empty;
};

// Lattice points (pitch `spacing`, aligned to lattice_box.min) inside the
// region, row by row from the bottom, left to right.
// @pre spacing > 0
Points lattice_points_in_expolygon(const ExPolygon &region, coord_t spacing, const BoundingBox &lattice_box);

// The nodes of one layer's trees by 4 mm cell, for the search of a branch target.
class NodeGrid
{
public:
    // @pre origin: the corner the cells are counted from
    explicit NodeGrid(const Point &origin) : m_origin(origin) {}
    void add_node(const NodePtr &node);
    Point cell_of(const Point &p) const;
    // Nodes registered in the cell, in registration order; null when none.
    const std::vector<NodeWeakPtr> *nodes_in(int64_t cell_x, int64_t cell_y) const;

private:
    struct CellHash
    {
        size_t operator()(const std::pair<int64_t, int64_t> &c) const
        {
            return size_t(uint64_t(c.first) * 31u + uint64_t(c.second) + 85529u);
        }
    };
    Point m_origin;
    std::unordered_map<std::pair<int64_t, int64_t>, std::vector<NodeWeakPtr>, CellHash> m_cells;
};

// Where a new branch ends: a tree node, or else a point on the outline.
struct AttachTarget
{
    NodePtr node;
    std::optional<Point> outline_point;
    Point point() const { return node ? node->position() : *outline_point; }
};

// The trees of one layer.
class TreeLayer
{
public:
    std::vector<NodePtr> tree_roots;

    // Ties every overhang sample to the outline or a tree.
    // @pre supporting_radius >= 6
    void generate_new_trees(const Polygons &overhang, const Polygons &outlines, const BoundingBox &outlines_box,
                            const ContourGrid &outline_grid, coord_t supporting_radius, coord_t wall_supporting_radius,
                            const CancelCallback &cancel);
    // The outline point nearest to p, or a tree node that a branch from p may
    // reach at a lower attach cost; threshold: outline points nearer than it win outright.
    AttachTarget best_attach_target(const Point &p, const Polygons &outlines, const BoundingBox &outlines_box,
                                    const ContourGrid &outline_grid, coord_t supporting_radius, coord_t threshold,
                                    const NodeGrid &node_grid, const NodePtr &exclude_tree) const;
    // Adds a leaf at p below the target (a new root at an outline target);
    // true when a new tree was started.
    bool attach(const Point &p, const AttachTarget &target, NodePtr &new_child, NodePtr &new_root);
    // Anchors the trees carried down from the layer above again, so that none floats.
    void reconnect_roots(const std::vector<NodePtr> &to_join, const Polygons &outlines, const BoundingBox &outlines_box,
                         const ContourGrid &outline_grid, coord_t supporting_radius, coord_t wall_supporting_radius);
    // The trees as lines shortened at their joining ends by line_overlap,
    // clipped to limit.
    Polylines convert_to_lines(const Polygons &limit, coord_t line_overlap) const;
};

struct GeneratorSettings
{
    coord_t supporting_radius = 0;      // scaled; how far a branch may reach from a point it holds
    coord_t wall_supporting_radius = 0; // scaled; overhang this close to the outline rests on the walls
    coord_t prune_length = 0;           // scaled; branch ends cut per layer going down
    coord_t straightening_distance = 0; // scaled; most a node moves per layer going down
};

// @pre line_width_mm > 0, density_percent > 0, layer_height_mm > 0 (else InvalidArgument)
GeneratorSettings generator_settings(double line_width_mm, double density_percent, double layer_height_mm);

class Generator
{
public:
    // outlines[i]: layer i's infill area; overhangs[i]: what of it needs holding
    // up. Layer 0 is the bottom; its layer id is first_layer_id (object layers
    // are numbered after the raft's). @pre outlines.size() == overhangs.size()
    // (else InvalidArgument); settings.supporting_radius >= 6 (else InvalidArgument)
    Generator(std::vector<Polygons> outlines, std::vector<Polygons> overhangs, const GeneratorSettings &settings,
              const CancelCallback &cancel, size_t first_layer_id = 0);

    size_t layer_count() const { return m_trees.size(); }
    // @pre layer < layer_count() (else OutOfRange)
    const TreeLayer &trees_for_layer(size_t layer) const;
    // The trees of the layer with this id; null for an id outside the object's layers.
    const TreeLayer *trees_for_layer_id(uint64_t layer_id) const;
    const GeneratorSettings &settings() const { return m_settings; }
    const Polygons &overhang(size_t layer) const { return m_overhangs.at(layer); }

private:
    void generate_trees(const CancelCallback &cancel);

    GeneratorSettings m_settings;
    size_t m_first_layer_id;
    std::vector<Polygons> m_outlines;
    std::vector<Polygons> m_overhangs;
    std::vector<TreeLayer> m_trees;
};

// Overhang of each layer: its infill area shrunk by the wall supporting radius,
// less the infill area of the layer above.
std::vector<Polygons> overhangs_of_infill(const std::vector<Polygons> &infill_areas, coord_t wall_supporting_radius,
                                          const CancelCallback &cancel);

// The sparse-infill line width (mm) the generator spaces its trees for: the
// region's infill width, else the object's line width, else the automatic one.
double lightning_line_width_mm(const PrintRegionConfig &region, const PrintObjectConfig &object,
                               const PrintConfig &print);

// The generator of an object's layers (bottom first) from their sparse and
// void infill surfaces; region: the settings of the region asking for lightning.
// @pre region's sparse_infill_density > 0 (else InvalidArgument)
std::unique_ptr<Generator> make_generator(const std::vector<const Layer *> &layers, const PrintRegionConfig &region,
                                          const PrintObjectConfig &object, const PrintConfig &print,
                                          const CancelCallback &cancel);

} // namespace FillLightning
} // namespace Lamvex

#endif
