#include "core/voronoi/VoronoiOffset.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/utils/Exception.hpp"

namespace Lamvex {
namespace Geometry {

namespace {

using vertex_type = VD::vertex_type;
using edge_type = VD::edge_type;
using cell_type = VD::cell_type;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Largest = std::numeric_limits<double>::max();

inline Vector2d vpos(const vertex_type &v) { return Vector2d(v.x(), v.y()); }
inline Vector2d to_v(const Point &p) { return Vector2d(double(p.x), double(p.y)); }
inline double cross2(const Vector2d &a, const Vector2d &b) { return a.x() * b.y() - a.y() * b.x(); }

// The point a point cell stands for: a segment's start or end.
inline Vector2d cell_point(const cell_type &c, const Lines &lines)
{
    const Line &l = lines[c.source_index()];
    return to_v(c.source_category() == boost::polygon::SOURCE_CATEGORY_SEGMENT_END_POINT ? l.b : l.a);
}

inline const Line &cell_line(const cell_type &c, const Lines &lines) { return lines[c.source_index()]; }

void check_sources(const VoronoiDiagram &vd, const Lines &lines)
{
    for (const cell_type &c : vd.cells())
        if (c.source_index() >= lines.size())
            throw OutOfRange("Voronoi cell source index is out of range!");
}

inline bool has_point(const Vector2d &p) { return !std::isnan(p.x()); }
inline bool unexamined(const Vector2d &p) { return std::isnan(p.x()) && p.y() == 0.; }
inline void mark_none(Vector2d &p) { p = Vector2d(NaN, 1.); }

} // namespace

void reset_sides(VoronoiDiagram &vd)
{
    for (const vertex_type &v : vd.vertices())
        v.color(std::size_t(Side::Unknown));
    for (const edge_type &e : vd.edges())
        e.color(std::size_t(Side::Unknown));
    for (const cell_type &c : vd.cells())
        c.color(std::size_t(Side::Unknown));
}

std::vector<double> vertex_signed_distances(const VoronoiDiagram &vd, const Lines &lines)
{
    check_sources(vd, lines);
    const auto &vertices = vd.vertices();
    std::vector<double> out(vertices.size(), 0.);
    for (size_t k = 0; k < vertices.size(); ++k) {
        const vertex_type &v = vertices[k];
        const Side side = vertex_side(v);
        if (side == Side::Contour || !v.incident_edge())
            continue;
        const Vector2d V = vpos(v);
        double d = NaN;
        const edge_type *first = v.incident_edge(), *e = first;
        size_t guard = 0;
        do {
            if (e->cell()->contains_point()) {
                d = (V - cell_point(*e->cell(), lines)).norm();
                break;
            }
            e = e->rot_next();
        } while (e && e != first && ++guard <= vd.edges().size());
        if (std::isnan(d)) {
            // Only segment cells around: the distance to the carrying line.
            const Line &l = cell_line(*first->cell(), lines);
            const Vector2d a = to_v(l.a), dir = to_v(l.b) - a;
            const double len2 = dir.squaredNorm();
            const double t = len2 > 0. ? (V - a).dot(dir) / len2 : 0.;
            d = (V - (a + t * dir)).norm();
        }
        out[k] = side == Side::Inside ? -d : d;
    }
    return out;
}

namespace {

// The points at distance r from both sites of an edge with at least one
// point site, each with its position along the edge (projection on u,
// relative to the point site).
struct Crossings
{
    int count = 0;
    Vector2d p[2];
    double pos[2];
};

struct PointSiteFrame
{
    Vector2d site; // the point site
    Vector2d u;    // direction along which positions are measured
    bool two_points = false;
    Vector2d other; // the other point site (two points)
    Vector2d a, b;  // the segment (point and segment)
};

PointSiteFrame frame_of(const edge_type &e, const Lines &lines)
{
    const cell_type &c0 = *e.cell(), &c1 = *e.twin()->cell();
    PointSiteFrame f;
    if (c0.contains_point() && c1.contains_point()) {
        f.two_points = true;
        f.site = cell_point(c0, lines);
        f.other = cell_point(c1, lines);
        const Vector2d d = f.other - f.site;
        f.u = Vector2d(-d.y(), d.x());
    } else {
        const cell_type &pc = c0.contains_point() ? c0 : c1;
        const cell_type &sc = c0.contains_point() ? c1 : c0;
        f.site = cell_point(pc, lines);
        const Line &l = cell_line(sc, lines);
        f.a = to_v(l.a);
        f.b = to_v(l.b);
        f.u = f.b - f.a;
    }
    const double n = f.u.norm();
    if (n > 0.)
        f.u /= n;
    return f;
}

Crossings crossings_at(const PointSiteFrame &f, double r)
{
    Crossings c;
    if (f.two_points) {
        const Vector2d m = 0.5 * (f.site + f.other);
        const double h2 = 0.25 * (f.other - f.site).squaredNorm();
        const double s2 = r * r - h2;
        if (s2 < 0.)
            return c;
        const double s = std::sqrt(s2);
        c.p[0] = m - s * f.u;
        c.p[1] = m + s * f.u;
    } else {
        const Vector2d ab = f.b - f.a;
        const double len = ab.norm();
        if (len <= 0.)
            return c;
        Vector2d n(-ab.y() / len, ab.x() / len);
        double m = (f.site - f.a).dot(n);
        if (m < 0.) {
            n = -n;
            m = -m;
        }
        // On the parallel at distance r on the point's side.
        const Vector2d foot = f.site + (r - m) * n;
        const double s2 = r * r - (r - m) * (r - m);
        if (s2 < 0.)
            return c;
        const double s = std::sqrt(s2);
        c.p[0] = foot - s * f.u;
        c.p[1] = foot + s * f.u;
    }
    c.count = 2;
    for (int i = 0; i < 2; ++i)
        c.pos[i] = (c.p[i] - f.site).dot(f.u);
    return c;
}

// Smallest distance to the sites along the edge, or NaN when it is reached
// at an end vertex.
double min_distance_inside(const PointSiteFrame &f, const Vector2d &v0, const Vector2d &v1)
{
    if (f.two_points) {
        const Vector2d d = f.other - f.site;
        const double s0 = cross2(d, v0 - f.site), s1 = cross2(d, v1 - f.site);
        if (s0 * s1 <= 0.)
            return 0.5 * d.norm();
        return NaN;
    }
    const Vector2d ab = f.b - f.a;
    const double len = ab.norm();
    if (len <= 0.)
        return NaN;
    const double m = std::abs(cross2(ab, f.site - f.a)) / len;
    const double p0 = (v0 - f.site).dot(f.u), p1 = (v1 - f.site).dot(f.u);
    if (p0 * p1 <= 0.)
        return 0.5 * m;
    return NaN;
}

} // namespace

EdgePoints edge_offset_points(const VoronoiDiagram &vd, const Lines &lines, const std::vector<double> &distances_in,
                              double offset)
{
    check_sources(vd, lines);
    const auto &edges = vd.edges();
    const auto &vertices = vd.vertices();
    if (distances_in.size() != vertices.size())
        throw InvalidArgument("edge_offset_points: one distance per Voronoi vertex is needed");
    if (!std::isfinite(offset))
        throw InvalidArgument("edge_offset_points: the offset distance must be finite");
    const double r = std::abs(offset);
    const double sign = offset < 0. ? -1. : 1.;
    auto dist = [&](const vertex_type *v) {
        // A missing end lies at infinity, outside the region; flipping the
        // sign for a shrink flips it too, so such edges never carry a point.
        return v ? sign * distances_in[size_t(v - &vertices.front())] : sign * Largest;
    };
    EdgePoints out(edges.size(), Vector2d(NaN, 0.));
    auto idx = [&](const edge_type *e) { return size_t(e - &edges.front()); };

    for (size_t i = 0; i < edges.size(); ++i) {
        const edge_type &e = edges[i];
        const size_t j = idx(e.twin());
        if (!unexamined(out[i]) || !e.vertex0())
            continue;
        const double d0 = dist(e.vertex0()), d1 = dist(e.vertex1());
        const double lo = std::min(d0, d1), hi = std::max(d0, d1);
        if (r >= hi)
            continue;
        const cell_type &c0 = *e.cell(), &c1 = *e.twin()->cell();
        const Vector2d v0 = vpos(*e.vertex0());

        if (!e.vertex1()) {
            // Runs to infinity.
            if (r == lo) {
                out[i] = v0;
                mark_none(out[j]);
            } else if (r > lo) {
                if (c0.contains_segment() || c1.contains_segment()) {
                    const cell_type &sc = c0.contains_segment() ? c0 : c1;
                    const cell_type &oc = c0.contains_segment() ? c1 : c0;
                    if (oc.contains_segment()) {
                        mark_none(out[i]);
                        mark_none(out[j]);
                        continue;
                    }
                    const Line &l = cell_line(sc, lines);
                    Vector2d n(double(l.b.y) - double(l.a.y), double(l.a.x) - double(l.b.x));
                    const double len = n.norm();
                    if (len > 0.)
                        n /= len;
                    out[i] = cell_point(oc, lines) + r * n;
                } else {
                    const Vector2d P = cell_point(c0, lines), Q = cell_point(c1, lines);
                    const Vector2d D = 2. * r * Vector2d(P.y() - Q.y(), Q.x() - P.x());
                    const double A = D.squaredNorm();
                    double t = 0.;
                    if (A > 0.) {
                        const double B = (v0 - P).dot(D), C = (v0 - P).squaredNorm() - r * r;
                        const double disc = B * B - A * C;
                        if (disc >= 0.) {
                            const double t1 = (-B - std::sqrt(disc)) / A, t2 = (-B + std::sqrt(disc)) / A;
                            t = t1 >= 0. ? t1 : t2;
                        } else {
                            t = -B / A; // never reaches r: closest approach
                        }
                    }
                    out[i] = v0 + std::clamp(t, 0., 1.) * D;
                }
                mark_none(out[j]);
            } else {
                mark_none(out[i]);
                mark_none(out[j]);
            }
            continue;
        }

        const Vector2d v1 = vpos(*e.vertex1());
        const bool near_is_start = d0 <= d1;
        const Vector2d &nearv = near_is_start ? v0 : v1, &farv = near_is_start ? v1 : v0;
        const size_t near_entry = near_is_start ? i : j, other_entry = near_is_start ? j : i;

        if ((c0.contains_segment() && c1.contains_segment()) || e.is_secondary()) {
            if (c0.contains_segment() && c1.contains_segment() && (lo == hi || r < lo)) {
                mark_none(out[i]);
                mark_none(out[j]);
                continue;
            }
            const double t = std::clamp((r - lo) / (hi - lo), 0., 1.);
            out[near_entry] = (1. - t) * nearv + t * farv;
            mark_none(out[other_entry]);
            continue;
        }

        // A primary edge with at least one point site.
        const PointSiteFrame f = frame_of(e, lines);
        double dmin = lo;
        if (r < lo) {
            dmin = min_distance_inside(f, v0, v1);
            if (std::isnan(dmin) || r < dmin) {
                mark_none(out[i]);
                mark_none(out[j]);
                continue;
            }
        }
        const Crossings c = crossings_at(f, r);
        if (r < lo && r > dmin) {
            // Dips below r between its ends: crossed twice.
            if (c.count != 2) {
                mark_none(out[i]);
                mark_none(out[j]);
                continue;
            }
            const double p1 = (v1 - f.site).dot(f.u);
            const int to_end = std::abs(c.pos[0] - p1) <= std::abs(c.pos[1] - p1) ? 0 : 1;
            out[i] = c.p[to_end];
            out[j] = c.p[1 - to_end];
            continue;
        }
        if (c.count == 0) {
            out[near_entry] = nearv;
        } else {
            const double pfar = (farv - f.site).dot(f.u);
            const int k = pfar > 0. ? (c.pos[0] >= c.pos[1] ? 0 : 1) : (c.pos[0] <= c.pos[1] ? 0 : 1);
            out[near_entry] = c.p[k];
        }
        mark_none(out[other_entry]);
    }
    return out;
}

Polygons offset_by_voronoi(VoronoiDiagram &vd, const Lines &lines, double offset, double error)
{
    const double r = std::abs(offset);
    if (!(error > 0.) || !(error < 2. * r) || !std::isfinite(r))
        throw InvalidArgument("offset_by_voronoi: the discretisation error must lie between 0 and twice the offset");
    classify_inside_outside(vd, lines);
    const std::vector<double> distances = vertex_signed_distances(vd, lines);
    EdgePoints pts = edge_offset_points(vd, lines, distances, offset);

    const auto &edges = vd.edges();
    auto idx = [&](const edge_type *e) { return size_t(e - &edges.front()); };
    // No finer than one scaled unit along the arc (finer points coincide
    // once truncated) and never so fine that a corner needs millions of them.
    const double phi = std::max({2. * std::acos((r - error) / r), 1. / r, 1e-5});
    const double cos_phi = std::cos(phi);

    Polygons out;
    for (size_t start = 0; start < edges.size(); ++start) {
        if (!has_point(pts[start]))
            continue;
        Points contour;
        // A broken diagram (one left unrepaired) can put points at infinity
        // or beyond the integer range: such a contour is dropped.
        bool representable = true;
        auto add = [&contour, &representable](const Vector2d &p) {
            constexpr double limit = 4611686018427387903.; // the clipper's full range
            if (!(std::abs(p.x()) <= limit && std::abs(p.y()) <= limit)) {
                representable = false;
                return;
            }
            const Point q(coord_t(p.x()), coord_t(p.y()));
            if (contour.empty() || !(contour.back() == q))
                contour.push_back(q);
        };
        Vector2d prev = pts[start];
        const edge_type *cur = &edges[start];
        bool closed = false;
        for (size_t steps = 0; steps <= edges.size(); ++steps) {
            const edge_type *f = cur;
            const edge_type *exit = nullptr;
            do {
                f = f->next();
                if (has_point(pts[idx(f->twin())])) {
                    exit = f;
                    break;
                }
            } while (f != cur);
            if (!exit)
                break; // the curve ends in this cell: no closed contour
            const edge_type *next_edge = exit->twin();
            const size_t ni = idx(next_edge);
            const Vector2d next = pts[ni];
            pts[ni].x() = NaN;
            const cell_type &crossed = *cur->cell();
            if (crossed.contains_point()) {
                const Vector2d c = cell_point(crossed, lines);
                const Vector2d u = prev - c, w = next - c;
                const double nu = u.norm(), nw = w.norm();
                const double cos_uw = u.dot(w) / (nu * nw);
                if (nu * nw * cos_phi > u.dot(w) && std::isfinite(cos_uw)) {
                    const double angle = std::acos(std::clamp(cos_uw, -1., 1.));
                    const int n = int(std::ceil(angle / phi)); // at most pi / 1e-5
                    const double dir = cross2(u, w) < 0. ? -1. : 1.;
                    for (int k = 1; k < n; ++k) {
                        const double a = dir * angle * double(k) / double(n);
                        const double ca = std::cos(a), sa = std::sin(a);
                        add(c + Vector2d(u.x() * ca - u.y() * sa, u.x() * sa + u.y() * ca));
                    }
                }
            }
            add(next);
            prev = next;
            cur = next_edge;
            if (ni == start) {
                closed = true;
                break;
            }
        }
        pts[start].x() = NaN;
        if (!closed || !representable)
            continue;
        while (contour.size() > 1 && contour.back() == contour.front())
            contour.pop_back();
        if (contour.size() < 3)
            continue;
        // The walk runs the other way round for a shrink; keep outer
        // contours counter-clockwise and holes clockwise either way.
        if (offset < 0.)
            std::reverse(contour.begin(), contour.end());
        out.emplace_back(std::move(contour));
    }
    return out;
}

EdgePoints skeleton_edges_by_angle(VoronoiDiagram &vd, const Lines &lines, double angle)
{
    if (!(angle >= 0. && angle <= PI))
        throw InvalidArgument("skeleton_edges_by_angle: the angle must lie between 0 and pi");
    classify_inside_outside(vd, lines);
    const auto &edges = vd.edges();
    EdgePoints out(edges.size(), Vector2d(NaN, NaN));
    const double ca = std::cos(angle), tau = std::tan(0.5 * angle);
    auto idx = [&](const edge_type *e) { return size_t(e - &edges.front()); };

    for (size_t i = 0; i < edges.size(); ++i) {
        const edge_type &e = edges[i];
        const size_t j = idx(e.twin());
        if (j < i || !e.is_primary() || !e.vertex0() || !e.vertex1())
            continue;
        if (edge_side(e) != Side::Inside && edge_side(*e.twin()) != Side::Inside)
            continue;
        const cell_type &c0 = *e.cell(), &c1 = *e.twin()->cell();
        const Vector2d v0 = vpos(*e.vertex0()), v1 = vpos(*e.vertex1());
        if (c0.contains_segment() && c1.contains_segment()) {
            const Line &l0 = cell_line(c0, lines), &l1 = cell_line(c1, lines);
            const Vector2d d1 = to_v(l0.b) - to_v(l0.a), d2 = to_v(l1.b) - to_v(l1.a);
            const double dot = d1.dot(d2);
            if (dot < 0. && -dot / (d1.norm() * d2.norm()) > ca) {
                out[i] = v0;
                out[j] = v1;
            }
            continue;
        }
        // Positions along the edge: s = coordinate of the point (two points)
        // or of its foot on the segment line, relative to the limit's centre.
        Vector2d centre, u;
        double limit;
        bool parabola = false;
        double m = 0.;
        Vector2d n;
        if (c0.contains_point() && c1.contains_point()) {
            const Vector2d P = cell_point(c0, lines), Q = cell_point(c1, lines);
            centre = 0.5 * (P + Q);
            const Vector2d d = Q - P;
            u = Vector2d(-d.y(), d.x());
            const double len = u.norm();
            if (len > 0.)
                u /= len;
            limit = 0.5 * d.norm() * tau;
        } else {
            const cell_type &pc = c0.contains_point() ? c0 : c1;
            const Line &l = cell_line(c0.contains_point() ? c1 : c0, lines);
            const Vector2d P = cell_point(pc, lines), a = to_v(l.a);
            u = to_v(l.b) - a;
            const double len = u.norm();
            if (len > 0.)
                u /= len;
            n = Vector2d(-u.y(), u.x());
            m = (P - a).dot(n);
            if (m < 0.) {
                m = -m;
                n = -n;
            }
            if (!(m > 0.))
                continue;       // the point lies on the segment's line: no arc
            centre = P - m * n; // the foot of P on the segment line
            limit = m * tau;
            parabola = true;
        }
        const double s0 = (v0 - centre).dot(u), s1 = (v1 - centre).dot(u);
        const double lo = std::max(std::min(s0, s1), -limit), hi = std::min(std::max(s0, s1), limit);
        if (!(lo <= hi))
            continue;
        auto at = [&](double s, const Vector2d &vertex, double sv) -> Vector2d {
            if (s == sv)
                return vertex;
            if (parabola)
                return centre + s * u + ((s * s + m * m) / (2. * m)) * n;
            return centre + s * u;
        };
        const double a0 = std::clamp(s0, lo, hi), a1 = std::clamp(s1, lo, hi);
        out[i] = at(a0, v0, s0);
        out[j] = at(a1, v1, s1);
    }
    return out;
}

} // namespace Geometry
} // namespace Lamvex
