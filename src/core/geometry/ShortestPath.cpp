#include "core/geometry/ShortestPath.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/geometry/BoundingBox.hpp"

namespace Lamvex {

namespace {

constexpr size_t NONE = std::numeric_limits<size_t>::max();

struct EndPoint
{
    Vector2d pos;
    uint64_t chain_id   = 0;
    size_t   link       = NONE;
    double   distance   = std::numeric_limits<double>::max();
    size_t   heap_index = NONE;
};

// Static 2D tree over end point records; nearest queries with a filter.
class EndPointKdTree
{
public:
    explicit EndPointKdTree(const std::vector<EndPoint> &eps) : m_eps(eps)
    {
        const size_t m = eps.size();
        size_t p = 1;
        while (p <= m)
            p <<= 1;
        m_nodes.assign(p, NONE);
        m_node_of.assign(m, NONE);
        std::vector<size_t> idx(m);
        for (size_t i = 0; i < m; ++i)
            idx[i] = i;
        if (m > 0)
            build(idx, 0, 0, 0, m - 1);
        revive_all();
    }

    // Takes a record out of every later search until revive_all(). Searches
    // skip subtrees without live records, so a walk that consumes the points
    // does not visit the consumed ones again and again.
    void retire(size_t record)
    {
        if (m_retired[record])
            return;
        m_retired[record] = 1;
        for (size_t k = m_node_of[record];; k = (k - 1) / 2) {
            --m_alive[k];
            if (k == 0)
                break;
        }
    }

    void revive_all()
    {
        m_retired.assign(m_eps.size(), 0);
        m_alive.assign(m_nodes.size(), 0);
        for (size_t k = m_nodes.size(); k-- > 0;) {
            if (m_nodes[k] == NONE)
                continue;
            size_t alive = 1;
            if (2 * k + 1 < m_nodes.size())
                alive += m_alive[2 * k + 1];
            if (2 * k + 2 < m_nodes.size())
                alive += m_alive[2 * k + 2];
            m_alive[k] = alive;
        }
    }

    template<class Filter> size_t nearest(const Vector2d &q, Filter filter) const
    {
        size_t best = NONE;
        double best_d = std::numeric_limits<double>::max();
        search(0, 0, q, filter, best, best_d);
        return best;
    }

private:
    void set_node(size_t k, size_t v)
    {
        if (k >= m_nodes.size())
            m_nodes.resize(2 * k + 2, NONE);
        m_nodes[k] = v;
        m_node_of[v] = k;
    }

    void build(std::vector<size_t> &idx, size_t k, int axis, size_t lo, size_t hi)
    {
        for (;;) {
            if (hi == lo) {
                set_node(k, idx[lo]);
                return;
            }
            const size_t mid = (lo + hi) / 2;
            std::nth_element(idx.begin() + long(lo), idx.begin() + long(mid), idx.begin() + long(hi) + 1,
                             [&](size_t a, size_t b) { return m_eps[a].pos[axis] < m_eps[b].pos[axis]; });
            set_node(k, idx[mid]);
            axis = 1 - axis;
            if (lo < mid)
                build(idx, 2 * k + 1, axis, lo, mid - 1);
            if (mid == hi)
                return;
            k = 2 * k + 2;
            lo = mid + 1;
        }
    }

    template<class Filter>
    void search(size_t k, int axis, const Vector2d &q, Filter &filter, size_t &best, double &best_d) const
    {
        if (k >= m_nodes.size() || m_nodes[k] == NONE || m_alive[k] == 0)
            return;
        const size_t c = m_nodes[k];
        if (!m_retired[c] && filter(c)) {
            const double d = (m_eps[c].pos - q).squaredNorm();
            // Equal distances go to the smaller record, whatever the order of the visit.
            if (d < best_d || (d == best_d && c < best)) {
                best_d = d;
                best = c;
            }
        }
        // The side of the query first: its candidates bound the other side's visit.
        const double delta = q[axis] - m_eps[c].pos[axis];
        const int next = 1 - axis;
        const size_t near_child = delta > 0. ? 2 * k + 2 : 2 * k + 1;
        const size_t far_child = delta > 0. ? 2 * k + 1 : 2 * k + 2;
        search(near_child, next, q, filter, best, best_d);
        if (delta * delta <= best_d)
            search(far_child, next, q, filter, best, best_d);
    }

