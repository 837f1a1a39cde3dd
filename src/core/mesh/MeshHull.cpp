// Three-dimensional convex hull of a point set through Qhull.

#include "core/mesh/MeshDetail.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/Exception.hpp"

#include <libqhullcpp/Qhull.h>
#include <libqhullcpp/QhullFacetList.h>
#include <libqhullcpp/QhullVertexSet.h>

namespace Lamvex {

indexed_triangle_set its_convex_hull(const std::vector<Vector3f> &points)
{
    if (points.empty())
        return {};
    try {
        orgQhull::Qhull qhull;
        qhull.disableOutputStream();
        std::vector<double> coords;
        coords.reserve(points.size() * 3);
        for (const Vector3f &p : points) {
            // Qhull does not cope with NaN or infinity.
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(p.z()))
                throw RuntimeError("a point is not finite");
            coords.push_back(double(p.x()));
            coords.push_back(double(p.y()));
            coords.push_back(double(p.z()));
        }
        if (points.size() > size_t(INT32_MAX))
            throw RuntimeError("too many points");
        qhull.runQhull("", 3, int(points.size()), coords.data(), "Qt");

        std::vector<Vector3i> faces;
        std::vector<Vector3f> verts;
        std::vector<int> id_to_index;
        for (const orgQhull::QhullFacet &facet : qhull.facetList()) {
            orgQhull::QhullVertexSet vs = facet.vertices();
            int idx[4];
            int cnt = 0;
            for (const orgQhull::QhullVertex &v : vs) {
                if (cnt >= 4)
                    break;
                const int id = int(v.id());
                if (id < 0)
                    throw RuntimeError("Qhull gave a negative vertex id");
                if (size_t(id) >= id_to_index.size()) {
                    size_t sz = 1;
                    while (sz <= size_t(id))
                        sz <<= 1;
                    id_to_index.resize(sz, -1);
                }
                int &slot = id_to_index[size_t(id)];
                if (slot == -1) {
                    slot = int(verts.size());
                    const double *c = v.point().coordinates();
                    verts.emplace_back(float(c[0]), float(c[1]), float(c[2]));
                }
                idx[cnt++] = slot;
            }
            if (cnt != 3)
                continue;
            const Vector3f &p0 = verts[size_t(idx[0])], &p1 = verts[size_t(idx[1])], &p2 = verts[size_t(idx[2])];
            Vector3f n = (p1 - p0).cross(p2 - p1);
            const double *hn = facet.hyperplane().coordinates();
            Vector3d normal(hn[0], hn[1], hn[2]);
            if (n.cast<double>().dot(normal) < 0.)
                std::swap(idx[1], idx[2]);
            faces.emplace_back(idx[0], idx[1], idx[2]);
        }
        return indexed_triangle_set(std::move(faces), std::move(verts));
    } catch (const CanceledException &) {
        throw;
    } catch (const RepairCanceledException &) {
        throw;
    } catch (...) {
        // Qhull rejects degenerate input (all points in a plane) by throwing; memory may run out.
        mesh_detail::log_line(mesh_detail::LogLevel::error, "its_convex_hull: Unable to create convex hull");
        return {};
    }
}

} // namespace Lamvex
