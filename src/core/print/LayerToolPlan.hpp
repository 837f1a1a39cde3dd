#ifndef LAMVEX_CORE_PRINT_LAYERTOOLPLAN_HPP
#define LAMVEX_CORE_PRINT_LAYERTOOLPLAN_HPP

// Which filaments print on every print height of a print (or of one object
// printed on its own), in which order, and where the skirt goes. The G-code
// generator walks it layer by layer.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/model/Model.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/Layer.hpp"

namespace Lamvex {

class Print;
class PrintObject;
class PrintConfig;

// Purge volumes between filaments: row = filament printed before, column =
// filament printed after (0-based). Indices outside the matrix read 0.
class FlushMatrix
{
public:
    FlushMatrix() = default;
    // Row-major entries; the side is the integer square root of their count.
    explicit FlushMatrix(const std::vector<double> &entries);
    // Every change between two filaments costs the same volume.
    FlushMatrix(size_t size, double volume);

    size_t size() const { return m_size; }
    float at(size_t from, size_t to) const;

private:
    size_t m_size = 0;
    std::vector<float> m_volumes;
};

// One ordering problem: the set of a layer's filaments (ids below 128) and
// the filament loaded when the layer starts (-1 for none).
struct FilamentSetKey
{
    uint64_t low = 0;
    uint64_t high = 0;
    int current = -1;

    bool operator<(const FilamentSetKey &other) const;
    bool operator==(const FilamentSetKey &other) const;
};

// A user-fixed filament order over a range of plan layers (1-based, inclusive).
struct LayerSequence
{
    int first_layer = 0;
    int last_layer = 0;
    // 1-based filament numbers in print order.
    std::vector<int> filaments;
};

// Cuts the flat option list into `count` equal groups of (first layer, last
// layer, filaments...). Malformed input (a count not above 0, groups shorter
// than a layer range, ranges or filament numbers below 1) gives no records or
// drops the broken group.
std::vector<LayerSequence> parse_layer_sequences(const std::vector<int> &list, int count);

// Heights closer than this are one plan layer (mm).
constexpr double tool_plan_height_tolerance = 1e-4;

struct ToolPlanLayer
{
    explicit ToolPlanLayer(double z) : print_z(z) {}

    double print_z;
    bool has_object = false;
    bool has_support = false;
    // 0-based filaments in print order once the plan is finished.
    std::vector<unsigned int> filaments;
    int layer_index = 0;
    unsigned int object_layer_count = 0;
    double layer_height = 0.;
    bool has_skirt = false;
    bool has_wipe_tower = false;
    // The plate's custom G-code event written before this layer (a pause, a colour change, a custom
    // block): its place in the plan's copy of the plate's list, -1 for none (LayerToolPlan::custom_gcode).
    int custom_gcode_index = -1;

    // 0-based filaments that print a region's walls and infill on this layer.
    unsigned int wall_filament(const PrintRegion &region) const;
    unsigned int sparse_infill_filament(const PrintRegion &region) const;
    unsigned int solid_infill_filament(const PrintRegion &region) const;
    // The filament printing a wall or infill collection of the region.
    unsigned int filament_for(const ExtrusionEntityCollection &collection, const PrintRegion &region) const;
    bool is_filament_order(unsigned int a, unsigned int b) const;
};

class LayerToolPlan
{
public:
    static constexpr unsigned int none = ~0u;

    LayerToolPlan() = default;
    // Whole print; first_filament is 0-based or `none` to let the plan choose.
    LayerToolPlan(const Print &print, unsigned int first_filament);
    // One object printed on its own.
    LayerToolPlan(const PrintObject &object, unsigned int first_filament);

    bool empty() const { return m_layers.empty(); }
    const std::vector<ToolPlanLayer> &layers() const { return m_layers; }
    std::vector<ToolPlanLayer> &layers() { return m_layers; }
    unsigned int first_filament() const { return m_first_filament; }
    unsigned int last_filament() const { return m_last_filament; }
    const std::vector<unsigned int> &all_filaments() const { return m_all_filaments; }

