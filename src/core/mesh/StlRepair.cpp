// STL repair: linking facets across shared edges (exactly and with a growing
// tolerance), dropping degenerate and unlinked facets, closing holes, making
// orientation consistent, normals, volume and the conversion into an indexed
// mesh.
//
// Links are untrusted once facets have been removed: every pass treats a
// neighbour index outside [0, facet_count) as no neighbour, and every walk
// around a corner is bounded by the facet count, so non-manifold input (three
// or more facets on an edge, Moebius-like fans) cannot make a pass loop.

#include "core/mesh/MeshDetail.hpp"
#include "core/geometry/BoundingBox.hpp"
#include "core/mesh/Stl.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>

namespace Lamvex {

using mesh_detail::cat;
using mesh_detail::log_line;
using mesh_detail::LogLevel;

namespace {

inline bool valid_nb(const stl_mesh_record &rec, int32_t n) { return n >= 0 && uint32_t(n) < rec.stats.facet_count; }

// ---- edge matching table -------------------------------------------------------

struct EdgeEntry
{
    uint32_t key[6];
    int32_t  facet;
    int32_t  edge_code;
    int32_t  next;
};

// Well mixed 64-bit hash (the splitmix64 finaliser): corner coordinates of
// scans and grid cells of the nearby pass are far from random, and a weak
// hash piles them into a few chains.
inline uint64_t mix64(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// How far ahead the passes over all edges or facets fetch their hash slots.
constexpr size_t k_lookahead_edges = 16;

inline uint64_t hash_words(const uint32_t *w, int count)
{
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i + 1 < count; i += 2)
        h = mix64(h ^ (uint64_t(w[i]) | (uint64_t(w[i + 1]) << 32)));
    if (count % 2 != 0)
        h = mix64(h ^ w[count - 1]);
    return h;
}

// Open edges waiting for their partner, chained per bucket in the order they
// came. An edge links with the first waiting edge of the same key on another
// facet, so the links do not depend on the bucket count: a single bucket (the
// linear scan) gives exactly the same links as the hashed table.
class EdgeTable
{
public:
    // Chains stay short on average with one bucket per expected waiting edge.
    EdgeTable(uint64_t edge_count, stl_edge_search search)
    {
        uint64_t buckets = 1;
        if (search == stl_edge_search::hashed)
            while (buckets < edge_count && buckets < (uint64_t(1) << 31))
                buckets <<= 1;
        m_mask = buckets - 1;
        m_heads.assign(size_t(buckets), -1);
    }

    // Asks for the bucket of a key that will be inserted soon: on large
    // meshes the buckets are spread over far more memory than the caches hold.
    void prefetch(const EdgeEntry &e) const { __builtin_prefetch(&m_heads[bucket(e)]); }

    // Inserts the entry; on a match, takes the stored entry out of its chain
    // and runs the action on (new, stored).
    template<class Action> void insert(const EdgeEntry &e, Action &&action)
    {
        const size_t b = bucket(e);
        int32_t prev = -1;
        for (int32_t i = m_heads[b]; i != -1; prev = i, i = m_entries[size_t(i)].next) {
            const EdgeEntry &s = m_entries[size_t(i)];
            if (s.facet != e.facet && std::memcmp(s.key, e.key, sizeof(e.key)) == 0) {
                const EdgeEntry stored = s;
                set_next(b, prev, stored.next);
                m_free.push_back(i);
                action(e, stored);
                return;
            }
        }
        // Appended at the end of the chain: the oldest waiting edge is matched first.
        int32_t idx;
        if (m_free.empty()) {
            idx = int32_t(m_entries.size());
            m_entries.push_back(e);
        } else {
            idx = m_free.back();
            m_free.pop_back();
            m_entries[size_t(idx)] = e;
        }
        m_entries[size_t(idx)].next = -1;
        set_next(b, prev, idx);
    }

private:
    size_t bucket(const EdgeEntry &e) const { return size_t(hash_words(e.key, 6) & m_mask); }

    // Points the chain of bucket b after entry `prev` (-1: the head) at `idx`.
    void set_next(size_t b, int32_t prev, int32_t idx)
    {
        if (prev == -1)
            m_heads[b] = idx;
        else
            m_entries[size_t(prev)].next = idx;
    }

    uint64_t m_mask = 0;
    std::vector<int32_t> m_heads;
    std::vector<EdgeEntry> m_entries;
    // Slots of matched entries, reused: memory follows the open edges, not all edges.
    std::vector<int32_t> m_free;
};

inline uint32_t float_key(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u == 0x80000000u ? 0u : u;
}

// a before b in x, then y, then z; all equal or NaN: b first.
inline bool vertex_lex_less(const Vector3f &a, const Vector3f &b)
{
    for (int k = 0; k < 3; ++k)
        if (a[k] != b[k])
            return a[k] < b[k];
    return false;
}

inline bool has_equal_corners(const stl_face &f)
{
    return f.vertices[0] == f.vertices[1] || f.vertices[1] == f.vertices[2] || f.vertices[0] == f.vertices[2];
}

EdgeEntry exact_entry(stl_mesh_record &rec, int facet, int j)
{
    const stl_face &f = rec.facets[facet];
    const Vector3f &a = f.vertices[j];
    const Vector3f &b = f.vertices[(j + 1) % 3];
    Vector3f d = (a - b).cwiseAbs();
    rec.stats.min_edge_extent = std::min(rec.stats.min_edge_extent, d.maxCoeff());
    EdgeEntry e;
    const Vector3f *p0 = &a, *p1 = &b;
    e.edge_code = j;
    if (!vertex_lex_less(a, b)) {
        std::swap(p0, p1);
        e.edge_code = j + 3;
    }
    for (int k = 0; k < 3; ++k) {
        e.key[k]     = float_key((*p0)[k]);
        e.key[k + 3] = float_key((*p1)[k]);
    }
    e.facet = facet;
    e.next  = -1;
    return e;
}

// The nine corner words of a facet, starting at its smallest corner: the same
// for every rotation of the corners, different for the reversed facet.
std::array<uint32_t, 9> rotated_corner_key(const stl_face &f)
{
    std::array<std::array<uint32_t, 3>, 3> c;
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k)
            c[v][k] = float_key(f.vertices[v][k]);
    const int first = int(std::min_element(c.begin(), c.end()) - c.begin());
    std::array<uint32_t, 9> key;
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k)
            key[3 * v + k] = c[(first + v) % 3][k];
    return key;
}

