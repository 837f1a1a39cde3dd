#include "core/utils/UnionFind.hpp"
#include "core/fill/ConnectAlongBoundary.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace Lamvex {

namespace {

// Cell size (mm) of the grid that finds the contour edge under a line end.
constexpr double projection_cell_mm = 10.;
// Extra cell size (mm) of the marking grid.
constexpr double marking_cell_extra_mm = 10.;
// Distance (in spacings) from each line end within which a line marks no boundary.
constexpr double marking_clip_spacings = 1.7;
// Cells of a contour grid at most, overall and per contour edge.
constexpr size_t max_grid_cells = size_t(1) << 16;
constexpr size_t max_grid_cells_per_edge = 16;
// Distance (in spacings) from a line within which the boundary is taken by it.
constexpr double marking_distance_spacings = 0.8;

double eps_scaled() { return fill_epsilon_mm / SCALE_UNIT_MM(); }

struct V2
{
    double x = 0., y = 0.;
    V2() = default;
    V2(double x_, double y_) : x(x_), y(y_) {}
    explicit V2(const Point &p) : x(double(p.x)), y(double(p.y)) {}
    V2 operator+(const V2 &o) const { return {x + o.x, y + o.y}; }
    V2 operator-(const V2 &o) const { return {x - o.x, y - o.y}; }
    V2 operator*(double k) const { return {x * k, y * k}; }
    double dot(const V2 &o) const { return x * o.x + y * o.y; }
    double sq() const { return x * x + y * y; }
};

double segment_distance_squared(const V2 &a, const V2 &b, const V2 &p)
{
    const V2 v = b - a, w = p - a;
    const double l2 = v.sq();
    if (l2 == 0.)
        return w.sq();
    const double t = w.dot(v) / l2;
    if (t <= 0.)
        return w.sq();
    if (t >= 1.)
        return (p - b).sq();
    return (v * t - w).sq();
}

// Uniform grid of contour edges; edge (k, i) runs from point i to point i + 1 (cyclic).
class EdgeGrid
{
public:
    EdgeGrid(const std::vector<const Points *> &contours, BoundingBox box, coord_t cell)
        : m_contours(contours), m_cell(std::max<coord_t>(cell, 1))
    {
        if (!box.defined) {
            m_cols = m_rows = 0;
            return;
        }
        size_t edges = 0;
        for (const Points *c : contours)
            edges += c->size();
        // Coarser cells for huge boxes, so that the grid stays in proportion to the contours.
        const double max_cells = std::min(double(max_grid_cells), double(max_grid_cells_per_edge * edges + 4096));
        const auto count = [&](coord_t c) {
            return (double(box.max.x - box.min.x) / double(c) + 1.) * (double(box.max.y - box.min.y) / double(c) + 1.);
        };
        while (count(m_cell) > max_cells)
            m_cell *= 2;
        m_first_edge.reserve(contours.size());
        for (const Points *c : contours) {
            m_first_edge.push_back(m_stamp.size());
            m_stamp.resize(m_stamp.size() + c->size(), 0);
        }
        m_origin = box.min;
        m_cols = size_t((box.max.x - box.min.x) / m_cell + 1);
        m_rows = size_t((box.max.y - box.min.y) / m_cell + 1);
        m_cells.assign(m_cols * m_rows, {});
        for (size_t k = 0; k < contours.size(); ++k) {
            const Points &pts = *contours[k];
            for (size_t i = 0; i < pts.size(); ++i)
                this->visit_segment(pts[i], pts[(i + 1) % pts.size()], [&](size_t c) {
                    if (m_cells[c].empty() || m_cells[c].back() != std::make_pair(k, i))
                        m_cells[c].emplace_back(k, i);
                });
        }
    }

    // Edges whose cells overlap the box, each once, in the order the cells hold them.
    // `out` is cleared first; its storage is reused across queries.
    void edges_near(double x0, double y0, double x1, double y1, std::vector<std::pair<size_t, size_t>> &out) const
    {
        out.clear();
        this->next_query();
        this->visit_box(coord_t(std::floor(x0)), coord_t(std::floor(y0)), coord_t(std::ceil(x1)),
                        coord_t(std::ceil(y1)), [&](size_t c) { this->collect(c, out); });
    }

