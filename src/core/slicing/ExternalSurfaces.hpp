#ifndef LAMVEX_CORE_SLICING_EXTERNALSURFACES_HPP
#define LAMVEX_CORE_SLICING_EXTERNALSURFACES_HPP

// The steps of LayerRegion::expand_external_surfaces, for it and for tests.

#include <optional>
#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Line.hpp"
#include "core/slicing/RegionExpansion.hpp"
#include "core/slicing/Surface.hpp"

namespace Lamvex {

// Regions surfaces may grow into.
struct ExpansionArea
{
    ExPolygons regions; // trimmed by every growth that reached them
    ExpansionParams params;
    bool reached = false;
};

// Grows the surfaces of `kind` into the areas, closes the result by
// `closing_radius` and takes it out of the reached areas. `bridge_angle` (radians, -1 unset) goes to every result.
Surfaces expand_and_merge_surfaces(Surfaces &surfaces, SurfaceKind kind, std::vector<ExpansionArea> &areas,
                                   float closing_radius, double bridge_angle);

// The same for BottomBridge surfaces, which are merged when their growths
// overlap and get the direction of their free (unanchored) edges.
Surfaces expand_bridges_with_directions(Surfaces &surfaces, std::vector<ExpansionArea> &areas, float closing_radius);

// Unit direction along the free edges that dominate by length; without
// edges, along the axis of least spread of the outline.
Vector2d free_edge_direction(const Lines &free_edges, const Polygons &outline);

} // namespace Lamvex

#endif