// Removes every facet that repeats an earlier facet exactly (same corners in
// the same cyclic order), keeping the first and the order of the rest. Copies
// would otherwise pair up with the original's neighbours and split the part
// along their edges. A reversed copy is another facet and stays.
void drop_duplicate_facets(stl_mesh_record &rec)
{
    auto &s = rec.stats;
    const uint32_t n = s.facet_count;
    if (n < 2)
        return;
    // Open addressing, at most half full. A slot holds the upper half of the
    // key's hash beside the facet index, so a facet is only re-read on a
    // likely match.
    uint64_t size = 2;
    while (size < uint64_t(n) * 2)
        size <<= 1;
    const uint64_t mask = size - 1;
    constexpr uint64_t empty = UINT64_MAX;
    std::vector<uint64_t> slots(size_t(size), empty);
    std::vector<uint8_t> duplicate(n, 0);
    auto hash_of = [&rec](uint32_t i) {
        const auto key = rotated_corner_key(rec.facets[i]);
        return hash_words(key.data(), 9);
    };
    std::array<uint64_t, k_lookahead_edges> ahead;
    for (uint32_t i = 0; i < std::min<uint64_t>(n, k_lookahead_edges); ++i) {
        ahead[i] = hash_of(i);
        __builtin_prefetch(&slots[size_t(ahead[i] & mask)]);
    }
    uint32_t duplicates = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t &pending = ahead[i % k_lookahead_edges];
        const uint64_t h = pending;
        if (uint64_t(i) + k_lookahead_edges < n) {
            pending = hash_of(uint32_t(i + k_lookahead_edges));
            __builtin_prefetch(&slots[size_t(pending & mask)]);
        }
        const uint64_t tag = h >> 32;
        for (uint64_t p = h & mask;; p = (p + 1) & mask) {
            uint64_t &slot = slots[size_t(p)];
            if (slot == empty) {
                slot = (tag << 32) | i;
                break;
            }
            if ((slot >> 32) == tag &&
                rotated_corner_key(rec.facets[uint32_t(slot)]) == rotated_corner_key(rec.facets[i])) {
                duplicate[i] = 1;
                ++duplicates;
                break;
            }
        }
    }
    if (duplicates == 0)
        return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (!duplicate[i])
            rec.facets[kept++] = rec.facets[i];
    s.facet_count = kept;
    rec.facets.resize(kept);
    rec.links.resize(kept);
    s.facets_removed += int32_t(duplicates);
    s.duplicate_facets += int32_t(duplicates);
}

void count_link_added(stl_mesh_record &rec, int facet)
{
    switch (rec.links[facet].link_count()) {
    case 1: ++rec.stats.faces_linked_1; break;
    case 2: ++rec.stats.faces_linked_2; break;
    case 3: ++rec.stats.faces_linked_3; break;
    default: break;
    }
}

void count_link_lost(stl_mesh_record &rec, int facet)
{
    switch (rec.links[facet].link_count()) {
    case 1: --rec.stats.faces_linked_1; break;
    case 2: --rec.stats.faces_linked_2; break;
    case 3: --rec.stats.faces_linked_3; break;
    default: break;
    }
}

void link_pair(stl_mesh_record &rec, const EdgeEntry &a, const EdgeEntry &b)
{
    const int fa = a.facet, fb = b.facet, ca = a.edge_code, cb = b.edge_code;
    auto &la = rec.links[fa];
    auto &lb = rec.links[fb];
    la.neighbor[ca % 3]   = fb;
    la.far_corner[ca % 3] = int8_t((cb + 2) % 3);
    lb.neighbor[cb % 3]   = fa;
    lb.far_corner[cb % 3] = int8_t((ca + 2) % 3);
    if ((ca < 3) == (cb < 3)) {
        la.far_corner[ca % 3] += 3;
        lb.far_corner[cb % 3] += 3;
    }
    rec.stats.linked_edge_sides += 2;
    count_link_added(rec, fa);
    count_link_added(rec, fb);
}

inline int corner_at_first_end(int c) { return c < 3 ? c : (c + 1) % 3; }
inline int corner_at_second_end(int c) { return c < 3 ? (c + 1) % 3 : c % 3; }

// One step of the walk around a corner. Returns false when the walk cannot go on.
struct FanStep
{
    int corner;
    int edge;
    bool dir;
};
inline FanStep fan_step(int v, bool d)
{
    if (v < 3)
        return d ? FanStep{(v + 2) % 3, (v + 2) % 3, d} : FanStep{(v + 1) % 3, v, d};
    return d ? FanStep{(v + 1) % 3, v % 3, !d} : FanStep{(v + 2) % 3, (v + 2) % 3, !d};
}

