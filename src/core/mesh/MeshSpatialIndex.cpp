#include "core/mesh/MeshSpatialIndex.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include "core/utils/Exception.hpp"
#include "core/mesh/TriangleMesh.hpp"

namespace Lamvex {

namespace {
inline Vector3d widen(const Vector3f &v) { return Vector3d(double(v.x()), double(v.y()), double(v.z())); }
} // namespace

MeshSpatialIndex::MeshSpatialIndex(const indexed_triangle_set &its, bool calculate_epsilon)
    : m_mesh(&its), m_tree_data(std::make_unique<MeshTreeData>())
{
    if (!its.vertices.empty()) {
        float zmin = its.vertices.front().z();
        for (const Vector3f &v : its.vertices)
            zmin = std::min(zmin, v.z());
        ground_level += double(zmin);
    }
    build_tree(calculate_epsilon);
}

MeshSpatialIndex::MeshSpatialIndex(const TriangleMesh &mesh, bool calculate_epsilon)
    : m_mesh(&mesh.its), m_tree_data(std::make_unique<MeshTreeData>())
{
    ground_level += mesh.bounding_box().min.z();
    build_tree(calculate_epsilon);
}

void MeshSpatialIndex::build_tree(bool calculate_epsilon)
{
    // The tree is built first: it validates the face indices before anything
    // else reads them.
    m_tree_data->tree = make_triangle_aabb_tree(m_mesh->vertices, m_mesh->indices, 0.f);
    m_tree_data->ray_epsilon = 1e-6;
    if (calculate_epsilon) {
        const double l = double(its_average_edge_length(*m_mesh));
        if (l > 0.)
            m_tree_data->ray_epsilon = (l * 1e-6) * l;
    }
}

MeshSpatialIndex::MeshSpatialIndex(const MeshSpatialIndex &rhs)
    : ground_level(rhs.ground_level), ground_offset(0.), m_mesh(rhs.m_mesh),
      m_tree_data(rhs.m_tree_data ? std::make_unique<MeshTreeData>(*rhs.m_tree_data) : nullptr)
{}

MeshSpatialIndex &MeshSpatialIndex::operator=(const MeshSpatialIndex &rhs)
{
    if (this != &rhs) {
        m_mesh = rhs.m_mesh;
        ground_level = rhs.ground_level;
        m_tree_data = rhs.m_tree_data ? std::make_unique<MeshTreeData>(*rhs.m_tree_data) : nullptr;
    }
    return *this;
}

const Vector3i &MeshSpatialIndex::face(size_t idx) const
{
    if (idx >= m_mesh->indices.size())
        throw OutOfRange("MeshSpatialIndex: face index " + std::to_string(idx) + " is out of range");
    return m_mesh->indices[idx];
}

const Vector3f &MeshSpatialIndex::vertex(size_t idx) const
{
    if (idx >= m_mesh->vertices.size())
        throw OutOfRange("MeshSpatialIndex: vertex index " + std::to_string(idx) + " is out of range");
    return m_mesh->vertices[idx];
}

Vector3d MeshSpatialIndex::face_normal(size_t face_idx) const
{
    const Vector3i &f = face(face_idx);
    const Vector3f &a = m_mesh->vertices[size_t(f[0])], &b = m_mesh->vertices[size_t(f[1])],
                   &c = m_mesh->vertices[size_t(f[2])];
    const Vector3f nf = (b - a).cross(c - a);
    const Vector3d n = widen(nf);
    const double n2 = n.dot(n);
    return n2 > 0. ? Vector3d(n / std::sqrt(n2)) : n;
}

MeshHit MeshSpatialIndex::cast_ray(const Vector3d &source, const Vector3d &direction) const
{
    MeshHit out;
    out.mesh = this;
    out.direction = direction;
    out.source = source;
    RayHit hit;
    double t = std::numeric_limits<double>::infinity();
    if (!m_tree_data->tree.empty() && find_first_ray_hit(m_mesh->vertices, m_mesh->indices, m_tree_data->tree, source,
                                                         direction, m_tree_data->ray_epsilon, hit))
        t = double(hit.t);
    out.distance = t;
    if (!std::isfinite(t))
        return out;
    out.normal = face_normal(size_t(hit.face));
    out.face = hit.face;
    return out;
}

std::vector<MeshHit> MeshSpatialIndex::cast_ray_all(const Vector3d &source, const Vector3d &direction) const
{
    std::vector<RayHit> hits;
    find_all_ray_hits(m_mesh->vertices, m_mesh->indices, m_tree_data->tree, source, direction, hits,
                      m_tree_data->ray_epsilon);
    std::vector<MeshHit> out;
    out.reserve(hits.size());
    for (const RayHit &h : hits) {
        MeshHit m;
        m.distance = double(h.t);
        m.mesh = this;
        m.direction = direction;
        m.source = source;
        if (std::isfinite(m.distance)) {
            m.normal = face_normal(size_t(h.face));
            m.face = h.face;
        }
        out.push_back(m);
    }
    return out;
}

double MeshSpatialIndex::nearest_point(const Vector3d &point, int32_t &face_idx, Vector3d &nearest) const
{
    return find_nearest_triangle(m_mesh->vertices, m_mesh->indices, m_tree_data->tree, point, face_idx, nearest);
}

bool point_near_line(const Vector3d &c, const Vector3d &a, const Vector3d &b, double eps)
{
    Vector3d d = b - a;
    const double d2 = d.squaredNorm();
    if (d2 > 0.)
        d /= std::sqrt(d2);
    const Vector3d w = c - a;
    const double h = w.dot(d);
    const Vector3d e = w - h * d;
    return eps > e.norm();
}

Eigen::MatrixXd surface_normals_at_points(const Eigen::MatrixXd &points, const MeshSpatialIndex &index, double eps,
                                          std::function<void()> cancel, const std::vector<unsigned> &selection)
{
    Eigen::MatrixXd result;
    const auto &faces = index.faces();
    const auto &vertices = index.vertices();
    if (points.rows() == 0 || vertices.empty() || faces.empty())
        return result;
    if (points.cols() < 3)
        throw InvalidArgument("surface_normals_at_points: the point matrix needs three columns");
    if (!cancel)
        cancel = [] {};
    std::vector<unsigned> sel = selection;
    if (sel.empty()) {
        sel.resize(size_t(points.rows()));
        for (size_t i = 0; i < sel.size(); ++i)
            sel[i] = unsigned(i);
    }
    for (unsigned r : sel)
        if (Eigen::Index(r) >= points.rows())
            throw OutOfRange("surface_normals_at_points: selected row " + std::to_string(r) + " is out of range");
    result.resize(Eigen::Index(sel.size()), 3);

    auto iteration = [&](size_t r) {
        cancel();
        const Vector3d p(points(sel[r], 0), points(sel[r], 1), points(sel[r], 2));
        int32_t f = 0;
        Vector3d c(0., 0., 0.);
        find_nearest_triangle(vertices, faces, index.tree(), p, f, c);
        const Vector3i &fi = faces[size_t(f)];
        const int i1 = fi[0], i2 = fi[1], i3 = fi[2];
        const Vector3d p1 = widen(vertices[size_t(i1)]), p2 = widen(vertices[size_t(i2)]),
                       p3 = widen(vertices[size_t(i3)]);
        int vertex = -1;
        if ((c - p1).norm() < eps)
            vertex = i1;
        else if ((c - p2).norm() < eps)
            vertex = i2;
        else if ((c - p3).norm() < eps)
            vertex = i3;
        int e0 = -1, e1 = -1;
        if (vertex < 0) {
            if (point_near_line(c, p1, p2, eps)) {
                e0 = i1;
                e1 = i2;
            } else if (point_near_line(c, p2, p3, eps)) {
                e0 = i2;
                e1 = i3;
            } else if (point_near_line(c, p1, p3, eps)) {
                e0 = i1;
                e1 = i3;
            }
        }
        std::vector<Vector3d> normals;
        if (vertex >= 0 || e0 >= 0) {
            for (size_t fidx = 0; fidx < faces.size(); ++fidx) {
                cancel();
                const Vector3i &g = faces[fidx];
                auto has = [&g](int v) { return g[0] == v || g[1] == v || g[2] == v; };
                if (vertex >= 0 ? has(vertex) : (has(e0) && has(e1)))
                    normals.push_back(index.face_normal(fidx));
            }
        }
        Vector3d n;
        if (!normals.empty()) {
            std::sort(normals.begin(), normals.end(),
                      [](const Vector3d &a, const Vector3d &b) { return a.sum() < b.sum(); });
            Vector3d sum(0., 0., 0.);
            const Vector3d *last = nullptr;
            for (const Vector3d &nn : normals) {
                if (last && std::abs(nn.x() - last->x()) < 0.001 && std::abs(nn.y() - last->y()) < 0.001 &&
                    std::abs(nn.z() - last->z()) < 0.001)
                    continue;
                sum += nn;
                last = &nn;
            }
            n = sum;
        } else {
            n = (p2 - p1).cross(p3 - p1);
        }
        const double n2 = n.squaredNorm();
        if (n2 > 0.)
            n /= std::sqrt(n2);
        result.row(Eigen::Index(r)) = Eigen::RowVector3d(n.x(), n.y(), n.z());
    };

    tbb::task_group_context ctx;
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, sel.size(), 1),
        [&](const tbb::blocked_range<size_t> &range) {
            for (size_t r = range.begin(); r < range.end(); ++r)
                iteration(r);
        },
        tbb::auto_partitioner(), ctx);
    return result;
}

} // namespace Lamvex
