// Joining the lines of the support-base pattern along the support's outline.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "core/utils/UnionFind.hpp"
#include "core/fill/ConnectAlongBoundary.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {

namespace {

// Shares of the half line width: how far an untouched contour loop stops short
// of closing, and the gap a link across an arc leaves before the next hit.
constexpr double loop_gap_share = 0.3;
// Link thresholds, in line distances: the short, the tall and the very tall arc.
constexpr double short_arc_lines = 1.3;
constexpr double tall_arc_lines = 2.;
constexpr double free_arc_lines = 3.;
// Tall arcs are taken first when the two sides of a hit differ by this share.
constexpr double tall_arc_contrast = 0.25;
// A line is lengthened along a boundary stretch within this share of the line
// distance in x and reaching more than the second share upwards.
constexpr double extend_tolerance_lines = 0.33;
constexpr double extend_min_rise_lines = 0.5;
// An anchor of a link that could not be made follows the contour this far at most (scaled units).
constexpr double unlimited_anchor = 1e10;

double point_segment_distance_squared(const Point &p, const Point &a, const Point &b)
{
    const double vx = double(b.x - a.x), vy = double(b.y - a.y), wx = double(p.x - a.x), wy = double(p.y - a.y);
    const double l2 = vx * vx + vy * vy;
    const double t = l2 > 0. ? std::clamp((wx * vx + wy * vy) / l2, 0., 1.) : 0.;
    const double dx = wx - t * vx, dy = wy - t * vy;
    return dx * dx + dy * dy;
}

struct FreeArc
{
    bool to_partner = false;
    bool trimmed = false;
    double height = 0.;
};

// How far the polyline bulges from the chord of its ends, or above or below both ends.
double arc_height(const Polyline &pl)
{
    if (pl.points.empty())
        return 0.;
    const Point &a = pl.points.front(), &b = pl.points.back();
    const double ax = double(a.x), ay = double(a.y), bx = double(b.x), by = double(b.y);
    const double vx = bx - ax, vy = by - ay, l2 = vx * vx + vy * vy;
    double h = 0.;
    for (const Point &q : pl.points) {
        const double qx = double(q.x), qy = double(q.y);
        double t = l2 > 0. ? ((qx - ax) * vx + (qy - ay) * vy) / l2 : 0.;
        t = std::clamp(t, 0., 1.);
        const double dx = qx - (ax + t * vx), dy = qy - (ay + t * vy);
        h = std::max({h, std::sqrt(dx * dx + dy * dy), qy - std::max(ay, by), std::min(ay, by) - qy});
    }
    return h;
}

// Clips a contour piece to a vertical band, writing the parts inside it; short
// excursions out of the band and back on the same side are cut off.
class BandClipper
{
public:
    BandClipper(coord_t x_lo, coord_t x_hi, double min_length, Polylines &out)
        : m_lo(x_lo), m_hi(x_hi), m_min_length(min_length), m_out(out)
    {}
    static constexpr int left = 0, right = 1, inside = 2;
    int side(const Point &p) const { return p.x < m_lo ? left : (p.x > m_hi ? right : inside); }

