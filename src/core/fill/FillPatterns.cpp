#include "core/fill/FillPatterns.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "core/clipping/ClipperUtils.hpp"
#include "core/fill/ConnectAlongBoundary.hpp"
#include "core/fill/FillAdaptive.hpp"
#include "core/fill/FillRectilinear.hpp"
#include "core/fill/LightningGenerator.hpp"
#include "core/geometry/ShortestPath.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

constexpr double pi = 3.141592653589793;
// Pieces shorter than this share of the spacing are dropped after clipping.
constexpr double min_piece_spacings = 0.8;
// Angles below this (radians) leave the region unrotated.
constexpr double min_rotation = 0.0001;
// Points one pattern may emit before the region counts as too large for its spacing.
constexpr double max_pattern_points = 5e7;
// The 3D honeycomb's module count is rounded up from this fraction; above the
// dense density a module spans two layer units with the grid at the dense factor.
constexpr double honeycomb_3d_module_rounding = 0.05;
// TPMS-D: density factor, cap of the curve tolerance (mm), samples per period
// of the first pass, and the anchor below which lines are only chained (mm).
constexpr double tpms_d_density_factor = 2.1;
constexpr double tpms_d_tolerance_mm = 0.1;
constexpr int tpms_d_samples = 16;
constexpr float tpms_d_min_anchor_mm = 0.05f;
// TPMS-FK: period in line distances, the density above which the period stays,
// the sampling step and the margin around the region (mm).
constexpr float tpms_fk_period_factor = 4.18f;
constexpr float tpms_fk_max_density = 0.9f;
constexpr float tpms_fk_sample_mm = 0.4f;
constexpr float tpms_fk_margin_mm = 0.5f;
// Corner values closer than this put an iso-line crossing at the edge's middle.
constexpr double marching_flat_edge = 1e-12;
constexpr double honeycomb_3d_dense = 0.42;
constexpr double honeycomb_3d_dense_grid = 1.1;

coord_t floor_div(coord_t a, coord_t b)
{
    coord_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Merges into the box its min corner moved down to multiples of step.
void align_box_to_grid(BoundingBox &box, coord_t step_x, coord_t step_y)
{
    if (step_x <= 0 || step_y <= 0)
        return;
    box.merge(Point(floor_div(box.min.x, step_x) * step_x, floor_div(box.min.y, step_y) * step_y));
}

void check_pattern_size(double points)
{
    if (!(points < max_pattern_points))
        throw InfillFailedException("Infill failed: the region is too large for the line spacing");
}

// Clips the pattern to the region, drops short pieces and links the rest into out.
void clip_and_link(Polylines &&lines, const ExPolygon &region, double spacing, const FillParams &params, Polylines &out,
                   double rotate_back)
{
    Polylines pieces = polylines_intersection(lines, region);
    const double min_len = min_piece_spacings * spacing / SCALE_UNIT_MM();
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                [&](const Polyline &p) { return p.points.size() < 2 || p.length() < min_len; }),
                 pieces.end());
    if (pieces.empty())
        return;
    const size_t first = out.size();
    join_region_lines(std::move(pieces), region, out, spacing, params);
    if (rotate_back != 0.)
        for (size_t i = first; i < out.size(); ++i)
            out[i].rotate(rotate_back);
}

// Straight lines `distance` apart at each angle, across the region (unclipped to its holes: callers clip).
Polylines straight_line_sets(const ExPolygon &region, const std::vector<double> &angles, coord_t distance,
                             const std::vector<coord_t> &shifts)
{
    Polylines lines;
    if (distance <= 0)
        return lines;
    for (size_t s = 0; s < angles.size(); ++s) {
        Polygons polys = to_polygons(region);
        for (Polygon &p : polys)
            p.rotate(-angles[s]);
        const BoundingBox box = bounding_box_of(polys);
        if (!box.defined)
            continue;
        const coord_t shift = s < shifts.size() ? shifts[s] % distance : 0;
        const coord_t x0 = floor_div(box.min.x - shift, distance) * distance + shift;
        const double count = double(box.max.x - x0) / double(distance) + 1.;
        check_pattern_size(count);
        for (const std::vector<ScanChord> &line : cut_by_scan_lines(polys, x0, distance, size_t(count)))
            for (const ScanChord &c : line) {
                Polyline pl(Point(c.x, c.y0), Point(c.x, c.y1));
                pl.rotate(angles[s]);
                lines.push_back(std::move(pl));
            }
    }
    return lines;
}

} // namespace

// ---------------------------------------------------------------------------
// Honeycomb

void FillHoneycomb::fill_region(const FillParams &params, unsigned, const FillDirection &direction, ExPolygon region,
                                Polylines &out)
{
    const auto key = std::make_pair(params.density, this->spacing);
    auto it = m_cache.find(key);
    if (it == m_cache.end()) {
        Measures m;
        const coord_t mm = coord_t(this->spacing / SCALE_UNIT_MM()) * std::max(params.multiline, 1);
        m.distance = coord_t(float(mm) / params.density);
        m.hex_side = coord_t(double(m.distance) / (std::sqrt(3.) * 0.5));
        m.hex_width = 2 * m.distance;
        m.pattern_height = 3 * m.hex_side;
        m.y_short = coord_t(double(m.distance) * std::sqrt(3.) / 3.);
        m.x_offset = mm / 2;
        m.y_offset = coord_t(double(m.x_offset) * std::sqrt(3.) / 3.);
        m.hex_center = Point(m.hex_width / 2, m.hex_side);
        it = m_cache.emplace(key, m).first;
    }
    const Measures &m = it->second;
    if (m.distance <= 0 || m.hex_side <= 0)
        return;
    Polygon box_poly = region.contour.bounding_box().polygon();
    box_poly.rotate(double(direction.angle), m.hex_center);
    BoundingBox box = box_poly.bounding_box();
    align_box_to_grid(box, m.hex_width, m.pattern_height);
    check_pattern_size(double(box.max.x - box.min.x) / double(m.distance) *
                       (double(box.max.y - box.min.y) / double(m.y_short + m.hex_side) + 1.));
    Polylines pattern;
    for (coord_t x = box.min.x; x <= box.max.x;) {
        Polyline pl;
        coord_t ax0 = x + m.x_offset, ax1 = x + m.distance - m.x_offset;
        for (int half = 0; half < 2; ++half) {
            std::reverse(pl.points.begin(), pl.points.end());
            for (coord_t y = box.min.y; y <= box.max.y; y += 2 * (m.y_short + m.hex_side)) {
                pl.points.emplace_back(ax1, y + m.y_offset);
                pl.points.emplace_back(ax0, y + m.y_short - m.y_offset);
                pl.points.emplace_back(ax0, y + m.y_short + m.hex_side + m.y_offset);
                pl.points.emplace_back(ax1, y + 2 * m.y_short + m.hex_side - m.y_offset);
                pl.points.emplace_back(ax1, y + 2 * (m.y_short + m.hex_side) + m.y_offset);
            }
            ax0 += m.distance;
            ax1 += m.distance;
            std::swap(ax0, ax1);
            x += m.distance;
        }
        pl.rotate(-double(direction.angle), m.hex_center);
        pl.simplify(5. * this->spacing);
        pattern.push_back(std::move(pl));
    }
    make_parallel_copies(pattern, params, float(1.1 * this->spacing));
    clip_and_link(std::move(pattern), region, this->spacing, params, out, 0.);
}

