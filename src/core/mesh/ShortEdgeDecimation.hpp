#ifndef LAMVEX_CORE_MESH_SHORTEDGEDECIMATION_HPP
#define LAMVEX_CORE_MESH_SHORTEDGEDECIMATION_HPP

// A coarse, roughly uniform reduction of a triangle set: edges no longer than a
// limit that grows from pass to pass are collapsed onto their sharper end.
// Vertices never move, so every output vertex is an input vertex. Good enough
// where only the overall shape matters (visibility estimates), and cheap:
// each pass is linear in the face count.

#include "core/mesh/IndexedTriangleSet.hpp"

#include <cstddef>
#include <vector>

namespace Lamvex {

// Per vertex: the mean of the unit normals of its faces, each weighted by the
// product of the two face edges meeting at that vertex. Zero for a vertex of no
// face.
// @pre its.indices_valid(), else throws InvalidArgument.
std::vector<Vector3f> its_weighted_vertex_normals(const indexed_triangle_set &its);

// Collapses short edges until at most `target_face_count` faces remain (a
// closed mesh ends at the target or one below), then drops degenerate faces
// and unused vertices and renumbers the rest in order of first use. The face
// order is shuffled from a fixed seed, so equal input gives equal output.
// Edges touching a non-finite vertex are never collapsed, and the number of
// passes is bounded, so such a mesh may keep more faces than asked for.
// @pre its.indices_valid(), else throws InvalidArgument.
void its_decimate_short_edges(indexed_triangle_set &its, size_t target_face_count);

} // namespace Lamvex

#endif