    // Edges in the cells along the band of half-width `m` about a-b (cells are wider than the band), each once.
    void edges_along(double ax, double ay, double bx, double by, double m,
                     std::vector<std::pair<size_t, size_t>> &out) const
    {
        out.clear();
        this->next_query();
        const double len = std::hypot(bx - ax, by - ay);
        const double ux = len > 0. ? (bx - ax) / len : 1., uy = len > 0. ? (by - ay) / len : 0.;
        const double dx = ux * m, dy = uy * m, nx = -uy * m, ny = ux * m;
        const auto to_point = [](double x, double y) {
            const double lim = 4e18;
            return Point(coord_t(std::clamp(x, -lim, lim)), coord_t(std::clamp(y, -lim, lim)));
        };
        for (const double side : {-1., 0., 1.})
            this->visit_segment(to_point(ax - dx + side * nx, ay - dy + side * ny),
                                to_point(bx + dx + side * nx, by + dy + side * ny),
                                [&](size_t c) { this->collect(c, out); });
    }

private:
    void next_query() const
    {
        if (++m_query == 0) {
            std::fill(m_stamp.begin(), m_stamp.end(), 0);
            m_query = 1;
        }
    }

    // Appends the cell's edges not yet returned by the current query.
    void collect(size_t cell, std::vector<std::pair<size_t, size_t>> &out) const
    {
        for (const auto &e : m_cells[cell]) {
            uint32_t &stamp = m_stamp[m_first_edge[e.first] + e.second];
            if (stamp != m_query) {
                stamp = m_query;
                out.push_back(e);
            }
        }
    }

    // Every cell the segment passes through, in order (both cells at an exact corner crossing).
    template<class Fn> void visit_segment(const Point &a, const Point &b, Fn fn) const
    {
        if (m_cols == 0 || m_rows == 0)
            return;
        const double c = double(m_cell);
        const double x0 = double(a.x - m_origin.x) / c, y0 = double(a.y - m_origin.y) / c;
        const double x1 = double(b.x - m_origin.x) / c, y1 = double(b.y - m_origin.y) / c;
        const auto clamp_col = [&](double v) { return coord_t(std::clamp(std::floor(v), 0., double(m_cols - 1))); };
        const auto clamp_row = [&](double v) { return coord_t(std::clamp(std::floor(v), 0., double(m_rows - 1))); };
        coord_t cx = clamp_col(x0), cy = clamp_row(y0);
        const coord_t ex = clamp_col(x1), ey = clamp_row(y1);
        fn(size_t(cy) * m_cols + size_t(cx));
        const double dx = x1 - x0, dy = y1 - y0;
        const coord_t sx = dx > 0. ? 1 : -1, sy = dy > 0. ? 1 : -1;
        const double inf = std::numeric_limits<double>::infinity();
        double tx = dx != 0. ? ((sx > 0 ? double(cx + 1) : double(cx)) - x0) / dx : inf;
        double ty = dy != 0. ? ((sy > 0 ? double(cy + 1) : double(cy)) - y0) / dy : inf;
        const double dtx = dx != 0. ? double(sx) / dx : inf, dty = dy != 0. ? double(sy) / dy : inf;
        for (size_t steps = 0; (cx != ex || cy != ey) && steps < m_cols + m_rows + 2; ++steps) {
            if (tx < ty) {
                cx += sx;
                tx += dtx;
            } else if (ty < tx) {
                cy += sy;
                ty += dty;
            } else {
                if (cx + sx >= 0 && cx + sx < coord_t(m_cols))
                    fn(size_t(cy) * m_cols + size_t(cx + sx));
                if (cy + sy >= 0 && cy + sy < coord_t(m_rows))
                    fn(size_t(cy + sy) * m_cols + size_t(cx));
                cx += sx;
                cy += sy;
                tx += dtx;
                ty += dty;
            }
            if (cx < 0 || cy < 0 || cx >= coord_t(m_cols) || cy >= coord_t(m_rows))
                break;
            fn(size_t(cy) * m_cols + size_t(cx));
        }
    }

