#include "core/mesh/MeshTopology.hpp"
#include "core/mesh/MeshDetail.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdlib>

namespace Lamvex {

using mesh_detail::face_valid;

namespace {

inline bool face_degenerate(const Vector3i &f) { return f[0] == f[1] || f[1] == f[2] || f[0] == f[2]; }

} // namespace

VertexFaceMap::VertexFaceMap(const indexed_triangle_set &its)
{
    const size_t nv = its.vertices.size();
    offsets.assign(nv + 1, 0);
    for (const Vector3i &f : its.indices)
        if (face_valid(f, nv))
            for (int i = 0; i < 3; ++i)
                ++offsets[size_t(f[i]) + 1];
    for (size_t i = 2; i < offsets.size(); ++i)
        offsets[i] += offsets[i - 1];
    faces.assign(offsets.back(), 0);
    for (size_t fi = 0; fi < its.indices.size(); ++fi) {
        const Vector3i &f = its.indices[fi];
        if (face_valid(f, nv))
            for (int i = 0; i < 3; ++i)
                faces[offsets[size_t(f[i])]++] = fi;
    }
    for (size_t i = offsets.size() - 1; i > 0; --i)
        offsets[i] = offsets[i - 1];
    offsets[0] = 0;
}

namespace {

// The serial per-face step for one edge.
inline void link_edge_serial(const indexed_triangle_set &its, const VertexFaceMap &map, std::vector<Vector3i> &nb,
                             size_t a, int k)
{
    const Vector3i &fa = its.indices[a];
    const int u = fa[k], w = fa[(k + 1) % 3];
    for (size_t r = map.begin(size_t(u)); r < map.end(size_t(u)); ++r) {
        const size_t e = map.faces[r];
        if (e <= a)
            continue;
        const Vector3i &fe = its.indices[e];
        int g = fe[0] == w ? 0 : fe[1] == w ? 1 : fe[2] == w ? 2 : -1;
        if (g < 0)
            continue;
        if (fe[(g + 1) % 3] == u && nb[e][g] == -1) {
            nb[a][k] = int(e);
            nb[e][g] = int(a);
            return;
        }
    }
}

// Classifies one edge without writing anywhere else: the neighbour when the
// edge is shared by exactly one other face (run oppositely), -1 when by none
// or one running the same way, -2 when the edge needs the serial rule.
inline int classify_edge(const indexed_triangle_set &its, const VertexFaceMap &map, size_t a, int k)
{
    const Vector3i &fa = its.indices[a];
    if (face_degenerate(fa))
        return -2;
    const int u = fa[k], w = fa[(k + 1) % 3];
    int    found = -1;
    bool   opposite = false;
    size_t last = size_t(-1);
    for (size_t r = map.begin(size_t(u)); r < map.end(size_t(u)); ++r) {
        const size_t e = map.faces[r];
        if (e == a || e == last)
            continue;
        last = e;
        const Vector3i &fe = its.indices[e];
        int g = fe[0] == w ? 0 : fe[1] == w ? 1 : fe[2] == w ? 2 : -1;
        if (g < 0)
            continue;
        if (face_degenerate(fe) || found != -1)
            return -2;
        found = int(e);
        opposite = fe[(g + 1) % 3] == u;
    }
    return found != -1 && opposite ? found : -1;
}

} // namespace

std::vector<Vector3i> its_face_neighbors(const indexed_triangle_set &its)
{
    std::vector<Vector3i> nb;
    if (its.indices.empty())
        return nb;
    VertexFaceMap map(its);
    nb.assign(its.indices.size(), Vector3i(-1, -1, -1));
    const size_t nv = its.vertices.size();
    for (size_t a = 0; a < its.indices.size(); ++a) {
        if (!face_valid(its.indices[a], nv))
            continue;
        for (int k = 0; k < 3; ++k)
            if (nb[a][k] == -1)
                link_edge_serial(its, map, nb, a, k);
    }
    return nb;
}

std::vector<Vector3i> its_face_neighbors_parallel(const indexed_triangle_set &its)
{
    std::vector<Vector3i> nb;
    if (its.indices.empty())
        return nb;
    VertexFaceMap map(its);
    const size_t nf = its.indices.size();
    const size_t nv = its.vertices.size();
    nb.assign(nf, Vector3i(-1, -1, -1));
    // Each task writes only the slots of its own faces; edges shared by more
    // than two faces are marked (-2) and resolved below in face order, which
    // gives exactly the serial result.
    std::vector<uint8_t> has_complex(nf, 0);
    const size_t grain = std::max<size_t>(size_t(tbb::this_task_arena::max_concurrency()), 64);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nf, grain), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t a = range.begin(); a < range.end(); ++a) {
            if (!face_valid(its.indices[a], nv))
                continue;
            for (int k = 0; k < 3; ++k) {
                int c = classify_edge(its, map, a, k);
                nb[a][k] = c;
                if (c == -2)
                    has_complex[a] = 1;
            }
        }
    });
    bool any = std::find(has_complex.begin(), has_complex.end(), uint8_t(1)) != has_complex.end();
    if (any) {
        for (size_t a = 0; a < nf; ++a)
            if (has_complex[a])
                for (int k = 0; k < 3; ++k)
                    if (nb[a][k] == -2)
                        nb[a][k] = -1;
        for (size_t a = 0; a < nf; ++a)
            if (has_complex[a])
                for (int k = 0; k < 3; ++k)
                    if (nb[a][k] == -1)
                        link_edge_serial(its, map, nb, a, k);
    }
    return nb;
}

