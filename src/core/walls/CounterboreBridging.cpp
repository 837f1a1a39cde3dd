#include "core/walls/CounterboreBridging.hpp"

#include <algorithm>
#include <cmath>

#include <boost/log/trivial.hpp>

#include "core/clipping/ClipperUtils.hpp"
#include "core/walls/PerimeterGenerator.hpp"

namespace Lamvex {

namespace {

constexpr double pi = 3.14159265358979323846;
// Orientations within this of each other are one direction (radians, 1 degree).
constexpr double same_direction_tolerance = 0.017453292519943295;
constexpr double orientation_epsilon = 1e-4;
// Seam-closing growth of the supported area (scaled units).
constexpr float anchor_growth = 10.f;
// A walk over the surfaces visits each at most this many times (the list
// grows while it is walked), so that a degenerate input cannot loop for ever.
constexpr size_t counterbore_max_visits_per_surface = 16;

double orientation_of(const Point &a, const Point &b)
{
    double o = std::atan2(double(b.y - a.y), double(b.x - a.x));
    if (std::abs(o - pi) < orientation_epsilon)
        o = 0.;
    if (o < 0.)
        o += pi;
    return o;
}

// `a` is the later of the two orientations.
bool same_direction(double a, double b, double tolerance)
{
    const double d = a - b;
    return std::abs(d) < tolerance + orientation_epsilon || std::abs(d - pi) < tolerance + orientation_epsilon;
}

Point rotated(const Point &p, double c, double s)
{
    const double x = double(p.x), y = double(p.y);
    return Point(coord_t(std::llround(x * c - y * s)), coord_t(std::llround(x * s + y * c)));
}

void rotate_points(Points &pts, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    for (Point &p : pts)
        p = rotated(p, c, s);
}

void rotate_polygons(Polygons &polys, double angle)
{
    for (Polygon &p : polys)
        rotate_points(p.points, angle);
}

void rotate_expolygon(ExPolygon &ex, double angle)
{
    rotate_points(ex.contour.points, angle);
    for (Polygon &h : ex.holes)
        rotate_points(h.points, angle);
}

Polygons contours_of(const ExPolygons &regions)
{
    Polygons out;
    for (const ExPolygon &ex : regions)
        out.push_back(ex.contour);
    return out;
}

bool inside_any(const ExPolygons &regions, const Point &p)
{
    return std::any_of(regions.begin(), regions.end(), [&](const ExPolygon &ex) { return ex.contains(p, true); });
}

bool has_concave_vertex(const Polygon &polygon)
{
    const Points &pts = polygon.points;
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        const Point &a = pts[(i + n - 1) % n], &b = pts[i], &c = pts[(i + 1) % n];
        const double cross = double(b.x - a.x) * double(c.y - b.y) - double(b.y - a.y) * double(c.x - b.x);
        if (cross < 0.)
            return true;
    }
    return false;
}

} // namespace

Points collect_expolygon_points(const ExPolygon &piece)
{
    Points out = piece.contour.points;
    for (const Polygon &h : piece.holes)
        out.insert(out.end(), h.points.begin(), h.points.end());
    return out;
}

void make_bridge_strips(const ExPolygon &piece, Polygons &out, float spacing)
{
    const Points pts = collect_expolygon_points(piece);
    if (pts.empty())
        return;
    coord_t xmin = pts.front().x, xmax = xmin, ymin = pts.front().y, ymax = ymin;
    for (const Point &p : pts) {
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    const coord_t step = coord_t(spacing);
    if (step <= 0)
        return;
    std::vector<coord_t> cuts;
    for (coord_t x = xmin; float(x) < float(xmax) - float(coord_t(spacing * 0.5f)); x += step)
        cuts.push_back(x);
    cuts.push_back(xmax);
    const coord_t q = coord_t(spacing) / 4;
    const Polygons clip = to_polygons(piece);
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const coord_t a = cuts[i], b = cuts[i + 1];
        if (a == b)
            continue;
        const Polygon rect({{a + q, ymin}, {b - q, ymin}, {b - q, ymax}, {a + q, ymax}});
        for (Polygon &p : polygons_intersection(Polygons{rect}, clip))
            out.push_back(std::move(p));
    }
}