    template<class Fn> void visit_box(coord_t x0, coord_t y0, coord_t x1, coord_t y1, Fn fn) const
    {
        if (m_cols == 0 || m_rows == 0)
            return;
        const auto col = [&](coord_t x) {
            const coord_t c = (x - m_origin.x) / m_cell;
            return size_t(std::clamp<coord_t>(c, 0, coord_t(m_cols) - 1));
        };
        const auto row = [&](coord_t y) {
            const coord_t r = (y - m_origin.y) / m_cell;
            return size_t(std::clamp<coord_t>(r, 0, coord_t(m_rows) - 1));
        };
        if (x1 < m_origin.x || y1 < m_origin.y)
            return;
        for (size_t r = row(y0); r <= row(y1); ++r)
            for (size_t c = col(x0); c <= col(x1); ++c)
                fn(r * m_cols + c);
    }

    std::vector<const Points *> m_contours;
    coord_t m_cell;
    Point m_origin;
    size_t m_cols = 0, m_rows = 0;
    std::vector<std::vector<std::pair<size_t, size_t>>> m_cells;
    // Per edge, the last query that returned it (queries return each edge once).
    std::vector<size_t> m_first_edge;
    mutable std::vector<uint32_t> m_stamp;
    mutable uint32_t m_query = 0;
};

struct Projection
{
    size_t contour;
    size_t edge;
    double t;
    size_t hit;
};

// Widens [t_min, t_max] by the parameters of s + t v (t in [0, 1]) inside the disc (c, r2).
void segment_circle_parameter_range(double &t_min, double &t_max, const V2 &c, double r2, const V2 &s, const V2 &v)
{
    const V2 e = s - c;
    const double a = v.sq();
    if (a == 0.)
        return;
    const double b = 2. * e.dot(v), cc = e.sq() - r2;
    const double disc = b * b - 4. * a * cc;
    if (disc < 0.)
        return;
    const double g = std::sqrt(disc);
    const double t1 = (-b - g) / (2. * a), t2 = (-b + g) / (2. * a);
    const double lo = std::max(0., t1), hi = std::min(1., t2);
    if (hi >= lo) {
        t_min = std::min(t_min, lo);
        t_max = std::max(t_max, hi);
    }
}

// Parameter range of s + t v (t in [0, 1]) inside the box [0, len] x [-m, m] of the frame (origin, u, n).
void segment_band_parameter_range(double &t_min, double &t_max, const V2 &s, const V2 &v, const V2 &origin, const V2 &u,
                                  double len, double m)
{
    const V2 n(-u.y, u.x);
    const V2 d = s - origin;
    double lo = 0., hi = 1.;
    const auto clip = [&](double p0, double dp, double minv, double maxv) {
        if (dp == 0.)
            return p0 >= minv && p0 <= maxv;
        double ta = (minv - p0) / dp, tb = (maxv - p0) / dp;
        if (ta > tb)
            std::swap(ta, tb);
        lo = std::max(lo, ta);
        hi = std::min(hi, tb);
        return lo <= hi;
    };
    if (!clip(d.dot(u), v.dot(u), 0., len) || !clip(d.dot(n), v.dot(n), -m, m))
        return;
    t_min = std::min(t_min, lo);
    t_max = std::max(t_max, hi);
}

// The distance range along the edge p0-p1 within m of the segment a-b.
bool near_interval(const V2 &p0, const V2 &p1, const V2 &a, const V2 &b, double m, double &s0, double &s1)
{
    const V2 v = p1 - p0;
    const double l = std::sqrt(v.sq()), eps = eps_scaled(), lambda = std::sqrt((b - a).sq());
    if (l < eps) {
        // A degenerate edge counts whole when its middle is near.
        const V2 mid = (p0 + p1) * 0.5;
        const double d2 = lambda > eps ? segment_distance_squared(a, b, mid) : (mid - (a + b) * 0.5).sq();
        if (!(d2 < m * m))
            return false;
        s0 = 0.;
        s1 = l;
        return true;
    }
    double t_min = std::numeric_limits<double>::infinity(), t_max = -t_min;
    if (lambda > eps) {
        segment_circle_parameter_range(t_min, t_max, a, m * m, p0, v);
        segment_circle_parameter_range(t_min, t_max, b, m * m, p0, v);
        const V2 u = (b - a) * (1. / lambda);
        segment_band_parameter_range(t_min, t_max, p0, v, a, u, lambda, m);
    } else {
        segment_circle_parameter_range(t_min, t_max, (a + b) * 0.5, m * m, p0, v);
    }
    if (t_max < t_min)
        return false;
    s0 = t_min * l;
    s1 = t_max * l;
    return true;
}

// Shortens the free stretches around the hits of contour k where the boundary edge i runs within m of a-b.
void mark_edge_near_segment(BoundaryHitGraph &g, const std::vector<std::vector<BoundaryHit *>> &by_contour, size_t k,
                            size_t i, const V2 &a, const V2 &b, double m)
{
    const std::vector<BoundaryHit *> &hits = by_contour[k];
    if (hits.empty())
        return;
    const Points &pts = g.contours[k];
    const std::vector<double> &params = g.params[k];
    double s0 = 0., s1 = 0.;
    if (!near_interval(V2(pts[i]), V2(pts[(i + 1) % pts.size()]), a, b, m, s0, s1))
        return;
    const double pi = params[i], pj = (i + 1 == pts.size()) ? params.back() : params[i + 1];
    const double start = std::min(pi + s0, pj), end = std::min(pi + s1, pj);
    const double len = params.back();
    BoundaryHit *before = hits.front(), *after = hits.front();
    if (hits.size() > 1) {
        auto first_at_least = [&](double v_) {
            auto it = std::lower_bound(hits.begin(), hits.end(), v_,
                                       [](const BoundaryHit *h, double x) { return h->param < x; });
            return it == hits.end() ? hits.front() : *it;
        };
        after = first_at_least(end);
        before = first_at_least(start);
        if (before->param != start)
            before = before->prev;
        for (BoundaryHit *h = before->next; h != after && h != before; h = h->next) {
            h->free_back = h->free_fwd = 0.;
            h->back_trimmed = h->fwd_trimmed = h->consumed = true;
        }
    }
    double gap = start - before->param;
    if (gap < 0.)
        gap += len;
    before->shorten_fwd(gap);
    double h_ = after->param - end;
    if (h_ < 0.)
        h_ += len;
    after->shorten_back(h_);
}

void mark_contour_near_infill(BoundaryHitGraph &g, const std::vector<std::vector<BoundaryHit *>> &by_contour,
                              const BoundingBox &box, const Polylines &lines, double clip, double m)
{
    std::vector<const Points *> contours;
    for (const Points &c : g.contours)
        contours.push_back(&c);
    BoundingBox grid_box = box;
    grid_box.inflate(1.43 * m);
    const EdgeGrid grid(contours, grid_box, coord_t(std::max(clip, m) + marking_cell_extra_mm / SCALE_UNIT_MM()));
    const double eps = eps_scaled();
    std::vector<std::pair<size_t, size_t>> near;
    for (const Polyline &line : lines) {
        const Points &p = line.points;
        if (p.size() < 2)
            continue;
        // Clip points at distance `clip` from both ends, measured along the line.
        bool has0 = false, has1 = false;
        size_t s0 = 0, s1 = 0;
        double f0 = 0., f1 = 0.;
        V2 c0, c1;
        double r = clip;
        for (size_t k = 0; k + 1 < p.size(); ++k) {
            const double seg = p[k].distance_to(p[k + 1]);
            if (r < seg) {
                const double f = r / seg;
                c0 = V2(p[k]) + (V2(p[k + 1]) - V2(p[k])) * f;
                s0 = k;
                f0 = f;
                has0 = true;
                break;
            }
            r -= seg;
        }
        r = clip;
        for (size_t k = p.size() - 1; k-- > 0;) {
            const double seg = p[k].distance_to(p[k + 1]);
            if (r < seg) {
                const double f = r / seg;
                c1 = V2(p[k + 1]) + (V2(p[k]) - V2(p[k + 1])) * f;
                s1 = k;
                f1 = 1. - f;
                has1 = true;
                break;
            }
            r -= seg;
        }
        if (!has0 || !has1 || !(s0 < s1 || (s0 == s1 && f0 < f1)))
            continue;
        for (size_t i = s0; i <= s1; ++i) {
            const V2 a = i == s0 ? c0 : V2(p[i]);
            const V2 b = i == s1 ? c1 : V2(p[i + 1]);
            const double grow = m + eps;
            grid.edges_along(a.x, a.y, b.x, b.y, grow, near);
            for (const auto &[k, e] : near) {
                const Points &pts = g.contours[k];
                const Point &q0 = pts[e], &q1 = pts[(e + 1) % pts.size()];
                if (double(std::max(q0.x, q1.x)) < std::min(a.x, b.x) - grow ||
                    double(std::min(q0.x, q1.x)) > std::max(a.x, b.x) + grow ||
                    double(std::max(q0.y, q1.y)) < std::min(a.y, b.y) - grow ||
                    double(std::min(q0.y, q1.y)) > std::max(a.y, b.y) + grow)
                    continue;
                mark_edge_near_segment(g, by_contour, k, e, a, b, m);
            }
        }
    }
}

} // namespace

