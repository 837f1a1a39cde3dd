#include "core/mesh/TriangleMesh.hpp"
#include "core/mesh/MeshDetail.hpp"
#include "core/mesh/MeshSlicer.hpp"
#include "core/mesh/MeshTopology.hpp"
#include "core/utils/LocalesUtils.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <stdexcept>

namespace Lamvex {

using mesh_detail::cat;
using mesh_detail::face_valid;
using mesh_detail::log_line;
using mesh_detail::LogLevel;
using mesh_detail::stream_ok;
using mesh_detail::write_file_reporting;
using mesh_detail::write_formatted;

namespace {

} // namespace

// ---- statistics ----------------------------------------------------------------------

MeshStatistics MeshStatistics::merge(const MeshStatistics &b) const
{
    if (number_of_facets == 0)
        return b;
    if (b.number_of_facets == 0)
        return *this;
    MeshStatistics out;
    out.number_of_facets = number_of_facets + b.number_of_facets;
    out.max = max.cwiseMax(b.max);
    out.min = min.cwiseMin(b.min);
    out.size = out.max - out.min;
    out.volume = volume + b.volume;
    out.number_of_parts = number_of_parts + b.number_of_parts;
    out.open_edges = open_edges + b.open_edges;
    out.repair_counters = b.repair_counters;
    return out;
}

float its_volume(const indexed_triangle_set &its)
{
    if (its.indices.empty() || its.vertices.empty())
        return 0.f;
    const size_t nv = its.vertices.size();
    const Vector3d p = its.vertices.front().cast<double>();
    // Double precision: a float sum over a million facets loses whole percent.
    double volume = 0.;
    for (const Vector3i &f : its.indices) {
        if (!face_valid(f, nv))
            continue;
        const Vector3d p0 = its.vertices[size_t(f[0])].cast<double>();
        const Vector3d p1 = its.vertices[size_t(f[1])].cast<double>();
        const Vector3d p2 = its.vertices[size_t(f[2])].cast<double>();
        volume += (p0 - p).dot((p1 - p0).cross(p2 - p0)) / 6.;
    }
    return float(volume);
}

void update_box_statistics(const indexed_triangle_set &its, MeshStatistics &s)
{
    if (its.vertices.empty()) {
        s.min = s.max = s.size = Vector3f(0.f, 0.f, 0.f);
        return;
    }
    s.min = s.max = its.vertices.front();
    for (const Vector3f &v : its.vertices) {
        s.min = s.min.cwiseMin(v);
        s.max = s.max.cwiseMax(v);
    }
    s.size = s.max - s.min;
}

void update_statistics(const indexed_triangle_set &its, MeshStatistics &s)
{
    s.number_of_facets = uint32_t(its.indices.size());
    s.volume = its_volume(its);
    update_box_statistics(its, s);
    std::vector<Vector3i> nb = its_face_neighbors(its);
    s.number_of_parts = int32_t(its_count_patches(its, nb));
    s.open_edges = int32_t(its_num_open_edges(nb));
}

Vector3f triangle_normal(const Vector3f &p0, const Vector3f &p1, const Vector3f &p2)
{
    Vector3f n = (p1 - p0).cross(p2 - p1);
    for (int i = 0; i < 2; ++i) {
        float l2 = n.squaredNorm();
        if (l2 > 0.f)
            n /= std::sqrt(l2);
    }
    return n;
}

std::vector<Vector3f> its_face_normals(const indexed_triangle_set &its)
{
    std::vector<Vector3f> out;
    out.reserve(its.indices.size());
    const size_t nv = its.vertices.size();
    for (const Vector3i &f : its.indices)
        out.push_back(face_valid(f, nv) ? triangle_normal(its.vertices[size_t(f[0])], its.vertices[size_t(f[1])],
                                                          its.vertices[size_t(f[2])])
                                        : Vector3f(0.f, 0.f, 0.f));
    return out;
}

float its_average_edge_length(const indexed_triangle_set &its)
{
    if (its.indices.empty())
        return 0.f;
    const size_t nv = its.vertices.size();
    double sum = 0.;
    for (const Vector3i &f : its.indices) {
        if (!face_valid(f, nv))
            continue;
        for (int k = 0; k < 3; ++k)
            sum += (its.vertices[size_t(f[k])].cast<double>() - its.vertices[size_t(f[(k + 1) % 3])].cast<double>()).norm();
    }
    return float(sum / (3. * double(its.indices.size())));
}

BoundingBox3d its_bounding_box(const indexed_triangle_set &its)
{
    BoundingBox3d bb;
    for (const Vector3f &v : its.vertices)
        bb.merge(Vector3d(v.cast<double>()));
    return bb;
}

// ---- TriangleMesh ------------------------------------------------------------------------

TriangleMesh::TriangleMesh(indexed_triangle_set &&m, const RepairCounters &counters) : its(std::move(m))
{
    stats.repair_counters = counters;
    update_statistics(its, stats);
}

TriangleMesh::TriangleMesh(const indexed_triangle_set &m) : its(m) { update_statistics(its, stats); }

TriangleMesh::TriangleMesh(const std::vector<Vector3f> &vertices, const std::vector<Vector3i> &faces)
    : its(std::vector<Vector3i>(faces), std::vector<Vector3f>(vertices))
{
    update_statistics(its, stats);
}

TriangleMesh::TriangleMesh(std::vector<Vector3f> &&vertices, const std::vector<Vector3i> &faces)
    : its(std::vector<Vector3i>(faces), std::move(vertices))
{
    update_statistics(its, stats);
}

void TriangleMesh::repair(stl_mesh_record &rec)
{
    auto &s = rec.stats;
    if (s.facet_count == 0)
        return;
    log_line(LogLevel::debug, "TriangleMesh::repair() started");
    stl_link_exact(rec);
    s.faces_open_1 = s.faces_linked_2 - s.faces_linked_3;
    s.faces_open_2 = s.faces_linked_1 - s.faces_linked_2;
    s.faces_open_3 = int32_t(s.facet_count) - s.faces_linked_1;
    if (uint32_t(s.faces_linked_3) < s.facet_count) {
        float tolerance = s.min_edge_extent;
        const float increment = s.diagonal_length / 10000.f;
        for (int i = 0; i < 2 && uint32_t(s.faces_linked_3) < s.facet_count; ++i) {
            stl_link_nearby(rec, tolerance);
            tolerance += increment;
        }
    }
    if (uint32_t(s.faces_linked_3) < s.facet_count)
        stl_drop_unlinked(rec);
    stl_orient_facets(rec);
    stl_refresh_normals(rec);
    stl_compute_volume(rec);
    stl_check_links(rec);
    if (s.facet_count > 0 && s.degenerate_facets > 0) {
        stl_link_exact(rec);
        // The new links pair the facets of a non-manifold edge in file order again.
        stl_unlink_nonmanifold_edges(rec);
    }
    log_line(LogLevel::debug, "TriangleMesh::repair() finished");
}

bool TriangleMesh::from_stl(stl_mesh_record &rec, bool do_repair)
{
    if (do_repair)
        repair(rec);
    indexed_triangle_set m;
    stl_to_indexed(rec, m);
    its.indices = std::move(m.indices);
    its.vertices = std::move(m.vertices);
    // A fresh import carries no face properties; old ones would not match.
    its.properties.clear();
    const auto &s = rec.stats;
    stats.repair_counters.edges_fixed       = s.edges_fixed;
    stats.repair_counters.degenerate_facets = s.degenerate_facets;
    stats.repair_counters.facets_removed    = s.facets_removed;
    stats.repair_counters.facets_reversed   = s.facets_reversed;
    stats.repair_counters.backwards_edges   = s.backwards_edges;
    update_statistics(its, stats);
    return true;
}

bool TriangleMesh::read_stl(const std::string &path, bool do_repair, const stl_read_progress_fn &progress,
                            int header_length, std::string *error)
{
    stl_mesh_record rec;
    if (!stl_load_file(rec, path, progress, header_length)) {
        if (error)
            *error = rec.error;
        return false;
    }
    if (error)
        error->clear();
    return from_stl(rec, do_repair && rec.stats.facet_count > 0);
}

float TriangleMesh::volume()
{
    if (stats.volume == -1.f)
        stats.volume = its_volume(its);
    return stats.volume;
}

BoundingBox3d TriangleMesh::bounding_box() const
{
    BoundingBox3d bb;
    bb.min = stats.min.cast<double>();
    bb.max = stats.max.cast<double>();
    bb.defined = true;
    return bb;
}

BoundingBox3d TriangleMesh::transformed_bounding_box(const Affine3d &t) const
{
    BoundingBox3d bb;
    for (const Vector3f &v : its.vertices)
        bb.merge(Vector3d(t * v.cast<double>()));
    return bb;
}

BoundingBox3d TriangleMesh::transformed_bounding_box(const Affine3d &trafo, double world_min_z) const
{
    const Affine3f t = trafo.cast<float>();
    Vector3f mn(3.4028235e38f, 3.4028235e38f, 3.4028235e38f), mx = -mn;
    std::vector<Vector3f> pts(its.vertices.size());
    std::vector<int8_t> sign(its.vertices.size());
    bool any_below = false;
    for (size_t i = 0; i < its.vertices.size(); ++i) {
        Vector3f p = t * its.vertices[i];
        pts[i] = p;
        sign[i] = world_min_z < double(p.z()) ? 1 : double(p.z()) < world_min_z ? -1 : 0;
        if (sign[i] >= 0) {
            mn = mn.cwiseMin(p);
            mx = mx.cwiseMax(p);
        } else
            any_below = true;
    }
    if (any_below) {
        const size_t nv = its.vertices.size();
        for (const Vector3i &f : its.indices) {
            if (!face_valid(f, nv))
                continue;
            int s0 = sign[size_t(f[0])], s1 = sign[size_t(f[1])], s2 = sign[size_t(f[2])];
            bool has_neg = s0 < 0 || s1 < 0 || s2 < 0, has_pos = s0 > 0 || s1 > 0 || s2 > 0;
            if (!has_neg || !has_pos)
                continue;
            const int order[3][2] = {{2, 0}, {0, 1}, {1, 2}};
            for (auto &e : order) {
                size_t ia = size_t(f[e[0]]), ib = size_t(f[e[1]]);
                if (sign[ia] * sign[ib] != -1)
                    continue;
                const Vector3f &A = pts[ia], &B = pts[ib];
                float tt = float((world_min_z - double(A.z())) / (double(B.z()) - double(A.z())));
                Vector3f p(A.x() + tt * (B.x() - A.x()), A.y() + tt * (B.y() - A.y()), float(world_min_z));
                mn = mn.cwiseMin(p);
                mx = mx.cwiseMax(p);
            }
        }
    }
    BoundingBox3d bb;
    if (mn.x() <= mx.x() && mn.y() <= mx.y() && mn.z() <= mx.z()) {
        bb.min = mn.cast<double>();
        bb.max = mx.cast<double>();
        bb.defined = true;
    }
    return bb;
}

bool TriangleMesh::is_splittable() const { return its_has_several_patches(its); }
size_t TriangleMesh::number_of_patches() const { return its_count_patches(its); }

void TriangleMesh::merge(const TriangleMesh &other)
{
    its_merge(its, other.its);
    stats = stats.merge(other.stats);
}

void TriangleMesh::flip_triangles()
{
    its_flip_triangles(its);
    stats.volume = -stats.volume;
}

std::vector<TriangleMesh> TriangleMesh::split() const
{
    std::vector<indexed_triangle_set> parts = its_split_patches(its);
    std::vector<TriangleMesh> out;
    out.reserve(parts.size());
    for (indexed_triangle_set &p : parts) {
        out.emplace_back(std::move(p), RepairCounters());
        TriangleMesh &m = out.back();
        if (m.stats.volume == -1.f)
            m.stats.volume = its_volume(m.its);
        if (m.stats.volume < 0.f) {
            its_flip_triangles(m.its);
            m.stats.volume = -m.stats.volume;
        }
    }
    return out;
}

void TriangleMesh::translate(const Vector3f &d)
{
    if (d.x() == 0.f && d.y() == 0.f && d.z() == 0.f)
        return;
    for (Vector3f &v : its.vertices)
        v += d;
    stats.min += d;
    stats.max += d;
}

void TriangleMesh::align_to_origin() { translate(-stats.min); }

void TriangleMesh::scale(const Vector3f &f)
{
    for (Vector3f &v : its.vertices)
        v = v.cwiseProduct(f);
    const float det = f.y() * f.x() * f.z();
    if (det < 0.f) {
        // A mirroring scale would turn the faces inward: re-orient them and
        // rebuild the box, whose corners swap on the negated axes.
        its_flip_triangles(its);
        update_box_statistics(its, stats);
        if (stats.volume > 0.f)
            stats.volume *= -det;
        return;
    }
    stats.min = stats.min.cwiseProduct(f);
    stats.max = stats.max.cwiseProduct(f);
    stats.size = stats.size.cwiseProduct(f);
    if (stats.volume > 0.f)
        stats.volume *= det;
}

void TriangleMesh::scale(float f)
{
    if (f < 0.f) {
        scale(Vector3f(f, f, f));
        return;
    }
    for (Vector3f &v : its.vertices)
        v *= f;
    stats.min *= f;
    stats.max *= f;
    stats.size *= f;
    if (stats.volume > 0.f)
        stats.volume *= f * f * f;
}

void TriangleMesh::mirror(int axis)
{
    if (axis < 0 || axis > 2)
        return;
    for (Vector3f &v : its.vertices)
        v[axis] = -v[axis];
    its_flip_triangles(its);
    float mn = stats.min[axis];
    stats.min[axis] = -stats.max[axis];
    stats.max[axis] = -mn;
}

void TriangleMesh::rotate(float angle, const Vector3d &axis_in)
{
    if (angle == 0.f)
        return;
    Vector3d axis = axis_in;
    if (axis.squaredNorm() > 0.)
        axis.normalize();
    Affine3d t = Affine3d::Identity();
    t.rotate(Eigen::AngleAxisd(double(angle), axis));
    its_transform(its, t, false);
    update_box_statistics(its, stats);
}

void TriangleMesh::rotate(float angle, int axis)
{
    if (angle == 0.f || axis < 0 || axis > 2)
        return;
    const float deg = float(double(angle) * 180. / PI);
    if (axis == 0)
        its_rotate_about_x(its, deg);
    else if (axis == 1)
        its_rotate_about_y(its, deg);
    else
        its_rotate_about_z(its, deg);
    update_box_statistics(its, stats);
}

void TriangleMesh::rotate(double angle, const Point &center)
{
    if (angle == 0.)
        return;
    const float cx = float(center.x), cy = float(center.y);
    translate(-cx, -cy, 0.f);
    its_rotate_about_z(its, float(angle * 180. / PI));
    translate(cx, cy, 0.f);
    update_box_statistics(its, stats);
}

namespace {
// After the vertices were mapped by a transform of determinant d: the facets
// turned back when asked and d mirrors, the volume scaled, the box renewed.
void finish_linear_transform(indexed_triangle_set &its, MeshStatistics &stats, double d, bool fix_left_handed)
{
    if (fix_left_handed && d < 0.) {
        its_flip_triangles(its);
        d = -d;
    }
    // "Not computed" stays so.
    if (stats.volume != -1.f)
        stats.volume = float(double(stats.volume) * d);
    update_box_statistics(its, stats);
}
} // namespace

void TriangleMesh::transform(const Matrix3d &m, bool fix_left_handed)
{
    its_transform(its, m, false);
    finish_linear_transform(its, stats, m.determinant(), fix_left_handed);
}

void TriangleMesh::transform(const Affine3d &t, bool fix_left_handed)
{
    its_transform(its, t, false);
    finish_linear_transform(its, stats, t.linear().determinant(), fix_left_handed);
}

TriangleMesh TriangleMesh::convex_hull_3d() const { return TriangleMesh(its_convex_hull(its.vertices), RepairCounters()); }

Polygon TriangleMesh::convex_hull() const
{
    Points pts;
    pts.reserve(its.vertices.size());
    const double s = SCALE_UNIT_MM();
    for (const Vector3f &v : its.vertices)
        pts.emplace_back(coord_t(double(v.x()) / s), coord_t(double(v.y()) / s));
    return mesh_detail::convex_hull_of_points(std::move(pts));
}

ExPolygons TriangleMesh::horizontal_projection() const { return Lamvex::horizontal_projection(its); }

// ---- editing -------------------------------------------------------------------------------

void its_merge(indexed_triangle_set &a, const indexed_triangle_set &b)
{
    const int32_t n = int32_t(a.vertices.size());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    const size_t first = a.indices.size();
    a.indices.insert(a.indices.end(), b.indices.begin(), b.indices.end());
    for (size_t i = first; i < a.indices.size(); ++i)
        a.indices[i] += Vector3i(n, n, n);
}

void its_merge(indexed_triangle_set &a, const std::vector<Vector3f> &triangles)
{
    const size_t n = a.vertices.size();
    a.vertices.insert(a.vertices.end(), triangles.begin(), triangles.end());
    a.indices.reserve(a.vertices.size() / 3 + a.indices.size());
    // Only whole triangles make faces: a trailing partial one would index
    // past the vertex list.
    for (size_t k = n; k + 2 < a.vertices.size(); k += 3)
        a.indices.emplace_back(int32_t(k), int32_t(k + 1), int32_t(k + 2));
}

void its_merge(indexed_triangle_set &a, const std::vector<Vector3d> &triangles)
{
    std::vector<Vector3f> f;
    f.reserve(triangles.size());
    for (const Vector3d &v : triangles)
        f.push_back(v.cast<float>());
    its_merge(a, f);
}

void its_flip_triangles(indexed_triangle_set &its)
{
    for (Vector3i &f : its.indices)
        std::swap(f[1], f[2]);
}

void its_flip_triangles_first_second(indexed_triangle_set &its)
{
    for (Vector3i &f : its.indices)
        std::swap(f[0], f[1]);
}

// ---- clean-up ---------------------------------------------------------------------------------

namespace {
// The first `kept` vertices stay (already moved into place); faces are
// renumbered through `new_index` (old index -> new), out-of-range indices left.
void keep_leading_vertices(indexed_triangle_set &its, const std::vector<int32_t> &new_index, size_t kept, bool shrink_to_fit)
{
    const size_t n = new_index.size();
    if (kept >= n)
        return;
    its.vertices.resize(kept);
    for (Vector3i &f : its.indices)
        for (int c = 0; c < 3; ++c)
            if (f[c] >= 0 && size_t(f[c]) < n)
                f[c] = new_index[size_t(f[c])];
    if (shrink_to_fit)
        its.vertices.shrink_to_fit();
}
} // namespace

int its_merge_vertices(indexed_triangle_set &its, bool shrink_to_fit)
{
    const size_t n = its.vertices.size();
    std::vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // A total order even with NaN (placed last), so the sort stays well defined.
    auto key_less = [](float a, float b) {
        const bool na = std::isnan(a), nb = std::isnan(b);
        if (na || nb)
            return !na && nb;
        return a < b;
    };
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const Vector3f &va = its.vertices[size_t(a)], &vb = its.vertices[size_t(b)];
        for (int k = 0; k < 3; ++k) {
            if (key_less(va[k], vb[k]))
                return true;
            if (key_less(vb[k], va[k]))
                return false;
        }
        return a < b;
    });
    // Every member of a run of equal vertices maps to the run's first member,
    // which has the lowest index of the run. NaN never equals anything.
    std::vector<int32_t> map(n, -1);
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        const Vector3f &lead = its.vertices[size_t(order[i])];
        while (j < n && its.vertices[size_t(order[j])] == lead) {
            map[size_t(order[j])] = order[i];
            ++j;
        }
        i = j;
    }
    std::vector<int32_t> new_index(n, -1);
    int32_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (map[i] == -1) {
            new_index[i] = k;
            if (size_t(k) < i)
                its.vertices[size_t(k)] = its.vertices[i];
            ++k;
        } else
            new_index[i] = new_index[size_t(map[i])];
    }
    keep_leading_vertices(its, new_index, size_t(k), shrink_to_fit);
    return int(n - size_t(k));
}