// ---------------------------------------------------------------------------
// Gyroid

namespace {

double gyroid_row_value(double x, double z_sin, double z_cos, bool vertical, bool flip)
{
    if (vertical) {
        const double phase = pi + (z_cos < 0. ? pi : 0.);
        const double a = std::sin(x + phase);
        const double r = std::sqrt(z_cos * z_cos + a * a);
        const double res = z_sin * std::cos(x + phase + (flip ? pi : 0.));
        return std::asin(std::clamp(res / r, -1., 1.)) + std::asin(std::clamp(a / r, -1., 1.)) + pi;
    }
    const double phase = z_sin < 0. ? pi : 0.;
    const double a = std::cos(x + phase);
    const double r = std::sqrt(z_sin * z_sin + a * a);
    const double res = z_cos * std::sin(x + phase + (flip ? 0. : pi));
    return std::asin(std::clamp(res / r, -1., 1.)) + std::asin(std::clamp(a / r, -1., 1.)) + pi / 2.;
}

using Samples = std::vector<std::pair<double, double>>;

Samples gyroid_one_period(double width, double z_cos, double z_sin, bool vertical, bool flip, double tolerance)
{
    const double limit = std::min(width, 2. * pi);
    Samples s;
    for (double x = 0.; x < limit - 0.0001; x += pi / 2.)
        s.emplace_back(x, gyroid_row_value(x, z_sin, z_cos, vertical, flip));
    s.emplace_back(limit, gyroid_row_value(limit, z_sin, z_cos, vertical, flip));
    const double tol2 = tolerance * tolerance;
    // Refinement stops at a fixed depth so that a tolerance of 0 cannot loop forever.
    for (int pass = 0; pass < 32; ++pass) {
        const size_t n = s.size();
        for (size_t i = 1; i < n; ++i) {
            const auto &l = s[i - 1], &r = s[i];
            const double mx = l.first + (r.first - l.first) / 2.;
            const double my = gyroid_row_value(mx, z_sin, z_cos, vertical, flip);
            const double ax = mx - l.first, ay = my - l.second, bx = mx - r.first, by = my - r.second;
            if (std::abs(ax * by - ay * bx) > tol2)
                s.emplace_back(mx, my);
        }
        if (s.size() == n)
            break;
        std::sort(s.begin(), s.end());
    }
    return s;
}

Polyline gyroid_extend_wave(const Samples &one_period, double width, double height, double offset, double scale,
                            double z_cos, double z_sin, bool vertical, bool flip)
{
    Samples points = one_period;
    const double period = points.back().first;
    if (width != period) {
        points.pop_back();
        const size_t n = points.size();
        for (size_t i = 0; !points.empty() && points.back().first < width - 0.0001; ++i)
            points.emplace_back(points[i % n].first + double(i / n + 1) * period, points[i % n].second);
        points.emplace_back(width, gyroid_row_value(width, z_sin, z_cos, vertical, flip));
    }
    Polyline pl;
    pl.points.reserve(points.size());
    for (auto &[u, v0] : points) {
        const double v = std::clamp(v0 + offset, 0., height);
        const double px = vertical ? v : u, py = vertical ? u : v;
        pl.points.emplace_back(coord_t(px * scale), coord_t(py * scale));
    }
    return pl;
}

Polylines gyroid_waves(double z_scaled, double density_adjusted, double spacing, double width, double height)
{
    const double scale = spacing / SCALE_UNIT_MM() / density_adjusted;
    const double tolerance = std::min(spacing / 2., 0.2) / (scale * SCALE_UNIT_MM());
    const double z = z_scaled / scale, z_sin = std::sin(z), z_cos = std::cos(z);
    const bool vertical = std::abs(z_sin) <= std::abs(z_cos);
    double lower = 0., upper = height;
    bool flip = true;
    if (vertical) {
        lower = -pi;
        upper = width - pi / 2.;
        flip = false;
        std::swap(width, height);
    }
    const Samples odd = gyroid_one_period(width, z_cos, z_sin, vertical, flip, tolerance);
    const Samples even = gyroid_one_period(width, z_cos, z_sin, vertical, !flip, tolerance);
    check_pattern_size((upper - lower) / pi * width);
    Polylines out;
    for (double offset = lower; offset < upper + 0.0001;) {
        out.push_back(gyroid_extend_wave(odd, width, height, offset, scale, z_cos, z_sin, vertical, flip));
        offset += pi;
        if (offset < upper + 0.0001)
            out.push_back(gyroid_extend_wave(even, width, height, offset, scale, z_cos, z_sin, vertical, !flip));
        offset += pi;
    }
    return out;
}

} // namespace

