#ifndef LAMVEX_CORE_MESH_MESHTOPOLOGY_HPP
#define LAMVEX_CORE_MESH_MESHTOPOLOGY_HPP

// Face adjacency of an indexed mesh: the faces using each vertex, the face
// across each edge, shared edge ids, and connected patches.
//
// Faces whose indices fall outside the vertex list take part in nothing
// (their neighbour slots stay -1), so a malformed mesh cannot make these
// functions write outside their tables.

#include "core/mesh/IndexedTriangleSet.hpp"

#include <functional>
#include <vector>

namespace Lamvex {

// For every vertex, the faces that use it, in ascending order (a face naming
// a vertex twice is listed twice).
struct VertexFaceMap
{
    std::vector<size_t> offsets; // vertex count + 1 entries
    std::vector<size_t> faces;   // 3 x face count entries at most

    explicit VertexFaceMap(const indexed_triangle_set &its);
    size_t begin(size_t v) const { return offsets[v]; }
    size_t end(size_t v) const { return offsets[v + 1]; }
};

// Slot j: the face across edge j (from vertex j to vertex j + 1), or -1.
// Faces are linked only across an edge they run in opposite directions.
std::vector<Vector3i> its_face_neighbors(const indexed_triangle_set &its);
// Same result, computed on the task pool. Deterministic also where more than
// two faces meet at an edge: such edges are resolved in face order afterwards.
std::vector<Vector3i> its_face_neighbors_parallel(const indexed_triangle_set &its);

struct FaceEdgeRecord
{
    int32_t lo;
    int32_t hi;
    int32_t face_index;
    int32_t signed_edge;
};

// An empty cancel callable means no cancellation; a callable aborts by throwing.
using MeshCancelFn = std::function<void()>;

std::vector<FaceEdgeRecord> build_face_edge_records(const indexed_triangle_set &its);
std::vector<FaceEdgeRecord> build_face_edge_records(const indexed_triangle_set &its, const std::vector<bool> &face_mask);
std::vector<FaceEdgeRecord> build_face_edge_records(const indexed_triangle_set &its, const MeshCancelFn &cancel);

// Ids of geometric edges: the faces on one edge share its id.
std::vector<Vector3i> its_shared_edge_ids(const indexed_triangle_set &its);
std::vector<Vector3i> its_shared_edge_ids(const indexed_triangle_set &its, const std::vector<bool> &face_mask);
std::vector<Vector3i> its_shared_edge_ids(const indexed_triangle_set &its, const MeshCancelFn &cancel);
// From ready neighbour triples. Unbound edges get ids of their own when asked.
std::vector<Vector3i> its_shared_edge_ids(const indexed_triangle_set &its, const std::vector<Vector3i> &face_neighbors,
                                          bool assign_unbound_edges = false, int *out_edge_count = nullptr);

// Number of neighbour slots without a neighbour.
size_t its_num_open_edges(const std::vector<Vector3i> &face_neighbors);
size_t its_num_open_edges(const indexed_triangle_set &its);

// ---- connected patches ------------------------------------------------------

class PatchWalker
{
public:
    PatchWalker(const indexed_triangle_set &its, std::vector<Vector3i> &&neighbors);
    PatchWalker(const indexed_triangle_set &its, const std::vector<Vector3i> &neighbors);

    // Fills `faces` with the next patch (a face is listed when first seen);
    // leaves it empty when no face is left.
    void next_patch(std::vector<size_t> &faces);
    // Walks the next patch without listing it; false when no face is left.
    bool skip_patch();

private:
    bool find_seed(size_t &seed);
    template<class Fn> void walk(size_t seed, Fn &&on_face);

    std::vector<Vector3i>        m_owned;
    const std::vector<Vector3i> &m_neighbors;
    std::vector<uint8_t>         m_visited;
    std::vector<size_t>          m_stack;
    size_t                       m_seed = 0;
};

bool   its_has_several_patches(const indexed_triangle_set &its);
bool   its_has_several_patches(const indexed_triangle_set &its, const std::vector<Vector3i> &face_neighbors);
size_t its_count_patches(const indexed_triangle_set &its);
size_t its_count_patches(const indexed_triangle_set &its, const std::vector<Vector3i> &face_neighbors);
// One indexed mesh per patch, in order of each patch's lowest face; vertices
// numbered in order of first use; no face properties.
std::vector<indexed_triangle_set> its_split_patches(const indexed_triangle_set &its);
// The core of the split: hands each part to `sink`.
void its_split_patches(const indexed_triangle_set &its, const std::function<void(indexed_triangle_set &&)> &sink);

} // namespace Lamvex

#endif