    void start(const Point &s)
    {
        m_prev_side = side(s);
        if (m_prev_side == inside)
            m_cur.points.push_back(s);
        m_prev = s;
    }
    void visit(const Point &q)
    {
        const int d = m_prev_side, f = side(q);
        const Point g = m_prev;
        if (d == inside && f == inside) {
            m_cur.points.push_back(q);
        } else if (d == inside) {
            m_mark = m_cur.points.size();
            m_cur.points.push_back(border_point(g, q, f));
            if (m_mark != 0)
                m_cur.points.push_back(q);
        } else if (f == d) {
            if (m_mark != 0)
                m_cur.points.push_back(q);
        } else if (f != inside) {
            cross(g, q, d, false);
            cross(g, q, f, true);
        } else {
            const Point x = border_point(g, q, d);
            if (m_mark == 0) {
                m_cur.points.push_back(x);
            } else {
                reenter(x, d);
            }
            m_mark = 0;
            m_cur.points.push_back(q);
        }
        m_prev = q;
        m_prev_side = f;
    }
    void flush()
    {
        m_cur.points.resize(std::min(m_mark, m_cur.points.size()));
        m_cur.remove_duplicate_points();
        if (!m_cur.points.empty()) {
            const double eps = fill_epsilon_mm / SCALE_UNIT_MM();
            if (!m_out.empty() && !m_out.back().points.empty() &&
                (m_out.back().points.back() - m_cur.points.front()).squared_norm() < eps) {
                m_out.back().points.insert(m_out.back().points.end(), m_cur.points.begin() + 1, m_cur.points.end());
            } else if (m_cur.length() > m_min_length) {
                m_out.push_back(m_cur);
            }
        }
        m_cur.points.clear();
    }

private:
    coord_t border(int s) const { return s == right ? m_hi : m_lo; }
    Point border_point(const Point &g, const Point &q, int s) const
    {
        const coord_t x = border(s);
        const int128_t num = int128_t(x - g.x) * int128_t(q.y - g.y);
        const int128_t den = int128_t(q.x - g.x);
        return Point(x, g.y + (den == 0 ? 0 : coord_t(num / den)));
    }
    // Back inside at x after an excursion from the border of side d: an
    // excursion that came back past its start is dropped, else the piece so far ends.
    void reenter(const Point &x, int d)
    {
        if ((d == left) == (x.y < m_cur.points[m_mark].y)) {
            m_cur.points.erase(m_cur.points.begin() + std::ptrdiff_t(m_mark));
        } else {
            flush();
            m_cur.points.push_back(x);
        }
    }
    void cross(const Point &g, const Point &q, int s, bool opening)
    {
        const Point x = border_point(g, q, s);
        if (opening) {
            m_mark = m_cur.points.size();
            m_cur.points.push_back(x);
        } else {
            if (m_mark == 0)
                m_cur.points.push_back(x);
            else
                reenter(x, side(g));
            m_mark = 0;
        }
    }

    coord_t m_lo, m_hi;
    double m_min_length;
    Polylines &m_out;
    Polyline m_cur;
    size_t m_mark = 0;
    Point m_prev;
    int m_prev_side = inside;
};

// The point at arc length t of the contour (params holds n + 1 lengths).
Point point_at(const Points &c, const std::vector<double> &params, size_t edge, double t)
{
    const size_t n = c.size();
    const Point &a = c[edge], &b = c[(edge + 1) % n];
    const double l0 = params[edge], l1 = params[edge + 1];
    const double f = l1 > l0 ? std::clamp((t - l0) / (l1 - l0), 0., 1.) : 0.;
    return Point(coord_t(double(a.x) + f * double(b.x - a.x)), coord_t(double(a.y) + f * double(b.y - a.y)));
}

void emit_band_pieces(coord_t x_lo, coord_t x_hi, const Points &contour, const std::vector<double> &params, double from,
                      double to, double min_length, Polylines &out)
{
    const size_t n = contour.size();
    if (n < 2)
        return;
    const size_t i =
        size_t(std::upper_bound(params.begin(), params.begin() + std::ptrdiff_t(n), from) - params.begin()) -
        (from >= params[0] ? 1 : 0);
    size_t k = size_t(std::lower_bound(params.begin(), params.begin() + std::ptrdiff_t(n), to) - params.begin());
    if (k == n)
        k = 0;
    const Point s = point_at(contour, params, std::min(i, n - 1), from);
    const Point e = k == 0 ? point_at(contour, params, n - 1, to) : point_at(contour, params, k - 1, to);
    BandClipper clip(x_lo, x_hi, min_length, out);
    clip.start(s);
    if (i != k)
        for (size_t j = (i + 1) % n, steps = 0; steps <= n; j = (j + 1) % n, ++steps) {
            clip.visit(j == k ? e : contour[j]);
            if (j == k)
                break;
        }
    clip.flush();
}

class SupportBaseJoiner
{
public:
    SupportBaseJoiner(Polylines &lines, BoundaryHitGraph &g, double spacing, const FillParams &params)
        : m_lines(lines), m_g(g), m_uf(lines.size())
    {
        m_s = spacing / SCALE_UNIT_MM();
        m_hw = 0.5 * m_s;
        m_ls = m_s / double(params.density);
        m_eps = fill_epsilon_mm / SCALE_UNIT_MM();
    }