    // The plan layer of a height the plan was built from (the nearest within
    // the tolerance; ties go to the lower layer). Heights above the top layer
    // answer the top layer. @pre !empty()
    const ToolPlanLayer &layer_at(double print_z) const;
    ToolPlanLayer &layer_at(double print_z);
    // The filaments of the layer at a height, empty past the plan.
    const ToolPlanLayer *tools_for_layer(double print_z) const;

    // Attaches the current plate's custom G-code events to the layers they come before: each event to the
    // layer whose span (from the midpoint with the layer below) holds its height. Colour changes only where
    // the printer and the plate agree on how extruders are addressed and the filament still prints above.
    void attach_custom_gcodes(const Print &print);
    // The event attached to a layer of this plan, null for none.
    const CustomGCodeItem *custom_gcode(const ToolPlanLayer &layer) const;

    // Filament ids not below this cannot be keyed and are solved every time.
    static constexpr unsigned int max_keyed_filaments = 128;
    // Above this many filaments (start included) the exact search over
    // subsets is too large and a greedy order improved by 2-opt is used.
    static constexpr size_t max_exact_order_size = 10;

    // The order of `filaments` with the least summed flush volume. It begins
    // with `start` when the list holds it; a start not in the list is taken as
    // loaded before the layer and is not part of the result. A list holding a
    // filament outside the matrix comes back unchanged.
    // @pre filaments holds no duplicates
    static std::vector<unsigned int> cheapest_order(const FlushMatrix &matrix, std::vector<unsigned int> filaments,
                                                    std::optional<unsigned int> start);
    // @pre every filament < max_keyed_filaments
    static FilamentSetKey filament_set_key(const std::vector<unsigned int> &filaments,
                                           std::optional<unsigned int> current);
    // Stable sort by first occurrence in the 1-based `sequence`; filaments it
    // does not name go last in their previous order. A sequence shorter than
    // the list leaves it alone.
    static void apply_first_layer_sequence(const std::vector<int> &sequence, std::vector<unsigned int> &filaments);
    // The first-layer filament order by island size (0-based wall filaments): the filament whose smallest
    // first-layer island is largest prints first, so that small islands come last. Empty when no layer
    // qualifies.
    static std::vector<unsigned int> first_layer_order(const Print &print);
    static std::vector<unsigned int> first_layer_order(const PrintObject &object);

    // Orders every layer: each starts with the filament the layer below ended
    // with (the first with `first_filament`, or `none` to keep its first);
    // with a configuration the first layer follows "first_layer_print_sequence"
    // and the others are ordered by minimise_flush.
    void chain_layers(unsigned int first_filament, const PrintConfig *config);
    // The same from a first-layer order (0-based): the first layer takes the
    // order's filaments in that order, then its others; an empty order does nothing.
    void chain_layers(const std::vector<unsigned int> &first_layer, const PrintConfig *config);
    // Orders every layer above the first for the least flush volume, unless a
    // layer sequence record of the configuration fixes the order.
    void minimise_flush(const PrintConfig &config);
    // Orders every layer above the first for the least flush volume.
    void minimise_flush(const FlushMatrix &matrix, const std::vector<LayerSequence> &sequences);
    size_t order_cache_size() const { return m_order_cache.size(); }

    // Merges sorted heights into plan layers (groups within the tolerance of
    // their first height, placed at the mean of first and last).
    void build_layers(std::vector<double> heights);

private:
    void collect_object_filaments(const PrintObject &object);
    void compute_statistics();
    void plan_skirt_layers(double max_layer_height);
    size_t index_at(double print_z) const;

    std::vector<ToolPlanLayer> m_layers;
    CustomGCodeInfo m_custom_gcodes; // what the layers' custom_gcode point into
    unsigned int m_first_filament = none;
    unsigned int m_last_filament = none;
    std::vector<unsigned int> m_all_filaments;
    // Solved orders, one byte per filament, kept for the life of the plan.
    std::map<FilamentSetKey, std::vector<uint8_t>> m_order_cache;
};

} // namespace Lamvex

#endif