    const std::vector<EndPoint> &m_eps;
    std::vector<size_t>          m_nodes;
    std::vector<size_t> m_node_of; // record -> node
    std::vector<size_t> m_alive;   // node -> live records in its subtree
    std::vector<char> m_retired;   // record -> taken out of the searches
};

// Min-heap of record indices keyed by distance; records know their position.
class MutableHeap
{
public:
    explicit MutableHeap(std::vector<EndPoint> &eps) : m_eps(eps) {}
    void reserve(size_t n) { m_heap.reserve(n); }
    bool empty() const { return m_heap.empty(); }
    size_t size() const { return m_heap.size(); }
    size_t top() const { return m_heap.front(); }

    void push(size_t r)
    {
        m_heap.push_back(r);
        m_eps[r].heap_index = m_heap.size() - 1;
        up(m_heap.size() - 1);
    }
    size_t pop()
    {
        const size_t r = m_heap.front();
        remove_at(0);
        return r;
    }
    void remove(size_t r)
    {
        if (m_eps[r].heap_index != NONE)
            remove_at(m_eps[r].heap_index);
    }
    void update(size_t r)
    {
        remove(r);
        push(r);
    }

private:
    double key(size_t pos) const { return m_eps[m_heap[pos]].distance; }
    void   swap_pos(size_t a, size_t b)
    {
        std::swap(m_heap[a], m_heap[b]);
        m_eps[m_heap[a]].heap_index = a;
        m_eps[m_heap[b]].heap_index = b;
    }
    void up(size_t pos)
    {
        while (pos > 0) {
            const size_t parent = (pos - 1) / 2;
            if (key(pos) > key(parent))
                break;
            swap_pos(pos, parent);
            pos = parent;
        }
    }
    void down(size_t pos)
    {
        for (;;) {
            const size_t l = 2 * pos + 1, r = l + 1;
            if (l >= m_heap.size())
                return;
            const size_t child = (r < m_heap.size() && key(r) <= key(l)) ? r : l;
            if (key(pos) < key(child))
                return;
            swap_pos(pos, child);
            pos = child;
        }
    }
    void remove_at(size_t pos)
    {
        const size_t r = m_heap[pos];
        m_eps[r].heap_index = NONE;
        const size_t last = m_heap.size() - 1;
        if (pos != last) {
            m_heap[pos] = m_heap[last];
            m_eps[m_heap[pos]].heap_index = pos;
            m_heap.pop_back();
            const size_t moved = m_heap[pos];
            down(pos);
            up(m_eps[moved].heap_index);
        } else {
            m_heap.pop_back();
        }
    }