    void run(Polylines &out)
    {
        mark_contour_along_own_line();
        output_untouched_contours(out);
        output_band_pieces(out);
        extend_lines_along_contour();
        link_vertical_neighbours();
        m_arcs = measure_free_arcs();
        link_tall_arcs();
        link_in_line_order();
        link_own_partners();
        link_remaining_arcs();
        output_free_arcs(out);
        size_t count = 0;
        for (const Polyline &l : m_lines)
            count += l.points.empty() ? 0 : 1;
        out.reserve(out.size() + count);
        for (Polyline &l : m_lines)
            if (!l.points.empty())
                out.push_back(std::move(l));
    }

private:
    size_t index(const BoundaryHit &h) const { return size_t(&h - m_g.hits.data()); }
    size_t line(const BoundaryHit &h) const { return index(h) / 2; }
    bool is_first(const BoundaryHit &h) const { return index(h) % 2 == 0; }
    BoundaryHit &partner(const BoundaryHit &h) { return m_g.hits[index(h) ^ 1]; }
    const Points &contour(const BoundaryHit &h) const { return m_g.contours[h.contour_index]; }
    const std::vector<double> &params(const BoundaryHit &h) const { return m_g.params[h.contour_index]; }
    const Point &point(const BoundaryHit &h) const { return contour(h)[h.vertex_index]; }
    double length(const BoundaryHit &h) const { return params(h).back(); }
    double wrap(const BoundaryHit &h, double d) const { return d < 0. ? d + length(h) : d; }
    double fwd_dist(const BoundaryHit &a, const BoundaryHit &b) const { return wrap(a, b.param - a.param); }
    // Arc length from the hit to contour point j, forwards or backwards.
    double dist_to_vertex(const BoundaryHit &h, size_t j, bool forward) const
    {
        return wrap(h, forward ? params(h)[j] - h.param : h.param - params(h)[j]);
    }
    static void clear_back(BoundaryHit &h)
    {
        if (h.free_back > 0.) {
            h.free_back = 0.;
            h.back_trimmed = true;
        }
    }
    static void clear_fwd(BoundaryHit &h)
    {
        if (h.free_fwd > 0.) {
            h.free_fwd = 0.;
            h.fwd_trimmed = true;
        }
    }

    // The boundary beside a hit that runs along the hit's own line is given up.
    void mark_contour_along_own_line()
    {
        const double d = (m_eps + m_s) * 0.5;
        for (BoundaryHit &h : m_g.hits) {
            if (!h.attached())
                continue;
            const Polyline &l = m_lines[line(h)];
            const Point &c0 = l.points.front(), &c1 = l.points.back();
            for (const bool forward : {true, false}) {
                double &free_len = forward ? h.free_fwd : h.free_back;
                bool unchanged = false;
                if (!h.consumed && free_len > m_eps) {
                    const Points &pts = contour(h);
                    const size_t n = pts.size();
                    const size_t target = (forward ? h.next : h.prev)->vertex_index;
                    bool cut = false;
                    size_t j = h.vertex_index;
                    for (size_t steps = 0; j != target && steps < n; ++steps) {
                        const size_t j1 = forward ? (j + 1) % n : (j + n - 1) % n;
                        if (point_segment_distance_squared(pts[j1], c0, c1) >= d * d) {
                            double d_in = 0., d_out = 0.;
                            if (!segment_near_segment_interval(pts[j], pts[j1], c0, c1, d, d_in, d_out))
                                d_out = 0.;
                            if (free_len > dist_to_vertex(h, j, forward) + d_out) {
                                cut = true;
                                break;
                            }
                        }
                        if (dist_to_vertex(h, j1, forward) >= free_len)
                            break;
                        j = j1;
                    }
                    if (cut)
                        unchanged = true;
                    else if (!(forward ? h.fwd_trimmed : h.back_trimmed)) {
                        if (forward)
                            clear_back(*h.next);
                        else
                            clear_fwd(*h.prev);
                    }
                }
                if (!unchanged) {
                    if (forward)
                        clear_fwd(h);
                    else
                        clear_back(h);
                }
            }
        }
    }