// ---- edge records and shared edge ids ---------------------------------------

namespace {

std::vector<FaceEdgeRecord> make_records(const indexed_triangle_set &its, const std::vector<bool> *mask,
                                         const MeshCancelFn *cancel)
{
    std::vector<FaceEdgeRecord> recs;
    recs.reserve(its.indices.size() * 3);
    const size_t nv = its.vertices.size();
    for (size_t f = 0; f < its.indices.size(); ++f) {
        if (mask && (f >= mask->size() || !(*mask)[f]))
            continue;
        const Vector3i &face = its.indices[f];
        if (!face_valid(face, nv))
            continue;
        for (int j = 0; j < 3; ++j) {
            int d = face[j], n = face[(j + 1) % 3];
            if (d > n)
                recs.push_back({n, d, int32_t(f), -(j + 1)});
            else
                recs.push_back({d, n, int32_t(f), j + 1});
        }
    }
    if (cancel && *cancel)
        (*cancel)();
    // Ties on (lo, hi) are broken by face and edge, so the order (and the
    // ids) do not depend on the sort implementation or the thread count.
    tbb::parallel_sort(recs.begin(), recs.end(), [](const FaceEdgeRecord &a, const FaceEdgeRecord &b) {
        if (a.lo != b.lo)
            return a.lo < b.lo;
        if (a.hi != b.hi)
            return a.hi < b.hi;
        if (a.face_index != b.face_index)
            return a.face_index < b.face_index;
        return a.signed_edge < b.signed_edge;
    });
    return recs;
}

std::vector<Vector3i> assign_edge_ids(const indexed_triangle_set &its, std::vector<FaceEdgeRecord> recs,
                                      const MeshCancelFn *cancel)
{
    std::vector<Vector3i> out(its.indices.size(), Vector3i(-1, -1, -1));
    int32_t counter = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
        FaceEdgeRecord &r = recs[i];
        if (r.face_index == -1)
            continue;
        size_t partner = size_t(-1);
        for (size_t s = i + 1; s < recs.size() && recs[s].lo == r.lo && recs[s].hi == r.hi; ++s)
            if (recs[s].face_index != -1 && int64_t(recs[s].signed_edge) * r.signed_edge < 0) {
                partner = s;
                break;
            }
        if (partner == size_t(-1))
            for (size_t s = i + 1; s < recs.size() && recs[s].lo == r.lo && recs[s].hi == r.hi; ++s)
                if (recs[s].face_index != -1) {
                    partner = s;
                    break;
                }
        out[size_t(r.face_index)][std::abs(r.signed_edge) - 1] = counter;
        if (partner != size_t(-1)) {
            FaceEdgeRecord &s = recs[partner];
            out[size_t(s.face_index)][std::abs(s.signed_edge) - 1] = counter;
            s.face_index = -1;
        }
        ++counter;
        if (cancel && *cancel && (i & 0xFFFF) == 0)
            (*cancel)();
    }
    return out;
}

} // namespace