int its_compactify_vertices(indexed_triangle_set &its, bool shrink_to_fit)
{
    const size_t n = its.vertices.size();
    std::vector<char> used(n, 0);
    for (const Vector3i &f : its.indices)
        for (int c = 0; c < 3; ++c)
            if (f[c] >= 0 && size_t(f[c]) < n)
                used[size_t(f[c])] = 1;
    std::vector<int32_t> map(n, -1);
    size_t i = 0;
    for (size_t v = 0; v < n; ++v)
        if (used[v]) {
            map[v] = int32_t(i);
            if (i < v)
                its.vertices[i] = its.vertices[v];
            ++i;
        }
    keep_leading_vertices(its, map, i, shrink_to_fit);
    return int(n - i);
}

int its_remove_degenerate_faces(indexed_triangle_set &its, bool shrink_to_fit)
{
    auto degenerate = [](const Vector3i &f) { return f[0] == f[1] || f[1] == f[2] || f[0] == f[2]; };
    auto it = std::stable_partition(its.indices.begin(), its.indices.end(), [&](const Vector3i &f) { return !degenerate(f); });
    int removed = int(its.indices.end() - it);
    its.indices.erase(it, its.indices.end());
    if (removed > 0 && shrink_to_fit)
        its.indices.shrink_to_fit();
    return removed;
}

