#ifndef LAMVEX_CORE_GCODEGEN_LAYEREXTRUSIONS_HPP
#define LAMVEX_CORE_GCODEGEN_LAYEREXTRUSIONS_HPP

// The extrusions of one print height sorted for writing: by filament, then by
// layer entry (object), then by island and region, so that each island is
// finished (walls, infill, ironing) before the nozzle moves to the next one.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "core/gcodegen/GCodeExport.hpp"
#include "core/gcodegen/GCodeGenerator.hpp"
#include "core/printconfig/ExtrusionRole.hpp"

namespace Lamvex {

class ExtrusionEntityCollection;
struct PrintInstance;
struct ToolPlanLayer;

// The walls and infill of one island, one entry per region of its layer
// (indexed like the layer's regions).
struct IslandExtrusions
{
    std::vector<IslandRegionEntry> by_region;
};

// What one filament prints of one layer entry.
struct FilamentObjectExtrusions
{
    const ExtrusionEntityCollection *support = nullptr; // the support layer's fills, not owned
    ExtrusionKind support_role = ExtrusionKind::Multiple;
    // One per island of the entry's layer, plus a last one for what lies in no island.
    std::vector<IslandExtrusions> islands;

    bool empty() const { return support == nullptr && islands.empty(); }
};

// Filament (0-based) -> one element per layer entry of the height.
using ExtrusionsByFilament = std::map<unsigned int, std::vector<FilamentObjectExtrusions>>;

// Sorts the extrusions of `layer` by the filaments `plan` gives them. A
// collection belongs to the smallest island (by bounding box) that holds its
// first point; gap fill travels with the infill, where the fill step put it.
// @pre plan.filaments is not empty
ExtrusionsByFilament collect_layer_extrusions(const PrintLayer &layer, const ToolPlanLayer &plan);

// The island of a layer holding `p`: the smallest by bounding box whose outline
// holds it (border included), else `islands.size()`.
size_t island_of(const ExPolygons &islands, const std::vector<BoundingBox> &boxes, const Point &p);
// The same with the islands' test order (smallest box first) taken once per layer.
std::vector<size_t> island_test_order(const ExPolygons &islands, const std::vector<BoundingBox> &boxes);
size_t island_of(const ExPolygons &islands, const std::vector<BoundingBox> &boxes, const std::vector<size_t> &order,
                 const Point &p);

// The plan's filaments, then those of `extrusions` the plan lacks (ascending),
// turned to start with `current` when it prints here (none: LayerToolPlan::none).
std::vector<unsigned int> layer_filament_order(const ToolPlanLayer &plan, const ExtrusionsByFilament &extrusions,
                                               unsigned int current);

// One instance to write for a filament.
struct InstanceToEmit
{
    const FilamentObjectExtrusions *extrusions = nullptr;
    size_t entry_index = 0;
    const PrintInstance *instance = nullptr;
};

// The instances of `order` whose object has extrusions in `per_entry`, in the
// order's sequence (an object with several instances once per instance).
// @pre per_entry.size() == layer.entries.size()
std::vector<InstanceToEmit> order_instances(const std::vector<FilamentObjectExtrusions> &per_entry,
                                            const PrintLayer &layer, const std::vector<const PrintInstance *> &order);

} // namespace Lamvex

#endif