CounterboreBridgePlanner::CounterboreBridgePlanner(ExPolygon piece, const ExPolygons *supported, coord_t spacing_)
    : supported_area(supported), spacing(spacing_)
{
    region.push_back(std::move(piece));
    const Polygons grown = polygons_offset(region, float(spacing));
    Polylines lines;
    for (const Polygon &p : grown)
        if (!p.points.empty())
            lines.push_back(p.split_at_index(0));
    anchor_lines = polylines_intersection(lines, contours_of(*supported_area));
    anchor_area = expolygons_intersection(grown, polygons_offset(*supported_area, anchor_growth));
}

std::vector<double> CounterboreBridgePlanner::candidate_angles() const
{
    std::vector<double> angles;
    for (int k = 0; double(k) <= pi / angle_step; ++k)
        angles.push_back(double(k) * angle_step);
    for (const Polygon &ring : to_polygons(region)) {
        const Points &pts = ring.points;
        for (size_t i = 0; i < pts.size(); ++i)
            angles.push_back(orientation_of(pts[i], pts[(i + 1) % pts.size()]));
    }
    for (const Polyline &pl : anchor_lines)
        if (pl.points.size() >= 2 && pl.points.front() != pl.points.back())
            angles.push_back(orientation_of(pl.points.front(), pl.points.back()));
    std::sort(angles.begin(), angles.end());
    std::vector<double> out;
    for (double a : angles)
        if (out.empty() || !same_direction(a, out.back(), same_direction_tolerance))
            out.push_back(a);
    if (out.size() > 1 && same_direction(out.back(), out.front(), same_direction_tolerance))
        out.pop_back();
    return out;
}

bool CounterboreBridgePlanner::choose_direction(double angle)
{
    if (anchor_lines.empty() || anchor_area.empty())
        return false;
    struct Candidate
    {
        double angle;
        double total = 0.;
        double longest = 0.;
    };
    std::vector<Candidate> candidates;
    if (angle != 0.)
        candidates.push_back({angle});
    else
        for (double a : this->candidate_angles())
            candidates.push_back({a});
    const Polygons clip_area = polygons_offset(region, float(spacing) * 0.5f);
    bool found = false;
    for (Candidate &cand : candidates) {
        Polygons outlines = contours_of(anchor_area);
        rotate_polygons(outlines, -cand.angle);
        BoundingBox box;
        for (const Polygon &p : outlines)
            box.merge(p.points);
        if (!box.defined)
            continue;
        const double c = std::cos(cand.angle), s = std::sin(cand.angle);
        Lines lines;
        for (coord_t y = box.min.y; y <= box.max.y; y += spacing)
            lines.emplace_back(rotated(Point(box.min.x, y), c, s), rotated(Point(box.max.x, y), c, s));
        double total = 0., longest = 0.;
        for (const Line &l : lines_clip(ClipperLib::ctIntersection, lines, clip_area)) {
            if (!inside_any(anchor_area, l.a) || !inside_any(anchor_area, l.b))
                continue;
            const double len = l.length();
            total += len;
            longest = std::max(longest, len);
        }
        if (total != 0.) {
            cand.total = total;
            cand.longest = longest;
            found = true;
        }
    }
    if (!found)
        return false;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &l, const Candidate &r) { return l.total > r.total; });
    size_t pick = 0;
    for (size_t i = 1; i < candidates.size() && double(spacing) > candidates[pick].total - candidates[i].total; ++i)
        if (candidates[pick].longest > candidates[i].longest)
            pick = i;
    direction = candidates[pick].angle >= pi ? candidates[pick].angle - pi : candidates[pick].angle;
    return true;
}

