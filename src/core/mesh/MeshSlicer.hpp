#ifndef LAMVEX_CORE_MESH_MESHSLICER_HPP
#define LAMVEX_CORE_MESH_MESHSLICER_HPP

// Slicing an indexed mesh by horizontal planes into closed loops or regions.
// Results are in scaled units (millimetres / SCALE_UNIT_MM()); heights are
// millimetres in the frame of the transformed mesh. slice_mesh and
// slice_mesh_ex take the heights in any order (results come back in the
// caller's order); the lower-level functions need them ascending and throw
// InvalidArgument otherwise. A height that is not finite is an InvalidArgument.
//
// Cancellation: a callable that aborts by throwing; it may be called from
// several worker threads at once. An empty callable means no cancellation.

#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"

#include <functional>
#include <vector>

namespace Lamvex {

enum class SegmentKind : int32_t { Crossing = 0, TopEdge = 1, BottomEdge = 2, TopEdgeShared = 3, HorizontalEdge = 4, SlabSide = 5 };

enum SegmentFlags : uint32_t { SegmentChained = 0x200 };

struct SliceSegment
{
    Point       a;
    Point       b;
    int32_t     a_vertex = -1;
    int32_t     b_vertex = -1;
    int32_t     a_edge   = -1;
    int32_t     b_edge   = -1;
    SegmentKind kind     = SegmentKind::Crossing;
    uint32_t    flags    = 0;

    void reverse()
    {
        std::swap(a, b);
        std::swap(a_vertex, b_vertex);
        std::swap(a_edge, b_edge);
    }
};

enum class FacetSliceResult : int32_t { None = 0, Segment = 1, OnPlane = 2 };

using LayerSegments = std::vector<std::vector<SliceSegment>>;
using SliceCancelFn = std::function<void()>;

// One facet against one plane. `v` are the prepared vertices (x, y scaled,
// z in mm) in facet order; `lowest` is the facet-local start of the walk.
FacetSliceResult intersect_facet_with_plane(float z, const Vector3f v[3], const int32_t vertex_ids[3],
                                            const int32_t edge_ids[3], int lowest, SliceSegment &out);
// The same with the vertices within `on_plane_tolerance` (mm) of the plane
// taken as lying on it (the cut uses 0.001); with `horizontal` set, an edge in
// the plane gives a HorizontalEdge oriented by the facet's turn (OnPlane).
FacetSliceResult intersect_facet_with_plane(float z, const Vector3f v[3], const int32_t vertex_ids[3],
                                            const int32_t edge_ids[3], int lowest, float on_plane_tolerance,
                                            bool horizontal, SliceSegment &out);

// The segments of every facet at every height (prepared vertices).
// @pre zs ascending.
LayerSegments collect_layer_segments(const std::vector<Vector3f> &prepared_vertices, const std::vector<Vector3i> &faces,
                                     const std::vector<Vector3i> &edge_ids, const std::vector<float> &zs,
                                     const SliceCancelFn &cancel);

// Links one height's segments into closed loops (segments get the Chained flag).
Polygons segments_to_loops(std::vector<SliceSegment> &segments);
double   signed_area_doubled(const Points &pts);

enum class SliceMeshMode : int32_t { Regular = 0, EvenOdd = 1, Positive = 2, LargestContour = 3 };

struct SliceMeshParams
{
    SliceMeshMode mode                   = SliceMeshMode::Regular;
    uint64_t      mode_below_layer_count = 0;
    SliceMeshMode mode_below             = SliceMeshMode::Regular;
    Affine3d      transformation         = Affine3d::Identity();
};

struct SliceMeshExParams : SliceMeshParams
{
    float  closing_radius = 0.f;
    float  extra_offset   = 0.f;
    double resolution     = 0.;
};

bool is_identity_transformation(const Affine3d &t);
std::vector<Vector3f> transform_vertices_for_slicing(const indexed_triangle_set &its, const Affine3d &t);

// ---- layer heights -------------------------------------------------------------

// Thinnest layer the slicer accepts (mm). Thinner ones only come from typing
// errors, and their layer lists would fill the memory.
constexpr double min_layer_height_mm = 0.01;
// Most layers of one object: a 10 m tall object at the thinnest layers.
constexpr size_t max_layer_count = 1000000;

// The middle of every layer of `layer_height` mm from z_min up to z_max:
// z_min + (k + 1/2) * layer_height while below z_max. The layer count is
// checked before anything is allocated.
// @pre layer_height is finite and at least min_layer_height_mm, z_min and
// z_max are finite (else InvalidArgument).
// Throws RuntimeError when the object needs more than max_layer_count layers.
std::vector<double> layer_mid_heights(double z_min, double z_max, double layer_height);

std::vector<Polygons>   slice_mesh(const indexed_triangle_set &its, const std::vector<float> &zs,
                                   const SliceMeshParams &params, const SliceCancelFn &cancel = {});
Polygons                slice_mesh(const indexed_triangle_set &its, float z, const SliceMeshParams &params);
std::vector<ExPolygons> slice_mesh_ex(const indexed_triangle_set &its, const std::vector<float> &zs,
                                      const SliceMeshExParams &params, const SliceCancelFn &cancel = {});
// Default parameters, no cancellation.
std::vector<ExPolygons> slice_mesh_ex(const indexed_triangle_set &its, const std::vector<double> &zs);

// ---- slabs and projection ------------------------------------------------------

enum class FacetOrientation : uint8_t { Up = 0, Down = 1, Vertical = 2, Degenerate = 3 };

struct VerticalFacet
{
    Vector3f centroid;
    Vector3f normal;
};

// Outlines of the up-facing (top) and down-facing (bottom) surfaces between
// consecutive heights (@pre ascending), projected on XY. Absent outputs are not computed; the
// vertical facets are appended to.
void slice_mesh_slabs(const indexed_triangle_set &its, const std::vector<float> &zs, const Affine3d &trafo,
                      std::vector<Polygons> *out_top, std::vector<Polygons> *out_bottom,
                      std::vector<VerticalFacet> *vertical_facets, const SliceCancelFn &cancel = {});
// The outline of the whole mesh seen from above.
Polygons project_mesh(const indexed_triangle_set &its, const Affine3d &trafo, const SliceCancelFn &cancel = {});
void     project_mesh(const indexed_triangle_set &its, const Affine3d &trafo, Polygons *out_top, Polygons *out_bottom,
                      const SliceCancelFn &cancel = {});
// project_mesh united into regions (non-zero rule).
ExPolygons horizontal_projection(const indexed_triangle_set &its);

} // namespace Lamvex

#endif