    void output_untouched_contours(Polylines &out) const
    {
        std::vector<bool> touched(m_g.contours.size(), false);
        for (const BoundaryHit &h : m_g.hits)
            if (h.attached())
                touched[h.contour_index] = true;
        for (size_t k = 0; k < m_g.contours.size(); ++k) {
            if (touched[k] || m_g.contours[k].empty() || !(m_g.params[k].back() > 0.5 * m_ls + loop_gap_share * m_hw))
                continue;
            Polyline loop;
            loop.points = m_g.contours[k];
            loop.points.push_back(loop.points.front());
            loop.trim_end(loop_gap_share * m_hw);
            if (loop.points.size() >= 2)
                out.push_back(std::move(loop));
        }
    }

    void output_band_pieces(Polylines &out) const
    {
        for (const BoundaryHit &h : m_g.hits) {
            if (!h.attached() || h.next == nullptr || !h.fwd_trimmed || !h.next->back_trimmed)
                continue;
            const double x = double(point(h).x);
            const coord_t lo = coord_t(is_first(h) ? x + m_hw : x - (m_ls - m_hw));
            const coord_t hi = coord_t(is_first(h) ? x + m_ls - m_hw : x - m_hw);
            const double len = length(h);
            double from = h.param + h.free_fwd;
            if (from >= len)
                from -= len;
            double to = h.next->param - h.next->free_back;
            if (to < 0.)
                to += len;
            emit_band_pieces(lo, hi, contour(h), params(h), from, to, 0.5 * m_ls, out);
        }
    }

    // The last contour point, walking from the hit towards `stop`, within
    // tol_x of the hit in x; the hit's own point when none.
    size_t near_vertical_end(const BoundaryHit &h, size_t stop, bool forward, coord_t tol_x) const
    {
        const Points &pts = contour(h);
        const size_t n = pts.size();
        const Point &p = point(h);
        size_t e = h.vertex_index;
        for (size_t j = forward ? (e + 1) % n : (e + n - 1) % n, steps = 0;
             j != stop && steps < n && std::abs(pts[j].x - p.x) <= tol_x;
             j = forward ? (j + 1) % n : (j + n - 1) % n, ++steps)
            e = j;
        return e;
    }