void FillGyroid::fill_region(const FillParams &params, unsigned, const FillDirection &, ExPolygon region,
                             Polylines &out)
{
    const double infill_angle = double(float(double(this->angle) - pi / 4.));
    const bool rotate = std::abs(infill_angle) >= min_rotation && this->angle != fill_angle_undefined;
    if (rotate)
        region.rotate(-infill_angle);
    BoundingBox box = region.contour.bounding_box();
    const double density_adjusted = std::max(0., double(params.density) * 2.44 / double(std::max(params.multiline, 1)));
    if (!(density_adjusted > 0.))
        return;
    const coord_t distance = coord_t(this->spacing / SCALE_UNIT_MM() / density_adjusted);
    if (distance <= 0)
        return;
    const coord_t step = coord_t(std::round(2. * pi * double(distance)));
    align_box_to_grid(box, step, step);
    box.inflate(double(coord_t(10. * this->spacing / SCALE_UNIT_MM())));
    const double width = double((box.max.x - box.min.x) / distance + 1);
    const double height = double((box.max.y - box.min.y) / distance + 1);
    Polylines lines = gyroid_waves(this->z / SCALE_UNIT_MM(), density_adjusted, this->spacing, width, height);
    for (Polyline &l : lines)
        l.translate(box.min);
    make_parallel_copies(lines, params, float(this->spacing));
    clip_and_link(std::move(lines), region, this->spacing, params, out, rotate ? infill_angle : 0.);
}

// ---------------------------------------------------------------------------
// Triply periodic surfaces cut at the layer's height

Polylines tpms_d_curves(double z_scaled, double density_adjusted, double spacing_mm, coord_t width, coord_t height)
{
    Polylines out;
    const double scale = spacing_mm / SCALE_UNIT_MM() / density_adjusted;
    if (!(scale > 0.) || !std::isfinite(scale) || width < 0 || height < 0)
        return out;
    const double tolerance = std::min(tpms_d_tolerance_mm, spacing_mm / 2.) / (scale * SCALE_UNIT_MM());
    const double z = z_scaled / scale, m = std::sin(z) - std::cos(z), p = std::sin(z) + std::cos(z);
    const double two_pi = 2. * pi, w = double(width), h = double(height);
    // Along s = X - Y (or X + Y) the curve is t = acos(k cos s); |k| <= 1 either way.
    const bool mirrored = std::abs(m) > std::abs(p);
    const double k = mirrored ? p / m : m / p, c_sign = mirrored ? -1. : 1.;
    const double s_start = mirrored ? 0. : -h, s_end = mirrored ? w + h : w;
    const double a_start = mirrored ? std::floor(-h / two_pi) * two_pi : 0.;
    const double a_end = mirrored ? w + two_pi : w + h + two_pi;
    check_pattern_size((s_end - s_start) / two_pi * (a_end - a_start) / two_pi * tpms_d_samples);
    std::vector<std::pair<double, double>> st;
    for (int i = 0; i <= tpms_d_samples; ++i) {
        const double s = s_start + double(i) * two_pi / double(tpms_d_samples);
        st.emplace_back(s, std::acos(k * std::cos(s)));
    }
    for (size_t j = 1; j < st.size();) {
        const double mid = (st[j - 1].first + st[j].first) / 2., t_mid = std::acos(k * std::cos(mid));
        if (std::abs(t_mid - (st[j - 1].second + st[j].second) / 2.) > tolerance &&
            st[j].first - st[j - 1].first > 1e-9)
            st.insert(st.begin() + std::ptrdiff_t(j), {mid, t_mid});
        else
            ++j;
    }
    // The period repeats without doubling its end sample.
    for (size_t j = 1; j < st.size() && st.back().first < s_end; ++j)
        st.emplace_back(st[j].first + two_pi, st[j].second);
    for (double a = a_start; a < a_end; a += two_pi)
        for (const double family : {-1., 1.}) {
            Polyline pl;
            pl.points.reserve(st.size());
            for (const auto &[s, t] : st)
                pl.points.emplace_back(coord_t(std::round((a + family * t + s) / 2. * scale)),
                                       coord_t(std::round(c_sign * (a + family * t - s) / 2. * scale)));
            out.push_back(std::move(pl));
        }
    return out;
}

void FillTpmsD::fill_region(const FillParams &params, unsigned, const FillDirection &, ExPolygon region, Polylines &out)
{
    // Schwarz diamond surface, cut in closed form.
    const float base = this->angle == fill_angle_undefined ? 0.f : this->angle;
    const float infill_angle = base - float(pi / 4.);
    const bool rotate = std::abs(infill_angle) >= min_rotation;
    if (rotate)
        region.rotate(-double(infill_angle));
    const double density_adjusted =
        std::max(0., double(params.density) * tpms_d_density_factor / double(std::max(params.multiline, 1)));
    if (!(density_adjusted > 0.) || !(this->spacing > 0.))
        return;
    BoundingBox box = region.contour.bounding_box();
    const coord_t distance = coord_t(this->spacing / SCALE_UNIT_MM() / density_adjusted);
    const coord_t step = coord_t(std::llround(2. * pi * double(distance)));
    if (!box.defined || distance <= 0 || step <= 0)
        return;
    box.min = Point(floor_div(box.min.x, step) * step, floor_div(box.min.y, step) * step);
    Polylines lines = tpms_d_curves(this->z / SCALE_UNIT_MM(), density_adjusted, this->spacing,
                                    (box.max.x - box.min.x) / distance + 1, (box.max.y - box.min.y) / distance + 1);
    for (Polyline &pl : lines)
        pl.translate(box.min);
    make_parallel_copies(lines, params, float(this->spacing));
    lines = polylines_intersection(lines, region);
    const double min_len = min_piece_spacings * this->spacing / SCALE_UNIT_MM();
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const Polyline &pl) { return pl.length() < min_len; }),
                lines.end());
    if (lines.empty())
        return;
    const size_t first = out.size();
    if (params.anchor_length_max < tpms_d_min_anchor_mm) {
        for (Polyline &pl : chain_lines(std::move(lines)))
            out.push_back(std::move(pl));
    } else {
        connect_lines_along_boundary(std::move(lines), region, out, this->spacing, params);
    }
    if (rotate) {
        const double c = std::cos(double(infill_angle)), sn = std::sin(double(infill_angle));
        for (size_t i = first; i < out.size(); ++i)
            out[i].rotate(c, sn);
    }
}