BoundaryHitGraph build_hit_graph(const Polylines &lines, const std::vector<const Polygon *> &boundary,
                                 const BoundingBox &box, double spacing)
{
    BoundaryHitGraph g;
    g.contours.assign(boundary.size(), {});
    g.params.assign(boundary.size(), {});
    g.hits.assign(2 * lines.size(), BoundaryHit());
    const double eps = eps_scaled();

    std::vector<const Points *> src;
    for (const Polygon *p : boundary)
        src.push_back(&p->points);
    BoundingBox grid_box = box;
    grid_box.inflate(eps);
    const EdgeGrid grid(src, grid_box, coord_t(projection_cell_mm / SCALE_UNIT_MM()));

    std::vector<Projection> found;
    std::vector<std::pair<size_t, size_t>> near;
    for (size_t i = 0; i < lines.size(); ++i) {
        for (int end = 0; end < 2; ++end) {
            const Point &pt = end == 0 ? lines[i].points.front() : lines[i].points.back();
            const V2 q(pt);
            double best = eps * eps;
            bool ok = false;
            Projection pr{0, 0, 0., 2 * i + size_t(end)};
            grid.edges_near(q.x - eps, q.y - eps, q.x + eps, q.y + eps, near);
            for (const auto &[k, e] : near) {
                const Points &pts = *src[k];
                if (pts.size() < 2)
                    continue;
                const V2 a(pts[e]), b(pts[(e + 1) % pts.size()]);
                const double d2 = segment_distance_squared(a, b, q);
                if (d2 <= best && (!ok || d2 < best || std::tie(k, e) < std::tie(pr.contour, pr.edge))) {
                    const V2 v = b - a;
                    const double l2 = v.sq();
                    pr.contour = k;
                    pr.edge = e;
                    pr.t = l2 > 0. ? std::clamp((q - a).dot(v) / l2, 0., 1.) : 0.;
                    best = d2;
                    ok = true;
                }
            }
            if (ok)
                found.push_back(pr);
        }
    }
    std::sort(found.begin(), found.end(), [](const Projection &a, const Projection &b) {
        return std::tie(a.contour, a.edge, a.t, a.hit) < std::tie(b.contour, b.edge, b.t, b.hit);
    });

    std::vector<std::vector<BoundaryHit *>> by_contour(boundary.size());
    size_t fi = 0;
    for (size_t k = 0; k < boundary.size(); ++k) {
        const Points &pts = *src[k];
        Points &out = g.contours[k];
        std::vector<BoundaryHit *> &placed = by_contour[k];
        for (size_t i = 0; i < pts.size(); ++i) {
            if (out.empty() || out.back() != pts[i])
                out.push_back(pts[i]);
            for (; fi < found.size() && found[fi].contour == k && found[fi].edge == i; ++fi) {
                const size_t hi = found[fi].hit;
                const Point &pt = (hi & 1) ? lines[hi / 2].points.back() : lines[hi / 2].points.front();
                size_t vertex = 0;
                if (i + 1 == pts.size() && pt == out.front()) {
                    vertex = 0;
                } else {
                    if (out.back() != pt)
                        out.push_back(pt);
                    vertex = out.size() - 1;
                }
                BoundaryHit &h = g.hits[hi];
                h.contour_index = k;
                h.vertex_index = vertex;
                if (!placed.empty()) {
                    placed.back()->next = &h;
                    h.prev = placed.back();
                }
                placed.push_back(&h);
            }
            if (!placed.empty()) {
                placed.back()->next = placed.front();
                placed.front()->prev = placed.back();
            }
        }
        // Skip projections of contours without points.
        while (fi < found.size() && found[fi].contour == k)
            ++fi;
        std::vector<double> &pr = g.params[k];
        pr.assign(out.size() + 1, 0.);
        for (size_t i = 1; i < out.size(); ++i)
            pr[i] = pr[i - 1] + out[i].distance_to(out[i - 1]);
        if (!out.empty())
            pr[out.size()] = pr[out.size() - 1] + out.back().distance_to(out.front());
        const double len = pr.back();
        for (BoundaryHit *h : placed)
            h->param = pr[h->vertex_index];
        for (BoundaryHit *h : placed) {
            if (h->next == h) {
                h->free_back = h->free_fwd = len;
            } else {
                double b = h->param - h->prev->param, f = h->next->param - h->param;
                h->free_back = b < 0. ? b + len : b;
                h->free_fwd = f < 0. ? f + len : f;
            }
        }
        // Marking looks hits up by parameter.
        std::sort(placed.begin(), placed.end(),
                  [](const BoundaryHit *a, const BoundaryHit *b) { return a->param < b->param; });
    }
    const double sp = spacing / SCALE_UNIT_MM();
    mark_contour_near_infill(g, by_contour, box, lines, marking_clip_spacings * sp, marking_distance_spacings * sp);
    return g;
}

