#ifndef LAMVEX_CORE_MESH_MESHOUTERFACETS_HPP
#define LAMVEX_CORE_MESH_MESHOUTERFACETS_HPP

// Facets seen from outside a set of placed meshes: the faces a part shows to
// the world once the parts are put back together.

#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"

namespace Lamvex {

// The face property type that marks a facet reachable from outside.
constexpr int32_t outer_facet_property = 3;

// Casts axis-parallel rays every `grid_step` (mm) from the six sides of the
// box of all meshes (placed by their matrices, grown by 2 mm) and marks the
// nearest facet each ray hits: that facet's property type becomes
// outer_facet_property in its own mesh (the property list is first given one
// entry per facet). Facets hidden inside the union are left as they are.
// @pre meshes.size() == placements.size(), grid_step > 0, no mesh pointer null
void mark_outer_facets(const std::vector<indexed_triangle_set *> &meshes, const std::vector<Affine3d> &placements,
                       double grid_step);

} // namespace Lamvex

#endif
