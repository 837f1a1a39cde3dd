#include "core/gcodegen/OverhangSpeedEstimator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Lamvex {

namespace {

// Segments shorter than this are refined only when they cross the edge (mm); longer ones without a threshold.
constexpr double refine_min_length_mm = 2.;
constexpr double refine_no_threshold_length_mm = 4.;
// Distances up to this beyond the edge still take part in refining (mm).
constexpr double refine_band_mm = 2.;
// Segments longer than this have their curled lines checked against their own extent (mm).
constexpr double curled_check_length_mm = 2.;
// A curled line counts when it runs along at least this share of the segment.
constexpr double curled_min_share = 0.4;
// Same-side tolerance of the edge test (mm).
constexpr double side_tolerance_mm = 1e-4;
// Grid of the boundary lines: cells no smaller than this (mm), no more than this many per side.
constexpr double min_cell_mm = 0.1;
constexpr long max_grid_side = 1024;

Vector2d mm(const Point &p) { return Vector2d(unscale(p.x), unscale(p.y)); }

double point_segment_distance(const Vector2d &p, const Vector2d &a, const Vector2d &b)
{
    const Vector2d ab = b - a;
    const double len2 = ab.squaredNorm();
    const double t = len2 > 0. ? std::clamp((p - a).dot(ab) / len2, 0., 1.) : 0.;
    return (a + t * ab - p).norm();
}

// Crossing parameter of segments p-q and a-b along p-q, when they cross.
bool segment_crossing(const Vector2d &p, const Vector2d &q, const Vector2d &a, const Vector2d &b, double &t)
{
    const Vector2d r = q - p;
    const Vector2d s = b - a;
    const double denom = r.x() * s.y() - r.y() * s.x();
    if (denom == 0.)
        return false;
    const Vector2d ap = a - p;
    t = (ap.x() * s.y() - ap.y() * s.x()) / denom;
    const double u = (ap.x() * r.y() - ap.y() * r.x()) / denom;
    return t >= 0. && t <= 1. && u >= 0. && u <= 1.;
}

} // namespace

BoundaryLineIndex::BoundaryLineIndex(const ExPolygons &islands)
{
    const auto add = [&](const Polygon &poly) {
        const Points &pts = poly.points;
        for (size_t i = 0; i < pts.size(); ++i)
            m_lines.push_back({mm(pts[i]), mm(pts[(i + 1) % pts.size()])});
    };
    for (const ExPolygon &island : islands) {
        add(island.contour);
        for (const Polygon &hole : island.holes)
            add(hole);
    }
    if (m_lines.empty())
        return;
    Vector2d lo = m_lines.front().a;
    Vector2d hi = lo;
    for (const Line2 &l : m_lines) {
        lo = lo.cwiseMin(l.a).cwiseMin(l.b);
        hi = hi.cwiseMax(l.a).cwiseMax(l.b);
    }
    // About one line per cell, no finer than the smallest cell worth indexing.
    const Vector2d size = hi - lo;
    m_cell =
        std::max(std::sqrt(std::max(size.x(), min_cell_mm) * std::max(size.y(), min_cell_mm) / double(m_lines.size())),
                 min_cell_mm);
    m_origin = lo;
    m_columns = std::min(long(size.x() / m_cell) + 1, max_grid_side);
    m_rows = std::min(long(size.y() / m_cell) + 1, max_grid_side);
    m_cell = std::max({m_cell, size.x() / double(m_columns), size.y() / double(m_rows)}) * (1. + 1e-9);
    m_cells.assign(size_t(m_columns * m_rows), {});
    for (uint32_t i = 0; i < uint32_t(m_lines.size()); ++i) {
        const Line2 &l = m_lines[i];
        for (long y = cell_y(std::min(l.a.y(), l.b.y())); y <= cell_y(std::max(l.a.y(), l.b.y())); ++y)
            for (long x = cell_x(std::min(l.a.x(), l.b.x())); x <= cell_x(std::max(l.a.x(), l.b.x())); ++x)
                m_cells[size_t(y * m_columns + x)].push_back(i);
    }
}

long BoundaryLineIndex::cell_x(double x) const
{
    return std::clamp(long(std::floor((x - m_origin.x()) / m_cell)), 0L, m_columns - 1);
}