    void extend_lines_along_contour()
    {
        const coord_t tol_x = coord_t(extend_tolerance_lines * m_ls);
        const coord_t min_y = coord_t(extend_min_rise_lines * m_ls);
        for (BoundaryHit &h : m_g.hits) {
            if (!h.attached() || h.next == &h)
                continue;
            const Points &pts = contour(h);
            const size_t n = pts.size();
            const Point p = point(h);
            const bool first = is_first(h);
            const auto rise = [&](size_t e) { return first ? p.y - pts[e].y : pts[e].y - p.y; };
            size_t fwd = SIZE_MAX, back = SIZE_MAX;
            if (point(*h.next).x != p.x && (h.vertex_index + 1) % n != h.next->vertex_index) {
                const size_t e = near_vertical_end(h, h.next->vertex_index, true, tol_x);
                if (e != h.vertex_index && rise(e) > min_y && dist_to_vertex(h, e, true) < h.free_fwd)
                    fwd = e;
            }
            if (point(*h.prev).x != p.x) {
                const size_t e = near_vertical_end(h, h.prev->vertex_index, false, tol_x);
                if (e != h.vertex_index && rise(e) > min_y && dist_to_vertex(h, e, false) < h.free_back)
                    back = e;
            }
            if (fwd == SIZE_MAX && back == SIZE_MAX)
                continue;
            const bool backward = back != SIZE_MAX && (fwd == SIZE_MAX || rise(back) >= rise(fwd));
            const size_t e = backward ? back : fwd;
            const double walked = dist_to_vertex(h, e, !backward);
            Polyline &l = m_lines[line(h)];
            if (first)
                l.reverse();
            if (backward)
                walk_back_full(l, pts, h.vertex_index, e);
            else
                walk_fwd_full(l, pts, h.vertex_index, e);
            if (first)
                l.reverse();
            // The hit moves with its line's end; its arc length follows it.
            h.vertex_index = e;
            h.param = params(h)[e];
            if (backward) {
                if (h.back_trimmed)
                    h.free_back -= walked;
                else
                    h.free_back = h.prev->free_fwd = fwd_dist(*h.prev, h);
                clear_fwd(h);
                h.next->back_trimmed = true;
            } else {
                if (h.fwd_trimmed)
                    h.free_fwd -= walked;
                else
                    h.free_fwd = h.next->free_back = fwd_dist(h, *h.next);
                clear_back(h);
                h.prev->fwd_trimmed = true;
            }
        }
    }

    void join(BoundaryHit &h, BoundaryHit &n)
    {
        const size_t a = m_uf.root(line(h)), b = m_uf.root(line(n));
        if (m_lines[a].points.front() == point(h))
            m_lines[a].reverse();
        if (m_lines[b].points.back() == point(n))
            m_lines[b].reverse();
        join_along_contour(m_lines[a], m_lines[b], contour(h), h, n, false);
        const size_t lo = std::min(a, b), hi = std::max(a, b);
        if (lo != a)
            m_lines[lo] = std::move(m_lines[a]);
        m_lines[hi].points.clear();
        m_lines[hi].reset_fitting();
        m_uf.parent[hi] = lo;
    }

    // Joins the lines of h and h.next across the arc between them, or anchors
    // the line of the extended hit along it where they cannot join.
    void link_across_arc(BoundaryHit &h, bool forward_case)
    {
        BoundaryHit &n = *h.next;
        BoundaryHit &o = forward_case ? h : n;
        BoundaryHit &v = forward_case ? n : h;
        if (o.consumed)
            return;
        const size_t a = m_uf.root(line(h)), b = m_uf.root(line(n));
        const bool trimmed = forward_case ? h.fwd_trimmed : n.back_trimmed;
        if (!trimmed && &h != &n && a != b && !v.consumed) {
            join(h, n);
            return;
        }
        if (!trimmed) {
            const double w = &h == &n ? length(h) : fwd_dist(h, n);
            const double g = std::max(w - loop_gap_share * m_hw - m_eps, 0.);
            if (forward_case) {
                h.shorten_fwd(g);
                clear_back(n);
            } else {
                clear_fwd(h);
                n.shorten_back(g);
            }
        }
        add_anchor(m_lines[m_uf.root(line(o))], contour(o), params(o), o, v, !forward_case, unlimited_anchor, m_hw);
    }
    void link_side(BoundaryHit &h, bool forward)
    {
        if (forward)
            link_across_arc(h, true);
        else
            link_across_arc(*h.prev, false);
    }

    void link_vertical_neighbours()
    {
        const double t1 = short_arc_lines * m_ls;
        for (BoundaryHit &h : m_g.hits) {
            if (!h.attached() || h.consumed)
                continue;
            const BoundaryHit &own = partner(h);
            const bool back_ok =
                h.free_back > m_eps && point(h).x == point(*h.prev).x && !h.prev->consumed && h.prev != &own;
            const bool fwd_ok =
                h.free_fwd > m_eps && point(h).x == point(*h.next).x && !h.next->consumed && h.next != &own;
            // A trimmed side is not worth a link when its free stretch is short.
            const auto long_enough = [&](bool forward) {
                return !(forward ? h.fwd_trimmed : h.back_trimmed) || (forward ? h.free_fwd : h.free_back) > t1;
            };
            if (back_ok && fwd_ok && h.back_trimmed != h.fwd_trimmed) {
                link_side(h, h.back_trimmed);
            } else if (back_ok && fwd_ok) {
                const bool forward = !(h.free_back > h.free_fwd);
                if (long_enough(forward))
                    link_side(h, forward);
            } else if (back_ok || fwd_ok) {
                if (long_enough(fwd_ok))
                    link_side(h, fwd_ok);
            }
        }
    }