    std::vector<EndPoint> &m_eps;
    std::vector<size_t>    m_heap;
};

class FragmentIds
{
public:
    FragmentIds() : m_parent{0} {}
    uint64_t make()
    {
        m_parent.push_back(m_parent.size());
        return m_parent.size() - 1;
    }
    uint64_t find(uint64_t id)
    {
        uint64_t r = id;
        while (m_parent[r] != r)
            r = m_parent[r];
        m_parent[id] = r;
        return r;
    }
    uint64_t join(uint64_t a, uint64_t b)
    {
        const uint64_t ra = find(a), rb = find(b), r = std::min(ra, rb);
        m_parent[a] = r;
        m_parent[b] = r;
        m_parent[ra] = r;
        m_parent[rb] = r;
        return r;
    }

private:
    std::vector<uint64_t> m_parent;
};

double sq_dist_int(const Point &a, const Vector2d &b)
{
    const double dx = double(a.x) - b.x(), dy = double(a.y) - b.y();
    return dx * dx + dy * dy;
}

ChainOrder nearest_walk_chain(const std::vector<EndPoint> &eps, EndPointKdTree &tree,
                              const std::vector<bool> &could_reverse, size_t first)
{
    const size_t m = eps.size(), n = m / 2;
    // A piece that may not be reversed is entered at its first end even when
    // the start point is nearest to its last end.
    if ((first & 1) && !could_reverse[first / 2])
        first ^= 1;
    std::vector<char> taken(m, 0);
    ChainOrder out;
    out.reserve(n);
    out.emplace_back(first / 2, (first & 1) != 0);
    auto take = [&](size_t r) {
        taken[r] = 1;
        tree.retire(r);
    };
    take(first);
    size_t entry = first;
    for (size_t k = 1; k < n; ++k) {
        const size_t exit = entry ^ 1;
        take(exit);
        const size_t next = tree.nearest(eps[exit].pos, [&](size_t r) {
            return !taken[r] && r != exit && r != (exit ^ 1) && !((r & 1) && !could_reverse[r / 2]);
        });
        if (next == NONE)
            break;
        take(next);
        take(next ^ 1);
        out.emplace_back(next / 2, (next & 1) != 0);
        entry = next;
    }
    return out;
}

// Never drop a piece: anything the walk did not reach follows in input order.
void complete_order(ChainOrder &order, size_t n)
{
    std::vector<char> seen(n, 0);
    ChainOrder clean;
    clean.reserve(n);
    for (const auto &e : order)
        if (e.first < n && !seen[e.first]) {
            seen[e.first] = 1;
            clean.push_back(e);
        }
    for (size_t i = 0; i < n; ++i)
        if (!seen[i])
            clean.emplace_back(i, false);
    order.swap(clean);
}

} // namespace

ChainOrder greedy_segment_chain(const std::vector<Vector2d> &end_points, const std::vector<bool> &could_reverse_in,
                                const Point *start_point)
{
    const size_t n = end_points.size() / 2;
    std::vector<bool> could_reverse = could_reverse_in;
    if (could_reverse.size() != n)
        could_reverse.assign(n, true);
    if (n == 0)
        return {};
    if (n == 1) {
        const bool rev = start_point && could_reverse[0] &&
                         sq_dist_int(*start_point, end_points[0]) > sq_dist_int(*start_point, end_points[1]);
        return {{0, rev}};
    }

    std::vector<EndPoint> eps(2 * n);
    for (size_t i = 0; i < 2 * n; ++i)
        eps[i].pos = end_points[i];
    EndPointKdTree tree(eps);
    FragmentIds ids;

    size_t first_record = NONE;
    if (start_point) {
        const Vector2d sp(double(start_point->x), double(start_point->y));
        first_record = tree.nearest(sp, [](size_t) { return true; });
        eps[first_record].distance = 0.;
        eps[first_record].chain_id = ids.make();
        tree.retire(first_record);
    }
    for (size_t r = 0; r < 2 * n; ++r) {
        if (r == first_record)
            continue;
        const size_t nb = tree.nearest(eps[r].pos, [&](size_t c) { return c != first_record && c != r && c != (r ^ 1); });
        eps[r].link = nb;
        eps[r].distance = nb == NONE ? std::numeric_limits<double>::max() : (eps[nb].pos - eps[r].pos).squaredNorm();
    }
    MutableHeap heap(eps);
    heap.reserve(2 * (2 * n) - 1);
    for (size_t r = 0; r < 2 * n; ++r)
        if (r != first_record)
            heap.push(r);

    auto closes_cycle = [&](size_t a, size_t b) {
        const uint64_t fa = eps[a ^ 1].chain_id, fb = eps[b ^ 1].chain_id;
        if (fa == 0)
            return false;
        return ids.find(fa) == ids.find(fb);
    };

    size_t joins = 0;
    // Each failed attempt finds a new candidate; the bound only guards
    // against a queue that no longer offers any join.
    const size_t max_attempts = 64 * n + 64;
    for (size_t attempt = 0; joins + 1 < n && attempt < max_attempts && !heap.empty(); ++attempt) {
        const size_t e1 = heap.top();
        const size_t e2 = eps[e1].link;
        if (e2 != NONE && eps[e2].chain_id == 0 && !closes_cycle(e1, e2)) {
            heap.pop();
            heap.remove(e2);
            eps[e2].link = e1;
            eps[e2].distance = eps[e1].distance;
            const uint64_t a = eps[e1 ^ 1].chain_id, b = eps[e2 ^ 1].chain_id;
            uint64_t id;
            if (a != 0)
                id = b == 0 ? a : ids.join(a, b);
            else
                id = b != 0 ? b : ids.make();
            eps[e1].chain_id = id;
            eps[e2].chain_id = id;
            // Joined records never match the search below again.
            tree.retire(e1);
            tree.retire(e2);
            ++joins;
        } else {
            eps[e1].link = NONE;
            const size_t nb = tree.nearest(eps[e1].pos, [&](size_t c) {
                return eps[c].chain_id == 0 && c != e1 && c != (e1 ^ 1) && c != first_record && !closes_cycle(e1, c);
            });
            if (nb == NONE) {
                // Nothing left to join this end to: it is an end of the path.
                heap.remove(e1);
                continue;
            }
            eps[e1].link = nb;
            eps[e1].distance = (eps[nb].pos - eps[e1].pos).squaredNorm();
            heap.update(e1);
        }
    }

    if (first_record == NONE) {
        // The first record is a free end: prefer the queue top.
        first_record = heap.empty() ? NONE : heap.pop();
        if (first_record == NONE || eps[first_record].chain_id != 0) {
            for (size_t r = 0; r < 2 * n; ++r)
                if (eps[r].chain_id == 0) {
                    first_record = r;
                    break;
                }
        }
        if (first_record == NONE)
            first_record = 0;
    }
    // The other end's last candidate is not a join.
    for (size_t r = 0; r < 2 * n; ++r)
        if (r != first_record && eps[r].chain_id == 0)
            eps[r].link = NONE;
    // Links are joins only between two connected records.
    auto joined = [&](size_t r) { return eps[r].link != NONE && eps[r].chain_id != 0 && eps[eps[r].link].chain_id != 0; };

    ChainOrder order;
    order.reserve(n);
    bool valid = true;
    {
        std::vector<char> seen(n, 0);
        size_t r = first_record;
        while (r != NONE && !seen[r / 2]) {
            seen[r / 2] = 1;
            order.emplace_back(r / 2, (r & 1) != 0);
            if ((r & 1) && !could_reverse[r / 2])
                valid = false;
            const size_t s = r ^ 1;
            r = joined(s) ? eps[s].link : NONE;
        }
    }
    if (!valid && !start_point) {
        // Read the path from its other end.
        ChainOrder rev;
        rev.reserve(order.size());
        bool ok = true;
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            rev.emplace_back(it->first, !it->second);
            if (!it->second && !could_reverse[it->first])
                ok = false;
        }
        if (ok && rev.size() == n) {
            order.swap(rev);
            valid = true;
        }
    }
    if (!valid) {
        const size_t first = start_point ? first_record : 0;
        tree.revive_all();
        order = nearest_walk_chain(eps, tree, could_reverse, first);
    }
    complete_order(order, n);
    return order;
}