namespace {

// The crossing of `level` on the edge from corner a to corner b of a cell.
GridPoint interpolate_crossing(const GridPoint &pa, const GridPoint &pb, double va, double vb, double level)
{
    const double t = std::abs(vb - va) < marching_flat_edge ? 0.5 : (level - va) / (vb - va);
    return {pa.first + t * (pb.first - pa.first), pa.second + t * (pb.second - pa.second)};
}

void marching_squares_cell(size_t r, size_t c, const std::vector<std::vector<double>> &values, double level,
                           const std::vector<std::vector<GridPoint>> &points, std::vector<GridPoint> &out)
{
    // Corners: 0 lower right, 1 upper right, 2 upper left, 3 lower left.
    const size_t rows[4] = {r, r + 1, r + 1, r}, cols[4] = {c + 1, c + 1, c, c};
    double v[4];
    const GridPoint *p[4];
    int code = 0;
    for (int k = 0; k < 4; ++k) {
        v[k] = values[rows[k]][cols[k]];
        p[k] = &points[rows[k]][cols[k]];
        if (v[k] >= level) // NaN counts as below
            code |= 1 << k;
    }
    const auto cross = [&](int a, int b) { out.push_back(interpolate_crossing(*p[a], *p[b], v[a], v[b], level)); };
    const auto seg = [&](int a0, int b0, int a1, int b1) {
        cross(a0, b0);
        cross(a1, b1);
    };
    switch (code) {
    case 1: seg(0, 1, 3, 0); break;
    case 2: seg(1, 2, 0, 1); break;
    case 3: seg(1, 2, 3, 0); break;
    case 4: seg(2, 3, 1, 2); break;
    case 5:
    case 10:
        // Saddles: cut off corners 3 and 1.
        seg(3, 0, 3, 2);
        seg(0, 1, 1, 2);
        break;
    case 6: seg(2, 3, 0, 1); break;
    case 7: seg(2, 3, 3, 0); break;
    case 8: seg(3, 0, 2, 3); break;
    case 9: seg(0, 1, 2, 3); break;
    case 11: seg(1, 2, 2, 3); break;
    case 12: seg(3, 0, 1, 2); break;
    case 13: seg(0, 1, 1, 2); break;
    case 14: seg(3, 0, 0, 1); break;
    default: break;
    }
}

// Chains of points through segments sharing exact ends: paths from their
// ends first, then the closed loops.
std::vector<Points> chain_segments(const Lines &lines)
{
    std::unordered_map<uint64_t, size_t> id_of;
    std::vector<Point> point_of;
    std::set<std::pair<size_t, size_t>> edges;
    const auto id = [&](const Point &q) {
        const uint64_t key = (uint64_t(uint32_t(q.x)) << 32) | uint64_t(uint32_t(q.y));
        const auto [it, inserted] = id_of.try_emplace(key, point_of.size());
        if (inserted)
            point_of.push_back(q);
        return it->second;
    };
    for (const Line &l : lines) {
        const size_t a = id(l.a), b = id(l.b);
        if (a != b)
            edges.emplace(std::min(a, b), std::max(a, b));
    }
    std::map<size_t, std::vector<size_t>> adjacency;
    for (const auto &[a, b] : edges) {
        adjacency[a].push_back(b);
        adjacency[b].push_back(a);
    }
    std::vector<bool> visited(point_of.size(), false);
    std::vector<size_t> stack;
    stack.reserve(point_of.size());
    std::vector<Points> chains;
    const auto collect = [&](size_t start) {
        Points chain;
        stack.push_back(start);
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            if (visited[i])
                continue;
            visited[i] = true;
            chain.push_back(point_of[i]);
            for (const size_t n : adjacency[i])
                if (!visited[n])
                    stack.push_back(n);
        }
        chains.push_back(std::move(chain));
    };
    for (const auto &[i, neighbours] : adjacency)
        if (neighbours.size() == 1 && !visited[i])
            collect(i);
    for (const auto &entry : adjacency)
        if (!visited[entry.first])
            collect(entry.first);
    return chains;
}

} // namespace

void marching_squares(const std::vector<std::vector<double>> &values, const std::vector<std::vector<GridPoint>> &points,
                      double level, Polylines &out)
{
    if (values.empty() || values.front().empty() || values.size() != points.size() ||
        values.front().size() != points.front().size())
        return;
    const size_t rows = values.size(), cols = values.front().size();
    for (size_t r = 0; r < rows; ++r)
        if (values[r].size() != cols || points[r].size() != cols)
            return;
    if (rows < 2 || cols < 2)
        return;
    Lines lines;
    std::vector<GridPoint> cell;
    for (size_t r = 0; r + 1 < rows; ++r)
        for (size_t c = 0; c + 1 < cols; ++c) {
            cell.clear();
            marching_squares_cell(r, c, values, level, points, cell);
            for (size_t k = 0; k + 1 < cell.size(); k += 2)
                lines.emplace_back(
                    Point(coord_t(cell[k].first / SCALE_UNIT_MM()), coord_t(cell[k].second / SCALE_UNIT_MM())),
                    Point(coord_t(cell[k + 1].first / SCALE_UNIT_MM()), coord_t(cell[k + 1].second / SCALE_UNIT_MM())));
        }
    for (Points &chain : chain_segments(lines)) {
        Polyline pl;
        pl.points = std::move(chain);
        out.push_back(std::move(pl));
    }
}

double tpms_fk_value(double x, double y, float w, float z)
{
    const float xx = float(x) * w, yy = float(y) * w;
    const float v = std::cos(xx + xx) * std::sin(yy) * std::cos(z) + std::cos(yy + yy) * std::sin(z) * std::cos(xx) +
                    std::cos(z + z) * std::sin(xx) * std::cos(yy);
    return double(v);
}