bool segment_near_segment_interval(const Point &e0, const Point &e1, const Point &a, const Point &b, double r,
                                   double &d_in, double &d_out)
{
    return near_interval(V2(e0), V2(e1), V2(a), V2(b), r, d_in, d_out);
}

void walk_fwd_full(Polyline &pl, const Points &contour, size_t from, size_t to)
{
    const size_t n = contour.size();
    if (n == 0)
        return;
    size_t i = from;
    do {
        i = (i + 1) % n;
        pl.points.push_back(contour[i]);
    } while (i != to % n);
}

void walk_back_full(Polyline &pl, const Points &contour, size_t from, size_t to)
{
    const size_t n = contour.size();
    if (n == 0)
        return;
    size_t i = from;
    do {
        i = (i + n - 1) % n;
        pl.points.push_back(contour[i]);
    } while (i != to % n);
}

namespace {

double walk_limited(Polyline &pl, const Points &contour, const std::vector<double> &params, size_t from, size_t to,
                    double length, bool forward)
{
    const size_t n = contour.size();
    const double len = params.back();
    if (n == 0)
        return 0.;
    const auto dist = [&](size_t j) {
        double d = forward ? params[j] - params[from] : params[from] - params[j];
        if (d < 0.)
            d += len;
        return d;
    };
    size_t prev = from;
    double dprev = 0.;
    for (size_t step = 0; step < n; ++step) {
        const size_t j = forward ? (prev + 1) % n : (prev + n - 1) % n;
        double dj = dist(j);
        if (j == from)
            dj = len; // a full turn
        if (dj >= length) {
            const double t = dj > dprev ? (length - dprev) / (dj - dprev) : 1.;
            const Point &q = contour[prev], &r = contour[j];
            pl.points.emplace_back(coord_t(double(q.x) * (1. - t) + double(r.x) * t),
                                   coord_t(double(q.y) * (1. - t) + double(r.y) * t));
            return length;
        }
        pl.points.push_back(contour[j]);
        if (j == to && to != from)
            return dj;
        prev = j;
        dprev = dj;
    }
    return dprev;
}

} // namespace