void link_pair_nearby(stl_mesh_record &rec, const EdgeEntry &a, const EdgeEntry &b)
{
    link_pair(rec, a, b);
    const int fa = a.facet, fb = b.facet, ca = a.edge_code, cb = b.edge_code;
    struct Move
    {
        bool     moves = false;
        bool     moving_is_a = false;
        int      corner = 0;
        Vector3f target;
    } moves[2];
    const int pa_s[2] = {corner_at_first_end(ca), corner_at_second_end(ca)};
    const int pb_s[2] = {corner_at_first_end(cb), corner_at_second_end(cb)};
    for (int k = 0; k < 2; ++k) {
        const int pa = pa_s[k], pb = pb_s[k];
        const Vector3f &va = rec.facets[fa].vertices[pa];
        const Vector3f &vb = rec.facets[fb].vertices[pb];
        if (va == vb)
            continue;
        moves[k].moves = true;
        if (rec.links[fa].neighbor[pa] == -1 && rec.links[fa].neighbor[(pa + 2) % 3] == -1) {
            moves[k].moving_is_a = true;
            moves[k].corner = pa;
            moves[k].target = vb;
        } else {
            moves[k].moving_is_a = false;
            moves[k].corner = pb;
            moves[k].target = va;
        }
    }
    for (const Move &m : moves) {
        if (!m.moves)
            continue;
        int facet = m.moving_is_a ? fa : fb;
        int v = m.moving_is_a ? (ca + 2) % 3 : (cb + 2) % 3;
        if ((v + 2) % 3 == m.corner)
            v += 3;
        stl_move_shared_vertex(rec, facet, v, m.target);
    }
    rec.stats.edges_fixed += 2;
}

} // namespace

// ---- linking ---------------------------------------------------------------------

void stl_link_exact(stl_mesh_record &rec, stl_edge_search search)
{
    auto &s = rec.stats;
    s.linked_edge_sides = 0;
    s.faces_linked_1 = s.faces_linked_2 = s.faces_linked_3 = 0;
    rec.facets.resize(s.facet_count);
    rec.links.resize(s.facet_count);
    for (uint32_t i = 0; i < s.facet_count;) {
        if (has_equal_corners(rec.facets[i])) {
            rec.facets[i] = rec.facets[s.facet_count - 1];
            rec.facets.pop_back();
            rec.links.pop_back();
            --s.facet_count;
            ++s.facets_removed;
            ++s.degenerate_facets;
        } else
            ++i;
    }
    drop_duplicate_facets(rec);
    const uint64_t edges = uint64_t(s.facet_count) * 3;
    EdgeTable table(edges, search);
    std::fill(rec.links.begin(), rec.links.end(), stl_face_links());
    // Edges are made k_lookahead_edges ahead of their insertion so that their
    // buckets can be fetched meanwhile; they are still inserted in order.
    std::array<EdgeEntry, k_lookahead_edges> ahead;
    auto make = [&rec](uint64_t k) { return exact_entry(rec, int(k / 3), int(k % 3)); };
    for (uint64_t k = 0; k < std::min<uint64_t>(edges, k_lookahead_edges); ++k) {
        ahead[k] = make(k);
        table.prefetch(ahead[k]);
    }
    for (uint64_t k = 0; k < edges; ++k) {
        EdgeEntry &slot = ahead[k % k_lookahead_edges];
        const EdgeEntry e = slot;
        if (k + k_lookahead_edges < edges) {
            slot = make(k + k_lookahead_edges);
            table.prefetch(slot);
        }
        table.insert(e, [&rec](const EdgeEntry &a, const EdgeEntry &b) { link_pair(rec, a, b); });
    }
}

void stl_link_nearby(stl_mesh_record &rec, float tolerance, stl_edge_search search)
{
    auto &s = rec.stats;
    if (uint32_t(s.faces_linked_3) == s.facet_count)
        return;
    uint64_t open_edges = 0;
    for (uint32_t i = 0; i < s.facet_count; ++i)
        for (int j = 0; j < 3; ++j)
            open_edges += rec.links[i].neighbor[j] == -1;
    EdgeTable table(open_edges, search);
    auto cell = [&](float c, float mn) -> int32_t {
        float q = (c - mn) / tolerance;
        if (!std::isfinite(q) || q < -2147483648.f || q >= 2147483648.f)
            return INT32_MIN;
        return int32_t(q);
    };
    for (uint32_t i = 0; i < s.facet_count; ++i) {
        const stl_face f = rec.facets[i];
        for (int j = 0; j < 3; ++j) {
            if (rec.links[i].neighbor[j] != -1)
                continue;
            int32_t c0[3], c1[3];
            for (int k = 0; k < 3; ++k) {
                c0[k] = cell(f.vertices[j][k], s.min_corner[k]);
                c1[k] = cell(f.vertices[(j + 1) % 3][k], s.min_corner[k]);
            }
            if (c0[0] == c1[0] && c0[1] == c1[1] && c0[2] == c1[2])
                continue;
            bool first_smaller = false;
            for (int k = 0; k < 3; ++k)
                if (c0[k] != c1[k]) {
                    first_smaller = c0[k] < c1[k];
                    break;
                }
            EdgeEntry e;
            const int32_t *p0 = first_smaller ? c0 : c1, *p1 = first_smaller ? c1 : c0;
            for (int k = 0; k < 3; ++k) {
                e.key[k]     = uint32_t(p0[k]);
                e.key[k + 3] = uint32_t(p1[k]);
            }
            e.facet = int32_t(i);
            e.edge_code = first_smaller ? j : j + 3;
            e.next = -1;
            table.insert(e, [&rec](const EdgeEntry &a, const EdgeEntry &b) { link_pair_nearby(rec, a, b); });
        }
    }
}

void stl_move_shared_vertex(stl_mesh_record &rec, int facet, int code, const Vector3f &position)
{
    if (!valid_nb(rec, facet) || code < 0 || code > 5)
        return;
    int f = facet, v = code;
    bool d = false;
    // A fan can visit every facet at most once per side; more steps mean the
    // links form a cycle that does not come back to the start.
    for (uint64_t steps = 0; steps <= uint64_t(rec.stats.facet_count) * 2 + 2; ++steps) {
        FanStep st = fan_step(v, d);
        rec.facets[f].vertices[st.corner] = position;
        int32_t n = rec.links[f].neighbor[st.edge];
        if (!valid_nb(rec, n))
            return;
        int nv = rec.links[f].far_corner[st.edge];
        if (n == facet) {
            log_line(LogLevel::info, "Back to the first facet changing vertices: probably a mobius part. Try using a "
                                     "smaller tolerance or don't do a nearby check.");
            return;
        }
        if (nv < 0 || nv > 5)
            return;
        f = n;
        v = nv;
        d = st.dir;
    }
    log_line(LogLevel::info, "stl_move_shared_vertex: the corner walk did not end; the links are inconsistent.");
}