void FillTpmsFK::fill_region(const FillParams &params, unsigned, const FillDirection &, ExPolygon region,
                             Polylines &out)
{
    // Fischer-Koch S surface, sampled on a fixed grid and contoured at zero.
    const float base = this->angle == fill_angle_undefined ? 0.f : this->angle;
    const float a = float(double(base) - pi / 4.);
    const bool rotate = std::abs(a) >= min_rotation;
    if (rotate)
        region.rotate(-double(a));
    if (!(params.density > 0.f) || !(this->spacing > 0.))
        return;
    const float period = float(double(std::max(params.multiline, 1)) * (this->spacing * double(tpms_fk_period_factor)) /
                               double(std::min(params.density, tpms_fk_max_density)));
    const BoundingBox box = region.contour.bounding_box();
    if (!box.defined || !(period > 0.f))
        return;
    const float w = float(2. * pi / double(period));
    const float phase = float(double(w) * this->z);
    // Sample every 0.4 mm over the box and half a millimetre around it,
    // whatever the period; the grid sequences run in single precision.
    const double cx = double(box.center().x) * SCALE_UNIT_MM(), cy = double(box.center().y) * SCALE_UNIT_MM();
    const float sx = float(double(box.max.x - box.min.x) * SCALE_UNIT_MM());
    const float sy = float(double(box.max.y - box.min.y) * SCALE_UNIT_MM());
    const auto sequence = [](float size) {
        std::vector<float> seq;
        const float end = size * 0.5f + tpms_fk_margin_mm;
        check_pattern_size(double(size) / double(tpms_fk_sample_mm) + 3.);
        for (float v = -size * 0.5f - tpms_fk_margin_mm; v < end; v += tpms_fk_sample_mm)
            seq.push_back(v);
        return seq;
    };
    const std::vector<float> xs = sequence(sx), ys = sequence(sy);
    check_pattern_size(double(xs.size()) * double(ys.size()));
    std::vector<std::vector<GridPoint>> grid(ys.size());
    std::vector<std::vector<double>> values(ys.size());
    for (size_t r = 0; r < ys.size(); ++r) {
        grid[r].reserve(xs.size());
        values[r].reserve(xs.size());
        for (const float x : xs) {
            grid[r].emplace_back(double(x) + cx, double(ys[r]) + cy);
            values[r].push_back(tpms_fk_value(grid[r].back().first, grid[r].back().second, w, phase));
        }
    }
    Polylines lines;
    marching_squares(values, grid, 0., lines);
    make_parallel_copies(lines, params, float(this->spacing));
    lines = polylines_intersection(lines, region);
    const double min_len = min_piece_spacings * this->spacing / SCALE_UNIT_MM();
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const Polyline &pl) { return pl.length() < min_len; }),
                lines.end());
    if (lines.empty())
        return;
    const size_t first = out.size();
    connect_lines_along_boundary(std::move(lines), region, out, this->spacing, params);
    if (rotate) {
        const double c = std::cos(double(a)), sn = std::sin(double(a));
        for (size_t i = first; i < out.size(); ++i)
            out[i].rotate(c, sn);
    }
}

Honeycomb3DScales honeycomb_3d_scales(double spacing_mm, float density, int multiline, unsigned thickness_layers)
{
    const double s = spacing_mm / SCALE_UNIT_MM(), n = double(multiline), rho = double(density);
    const double l = double(thickness_layers) / SCALE_UNIT_MM();
    Honeycomb3DScales out;
    out.z_scale = std::sqrt(2.);
    out.grid = s * (out.z_scale + 1.) / 2. * n / rho;
    double modules = std::floor(2. * out.grid / (out.z_scale * l) + honeycomb_3d_module_rounding);
    if (rho > honeycomb_3d_dense) {
        // Dense cells span two layer units each.
        out.grid = s * honeycomb_3d_dense_grid * n / rho;
        out.z_scale = 2. * out.grid / (2. * l);
    } else {
        out.z_scale = 2. * out.grid / (std::max(2., modules) * l);
        out.grid = s * (out.z_scale + 1.) / 2. * n / rho;
        modules = std::floor(2. * out.grid / (out.z_scale * l) + honeycomb_3d_module_rounding);
        out.z_scale = 2. * out.grid / (std::max(2., modules) * l);
    }
    return out;
}

double honeycomb_3d_triangle_wave(double p, double g)
{
    const float t = float(0.25 + p / (2. * g));
    const float f = t - std::trunc(t);
    return (1. - std::abs(8. * double(f) - 4.)) * g / 4. + g / 4.;
}

namespace {

double sign_of(double v) { return v > 0. ? 1. : (v < 0. ? -1. : 0.); }

// Heights within one period where the wave lines bend.
std::vector<double> octahedron_critical_points(double z, double g)
{
    std::vector<double> out{0.};
    const double h = std::abs(honeycomb_3d_triangle_wave(z, g) / 2.) / g;
    if (h > 0.)
        for (const double k : {h, 1. - h, 1. + h, 2. - h})
            out.push_back(k * g);
    return out;
}

std::vector<double> octahedron_along_points(double g, const std::vector<double> &crit, double length)
{
    std::vector<double> out{0.};
    for (double c = 0.; c < length; c += 2. * g)
        for (const double p : crit)
            out.push_back(c + p);
    out.push_back(length);
    return out;
}

std::vector<double> octahedron_across_points(double z, double g, const std::vector<double> &crit, double length,
                                             double base, double sign)
{
    std::vector<double> out{base};
    const double e = honeycomb_3d_triangle_wave(z, g) / 2.;
    for (double c = 0.; c < length; c += 2. * g)
        for (const double p : crit) {
            const double y = honeycomb_3d_triangle_wave(p, g);
            out.push_back(base + sign * (std::abs(y) > std::abs(e) ? sign_of(y) * e : y * sign_of(e)));
        }
    out.push_back(base);
    return out;
}

Polyline curve_of(const std::vector<double> &xs, const std::vector<double> &ys)
{
    Polyline pl;
    for (size_t i = 0; i < xs.size() && i < ys.size(); ++i)
        pl.points.emplace_back(coord_t(xs[i]), coord_t(ys[i]));
    return pl;
}

} // namespace

Polylines honeycomb_3d_wave_curves(double z, double g, coord_t width, coord_t height)
{
    Polylines out;
    if (!(g > 0.) || width < 0 || height < 0)
        return out;
    check_pattern_size((double(width) + double(height)) / g * (double(width) + double(height)) / g);
    const std::vector<double> crit = octahedron_critical_points(z, g);
    const double phase = std::fmod(g / 2. + z, 2. * g) / (2. * g);
    if (phase < 0.5) {
        double sign = -1.;
        for (double x = 0.; x <= double(width); x += g) {
            out.push_back(curve_of(octahedron_across_points(z, g, crit, double(height), x, sign),
                                   octahedron_along_points(g, crit, double(height))));
            if (sign > 0.)
                out.back().reverse();
            sign = -sign;
        }
    } else {
        double sign = 1.;
        for (double y = g; y <= double(height); y += g) {
            out.push_back(curve_of(octahedron_along_points(g, crit, double(width)),
                                   octahedron_across_points(z, g, crit, double(width), y, sign)));
            if (sign < 0.)
                out.back().reverse();
            sign = -sign;
        }
    }
    return out;
}