void CounterboreBridgePlanner::generate_bridges(Polygons &out, double angle) const
{
    out.clear();
    const double theta = angle == -1. ? direction : angle;
    if (theta == -1.)
        return;
    const double rho = pi / 2. - theta;
    Polygons anchors = to_polygons(anchor_area);
    rotate_polygons(anchors, rho);
    const coord_t h = spacing;
    for (ExPolygon piece : region) {
        rotate_expolygon(piece, rho);
        for (const ExPolygon &grown : expolygons_offset(piece, float(spacing) * 0.5f)) {
            Polygons strips;
            make_bridge_strips(grown, strips, float(spacing));
            for (Polygon &strip : strips) {
                const Polygons hits = polygons_intersection(Polygons{strip}, anchors);
                if (hits.size() < 2)
                    continue;
                coord_t c_min = 0, e_max = 0;
                for (size_t i = 0; i < hits.size(); ++i) {
                    const coord_t cy = hits[i].bounding_box().center().y;
                    c_min = i == 0 ? cy : std::min(c_min, cy);
                    e_max = i == 0 ? cy : std::max(e_max, cy);
                }
                coord_t f = strip.points.front().x, g = f;
                for (const Point &p : strip.points) {
                    f = std::min(f, p.x);
                    g = std::max(g, p.x);
                }
                const coord_t mid = (f + g) / 2;
                for (Point &p : strip.points) {
                    p.y = std::clamp(p.y, c_min, e_max);
                    if (f - h / 4 - 1 < p.x && p.x < mid)
                        p.x = f - h / 4 - 1;
                    else if (mid < p.x && p.x < g + h / 4 + 1)
                        p.x = g + h / 4 + 1;
                }
                out.push_back(std::move(strip));
            }
        }
    }
    out = polygons_union(out, ClipperLib::pftNonZero);
    rotate_polygons(out, -rho);
}