// ---- removing facets ---------------------------------------------------------------

void remove_facet(stl_mesh_record &rec, int f)
{
    auto &s = rec.stats;
    if (!valid_nb(rec, f))
        return;
    ++s.facets_removed;
    switch (rec.links[f].link_count()) {
    case 1: --s.faces_linked_1; break;
    case 2: --s.faces_linked_2; --s.faces_linked_1; break;
    case 3: --s.faces_linked_3; --s.faces_linked_2; --s.faces_linked_1; break;
    default: break;
    }
    --s.facet_count;
    const int32_t last = int32_t(s.facet_count);
    if (f < last) {
        rec.facets[f] = rec.facets[last];
        rec.links[f] = rec.links[last];
        for (int j = 0; j < 3; ++j) {
            int32_t n = rec.links[f].neighbor[j];
            if (n < 0 || n > last)
                continue;
            int fc = rec.links[f].far_corner[j];
            if (fc < 0 || fc > 5)
                continue;
            // The neighbour may be the moved facet itself (now at f).
            int32_t nn = n == last ? f : n;
            int32_t &back = rec.links[nn].neighbor[(fc + 1) % 3];
            if (back != last) {
                // The list stays consistent with facet_count nonetheless:
                // the stale reference is left alone, not followed.
                log_line(LogLevel::info, cat("in remove_facet: neighbor = ", back, " numfacets = ", s.facet_count,
                                             " this is wrong"));
                continue;
            }
            back = f;
        }
    }
    rec.facets.resize(s.facet_count);
    rec.links.resize(s.facet_count);
}

void stl_collapse_degenerate(stl_mesh_record &rec, int facet)
{
    if (!valid_nb(rec, facet))
        return;
    const stl_face &f = rec.facets[facet];
    const auto &l = rec.links[facet];
    int e;
    if (f.vertices[0] == f.vertices[1]) {
        if (f.vertices[1] == f.vertices[2])
            e = l.neighbor[0] == -1 ? 0 : (l.neighbor[1] == -1 ? 1 : 2);
        else
            e = 0;
    } else if (f.vertices[1] == f.vertices[2])
        e = 1;
    else if (f.vertices[2] == f.vertices[0])
        e = 2;
    else
        return;
    int32_t N0 = l.neighbor[(e + 1) % 3], N1 = l.neighbor[(e + 2) % 3], N2 = l.neighbor[e];
    int C0 = l.far_corner[(e + 1) % 3], C1 = l.far_corner[(e + 2) % 3], C2 = l.far_corner[e];
    if (!valid_nb(rec, N0) || N0 == facet || C0 < 0 || C0 > 5) N0 = -1;
    if (!valid_nb(rec, N1) || N1 == facet || C1 < 0 || C1 > 5) N1 = -1;
    if (!valid_nb(rec, N2) || N2 == facet || C2 < 0 || C2 > 5) N2 = -1;
    if (N0 == -1 && N1 != -1)
        count_link_lost(rec, N1);
    if (N1 == -1 && N0 != -1)
        count_link_lost(rec, N0);
    if (N0 != -1 && N1 != -1) {
        if (C0 > 2 && C1 > 2) {
            C0 -= 3;
            C1 -= 3;
        } else if (C0 > 2 && C1 <= 2)
            C1 += 3;
        else if (C0 <= 2 && C1 > 2)
            C0 += 3;
    }
    if (N0 != -1) {
        rec.links[N0].neighbor[(C0 + 1) % 3]   = N0 == N1 ? -1 : N1;
        rec.links[N0].far_corner[(C0 + 1) % 3] = int8_t(C1);
    }
    if (N1 != -1) {
        rec.links[N1].neighbor[(C1 + 1) % 3]   = N0 == N1 ? -1 : N0;
        rec.links[N1].far_corner[(C1 + 1) % 3] = int8_t(C0);
    }
    if (N2 != -1) {
        count_link_lost(rec, N2);
        rec.links[N2].neighbor[(C2 + 1) % 3] = -1;
    }
    remove_facet(rec, facet);
}

void stl_drop_unlinked(stl_mesh_record &rec)
{
    auto &s = rec.stats;
    for (uint32_t i = 0; i < s.facet_count;) {
        if (has_equal_corners(rec.facets[i])) {
            uint32_t before = s.facet_count;
            stl_collapse_degenerate(rec, int(i));
            if (s.facet_count == before)
                ++i; // nothing removed: never test the same slot forever
        } else
            ++i;
    }
    if (uint32_t(s.faces_linked_1) < s.facet_count) {
        for (uint32_t i = 0; i < s.facet_count;) {
            const auto &l = rec.links[i];
            if (!valid_nb(rec, l.neighbor[0]) && !valid_nb(rec, l.neighbor[1]) && !valid_nb(rec, l.neighbor[2]))
                remove_facet(rec, int(i));
            else
                ++i;
        }
    }
}

void stl_append_facet(stl_mesh_record &rec, const stl_face &facet)
{
    stl_face f = facet;
    f.normal = Vector3f(0.f, 0.f, 0.f);
    f.attribute_bytes = {0, 0};
    rec.facets.resize(rec.stats.facet_count);
    rec.links.resize(rec.stats.facet_count);
    rec.facets.push_back(f);
    rec.links.push_back(stl_face_links());
    ++rec.stats.facets_added;
    ++rec.stats.facet_count;
}

