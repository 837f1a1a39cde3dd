#include "core/mesh/MeshSlicer.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/clipping/RegionOps.hpp"
#include "core/mesh/MeshDetail.hpp"
#include "core/mesh/MeshTopology.hpp"
#include "core/utils/Exception.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>

namespace Lamvex {

using mesh_detail::cat;
using mesh_detail::face_valid;
using mesh_detail::log_line;
using mesh_detail::LogLevel;

// ---- facet intersection ----------------------------------------------------------

namespace {

struct SlicePoint
{
    coord_t x = 0, y = 0;
    int32_t vertex = -1;
    int32_t edge   = -1;
};

inline int lowest_vertex(const Vector3f v[3], float &mn, float &mx)
{
    mn = std::min(v[0].z(), std::min(v[1].z(), v[2].z()));
    mx = std::max(v[0].z(), std::max(v[1].z(), v[2].z()));
    return v[1].z() == mn ? 1 : v[2].z() == mn ? 2 : 0;
}

inline void call_cancel(const SliceCancelFn &cancel)
{
    if (cancel)
        cancel();
}

// NaN heights would break every ordered search below.
void check_heights_finite(const char *fn, const std::vector<float> &zs)
{
    for (size_t i = 0; i < zs.size(); ++i)
        if (!std::isfinite(zs[i]))
            throw InvalidArgument(cat(fn, " failed: height ", i, " is not a finite number (", zs[i], ")"));
}

void check_heights_ascending(const char *fn, const std::vector<float> &zs)
{
    check_heights_finite(fn, zs);
    const auto it = std::is_sorted_until(zs.begin(), zs.end());
    if (it != zs.end())
        throw InvalidArgument(cat(fn, " failed: the heights are not in ascending order (", *(it - 1), " before ", *it,
                                  " at index ", it - zs.begin(), ")"));
}

} // namespace

namespace {

// The slicer takes a vertex as lying on the plane only at exactly its height;
// the cut takes it within a tolerance.
struct ExactlyOnPlane
{
    bool operator()(float a, float z) const { return a == z; }
};
struct NearPlane
{
    float tolerance;
    bool  operator()(float a, float z) const { return std::abs(a - z) <= tolerance; }
};

template<class OnPlane>
FacetSliceResult intersect_facet(float z, const Vector3f v[3], const int32_t vid[3], const int32_t eid[3], int lowest,
                                 OnPlane on_plane, bool horizontal, SliceSegment &out)
{
    SlicePoint pts[3];
    int cnt = 0;
    int last_vertex = -2; // id of the last point that came from a vertex
    auto add_vertex_point = [&](const Vector3f &p, int32_t id) {
        if (last_vertex == id)
            return;
        if (cnt < 3)
            pts[cnt++] = {coord_t(p.x()), coord_t(p.y()), id, -1};
        last_vertex = id;
    };
    for (int k = 0; k < 3; ++k) {
        const int e = (lowest + k) % 3;
        Vector3f A = v[e], B = v[(e + 1) % 3];
        int32_t iA = vid[e], iB = vid[(e + 1) % 3];
        const bool a_on = on_plane(A.z(), z), b_on = on_plane(B.z(), z);
        if (a_on && b_on) {
            FacetSliceResult res;
            if (horizontal) {
                // A flat facet: its in-plane edges follow the facet's turn.
                out.kind = SegmentKind::HorizontalEdge;
                const float w = (v[1].x() - v[0].x()) * (v[2].y() - v[1].y()) - (v[1].y() - v[0].y()) * (v[2].x() - v[1].x());
                if (w < 0.f) {
                    std::swap(A, B);
                    std::swap(iA, iB);
                }
                res = FacetSliceResult::OnPlane;
            } else if (v[(e + 2) % 3].z() < z) {
                // The facet lies below the plane.
                std::swap(A, B);
                std::swap(iA, iB);
                out.kind = SegmentKind::TopEdge;
                res = FacetSliceResult::Segment;
            } else {
                out.kind = SegmentKind::BottomEdge;
                res = FacetSliceResult::OnPlane;
            }
            out.a = Point(coord_t(A.x()), coord_t(A.y()));
            out.b = Point(coord_t(B.x()), coord_t(B.y()));
            out.a_vertex = iA;
            out.b_vertex = iB;
            out.a_edge = out.b_edge = -1;
            return res;
        }
        if (a_on)
            add_vertex_point(A, iA);
        else if (b_on)
            add_vertex_point(B, iB);
        else if ((A.z() < z && z < B.z()) || (B.z() < z && z < A.z())) {
            if (iA > iB) {
                std::swap(A, B);
                std::swap(iA, iB);
            }
            const double t = (double(z) - double(B.z())) / (double(A.z()) - double(B.z()));
            if (t > 0. && t < 1.) {
                if (cnt < 3)
                    pts[cnt++] = {coord_t(std::floor(double(B.x()) + (double(A.x()) - double(B.x())) * t + 0.5)),
                                  coord_t(std::floor(double(B.y()) + (double(A.y()) - double(B.y())) * t + 0.5)), -1,
                                  eid[e]};
            } else if (t <= 0.)
                add_vertex_point(B, iB);
            else
                add_vertex_point(A, iA);
        }
    }
    if (cnt != 2)
        return FacetSliceResult::None;
    out.a = Point(pts[1].x, pts[1].y);
    out.b = Point(pts[0].x, pts[0].y);
    out.a_vertex = pts[1].vertex;
    out.a_edge = pts[1].edge;
    out.b_vertex = pts[0].vertex;
    out.b_edge = pts[0].edge;
    out.kind = SegmentKind::Crossing;
    return FacetSliceResult::Segment;
}

} // namespace

FacetSliceResult intersect_facet_with_plane(float z, const Vector3f v[3], const int32_t vid[3], const int32_t eid[3],
                                            int lowest, SliceSegment &out)
{
    return intersect_facet(z, v, vid, eid, lowest, ExactlyOnPlane{}, false, out);
}

FacetSliceResult intersect_facet_with_plane(float z, const Vector3f v[3], const int32_t vid[3], const int32_t eid[3],
                                            int lowest, float on_plane_tolerance, bool horizontal, SliceSegment &out)
{
    if (on_plane_tolerance > 0.f)
        return intersect_facet(z, v, vid, eid, lowest, NearPlane{on_plane_tolerance}, horizontal, out);
    return intersect_facet(z, v, vid, eid, lowest, ExactlyOnPlane{}, horizontal, out);
}

LayerSegments collect_layer_segments(const std::vector<Vector3f> &vertices, const std::vector<Vector3i> &faces,
                                     const std::vector<Vector3i> &edge_ids, const std::vector<float> &zs,
                                     const SliceCancelFn &cancel)
{
    check_heights_ascending("collect_layer_segments", zs);
    LayerSegments layers(zs.size());
    if (faces.empty() || zs.empty())
        return layers;
    std::array<std::mutex, 64> stripes;
    const size_t nv = vertices.size();
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, int32_t(faces.size())), [&](const tbb::blocked_range<int32_t> &r) {
        for (int32_t i = r.begin(); i < r.end(); ++i) {
            if ((i & 0xFFFF) == 0)
                call_cancel(cancel);
            const Vector3i &f = faces[size_t(i)];
            if (!face_valid(f, nv))
                continue;
            const Vector3f v[3] = {vertices[size_t(f[0])], vertices[size_t(f[1])], vertices[size_t(f[2])]};
            float mn, mx;
            const int lowest = lowest_vertex(v, mn, mx);
            if (mn == mx)
                continue;
            const int32_t ids[3] = {f[0], f[1], f[2]};
            const Vector3i &e = edge_ids[size_t(i)];
            const int32_t eids[3] = {e[0], e[1], e[2]};
            auto first = std::lower_bound(zs.begin(), zs.end(), mn);
            auto last = std::upper_bound(zs.begin(), zs.end(), mx);
            for (auto it = first; it < last; ++it) {
                SliceSegment seg;
                if (intersect_facet_with_plane(*it, v, ids, eids, lowest, seg) == FacetSliceResult::Segment) {
                    const size_t k = size_t(it - zs.begin());
                    std::lock_guard<std::mutex> lock(stripes[k % 64]);
                    layers[k].push_back(seg);
                }
            }
        }
    });
    return layers;
}

