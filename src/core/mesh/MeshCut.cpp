#include "core/mesh/MeshCut.hpp"
#include "core/geometry/Tesselate.hpp"
#include "core/mesh/MeshDetail.hpp"
#include "core/mesh/MeshTopology.hpp"
#include "core/mesh/TriangleMesh.hpp"

#include <algorithm>
#include <cmath>

namespace Lamvex {

using mesh_detail::face_valid;
using mesh_detail::log_line;
using mesh_detail::LogLevel;

namespace {

constexpr float on_plane_tol = 0.001f;

inline bool near(float a, float b) { return std::abs(a - b) <= on_plane_tol; }

struct CutSide
{
    indexed_triangle_set     *its = nullptr;
    std::vector<SliceSegment> cap;
    std::vector<int32_t>      cut_ids;
};

struct CapPoint
{
    float   x, y;
    int32_t id;
};

bool cap_point_less(const CapPoint &p, const CapPoint &q)
{
    if (p.x < q.x)
        return true;
    if (std::abs(double(p.x) - double(q.x)) <= 1e-8)
        return p.y < q.y || (std::abs(double(p.y) - double(q.y)) <= 1e-8 && p.id < q.id);
    return false;
}

void close_cut_side(CutSide &side, int32_t N0, float height, bool triangulate, bool is_upper,
                    const std::map<int32_t, Vector3f> &on_plane)
{
    indexed_triangle_set &its = *side.its;
    std::vector<int32_t> ids = side.cut_ids;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<CapPoint> pts;
    for (int32_t id : ids)
        if (id >= 0 && size_t(id) < its.vertices.size())
            pts.push_back({its.vertices[size_t(id)].x(), its.vertices[size_t(id)].y(), id});
    std::sort(pts.begin(), pts.end(), cap_point_less);
    std::vector<int32_t> remap(its.vertices.size() > size_t(N0) ? its.vertices.size() - size_t(N0) : 0, -1);
    std::vector<CapPoint> leaders;
    for (size_t i = 0; i < pts.size();) {
        const CapPoint lead = pts[i];
        leaders.push_back(lead);
        if (lead.id >= N0)
            remap[size_t(lead.id - N0)] = lead.id;
        size_t j = i + 1;
        for (; j < pts.size() && std::abs(pts[j].x - lead.x) <= on_plane_tol && std::abs(pts[j].y - lead.y) <= on_plane_tol; ++j)
            if (pts[j].id >= N0)
                remap[size_t(pts[j].id - N0)] = lead.id;
        i = j;
    }
    for (size_t f = 0; f < its.indices.size();) {
        Vector3i &t = its.indices[f];
        for (int k = 0; k < 3; ++k)
            if (t[k] >= N0 && size_t(t[k] - N0) < remap.size() && remap[size_t(t[k] - N0)] != -1)
                t[k] = remap[size_t(t[k] - N0)];
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) {
            t = its.indices.back();
            its.indices.pop_back();
        } else
            ++f;
    }
    if (triangulate) {
        const size_t K0 = its.vertices.size();
        const ExPolygons regions = make_cap_regions(side.cap);
        const std::vector<Vector3d> tris = triangulate_expolygons_3d(regions, double(height), is_upper);
        auto find_id = [&](const Vector3f &c) -> int32_t {
            for (const auto &e : on_plane)
                if (std::abs(e.second.x() - c.x()) <= on_plane_tol && std::abs(e.second.y() - c.y()) <= on_plane_tol &&
                    std::abs(e.second.z() - c.z()) <= on_plane_tol)
                    return e.first;
            auto lb = std::lower_bound(leaders.begin(), leaders.end(), c, [](const CapPoint &p, const Vector3f &q) {
                return p.x < q.x() || (std::abs(double(p.x) - double(q.x())) <= 1e-8 && p.y < q.y());
            });
            const size_t start = size_t(lb - leaders.begin());
            for (size_t i = start; i < leaders.size(); ++i)
                if (std::abs(leaders[i].x - c.x()) <= on_plane_tol && std::abs(leaders[i].y - c.y()) <= on_plane_tol)
                    return leaders[i].id;
            for (size_t i = start; i-- > 0;)
                if (std::abs(leaders[i].x - c.x()) <= on_plane_tol && std::abs(leaders[i].y - c.y()) <= on_plane_tol)
                    return leaders[i].id;
            for (size_t i = K0; i < its.vertices.size(); ++i)
                if (its.vertices[i] == c)
                    return int32_t(i);
            its.vertices.push_back(c);
            return int32_t(its.vertices.size() - 1);
        };
        for (size_t i = 0; i + 2 < tris.size(); i += 3) {
            const int32_t a = find_id(tris[i].cast<float>()), b = find_id(tris[i + 1].cast<float>()),
                          c = find_id(tris[i + 2].cast<float>());
            if (a != b && b != c && a != c)
                its.indices.emplace_back(a, b, c);
        }
    }
    its_compactify_vertices(its, true);
}

} // namespace