void Fill3DHoneycomb::fill_region(const FillParams &params, unsigned thickness_layers, const FillDirection &,
                                  ExPolygon region, Polylines &out)
{
    // Slices through a stack of truncated octahedra with horizontal square faces.
    const double rot = this->angle == fill_angle_undefined ? 0. : double(this->angle);
    const bool rotate = std::abs(rot) >= min_rotation;
    if (rotate)
        region.rotate(-rot);
    if (!(params.density > 0.f) || !(this->spacing > 0.))
        return;
    BoundingBox box = region.contour.bounding_box();
    if (!box.defined)
        return;
    const Honeycomb3DScales sc = honeycomb_3d_scales(this->spacing, params.density, std::max(params.multiline, 1),
                                                     std::max(thickness_layers, 1u));
    const coord_t step = coord_t(std::llround(4. * sc.grid));
    if (step <= 0)
        return;
    box.min = Point(floor_div(box.min.x, step) * step, floor_div(box.min.y, step) * step);
    Polylines curves = honeycomb_3d_wave_curves(this->z / SCALE_UNIT_MM() * sc.z_scale, sc.grid, box.max.x - box.min.x,
                                                box.max.y - box.min.y);
    for (Polyline &pl : curves) {
        pl.translate(box.min);
        pl.simplify(5. * this->spacing);
    }
    make_parallel_copies(curves, params, float(this->spacing));
    curves = polylines_intersection(curves, to_polygons(region));
    const double min_len = min_piece_spacings * this->spacing / SCALE_UNIT_MM();
    curves.erase(
        std::remove_if(curves.begin(), curves.end(), [&](const Polyline &pl) { return pl.length() < min_len; }),
        curves.end());
    if (curves.empty())
        return;
    const size_t first = out.size();
    join_region_lines(std::move(curves), region, out, this->spacing, params);
    if (rotate) {
        const double c = std::cos(rot), s = std::sin(rot);
        for (size_t i = first; i < out.size(); ++i)
            out[i].rotate(c, s);
    }
}

// ---------------------------------------------------------------------------
// Line

void FillLine::fill_region(const FillParams &params, unsigned, const FillDirection &direction, ExPolygon region,
                           Polylines &out)
{
    const double a = double(direction.angle);
    region.rotate(-a);
    this->min_spacing = coord_t(this->spacing / SCALE_UNIT_MM());
    this->line_spacing = coord_t(double(this->min_spacing) / double(params.density));
    this->diagonal_distance = 2 * this->line_spacing;
    this->line_oscillation = this->line_spacing - this->min_spacing;
    if (this->min_spacing <= 0 || this->line_spacing <= 0)
        return;
    BoundingBox box = region.contour.bounding_box();
    if (params.density > fill_solid_density && !params.keep_spacing) {
        this->line_spacing = Fill::fit_spacing_to_width(box.max.x - box.min.x, this->line_spacing);
        this->spacing = double(this->line_spacing) * SCALE_UNIT_MM();
    } else {
        const Point ref =
            Point::new_round(std::cos(-a) * double(direction.center.x) - std::sin(-a) * double(direction.center.y),
                             std::cos(-a) * double(direction.center.y) + std::sin(-a) * double(direction.center.x));
        box.merge(Point(ref.x + floor_div(box.min.x - ref.x, this->line_spacing) * this->line_spacing,
                        ref.y + floor_div(box.min.y - ref.y, this->line_spacing) * this->line_spacing));
    }
    check_pattern_size(double(box.max.x - box.min.x) / double(this->line_spacing));
    Polylines lines;
    size_t k = 0;
    for (coord_t x = box.min.x; x <= box.max.x + 100; x += this->line_spacing, ++k) {
        const coord_t o = (k % 2 == 1) ? this->line_oscillation : 0;
        lines.emplace_back(Point(x - o, box.min.y), Point(x + o, box.max.y));
    }
    Polylines clipped = polylines_intersection(lines, polygons_offset(region, 20000.f, ClipperLib::jtMiter, 3.));
    const coord_t extra = coord_t(std::floor(float(this->min_spacing) * 0.3f + 0.5f));
    for (Polyline &pl : clipped) {
        if (pl.points.size() < 2)
            continue;
        Point &f = pl.points.front(), &l = pl.points.back();
        if (f.y <= l.y) {
            f.y -= extra;
            l.y += extra;
        } else {
            f.y += extra;
            l.y -= extra;
        }
    }
    const size_t m = out.size();
    if (!clipped.empty()) {
        const ExPolygons grown = expolygons_offset(region, float(this->min_spacing / 2), ClipperLib::jtMiter, 3.);
        const ExPolygon boundary = grown.empty() ? ExPolygon() : grown.front();
        Polylines chained = chain_lines(std::move(clipped));
        const coord_t tol = 1000;
        bool first = true;
        for (Polyline &pl : chained) {
            if (pl.points.size() < 2)
                continue;
            if (!first) {
                const Point p = out.back().points.back(), q = pl.points.front();
                const coord_t dx = std::abs(q.x - p.x), dy = std::abs(q.y - p.y);
                if (dx >= this->line_spacing - this->line_oscillation - tol &&
                    dx <= this->line_spacing + this->line_oscillation + tol && dy <= this->diagonal_distance &&
                    boundary.contains(p) && boundary.contains(q) &&
                    polylines_difference(Polyline(p, q), boundary).empty()) {
                    out.back().points.insert(out.back().points.end(), pl.points.begin(), pl.points.end());
                    continue;
                }
            }
            out.push_back(std::move(pl));
            first = false;
        }
    }
    for (size_t i = m; i < out.size(); ++i)
        out[i].rotate(a);
}

// ---------------------------------------------------------------------------
// Cross-hatch