// ---- chaining --------------------------------------------------------------------

double signed_area_doubled(const Points &pts)
{
    if (pts.size() < 2)
        return 0.;
    double a = 0.;
    Point prev = pts.back();
    for (const Point &p : pts) {
        a += (double(p.y) - double(prev.y)) * (double(p.x) + double(prev.x));
        prev = p;
    }
    return a;
}

namespace {

struct ChainEndRef
{
    int32_t vertex = -1;
    int32_t edge   = -1;
    bool    any() const { return vertex != -1 || edge != -1; }
};

struct OpenChain
{
    ChainEndRef start, end;
    Points      points;
    double      length   = 0.;
    bool        consumed = false;
    // Positions in the end list of the id join (maintained there only).
    size_t      start_pos = size_t(-1), end_pos = size_t(-1);
    // Grid cells of the ends in the distance join.
    std::pair<coord_t, coord_t> start_cell{0, 0}, end_cell{0, 0};
};

inline int64_t end_key(const ChainEndRef &r) { return r.vertex >= 0 ? int64_t(r.vertex) : -1 - int64_t(r.edge); }

double polyline_length(const Points &pts)
{
    double l = 0.;
    for (size_t i = 1; i < pts.size(); ++i)
        l += std::hypot(double(pts[i].x - pts[i - 1].x), double(pts[i].y - pts[i - 1].y));
    return l;
}

void chain_segments_by_topology(std::vector<SliceSegment> &segs, Polygons &loops, std::vector<OpenChain> &open)
{
    std::vector<SliceSegment *> by_edge, by_vertex;
    for (SliceSegment &s : segs) {
        if (s.flags & SegmentChained)
            continue;
        if (s.a_edge != -1)
            by_edge.push_back(&s);
        if (s.a_vertex != -1)
            by_vertex.push_back(&s);
    }
    std::stable_sort(by_edge.begin(), by_edge.end(), [](auto *l, auto *r) { return l->a_edge < r->a_edge; });
    std::stable_sort(by_vertex.begin(), by_vertex.end(), [](auto *l, auto *r) { return l->a_vertex < r->a_vertex; });
    auto find_next = [](std::vector<SliceSegment *> &list, int32_t key, bool edge) -> SliceSegment * {
        auto it = std::lower_bound(list.begin(), list.end(), key, [edge](SliceSegment *s, int32_t k) {
            return (edge ? s->a_edge : s->a_vertex) < k;
        });
        for (; it != list.end() && (edge ? (*it)->a_edge : (*it)->a_vertex) == key; ++it)
            if (!((*it)->flags & SegmentChained))
                return *it;
        return nullptr;
    };
    for (SliceSegment &s : segs) {
        if (s.flags & SegmentChained)
            continue;
        s.flags |= SegmentChained;
        Points pts{s.a};
        SliceSegment *cur = &s;
        // Each segment joins one chain at most, so the walk is bounded.
        for (;;) {
            SliceSegment *next = nullptr;
            if (cur->b_edge != -1)
                next = find_next(by_edge, cur->b_edge, true);
            if (next == nullptr && cur->b_vertex != -1)
                next = find_next(by_vertex, cur->b_vertex, false);
            if (next == nullptr)
                break;
            pts.push_back(next->a);
            next->flags |= SegmentChained;
            cur = next;
        }
        const bool closed = (s.a_edge != -1 && s.a_edge == cur->b_edge) || (s.a_vertex != -1 && s.a_vertex == cur->b_vertex);
        if (closed)
            loops.emplace_back(std::move(pts));
        else {
            pts.push_back(cur->b);
            OpenChain c;
            c.start = {s.a_vertex, s.a_edge};
            c.end = {cur->b_vertex, cur->b_edge};
            c.length = polyline_length(pts);
            c.points = std::move(pts);
            open.push_back(std::move(c));
        }
    }
}

std::vector<OpenChain *> chains_by_length(std::vector<OpenChain> &chains, bool recompute)
{
    std::vector<OpenChain *> out;
    for (OpenChain &c : chains)
        if (!c.consumed) {
            if (recompute)
                c.length = polyline_length(c.points);
            out.push_back(&c);
        }
    std::stable_sort(out.begin(), out.end(), [](const OpenChain *a, const OpenChain *b) { return a->length > b->length; });
    return out;
}

void join_open_chains_by_ids(std::vector<OpenChain> &chains, Polygons &loops, bool reversal)
{
    struct Entry
    {
        OpenChain *chain;
        bool       is_start;
        int64_t    key() const { return end_key(is_start ? chain->start : chain->end); }
    };
    std::vector<Entry> ends;
    for (OpenChain &c : chains) {
        if (c.consumed)
            continue;
        if (c.start.any())
            ends.push_back({&c, true});
        if (reversal && c.end.any())
            ends.push_back({&c, false});
    }
    std::stable_sort(ends.begin(), ends.end(), [](const Entry &a, const Entry &b) { return a.key() < b.key(); });
    for (size_t i = 0; i < ends.size(); ++i)
        (ends[i].is_start ? ends[i].chain->start_pos : ends[i].chain->end_pos) = i;
    auto swap_entries = [&ends](size_t i, size_t j) {
        std::swap(ends[i], ends[j]);
        (ends[i].is_start ? ends[i].chain->start_pos : ends[i].chain->end_pos) = i;
        (ends[j].is_start ? ends[j].chain->start_pos : ends[j].chain->end_pos) = j;
    };
    for (OpenChain *c : chains_by_length(chains, false)) {
        if (c->consumed)
            continue;
        c->consumed = true;
        for (;;) {
            const int64_t key = end_key(c->end);
            size_t found = size_t(-1);
            if (c->end.any()) {
                auto it = std::lower_bound(ends.begin(), ends.end(), key, [](const Entry &e, int64_t k) { return e.key() < k; });
                for (; it != ends.end() && it->key() == key; ++it)
                    if (!it->chain->consumed) {
                        found = size_t(it - ends.begin());
                        break;
                    }
            }
            if (found == size_t(-1)) {
                c->consumed = false;
                break;
            }
            OpenChain *d = ends[found].chain;
            const bool at_start = ends[found].is_start;
            if (at_start)
                c->points.insert(c->points.end(), d->points.begin() + 1, d->points.end());
            else
                c->points.insert(c->points.end(), d->points.rbegin() + 1, d->points.rend());
            c->length += d->length;
            d->points.clear();
            d->length = 0.;
            d->consumed = true;
            ChainEndRef &far = at_start ? d->end : d->start;
            std::swap(c->end, far);
            if (reversal) {
                const size_t far_pos = at_start ? d->end_pos : d->start_pos;
                if (c->end_pos != size_t(-1) && far_pos != size_t(-1))
                    swap_entries(c->end_pos, far_pos);
            }
            const bool closed = (c->start.edge != -1 && c->start.edge == c->end.edge) ||
                                (c->start.vertex != -1 && c->start.vertex == c->end.vertex);
            if (closed) {
                c->points.pop_back();
                if (c->points.size() >= 3) {
                    if (reversal && signed_area_doubled(c->points) < 0.)
                        std::reverse(c->points.begin(), c->points.end());
                    loops.emplace_back(std::move(c->points));
                }
                c->points.clear();
                break;
            }
        }
    }
}

class EndPointGrid
{
public:
    struct ChainEnd
    {
        OpenChain *chain;
        bool       is_start;
        const Point &point() const { return is_start ? chain->points.front() : chain->points.back(); }
    };