double walk_fwd_limited(Polyline &pl, const Points &contour, const std::vector<double> &params, size_t from, size_t to,
                        double length)
{
    return walk_limited(pl, contour, params, from, to, length, true);
}

double walk_back_limited(Polyline &pl, const Points &contour, const std::vector<double> &params, size_t from, size_t to,
                         double length)
{
    return walk_limited(pl, contour, params, from, to, length, false);
}

void join_along_contour(Polyline &pl1, const Polyline &pl2, const Points &contour, BoundaryHit &a, BoundaryHit &b,
                        bool backward)
{
    // No exact reserve: a polyline joined many times must keep the vector's geometric growth.
    // Two ends on one point (coinciding lines) join without walking round the contour.
    if (a.vertex_index != b.vertex_index) {
        if (backward)
            walk_back_full(pl1, contour, a.vertex_index, b.vertex_index);
        else
            walk_fwd_full(pl1, contour, a.vertex_index, b.vertex_index);
    } else {
        pl1.points.push_back(contour[b.vertex_index]);
    }
    if (pl2.points.size() > 1)
        pl1.points.insert(pl1.points.end(), pl2.points.begin() + 1, pl2.points.end());
    pl1.reset_fitting();
    BoundaryHit &first = backward ? b : a;
    BoundaryHit &second = backward ? a : b;
    first.take_fwd();
    second.take_back();
}