int its_remove_invalid_faces(indexed_triangle_set &its)
{
    const size_t nv = its.vertices.size();
    size_t k = 0;
    for (size_t i = 0; i < its.indices.size(); ++i)
        if (face_valid(its.indices[i], nv)) {
            if (k < its.properties.size() && i < its.properties.size())
                its.properties[k] = its.properties[i];
            its.indices[k++] = its.indices[i];
        }
    int removed = int(its.indices.size() - k);
    its.indices.resize(k);
    if (its.properties.size() > k)
        its.properties.resize(k);
    return removed;
}

void its_shrink_to_fit(indexed_triangle_set &its)
{
    its.indices.shrink_to_fit();
    its.vertices.shrink_to_fit();
}

// ---- writing ---------------------------------------------------------------------------------

namespace {
inline Vector3f stl_writer_normal(const Vector3f &p0, const Vector3f &p1, const Vector3f &p2)
{
    Vector3f n = (p1 - p0).cross(p2 - p1);
    float l2 = n.squaredNorm();
    if (l2 > 0.f)
        n /= std::sqrt(l2);
    return n;
}
inline void put_le_float(unsigned char *p, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    p[0] = u & 0xff; p[1] = (u >> 8) & 0xff; p[2] = (u >> 16) & 0xff; p[3] = (u >> 24) & 0xff;
}
bool check_indices(const char *op, const std::string &file, const std::vector<Vector3i> &indices, size_t nv)
{
    for (const Vector3i &f : indices)
        if (!face_valid(f, nv)) {
            log_line(LogLevel::error, cat(op, ": a face of the mesh refers to a missing vertex; ", file, " not written"));
            return false;
        }
    return true;
}
} // namespace