    explicit EndPointGrid(coord_t r)
    {
        coord_t w = 1;
        m_log2 = 0;
        while (w <= 2 * r + 4) {
            w <<= 1;
            ++m_log2;
        }
        m_w = w;
    }
    coord_t w() const { return m_w; }

    void insert(const ChainEnd &e)
    {
        if (e.chain->consumed || e.chain->points.empty())
            return;
        const Point &p = e.point();
        m_cells[{p.x >> m_log2, p.y >> m_log2}].push_back(e);
        (e.is_start ? e.chain->start_cell : e.chain->end_cell) = {p.x >> m_log2, p.y >> m_log2};
    }
    void remove(const ChainEnd &e)
    {
        if (e.chain->consumed)
            return;
        auto key = e.is_start ? e.chain->start_cell : e.chain->end_cell;
        auto it = m_cells.find(key);
        if (it == m_cells.end())
            return;
        auto &v = it->second;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i].chain == e.chain && v[i].is_start == e.is_start) {
                v.erase(v.begin() + ptrdiff_t(i));
                break;
            }
    }
    // Nearest end within r of p (squared distance below r^2).
    bool nearest(const Point &p, double r2, ChainEnd &out, double &out_d2) const
    {
        const coord_t cx = (p.x + m_w / 2) >> m_log2, cy = (p.y + m_w / 2) >> m_log2;
        const std::pair<coord_t, coord_t> cells[4] = {{cx - 1, cy - 1}, {cx, cy - 1}, {cx - 1, cy}, {cx, cy}};
        bool found = false;
        double best = 0.;
        for (const auto &c : cells) {
            auto it = m_cells.find(c);
            if (it == m_cells.end())
                continue;
            for (const ChainEnd &e : it->second) {
                if (e.chain->consumed)
                    continue;
                const Point &q = e.point();
                const double dx = double(q.x) - double(p.x), dy = double(q.y) - double(p.y);
                const double d2 = dx * dx + dy * dy;
                if (!found || d2 < best) {
                    found = true;
                    best = d2;
                    out = e;
                }
            }
        }
        if (!found || !(best < r2))
            return false;
        out_d2 = best;
        return true;
    }

