#include "core/gcodegen/LayerExtrusions.hpp"

#include <algorithm>
#include <numeric>

#include "core/print/LayerToolPlan.hpp"
#include "core/print/PrintObject.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/Layer.hpp"

namespace Lamvex {

namespace {

constexpr unsigned int any_filament = LayerToolPlan::none;

bool is_soluble(const PrintConfig &config, unsigned int filament)
{
    const std::vector<unsigned char> &soluble = config.filament_soluble.values;
    return filament < soluble.size() && soluble[filament] != 0;
}

// The plan's first filament that is not soluble and differs from `other`, else `fallback`.
unsigned int first_insoluble(const ToolPlanLayer &plan, const PrintConfig &config, unsigned int other,
                             unsigned int fallback)
{
    for (unsigned int f : plan.filaments)
        if (f != other && !is_soluble(config, f))
            return f;
    return fallback;
}

FilamentObjectExtrusions &slot(ExtrusionsByFilament &out, unsigned int filament, size_t entries, size_t entry)
{
    std::vector<FilamentObjectExtrusions> &list = out[filament];
    if (list.empty())
        list.resize(entries);
    return list[entry];
}

// Support and its interface: one filament prints both unless both options name different ones.
void collect_support(ExtrusionsByFilament &out, const ObjectLayerEntry &entry, size_t entries, size_t index,
                     const ToolPlanLayer &plan)
{
    const SupportLayer &support = *entry.support;
    const ExtrusionKind role = support.support_fills.role();
    const bool has_support =
        role == ExtrusionKind::Support || role == ExtrusionKind::SupportTransition || role == ExtrusionKind::Multiple;
    const bool has_interface = role == ExtrusionKind::SupportInterface || role == ExtrusionKind::Multiple;
    const PrintObjectConfig &oc = entry.object->config();
    const PrintConfig &pc = support.print_config();
    unsigned int s = oc.support_filament.value > 0 ? unsigned(oc.support_filament.value - 1) : any_filament;
    unsigned int i =
        oc.support_interface_filament.value > 0 ? unsigned(oc.support_interface_filament.value - 1) : any_filament;
    const unsigned int first = plan.filaments.front();
    if (i == any_filament) {
        const unsigned int d = is_soluble(pc, first) ? first_insoluble(plan, pc, any_filament, first) : first;
        i = d;
        if (s == any_filament)
            s = d;
    } else if (s == any_filament) {
        s = first_insoluble(plan, pc, i, first);
    }
    const bool one_filament = !has_support || s == i;
    FilamentObjectExtrusions &main = slot(out, has_support ? s : i, entries, index);
    main.support = &support.support_fills;
    main.support_role = one_filament ? ExtrusionKind::Multiple : ExtrusionKind::Support;
    if (!one_filament && has_interface) {
        FilamentObjectExtrusions &interface = slot(out, i, entries, index);
        interface.support = &support.support_fills;
        interface.support_role = ExtrusionKind::SupportInterface;
    }
}

bool plan_prints(const ToolPlanLayer &plan, unsigned int filament)
{
    return std::find(plan.filaments.begin(), plan.filaments.end(), filament) != plan.filaments.end();
}

void collect_object_layer(ExtrusionsByFilament &out, const Layer &layer, size_t entries, size_t index,
                          const ToolPlanLayer &plan)
{
    const size_t island_count = layer.sliced_polygons.size();
    const std::vector<size_t> test_order = island_test_order(layer.sliced_polygons, layer.sliced_bboxes);
    const size_t region_count = layer.region_count();
    auto place = [&](unsigned int filament, const ExtrusionEntityCollection &collection, size_t region, bool walls) {
        if (!plan_prints(plan, filament))
            filament = plan.filaments.back();
        FilamentObjectExtrusions &target = slot(out, filament, entries, index);
        if (target.islands.empty())
            target.islands.resize(island_count + 1);
        IslandExtrusions &island =
            target.islands[island_of(layer.sliced_polygons, layer.sliced_bboxes, test_order, collection.first_point())];
        if (island.by_region.empty()) {
            island.by_region.resize(region_count);
            for (size_t r = 0; r < region_count; ++r)
                island.by_region[r].region = &layer.get_region(r)->region().config();
        }
        island.by_region[region].append(walls, collection);
    };
    for (size_t r = 0; r < region_count; ++r) {
        const LayerRegion &region = *layer.get_region(r);
        const PrintRegion &print_region = region.region();
        for (const ExtrusionEntity *e : region.fills.entities) {
            const auto *c = dynamic_cast<const ExtrusionEntityCollection *>(e);
            if (c != nullptr && !c->entities.empty())
                place(plan.filament_for(*c, print_region), *c, r, false);
        }
        for (const ExtrusionEntity *e : region.perimeters.entities) {
            const auto *c = dynamic_cast<const ExtrusionEntityCollection *>(e);
            if (c != nullptr && !c->entities.empty())
                place(plan.wall_filament(print_region), *c, r, true);
        }
    }
}

} // namespace

void IslandRegionEntry::append(bool walls, const ExtrusionEntityCollection &collection)
{
    ExtrusionEntitiesPtr &list = walls ? perimeters : infills;
    if (collection.can_sort())
        list.insert(list.end(), collection.entities.begin(), collection.entities.end());
    else // the lists are only read from; the generator takes them as they come
        list.push_back(const_cast<ExtrusionEntityCollection *>(&collection));
}

std::vector<size_t> island_test_order(const ExPolygons &islands, const std::vector<BoundingBox> &boxes)
{
    std::vector<size_t> by_size(islands.size());
    std::iota(by_size.begin(), by_size.end(), size_t(0));
    auto box_area = [&](size_t i) {
        const BoundingBox &b = i < boxes.size() ? boxes[i] : BoundingBox();
        return b.defined ? double(b.size().x) * double(b.size().y) : 0.;
    };
    std::stable_sort(by_size.begin(), by_size.end(), [&](size_t a, size_t b) { return box_area(a) < box_area(b); });
    return by_size;
}

size_t island_of(const ExPolygons &islands, const std::vector<BoundingBox> &boxes, const std::vector<size_t> &order,
                 const Point &p)
{
    for (size_t i : order) {
        if (i < boxes.size() && boxes[i].defined && !boxes[i].contains(p))
            continue;
        if (islands[i].contains(p, true))
            return i;
    }
    return islands.size();
}

size_t island_of(const ExPolygons &islands, const std::vector<BoundingBox> &boxes, const Point &p)
{
    return island_of(islands, boxes, island_test_order(islands, boxes), p);
}

ExtrusionsByFilament collect_layer_extrusions(const PrintLayer &layer, const ToolPlanLayer &plan)
{
    ExtrusionsByFilament out;
    const size_t entries = layer.entries.size();
    for (size_t i = 0; i < entries; ++i) {
        const ObjectLayerEntry &entry = layer.entries[i];
        if (entry.object == nullptr)
            continue;
        if (entry.support != nullptr && !entry.support->support_fills.empty())
            collect_support(out, entry, entries, i, plan);
        if (entry.layer != nullptr)
            collect_object_layer(out, *entry.layer, entries, i, plan);
    }
    return out;
}

std::vector<unsigned int> layer_filament_order(const ToolPlanLayer &plan, const ExtrusionsByFilament &extrusions,
                                               unsigned int current)
{
    std::vector<unsigned int> order = plan.filaments;
    for (const auto &[filament, list] : extrusions)
        if (!plan_prints(plan, filament))
            order.push_back(filament);
    const auto loaded = std::find(order.begin(), order.end(), current);
    if (current != any_filament && loaded != order.end())
        std::rotate(order.begin(), loaded, order.end());
    return order;
}

std::vector<InstanceToEmit> order_instances(const std::vector<FilamentObjectExtrusions> &per_entry,
                                            const PrintLayer &layer, const std::vector<const PrintInstance *> &order)
{
    std::vector<InstanceToEmit> out;
    for (const PrintInstance *instance : order) {
        for (size_t i = 0; i < per_entry.size() && i < layer.entries.size(); ++i) {
            if (layer.entries[i].object != instance->print_object || per_entry[i].empty())
                continue;
            out.push_back({&per_entry[i], i, instance});
            break;
        }
    }
    return out;
}

} // namespace Lamvex
