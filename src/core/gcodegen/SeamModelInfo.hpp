#ifndef LAMVEX_CORE_GCODEGEN_SEAMMODELINFO_HPP
#define LAMVEX_CORE_GCODEGEN_SEAMMODELINFO_HPP

// Working data of the seam placer for one object while its seams are set up:
// visibility samples over the object's surface and the painted enforcer and
// blocker meshes.

#include <memory>
#include <vector>

#include "core/gcodegen/SeamPlacer.hpp"
#include "core/geometry/AABBTree.hpp"
#include "core/geometry/IndexKdTree.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"
#include "core/mesh/SurfaceSampling.hpp"

namespace Lamvex::seam_detail {

struct SamplePosition
{
    const std::vector<Vector3f> *points;
    Vector3f operator()(size_t i) const { return (*points)[i]; }
};

struct SeamModelInfo
{
    SurfaceSamples samples;
    std::vector<float> sample_visibility;
    std::unique_ptr<IndexKdTree<SamplePosition>> sample_tree;
    float sample_radius = 0.f; // mm

    indexed_triangle_set enforcer_mesh;
    indexed_triangle_set blocker_mesh;
    AabbTree enforcer_tree;
    AabbTree blocker_tree;
};

// The seam painting of the object's parts as enforcer and blocker meshes in
// the coordinates of its slices, with their search trees.
void build_enforcer_blocker_trees(const SeamObjectInput &object, SeamModelInfo &info);
void compute_occlusion(const SeamObjectInput &object, SeamPosition mode, const std::function<void()> &throw_if_canceled,
                       SeamModelInfo &info);
std::vector<float> raycast_visibility(const AabbTree &tree, const indexed_triangle_set &mesh,
                                      const SurfaceSamples &samples, size_t negative_volumes_start, SeamPosition mode);
float candidate_visibility(const SeamModelInfo &info, const Vector3f &position);
void calculate_candidates_visibility(const SeamModelInfo &info, ObjectSeamData &data);
// True when a triangle of the tree lies strictly closer than sqrt(radius2).
bool any_triangle_within(const indexed_triangle_set &mesh, const AabbTree &tree, const Vector3f &point, float radius2);

} // namespace Lamvex::seam_detail

#endif
