#include "core/slicing/ElephantFoot.hpp"

#include <algorithm>
#include <cmath>

#include "core/clipping/ClipperUtils.hpp"
#include "core/clipping/RegionOps.hpp"
#include "core/geometry/ContourGrid.hpp"
#include "core/slicing/Flow.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {

namespace {

// The search radius is the full-shrink width plus half the minimum width.
constexpr double search_radius_min_width_share = 0.5;
// Grid cells are this share of the search radius.
constexpr double grid_resolution_share = 0.7;
// Smoothing: a band of 0.8 resampling steps, blend strength and passes.
constexpr double smoothing_band_steps = 0.8;
constexpr float smoothing_strength = 0.3f;
constexpr int smoothing_passes = 3;
// A region must be this many times the square of the full-shrink width in area.
constexpr double min_area_factor = 5.;
// Miter limit of the variable inward offset.
constexpr double inset_miter_limit = 2.;
// Points of the same ring closer than these shares of pi times the amount (or
// of the distance across) along the ring are neighbours, not opposite sides.
constexpr double neighbour_along_amount_share = 0.5;
constexpr double neighbour_along_distance_share = 0.6;

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

bool strictly_left(const Point &from, const Point &to, const Point &p)
{
    return cross(double(to.x - from.x), double(to.y - from.y), double(p.x - from.x), double(p.y - from.y)) > 0.;
}

// p lies on the material side of the ring at its vertex i.
bool inside_at_corner(const Points &ring, size_t i, const Point &p)
{
    const size_t n = ring.size();
    const Point &prev = ring[i == 0 ? n - 1 : i - 1];
    const Point &v = ring[i];
    const Point &next = ring[i + 1 == n ? 0 : i + 1];
    const bool convex =
        cross(double(v.x - prev.x), double(v.y - prev.y), double(next.x - v.x), double(next.y - v.y)) > 0.;
    const bool left_in = strictly_left(prev, v, p);
    const bool left_out = strictly_left(v, next, p);
    return convex ? left_in && left_out : left_in || left_out;
}

struct RingSamples
{
    Points points;
    std::vector<ContourSample> samples;
    std::vector<double> vertex_position; // position of each source vertex
    double perimeter = 0.;
};

// The width of material at resampled point m of ring k, at most R.
float width_at(const Geometry::ContourGrid &grid, const std::vector<const Points *> &rings,
               const std::vector<RingSamples> &resampled, size_t k, size_t m, double amount, double radius)
{
    const RingSamples &rs = resampled[k];
    const size_t n = rs.points.size();
    const Point &p = rs.points[m];
    const Point &prev = rs.points[m == 0 ? n - 1 : m - 1];
    const Point &next = rs.points[m + 1 == n ? 0 : m + 1];
    const double ax = double(p.x - prev.x), ay = double(p.y - prev.y);
    const double bx = double(next.x - p.x), by = double(next.y - p.y);
    const double inx = -(ay + by), iny = ax + bx;
    const double eps = scaled_epsilon();
    const coord_t r = coord_t(std::lround(radius));
    BoundingBox box(Point(p.x - r, p.y - r), Point(p.x + r, p.y + r));
    bool found = false;
    double best = 0.;
    grid.visit_box(box, [&](size_t row, size_t col) {
        auto [it, end] = grid.cell_refs(row, col);
        for (; it != end; ++it) {
            const auto [A, B] = grid.segment(*it);
            const double sx = double(B.x - A.x), sy = double(B.y - A.y);
            const double len2 = sx * sx + sy * sy;
            double t = len2 > 0. ? ((double(p.x - A.x)) * sx + double(p.y - A.y) * sy) / len2 : 0.;
            t = std::clamp(t, 0., 1.);
            const double fx = double(A.x) + t * sx - double(p.x), fy = double(A.y) + t * sy - double(p.y);
            const double dist = std::sqrt(fx * fx + fy * fy);
            if (found && !(dist < best))
                continue;
            if (!(inx * fx + iny * fy > 0.))
                continue;
            if (it->contour_index == k) {
                const Points &ring = *rings[k];
                const bool closing = it->segment_index + 1 == ring.size();
                double a = rs.samples[m].position;
                double b = t * std::sqrt(len2) + (closing ? 0. : rs.vertex_position[it->segment_index]);
                if (a > b)
                    std::swap(a, b);
                const double along = std::min(b - a, a + rs.perimeter - b);
                if (along < neighbour_along_amount_share * PI * amount)
                    continue;
                if (dist < radius + eps) {
                    bool inner;
                    if (t == 0.)
                        inner = inside_at_corner(ring, it->segment_index, p);
                    else if (t == 1.)
                        inner = inside_at_corner(ring, closing ? 0 : it->segment_index + 1, p);
                    else
                        inner = strictly_left(A, B, p);
                    if (!inner || !(along > neighbour_along_distance_share * PI * dist))
                        continue;
                }
            }
            found = true;
            best = dist;
        }
    });
    return float(found ? std::min(best, radius) : radius);
}

} // namespace

Points resample_ring(const Points &ring, double step, std::vector<ContourSample> &samples)
{
    samples.clear();
    Points out;
    if (ring.size() < 3)
        return out;
    Point prev = ring.back();
    for (size_t j = 0; j < ring.size(); ++j) {
        const Point &v = ring[j];
        const double dx = double(v.x - prev.x), dy = double(v.y - prev.y);
        const double len = std::sqrt(dx * dx + dy * dy);
        const size_t n = std::max<size_t>(1, size_t(std::ceil(len / step)));
        const double piece = len / double(n);
        for (size_t i = 1; i < n; ++i) {
            const double f = double(i) / double(n);
            out.emplace_back(coord_t(double(prev.x) + f * dx), coord_t(double(prev.y) + f * dy));
            samples.push_back({j, true, piece});
        }
        out.push_back(v);
        samples.push_back({j, false, piece});
        prev = v;
    }
    double running = 0.;
    for (ContourSample &s : samples) {
        running += s.position;
        s.position = running;
    }
    return out;
}