void add_anchor(Polyline &pl, const Points &contour, const std::vector<double> &params, BoundaryHit &a, BoundaryHit &b,
                bool backward, double max_length, double half_width)
{
    const double eps = eps_scaled();
    const double free_len = backward ? a.free_back : a.free_fwd;
    if (a.consumed || free_len <= eps || contour.empty())
        return;
    const bool at_start = !pl.points.empty() && pl.points.front() == contour[a.vertex_index];
    Points kept;
    if (at_start) {
        kept = std::move(pl.points);
        pl.points.clear();
        pl.points.push_back(contour[a.vertex_index]);
    }
    a.consumed = true;
    const double len_total = params.back();
    if (&b == &a) {
        const double len = std::min(free_len, std::max(std::min(max_length, len_total - half_width), 0.));
        a.free_back = a.free_fwd = 0.;
        a.back_trimmed = a.fwd_trimmed = true;
        if (len > eps) {
            if (backward)
                walk_back_limited(pl, contour, params, a.vertex_index, a.vertex_index, len);
            else
                walk_fwd_limited(pl, contour, params, a.vertex_index, a.vertex_index, len);
        }
    } else {
        double s = backward ? a.param - b.param : b.param - a.param;
        if (s < 0.)
            s += len_total;
        const double len = std::max(std::min({free_len, max_length, s - half_width}), 0.);
        if (backward)
            a.take_back();
        else
            a.take_fwd();
        if (len > eps) {
            if (backward) {
                b.shorten_fwd(s - len);
                walk_back_limited(pl, contour, params, a.vertex_index, b.vertex_index, len);
            } else {
                b.shorten_back(s - len);
                walk_fwd_limited(pl, contour, params, a.vertex_index, b.vertex_index, len);
            }
        }
    }
    if (at_start) {
        pl.reverse();
        pl.points.insert(pl.points.end(), kept.begin() + 1, kept.end());
    }
    pl.reset_fitting();
}