namespace {

Polylines cross_hatch_straight_lines(int direction, double grid, double width, double height)
{
    const double across = direction < 0 ? width : height, along = direction < 0 ? height : width;
    const int32_t n = int32_t(across / grid + 1.);
    Polylines out;
    for (int32_t i = 0; i < n; ++i) {
        const coord_t c = coord_t(std::llround(double(i) * grid));
        Polyline pl;
        pl.points.emplace_back(0, c);
        if (coord_t(std::llround(along)) != 0)
            pl.points.emplace_back(coord_t(std::llround(along)), c);
        if (direction < 0)
            for (Point &p : pl.points)
                std::swap(p.x, p.y);
        out.push_back(std::move(pl));
    }
    return out;
}

Polylines cross_hatch_transition_lines(double progress, int direction, double grid, double width, double height)
{
    const double w = 2. * grid, o = progress * 0.125 * w;
    const Point period[4] = {
        Point(std::llround(0.25 * w - o), std::llround(o)), Point(std::llround(0.25 * w + o), std::llround(o)),
        Point(std::llround(0.75 * w - o), std::llround(-o)), Point(std::llround(0.75 * w + o), std::llround(-o))};
    const double across = direction < 0 ? width : height, along = direction < 0 ? height : width;
    const int32_t count_along = int32_t(along / w + 2.), count_across = int32_t(across / w + 2.);
    Points base;
    for (int32_t k = 0; k < count_along; ++k)
        for (const Point &p : period)
            base.emplace_back(p.x + std::llround(double(k) * w), p.y);
    Polylines out;
    const auto add = [&](coord_t dx, coord_t dy) {
        Polyline pl;
        for (const Point &p : base)
            pl.points.emplace_back(p.x + dx, p.y + dy);
        if (direction < 0)
            for (Point &p : pl.points)
                std::swap(p.x, p.y);
        out.push_back(std::move(pl));
    };
    for (int32_t i = 0; i < count_across; ++i)
        add(0, std::llround(double(i) * w));
    for (int32_t i = 0; i < count_across; ++i)
        add(std::llround(-0.5 * w), std::llround((double(i) + 0.5) * w));
    return out;
}

} // namespace

Polylines cross_hatch_layer_lines(double z, double repeat_ratio, double grid, double width, double height)
{
    if (!(grid > 0.))
        return {};
    check_pattern_size((width / grid + 2.) * (height / grid + 2.));
    const double r = repeat_ratio * grid, t = grid * 0.4;
    const double zz = r * 0.5 + t + z, period = r + t;
    const double phase = zz - std::floor(zz / period) * period - r;
    const int direction = int32_t(std::fmod(zz, 2. * period) - (period - 1.)) <= 0 ? -1 : 1;
    if (phase < 0.)
        return cross_hatch_straight_lines(direction, grid, width, height);
    const double tt = std::fmod(phase, t) / t;
    if (tt < 0.5)
        return cross_hatch_transition_lines((tt + 0.1) * 2., direction, grid, width, height);
    return cross_hatch_transition_lines((1.1 - tt) * 2., -direction, grid, width, height);
}

void FillCrossHatch::fill_region(const FillParams &params, unsigned, const FillDirection &, ExPolygon region,
                                 Polylines &out)
{
    const float a = this->angle == fill_angle_undefined ? 0.f : this->angle;
    const bool rotate = double(std::abs(a)) >= min_rotation;
    if (rotate)
        region.rotate(-double(a));
    BoundingBox box = region.contour.bounding_box();
    const float d = params.density / float(std::max(params.multiline, 1));
    if (!(d > 0.f))
        return;
    coord_t grid = coord_t(this->spacing / SCALE_UNIT_MM() / double(d));
    if (double(params.density) < 0.999)
        grid = coord_t(double(grid) * 1.08);
    if (grid <= 0)
        return;
    align_box_to_grid(box, 4 * grid, 4 * grid);
    double repeat_ratio = 1.;
    if (params.density < 0.3f) {
        const double r = double(1.f - std::exp(params.density * -5.f));
        repeat_ratio = std::clamp(r, 0.2, 1.);
    }
    Polylines lines = cross_hatch_layer_lines(this->z / SCALE_UNIT_MM(), repeat_ratio, double(grid),
                                              double(box.max.x - box.min.x), double(box.max.y - box.min.y));
    for (Polyline &l : lines)
        l.translate(box.min);
    make_parallel_copies(lines, params, float(this->spacing));
    clip_and_link(std::move(lines), region, this->spacing, params, out, rotate ? double(a) : 0.);
}

// ---------------------------------------------------------------------------
// Plane-filling curves

namespace {

// Smallest resolution (line distances) of a curve, so that each step advances.
constexpr double min_curve_resolution = 1e-3;

} // namespace

void FillPlanePath::fill_region(const FillParams &params, unsigned, const FillDirection &direction, ExPolygon region,
                                Polylines &out)
{
    const double a = double(direction.angle);
    region.rotate(-a);
    const bool clip = double(params.density) < 0.995;
    BoundingBox snug = region.contour.bounding_box();
    snug.inflate(fill_epsilon_mm / SCALE_UNIT_MM());
    BoundingBox box = snug;
    if (clip && this->bounding_box.defined)
        box = this->bounding_box.rotated(-a);
    const Point shift = this->centred_on_region() ? box.center() : box.min;
    region.translate(-shift);
    for (BoundingBox *b : {&box, &snug}) {
        b->min -= shift;
        b->max -= shift;
    }
    const double d = this->spacing / SCALE_UNIT_MM() / double(params.density);
    if (!(d > 0.) || !std::isfinite(d))
        return;
    const auto cell = [&](coord_t v) { return coord_t(std::ceil(double(v) / d)); };
    const coord_t min_x = cell(box.min.x), min_y = cell(box.min.y), max_x = cell(box.max.x), max_y = cell(box.max.y);
    const double resolution = std::max(params.resolution / SCALE_UNIT_MM() / d, min_curve_resolution);
    std::vector<std::pair<double, double>> pts;
    this->generate_curve(min_x, min_y, max_x, max_y, resolution, pts);
    Polyline curve;
    int mask_prev = 0, mask_last = 0;
    for (const auto &[x, y] : pts) {
        const Point q(coord_t(std::floor(d * x + 0.5)), coord_t(std::floor(d * y + 0.5)));
        if (!clip) {
            curve.points.push_back(q);
            continue;
        }
        const int sides = (q.x < snug.min.x ? 1 : 0) | (q.x > snug.max.x ? 2 : 0) | (q.y > snug.max.y ? 4 : 0) |
                          (q.y < snug.min.y ? 8 : 0);
        if (curve.points.size() >= 2) {
            if (mask_last != 0 && (mask_prev & mask_last & sides) != 0)
                curve.points.pop_back();
            else
                mask_prev = mask_last;
            mask_last = sides;
        } else if (curve.points.empty()) {
            mask_prev = sides;
        } else {
            mask_last = sides;
        }
        curve.points.push_back(q);
    }
    if (curve.points.size() < 2)
        return;
    Polylines pieces = polylines_intersection(curve, region);
    if (pieces.empty())
        return;
    Polylines chained;
    if (params.anchor_length_max < fill_min_connect_anchor_mm || params.density > 0.5f)
        chained = chain_lines(std::move(pieces));
    else
        connect_lines_along_boundary(std::move(pieces), region, chained, this->spacing, params);
    for (Polyline &pl : chained) {
        pl.translate(shift);
        pl.rotate(a);
        out.push_back(std::move(pl));
    }
}

