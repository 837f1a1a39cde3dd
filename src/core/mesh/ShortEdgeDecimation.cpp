#include "core/mesh/ShortEdgeDecimation.hpp"

#include "core/mesh/MeshTopology.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/Exception.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace Lamvex {

namespace {

// Seed of the face shuffle: fixed, so that every run gives the same mesh.
constexpr uint64_t decimation_seed = 27644437;
// Edge limit of the first pass, in the units of the vertex coordinates (mm).
constexpr float first_edge_limit = 0.2f;
// Bound on the passes. A pass that removes nothing doubles the limit, so 0.2 * 2^100
// (about 2.5e29 mm) is far beyond any real mesh: only edges that can never be collapsed
// (non-finite vertices) keep the loop going that long.
constexpr int decimation_max_passes = 100;
// Score of a vertex before any face is seen; lower scores mark sharper vertices.
constexpr float flat_vertex_score = 1.f;

void check_indices(const indexed_triangle_set &its, const char *what)
{
    if (!its.indices_valid())
        throw InvalidArgument(std::string(what) + " failed: a face refers to a missing vertex (" +
                              std::to_string(its.vertices.size()) + " vertices)");
}

// Uniform in [0, bound) by rejection from 64-bit outputs, spelled out so that the
// shuffle does not depend on the standard library's distributions.
uint64_t draw_below(std::mt19937_64 &rng, uint64_t bound)
{
    constexpr uint64_t max_output = std::numeric_limits<uint64_t>::max();
    uint64_t d = rng();
    while (!(d / bound < max_output / bound || max_output % bound == bound - 1))
        d = rng();
    return d % bound;
}

size_t find_root(std::vector<size_t> &parent, size_t v)
{
    size_t root = v;
    while (parent[root] != root)
        root = parent[root];
    while (parent[v] != root) {
        const size_t next = parent[v];
        parent[v] = root;
        v = next;
    }
    return root;
}

// Face `gone` disappears: its neighbours `a` and `b` become each other's
// neighbours in its place.
void link_across(std::vector<Vector3i> &neighbors, int32_t gone, int32_t a, int32_t b)
{
    auto replace = [&](int32_t face, int32_t with) {
        if (face < 0)
            return;
        Vector3i &nb = neighbors[size_t(face)];
        for (int i = 0; i < 3; ++i)
            if (nb[i] == gone) {
                nb[i] = with;
                break;
            }
    };
    replace(a, b);
    replace(b, a);
}

// Removes `gone` from the adjacency, linking its two neighbours other than `across`.
void unlink_face(std::vector<Vector3i> &neighbors, int32_t gone, int32_t across)
{
    const Vector3i &nb = neighbors[size_t(gone)];
    const int32_t x = nb[0] != across ? nb[0] : nb[1];
    const int32_t y = nb[2] != across ? nb[2] : nb[1];
    link_across(neighbors, gone, x, y);
}

} // namespace

std::vector<Vector3f> its_weighted_vertex_normals(const indexed_triangle_set &its)
{
    check_indices(its, "Computing vertex normals");
    std::vector<Vector3f> normals(its.vertices.size(), Vector3f::Zero());
    std::vector<float> weights(its.vertices.size(), 0.f);
    for (const Vector3i &face : its.indices) {
        const Vector3f corner[3] = {its.vertices[size_t(face[0])], its.vertices[size_t(face[1])],
                                    its.vertices[size_t(face[2])]};
        Vector3f normal = (corner[1] - corner[0]).cross(corner[2] - corner[0]);
        const float length = normal.norm();
        if (length > 0.f)
            normal /= length;
        const float edge[3] = {(corner[1] - corner[0]).norm(), (corner[2] - corner[1]).norm(),
                               (corner[0] - corner[2]).norm()};
        for (int i = 0; i < 3; ++i) {
            // Corner i lies between edge i and the edge before it.
            const float w = edge[i] * edge[(i + 2) % 3];
            normals[size_t(face[i])] += w * normal;
            weights[size_t(face[i])] += w;
        }
    }
    for (size_t v = 0; v < normals.size(); ++v)
        if (weights[v] != 0.f)
            normals[v] /= weights[v];
    return normals;
}