private:
    coord_t m_w;
    int     m_log2;
    std::map<std::pair<coord_t, coord_t>, std::vector<ChainEnd>> m_cells;
};

void join_open_chains_by_distance(std::vector<OpenChain> &chains, Polygons &loops, double max_gap_mm, bool reversal)
{
    const coord_t r = coord_t(max_gap_mm / SCALE_UNIT_MM());
    const double r2 = double(r) * double(r);
    std::vector<OpenChain *> list = chains_by_length(chains, true);
    EndPointGrid grid(r);
    for (OpenChain *c : list) {
        grid.insert({c, true});
        if (reversal)
            grid.insert({c, false});
    }
    for (OpenChain *c : list) {
        if (c->consumed || c->points.empty())
            continue;
        if (reversal)
            grid.remove({c, false});
        c->consumed = true;
        int joined = 1;
        for (;;) {
            const Point last = c->points.back();
            EndPointGrid::ChainEnd cand{nullptr, false};
            double cand_d2 = 0.;
            const bool have = grid.nearest(last, r2, cand, cand_d2);
            const double gx = double(last.x) - double(c->points.front().x), gy = double(last.y) - double(c->points.front().y);
            const double gap2 = gx * gx + gy * gy;
            bool close = false, join = false;
            if (have) {
                if (gap2 >= r2)
                    join = true;
                else if (cand_d2 <= gap2)
                    close = true;
                else if (std::sqrt(gap2) < 0.3 * polyline_length(c->points))
                    close = true;
                else
                    join = true;
            } else if (gap2 < r2)
                close = true;
            if (close) {
                c->consumed = false;
                grid.remove({c, true});
                if (gap2 == 0.)
                    c->points.pop_back();
                if (c->points.size() >= 3) {
                    if (reversal && joined > 1 && signed_area_doubled(c->points) < 0.)
                        std::reverse(c->points.begin(), c->points.end());
                    loops.emplace_back(std::move(c->points));
                }
                c->points.clear();
                c->consumed = true;
                break;
            }
            if (!join) {
                c->consumed = false;
                if (reversal)
                    grid.insert({c, false});
                break;
            }
            OpenChain *d = cand.chain;
            if (cand.is_start) {
                auto b = d->points.begin();
                if (*b == last)
                    ++b;
                c->points.insert(c->points.end(), b, d->points.end());
            } else {
                auto b = d->points.rbegin();
                if (*b == last)
                    ++b;
                c->points.insert(c->points.end(), b, d->points.rend());
            }
            ++joined;
            grid.remove({d, true});
            if (reversal)
                grid.remove({d, false});
            d->points.clear();
            d->consumed = true;
        }
    }
}

} // namespace

Polygons segments_to_loops(std::vector<SliceSegment> &segments)
{
    Polygons loops;
    std::vector<OpenChain> open;
    chain_segments_by_topology(segments, loops, open);
    if (!open.empty()) {
        join_open_chains_by_ids(open, loops, false);
        join_open_chains_by_ids(open, loops, true);
        join_open_chains_by_distance(open, loops, 2.0, false);
        join_open_chains_by_distance(open, loops, 2.0, true);
    }
    return loops;
}

// ---- entry points -----------------------------------------------------------------

bool is_identity_transformation(const Affine3d &t) { return t.matrix() == Affine3d::Identity().matrix(); }

namespace {

Eigen::Matrix<float, 3, 4, Eigen::DontAlign> prepare_slicing_transform(const Affine3d &t)
{
    Eigen::Matrix<double, 3, 4> m = t.matrix().topRows<3>();
    m.row(0) *= 1. / SCALE_UNIT_MM();
    m.row(1) *= 1. / SCALE_UNIT_MM();
    return m.cast<float>();
}

} // namespace

std::vector<Vector3f> transform_vertices_for_slicing(const indexed_triangle_set &its, const Affine3d &t)
{
    std::vector<Vector3f> out;
    out.reserve(its.vertices.size());
    if (is_identity_transformation(t)) {
        const float s = float(1. / SCALE_UNIT_MM());
        for (const Vector3f &v : its.vertices)
            out.emplace_back(v.x() * s, v.y() * s, v.z());
    } else {
        const auto m = prepare_slicing_transform(t);
        for (const Vector3f &v : its.vertices)
            out.emplace_back(m.col(0) * v.x() + m.col(1) * v.y() + m.col(2) * v.z() + m.col(3));
    }
    return out;
}

namespace {

inline SliceMeshMode layer_mode(const SliceMeshParams &p, size_t i)
{
    return i < p.mode_below_layer_count ? p.mode_below : p.mode;
}

// Segment order inside a layer comes from the parallel collection; sorting
// it makes the loops the same on every run and thread count.
void sort_segments(std::vector<SliceSegment> &segs)
{
    std::sort(segs.begin(), segs.end(), [](const SliceSegment &l, const SliceSegment &r) {
        auto key = [](const SliceSegment &s) {
            return std::make_tuple(s.a.x, s.a.y, s.b.x, s.b.y, s.a_vertex, s.b_vertex, s.a_edge, s.b_edge, int(s.kind));
        };
        return key(l) < key(r);
    });
}

void finish_layer(Polygons &loops, SliceMeshMode mode)
{
    if (loops.empty())
        return;
    if (mode == SliceMeshMode::Positive) {
        for (Polygon &p : loops)
            p.make_counter_clockwise();
    } else if (mode == SliceMeshMode::LargestContour) {
        double best = 0.;
        size_t best_i = size_t(-1);
        for (size_t i = 0; i < loops.size(); ++i) {
            const double a = std::abs(loops[i].area());
            if (a > best) {
                best = a;
                best_i = i;
            }
        }
        if (best_i == size_t(-1)) {
            loops.clear(); // only zero-area loops: nothing to keep
            return;
        }
        Polygon keep = std::move(loops[best_i]);
        if (keep.area() < 0.)
            keep.reverse();
        loops.clear();
        loops.push_back(std::move(keep));
    }
}

std::vector<Polygons> loops_of_layers(LayerSegments &layers, const SliceMeshParams &params, const SliceCancelFn &cancel)
{
    std::vector<Polygons> out(layers.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, layers.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
        const SliceCancelFn my_cancel = cancel;
        for (size_t i = r.begin(); i < r.end(); ++i) {
            if ((i & 0xFFFF) == 0)
                call_cancel(my_cancel);
            sort_segments(layers[i]);
            out[i] = segments_to_loops(layers[i]);
            finish_layer(out[i], layer_mode(params, i));
        }
    });
    return out;
}

