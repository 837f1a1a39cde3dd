#ifndef LAMVEX_CORE_PRINT_LAYERTOOLPLAN_HPP
#define LAMVEX_CORE_PRINT_LAYERTOOLPLAN_HPP

// Which filaments print on every print height of a print (or of one object
// printed on its own), in which order, and where the skirt goes. The G-code
// generator walks it layer by layer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/Layer.hpp"

namespace Lamvex {

class Print;
class PrintObject;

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

    // Merges sorted heights into plan layers (groups within the tolerance of
    // their first height, placed at the mean of first and last).
    void build_layers(std::vector<double> heights);

private:
    void collect_object_filaments(const PrintObject &object);
    void chain_layers(unsigned int first_filament);
    void compute_statistics();
    void plan_skirt_layers(double max_layer_height);
    size_t index_at(double print_z) const;

    std::vector<ToolPlanLayer> m_layers;
    unsigned int m_first_filament = none;
    unsigned int m_last_filament = none;
    std::vector<unsigned int> m_all_filaments;
};

} // namespace Lamvex

#endif