bool its_write_stl_binary(const std::vector<Vector3i> &indices, const std::vector<Vector3f> &vertices,
                          const std::string &file, const std::string &label)
{
    if (!check_indices("its_write_stl_binary", file, indices, vertices.size()))
        return false;
    if (indices.size() > UINT32_MAX) {
        log_line(LogLevel::error, cat("its_write_stl_binary: too many faces for binary STL: ", file));
        return false;
    }
    return write_file_reporting("its_write_stl_binary", file, [&](AtomicFileWriter &w) {
        const auto header = stl_binary_header(label);
        w.write(header.data(), 80);
        const uint32_t n = uint32_t(indices.size());
        const unsigned char cnt[4] = {uint8_t(n & 0xff), uint8_t((n >> 8) & 0xff), uint8_t((n >> 16) & 0xff),
                                      uint8_t(n >> 24)};
        w.write(cnt, 4);
        // Facets go out in blocks: one write call per facet is slow on big meshes.
        constexpr size_t facets_per_block = 4096;
        std::vector<unsigned char> buf;
        buf.reserve(50 * facets_per_block);
        for (const Vector3i &f : indices) {
            const Vector3f &p0 = vertices[size_t(f[0])], &p1 = vertices[size_t(f[1])], &p2 = vertices[size_t(f[2])];
            unsigned char rec[50] = {};
            const Vector3f nrm = stl_writer_normal(p0, p1, p2);
            for (int k = 0; k < 3; ++k) {
                put_le_float(rec + 4 * k, nrm[k]);
                put_le_float(rec + 12 + 4 * k, p0[k]);
                put_le_float(rec + 24 + 4 * k, p1[k]);
                put_le_float(rec + 36 + 4 * k, p2[k]);
            }
            buf.insert(buf.end(), rec, rec + 50);
            if (buf.size() >= 50 * facets_per_block) {
                w.write(buf.data(), buf.size());
                buf.clear();
            }
        }
        w.write(buf.data(), buf.size());
    });
}