// ---- region building -------------------------------------------------------------

// All contours and holes through one offsetter, then united (positive rule).
void make_expolygons(const Polygons &loops, float closing_radius, float extra_offset, ClipperLib::PolyFillType fill,
                     ExPolygons &out)
{
    const double s = SCALE_UNIT_MM();
    double grow, shrink;
    if (extra_offset <= closing_radius) {
        grow = closing_radius;
        shrink = -(double(closing_radius) - double(extra_offset)) / s;
    } else {
        grow = extra_offset;
        shrink = 0.;
    }
    ExPolygons regions = expolygons_union(loops, fill);
    const double g = grow / s;
    if (g > 0. && shrink < 0.)
        regions = expolygons_offset2(regions, float(g), float(shrink), ClipperLib::jtMiter, 3.);
    else if (g > 0.)
        regions = expolygons_offset(regions, float(g), ClipperLib::jtMiter, 3.);
    else if (shrink < 0.)
        regions = expolygons_offset(regions, float(shrink), ClipperLib::jtMiter, 3.);
    if (out.empty())
        out = std::move(regions);
    else
        out.insert(out.end(), std::make_move_iterator(regions.begin()), std::make_move_iterator(regions.end()));
}

} // namespace

namespace {

// The segments of every layer. @pre zs ascending.
LayerSegments layer_segments(const indexed_triangle_set &its, const std::vector<float> &zs,
                             const SliceMeshParams &params, const SliceCancelFn &cancel)
{
    const std::vector<Vector3i> edge_ids = its_shared_edge_ids(its);
    std::vector<Vector3f> prepared;
    if (zs.size() < 2 && is_identity_transformation(params.transformation)) {
        // The single-height form scales on the fly, dividing by the unit.
        const float s = float(SCALE_UNIT_MM());
        prepared.reserve(its.vertices.size());
        for (const Vector3f &v : its.vertices)
            prepared.emplace_back(v.x() / s, v.y() / s, v.z());
    } else
        prepared = transform_vertices_for_slicing(its, params.transformation);
    LayerSegments layers = collect_layer_segments(prepared, its.indices, edge_ids, zs, cancel);
    call_cancel(cancel);
    return layers;
}

} // namespace

std::vector<Polygons> slice_mesh(const indexed_triangle_set &its, const std::vector<float> &zs,
                                 const SliceMeshParams &params, const SliceCancelFn &cancel)
{
    log_line(LogLevel::debug, "slice_mesh to polygons");
    check_heights_finite("slice_mesh", zs);
    if (std::is_sorted(zs.begin(), zs.end())) {
        LayerSegments layers = layer_segments(its, zs, params, cancel);
        return loops_of_layers(layers, params, cancel);
    }
    // The segment search needs ascending heights: slice in that order and
    // hand every layer back at the caller's index (the per-layer mode too).
    std::vector<size_t> order(zs.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&zs](size_t l, size_t r) { return zs[l] < zs[r]; });
    std::vector<float> ascending(zs.size());
    for (size_t k = 0; k < order.size(); ++k)
        ascending[k] = zs[order[k]];
    LayerSegments sorted_layers = layer_segments(its, ascending, params, cancel);
    LayerSegments layers(zs.size());
    for (size_t k = 0; k < order.size(); ++k)
        layers[order[k]] = std::move(sorted_layers[k]);
    return loops_of_layers(layers, params, cancel);
}

Polygons slice_mesh(const indexed_triangle_set &its, float z, const SliceMeshParams &params)
{
    const bool identity = is_identity_transformation(params.transformation);
    const auto m = prepare_slicing_transform(params.transformation);
    const float s = float(1. / SCALE_UNIT_MM());
    auto prepared = [&](const Vector3f &v) -> Vector3f {
        if (identity)
            return Vector3f(v.x() * s, v.y() * s, v.z());
        return m.col(0) * v.x() + m.col(1) * v.y() + m.col(2) * v.z() + m.col(3);
    };
    const size_t nv = its.vertices.size();
    std::vector<int8_t> side(nv);
    for (size_t i = 0; i < nv; ++i) {
        const float vz = prepared(its.vertices[i]).z();
        side[i] = vz < z ? -1 : vz == z ? 0 : 1;
    }
    std::vector<bool> mask(its.indices.size(), false);
    for (size_t f = 0; f < its.indices.size(); ++f) {
        const Vector3i &t = its.indices[f];
        if (!face_valid(t, nv))
            continue;
        const int a = side[size_t(t[0])], b = side[size_t(t[1])], c = side[size_t(t[2])];
        mask[f] = !(a * b > 0 && b * c > 0 && a * c > 0);
    }
    const std::vector<Vector3i> edge_ids = its_shared_edge_ids(its, mask);
    LayerSegments layers(1);
    for (size_t f = 0; f < its.indices.size(); ++f) {
        if (!mask[f])
            continue;
        const Vector3i &t = its.indices[f];
        const Vector3f v[3] = {prepared(its.vertices[size_t(t[0])]), prepared(its.vertices[size_t(t[1])]),
                               prepared(its.vertices[size_t(t[2])])};
        float mn, mx;
        const int lowest = lowest_vertex(v, mn, mx);
        if (mn == mx)
            continue;
        const int32_t ids[3] = {t[0], t[1], t[2]};
        const int32_t eids[3] = {edge_ids[f][0], edge_ids[f][1], edge_ids[f][2]};
        SliceSegment seg;
        if (intersect_facet_with_plane(z, v, ids, eids, lowest, seg) == FacetSliceResult::Segment)
            layers[0].push_back(seg);
    }
    return loops_of_layers(layers, params, {})[0];
}