ExPolygons make_cap_regions(const std::vector<SliceSegment> &segments)
{
    std::vector<SliceSegment> segs = segments;
    for (SliceSegment &s : segs)
        s.flags = 0;
    Polygons loops = segments_to_loops(segs);
    ExPolygons regions;
    std::vector<double> areas;
    Polygons holes;
    for (Polygon &p : loops) {
        const double a = p.area();
        if (a >= 0.) {
            regions.emplace_back(std::move(p));
            areas.push_back(a);
        } else
            holes.push_back(std::move(p));
    }
    for (Polygon &h : holes) {
        size_t best = size_t(-1);
        for (size_t i = 0; i < regions.size(); ++i)
            if (!h.points.empty() && regions[i].contour.contains(h.points.front(), true) &&
                (best == size_t(-1) || areas[i] < areas[best]))
                best = i;
        if (best != size_t(-1))
            regions[best].holes.push_back(std::move(h));
    }
    return regions;
}

void cut_mesh(const indexed_triangle_set &mesh, float height, indexed_triangle_set *upper, indexed_triangle_set *lower,
              bool triangulate)
{
    if (upper == nullptr && lower == nullptr)
        return;
    log_line(LogLevel::trace, "cut_mesh - slicing object");
    CutSide up, lo;
    up.its = upper;
    lo.its = lower;
    for (CutSide *s : {&up, &lo})
        if (s->its) {
            s->its->clear();
            s->its->vertices = mesh.vertices;
            s->its->indices.reserve(mesh.indices.size());
        }
    const std::vector<Vector3i> edge_ids = its_shared_edge_ids(mesh);
    std::map<int32_t, Vector3f> on_plane;
    const size_t nv = mesh.vertices.size();
    const double su = SCALE_UNIT_MM();

    auto add_cut_vertex = [&](const Vector3f &p, const int32_t order[3], const Vector3f corners[3], int32_t &id_up,
                              int32_t &id_lo) {
        for (int k = 0; k < 3; ++k) {
            const Vector3f &c = corners[order[k]];
            if (std::abs(c.x() - p.x()) <= on_plane_tol && std::abs(c.y() - p.y()) <= on_plane_tol &&
                std::abs(c.z() - p.z()) <= on_plane_tol)
                return false; // caller uses the corner
        }
        id_up = id_lo = 0;
        if (up.its) {
            up.its->vertices.push_back(p);
            id_up = int32_t(up.its->vertices.size() - 1);
            up.cut_ids.push_back(id_up);
        }
        if (lo.its) {
            lo.its->vertices.push_back(p);
            id_lo = int32_t(lo.its->vertices.size() - 1);
            lo.cut_ids.push_back(id_lo);
        }
        return true;
    };
    auto add_tri = [](CutSide &side, int32_t a, int32_t b, int32_t c) {
        if (side.its && a != b && b != c && a != c)
            side.its->indices.emplace_back(a, b, c);
    };

    for (size_t i = 0; i < mesh.indices.size(); ++i) {
        const Vector3i &f = mesh.indices[i];
        if (!face_valid(f, nv))
            continue;
        const Vector3f C[3] = {mesh.vertices[size_t(f[0])], mesh.vertices[size_t(f[1])], mesh.vertices[size_t(f[2])]};
        const int32_t vid[3] = {f[0], f[1], f[2]};
        const float mn = std::min({C[0].z(), C[1].z(), C[2].z()}), mx = std::max({C[0].z(), C[1].z(), C[2].z()});
        for (int k = 0; k < 3; ++k)
            if (near(C[k].z(), height))
                on_plane.emplace(vid[k], C[k]);
        SliceSegment seg;
        const int lowest = near(C[1].z(), mn) ? 1 : near(C[2].z(), mn) ? 2 : 0;
        if (double(mn) - 0.0001 < double(height) && double(height) < double(mx) + 0.0001) {
            Vector3f P[3];
            for (int k = 0; k < 3; ++k)
                P[k] = Vector3f(float(double(C[k].x()) / su), float(double(C[k].y()) / su), C[k].z());
            const int32_t eids[3] = {edge_ids[i][0], edge_ids[i][1], edge_ids[i][2]};
            const FacetSliceResult res =
                intersect_facet_with_plane(height, P, vid, eids, lowest, on_plane_tol, std::abs(mn - mx) <= on_plane_tol, seg);
            if (res != FacetSliceResult::None) {
                if (seg.kind == SegmentKind::TopEdge) {
                    lo.cap.push_back(seg);
                    lo.cut_ids.push_back(seg.a_vertex);
                    lo.cut_ids.push_back(seg.b_vertex);
                } else if (seg.kind == SegmentKind::BottomEdge) {
                    up.cap.push_back(seg);
                    up.cut_ids.push_back(seg.a_vertex);
                    up.cut_ids.push_back(seg.b_vertex);
                } else if (seg.kind == SegmentKind::Crossing) {
                    up.cap.push_back(seg);
                    lo.cap.push_back(seg);
                }
            }
        }
        if (mn > height || (near(mn, height) && mx > height)) {
            if (up.its)
                up.its->indices.push_back(f);
        } else if (mx < height || (near(mx, height) && mn < height)) {
            if (lo.its)
                lo.its->indices.push_back(f);
        } else if (std::abs(mx - height) > on_plane_tol && mn < height && height < mx) {
            int J, K = -1;
            if (near(C[0].z(), height)) {
                J = height < C[1].z() ? 1 : 2;
                K = 3 - J;
            } else if (near(C[1].z(), height)) {
                J = C[2].z() > height ? 2 : 0;
                K = 2 - J;
            } else if (near(C[2].z(), height)) {
                J = C[0].z() > height ? 0 : 1;
                K = 1 - J;
            } else {
                const bool a0 = C[0].z() > height, a1 = C[1].z() > height, a2 = C[2].z() > height;
                J = a0 == a1 ? 2 : (a1 == a2 ? 0 : 1);
            }
            auto find_points = [&](int j, Vector3f &P1, Vector3f &P2) {
                const int32_t eid = edge_ids[i][j];
                const Point *p1 = nullptr, *p2 = nullptr;
                if (eid != -1 && seg.a_edge == eid) {
                    p1 = &seg.a;
                    p2 = &seg.b;
                } else if (eid != -1 && seg.b_edge == eid) {
                    p1 = &seg.b;
                    p2 = &seg.a;
                } else
                    return false;
                P1 = Vector3f(float(double(p1->x) * su), float(double(p1->y) * su), height);
                P2 = Vector3f(float(double(p2->x) * su), float(double(p2->y) * su), height);
                return true;
            };
            Vector3f P1, P2;
            bool found = seg.kind == SegmentKind::Crossing && find_points(J, P1, P2);
            if (!found && K >= 0 && seg.kind == SegmentKind::Crossing && find_points(K, P1, P2)) {
                J = K;
                found = true;
            }
            if (!found) {
                log_line(LogLevel::trace, "cut_mesh:error:could not find isolated_vertex");
                continue;
            }
            const int E = (J + 1) % 3, A = (J + 2) % 3;
            int32_t p1u = 0, p1l = 0, p2u = 0, p2l = 0;
            const int32_t o1[3] = {E, J, A}, o2[3] = {A, J, E};
            const bool n1 = add_cut_vertex(P1, o1, C, p1u, p1l);
            const bool n2 = add_cut_vertex(P2, o2, C, p2u, p2l);
            const int32_t j = vid[J], e = vid[E], a = vid[A];
            const bool j_above = C[J].z() > height;
            if (n1 && n2) {
                if (j_above) {
                    add_tri(up, j, p1u, p2u);
                    add_tri(lo, e, a, p1l);
                    add_tri(lo, a, p2l, p1l);
                } else {
                    add_tri(up, e, a, p1u);
                    add_tri(up, a, p2u, p1u);
                    add_tri(lo, j, p1l, p2l);
                }
            } else if (n1) {
                if (j_above) {
                    add_tri(up, j, p1u, a);
                    add_tri(lo, e, a, p1l);
                } else {
                    add_tri(up, e, a, p1u);
                    add_tri(lo, j, p1l, a);
                }
            } else if (n2) {
                if (j_above) {
                    add_tri(up, j, e, p2u);
                    add_tri(lo, e, a, p2l);
                } else {
                    add_tri(up, e, a, p2u);
                    add_tri(lo, j, e, p2l);
                }
            }
        }
    }
    const int32_t N0 = int32_t(nv);
    if (up.its)
        close_cut_side(up, N0, height, triangulate, true, on_plane);
    if (lo.its)
        close_cut_side(lo, N0, height, triangulate, false, on_plane);
}

} // namespace Lamvex