bool its_write_stl_ascii(const std::vector<Vector3i> &indices, const std::vector<Vector3f> &vertices,
                         const std::string &file, const std::string &label)
{
    if (!check_indices("its_write_stl_ascii", file, indices, vertices.size()))
        return false;
    NumericLocaleGuard locale_guard;
    return write_file_reporting("its_write_stl_ascii", file, [&](AtomicFileWriter &w) {
        std::string l = label;
        for (char &c : l)
            if ((unsigned char)c < 0x20 || c == 0x7f)
                c = '_';
        write_formatted(w, "solid  %s\n", l.c_str());
        for (size_t i = 0; i < indices.size() && stream_ok(w); ++i) {
            const Vector3i &f = indices[i];
            const Vector3f &p0 = vertices[size_t(f[0])], &p1 = vertices[size_t(f[1])], &p2 = vertices[size_t(f[2])];
            const Vector3f n = stl_writer_normal(p0, p1, p2);
            write_formatted(w, "  facet normal % .8E % .8E % .8E\n", double(n.x()), double(n.y()), double(n.z()));
            write_formatted(w, "    outer loop\n");
            for (const Vector3f *p : {&p0, &p1, &p2})
                write_formatted(w, "      vertex % .8E % .8E % .8E\n", double(p->x()), double(p->y()), double(p->z()));
            write_formatted(w, "    endloop\n");
            write_formatted(w, "  endfacet\n");
        }
        write_formatted(w, "endsolid  %s\n", l.c_str());
    });
}