std::vector<size_t> chain_points_order(const Points &points, const Point *start_point)
{
    std::vector<Vector2d> ends;
    ends.reserve(2 * points.size());
    for (const Point &p : points) {
        ends.emplace_back(double(p.x), double(p.y));
        ends.emplace_back(double(p.x), double(p.y));
    }
    const ChainOrder order = greedy_segment_chain(ends, {}, start_point);
    std::vector<size_t> out;
    out.reserve(order.size());
    for (const auto &e : order)
        out.push_back(e.first);
    return out;
}

std::vector<size_t> order_expolygons(const ExPolygons &regions)
{
    Points centres;
    centres.reserve(regions.size());
    for (const ExPolygon &r : regions) {
        const BoundingBox bb = r.contour.bounding_box();
        centres.emplace_back((bb.min.x + bb.max.x) / 2, (bb.min.y + bb.max.y) / 2);
    }
    return chain_points_order(centres);
}

// --- three-exchange improvement -----------------------------------------------------

namespace {

struct RunRecord
{
    Vector2d a, b;
    size_t   index;
    bool     flipped;
};

} // namespace

void improve_by_three_exchanges(Polylines &polylines)
{
    const size_t n = polylines.size();
    if (n < 2)
        return;
    std::vector<RunRecord> recs;
    recs.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Point &f = polylines[i].first_point(), &l = polylines[i].last_point();
        recs.push_back({Vector2d(double(f.x), double(f.y)), Vector2d(double(l.x), double(l.y)), i, false});
    }
    std::vector<double> fwd(n), flp(n);
    std::vector<std::pair<double, size_t>> joins;
    std::vector<char> marked(n);
    const size_t rounds = std::min<size_t>(n, 100);
    for (size_t round = 0; round < rounds; ++round) {
        fwd[0] = flp[0] = 0.;
        joins.clear();
        for (size_t k = 1; k < n; ++k) {
            const double lf = (recs[k].a - recs[k - 1].b).norm();
            fwd[k] = fwd[k - 1] + lf;
            flp[k] = flp[k - 1] + (recs[k].b - recs[k - 1].a).norm();
            joins.emplace_back(lf, k);
        }
        std::stable_sort(joins.begin(), joins.end(), [](const auto &x, const auto &y) { return x.first > y.first; });
        const double total = fwd[n - 1];
        std::fill(marked.begin(), marked.end(), 0);

        struct Run { size_t s, e; };
        bool improved = false;
        int best_arr = -1, best_k = 0;
        size_t best_j = 0, best_p = 0;
        for (const auto &jp : joins) {
            const size_t p = jp.second;
            marked[p] = 1;
            double best = total;
            best_arr = -1;
            for (size_t j = 1; j < n; ++j) {
                if (j == p || marked[j])
                    continue;
                const size_t lo = std::min(p, j), hi = std::max(p, j);
                const Run A{0, lo}, B{lo, hi}, C{hi, n};
                const Run arrangements[3][3] = {{A, B, C}, {A, C, B}, {B, A, C}};
                for (int arr = 0; arr < 3; ++arr) {
                    for (int k = 0; k < 64; ++k) {
                        if (arr == 0 && k == 0)
                            continue;
                        double cost = 0.;
                        bool skip = false;
                        Vector2d prev_exit;
                        for (int r = 0; r < 3; ++r) {
                            const Run &run = arrangements[arr][r];
                            const bool rev = (k >> (2 * r)) & 1, fl = (k >> (2 * r + 1)) & 1;
                            if (rev && run.e - run.s == 1) {
                                skip = true;
                                break;
                            }
                            cost += fl ? flp[run.e - 1] - flp[run.s] : fwd[run.e - 1] - fwd[run.s];
                            const RunRecord &first = recs[run.s], &last = recs[run.e - 1];
                            Vector2d entry, exit;
                            if (!rev) {
                                entry = fl ? first.b : first.a;
                                exit = fl ? last.a : last.b;
                            } else {
                                entry = fl ? last.a : last.b;
                                exit = fl ? first.b : first.a;
                            }
                            if (r > 0)
                                cost += (entry - prev_exit).norm();
                            prev_exit = exit;
                        }
                        if (skip)
                            continue;
                        if (cost < best) {
                            best = cost;
                            best_arr = arr;
                            best_k = k;
                            best_j = j;
                        }
                    }
                }
            }
            if (best_arr >= 0) {
                best_p = p;
                improved = true;
                break;
            }
        }
        if (!improved)
            break;
        const size_t lo = std::min(best_p, best_j), hi = std::max(best_p, best_j);
        const Run A{0, lo}, B{lo, hi}, C{hi, n};
        const Run arrangements[3][3] = {{A, B, C}, {A, C, B}, {B, A, C}};
        std::vector<RunRecord> next;
        next.reserve(n);
        for (int r = 0; r < 3; ++r) {
            const Run &run = arrangements[best_arr][r];
            const bool rev = (best_k >> (2 * r)) & 1, fl = (best_k >> (2 * r + 1)) & 1;
            for (size_t i = 0; i < run.e - run.s; ++i) {
                RunRecord rec = recs[rev ? run.e - 1 - i : run.s + i];
                if (rev != fl) {
                    std::swap(rec.a, rec.b);
                    rec.flipped = !rec.flipped;
                }
                next.push_back(rec);
            }
        }
        recs.swap(next);
    }
    Polylines out;
    out.reserve(n);
    for (const RunRecord &r : recs) {
        out.push_back(std::move(polylines[r.index]));
        if (r.flipped)
            out.back().reverse();
    }
    polylines.swap(out);
}