std::vector<FaceEdgeRecord> build_face_edge_records(const indexed_triangle_set &its)
{
    return make_records(its, nullptr, nullptr);
}
std::vector<FaceEdgeRecord> build_face_edge_records(const indexed_triangle_set &its, const std::vector<bool> &mask)
{
    return make_records(its, &mask, nullptr);
}
std::vector<FaceEdgeRecord> build_face_edge_records(const indexed_triangle_set &its, const MeshCancelFn &cancel)
{
    return make_records(its, nullptr, &cancel);
}

std::vector<Vector3i> its_shared_edge_ids(const indexed_triangle_set &its)
{
    return assign_edge_ids(its, make_records(its, nullptr, nullptr), nullptr);
}
std::vector<Vector3i> its_shared_edge_ids(const indexed_triangle_set &its, const std::vector<bool> &mask)
{
    return assign_edge_ids(its, make_records(its, &mask, nullptr), nullptr);
}
std::vector<Vector3i> its_shared_edge_ids(const indexed_triangle_set &its, const MeshCancelFn &cancel)
{
    return assign_edge_ids(its, make_records(its, nullptr, &cancel), &cancel);
}

std::vector<Vector3i> its_shared_edge_ids(const indexed_triangle_set &its, const std::vector<Vector3i> &face_neighbors,
                                          bool assign_unbound_edges, int *out_edge_count)
{
    std::vector<Vector3i> out(face_neighbors.size(), Vector3i(-1, -1, -1));
    int counter = 0;
    const size_t n = std::min(face_neighbors.size(), its.indices.size());
    for (size_t i = 0; i < n; ++i) {
        const Vector3i &fi = its.indices[i];
        for (int j = 0; j < 3; ++j) {
            const int b = face_neighbors[i][j];
            const int d = fi[j], f = fi[(j + 1) % 3];
            if (b > int(i) && size_t(b) < n) {
                const Vector3i &fb = its.indices[size_t(b)];
                int k = -1;
                for (int e = 0; e < 3 && k < 0; ++e)
                    if (fb[e] == f && fb[(e + 1) % 3] == d)
                        k = e;
                for (int e = 0; e < 3 && k < 0; ++e)
                    if (fb[e] == d && fb[(e + 1) % 3] == f)
                        k = e;
                // A neighbour that shares no edge is a malformed triple: the
                // slot is numbered alone, nothing outside the result is written.
                out[i][j] = counter;
                if (k >= 0)
                    out[size_t(b)][k] = counter;
                ++counter;
            } else if (b == -1) {
                if (assign_unbound_edges)
                    out[i][j] = counter++;
            }
        }
    }
    if (out_edge_count)
        *out_edge_count = counter;
    return out;
}

size_t its_num_open_edges(const std::vector<Vector3i> &nb)
{
    size_t n = 0;
    for (const Vector3i &t : nb)
        n += (t[0] < 0) + (t[1] < 0) + (t[2] < 0);
    return n;
}

size_t its_num_open_edges(const indexed_triangle_set &its) { return its_num_open_edges(its_face_neighbors(its)); }

// ---- patches ---------------------------------------------------------------------

// The walk needs only the neighbour lists; the mesh is the callers' context.
PatchWalker::PatchWalker(const indexed_triangle_set & /* its */, std::vector<Vector3i> &&neighbors)
    : m_owned(std::move(neighbors)), m_neighbors(m_owned), m_visited(m_owned.size(), 0)
{
    m_stack.reserve(m_owned.size());
}

