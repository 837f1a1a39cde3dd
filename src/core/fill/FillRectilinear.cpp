#include "core/fill/FillRectilinear.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/clipping/ClipperUtils.hpp"
#include "core/fill/ConnectAlongBoundary.hpp"
#include "core/geometry/ShortestPath.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"

namespace Lamvex {

namespace {

// Scan lines one fill may cut; more means a region absurdly large for its spacing.
constexpr size_t max_scan_lines = size_t(1) << 17;
// Chords shorter than this (scaled units) carry no line.
constexpr coord_t min_chord_length = 100;
// Longest contour link (in line spacings) of the monotonic order when no limit is set.
constexpr double monotonic_link_spacings = 3.;
// Polygons below this share of a squared line spacing are dropped as slivers.
constexpr double min_region_area_ratio = 0.01;
// Stars shift their third line set by this share of the group distance.
constexpr double stars_shift_factor = 1.5;

struct Crossing
{
    coord_t y;
    size_t contour;
    size_t edge;
};

struct Chord
{
    ScanChord c;
    Crossing lo, hi;
};

coord_t floor_div(coord_t a, coord_t b)
{
    coord_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// y of the edge p1-p2 at x, rounded to the nearest unit.
coord_t crossing_y(const Point &p1, const Point &p2, coord_t x)
{
    const int128_t num = int128_t(x - p1.x) * int128_t(p2.y - p1.y);
    const int128_t den = int128_t(p2.x - p1.x);
    int128_t q = num / den, r = num % den;
    // Round half away from zero.
    const int128_t ar = r < 0 ? -r : r, ad = den < 0 ? -den : den;
    if (2 * ar >= ad)
        q += ((num < 0) != (den < 0)) ? -1 : 1;
    return p1.y + coord_t(q);
}

std::vector<std::vector<Chord>> cut_chords(const Polygons &polygons, coord_t x0, coord_t step, size_t count)
{
    if (step <= 0)
        throw InvalidArgument("Cutting a region by scan lines failed: the line spacing is not positive");
    if (count > max_scan_lines)
        throw InfillFailedException("Infill failed: the region needs too many scan lines");
    std::vector<std::vector<Crossing>> lines(count);
    for (size_t k = 0; k < polygons.size(); ++k) {
        const Points &pts = polygons[k].points;
        if (pts.size() < 2)
            continue;
        for (size_t e = 0; e < pts.size(); ++e) {
            const Point &p1 = pts[e], &p2 = pts[(e + 1) % pts.size()];
            if (p1.x == p2.x)
                continue;
            const coord_t l = std::min(p1.x, p2.x), r = std::max(p1.x, p2.x);
            // Lines with l <= x < r.
            coord_t il = l <= x0 ? 0 : (l - x0 + step - 1) / step;
            if (r <= x0)
                continue;
            coord_t ir = (r - 1 - x0) / step;
            if (il < 0)
                il = 0;
            if (ir >= coord_t(count))
                ir = coord_t(count) - 1;
            for (coord_t i = il; i <= ir; ++i) {
                const coord_t x = x0 + i * step;
                lines[size_t(i)].push_back({crossing_y(p1, p2, x), k, e});
            }
        }
    }
    std::vector<std::vector<Chord>> out(count);
    for (size_t i = 0; i < count; ++i) {
        std::vector<Crossing> &c = lines[i];
        if (c.size() % 2 != 0)
            throw InfillFailedException("Infill failed");
        std::sort(c.begin(), c.end(), [](const Crossing &a, const Crossing &b) {
            return std::tie(a.y, a.contour, a.edge) < std::tie(b.y, b.contour, b.edge);
        });
        const coord_t x = x0 + coord_t(i) * step;
        for (size_t j = 0; j + 1 < c.size(); j += 2)
            if (c[j + 1].y - c[j].y >= min_chord_length)
                out[i].push_back({{x, c[j].y, c[j + 1].y}, c[j], c[j + 1]});
    }
    return out;
}

// The contour path from a point on edge ea to a point on edge eb of `poly`
// (edge e runs from point e to point e + 1), the shorter way round; empty when
// longer than max_len. The result ends with `to`.
Points contour_link(const Polygon &poly, size_t ea, const Point &from, size_t eb, const Point &to, double max_len)
{
    const Points &p = poly.points;
    const size_t n = p.size();
    const auto walk = [&](bool forward, double &len) {
        Points out;
        len = 0.;
        Point last = from;
        const double along_a = dot(from - p[ea], p[(ea + 1) % n] - p[ea]);
        const double along_b = dot(to - p[ea], p[(ea + 1) % n] - p[ea]);
        if (ea == eb && (forward ? along_a <= along_b : along_a >= along_b)) {
            len = from.distance_to(to);
            out.push_back(to);
            return out;
        }
        size_t i = forward ? (ea + 1) % n : ea;
        for (size_t steps = 0; steps <= n; ++steps) {
            len += last.distance_to(p[i]);
            if (len > max_len)
                return Points();
            out.push_back(p[i]);
            last = p[i];
            if (i == (forward ? eb : (eb + 1) % n))
                break;
            i = forward ? (i + 1) % n : (i + n - 1) % n;
        }
        len += last.distance_to(to);
        if (len > max_len)
            return Points();
        out.push_back(to);
        return out;
    };
    double lf = 0., lb = 0.;
    Points f = walk(true, lf), b = walk(false, lb);
    if (f.empty())
        return b;
    if (b.empty())
        return f;
    return lb < lf ? b : f;
}

Point snap_down_to_grid(const Point &p, coord_t step, const Point &base)
{
    return Point(base.x + floor_div(p.x - base.x, step) * step, base.y + floor_div(p.y - base.y, step) * step);
}

void finish_new_lines(Polylines &out, size_t first_new, float angle, const FillParams &params)
{
    for (size_t i = first_new; i < out.size(); ++i) {
        Polyline &pl = out[i];
        if (angle != 0.f)
            pl.rotate(double(angle));
        pl.remove_duplicate_points();
        if (params.mirror_lines)
            pl.mirror_x(params.mirror_axis_x);
    }
    out.erase(std::remove_if(out.begin() + std::ptrdiff_t(first_new), out.end(),
                             [](const Polyline &pl) { return pl.points.size() < 2; }),
              out.end());
}

} // namespace

ScanChords cut_by_scan_lines(const Polygons &polygons, coord_t x0, coord_t step, size_t count)
{
    ScanChords out;
    for (const std::vector<Chord> &line : cut_chords(polygons, x0, step, count)) {
        out.emplace_back();
        for (const Chord &c : line)
            out.back().push_back(c.c);
    }
    return out;
}

std::vector<std::pair<size_t, size_t>> monotonic_chord_order(const ScanChords &chords)
{
    // Left neighbours: chords of the previous line overlapping in y. Counted per chord.
    std::vector<std::vector<size_t>> pending(chords.size());
    for (size_t i = 0; i < chords.size(); ++i) {
        pending[i].assign(chords[i].size(), 0);
        if (i == 0)
            continue;
        for (size_t j = 0; j < chords[i].size(); ++j)
            for (const ScanChord &l : chords[i - 1])
                if (l.y0 <= chords[i][j].y1 && l.y1 >= chords[i][j].y0)
                    ++pending[i][j];
    }
    std::vector<std::vector<bool>> done(chords.size());
    size_t total = 0;
    for (size_t i = 0; i < chords.size(); ++i) {
        done[i].assign(chords[i].size(), false);
        total += chords[i].size();
    }
    std::vector<std::pair<size_t, size_t>> order;
    order.reserve(total);
    const auto print = [&](size_t i, size_t j) {
        done[i][j] = true;
        order.emplace_back(i, j);
        if (i + 1 < chords.size())
            for (size_t k = 0; k < chords[i + 1].size(); ++k)
                if (chords[i][j].y0 <= chords[i + 1][k].y1 && chords[i][j].y1 >= chords[i + 1][k].y0)
                    --pending[i + 1][k];
    };
    size_t first_line = 0;
    while (order.size() < total) {
        // The leftmost chord not printed yet has all its left neighbours printed.
        while (first_line < chords.size() &&
               std::all_of(done[first_line].begin(), done[first_line].end(), [](bool b) { return b; }))
            ++first_line;
        size_t i = first_line;
        size_t j = size_t(std::find(done[i].begin(), done[i].end(), false) - done[i].begin());
        print(i, j);
        // Zig-zag to the right while the next chord is free to go.
        for (;;) {
            if (i + 1 >= chords.size())
                break;
            size_t next = chords[i + 1].size();
            for (size_t k = 0; k < chords[i + 1].size(); ++k)
                if (!done[i + 1][k] && pending[i + 1][k] == 0 && chords[i][j].y0 <= chords[i + 1][k].y1 &&
                    chords[i][j].y1 >= chords[i + 1][k].y0) {
                    next = k;
                    break;
                }
            if (next == chords[i + 1].size())
                break;
            ++i;
            j = next;
            print(i, j);
        }
    }
    return order;
}

Polylines FillRectilinear::run_lines(const Surface *surface, const FillParams &params, const char *failure_text)
{
    Polylines out;
    if (!this->params_usable(params))
        return out;
    if (!this->fill_surface_by_lines(surface, params, 0.f, 0.f, out))
        BOOST_LOG_TRIVIAL(error) << failure_text;
    return out;
}

Polylines FillRectilinear::run_multilines(const Surface *surface, const FillParams &params,
                                          const std::vector<LineSet> &sets, const char *failure_text)
{
    Polylines out;
    if (!this->params_usable(params))
        return out;
    if (!this->fill_surface_by_multilines(surface, params, sets, out))
        BOOST_LOG_TRIVIAL(error) << failure_text;
    return out;
}

Polylines FillRectilinear::fill_surface(const Surface *surface, const FillParams &params)
{
    if (params.density > fill_solid_density || params.multiline == 1 || params.pattern == ipZigZag ||
        params.pattern == ipCrossZag || params.pattern == ipLockedZag)
        return this->run_lines(surface, params, "Filling a rectilinear region failed (single lines)");
    return this->run_multilines(surface, params, {LineSet{}}, "Filling a rectilinear region failed (multiple lines)");
}

bool FillRectilinear::fill_surface_by_lines(const Surface *surface, const FillParams &params, float angle_base,
                                            float pattern_shift, Polylines &out)
{
    const size_t first_new = out.size();
    const FillDirection dir = this->layout_direction(surface);
    float ang = dir.angle;
    if (params.quarter_turn)
        ang += fill_quarter_turn;
    ang += angle_base;
    coord_t ls = coord_t((this->spacing / SCALE_UNIT_MM()) / double(params.density));
    if (ls <= 0)
        return true;
    ExPolygon src = surface->expolygon;
    if (ang != 0.f)
        src.rotate(-double(ang));
    Polygons inner =
        polygons_offset(src, float((this->overlap - 0.5 * this->spacing) / SCALE_UNIT_MM()), ClipperLib::jtMiter, 3.);
    const double half_spacing = 0.5 * this->spacing / SCALE_UNIT_MM();
    inner.erase(std::remove_if(inner.begin(), inner.end(),
                               [&](const Polygon &p) {
                                   return std::abs(p.area()) < min_region_area_ratio * half_spacing * half_spacing ||
                                          p.points.size() < 3;
                               }),
                inner.end());
    if (inner.empty())
        return true;
    const BoundingBox src_box = src.contour.bounding_box();
    BoundingBox box = src_box;
    if (this->is_zig_zag() && this->bounding_box.defined) {
        // The object's grid, reaching over the region wherever the caller placed it.
        box = rotation_cover_box(*this);
        box.merge(src_box);
    }
    const bool solid = params.density > fill_solid_density;
    bool centred = solid;
    if (params.even_lines && params.even_lines_max_spacing > 0.f) {
        box = bounding_box_of(inner);
        const coord_t e = 20000, f = box.max.x - box.min.x - 2 * e;
        if (f < ls) {
            box.min.x = (box.min.x + box.max.x) / 2 - (ls + 100) / 2;
            box.max.x = box.min.x + ls - 1;
        } else {
            ls = f / std::max<coord_t>(f / ls, 1);
            const coord_t m = coord_t(double(params.even_lines_max_spacing) / SCALE_UNIT_MM());
            if (m > 0 && m < ls)
                ls = f / std::max<coord_t>((m + f - 1) / m, 1);
            const coord_t h = (ls + 100) / 2;
            box.min.x += e - h;
            box.max.x += h - e;
        }
        centred = false;
    } else if (solid && !params.keep_spacing) {
        ls = Fill::fit_spacing_to_width(src_box.max.x - src_box.min.x, ls);
        this->spacing = double(ls) * SCALE_UNIT_MM();
    } else {
        Point ref = dir.center;
        ref.rotate(-double(ang));
        coord_t s = coord_t(double(pattern_shift) / SCALE_UNIT_MM()) % ls;
        if (s < 0)
            s += ls;
        ref.x -= s;
        box.merge(snap_down_to_grid(box.min, ls, ref));
    }
    if (ls <= 0)
        return true;
    size_t count = size_t(std::max<coord_t>((box.max.x - box.min.x - 1 + ls) / ls, 0));
    coord_t x0 = box.min.x + (centred ? (ls + 100) / 2 : 0);
    if (params.zag_shift != 0.f) {
        int32_t k = int32_t(params.zag_shift / float(ls));
        if (k % 2 != 0) {
            ++count;
            --k;
        }
        x0 = coord_t(float(x0) + (params.zag_shift - float(coord_t(k) * ls)));
    }
    const std::vector<std::vector<Chord>> chords = cut_chords(inner, x0, ls, count);

    const double anchor_max = double(params.anchor_length_max) / SCALE_UNIT_MM();
    if (params.monotonic) {
        ScanChords plain(chords.size());
        for (size_t i = 0; i < chords.size(); ++i)
            for (const Chord &c : chords[i])
                plain[i].push_back(c.c);
        double max_link =
            this->link_length_limit > 0 ? double(this->link_length_limit) : monotonic_link_spacings * double(ls);
        if (params.anchor_length_max < fill_min_connect_anchor_mm)
            max_link = 0.;
        max_link = std::min(max_link, anchor_max);
        bool have_prev = false;
        size_t pi = 0, pj = 0;
        bool prev_up = false;
        for (const auto &[i, j] : monotonic_chord_order(plain)) {
            const Chord &c = chords[i][j];
            bool linked = false;
            bool up = true;
            if (have_prev && i == pi + 1 && max_link > 0.) {
                const Chord &p = chords[pi][pj];
                const Crossing &end = prev_up ? p.hi : p.lo;
                const Crossing &start = prev_up ? c.hi : c.lo;
                const Point e(p.c.x, end.y), s(c.c.x, start.y);
                if (end.contour == start.contour) {
                    Points link = contour_link(inner[end.contour], end.edge, e, start.edge, s, max_link);
                    if (!link.empty()) {
                        Polyline &pl = out.back();
                        pl.points.insert(pl.points.end(), link.begin(), link.end());
                        up = !prev_up;
                        pl.points.emplace_back(c.c.x, up ? c.c.y1 : c.c.y0);
                        linked = true;
                    }
                }
            }
            if (!linked) {
                up = !have_prev || i % 2 == 0;
                out.emplace_back();
                out.back().points = {Point(c.c.x, up ? c.c.y0 : c.c.y1), Point(c.c.x, up ? c.c.y1 : c.c.y0)};
            }
            have_prev = true;
            pi = i;
            pj = j;
            prev_up = up;
        }
    } else {
        Polylines lines;
        for (size_t i = 0; i < chords.size(); ++i)
            for (const Chord &c : chords[i]) {
                const bool up = i % 2 == 0;
                lines.emplace_back(Point(c.c.x, up ? c.c.y0 : c.c.y1), Point(c.c.x, up ? c.c.y1 : c.c.y0));
            }
        if (params.anchor_length_max >= fill_min_connect_anchor_mm) {
            connect_lines_along_boundary(std::move(lines), inner, bounding_box_of(inner), out, this->spacing, params);
        } else {
            if (lines.size() >= 2)
                lines = chain_lines(std::move(lines));
            for (Polyline &l : lines)
                out.push_back(std::move(l));
        }
    }
    finish_new_lines(out, first_new, ang, params);
    return true;
}

bool FillRectilinear::fill_surface_by_multilines(const Surface *surface, FillParams params,
                                                 const std::vector<LineSet> &sets, Polylines &out)
{
    if (sets.empty())
        return true;
    params.density = float(double(params.density) / double(sets.size()));
    const int m = std::max(params.multiline, 1);
    Polygons boundary = polygons_offset(
        surface->expolygon, float((this->overlap - 0.5 * this->spacing) / SCALE_UNIT_MM()), ClipperLib::jtMiter, 3.);
    boundary.erase(std::remove_if(boundary.begin(), boundary.end(), [](const Polygon &p) { return p.size() < 3; }),
                   boundary.end());
    if (boundary.empty())
        return true;
    const coord_t ls = coord_t(this->spacing / SCALE_UNIT_MM());
    const coord_t g = coord_t(double(m) * (this->spacing / SCALE_UNIT_MM()) / double(params.density));
    if (ls <= 0 || g <= 0)
        return true;
    const FillDirection dir = this->layout_direction(surface);
    Polylines lines;
    for (const LineSet &set : sets) {
        const float a = dir.angle + set.angle;
        Polygons rotated = boundary;
        if (a != 0.f)
            for (Polygon &p : rotated)
                p.rotate(-double(a));
        const BoundingBox box = bounding_box_of(rotated);
        for (int i = 0; i < m; ++i) {
            const coord_t off = coord_t((float(i) - float(m - 1) * 0.5f) * float(ls));
            const coord_t shift = off + coord_t(double(set.shift) / SCALE_UNIT_MM());
            Point ref = dir.center;
            ref.rotate(-double(a));
            ref.x += shift % g;
            const coord_t x0 = snap_down_to_grid(box.min, g, ref).x;
            const size_t count = size_t((box.max.x - x0) / g + 1);
            for (const std::vector<Chord> &line : cut_chords(rotated, x0, g, count))
                for (const Chord &c : line) {
                    Polyline pl(Point(c.c.x, c.c.y0), Point(c.c.x, c.c.y1));
                    if (a != 0.f)
                        pl.rotate(double(a));
                    lines.push_back(std::move(pl));
                }
        }
    }
    if ((params.pattern == ipLateralHoneycomb || params.pattern == ipLateralLattice) && m > 1) {
        // Sets that coincide at this height would print one line twice.
        const double threshold = 0.75 * double(ls);
        Polylines kept;
        std::vector<Point> mids;
        for (Polyline &l : lines) {
            const Point mid((l.points.front().x + l.points.back().x) / 2, (l.points.front().y + l.points.back().y) / 2);
            if (std::any_of(mids.begin(), mids.end(), [&](const Point &q) { return q.distance_to(mid) < threshold; }))
                continue;
            mids.push_back(mid);
            kept.push_back(std::move(l));
        }
        lines = std::move(kept);
    }
    if (lines.empty())
        return true;
    if (params.anchor_length_max < fill_min_connect_anchor_mm) {
        if (lines.size() >= 2)
            lines = chain_lines(std::move(lines));
        for (Polyline &l : lines)
            out.push_back(std::move(l));
    } else {
        connect_lines_along_boundary(std::move(lines), boundary, surface->expolygon.contour.bounding_box(), out,
                                     this->spacing, params);
    }
    return true;
}

Polylines FillMonotonic::fill_surface(const Surface *surface, const FillParams &params)
{
    FillParams p = params;
    p.monotonic = true;
    return this->run_lines(surface, p, "Filling a monotonic region failed");
}

Polylines FillMonotonicLines::fill_surface(const Surface *surface, const FillParams &params)
{
    FillParams p = params;
    p.monotonic = true;
    p.anchor_length_max = 0.f;
    return this->run_lines(surface, p, "Filling a monotonic-lines region failed");
}

Polylines FillGrid::fill_surface(const Surface *surface, const FillParams &params)
{
    Polylines out =
        this->run_multilines(surface, params, {{0.f, 0.f}, {fill_quarter_turn, 0.f}}, "Filling a grid region failed");
    if (this->layer_index != fill_layer_unset && (this->layer_index & 1) != 0)
        for (Polyline &pl : out)
            pl.reverse();
    return out;
}

Polylines FillTriangles::fill_surface(const Surface *surface, const FillParams &params)
{
    return this->run_multilines(surface, params, {{0.f, 0.f}, {1.0471976f, 0.f}, {2.0943952f, 0.f}},
                                "Filling a triangles region failed");
}

Polylines FillStars::fill_surface(const Surface *surface, const FillParams &params)
{
    if (!this->params_usable(params))
        return {};
    const float t = float(double(params.multiline) * (this->spacing * stars_shift_factor) / double(params.density));
    return this->run_multilines(surface, params, {{0.f, 0.f}, {1.0471976f, 0.f}, {2.0943952f, t}},
                                "Filling a tri-hexagon region failed");
}

Polylines FillCubic::fill_surface(const Surface *surface, const FillParams &params)
{
    const float c = float(std::sqrt(0.5) * this->z);
    return this->run_multilines(surface, params, {{0.f, c}, {1.0471976f, -c}, {2.0943952f, c}},
                                "Filling a cubic region failed");
}

Polylines FillQuarterCubic::fill_surface(const Surface *surface, const FillParams &params)
{
    if (!this->params_usable(params))
        return {};
    const coord_t sp = coord_t(this->spacing / SCALE_UNIT_MM());
    const coord_t period = 4 * coord_t(double(sp) / double(params.density));
    if (period <= 0)
        return {};
    const coord_t zs = coord_t(this->z / SCALE_UNIT_MM()), hw = sp / 2, hp = period / 2;
    const auto shift = [&](double f) {
        const coord_t r = coord_t((2. * f * double(period) + double(zs)) * 0.7071067690849304) % period;
        coord_t s = std::min(r, period - r);
        s = std::min(s, hp - hw);
        s = std::max(s, hw);
        return float(double(s) * SCALE_UNIT_MM());
    };
    const float q0 = shift(0.), q1 = shift(0.5);
    return this->run_multilines(surface, params,
                                {{0.f, q0}, {0.f, -q0}, {fill_quarter_turn, q1}, {fill_quarter_turn, -q1}},
                                "Filling a quarter-cubic region failed");
}

Polylines FillLateralLattice::fill_surface(const Surface *surface, const FillParams &params)
{
    const double pi = 3.141592653589793;
    const float l1 = float(std::tan(params.lattice_angle_1 * pi / 180.) * this->z);
    const float l2 = float(std::tan(params.lattice_angle_2 * pi / 180.) * this->z);
    Polylines out = this->run_multilines(surface, params, {{fill_quarter_turn, l1}, {fill_quarter_turn, l2}},
                                         "Filling a lateral-lattice region failed");
    if (this->layer_index != fill_layer_unset && (this->layer_index & 1) != 0)
        for (Polyline &pl : out)
            pl.reverse();
    return out;
}

Polylines FillLateralHoneycomb::fill_surface(const Surface *surface, const FillParams &params)
{
    if (!this->params_usable(params))
        return {};
    const float c = float(this->spacing) * 0.6666667f * float(params.multiline) / params.density;
    const float tan_a = std::tan(params.overhang_angle * 0.017453292f);
    if (!(c > 0.f) || !(tan_a > 0.f) || !std::isfinite(tan_a))
        return {};
    const float e = (float(this->z) * 3.f) / ((c * 3.f) / tan_a);
    const int32_t k = int32_t(e);
    const int32_t phase = (k + 1) % 3, g = (k + 1) / 3;
    const float h = (g % 2 != 0) ? c : 0.f;
    FillParams p = params;
    std::vector<LineSet> sets;
    if (phase != 0) {
        p.density = float(double(params.density) * 0.75);
        sets = {{fill_quarter_turn, h}};
    } else {
        p.density = float(double(params.density) * 1.5);
        const float d = (1.f - (e - float(k))) * c;
        sets = {{fill_quarter_turn, h - d}, {fill_quarter_turn, h + d}};
    }
    Polylines out = this->run_multilines(surface, p, sets, "Filling a lateral-honeycomb region failed");
    if (this->layer_index != fill_layer_unset && (this->layer_index & 1) != 0)
        for (Polyline &pl : out)
            pl.reverse();
    return out;
}

Polylines FillSupportBase::fill_surface(const Surface *surface, const FillParams &params)
{
    // One set of lines at the fill angle, joined along the boundary.
    return this->run_multilines(surface, params, {LineSet{}}, "Filling a support base region failed");
}

} // namespace Lamvex