void PerimeterGenerator::bridge_counterbore_holes(Surfaces &surfaces, coord_t a, coord_t b) const
{
    const CounterboreHoleBridgingOption mode = config->counterbore_hole_bridging.value;
    if (mode == chbNone || lower_layer_slices == nullptr || lower_layer_slices->empty())
        return;
    const double one_mm = 1. / SCALE_UNIT_MM();
    const bool support = object_config->enable_support.value;
    const size_t max_visits = counterbore_max_visits_per_surface * (surfaces.size() + 1);
    size_t visits = 0;
    for (std::ptrdiff_t e = 0; e < std::ptrdiff_t(surfaces.size()); ++e) {
        if (++visits > max_visits) {
            BOOST_LOG_TRIVIAL(warning) << "Counterbore bridging stopped on layer " << layer_id << " after "
                                       << max_visits << " surface visits";
            break;
        }
        const size_t idx = size_t(e);
        ExPolygons t{surfaces[idx].expolygon};
        const ExPolygons o = expolygons_difference(t, *lower_layer_slices, ApplySafetyOffset::Yes);
        ExPolygons v;
        ExPolygons m;
        if (!o.empty()) {
            v = expolygons_offset2(o, -float(a), float(a));
            if (!v.empty()) {
                m = expolygons_difference(t, o, ApplySafetyOffset::Yes);
                const ExPolygons anchors = m;
                Polygons w;
                for (const ExPolygon &q : v) {
                    CounterboreBridgePlanner planner(q, &anchors, a);
                    if (planner.choose_direction(config->bridge_angle.value * pi / 180.)) {
                        Polygons strips;
                        planner.generate_bridges(strips, -1.);
                        for (Polygon &p : polygons_union(strips, ClipperLib::pftNonZero))
                            w.push_back(std::move(p));
                    }
                }
                if (w.empty()) {
                    v.clear();
                } else if (mode == chbFilled) {
                    const Polygons cover =
                        polygons_union(to_polygons(t), polygons_offset(w, float(a / 2) + float(one_mm)));
                    ExPolygons kept;
                    for (const ExPolygon &q : v) {
                        const Polygons simplified = q.contour.simplify(double(a));
                        const Polygons grown = polygons_offset(q.contour, float(one_mm));
                        if (simplified.size() != 1 || grown.size() != 1 || has_concave_vertex(simplified.front()) ||
                            polygons_intersection(to_polygons(q), w).empty() ||
                            !expolygons_difference(grown, cover, ApplySafetyOffset::Yes).empty())
                            continue;
                        kept.push_back(q);
                    }
                    v = expolygons_intersection(t,
                                                expolygons_offset2(kept, -float(a / 2), float(a / 2) + float(one_mm)));
                    for (ExPolygon &s : v) {
                        s.holes.clear();
                        for (std::ptrdiff_t k = 0; k < std::ptrdiff_t(surfaces.size()); ++k) {
                            if (k == e)
                                continue;
                            const ExPolygon other = surfaces[size_t(k)].expolygon;
                            if (polygons_intersection(to_polygons(other), Polygons{s.contour}).empty())
                                continue;
                            const ExPolygons d = expolygons_offset2({other}, -float(one_mm + double(a)), float(a));
                            if (d.size() == 1) {
                                surfaces[size_t(k)].expolygon = d.front();
                            } else {
                                const Surface like = surfaces[size_t(k)];
                                for (const ExPolygon &piece : d)
                                    surfaces.emplace_back(like, piece);
                                surfaces.erase(surfaces.begin() + k);
                                if (k < e)
                                    --e;
                                --k;
                            }
                            for (const ExPolygon &piece : d) {
                                Polygon hole = piece.contour;
                                hole.make_clockwise();
                                s.holes.push_back(std::move(hole));
                            }
                        }
                    }
                } else if (mode == chbBridges) {
                    ExPolygons g;
                    for (const ExPolygon &piece : expolygons_union(w)) {
                        ExPolygon simple = piece;
                        simple.douglas_peucker(double(a));
                        g.push_back(std::move(simple));
                    }
                    g = expolygons_offset2(expolygons_union(g), -float(b), float(b));
                    ExPolygons solid;
                    for (const ExPolygon &piece : v)
                        solid.emplace_back(piece.contour);
                    ExPolygons f = expolygons_offset2(expolygons_difference(solid, g), -float(2 * b), float(2 * b));
                    ExPolygons u = expolygons_offset2(
                        expolygons_intersection(t, expolygons_difference(v, f), ApplySafetyOffset::Yes), -float(b / 4),
                        float(b / 4));
                    const ExPolygons keep = t;
                    if (!support)
                        t = expolygons_difference(t, v);
                    f = expolygons_difference(f, polygons_offset(u, float(b)));
                    double d = one_mm;
                    while (d > 1.5 * double(b)) {
                        f = expolygons_offset2(f, -float(b / 4), float(2.25 * double(b)), ClipperLib::jtSquare);
                        u = expolygons_difference(u, f);
                        u = expolygons_offset(u, float(b), ClipperLib::jtMiter, 6.);
                        f = expolygons_difference(f, polygons_offset(u, float(b)));
                        d -= double(b);
                    }
                    f = expolygons_offset(f, float(d + double(b)), ClipperLib::jtSquare);
                    u = expolygons_difference(u, f);
                    v = expolygons_intersection(expolygons_offset(u, float(d)), keep);
                } else {
                    v.clear();
                }
            }
        }
        Surface &surface = surfaces[size_t(e)];
        if (!v.empty()) {
            if (support) {
                const float inset =
                    -float(a / 2) - float(a) * float(std::max(config->wall_loops.value, 1) - 1) - float(b / 2);
                for (ExPolygon &piece : expolygons_offset(v, inset))
                    fill_surfaces->emplace_back(SurfaceKind::Internal, std::move(piece));
            } else {
                for (const ExPolygon &piece : v)
                    fill_surfaces->emplace_back(SurfaceKind::Internal, piece);
                t = expolygons_difference(t, v, ApplySafetyOffset::Yes);
                ExPolygons rest;
                for (ExPolygon &piece : t) {
                    if (polygons_intersection(to_polygons(piece), to_polygons(m)).empty())
                        fill_surfaces->emplace_back(SurfaceKind::Internal, std::move(piece));
                    else
                        rest.push_back(std::move(piece));
                }
                t = std::move(rest);
            }
        }
        if (t.empty()) {
            surfaces.erase(surfaces.begin() + e);
            --e;
            continue;
        }
        const Surface like = surface;
        surface.expolygon = t.front();
        for (size_t i = 1; i < t.size(); ++i)
            surfaces.emplace_back(like, t[i]);
    }
}

} // namespace Lamvex
