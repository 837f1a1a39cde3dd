#include "core/slicing/VariableWidthExtrusion.hpp"

#include <algorithm>
#include <cmath>

#include "core/geometry/ShortestPath.hpp"

namespace Lamvex {

namespace {

// Gap-fill loops closer than this (mm) in box, and this (mm) in length, count as one.
constexpr double coincide_box_mm = 0.05;
constexpr double coincide_length_mm = 0.2;

bool is_closed(const Points &p) { return p.size() >= 2 && p.front() == p.back(); }

ExtrusionPath path_with_width(ExtrusionKind role, const Flow &flow, double scaled_width)
{
    const Flow f = variable_width_flow(flow, scaled_width);
    return ExtrusionPath(role, f.mm3_per_mm(), f.width(), f.height());
}

// Replaces segment i by equal sub-segments whose width steps stay within the tolerance.
void subdivide_segment(ThickSegments &segs, size_t i, float tolerance)
{
    const ThickSegment s = segs[i];
    const double len = s.length();
    const size_t m = size_t(std::ceil(std::abs(s.width_a - s.width_b) / double(tolerance)));
    if (m < 2 || len <= 0.)
        return;
    ThickSegments parts;
    parts.reserve(m);
    Point prev = s.a;
    double wprev = s.width_a;
    const double ux = double(s.b.x - s.a.x) / len, uy = double(s.b.y - s.a.y) / len;
    for (size_t j = 1; j <= m; ++j) {
        Point p = s.b;
        double w = s.width_b;
        if (j < m) {
            const double d = double(j) * len / double(m);
            p = Point(coord_t(double(s.a.x) + ux * d), coord_t(double(s.a.y) + uy * d));
            w = s.width_a + (s.width_b - s.width_a) * d / len;
        }
        parts.emplace_back(prev, p, wprev, w);
        prev = p;
        wprev = w;
    }
    segs.erase(segs.begin() + std::ptrdiff_t(i));
    segs.insert(segs.begin() + std::ptrdiff_t(i), parts.begin(), parts.end());
}

} // namespace

Flow variable_width_flow(const Flow &flow, double scaled_width)
{
    const float w = float(scaled_width) * float(SCALE_UNIT_MM()) + flow.height() * flow_round_end_loss_f;
    return flow.with_width(w);
}

double point_list_length(const Points &points)
{
    double len = 0.;
    for (size_t i = 1; i < points.size(); ++i)
        len += points[i - 1].distance_to(points[i]);
    return len;
}

bool point_rings_match(const Points &a, const Points &b, coord_t tolerance, bool reversed)
{
    if (a.empty() || a.size() != b.size())
        return false;
    const size_t n = a.size();
    const double d2 = double(tolerance) * double(tolerance);
    for (size_t s = 0; s < n; ++s) {
        bool ok = true;
        for (size_t k = 0; k < n && ok; ++k) {
            const size_t j = reversed ? (s + n - k % n) % n : (s + k) % n;
            ok = a[k].squared_distance_to(b[j]) <= d2;
        }
        if (ok)
            return true;
    }
    return false;
}

bool gap_loops_coincide(const ThickPolyline &candidate, const ThickPolyline &kept)
{
    if (!is_closed(candidate.points) || !is_closed(kept.points))
        return false;
    Points a = candidate.points, b = kept.points;
    a.pop_back();
    b.pop_back();
    if (a.size() < 3 || a.size() != b.size())
        return false;
    const BoundingBox ba(a), bb(b);
    if (!(ba.min.x < ba.max.x && ba.min.y < ba.max.y && bb.min.x < bb.max.x && bb.min.y < bb.max.y))
        return false;
    const double tol = coincide_box_mm / SCALE_UNIT_MM();
    if (std::abs(double(ba.min.x - bb.min.x)) > tol || std::abs(double(ba.min.y - bb.min.y)) > tol ||
        std::abs(double(ba.max.x - bb.max.x)) > tol || std::abs(double(ba.max.y - bb.max.y)) > tol)
        return false;
    const double la = point_list_length(a), lb = point_list_length(b);
    if (std::abs(la - lb) > coincide_length_mm / SCALE_UNIT_MM())
        return false;
    const auto shoelace = [](const Points &p) {
        double s = 0.;
        for (size_t i = 0; i < p.size(); ++i) {
            const Point &q = p[i], &r = p[(i + p.size() - 1) % p.size()];
            s += double(q.y - r.y) * double(q.x + r.x);
        }
        return std::abs(s);
    };
    if (std::abs(shoelace(a) - shoelace(b)) > tol * std::max(la, lb))
        return false;
    const coord_t t = coord_t(tol);
    return point_rings_match(a, b, t, false) || point_rings_match(a, b, t, true);
}

ExtrusionPaths closed_gap_loop_as_single_path(const ThickPolyline &polyline, ExtrusionKind role, const Flow &flow)
{
    ExtrusionPaths out;
    if (!is_closed(polyline.points))
        return out;
    double len = 0., integral = 0.;
    for (const ThickSegment &s : polyline.thick_segments()) {
        const double l = s.length();
        if (l < variable_width_min_segment)
            continue;
        len += l;
        integral += l * (s.width_a + s.width_b) * 0.5;
    }
    if (len <= variable_width_min_segment)
        return out;
    ExtrusionPath path = path_with_width(role, flow, integral / len);
    path.polyline.points = polyline.points;
    out.push_back(std::move(path));
    return out;
}

ExtrusionPaths split_thick_polyline_by_width(const ThickPolyline &polyline, ExtrusionKind role, const Flow &flow,
                                             float tolerance)
{
    ExtrusionPaths out;
    ThickSegments segs = polyline.thick_segments();
    if (segs.empty())
        return out;
    const auto emit = [&](size_t r, size_t end, bool last) {
        ExtrusionPath path(role);
        Points &pts = path.polyline.points;
        double len = 0., integral = 0.;
        for (size_t k = r; k < end; ++k) {
            if (pts.empty() || pts.back() != segs[k].a)
                pts.push_back(segs[k].a);
            const double l = segs[k].length();
            len += l;
            integral += l * (last ? segs[k].width_a : (segs[k].width_a + segs[k].width_b) * 0.5);
        }
        const Point &tail = last ? segs[end - 1].b : segs[end].a;
        if (pts.empty() || pts.back() != tail)
            pts.push_back(tail);
        if (len > variable_width_min_segment) {
            const Flow f = variable_width_flow(flow, integral / len);
            path.mm3_per_mm = f.mm3_per_mm();
            path.width = f.width();
            path.height = f.height();
            out.push_back(std::move(path));
        }
    };
    size_t r = 0;
    double lo = segs[0].width_a, hi = segs[0].width_a;
    for (size_t i = 0; i < segs.size(); ++i) {
        if (segs[i].length() < variable_width_min_segment)
            continue;
        const double delta = std::max(std::abs(hi - segs[i].width_b), std::abs(lo - segs[i].width_b));
        if (delta <= double(tolerance)) {
            lo = std::min({lo, segs[i].width_a, segs[i].width_b});
            hi = std::max({hi, segs[i].width_a, segs[i].width_b});
            continue;
        }
        if (r != i)
            emit(r, i, false);
        r = i;
        lo = hi = segs[i].width_a;
        if (std::abs(segs[i].width_a - segs[i].width_b) > double(tolerance)) {
            const size_t before = segs.size();
            subdivide_segment(segs, i, tolerance);
            if (segs.size() != before) {
                --i; // process the first sub-segment at this position again
                continue;
            }
        }
    }
    if (r < segs.size())
        emit(r, segs.size(), true);
    return out;
}

void build_variable_width_entities(const ThickPolylines &polylines, ExtrusionKind role, const Flow &flow,
                                   ExtrusionEntitiesPtr &out)
{
    ThickPolylines kept;
    const ThickPolylines *input = &polylines;
    if (role == ExtrusionKind::GapInfill && polylines.size() >= 2) {
        for (const ThickPolyline &p : polylines) {
            const bool dup =
                std::any_of(kept.begin(), kept.end(), [&](const ThickPolyline &k) { return gap_loops_coincide(p, k); });
            if (!dup)
                kept.push_back(p);
        }
        input = &kept;
    }
    for (const ThickPolyline &p : *input) {
        ExtrusionPaths paths;
        if (role == ExtrusionKind::GapInfill && is_closed(p.points))
            paths = closed_gap_loop_as_single_path(p, role, flow);
        if (paths.empty())
            paths = split_thick_polyline_by_width(p, role, flow, float(variable_width_tolerance_mm / SCALE_UNIT_MM()));
        if (paths.empty())
            continue;
        if (paths.front().polyline.points.front() == paths.back().polyline.points.back()) {
            out.push_back(new ExtrusionLoop(std::move(paths)));
        } else {
            for (ExtrusionPath &path : paths)
                out.push_back(new ExtrusionPath(std::move(path)));
        }
    }
}

ExtrusionMultiPath multipath_from_thick_polyline(const ThickPolyline &polyline, ExtrusionKind role, const Flow &flow,
                                                 float tolerance, float merge_tolerance)
{
    ExtrusionMultiPath multi;
    ExtrusionPath current(role);
    ThickSegments segs = polyline.thick_segments();
    for (size_t i = 0; i < segs.size(); ++i) {
        ThickSegment &s = segs[i];
        if (s.length() < variable_width_min_segment) {
            if (!current.polyline.points.empty())
                current.polyline.points.back() = s.b;
            else if (i + 1 < segs.size())
                segs[i + 1].a = s.a;
            else if (!multi.paths.empty())
                multi.paths.back().polyline.points.back() = s.b;
            continue;
        }
        if (std::abs(s.width_a - s.width_b) > double(tolerance)) {
            const size_t before = segs.size();
            subdivide_segment(segs, i, tolerance);
            if (segs.size() != before) {
                --i;
                continue;
            }
        }
        const ThickSegment seg = segs[i];
        const Flow f = (role == ExtrusionKind::OverhangWall && flow.bridge())
                           ? flow
                           : variable_width_flow(flow, std::max(seg.width_a, seg.width_b));
        if (current.polyline.points.empty()) {
            current.mm3_per_mm = f.mm3_per_mm();
            current.width = f.width();
            current.height = f.height();
            current.polyline.points = {seg.a, seg.b};
        } else if (double(merge_tolerance) >= std::abs(double(current.width) - double(f.width())) / SCALE_UNIT_MM()) {
            current.polyline.points.push_back(seg.b);
        } else {
            multi.paths.push_back(std::move(current));
            current = ExtrusionPath(role);
            --i;
        }
    }
    if (current.polyline.points.size() >= 2)
        multi.paths.push_back(std::move(current));
    return multi;
}

void sort_thick_polylines_by_chaining(ThickPolylines &polylines)
{
    Points firsts;
    firsts.reserve(polylines.size());
    for (const ThickPolyline &p : polylines)
        firsts.push_back(p.points.empty() ? Point() : p.points.front());
    ThickPolylines sorted;
    sorted.reserve(polylines.size());
    for (size_t idx : chain_points_order(firsts))
        sorted.push_back(std::move(polylines[idx]));
    polylines = std::move(sorted);
}

void append_thick_polylines(ThickPolylines &dst, ThickPolylines &&src)
{
    if (dst.empty() && &dst != &src) {
        dst = std::move(src);
    } else {
        dst.reserve(dst.size() + src.size());
        for (ThickPolyline &p : src)
            dst.push_back(std::move(p));
    }
    src.clear();
    src.shrink_to_fit();
}

} // namespace Lamvex