std::vector<ExPolygons> slice_mesh_ex(const indexed_triangle_set &its, const std::vector<float> &zs,
                                      const SliceMeshExParams &params, const SliceCancelFn &cancel)
{
    SliceMeshParams p = params;
    if (p.mode == SliceMeshMode::LargestContour)
        p.mode = SliceMeshMode::Positive;
    if (p.mode_below == SliceMeshMode::LargestContour)
        p.mode_below = SliceMeshMode::Positive;
    std::vector<Polygons> layers = slice_mesh(its, zs, p, cancel);
    std::vector<ExPolygons> out(layers.size());
    const float tolerance = float(params.resolution / SCALE_UNIT_MM());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, layers.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
        const SliceCancelFn my_cancel = cancel;
        for (size_t i = r.begin(); i < r.end(); ++i) {
            call_cancel(my_cancel);
            const SliceMeshMode mode = layer_mode(params, i);
            const ClipperLib::PolyFillType fill = mode == SliceMeshMode::EvenOdd          ? ClipperLib::pftEvenOdd
                                                  : mode == SliceMeshMode::LargestContour ? ClipperLib::pftPositive
                                                                                          : ClipperLib::pftNonZero;
            make_expolygons(layers[i], params.closing_radius, params.extra_offset, fill, out[i]);
            if (mode == SliceMeshMode::LargestContour)
                keep_largest_region(out[i]);
            if (tolerance != 0.f) {
                ExPolygons simplified;
                for (const ExPolygon &e : out[i])
                    simplify(e, double(tolerance), simplified);
                out[i] = std::move(simplified);
            }
            Polygons().swap(layers[i]);
        }
    });
    return out;
}

std::vector<ExPolygons> slice_mesh_ex(const indexed_triangle_set &its, const std::vector<double> &zs)
{
    std::vector<float> z(zs.begin(), zs.end());
    return slice_mesh_ex(its, z, SliceMeshExParams(), {});
}

std::vector<double> layer_mid_heights(double z_min, double z_max, double layer_height)
{
    if (!std::isfinite(layer_height) || layer_height < min_layer_height_mm)
        throw InvalidArgument(cat("Generating layers failed: the layer height is below the minimum of ",
                                  min_layer_height_mm, " mm (", layer_height, " mm)"));
    if (!std::isfinite(z_min) || !std::isfinite(z_max))
        throw InvalidArgument(
            cat("Generating layers failed: the object's height is not finite (", z_min, " to ", z_max, " mm)"));
    const double height = z_max - z_min;
    if (!(height > 0.5 * layer_height))
        return {};
    // Counted in double first: a 1e9 mm object must not get as far as the allocation.
    const double count = std::ceil(height / layer_height - 0.5);
    if (count > double(max_layer_count))
        throw RuntimeError(cat("Generating layers failed: the object is ", height, " mm tall and needs ", count,
                               " layers of ", layer_height, " mm, more than the ", max_layer_count, " allowed"));
    std::vector<double> zs;
    zs.reserve(size_t(count) + 1);
    for (size_t k = 0; k <= size_t(count); ++k) {
        const double z = (double(k) + 0.5) * layer_height;
        if (z >= height)
            break;
        zs.push_back(z_min + z);
    }
    return zs;
}

} // namespace Lamvex

// ---- slabs ------------------------------------------------------------------------