bool its_write_stl_ascii(const indexed_triangle_set &its, const std::string &file)
{
    return its_write_stl_ascii(its.indices, its.vertices, file, std::string());
}
bool its_write_stl_binary(const indexed_triangle_set &its, const std::string &file)
{
    return its_write_stl_binary(its.indices, its.vertices, file, std::string());
}

bool its_write_obj(const indexed_triangle_set &its, const std::string &file)
{
    if (!check_indices("stl_write_obj", file, its.indices, its.vertices.size()))
        return false;
    return stl_write_obj(its, file);
}

bool its_write_obj_facet(const indexed_triangle_set &its, const std::string &file, size_t facet_index)
{
    if (facet_index >= its.indices.size() || !face_valid(its.indices[facet_index], its.vertices.size()))
        return false;
    const Vector3i &f = its.indices[facet_index];
    indexed_triangle_set one;
    one.vertices = {its.vertices[size_t(f[0])], its.vertices[size_t(f[1])], its.vertices[size_t(f[2])]};
    one.indices = {Vector3i(0, 1, 2)};
    return stl_write_obj(one, file);
}

bool its_write_obj_faces(const indexed_triangle_set &its, const std::string &file, const std::vector<size_t> &faces)
{
    indexed_triangle_set out;
    out.vertices.reserve(faces.size() * 3);
    out.indices.reserve(faces.size());
    std::map<int32_t, int32_t> map;
    for (size_t fi : faces) {
        if (fi >= its.indices.size() || !face_valid(its.indices[fi], its.vertices.size()))
            return false;
        Vector3i nf;
        for (int k = 0; k < 3; ++k) {
            int32_t v = its.indices[fi][k];
            auto it = map.find(v);
            if (it == map.end()) {
                it = map.emplace(v, int32_t(out.vertices.size())).first;
                out.vertices.push_back(its.vertices[size_t(v)]);
            }
            nf[k] = it->second;
        }
        out.indices.push_back(nf);
    }
    return stl_write_obj(out, file);
}