// --- polylines ----------------------------------------------------------------------------

namespace {

struct FlipEnd
{
    Vector2d pos;
    size_t   link       = NONE;
    double   distance   = std::numeric_limits<double>::max();
    size_t   heap_index = NONE;
    uint64_t chain_id   = 0;
    size_t   join       = NONE;
};

struct Fragment
{
    uint64_t count = 0;
    double   length = 0., flipped_length = 0.;
    size_t   end1 = NONE, end2 = NONE;
    uint64_t parent = 0;
};

// The records of the flipping chain share the layout the tree and the heap
// expect (position, link, distance, heap index); they are kept in EndPoint
// records plus a parallel list of the extra fields.
class FlippingChain
{
public:
    FlippingChain(const std::vector<Vector2d> &ends, const Point *start_point) : n(ends.size() / 2)
    {
        eps.resize(ends.size());
        extra.resize(ends.size());
        for (size_t i = 0; i < ends.size(); ++i)
            eps[i].pos = ends[i];
        frags.push_back(Fragment{});
        has_start = start_point != nullptr;
        if (has_start)
            sp = Vector2d(double(start_point->x), double(start_point->y));
    }

    ChainOrder run()
    {
        const EndPointKdTree tree(eps);
        MutableHeap heap(eps);
        if (has_start) {
            start = tree.nearest(sp, [](size_t) { return true; });
            eps[start].distance = 0.;
            const uint64_t id = new_fragment();
            frags[id].count = 1;
            frags[id].end1 = start;
            frags[id].end2 = start ^ 1;
            extra[start].chain_id = id;
        }
        for (size_t r = 0; r < 2 * n; ++r) {
            if (r == start)
                continue;
            const size_t nb = tree.nearest(eps[r].pos, [&](size_t c) { return c != r && c != (r ^ 1) && c != start; });
            eps[r].link = nb;
            eps[r].distance = nb == NONE ? std::numeric_limits<double>::max() : (eps[nb].pos - eps[r].pos).norm();
        }
        heap.reserve(2 * n);
        for (size_t r = 0; r < 2 * n; ++r)
            if (r != start) {
                if (eps[r].link == NONE)
                    continue;
                heap.push(r);
            }

        const double stale = 1e-4 / SCALE_UNIT_MM();
        size_t joins = 0;
        for (size_t attempt = 0; attempt < 16 * n && joins + 1 < n && !heap.empty(); ++attempt) {
            const size_t h = heap.top(), P = h ^ 1, l = eps[h].link;
            if (l == NONE) {
                reevaluate(h, tree, heap);
                continue;
            }
            const size_t Q = l ^ 1;
            if (cid(l) != 0 && cid(Q) != 0) {
                reevaluate(h, tree, heap);
                continue;
            }
            const uint64_t m = find(cid(h) != 0 ? cid(h) : cid(P)), o = find(cid(l) != 0 ? cid(l) : cid(Q));
            if (m == o && m != 0) {
                reevaluate(h, tree, heap);
                continue;
            }
            const double S = (eps[l].pos - eps[h].pos).norm() + (cid(h) != 0 ? flip_cost(m) : 0.) +
                             (cid(l) != 0 ? flip_cost(o) : 0.);
            if (std::abs(S - eps[h].distance) > stale) {
                reevaluate(h, tree, heap);
                continue;
            }
            if (has_start && ((cid(h) != 0 && has_start_end(m)) || (cid(l) != 0 && has_start_end(o)))) {
                reevaluate(h, tree, heap);
                continue;
            }
            // Join h and l.
            heap.pop();
            heap.remove(l);
            eps[h].link = NONE;
            const bool h_inner = cid(h) != 0, l_inner = cid(l) != 0;
            if (m != 0 && h_inner)
                flip(m);
            if (o != 0 && l_inner)
                flip(o);
            uint64_t id;
            if (m == 0)
                id = o != 0 ? o : new_fragment();
            else if (o != 0) {
                id = std::min(m, o);
                frags[m].parent = id;
                frags[o].parent = id;
            } else
                id = m;
            Fragment rec;
            rec.count = (m != 0 ? frags[m].count : 1) + (o != 0 ? frags[o].count : 1);
            rec.length = (m != 0 ? frags[m].length : 0.) + (o != 0 ? frags[o].length : 0.) + (eps[l].pos - eps[h].pos).norm();
            rec.flipped_length = (m != 0 ? frags[m].flipped_length : 0.) + (o != 0 ? frags[o].flipped_length : 0.) +
                                 (eps[Q].pos - eps[P].pos).norm();
            rec.end1 = m != 0 ? (frags[m].end1 == h ? frags[m].end2 : frags[m].end1) : P;
            rec.end2 = o != 0 ? (frags[o].end1 == l ? frags[o].end2 : frags[o].end1) : Q;
            rec.parent = id;
            frags[id] = rec;
            if (P != rec.end1)
                heap.remove(P);
            if (Q != rec.end2)
                heap.remove(Q);
            extra[h].join = l;
            extra[l].join = h;
            for (size_t r : {h, l, P, Q})
                extra[r].chain_id = id;
            for (size_t r : {rec.end1, rec.end2})
                if (r != start)
                    extra[r].chain_id = 0;
            ++joins;
            if (joins + 1 < n) {
                reevaluate(rec.end1 ^ 1, tree, heap);
                reevaluate(rec.end2 ^ 1, tree, heap);
                if (h_inner)
                    reevaluate(rec.end1, tree, heap);
                if (l_inner)
                    reevaluate(rec.end2, tree, heap);
            }
        }

        size_t first = NONE;
        if (has_start) {
            first = start;
        } else {
            while (!heap.empty()) {
                const size_t r = heap.pop();
                if (extra[r].join == NONE) {
                    first = r;
                    break;
                }
            }
            if (first == NONE)
                for (size_t r = 0; r < 2 * n; ++r)
                    if (extra[r].join == NONE) {
                        first = r;
                        break;
                    }
        }
        ChainOrder order;
        order.reserve(n);
        std::vector<char> seen(n, 0);
        for (size_t r = first; r != NONE && !seen[r / 2];) {
            seen[r / 2] = 1;
            order.emplace_back(r / 2, (r & 1) != 0);
            r = extra[r ^ 1].join;
        }
        return order;
    }

private:
    uint64_t &cid(size_t r) { return extra[r].chain_id; }
    uint64_t new_fragment()
    {
        frags.push_back(Fragment{});
        frags.back().parent = frags.size() - 1;
        return frags.size() - 1;
    }
    uint64_t find(uint64_t id)
    {
        uint64_t r = id;
        while (frags[r].parent != r)
            r = frags[r].parent;
        frags[id].parent = r;
        return r;
    }
    double flip_cost(uint64_t id)
    {
        const Fragment &f = frags[find(id)];
        return f.flipped_length - f.length;
    }
    bool has_start_end(uint64_t id) { return id != 0 && (frags[id].end1 == start || frags[id].end2 == start); }

