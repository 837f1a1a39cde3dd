#include "core/mesh/MeshOuterFacets.hpp"

#include <cmath>
#include <utility>

#include "core/mesh/MeshSpatialIndex.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

// The rays start this far outside the meshes' box (mm).
constexpr double ray_box_margin_mm = 2.;
// Above this many rays per side the step is refused: the caller asked for a
// grid finer than any print needs.
constexpr double max_rays_per_side = 1e8;

} // namespace

void mark_outer_facets(const std::vector<indexed_triangle_set *> &meshes, const std::vector<Affine3d> &placements,
                       double grid_step)
{
    if (meshes.size() != placements.size())
        throw InvalidArgument("Marking outer facets failed: one placement per mesh is needed (" +
                              std::to_string(meshes.size()) + " meshes, " + std::to_string(placements.size()) +
                              " placements)");
    if (!(grid_step > 0.))
        throw InvalidArgument("Marking outer facets failed: the grid step must be positive (" +
                              std::to_string(grid_step) + ")");

    // One merged mesh; each merged face remembers its mesh and its face there.
    indexed_triangle_set merged;
    std::vector<std::pair<size_t, size_t>> origin;
    for (size_t m = 0; m < meshes.size(); ++m) {
        const indexed_triangle_set &its = *meshes[m];
        const int base = int(merged.vertices.size());
        for (const Vector3f &v : its.vertices)
            merged.vertices.push_back((placements[m] * v.cast<double>()).cast<float>());
        for (size_t f = 0; f < its.indices.size(); ++f) {
            merged.indices.push_back(its.indices[f] + Vector3i(base, base, base));
            origin.emplace_back(m, f);
        }
    }
    for (indexed_triangle_set *its : meshes)
        its->properties.resize(its->indices.size());
    if (merged.indices.empty())
        return;

    Vector3d lo = merged.vertices.front().cast<double>(), hi = lo;
    for (const Vector3f &v : merged.vertices) {
        lo = lo.cwiseMin(v.cast<double>());
        hi = hi.cwiseMax(v.cast<double>());
    }
    lo -= Vector3d::Constant(ray_box_margin_mm);
    hi += Vector3d::Constant(ray_box_margin_mm);
    const Vector3d size = hi - lo;
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        if (size[u] / grid_step * size[v] / grid_step > max_rays_per_side)
            throw InvalidArgument("Marking outer facets failed: the grid step is too fine for the meshes (" +
                                  std::to_string(grid_step) + " mm)");
    }

    const MeshSpatialIndex index(merged);
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (const double sign : {1., -1.}) {
            Vector3d direction = Vector3d::Zero();
            direction[axis] = sign;
            for (double a = lo[u]; a <= hi[u]; a += grid_step)
                for (double b = lo[v]; b <= hi[v]; b += grid_step) {
                    Vector3d source;
                    source[axis] = sign > 0. ? lo[axis] : hi[axis];
                    source[u] = a;
                    source[v] = b;
                    const MeshHit hit = index.cast_ray(source, direction);
                    if (!hit.is_hit())
                        continue;
                    const auto [mesh, face] = origin[size_t(hit.face)];
                    meshes[mesh]->properties[face].type = outer_facet_property;
                }
        }
    }
}

} // namespace Lamvex