PatchWalker::PatchWalker(const indexed_triangle_set & /* its */, const std::vector<Vector3i> &neighbors)
    : m_neighbors(neighbors), m_visited(neighbors.size(), 0)
{
    m_stack.reserve(neighbors.size());
}

bool PatchWalker::find_seed(size_t &seed)
{
    while (m_seed < m_visited.size() && m_visited[m_seed])
        ++m_seed;
    if (m_seed >= m_visited.size())
        return false;
    seed = m_seed++;
    return true;
}

template<class Fn> void PatchWalker::walk(size_t seed, Fn &&on_face)
{
    on_face(seed);
    m_visited[seed] = 1;
    m_stack.push_back(seed);
    while (!m_stack.empty()) {
        size_t t = m_stack.back();
        m_stack.pop_back();
        for (int j = 0; j < 3; ++j) {
            int p = m_neighbors[t][j];
            if (p < 0 || size_t(p) >= m_visited.size() || m_visited[size_t(p)])
                continue;
            on_face(size_t(p));
            m_visited[size_t(p)] = 1;
            m_stack.push_back(size_t(p));
        }
    }
}

void PatchWalker::next_patch(std::vector<size_t> &faces)
{
    size_t seed;
    if (!find_seed(seed))
        return;
    walk(seed, [&faces](size_t f) { faces.push_back(f); });
}

bool PatchWalker::skip_patch()
{
    size_t seed;
    if (!find_seed(seed))
        return false;
    walk(seed, [](size_t) {});
    return true;
}

bool its_has_several_patches(const indexed_triangle_set &its, const std::vector<Vector3i> &nb)
{
    PatchWalker w(its, nb);
    if (!w.skip_patch())
        return false;
    return w.skip_patch();
}

bool its_has_several_patches(const indexed_triangle_set &its)
{
    return its_has_several_patches(its, its_face_neighbors_parallel(its));
}

size_t its_count_patches(const indexed_triangle_set &its, const std::vector<Vector3i> &nb)
{
    PatchWalker w(its, nb);
    size_t n = 0;
    while (w.skip_patch())
        ++n;
    return n;
}

size_t its_count_patches(const indexed_triangle_set &its) { return its_count_patches(its, its_face_neighbors_parallel(its)); }

void its_split_patches(const indexed_triangle_set &its, const std::function<void(indexed_triangle_set &&)> &sink)
{
    PatchWalker w(its, its_face_neighbors_parallel(its));
    struct VtxRec
    {
        int64_t patch = -1;
        int32_t index = 0;
    };
    std::vector<VtxRec> table(its.vertices.size());
    std::vector<size_t> faces;
    const size_t nv = its.vertices.size();
    for (int64_t i = 0;; ++i) {
        faces.clear();
        w.next_patch(faces);
        if (faces.empty())
            break;
        indexed_triangle_set part;
        part.indices.reserve(faces.size());
        part.vertices.reserve(std::min(nv, faces.size() * 3));
        for (size_t f : faces) {
            const Vector3i &src = its.indices[f];
            if (!face_valid(src, nv))
                continue;
            Vector3i dst;
            for (int k = 0; k < 3; ++k) {
                VtxRec &r = table[size_t(src[k])];
                if (r.patch != i) {
                    r.patch = i;
                    r.index = int32_t(part.vertices.size());
                    part.vertices.push_back(its.vertices[size_t(src[k])]);
                }
                dst[k] = r.index;
            }
            part.indices.push_back(dst);
        }
        sink(std::move(part));
    }
}

std::vector<indexed_triangle_set> its_split_patches(const indexed_triangle_set &its)
{
    std::vector<indexed_triangle_set> out;
    out.reserve(3);
    its_split_patches(its, [&out](indexed_triangle_set &&p) { out.emplace_back(std::move(p)); });
    return out;
}

} // namespace Lamvex
