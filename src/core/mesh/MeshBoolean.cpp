// Mesh booleans through CGAL's corefinement, the only place that includes
// CGAL's mesh headers.

#include "core/mesh/MeshBoolean.hpp"

#include "core/utils/Exception.hpp"

// GCC 12 reports maybe-uninitialized inside CGAL's self-intersection test
// with the lazy exact kernel, where the values are the kernel's empty functor
// objects; the report is false and is silenced for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/repair_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <array>
#include <cmath>

namespace Lamvex {

namespace {

namespace PMP = CGAL::Polygon_mesh_processing;
// Exact constructions: intersection points of the corefinement are not rounded
// while the operation runs, so coplanar and touching inputs stay consistent.
using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using CgalMesh = CGAL::Surface_mesh<Kernel::Point_3>;

const char *const k_failure = "Mesh boolean failed";

[[noreturn]] void fail(const std::string &why) { throw RuntimeError(std::string(k_failure) + ": " + why); }

CgalMesh to_cgal(const indexed_triangle_set &its, const char *label)
{
    std::vector<Kernel::Point_3> points;
    points.reserve(its.vertices.size());
    for (const Vector3f &v : its.vertices) {
        if (!std::isfinite(v.x()) || !std::isfinite(v.y()) || !std::isfinite(v.z()))
            fail(std::string("a vertex is not finite (mesh ") + label + ")");
        points.emplace_back(double(v.x()), double(v.y()), double(v.z()));
    }
    std::vector<std::array<std::size_t, 3>> faces;
    faces.reserve(its.indices.size());
    for (const Vector3i &f : its.indices) {
        for (int k = 0; k < 3; ++k)
            if (f[k] < 0 || size_t(f[k]) >= points.size())
                fail(std::string("a face index is out of range (mesh ") + label + ")");
        faces.push_back({size_t(f[0]), size_t(f[1]), size_t(f[2])});
    }
    PMP::repair_polygon_soup(points, faces);
    PMP::orient_polygon_soup(points, faces);
    CgalMesh mesh;
    PMP::polygon_soup_to_polygon_mesh(points, faces, mesh);
    if (mesh.is_empty())
        fail(std::string("the mesh is empty (mesh ") + label + ")");
    if (!CGAL::is_closed(mesh))
        fail(std::string("the mesh is not closed (mesh ") + label + ")");
    if (PMP::does_self_intersect(mesh))
        fail(std::string("the mesh intersects itself (mesh ") + label + ")");
    if (!PMP::is_outward_oriented(mesh))
        PMP::reverse_face_orientations(mesh);
    return mesh;
}

TriangleMesh from_cgal(const CgalMesh &mesh)
{
    indexed_triangle_set its;
    std::vector<int> index_of(mesh.number_of_vertices() + mesh.number_of_removed_vertices(), -1);
    for (const CgalMesh::Vertex_index v : mesh.vertices()) {
        const Kernel::Point_3 &p = mesh.point(v);
        index_of[size_t(v)] = int(its.vertices.size());
        its.vertices.emplace_back(float(CGAL::to_double(p.x())), float(CGAL::to_double(p.y())),
                                  float(CGAL::to_double(p.z())));
    }
    for (const CgalMesh::Face_index f : mesh.faces()) {
        Vector3i face;
        int k = 0;
        for (const CgalMesh::Vertex_index v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
            if (k < 3)
                face[k] = index_of[size_t(v)];
            ++k;
        }
        if (k != 3)
            fail("the result holds a face that is not a triangle");
        its.indices.push_back(face);
    }
    return TriangleMesh(std::move(its));
}

} // namespace

MeshBooleanOp mesh_boolean_op_from_name(const std::string &name)
{
    if (name == "UNION")
        return MeshBooleanOp::Union;
    if (name == "A_NOT_B")
        return MeshBooleanOp::AMinusB;
    if (name == "B_NOT_A")
        return MeshBooleanOp::BMinusA;
    if (name == "INTERSECTION")
        return MeshBooleanOp::Intersection;
    throw InvalidArgument(std::string(k_failure) + ": unknown operation (" + name + ")");
}

void mesh_boolean(const TriangleMesh &a, const TriangleMesh &b, std::vector<TriangleMesh> &result,
                  MeshBooleanOp operation)
{
    CgalMesh ma = to_cgal(a.its, "A");
    CgalMesh mb = to_cgal(b.its, "B");
    CgalMesh out;
    bool ok = false;
    try {
        switch (operation) {
        case MeshBooleanOp::Union: ok = PMP::corefine_and_compute_union(ma, mb, out); break;
        case MeshBooleanOp::AMinusB: ok = PMP::corefine_and_compute_difference(ma, mb, out); break;
        case MeshBooleanOp::BMinusA: ok = PMP::corefine_and_compute_difference(mb, ma, out); break;
        case MeshBooleanOp::Intersection: ok = PMP::corefine_and_compute_intersection(ma, mb, out); break;
        }
    } catch (const CGAL::Failure_exception &e) {
        fail(std::string("CGAL refused the inputs (") + e.what() + ")");
    }
    if (!ok)
        fail("the result would not be a manifold surface");
    if (out.number_of_faces() == 0)
        return;
    result.push_back(from_cgal(out));
}

void mesh_boolean(const TriangleMesh &a, const TriangleMesh &b, std::vector<TriangleMesh> &result,
                  const std::string &operation)
{
    mesh_boolean(a, b, result, mesh_boolean_op_from_name(operation));
}

} // namespace Lamvex

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
