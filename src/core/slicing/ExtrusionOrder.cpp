#include "core/slicing/ExtrusionOrder.hpp"

#include <algorithm>

namespace Lamvex {

ChainOrder order_extrusion_paths(const ExtrusionPaths &paths, const Point *start_point)
{
    return chain_by_end_points(
        paths.size(), [&paths](size_t i) { return paths[i].first_point(); },
        [&paths](size_t i) { return paths[i].last_point(); }, [](size_t) { return true; }, start_point);
}

void reorder_extrusion_paths(ExtrusionPaths &paths, const Point *start_point)
{
    const ChainOrder order = order_extrusion_paths(paths, start_point);
    ExtrusionPaths out;
    out.reserve(paths.size());
    for (const auto &[idx, reversed] : order) {
        out.push_back(std::move(paths[idx]));
        if (reversed)
            out.back().reverse();
    }
    paths = std::move(out);
}

ChainOrder order_extrusion_entities(const ExtrusionEntitiesPtr &entities, const Point *start_point)
{
    ChainOrder order = chain_by_end_points(
        entities.size(), [&entities](size_t i) { return entities[i]->first_point(); },
        [&entities](size_t i) { return entities[i]->last_point(); },
        [&entities](size_t i) { return entities[i]->is_loop() || entities[i]->can_reverse(); }, start_point);
    for (auto &entry : order)
        if (entities[entry.first]->is_loop())
            entry.second = false;
    return order;
}

void reorder_extrusion_entities(ExtrusionEntitiesPtr &entities, const Point *start_point)
{
    entities.erase(std::remove_if(entities.begin(), entities.end(),
                                  [](const ExtrusionEntity *e) { return e == nullptr || !has_extrusions(*e); }),
                   entities.end());
    const ChainOrder order = order_extrusion_entities(entities, start_point);
    ExtrusionEntitiesPtr out;
    out.reserve(entities.size());
    for (const auto &[idx, reversed] : order) {
        out.push_back(entities[idx]);
        if (reversed)
            out.back()->reverse();
    }
    entities = std::move(out);
}

} // namespace Lamvex