void stl_close_holes(stl_mesh_record &rec)
{
    auto &s = rec.stats;
    EdgeTable table(uint64_t(s.facet_count) * 3, stl_edge_search::hashed);
    auto link = [&rec](const EdgeEntry &a, const EdgeEntry &b) { link_pair(rec, a, b); };
    for (uint32_t i = 0; i < s.facet_count; ++i)
        for (int j = 0; j < 3; ++j)
            if (rec.links[i].neighbor[j] == -1)
                table.insert(exact_entry(rec, int(i), j), link);
    // Each added facet closes one open edge and opens at most two, so a bound
    // on the facets added keeps degenerate input from growing the mesh forever.
    const uint64_t max_added = uint64_t(s.facet_count) * 2 + 16;
    uint64_t added = 0;
    for (uint32_t i = 0; i < s.facet_count; ++i) {
        const stl_face f = rec.facets[i];
        const auto nb = rec.links[i].neighbor;
        for (int j = 0; j < 3; ++j) {
            if (rec.links[i].neighbor[j] != -1)
                continue;
            stl_face nf;
            nf.vertices[0] = f.vertices[j];
            nf.vertices[1] = f.vertices[(j + 1) % 3];
            int cur = int(i), v = (j + 2) % 3;
            bool d = nb[(j + 2) % 3] == -1;
            bool found = false;
            for (uint64_t steps = 0; steps <= uint64_t(s.facet_count) * 2 + 2; ++steps) {
                FanStep st = fan_step(v, d);
                int32_t n = rec.links[cur].neighbor[st.edge];
                if (!valid_nb(rec, n)) {
                    nf.vertices[2] = rec.facets[cur].vertices[v % 3];
                    found = true;
                    break;
                }
                if (n == int32_t(i)) {
                    log_line(LogLevel::info, "Back to the first facet filling holes: probably a mobius part. Try "
                                             "using a smaller tolerance or don't do a nearby check.");
                    return;
                }
                int nv = rec.links[cur].far_corner[st.edge];
                if (nv < 0 || nv > 5)
                    break;
                cur = n;
                v = nv;
                d = st.dir;
            }
            if (!found || ++added > max_added)
                return;
            stl_append_facet(rec, nf);
            int nfi = int(s.facet_count) - 1;
            for (int k = 0; k < 3; ++k)
                table.insert(exact_entry(rec, nfi, k), link);
        }
    }
}

// ---- orientation, normals, volume ------------------------------------------------

Vector3f stl_unit_vector(const Vector3f &v)
{
    double len = std::sqrt(double(v.x()) * v.x() + double(v.y()) * v.y() + double(v.z()) * v.z());
    if (len < 1e-12)
        return Vector3f(0.f, 0.f, 0.f);
    float r = float(1. / len);
    return Vector3f(v.x() * r, v.y() * r, v.z() * r);
}

Vector3f stl_computed_normal(const stl_face &f)
{
    Vector3f a = f.vertices[1] - f.vertices[0];
    Vector3f b = f.vertices[2] - f.vertices[0];
    return stl_unit_vector(a.cross(b));
}

bool stl_normal_state(stl_mesh_record &rec, int facet, bool fix)
{
    stl_face &f = rec.facets[facet];
    Vector3f n = stl_computed_normal(f);
    auto close = [](const Vector3f &a, const Vector3f &b) {
        return std::abs(a.x() - b.x()) < 0.001f && std::abs(a.y() - b.y()) < 0.001f && std::abs(a.z() - b.z()) < 0.001f;
    };
    if (close(n, f.normal)) {
        f.normal = n;
        return false;
    }
    Vector3f t = stl_unit_vector(f.normal);
    if (!close(n, t) && close(n, -t)) {
        if (fix) {
            f.normal = n;
            ++rec.stats.normals_fixed;
        }
        return true;
    }
    if (fix) {
        f.normal = n;
        ++rec.stats.normals_fixed;
    }
    return false;
}

void stl_refresh_normals(stl_mesh_record &rec)
{
    for (uint32_t i = 0; i < rec.stats.facet_count; ++i)
        stl_normal_state(rec, int(i), true);
}

void stl_recompute_normals(stl_mesh_record &rec)
{
    for (uint32_t i = 0; i < rec.stats.facet_count; ++i)
        rec.facets[i].normal = stl_computed_normal(rec.facets[i]);
}

void stl_flip_facet(stl_mesh_record &rec, int f)
{
    if (!valid_nb(rec, f))
        return;
    ++rec.stats.facets_reversed;
    std::swap(rec.facets[f].vertices[0], rec.facets[f].vertices[1]);
    stl_face_links old = rec.links[f];
    const int adds[3] = {3, 4, 2};
    for (int k = 0; k < 3; ++k) {
        int32_t n = old.neighbor[k];
        int c = old.far_corner[k];
        if (!valid_nb(rec, n) || c < 0 || c > 5)
            continue;
        int8_t &fc = rec.links[n].far_corner[(c + 1) % 3];
        if (fc >= 0)
            fc = int8_t((fc + adds[k]) % 6);
    }
    auto &l = rec.links[f];
    l.neighbor[1] = old.neighbor[2];
    l.neighbor[2] = old.neighbor[1];
    l.far_corner[1] = old.far_corner[2];
    l.far_corner[2] = old.far_corner[1];
    for (int k = 0; k < 3; ++k)
        l.far_corner[k] = int8_t((l.far_corner[k] + 3) % 6);
}

void stl_flip_all(stl_mesh_record &rec)
{
    for (uint32_t i = 0; i < rec.stats.facet_count; ++i) {
        stl_flip_facet(rec, int(i));
        rec.facets[i].normal = stl_computed_normal(rec.facets[i]);
    }
}