    std::vector<FreeArc> measure_free_arcs() const
    {
        std::vector<FreeArc> arcs(m_g.hits.size() * 2);
        for (size_t i = 0; i < m_g.hits.size(); ++i) {
            const BoundaryHit &h = m_g.hits[i];
            if (!h.attached())
                continue;
            const BoundaryHit &own = m_g.hits[i ^ 1];
            arcs[2 * i] = {h.prev == &own, h.back_trimmed, 0.};
            arcs[2 * i + 1] = {h.next == &own, h.fwd_trimmed, 0.};
            if (h.free_fwd > m_eps) {
                Polyline pl(point(h), point(h));
                pl.points.pop_back();
                if (h.fwd_trimmed)
                    walk_fwd_limited(pl, contour(h), params(h), h.vertex_index, h.next->vertex_index, h.free_fwd);
                else
                    walk_fwd_full(pl, contour(h), h.vertex_index, h.next->vertex_index);
                arcs[2 * i + 1].height = arc_height(pl);
            }
            if (h.free_back > m_eps) {
                Polyline pl(point(h), point(h));
                pl.points.pop_back();
                if (h.back_trimmed)
                    walk_back_limited(pl, contour(h), params(h), h.vertex_index, h.prev->vertex_index, h.free_back);
                else
                    walk_back_full(pl, contour(h), h.vertex_index, h.prev->vertex_index);
                arcs[2 * i].height = arc_height(pl);
            }
        }
        return arcs;
    }

    // Links across the collected arcs (record 2h + 1: forward side of hit h), tallest first.
    template<class Accept> void link_arcs_by_height(std::vector<size_t> records, Accept accept)
    {
        std::stable_sort(records.begin(), records.end(),
                         [&](size_t a, size_t b) { return m_arcs[a].height > m_arcs[b].height; });
        for (const size_t r : records) {
            BoundaryHit &h = m_g.hits[r / 2];
            if (h.consumed || !accept(h, r))
                continue;
            link_side(h, r % 2 == 1);
        }
    }

    void link_tall_arcs()
    {
        const double t1 = short_arc_lines * m_ls, t2 = tall_arc_lines * m_ls;
        std::vector<size_t> records;
        for (size_t i = 0; i < m_g.hits.size(); ++i) {
            const BoundaryHit &h = m_g.hits[i];
            if (!h.attached() || h.consumed)
                continue;
            const double b = m_arcs[2 * i].height, f = m_arcs[2 * i + 1].height;
            const double lo = std::min(b, f), hi = std::max(b, f);
            if (hi < t1 || lo > t2 || (hi - lo) / hi < tall_arc_contrast)
                continue;
            if (b > t1)
                records.push_back(2 * i);
            if (f > t1)
                records.push_back(2 * i + 1);
        }
        link_arcs_by_height(std::move(records), [](const BoundaryHit &, size_t) { return true; });
    }

    void link_in_line_order()
    {
        for (BoundaryHit &h : m_g.hits) {
            if (!h.attached() || h.consumed)
                continue;
            if (!is_first(h) && m_uf.root(line(h)) != m_uf.root(line(*h.prev)))
                link_across_arc(*h.prev, false);
            else if (is_first(h) && m_uf.root(line(h)) != m_uf.root(line(*h.next)))
                link_across_arc(h, true);
        }
    }

