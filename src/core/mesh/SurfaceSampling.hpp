#ifndef LAMVEX_CORE_MESH_SURFACESAMPLING_HPP
#define LAMVEX_CORE_MESH_SURFACESAMPLING_HPP

// Random points spread evenly over the surface of a triangle set: each unit of
// area is equally likely. The draws come from a generator with a fixed seed,
// made before any parallel work, so the samples are the same on every run and
// for any number of worker threads.

#include "core/mesh/IndexedTriangleSet.hpp"

#include <cstddef>
#include <vector>

namespace Lamvex {

struct SurfaceSamples
{
    // Sum of the face areas (single-precision running sum).
    float total_area = 0.f;
    // Sample k is entry k of each list.
    std::vector<Vector3f> positions;
    // Unit normal of the face the sample lies on (zero for a degenerate face).
    std::vector<Vector3f> normals;
    std::vector<size_t> triangle_indices;
};

// `sample_count` samples on the faces of `its`. Faces whose area is zero or not
// finite are never chosen; a set without area gets no samples (the lists stay
// empty).
// @pre its.indices_valid(), else throws InvalidArgument.
SurfaceSamples sample_surface_uniformly(size_t sample_count, const indexed_triangle_set &its);

} // namespace Lamvex

#endif
