#ifndef LAMVEX_CORE_MESH_MESHCUT_HPP
#define LAMVEX_CORE_MESH_MESHCUT_HPP

// Cutting a mesh by the plane z = height into an upper and a lower mesh,
// optionally closing each opening with a flat cap.

#include "core/mesh/IndexedTriangleSet.hpp"
#include "core/mesh/MeshSlicer.hpp"

#include <map>
#include <vector>

namespace Lamvex {

// Each present output is overwritten; with both absent nothing happens.
// Vertices within 0.001 mm of the plane count as lying on it.
void cut_mesh(const indexed_triangle_set &mesh, float height, indexed_triangle_set *upper, indexed_triangle_set *lower,
              bool triangulate_caps = true);

// The cap outline of one side as regions with holes.
ExPolygons make_cap_regions(const std::vector<SliceSegment> &segments);

} // namespace Lamvex

#endif