namespace {

// The end points of edge j of a facet, lower end first, as exact bit keys
// (-0 and +0 alike), so both directions of one edge give the same key.
std::array<uint32_t, 6> undirected_edge_key(const stl_face &f, int j)
{
    const Vector3f *a = &f.vertices[j], *b = &f.vertices[(j + 1) % 3];
    if (!vertex_lex_less(*a, *b))
        std::swap(a, b);
    return {float_key(a->x()), float_key(a->y()), float_key(a->z()),
            float_key(b->x()), float_key(b->y()), float_key(b->z())};
}

// Per facet, bit j set when edge j lies on more than two facets. Such an edge
// is where shells touch (two cubes along an edge) or a surface forks; the
// edge matcher paired its facets in file order, not by shell.
std::vector<uint8_t> nonmanifold_edge_bits(const stl_mesh_record &rec, uint32_t n)
{
    // One hash per facet edge, in parallel. Only hashes met three times or
    // more are of interest; they are found by a counting sort on the top bits
    // and small sorts per bucket (a plain sort of all edges took as long as
    // the rest of the repair on a million facets), and only their edges are
    // compared exactly.
    const size_t m = size_t(n) * 3;
    std::vector<uint64_t> hashes(m);
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, n, 4096), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t i = r.begin(); i < r.end(); ++i)
            for (int j = 0; j < 3; ++j) {
                uint64_t h = 0;
                for (uint32_t w : undirected_edge_key(rec.facets[i], j))
                    h = mix64(h ^ w);
                hashes[size_t(i) * 3 + size_t(j)] = h;
            }
    });
    constexpr int bucket_bits = 16;
    constexpr size_t buckets = size_t(1) << bucket_bits;
    std::vector<uint32_t> start(buckets + 1, 0);
    for (uint64_t h : hashes)
        ++start[size_t(h >> (64 - bucket_bits)) + 1];
    for (size_t b = 1; b <= buckets; ++b)
        start[b] += start[b - 1];
    std::vector<uint64_t> grouped(m);
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (uint64_t h : hashes)
            grouped[fill[size_t(h >> (64 - bucket_bits))]++] = h;
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, buckets, 256), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t b = r.begin(); b < r.end(); ++b)
            std::sort(grouped.begin() + start[b], grouped.begin() + start[b + 1]);
    });
    std::vector<uint64_t> crowded; // ascending
    for (size_t b = 0; b < m;) {
        size_t e = b + 1;
        while (e < m && grouped[e] == grouped[b])
            ++e;
        if (e - b > 2)
            crowded.push_back(grouped[b]);
        b = e;
    }
    std::vector<uint8_t> bits(n, 0);
    if (crowded.empty())
        return bits;
    // The edges behind the crowded hashes, counted per exact key: a hash may
    // stand for several edges that collide.
    struct Candidate
    {
        std::array<uint32_t, 6> key;
        uint32_t slot; // facet * 3 + edge
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < m; ++i)
        if (std::binary_search(crowded.begin(), crowded.end(), hashes[i]))
            candidates.push_back({undirected_edge_key(rec.facets[i / 3], int(i % 3)), uint32_t(i)});
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate &l, const Candidate &r) { return l.key < r.key; });
    for (size_t b = 0; b < candidates.size();) {
        size_t e = b + 1;
        while (e < candidates.size() && candidates[e].key == candidates[b].key)
            ++e;
        if (e - b > 2)
            for (size_t k = b; k < e; ++k)
                bits[candidates[k].slot / 3] |= uint8_t(1u << (candidates[k].slot % 3));
        b = e;
    }
    return bits;
}

// Signed volume of one shell with the given reversals, taken about the
// centre of the shell's box: exact for a closed shell, and for an open one
// it tells whether the facets face away from the shell's middle.
double shell_signed_volume(const stl_mesh_record &rec, const std::vector<int32_t> &shell,
                           const std::vector<int8_t> &reverse)
{
    Vector3d mn = rec.facets[shell.front()].vertices[0].cast<double>(), mx = mn;
    for (int32_t f : shell)
        for (const Vector3f &v : rec.facets[f].vertices) {
            mn = mn.cwiseMin(v.cast<double>());
            mx = mx.cwiseMax(v.cast<double>());
        }
    const Vector3d p = 0.5 * (mn + mx);
    double volume = 0.;
    for (int32_t f : shell) {
        const auto &v = rec.facets[f].vertices;
        const Vector3d a = v[0].cast<double>() - p, b = v[1].cast<double>() - p, c = v[2].cast<double>() - p;
        const double six_v = a.dot(b.cross(c));
        volume += reverse[f] ? -six_v : six_v;
    }
    return volume / 6.;
}

BoundingBox3d shell_box(const stl_mesh_record &rec, const std::vector<int32_t> &shell)
{
    BoundingBox3d box;
    for (int32_t f : shell)
        for (const Vector3f &v : rec.facets[f].vertices)
            box.merge(v.cast<double>());
    return box;
}

struct ShellInfo
{
    std::vector<int32_t> facets;
    double volume; // signed, with the shell's agreed orientation
    BoundingBox3d box;
};

} // namespace

void stl_unlink_nonmanifold_edges(stl_mesh_record &rec)
{
    auto &s = rec.stats;
    const uint32_t n = std::min<uint32_t>(s.facet_count, uint32_t(std::min(rec.facets.size(), rec.links.size())));
    if (n == 0)
        return;
    const std::vector<uint8_t> bits = nonmanifold_edge_bits(rec, n);
    bool changed = false;
    for (uint32_t i = 0; i < n; ++i)
        for (int j = 0; j < 3; ++j)
            if ((bits[i] >> j) & 1u && rec.links[i].neighbor[j] != -1) {
                rec.links[i].neighbor[j] = -1;
                rec.links[i].far_corner[j] = -1;
                --s.linked_edge_sides;
                changed = true;
            }
    if (!changed)
        return;
    s.faces_linked_1 = s.faces_linked_2 = s.faces_linked_3 = 0;
    for (uint32_t i = 0; i < n; ++i)
        count_link_added(rec, int(i));
}

