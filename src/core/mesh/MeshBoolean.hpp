#ifndef LAMVEX_CORE_MESH_MESHBOOLEAN_HPP
#define LAMVEX_CORE_MESH_MESHBOOLEAN_HPP

// Boolean operations on closed triangle meshes by CGAL's corefinement. CGAL
// stays inside MeshBoolean.cpp; callers see only our mesh types.

#include "core/mesh/TriangleMesh.hpp"

#include <string>
#include <vector>

namespace Lamvex {

enum class MeshBooleanOp : int { Union = 0, AMinusB = 1, BMinusA = 2, Intersection = 3 };

// The operation named "UNION", "A_NOT_B", "B_NOT_A" or "INTERSECTION".
// @pre one of those names (else InvalidArgument).
MeshBooleanOp mesh_boolean_op_from_name(const std::string &name);

// Appends the result of the operation on `a` and `b` to `result`: one mesh,
// outward-facing, or nothing when the result is empty. Each input must be a
// closed surface without self-intersections (the orientation is fixed when
// inverted); otherwise, or when CGAL cannot build a manifold result, throws
// RuntimeError ("Mesh boolean failed: why"), `result` unchanged.
void mesh_boolean(const TriangleMesh &a, const TriangleMesh &b, std::vector<TriangleMesh> &result,
                  MeshBooleanOp operation);
void mesh_boolean(const TriangleMesh &a, const TriangleMesh &b, std::vector<TriangleMesh> &result,
                  const std::string &operation);

} // namespace Lamvex

#endif