namespace Lamvex {

namespace {

struct SlabSide
{
    std::vector<std::vector<SliceSegment>> on_plane, between;
    std::unique_ptr<std::array<std::mutex, 64>> stripes = std::make_unique<std::array<std::mutex, 64>>();
    explicit SlabSide(size_t n) : on_plane(n), between(n) {}
    void push_on_plane(size_t k, SliceSegment s)
    {
        std::lock_guard<std::mutex> lock((*stripes)[k % 64]);
        on_plane[k].push_back(s);
    }
    void push_between(size_t k, SliceSegment s, bool reverse)
    {
        if (reverse)
            s.reverse();
        std::lock_guard<std::mutex> lock((*stripes)[(k + 64 - 32) % 64]);
        between[k].push_back(s);
    }
};

inline Point pt(const Vector3f &v) { return Point(coord_t(v.x()), coord_t(v.y())); }

void collect_facet_slab(bool top, const Vector3f v[3], const int32_t vid[3], const Vector3i &nb, const Vector3i &ids,
                        int32_t E, const std::vector<float> &zs, SlabSide &side)
{
    const size_t n = zs.size();
    float mn, mx;
    const int lowest = lowest_vertex(v, mn, mx);
    const size_t lo = size_t(std::lower_bound(zs.begin(), zs.end(), mn) - zs.begin());
    const size_t hi = size_t(std::upper_bound(zs.begin(), zs.end(), mx) - zs.begin());
    const bool open[3] = {nb[0] == -1, nb[1] == -1, nb[2] == -1};
    const int32_t eid[3] = {ids[0], ids[1], ids[2]};
    auto whole_edge = [&](int e) {
        SliceSegment s;
        s.a = pt(v[e]);
        s.b = pt(v[(e + 1) % 3]);
        s.a_vertex = vid[e];
        s.b_vertex = vid[(e + 1) % 3];
        s.kind = SegmentKind::SlabSide;
        return s;
    };
    auto point_on = [](const SliceSegment &s, int32_t id) { return s.a_edge == id ? s.a : s.b; };
    auto crosses = [](const SliceSegment &s, int32_t id) { return id != -1 && (s.a_edge == id || s.b_edge == id); };
    // The piece of open edge e from where `below` crosses it (else its lower
    // vertex) to where `above` crosses it (else its upper vertex).
    auto edge_piece = [&](int e, const SliceSegment *below, const SliceSegment *above) {
        const bool rises = v[(e + 1) % 3].z() > v[e].z();
        const int32_t id = eid[e];
        SliceSegment s;
        s.kind = SegmentKind::SlabSide;
        if (below) {
            s.a = point_on(*below, id);
            s.a_edge = id;
        } else {
            const int lowv = rises ? e : (e + 1) % 3;
            s.a = pt(v[lowv]);
            s.a_vertex = vid[lowv];
        }
        if (above) {
            s.b = point_on(*above, id);
            s.b_edge = id + E;
        } else {
            const int upv = rises ? (e + 1) % 3 : e;
            s.b = pt(v[upv]);
            s.b_vertex = vid[upv];
        }
        return s;
    };

    if (mn != mx && lo < hi) {
        SliceSegment prev;
        for (size_t k = lo; k < hi; ++k) {
            SliceSegment line;
            const FacetSliceResult res = intersect_facet_with_plane(zs[k], v, vid, eid, lowest, line);
            if (res != FacetSliceResult::None) {
                bool keep = true;
                if (line.kind == SegmentKind::TopEdge || line.kind == SegmentKind::BottomEdge) {
                    const int32_t target = res == FacetSliceResult::OnPlane ? line.a_vertex : line.b_vertex;
                    const int m = vid[0] == target ? 0 : vid[1] == target ? 1 : 2;
                    if (!open[m]) {
                        if (line.kind == SegmentKind::TopEdge)
                            line.kind = SegmentKind::TopEdgeShared;
                        else
                            keep = false;
                    }
                }
                if (keep) {
                    SliceSegment s = line;
                    if (!top)
                        s.reverse();
                    side.push_on_plane(k, s);
                }
            }
            if (!top || k > 0) {
                const size_t target = top ? k - 1 : k;
                for (int e = 0; e < 3; ++e) {
                    if (!open[e])
                        continue;
                    const Vector3f &P = v[e], &Q = v[(e + 1) % 3];
                    const bool rises = Q.z() > P.z();
                    const int32_t id = eid[e];
                    const bool cur = crosses(line, id), was = crosses(prev, id);
                    if (cur || was)
                        side.push_between(target, edge_piece(e, was ? &prev : nullptr, cur ? &line : nullptr),
                                          top ? !rises : rises);
                    else if ((zs[k] > P.z() || zs[k] > Q.z()) && (k == lo || P.z() > zs[k - 1] || Q.z() > zs[k - 1]))
                        side.push_between(target, whole_edge(e), !top);
                }
            }
            prev = line;
        }
        if (top || hi < n) {
            const size_t target = top ? hi - 1 : hi;
            for (int e = 0; e < 3; ++e) {
                if (!open[e])
                    continue;
                const Vector3f &P = v[e], &Q = v[(e + 1) % 3];
                const bool rises = Q.z() > P.z();
                const int32_t id = eid[e];
                if (crosses(prev, id))
                    side.push_between(target, edge_piece(e, &prev, nullptr), top ? !rises : rises);
                else if (P.z() > zs[hi - 1] || Q.z() > zs[hi - 1])
                    side.push_between(target, whole_edge(e), !top);
            }
        }
        return;
    }
    if (mn == mx && lo < hi) {
        // Horizontal facet lying on height lo.
        const size_t k = lo;
        if (!top && k + 1 >= n)
            return;
        for (int e = 0; e < 3; ++e) {
            if (!open[e])
                continue;
            SliceSegment s = whole_edge(e);
            s.kind = top ? SegmentKind::BottomEdge : SegmentKind::TopEdge;
            side.push_on_plane(top ? k : k + 1, s);
        }
        return;
    }
    if (top) {
        if (hi > 0)
            for (int e = 0; e < 3; ++e)
                if (open[e])
                    side.push_between(hi - 1, whole_edge(e), false);
    } else if (lo < n)
        for (int e = 0; e < 3; ++e)
            if (open[e])
                side.push_between(lo, whole_edge(e), true);
}

std::vector<Polygons> make_slab_loops(bool top, const SlabSide &side, int32_t E, const SliceCancelFn &cancel)
{
    const size_t n = side.on_plane.size();
    std::vector<Polygons> out(n);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1), [&](const tbb::blocked_range<size_t> &r) {
        const SliceCancelFn my_cancel = cancel;
        for (size_t i = r.begin(); i < r.end(); ++i) {
            if ((i & 0xFFFF) == 0)
                call_cancel(my_cancel);
            std::vector<SliceSegment> segs;
            auto take_first = [&segs](const std::vector<SliceSegment> &l, SegmentKind skip) {
                for (const SliceSegment &s : l)
                    if (s.kind != skip)
                        segs.push_back(s);
            };
            auto take_last = [&segs, E](const std::vector<SliceSegment> &l, SegmentKind skip) {
                for (SliceSegment s : l)
                    if (s.kind != skip) {
                        s.reverse();
                        if (s.a_edge >= 0)
                            s.a_edge += E;
                        if (s.b_edge >= 0)
                            s.b_edge += E;
                        segs.push_back(s);
                    }
            };
            if (top) {
                take_first(side.on_plane[i], SegmentKind::TopEdge);
                segs.insert(segs.end(), side.between[i].begin(), side.between[i].end());
                if (i + 1 < n)
                    take_last(side.on_plane[i + 1], SegmentKind::BottomEdge);
            } else {
                if (i > 0)
                    take_first(side.on_plane[i - 1], SegmentKind::TopEdge);
                segs.insert(segs.end(), side.between[i].begin(), side.between[i].end());
                take_last(side.on_plane[i], SegmentKind::BottomEdge);
            }
            if (segs.empty())
                continue;
            sort_segments(segs);
            std::vector<OpenChain> open;
            chain_segments_by_topology(segs, out[i], open);
            if (!open.empty())
                log_line(LogLevel::trace, "make_slab_loops - chaining failed. #" + std::to_string(open.size()) + " open polylines");
        }
    });
    return out;
}

} // namespace

