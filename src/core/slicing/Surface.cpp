#include "core/slicing/Surface.hpp"

#include <algorithm>
#include <iterator>

namespace Lamvex {

void append_surfaces_of_kind(Surfaces &target, ExPolygons &&regions, SurfaceKind kind)
{
    target.reserve(target.size() + regions.size());
    for (ExPolygon &r : regions)
        target.emplace_back(kind, std::move(r));
    regions.clear();
}

void append_surfaces_like(Surfaces &target, ExPolygons &&regions, const Surface &like)
{
    // `like` may be an element of `target`: copy it before the list grows.
    const Surface templ(like, ExPolygon());
    target.reserve(target.size() + regions.size());
    for (ExPolygon &r : regions)
        target.emplace_back(templ, std::move(r));
    regions.clear();
}

void append_surfaces(Surfaces &target, Surfaces &&source)
{
    if (&target == &source)
        return;
    if (target.empty()) {
        target = std::move(source);
    } else {
        target.reserve(target.size() + source.size());
        std::move(source.begin(), source.end(), std::back_inserter(target));
    }
    source.clear();
}

ExPolygons take_surface_regions(Surfaces &surfaces, const SurfaceKindSet &kinds, double &thickness)
{
    ExPolygons out;
    for (Surface &s : surfaces)
        if (kinds.contains(s.surface_type)) {
            out.push_back(std::move(s.expolygon));
            s.expolygon = ExPolygon();
            thickness = s.thickness;
        }
    return out;
}

void remove_surface_kinds(Surfaces &surfaces, const SurfaceKindSet &kinds)
{
    if (kinds.empty())
        return;
    surfaces.erase(std::remove_if(surfaces.begin(), surfaces.end(),
                                  [&kinds](const Surface &s) { return kinds.contains(s.surface_type); }),
                   surfaces.end());
}

} // namespace Lamvex