long BoundaryLineIndex::cell_y(double y) const
{
    return std::clamp(long(std::floor((y - m_origin.y()) / m_cell)), 0L, m_rows - 1);
}

std::vector<uint32_t> BoundaryLineIndex::lines_in_cells(long x0, long y0, long x1, long y1) const
{
    std::vector<uint32_t> out;
    for (long y = std::max(y0, 0L); y <= std::min(y1, m_rows - 1); ++y)
        for (long x = std::max(x0, 0L); x <= std::min(x1, m_columns - 1); ++x) {
            const auto &cell = m_cells[size_t(y * m_columns + x)];
            out.insert(out.end(), cell.begin(), cell.end());
        }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

int BoundaryLineIndex::sign_at(const Vector2d &p) const
{
    // Crossings of axis-parallel rays in both directions: both odd is inside, both even outside. Only the lines
    // of the point's row (column) can cross its horizontal (vertical) line.
    for (int axis = 0; axis < 2; ++axis) {
        const int other = 1 - axis;
        const bool outside_band = axis == 0
                                      ? (p.y() < m_origin.y() || p.y() > m_origin.y() + m_cell * double(m_rows))
                                      : (p.x() < m_origin.x() || p.x() > m_origin.x() + m_cell * double(m_columns));
        if (outside_band)
            return 1;
        const std::vector<uint32_t> candidates = axis == 0
                                                     ? lines_in_cells(0, cell_y(p.y()), m_columns - 1, cell_y(p.y()))
                                                     : lines_in_cells(cell_x(p.x()), 0, cell_x(p.x()), m_rows - 1);
        int below = 0;
        int above = 0;
        bool through_end = false;
        for (uint32_t i : candidates) {
            const Line2 &l = m_lines[i];
            const double a = l.a[other] - p[other];
            const double b = l.b[other] - p[other];
            if ((a > 0.) == (b > 0.) && a != 0. && b != 0.)
                continue;
            if (a == 0. || b == 0.) {
                through_end = true;
                continue;
            }
            const double x = l.a[axis] + (l.b[axis] - l.a[axis]) * (-a) / (b - a);
            (x < p[axis] ? below : above) += 1;
        }
        if (through_end)
            return 0;
        if (below % 2 == 1 && above % 2 == 1)
            return -1;
        if (below % 2 == 0 && above % 2 == 0)
            return 1;
    }
    return 0;
}

double BoundaryLineIndex::signed_distance(const Vector2d &p) const
{
    if (m_lines.empty())
        return std::numeric_limits<double>::max();
    double best = std::numeric_limits<double>::max();
    const long cx = cell_x(p.x());
    const long cy = cell_y(p.y());
    const long rings = std::max(m_columns, m_rows);
    const auto visit = [&](long x, long y) {
        if (x < 0 || y < 0 || x >= m_columns || y >= m_rows)
            return;
        for (uint32_t i : m_cells[size_t(y * m_columns + x)])
            best = std::min(best, point_segment_distance(p, m_lines[i].a, m_lines[i].b));
    };
    for (long r = 0; r <= rings; ++r) {
        // The cells of ring r only: the inner rings were visited before.
        if (r == 0) {
            visit(cx, cy);
        } else {
            for (long x = cx - r; x <= cx + r; ++x) {
                visit(x, cy - r);
                visit(x, cy + r);
            }
            for (long y = cy - r + 1; y <= cy + r - 1; ++y) {
                visit(cx - r, y);
                visit(cx + r, y);
            }
        }
        // Cells beyond ring r lie at least r cells away from the point's (clamped) cell, also for a point
        // outside the grid.
        if (best <= double(r) * m_cell)
            break;
    }
    return double(sign_at(p)) * best;
}

std::vector<Vector2d> BoundaryLineIndex::intersections(const Vector2d &a, const Vector2d &b) const
{
    std::vector<std::pair<double, Vector2d>> hits;
    if (m_lines.empty())
        return {};
    for (uint32_t i : lines_in_cells(cell_x(std::min(a.x(), b.x())), cell_y(std::min(a.y(), b.y())),
                                     cell_x(std::max(a.x(), b.x())), cell_y(std::max(a.y(), b.y())))) {
        double t = 0.;
        if (segment_crossing(a, b, m_lines[i].a, m_lines[i].b, t))
            hits.emplace_back(t, a + t * (b - a));
    }
    std::sort(hits.begin(), hits.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    std::vector<Vector2d> out;
    for (const auto &h : hits)
        out.push_back(h.second);
    return out;
}

void OverhangSpeedEstimator::set_previous_layer(uint64_t object, const ExPolygons &islands,
                                                std::vector<CurledLine> curled)
{
    m_boundaries[object] = BoundaryLineIndex(islands);
    m_curled[object] = std::move(curled);
}

bool OverhangSpeedEstimator::has_previous_layer() const
{
    const auto it = m_boundaries.find(m_current);
    return it != m_boundaries.end() && !it->second.empty();
}

std::vector<OverhangSpeedEstimator::DistancePoint>
OverhangSpeedEstimator::sample_boundary_distances(const std::vector<Vector2d> &points,
                                                  const BoundaryLineIndex &boundary, float width, float threshold)
{
    std::vector<DistancePoint> out;
    if (points.empty())
        return out;
    const double o = 0.5 * double(width);
    const double e = 0.25 * double(width);
    const auto distance = [&](const Vector2d &p) { return float(boundary.signed_distance(p) + o); };
    std::vector<DistancePoint> first;
    first.push_back({points.front(), distance(points.front())});
    for (size_t i = 1; i < points.size(); ++i) {
        const DistancePoint &prev = first.back();
        const float d = distance(points[i]);
        const double edge = o + side_tolerance_mm;
        if ((double(prev.distance) < edge) != (double(d) < edge)) {
            for (const Vector2d &x : boundary.intersections(prev.position, points[i]))
                if ((x - prev.position).norm() > e && (x - points[i]).norm() > e)
                    first.push_back({x, float(o)});
        }
        first.push_back({points[i], d});
    }
    out.push_back(first.front());
    for (size_t i = 0; i + 1 < first.size(); ++i) {
        const DistancePoint &curr = first[i];
        const DistancePoint &next = first[i + 1];
        const double len = (next.position - curr.position).norm();
        const auto in_band = [&](float d) { return double(d) > -o && double(d) < o + refine_band_mm; };
        const bool refine =
            (in_band(curr.distance) || in_band(next.distance)) &&
            (threshold > 0.f ? ((std::fabs(curr.distance) > threshold || std::fabs(next.distance) > threshold) &&
                                len >= refine_min_length_mm)
                             : len > refine_no_threshold_length_mm);
        if (refine && len > 0.) {
            const double a0 = std::clamp((3. * o + double(curr.distance)) / len, 0., 1.);
            const double a1 = std::clamp(1. - (3. * o + double(next.distance)) / len, 0., 1.);
            const auto insert = [&](double t) {
                const Vector2d p = curr.position + t * (next.position - curr.position);
                const double raw = boundary.signed_distance(p);
                if ((threshold <= 0.f || std::fabs(raw) > double(threshold)) && (p - curr.position).norm() > e &&
                    (p - next.position).norm() > e)
                    out.push_back({p, float(raw + o)});
            };
            const double lo = std::min(a0, a1);
            const double hi = std::max(a0, a1);
            if (lo < 1.)
                insert(lo);
            if (hi > 0. && hi != lo)
                insert(hi);
        }
        out.push_back(next);
    }
    return out;
}

float OverhangSpeedEstimator::curled_distance(const Vector2d &a, const Vector2d &b, float width, float height) const
{
    const auto it = m_curled.find(m_current);
    if (it == m_curled.end() || it->second.empty() || !(height > 0.f))
        return 0.f;
    const double r = 10. * double(width);
    const Vector2d mid = 0.5 * (a + b);
    const double seg = (b - a).norm();
    std::vector<std::pair<const CurledLine *, double>> near;
    for (const CurledLine &l : it->second) {
        const double d = point_segment_distance(mid, mm(l.a), mm(l.b));
        if (d <= r)
            near.emplace_back(&l, d);
    }
    if (near.empty())
        return 0.f;
    if (seg > curled_check_length_mm) {
        // How much of the segment the lines run along, inside the band reaching r to either side.
        const Vector2d dir = (b - a) / seg;
        const Vector2d normal(-dir.y(), dir.x());
        double along = 0.;
        for (const auto &[l, d] : near) {
            const Vector2d p = mm(l->a) - a;
            const Vector2d q = mm(l->b) - a;
            double t0 = 0.;
            double t1 = 1.;
            const double pu = p.dot(dir), du = (q - p).dot(dir);
            const double pv = p.dot(normal), dv = (q - p).dot(normal);
            const auto clip = [&](double pp, double dd, double lo, double hi) {
                if (dd == 0.)
                    return pp >= lo && pp <= hi;
                double ta = (lo - pp) / dd;
                double tb = (hi - pp) / dd;
                if (ta > tb)
                    std::swap(ta, tb);
                t0 = std::max(t0, ta);
                t1 = std::min(t1, tb);
                return t0 <= t1;
            };
            if (clip(pu, du, 0., seg) && clip(pv, dv, -r, r))
                along += std::fabs((t1 - t0) * du);
        }
        if (along < curled_min_share * seg)
            return 0.f;
    }
    double c = 0.;
    for (const auto &[l, d] : near) {
        const double k = 1. - d / r;
        c = std::max(c, k * k * double(l->curled_height) / (double(height) * 10.) * double(width));
    }
    return float(c);
}

std::vector<SpeedPoint> OverhangSpeedEstimator::estimate_speeds(const ExtrusionPath &path,
                                                                const std::vector<double> &levels,
                                                                const std::vector<FloatOrPercent> &speeds, float base,
                                                                float nominal, bool curled_slowdown) const
{
    std::vector<SpeedPoint> out;
    const auto it = m_boundaries.find(m_current);
    if (it == m_boundaries.end() || path.polyline.points.empty())
        return out;
    const float width = path.width;
    struct Section
    {
        float distance;
        float speed;
    };
    std::vector<Section> sections;
    for (size_t i = 0; i < std::min(levels.size(), speeds.size()); ++i) {
        const float speed = speeds[i].percent ? base * float(speeds[i].value) / 100.f : float(speeds[i].value);
        sections.push_back({width * (1.f - float(levels[i]) / 100.f), speed});
    }
    if (sections.empty())
        return out;
    std::sort(sections.begin(), sections.end(), [](const Section &x, const Section &y) {
        return x.distance < y.distance || (x.distance == y.distance && x.speed > y.speed);
    });
    for (size_t i = 1; i < sections.size(); ++i)
        if (sections[i].distance == sections[i - 1].distance)
            sections[i].speed = sections[i - 1].speed;
    float threshold = -1.f;
    for (const Section &s : sections)
        if (s.speed <= nominal && (threshold < 0.f || s.distance < threshold))
            threshold = s.distance;
    std::vector<Vector2d> points;
    for (const Point &p : path.polyline.points)
        points.push_back(mm(p));
    const std::vector<DistancePoint> sampled = sample_boundary_distances(points, it->second, width, threshold);
    const auto interp = [&](float x) {
        if (x <= sections.front().distance)
            return nominal;
        if (x >= sections.back().distance)
            return sections.back().speed;
        for (size_t i = 1; i < sections.size(); ++i)
            if (x <= sections[i].distance) {
                const float span = sections[i].distance - sections[i - 1].distance;
                const float t = span > 0.f ? std::clamp((x - sections[i - 1].distance) / span, 0.f, 1.f) : 1.f;
                return sections[i - 1].speed + t * (sections[i].speed - sections[i - 1].speed);
            }
        return sections.back().speed;
    };
    for (size_t i = 0; i < sampled.size(); ++i) {
        const DistancePoint &p = sampled[i];
        const DistancePoint &next = i + 1 < sampled.size() ? sampled[i + 1] : p;
        const float c = curled_slowdown ? curled_distance(p.position, next.position, width, path.height) : 0.f;
        float speed = std::min({std::round(interp(next.distance)), std::round(interp(p.distance)), nominal});
        if (curled_slowdown)
            speed = std::min(speed, std::round(interp(c)));
        const float overlap = std::min(1.f - (c + next.distance) / width, 1.f - (c + p.distance) / width);
        out.push_back({Point::new_trunc(scale_(p.position.x()), scale_(p.position.y())), speed, overlap});
    }
    return out;
}

} // namespace Lamvex