void FillArchimedeanChords::generate_curve(coord_t, coord_t, coord_t max_x, coord_t max_y, double resolution,
                                           std::vector<std::pair<double, double>> &out) const
{
    const double rmax = std::sqrt(double(max_x) * double(max_x) + double(max_y) * double(max_y)) * std::sqrt(2.) + 1.5;
    check_pattern_size(rmax * rmax * pi / std::sqrt(std::max(resolution, min_curve_resolution)));
    out.emplace_back(0., 0.);
    out.emplace_back(1., 0.);
    double theta = 0., r = 1.;
    const double res = std::max(resolution, min_curve_resolution);
    while (r < rmax) {
        // The chord that departs by `res` from the circle; at least a small step so the spiral grows.
        const double c = std::clamp(1. - res / r, -1., 1.);
        theta += std::max(2. * std::acos(c), 1e-6);
        r = 1. + theta / (2. * pi);
        out.emplace_back(r * std::cos(theta), r * std::sin(theta));
    }
}

void FillHilbertCurve::generate_curve(coord_t min_x, coord_t min_y, coord_t max_x, coord_t max_y, double,
                                      std::vector<std::pair<double, double>> &out) const
{
    static const uint8_t next[16] = {4, 0, 0, 12, 0, 4, 4, 8, 12, 8, 8, 4, 8, 12, 12, 0};
    static const uint8_t xs[16] = {0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0};
    static const uint8_t ys[16] = {0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1};
    uint64_t n = 2;
    const uint64_t need = uint64_t(std::max(max_x - min_x + 1, max_y - min_y + 1));
    while (n < need)
        n *= 2;
    check_pattern_size(double(n) * double(n));
    for (uint64_t i = 0; i < n * n; ++i) {
        unsigned k = 0;
        for (uint64_t t = i; t != 0; t >>= 2)
            ++k;
        unsigned state = (k & 1) ? 4 : 0;
        uint64_t x = 0, y = 0;
        for (unsigned j = k; j-- > 0;) {
            const unsigned e = state + unsigned((i >> (2 * j)) & 3);
            x |= uint64_t(xs[e]) << j;
            y |= uint64_t(ys[e]) << j;
            state = next[e];
        }
        out.emplace_back(double(x) + double(min_x), double(y) + double(min_y));
    }
}

void FillOctagramSpiral::generate_curve(coord_t, coord_t, coord_t max_x, coord_t max_y, double,
                                        std::vector<std::pair<double, double>> &out) const
{
    const double rmax = std::sqrt(double(max_x) * double(max_x) + double(max_y) * double(max_y)) * std::sqrt(2.) + 1.5;
    const double s = std::sqrt(2.);
    check_pattern_size(rmax / s * 16.);
    out.emplace_back(0., 0.);
    for (double r = 0.; r < rmax;) {
        r += s;
        const double a = r / s, b = r + a;
        const double pts[16][2] = {{r, 0.},  {b, a},   {a, a},   {a, b},   {0., r},  {-a, b}, {-a, a}, {-b, a},
                                   {-r, 0.}, {-b, -a}, {-a, -a}, {-a, -b}, {0., -r}, {a, -b}, {a, -a}, {b + s, -a}};
        for (const auto &p : pts)
            out.emplace_back(p[0], p[1]);
    }
}

// ---------------------------------------------------------------------------
// Cross-layer fillers

void FillAdaptive::Filler::fill_region(const FillParams &params, unsigned, const FillDirection &direction,
                                       ExPolygon region, Polylines &out)
{
    if (this->octree != nullptr) {
        fill_region_from_octree(*this->octree, this->z, this->spacing, params, region, out);
        return;
    }
    // Without the object's octree (a layer filled on its own) the three
    // crossing line sets of the cubic pattern stand in.
    const coord_t distance = coord_t(3. * this->spacing / SCALE_UNIT_MM() / double(params.density));
    const double a = double(direction.angle);
    Polylines lines = straight_line_sets(region, {a, a + pi / 3., a + 2. * pi / 3.}, distance, {});
    make_parallel_copies(lines, params, float(this->spacing));
    clip_and_link(std::move(lines), region, this->spacing, params, out, 0.);
}

void FillLightning::Filler::fill_region(const FillParams &params, unsigned, const FillDirection &, ExPolygon region,
                                        Polylines &out)
{
    const TreeLayer *trees = this->generator ? this->generator->trees_for_layer_id(this->layer_index) : nullptr;
    if (trees == nullptr)
        return;
    const coord_t line_overlap = coord_t((0.5 * this->spacing - this->overlap) / SCALE_UNIT_MM());
    Polylines lines = trees->convert_to_lines(to_polygons(region), line_overlap);
    if (lines.empty())
        return;
    if (params.multiline > 1) {
        // Side-by-side copies of a branch along the outline would leave it.
        make_parallel_copies(lines, params, float(this->spacing));
        lines = polylines_intersection(lines, region);
        if (lines.empty())
            return;
    }
    join_region_lines(std::move(lines), region, out, this->spacing, params);
}

} // namespace Lamvex