void connect_lines_along_boundary(Polylines &&lines, const std::vector<const Polygon *> &boundary,
                                  const BoundingBox &box, Polylines &out, double spacing, const FillParams &params)
{
    // Degenerate lines cannot be ends of a hit; they are dropped like the builders drop them.
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const Polyline &l) { return l.points.size() < 2; }),
                lines.end());
    if (lines.empty())
        return;
    if (!(spacing > 0.) || !std::isfinite(spacing) || boundary.empty()) {
        for (Polyline &l : lines)
            out.push_back(std::move(l));
        return;
    }
    BoundaryHitGraph g = build_hit_graph(lines, boundary, box, spacing);
    UnionFind uf(lines.size());
    const double anchor = double(params.anchor_length) / SCALE_UNIT_MM();
    const double anchor_max = double(params.anchor_length_max) / SCALE_UNIT_MM();
    const double hw = 0.5 * spacing / SCALE_UNIT_MM();
    const double eps = eps_scaled();
    const auto hit_index = [&](const BoundaryHit *h) { return size_t(h - g.hits.data()); };
    const auto contour_length = [&](const BoundaryHit &h) { return g.params[h.contour_index].back(); };
    const auto fwd_dist = [&](const BoundaryHit &a, const BoundaryHit &b) {
        const double d = b.param - a.param;
        return d < 0. ? d + contour_length(a) : d;
    };
    const auto back_dist = [&](const BoundaryHit &a, const BoundaryHit &b) {
        const double d = a.param - b.param;
        return d < 0. ? d + contour_length(a) : d;
    };
    // Orient line `li` so that it ends (or starts) at the hit's contour point.
    const auto orient_end_at = [&](size_t li, const BoundaryHit &h) {
        if (lines[li].points.front() == g.contours[h.contour_index][h.vertex_index])
            lines[li].reverse();
    };
    const auto orient_start_at = [&](size_t li, const BoundaryHit &h) {
        if (lines[li].points.back() == g.contours[h.contour_index][h.vertex_index])
            lines[li].reverse();
    };
    const auto join = [&](BoundaryHit &h, BoundaryHit &n, bool backward) {
        const size_t a = uf.root(hit_index(&h) / 2), b = uf.root(hit_index(&n) / 2);
        orient_end_at(a, h);
        orient_start_at(b, n);
        join_along_contour(lines[a], lines[b], g.contours[h.contour_index], h, n, backward);
        const size_t lo = std::min(a, b), hi = std::max(a, b);
        if (lo != a)
            lines[lo] = std::move(lines[a]);
        lines[hi].points.clear();
        lines[hi].reset_fitting();
        uf.parent[hi] = lo;
    };

    if (!params.connection_variant) {
        std::vector<std::pair<BoundaryHit *, double>> candidates;
        for (BoundaryHit &h : g.hits) {
            if (!h.attached() || h.next == &h || h.consumed || h.next->consumed || h.fwd_trimmed ||
                h.next->back_trimmed)
                continue;
            candidates.emplace_back(&h, fwd_dist(h, *h.next));
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto &a, const auto &b) { return a.second < b.second; });
        for (auto &[hp, length] : candidates) {
            BoundaryHit &h = *hp;
            BoundaryHit &n = *h.next;
            if (h.consumed || n.consumed)
                continue;
            const size_t a = uf.root(hit_index(&h) / 2), b = uf.root(hit_index(&n) / 2);
            if (a == b)
                continue;
            if (length < anchor_max) {
                join(h, n, false);
            } else if (anchor > eps) {
                const Points &c = g.contours[h.contour_index];
                const std::vector<double> &pr = g.params[h.contour_index];
                add_anchor(lines[a], c, pr, h, n, false, anchor, hw);
                add_anchor(lines[b], c, pr, n, h, true, anchor, hw);
            }
        }
    }

    constexpr double none = std::numeric_limits<double>::max();
    for (BoundaryHit &h : g.hits) {
        if (!h.attached() || h.consumed)
            continue;
        const double back = (h.prev != &h && !h.prev->consumed && !h.back_trimmed && !h.prev->fwd_trimmed)
                                ? back_dist(h, *h.prev)
                                : none;
        const double fwd = (h.next != &h && !h.next->consumed && !h.fwd_trimmed && !h.next->back_trimmed)
                               ? fwd_dist(h, *h.next)
                               : none;
        const size_t a = uf.root(hit_index(&h) / 2);
        bool joined = false;
        // The nearer side first; equal distances go backwards first.
        const bool back_first = back <= fwd;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const bool backward = (attempt == 0) == back_first;
            const double d = backward ? back : fwd;
            if (d == none || d > anchor_max)
                break;
            BoundaryHit &n = backward ? *h.prev : *h.next;
            if (uf.root(hit_index(&n) / 2) == a)
                continue;
            join(h, n, backward);
            joined = true;
            break;
        }
        if (!joined && anchor > eps && std::max(h.free_back, h.free_fwd) > eps) {
            const bool backward = h.free_back > h.free_fwd;
            add_anchor(lines[a], g.contours[h.contour_index], g.params[h.contour_index], h,
                       backward ? *h.prev : *h.next, backward, anchor, hw);
        }
    }

    size_t count = 0;
    for (const Polyline &l : lines)
        count += l.points.empty() ? 0 : 1;
    out.reserve(out.size() + count);
    for (Polyline &l : lines)
        if (!l.points.empty())
            out.push_back(std::move(l));
}

void connect_lines_along_boundary(Polylines &&lines, const Polygons &boundary, const BoundingBox &box, Polylines &out,
                                  double spacing, const FillParams &params)
{
    std::vector<const Polygon *> refs;
    refs.reserve(boundary.size());
    for (const Polygon &p : boundary)
        refs.push_back(&p);
    connect_lines_along_boundary(std::move(lines), refs, box, out, spacing, params);
}

void connect_lines_along_boundary(Polylines &&lines, const ExPolygon &boundary, Polylines &out, double spacing,
                                  const FillParams &params)
{
    std::vector<const Polygon *> refs;
    refs.push_back(&boundary.contour);
    for (const Polygon &h : boundary.holes)
        refs.push_back(&h);
    connect_lines_along_boundary(std::move(lines), refs, boundary.contour.bounding_box(), out, spacing, params);
}

} // namespace Lamvex