void smooth_ring_offsets(const Points &ring, std::vector<float> &offsets, float band, float strength, int passes)
{
    const size_t n = ring.size();
    if (n < 2 || offsets.size() != n)
        return;
    auto length = [&ring](size_t a, size_t b) {
        const float dx = float(ring[a].x - ring[b].x), dy = float(ring[a].y - ring[b].y);
        return std::sqrt(dx * dx + dy * dy);
    };
    auto prev_of = [n](size_t i) { return i == 0 ? n - 1 : i - 1; };
    auto next_of = [n](size_t i) { return i + 1 == n ? 0 : i + 1; };
    // The offset one band away from i, walking with `step` (previous or next).
    auto value_at_band = [&](const std::vector<float> &old, size_t i, auto step) {
        size_t j = step(i);
        float walked = length(i, j);
        if (!(walked < band))
            return old[j];
        for (;;) {
            const size_t k = step(j);
            if (k == i)
                return old[j];
            const float e = length(j, k);
            if (walked + e > band) {
                const float t = (band - walked) / e;
                return old[j] + t * (old[k] - old[j]);
            }
            walked += e;
            j = k;
        }
    };
    std::vector<float> old;
    for (int pass = 0; pass < passes; ++pass) {
        old = offsets;
        for (size_t i = 0; i < n; ++i) {
            const float back = value_at_band(old, i, prev_of);
            const float ahead = value_at_band(old, i, next_of);
            const float blended = strength * 0.5f * (back + ahead) + (1.f - strength) * old[i];
            offsets[i] = std::max(old[i], blended);
        }
    }
}

ExPolygons simplify_regions(const ExPolygons &regions, double tolerance)
{
    ExPolygons out;
    for (const ExPolygon &ex : regions)
        simplify(ex, tolerance, out);
    return out;
}

ExPolygon compensate_elephant_foot(const ExPolygon &region, double min_width_mm, double amount_mm)
{
    const double W = scale_(min_width_mm);
    const double E = scale_(amount_mm);
    const double Wc = W + 2. * E;
    const double R = Wc + search_radius_min_width_share * W;
    const double eps = scaled_epsilon();

    const BoundingBox contour_box = region.contour.bounding_box();
    const Point size = contour_box.size();
    if (double(size.x) < Wc + eps || double(size.y) < Wc + eps || region.area() < min_area_factor * Wc * Wc)
        return region;

    BoundingBox grid_box = contour_box;
    grid_box.offset(eps);
    Geometry::ContourGrid grid(grid_box);
    grid.build(region, std::max<coord_t>(1, coord_t(R * grid_resolution_share)));

    std::vector<const Points *> rings;
    rings.push_back(&region.contour.points);
    for (const Polygon &h : region.holes)
        rings.push_back(&h.points);

    const double step = scale_(elephant_foot_resample_step_mm);
    std::vector<RingSamples> resampled(rings.size());
    for (size_t k = 0; k < rings.size(); ++k) {
        RingSamples &rs = resampled[k];
        rs.points = resample_ring(*rings[k], step, rs.samples);
        rs.vertex_position.assign(rings[k]->size(), 0.);
        for (const ContourSample &s : rs.samples)
            if (!s.inserted)
                rs.vertex_position[s.source_index] = s.position;
        rs.perimeter = rs.samples.empty() ? 0. : rs.samples.back().position;
    }

    ExPolygon shape;
    std::vector<std::vector<float>> offsets(rings.size());
    for (size_t k = 0; k < rings.size(); ++k) {
        const RingSamples &rs = resampled[k];
        std::vector<float> &off = offsets[k];
        off.reserve(rs.points.size());
        for (size_t m = 0; m < rs.points.size(); ++m) {
            const float d = width_at(grid, rings, resampled, k, m, E, R);
            if (d < float(W))
                off.push_back(0.f);
            else if (d > float(Wc))
                off.push_back(-float(E));
            else
                off.push_back(-(d - float(W)) / 2.f);
        }
        smooth_ring_offsets(rs.points, off, float(smoothing_band_steps * step), smoothing_strength, smoothing_passes);
        if (k == 0)
            shape.contour.points = rs.points;
        else
            shape.holes.emplace_back(rs.points);
    }

    ExPolygons out = expolygons_inset_per_vertex(shape, offsets, inset_miter_limit);
    if (out.size() == 1)
        return std::move(out.front());
    return region;
}

ExPolygons compensate_elephant_foot(const ExPolygons &regions, double min_width_mm, double amount_mm)
{
    ExPolygons out;
    for (const ExPolygon &ex : simplify_regions(regions, scale_(elephant_foot_simplify_tolerance_mm)))
        out.push_back(compensate_elephant_foot(ex, min_width_mm, amount_mm));
    return out;
}

ExPolygons compensate_elephant_foot(const ExPolygons &regions, const Flow &external_wall_flow, double amount_mm)
{
    const float min_width = external_wall_flow.width() + external_wall_flow.spacing();
    return compensate_elephant_foot(regions, double(min_width), amount_mm);
}

} // namespace Lamvex