bool store_stl(const TriangleMesh &mesh, const std::string &path, bool binary)
{
    return binary ? its_write_stl_binary(mesh.its, path) : its_write_stl_ascii(mesh.its, path);
}

// ---- vertex transforms and outlines -----------------------------------------------------------

void its_transform(indexed_triangle_set &its, const Matrix3d &m, bool fix_left_handed)
{
    for (Vector3f &v : its.vertices)
        v = (m * v.cast<double>()).cast<float>();
    if (fix_left_handed && m.determinant() < 0.)
        its_flip_triangles_first_second(its);
}

void its_transform(indexed_triangle_set &its, const Affine3d &t, bool fix_left_handed)
{
    for (Vector3f &v : its.vertices)
        v = (t * v.cast<double>()).cast<float>();
    if (fix_left_handed && t.linear().determinant() < 0.)
        its_flip_triangles_first_second(its);
}

namespace {
template<class Tr> void points_above(const indexed_triangle_set &its, const Tr &tr, float z, Points &out)
{
    out.reserve(out.size() + 3 * its.indices.size());
    const float s = float(SCALE_UNIT_MM());
    auto push = [&](const Vector3f &p) { out.emplace_back(coord_t(p.x() / s), coord_t(p.y() / s)); };
    auto between = [z](float a, float b) { return (a < z && z < b) || (b < z && z < a); };
    const size_t nv = its.vertices.size();
    for (const Vector3i &f : its.indices) {
        if (!face_valid(f, nv))
            continue;
        const Vector3f p0 = tr(its.vertices[size_t(f[0])]), p1 = tr(its.vertices[size_t(f[1])]),
                       p2 = tr(its.vertices[size_t(f[2])]);
        if (between(p2.z(), p0.z()))
            push(p2 + (z - p2.z()) / (p0.z() - p2.z()) * (p0 - p2));
        if (p0.z() >= z)
            push(p0);
        if (between(p0.z(), p1.z()))
            push(p0 + (z - p0.z()) / (p1.z() - p0.z()) * (p1 - p0));
        if (p1.z() >= z)
            push(p1);
        if (between(p1.z(), p2.z()))
            push(p1 + (z - p1.z()) / (p2.z() - p1.z()) * (p2 - p1));
        if (p2.z() >= z)
            push(p2);
    }
}
} // namespace

void its_points_above_height(const indexed_triangle_set &its, const Matrix3f &m, float z, Points &out)
{
    const Matrix3f mm = m;
    points_above(its, [&mm](const Vector3f &v) { return Vector3f(mm * v); }, z, out);
}

void its_points_above_height(const indexed_triangle_set &its, const Affine3f &t, float z, Points &out)
{
    const Affine3f tt = t;
    points_above(its, [&tt](const Vector3f &v) { return Vector3f(tt * v); }, z, out);
}

Polygon its_hull_above_height(const indexed_triangle_set &its, const Matrix3f &m, float z)
{
    Points pts;
    its_points_above_height(its, m, z, pts);
    return mesh_detail::convex_hull_of_points(std::move(pts));
}

Polygon its_hull_above_height(const indexed_triangle_set &its, const Affine3f &t, float z)
{
    Points pts;
    its_points_above_height(its, t, z, pts);
    return mesh_detail::convex_hull_of_points(std::move(pts));
}

} // namespace Lamvex