void its_decimate_short_edges(indexed_triangle_set &its, size_t target_face_count)
{
    check_indices(its, "Decimating a mesh");
    const size_t num_vertices = its.vertices.size();

    std::vector<float> score(num_vertices, flat_vertex_score);
    {
        const std::vector<Vector3f> vertex_normals = its_weighted_vertex_normals(its);
        const std::vector<Vector3f> face_normals = its_face_normals(its);
        for (size_t f = 0; f < its.indices.size(); ++f)
            for (int i = 0; i < 3; ++i) {
                const size_t v = size_t(its.indices[f][i]);
                score[v] = std::min(score[v], face_normals[f].dot(vertex_normals[v]));
            }
    }
    std::vector<bool> finite(num_vertices);
    for (size_t v = 0; v < num_vertices; ++v)
        finite[v] = its.vertices[v].allFinite();

    std::vector<size_t> parent(num_vertices);
    for (size_t v = 0; v < num_vertices; ++v)
        parent[v] = v;

    size_t n = its.indices.size();
    std::vector<size_t> face_list(n);
    for (size_t f = 0; f < n; ++f)
        face_list[f] = f;

    if (n > target_face_count) {
        std::vector<Vector3i> neighbors = its_face_neighbors(its);
        std::vector<bool> removed(n, false);
        std::mt19937_64 rng(decimation_seed);
        float edge_limit = first_edge_limit;
        float removed_fraction = 1.f;
        for (int pass = 0; n > target_face_count && pass < decimation_max_passes; ++pass) {
            // The first pass uses the first limit; one that removed nothing doubles it.
            edge_limit = float((2. - double(removed_fraction)) * double(edge_limit));
            const float limit_square = edge_limit * edge_limit;
            for (size_t i = 1; i < n; ++i) {
                const size_t j = size_t(draw_below(rng, uint64_t(i) + 1));
                if (j != i)
                    std::swap(face_list[i], face_list[j]);
            }
            int64_t remaining = int64_t(n) - int64_t(target_face_count);
            for (size_t q : face_list) {
                if (removed[q])
                    continue;
                for (int e = 0; e < 3; ++e) {
                    const size_t a = find_root(parent, size_t(its.indices[q][e]));
                    const size_t b = find_root(parent, size_t(its.indices[q][(e + 1) % 3]));
                    if (!finite[a] || !finite[b])
                        continue;
                    if ((its.vertices[a] - its.vertices[b]).squaredNorm() > limit_square)
                        continue;
                    if (score[b] < score[a])
                        parent[a] = b;
                    else
                        parent[b] = a;
                    removed[q] = true;
                    const int32_t r = neighbors[q][e];
                    unlink_face(neighbors, int32_t(q), r);
                    if (r >= 0 && !removed[size_t(r)]) {
                        removed[size_t(r)] = true;
                        unlink_face(neighbors, r, int32_t(q));
                    }
                    remaining -= 2;
                    break;
                }
                if (remaining <= 0)
                    break;
            }
            face_list.erase(std::remove_if(face_list.begin(), face_list.end(), [&](size_t f) { return removed[f]; }),
                            face_list.end());
            removed_fraction = float(n - face_list.size()) / float(n);
            n = face_list.size();
        }
    }

    constexpr int32_t unassigned = -1;
    std::vector<int32_t> new_index(num_vertices, unassigned);
    std::vector<Vector3i> faces;
    std::vector<Vector3f> vertices;
    faces.reserve(face_list.size());
    for (size_t f : face_list) {
        size_t root[3];
        for (int i = 0; i < 3; ++i)
            root[i] = find_root(parent, size_t(its.indices[f][i]));
        if (root[0] == root[1] || root[1] == root[2] || root[2] == root[0])
            continue;
        Vector3i face;
        for (int i = 0; i < 3; ++i) {
            if (new_index[root[i]] == unassigned) {
                new_index[root[i]] = int32_t(vertices.size());
                vertices.push_back(its.vertices[root[i]]);
            }
            face[i] = new_index[root[i]];
        }
        faces.push_back(face);
    }
    its = indexed_triangle_set(std::move(faces), std::move(vertices));
}

} // namespace Lamvex