    // Every member reversed: each join moves to the members' other ends.
    void flip(uint64_t id)
    {
        Fragment &f = frags[id];
        std::vector<size_t> entries;
        for (size_t r = f.end1; r != NONE && entries.size() <= 2 * n;) {
            entries.push_back(r);
            r = extra[r ^ 1].join;
        }
        for (size_t r : entries) {
            extra[r].join = NONE;
            extra[r ^ 1].join = NONE;
        }
        for (size_t k = 0; k + 1 < entries.size(); ++k) {
            extra[entries[k]].join = entries[k + 1] ^ 1;
            extra[entries[k + 1] ^ 1].join = entries[k];
        }
        std::swap(f.length, f.flipped_length);
        std::swap(extra[f.end1].chain_id, extra[f.end1 ^ 1].chain_id);
        std::swap(extra[f.end2].chain_id, extra[f.end2 ^ 1].chain_id);
        f.end1 ^= 1;
        f.end2 ^= 1;
    }

    void reevaluate(size_t e, const EndPointKdTree &tree, MutableHeap &heap)
    {
        eps[e].link = NONE;
        if (e == start || (cid(e) != 0 && (e ^ 1) == start)) {
            heap.remove(e);
            return;
        }
        const uint64_t d = find(std::max(cid(e), cid(e ^ 1)));
        const size_t a = tree.nearest(eps[e].pos, [&](size_t c) {
            if (c == e || c == (e ^ 1) || c == start)
                return false;
            if (cid(c) != 0 && cid(c ^ 1) != 0)
                return false;
            const uint64_t g = find(std::max(cid(c), cid(c ^ 1)));
            return (g != d && (cid(c) == 0 || !has_start_end(g))) || (g == d && d == 0);
        });
        if (a == NONE) {
            heap.remove(e);
            return;
        }
        eps[e].link = a;
        eps[e].distance = (eps[a].pos - eps[e].pos).norm() + (cid(e) != 0 ? flip_cost(d) : 0.) +
                          (cid(a) != 0 ? flip_cost(find(std::max(cid(a), cid(a ^ 1)))) : 0.);
        if (eps[e].heap_index == NONE)
            heap.push(e);
        else
            heap.update(e);
    }