void stl_orient_facets(stl_mesh_record &rec)
{
    auto &s = rec.stats;
    const uint32_t n = std::min<uint32_t>(s.facet_count, uint32_t(std::min(rec.facets.size(), rec.links.size())));
    if (n == 0)
        return;
    // Orientation must not travel across an edge of more than two facets:
    // which facets the matcher paired there depends on the file order.
    stl_unlink_nonmanifold_edges(rec);

    // Decide first, reverse afterwards, so every facet is reversed (and
    // counted) at most once. -1: not reached yet, 0: keep, 1: reverse.
    std::vector<int8_t> reverse(n, -1);
    std::vector<int32_t> shell, stack;
    std::vector<ShellInfo> shells;
    for (uint32_t seed = 0; seed < n; ++seed) {
        if (reverse[seed] != -1)
            continue;
        shell.clear();
        bool orientable = true;
        reverse[seed] = 0;
        stack.assign(1, int32_t(seed));
        // Each facet is pushed once, when it is first reached.
        while (!stack.empty()) {
            const int32_t cur = stack.back();
            stack.pop_back();
            shell.push_back(cur);
            const stl_face_links &l = rec.links[cur];
            for (int j = 0; j < 3; ++j) {
                const int32_t nb = l.neighbor[j];
                const int c = l.far_corner[j];
                if (!valid_nb(rec, nb) || uint32_t(nb) >= n || c < 0 || c > 5)
                    continue;
                // A neighbour running the shared edge the same way is turned.
                const int8_t want = int8_t(reverse[cur] ^ (c > 2 ? 1 : 0));
                if (reverse[nb] == -1) {
                    reverse[nb] = want;
                    stack.push_back(nb);
                } else if (reverse[nb] != want)
                    orientable = false;
            }
        }
        ++s.number_of_parts;
        if (!orientable) {
            // A Moebius-like shell has no consistent orientation: it stays as it came.
            for (int32_t f : shell)
                reverse[f] = 0;
            continue;
        }
        shells.push_back({shell, shell_signed_volume(rec, shell, reverse), shell_box(rec, shell)});
    }
    // A shell facing inward is turned out, unless it lies inside another
    // shell: there it is the wall of a cavity and faces inward on purpose.
    for (const ShellInfo &sh : shells) {
        if (!(sh.volume < 0.))
            continue;
        const bool cavity = std::any_of(shells.begin(), shells.end(), [&](const ShellInfo &other) {
            return &other != &sh && std::abs(other.volume) > std::abs(sh.volume) && other.box.contains(sh.box);
        });
        if (!cavity)
            for (int32_t f : sh.facets)
                reverse[f] ^= 1;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (reverse[i] == 1)
            stl_flip_facet(rec, int(i));
}

void stl_check_links(stl_mesh_record &rec)
{
    auto &s = rec.stats;
    s.backwards_edges = 0;
    for (uint32_t i = 0; i < s.facet_count; ++i) {
        for (int j = 0; j < 3; ++j) {
            int32_t n = rec.links[i].neighbor[j];
            int c = rec.links[i].far_corner[j];
            if (!valid_nb(rec, n) || c < 0 || c > 5)
                continue;
            const Vector3f &a = rec.facets[i].vertices[j];
            const Vector3f &b = rec.facets[i].vertices[(j + 1) % 3];
            const auto &nv = rec.facets[n].vertices;
            bool ok;
            if (c > 2) {
                ++s.backwards_edges;
                ok = a == nv[(c + 1) % 3] && b == nv[(c + 2) % 3];
            } else
                ok = a == nv[(c + 2) % 3] && b == nv[(c + 1) % 3];
            if (!ok) {
                log_line(LogLevel::info, cat("edge ", j, " of facet ", i, " doesn't match edge ", c + 1, " of facet ", n));
            }
        }
    }
}

float stl_facet_area(const stl_face &f)
{
    Vector3f sum(0.f, 0.f, 0.f);
    Vector3d acc(0., 0., 0.);
    for (int k = 0; k < 3; ++k) {
        Vector3d a = f.vertices[k].cast<double>();
        Vector3d b = f.vertices[(k + 1) % 3].cast<double>();
        acc += a.cross(b);
    }
    sum = acc.cast<float>();
    Vector3f n = stl_computed_normal(f);
    return 0.5f * n.dot(sum);
}

void stl_compute_volume(stl_mesh_record &rec)
{
    auto &s = rec.stats;
    if (s.facet_count == 0) {
        s.volume = 0.f;
        return;
    }
    const Vector3d p = rec.facets[0].vertices[0].cast<double>();
    // Summed in double: a large mesh loses its volume to rounding in float.
    double volume = 0.;
    for (uint32_t i = 0; i < s.facet_count; ++i) {
        const stl_face &f = rec.facets[i];
        double area = stl_facet_area(f);
        volume += area * f.normal.cast<double>().dot(f.vertices[0].cast<double>() - p) / 3.;
    }
    if (volume < 0.) {
        stl_flip_all(rec);
        volume = -volume;
    }
    s.volume = float(volume);
}

void stl_to_indexed(const stl_mesh_record &rec, indexed_triangle_set &its)
{
    const uint32_t n = std::min<uint32_t>(rec.stats.facet_count, uint32_t(rec.facets.size()));
    its.indices.assign(n, Vector3i(-1, -1, -1));
    its.vertices.clear();
    its.vertices.reserve(n / 2);
    std::vector<uint32_t> stamp(n, 0);
    uint32_t s = 0;
    auto valid = [n](int32_t f) { return f >= 0 && uint32_t(f) < n; };
    for (uint32_t i = 0; i < n; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (its.indices[i][j] != -1)
                continue;
            const int32_t w = int32_t(its.vertices.size());
            its.vertices.push_back(rec.facets[i].vertices[j]);
            ++s;
            int32_t f = int32_t(i);
            int v = (j + 2) % 3;
            bool d = false, reversed = false;
            // Both directions of the fan together visit each facet at most
            // once (stamps), so 2n + 2 steps bound the walk.
            for (uint64_t steps = 0; steps <= uint64_t(n) * 2 + 2; ++steps) {
                FanStep st = fan_step(v, d);
                its.indices[f][st.corner] = w;
                stamp[f] = s;
                int32_t nb = rec.links[f].neighbor[st.edge];
                int nv = rec.links[f].far_corner[st.edge];
                if (nb != -1 && (!valid(nb) || nv < 0 || nv > 5))
                    break; // a link past the end or malformed: the corner is done
                if (nb == -1) {
                    if (reversed)
                        break;
                    reversed = true;
                    f = int32_t(i);
                    v = (j + 1) % 3;
                    d = true;
                    continue;
                }
                if (nb == int32_t(i) || stamp[nb] == s)
                    break;
                f = nb;
                v = nv;
                d = st.dir;
            }
        }
    }
    // A malformed link could have left a slot unassigned: give it a vertex of
    // its own so the mesh stays valid.
    for (uint32_t i = 0; i < n; ++i)
        for (int j = 0; j < 3; ++j)
            if (its.indices[i][j] < 0) {
                its.indices[i][j] = int32_t(its.vertices.size());
                its.vertices.push_back(rec.facets[i].vertices[j]);
            }
}

