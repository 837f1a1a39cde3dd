#include "core/print/PrintQueries.hpp"

#include <algorithm>

#include "core/clipping/ClipperUtils.hpp"
#include "core/slicing/ExtrusionEntity.hpp"

namespace Lamvex {

std::vector<unsigned int> order_filaments_for_layer(std::vector<unsigned int> filaments, int current, int keep_for_next)
{
    filaments.erase(std::unique(filaments.begin(), filaments.end()), filaments.end());
    if (filaments.empty())
        return filaments;
    if (current >= 0) {
        const auto it = std::find(filaments.begin(), filaments.end(), unsigned(current));
        if (it != filaments.end())
            std::rotate(filaments.begin(), it, filaments.end());
    }
    if (keep_for_next >= 0 && filaments.size() >= 2 && filaments.front() != unsigned(keep_for_next)) {
        const auto it = std::find(filaments.begin() + 1, filaments.end(), unsigned(keep_for_next));
        if (it != filaments.end())
            std::rotate(it, it + 1, filaments.end());
    }
    return filaments;
}

namespace {

bool polyline_crosses(const Polyline &line, const ExPolygons &regions)
{
    const Polylines pieces = polylines_intersection(Polylines{line}, regions);
    return std::any_of(pieces.begin(), pieces.end(), [](const Polyline &p) { return p.points.size() >= 2; });
}

bool paths_cross(const ExtrusionPaths &paths, const ExPolygons &regions)
{
    return std::any_of(paths.begin(), paths.end(),
                       [&regions](const ExtrusionPath &p) { return polyline_crosses(p.polyline, regions); });
}

} // namespace

bool collection_crosses_regions(const ExtrusionEntityCollection &collection, const ExPolygons &regions)
{
    if (collection.entities.empty() || regions.empty())
        return false;
    const ExtrusionEntityCollection flat = collection.flatten();
    for (const ExtrusionEntity *entity : flat.entities) {
        if (const auto *path = dynamic_cast<const ExtrusionPath *>(entity)) {
            if (polyline_crosses(path->polyline, regions))
                return true;
        } else if (const auto *multipath = dynamic_cast<const ExtrusionMultiPath *>(entity)) {
            if (paths_cross(multipath->paths, regions))
                return true;
        } else if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(entity)) {
            if (paths_cross(loop->paths, regions))
                return true;
        }
    }
    return false;
}

} // namespace Lamvex