void slice_mesh_slabs(const indexed_triangle_set &its, const std::vector<float> &zs, const Affine3d &trafo,
                      std::vector<Polygons> *out_top, std::vector<Polygons> *out_bottom,
                      std::vector<VerticalFacet> *vertical_facets, const SliceCancelFn &cancel)
{
    log_line(LogLevel::debug, "slice_mesh_slabs to polygons");
    // A slab lies between two consecutive heights: there is no caller order to map back to.
    check_heights_ascending("slice_mesh_slabs", zs);
    const std::vector<Vector3f> v = transform_vertices_for_slicing(its, trafo);
    const double det = trafo.linear().determinant();
    const size_t nf = its.indices.size(), nv = v.size();
    std::vector<FacetOrientation> orient(nf, FacetOrientation::Degenerate);
    std::vector<uint8_t> valid(nf, 0);
    for (size_t i = 0; i < nf; ++i) {
        const Vector3i &f = its.indices[i];
        if (!face_valid(f, nv))
            continue;
        valid[i] = 1;
        const Vector3f &A = v[size_t(f[0])], &B = v[size_t(f[1])], &C = v[size_t(f[2])];
        const int64_t ax = int64_t(A.x()), ay = int64_t(A.y()), bx = int64_t(B.x()), by = int64_t(B.y()),
                      cx = int64_t(C.x()), cy = int64_t(C.y());
        // Products of two 64-bit differences need 128 bits.
        int128_t s = int128_t(bx - ax) * (cy - by) - int128_t(by - ay) * (cx - bx);
        if (det < 0.)
            s = -s;
        if (s > 0)
            orient[i] = FacetOrientation::Up;
        else if (s < 0)
            orient[i] = FacetOrientation::Down;
        else if (A == B || A == C || B == C)
            orient[i] = FacetOrientation::Degenerate;
        else {
            orient[i] = FacetOrientation::Vertical;
            if (vertical_facets) {
                Vector3f nrm = (B - A).cross(C - A);
                if (nrm.squaredNorm() > 0.f)
                    nrm /= nrm.norm();
                vertical_facets->push_back({(A + B + C) / 3.f, nrm});
            }
        }
    }
    const std::vector<Vector3i> nb = its_face_neighbors(its);
    int edge_count = 0;
    const std::vector<Vector3i> ids = its_shared_edge_ids(its, nb, true, &edge_count);
    const int32_t E = edge_count;
    const size_t n = zs.size();
    std::unique_ptr<SlabSide> top_side, bottom_side;
    if (out_top)
        top_side = std::make_unique<SlabSide>(n);
    if (out_bottom)
        bottom_side = std::make_unique<SlabSide>(n);
    if (nf > 0)
        tbb::parallel_for(tbb::blocked_range<int32_t>(0, int32_t(nf)), [&](const tbb::blocked_range<int32_t> &r) {
            for (int32_t i = r.begin(); i < r.end(); ++i) {
                if ((i & 0xFFFF) == 0)
                    call_cancel(cancel);
                if (!valid[size_t(i)])
                    continue;
                const FacetOrientation o = orient[size_t(i)];
                const Vector3i &f = its.indices[size_t(i)];
                const Vector3f fv[3] = {v[size_t(f[0])], v[size_t(f[1])], v[size_t(f[2])]};
                const int32_t vid[3] = {f[0], f[1], f[2]};
                auto masked = [&](bool top) {
                    Vector3i m = nb[size_t(i)];
                    for (int k = 0; k < 3; ++k)
                        if (m[k] >= 0) {
                            const FacetOrientation on = orient[size_t(m[k])];
                            const bool counts = on == FacetOrientation::Degenerate ||
                                                on == (top ? FacetOrientation::Up : FacetOrientation::Down);
                            if (!counts)
                                m[k] = -1;
                        }
                    return m;
                };
                if (top_side && (o == FacetOrientation::Up || o == FacetOrientation::Degenerate))
                    collect_facet_slab(true, fv, vid, masked(true), ids[size_t(i)], E, zs, *top_side);
                if (bottom_side && (o == FacetOrientation::Down || o == FacetOrientation::Degenerate))
                    collect_facet_slab(false, fv, vid, masked(false), ids[size_t(i)], E, zs, *bottom_side);
            }
        });
    call_cancel(cancel);
    if (out_top)
        *out_top = make_slab_loops(true, *top_side, E, cancel);
    if (out_bottom)
        *out_bottom = make_slab_loops(false, *bottom_side, E, cancel);
}

Polygons project_mesh(const indexed_triangle_set &its, const Affine3d &trafo, const SliceCancelFn &cancel)
{
    std::vector<Polygons> top, bottom;
    slice_mesh_slabs(its, {-1e10f, 1e10f}, trafo, &top, &bottom, nullptr, cancel);
    Polygons all = top.front();
    all.insert(all.end(), bottom.back().begin(), bottom.back().end());
    return polygons_union(all);
}

void project_mesh(const indexed_triangle_set &its, const Affine3d &trafo, Polygons *out_top, Polygons *out_bottom,
                  const SliceCancelFn &cancel)
{
    std::vector<Polygons> top, bottom;
    slice_mesh_slabs(its, {-1e10f, 1e10f}, trafo, out_top ? &top : nullptr, out_bottom ? &bottom : nullptr, nullptr, cancel);
    if (out_top)
        *out_top = std::move(top.front());
    if (out_bottom)
        *out_bottom = std::move(bottom.back());
}

ExPolygons horizontal_projection(const indexed_triangle_set &its)
{
    return expolygons_union(project_mesh(its, Affine3d::Identity(), {}), ClipperLib::pftNonZero);
}

} // namespace Lamvex