    void link_own_partners()
    {
        for (BoundaryHit &h : m_g.hits) {
            if (!h.attached())
                continue;
            BoundaryHit &own = partner(h);
            if (h.prev == &own && !h.consumed && h.free_back > m_eps)
                link_across_arc(*h.prev, false);
            if (h.next == &own && !h.consumed && h.free_fwd > m_eps)
                link_across_arc(h, true);
        }
    }

    void link_remaining_arcs()
    {
        const double t2 = tall_arc_lines * m_ls;
        std::vector<size_t> records;
        for (size_t i = 0; i < m_g.hits.size(); ++i) {
            const BoundaryHit &h = m_g.hits[i];
            if (!h.attached() || h.consumed)
                continue;
            if (h.free_back > m_eps)
                records.push_back(2 * i);
            if (h.free_fwd > m_eps)
                records.push_back(2 * i + 1);
        }
        link_arcs_by_height(std::move(records), [&](const BoundaryHit &h, size_t r) {
            const bool forward = r % 2 == 1;
            if (!((forward ? h.free_fwd : h.free_back) > m_eps))
                return false;
            const BoundaryHit &n = forward ? *h.next : *h.prev;
            return m_uf.root(line(h)) != m_uf.root(line(n)) || m_arcs[r].height > t2;
        });
    }

    void output_free_arcs(Polylines &out)
    {
        const double t3 = free_arc_lines * m_ls;
        for (size_t i = 0; i < m_g.hits.size(); ++i) {
            BoundaryHit &h = m_g.hits[i];
            if (!h.attached())
                continue;
            for (const bool forward : {false, true}) {
                double &free_len = forward ? h.free_fwd : h.free_back;
                bool &trimmed = forward ? h.fwd_trimmed : h.back_trimmed;
                const FreeArc &arc = m_arcs[2 * i + (forward ? 1 : 0)];
                if (!(free_len > m_eps) || !(arc.height > (arc.to_partner ? 0.5 * m_ls : t3)))
                    continue;
                Polyline pl(point(h), point(h));
                pl.points.pop_back();
                if (!trimmed) {
                    free_len -= m_hw;
                    trimmed = true;
                    if (forward)
                        clear_back(*h.next);
                    else
                        clear_fwd(*h.prev);
                }
                if (free_len > m_eps) {
                    if (forward)
                        walk_fwd_limited(pl, contour(h), params(h), h.vertex_index, h.next->vertex_index, free_len);
                    else
                        walk_back_limited(pl, contour(h), params(h), h.vertex_index, h.prev->vertex_index, free_len);
                    free_len = 0.;
                    trimmed = true;
                    pl.trim_start(m_hw);
                    if (pl.points.size() >= 2)
                        out.push_back(std::move(pl));
                }
            }
        }
    }

    Polylines &m_lines;
    BoundaryHitGraph &m_g;
    UnionFind m_uf;
    std::vector<FreeArc> m_arcs;
    double m_s = 0., m_hw = 0., m_ls = 0., m_eps = 0.;
};

} // namespace

void connect_support_base_lines(Polylines &&lines, const std::vector<const Polygon *> &boundary, const BoundingBox &box,
                                Polylines &out, double spacing, const FillParams &params)
{
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const Polyline &l) { return l.points.size() < 2; }),
                lines.end());
    if (!(spacing > 0.) || !std::isfinite(spacing) || !(params.density > 0.f) || boundary.empty()) {
        for (Polyline &l : lines)
            out.push_back(std::move(l));
        return;
    }
    BoundaryHitGraph g = build_hit_graph(lines, boundary, box, spacing);
    SupportBaseJoiner(lines, g, spacing, params).run(out);
}

void connect_support_base_lines(Polylines &&lines, const Polygons &boundary, const BoundingBox &box, Polylines &out,
                                double spacing, const FillParams &params)
{
    std::vector<const Polygon *> refs;
    refs.reserve(boundary.size());
    for (const Polygon &p : boundary)
        refs.push_back(&p);
    connect_support_base_lines(std::move(lines), refs, box, out, spacing, params);
}

} // namespace Lamvex