    size_t                n;
    std::vector<EndPoint> eps;
    std::vector<FlipEnd>  extra;
    std::vector<Fragment> frags;
    bool                  has_start = false;
    Vector2d              sp{0., 0.};
    size_t                start = NONE;
};

} // namespace

ChainOrder flipping_segment_chain(const Polylines &polylines, const Point *start_point)
{
    const size_t n = polylines.size();
    if (n == 0)
        return {};
    if (n == 1) {
        bool rev = false;
        if (start_point)
            rev = sq_dist_int(*start_point, Vector2d(double(polylines[0].first_point().x), double(polylines[0].first_point().y))) >
                  sq_dist_int(*start_point, Vector2d(double(polylines[0].last_point().x), double(polylines[0].last_point().y)));
        return {{0, rev}};
    }
    std::vector<Vector2d> ends;
    ends.reserve(2 * n);
    for (const Polyline &p : polylines) {
        ends.emplace_back(double(p.first_point().x), double(p.first_point().y));
        ends.emplace_back(double(p.last_point().x), double(p.last_point().y));
    }
    ChainOrder order = FlippingChain(ends, start_point).run();
    // Polylines the chaining did not reach follow in input order: none is dropped.
    complete_order(order, n);
    return order;
}

Polylines chain_polylines(Polylines &&polylines, const Point *start_point)
{
    Polylines out;
    if (polylines.empty())
        return out;
    const ChainOrder order = flipping_segment_chain(polylines, start_point);
    out.reserve(order.size());
    for (const auto &e : order) {
        out.push_back(std::move(polylines[e.first]));
        if (e.second)
            out.back().reverse();
    }
    if (out.size() > 1 && !start_point)
        improve_by_three_exchanges(out);
    polylines.clear();
    return out;
}

} // namespace Lamvex