// ---- all-in-one repair and report -----------------------------------------------

void stl_repair_all(stl_mesh_record &rec, bool fixall, bool exact, bool tolerance_given, float tolerance,
                    bool increment_given, float increment, bool nearby, int iterations, bool remove_unconnected,
                    bool fill_holes, bool normal_directions, bool normal_values, bool reverse_all, bool verbose)
{
    auto &s = rec.stats;
    auto say = [verbose](const std::string &t) {
        if (verbose)
            std::fputs(t.c_str(), stdout);
    };
    bool exact_ran = false;
    if (exact || fixall || nearby || remove_unconnected || fill_holes || normal_directions) {
        say("Checking exact...\n");
        stl_link_exact(rec);
        s.faces_open_1 = s.faces_linked_2 - s.faces_linked_3;
        s.faces_open_2 = s.faces_linked_1 - s.faces_linked_2;
        s.faces_open_3 = int32_t(s.facet_count) - s.faces_linked_1;
        exact_ran = true;
        if (nearby || fixall) {
            if (!tolerance_given)
                tolerance = s.min_edge_extent;
            if (!increment_given)
                increment = float(double(s.diagonal_length) / 10000.);
        }
    }
    if (uint32_t(s.faces_linked_3) < s.facet_count) {
        if (nearby || fixall) {
            for (int it = 0; it < iterations; ++it) {
                if (uint32_t(s.faces_linked_3) >= s.facet_count) {
                    say("All facets connected.  No further nearby check necessary.\n");
                    break;
                }
                int before = s.edges_fixed;
                say(cat("Checking nearby. Tolerance= ", tolerance, " Iteration=", it + 1, " of ", iterations, "..."));
                stl_link_nearby(rec, tolerance);
                say(cat("  Fixed ", s.edges_fixed - before, " edges.\n"));
                tolerance += increment;
            }
        }
    } else
        say("All facets connected.  No nearby check necessary.\n");
    if (remove_unconnected || fixall || fill_holes) {
        if (uint32_t(s.faces_linked_3) < s.facet_count) {
            say("Removing unconnected facets...\n");
            stl_drop_unlinked(rec);
        } else
            say("No unconnected need to be removed.\n");
        if (fill_holes || fixall) {
            if (uint32_t(s.faces_linked_3) < s.facet_count) {
                say("Filling holes...\n");
                stl_close_holes(rec);
            } else
                say("No holes need to be filled.\n");
        }
    }
    if (reverse_all) {
        say("Reversing all facets...\n");
        stl_flip_all(rec);
    }
    if (normal_directions || fixall) {
        say("Checking normal directions...\n");
        stl_orient_facets(rec);
    }
    if (normal_values || fixall) {
        say("Checking normal values...\n");
        stl_refresh_normals(rec);
    }
    say("Calculating volume...\n");
    stl_compute_volume(rec);
    if (exact_ran) {
        say("Verifying neighbors...\n");
        stl_check_links(rec);
    }
}

void stl_print_report(const stl_mesh_record &rec, std::ostream &out, const std::string &input_file)
{
    const auto &s = rec.stats;
    char buf[256];
    auto line = [&](const char *fmt, auto... args) {
        std::snprintf(buf, sizeof(buf), fmt, args...);
        out << buf;
    };
    out << "\n================= Results ================\n";
    out << "Input file         : " << input_file << "\n";
    out << (s.encoding == stl_encoding::from_binary ? "File type          : Binary STL file\n"
                                                    : "File type          : ASCII STL file\n");
    std::string header(s.header.begin(), s.header.end());
    header = header.c_str();
    out << "Header             : " << header << "\n";
    out << "============== Size ==============\n";
    line("Min X = % f, Max X = % f\n", double(s.min_corner.x()), double(s.max_corner.x()));
    line("Min Y = % f, Max Y = % f\n", double(s.min_corner.y()), double(s.max_corner.y()));
    line("Min Z = % f, Max Z = % f\n", double(s.min_corner.z()), double(s.max_corner.z()));
    out << "========= Facet Status ========== Original ============ Final ====\n";
    line("Number of facets                 : %5d               %5d\n", s.initial_facet_count, int(s.facet_count));
    line("Facets with 1 disconnected edge  : %5d               %5d\n", s.faces_open_1, s.faces_linked_2 - s.faces_linked_3);
    line("Facets with 2 disconnected edges : %5d               %5d\n", s.faces_open_2, s.faces_linked_1 - s.faces_linked_2);
    line("Facets with 3 disconnected edges : %5d               %5d\n", s.faces_open_3, int(s.facet_count) - s.faces_linked_1);
    line("Total disconnected facets        : %5d               %5d\n", s.faces_open_1 + s.faces_open_2 + s.faces_open_3,
         int(s.facet_count) - s.faces_linked_3);
    out << "=== Processing Statistics ===     ===== Other Statistics =====\n";
    line("Number of parts       : %5d        Volume   : %f\n", s.number_of_parts, double(s.volume));
    line("Degenerate facets     : %5d\n", s.degenerate_facets);
    line("Edges fixed           : %5d\n", s.edges_fixed);
    line("Facets removed        : %5d\n", s.facets_removed);
    line("Facets added          : %5d\n", s.facets_added);
    line("Facets reversed       : %5d\n", s.facets_reversed);
    line("Backwards edges       : %5d\n", s.backwards_edges);
    line("Normals fixed         : %5d\n", s.normals_fixed);
}

} // namespace Lamvex
