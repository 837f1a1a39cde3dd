#include "core/slicing/ExtrusionEntity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/clipping/ClipperUtils.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/Flow.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

// start_at_point realigns the loop on the vertex it split at; vertices this
// close (mm) count as that vertex.
constexpr double loop_start_vertex_tolerance_mm = 0.001;
// The closing segment of a loop counts at least this long in the smoothness
// test (mm), so a loop whose ends meet still has a segment there.
constexpr float smooth_min_closing_segment_mm = 0.1f;
// A chord of the smoothness test reaches at most this share of the loop.
constexpr float smooth_max_chord_share = 0.25f;
// Sloped-piece end ratios this close to 1 count as the full height.
constexpr double slope_full_ratio_epsilon = 0.0001;

void append_offset(Polygons &out, Polygons &&grown)
{
    if (out.empty())
        out = std::move(grown);
    else
        out.insert(out.end(), std::make_move_iterator(grown.begin()), std::make_move_iterator(grown.end()));
}

[[noreturn]] void throw_empty(const char *what)
{
    throw OutOfRange(std::string(what) + " failed: the extrusion holds no point");
}

int32_t first_wall_index(const ExtrusionPaths &paths) { return paths.empty() ? -1 : paths.front().wall_index; }

} // namespace

// ---------------------------------------------------------------------------
// ExtrusionPath

ExtrusionPath::ExtrusionPath(const Polyline &polyline_, const ExtrusionPath &like)
    : ExtrusionEntity(like), polyline(polyline_), mm3_per_mm(like.mm3_per_mm), width(like.width), height(like.height),
      reversible(like.reversible), no_extrusion(like.no_extrusion), m_role(like.m_role)
{}

ExtrusionPath::ExtrusionPath(Polyline &&polyline_, const ExtrusionPath &like)
    : ExtrusionEntity(like), polyline(std::move(polyline_)), mm3_per_mm(like.mm3_per_mm), width(like.width),
      height(like.height), reversible(like.reversible), no_extrusion(like.no_extrusion), m_role(like.m_role)
{}

Point ExtrusionPath::first_point() const
{
    if (polyline.empty())
        throw_empty("ExtrusionPath::first_point");
    return polyline.first_point();
}

Point ExtrusionPath::last_point() const
{
    if (polyline.empty())
        throw_empty("ExtrusionPath::last_point");
    return polyline.last_point();
}

void ExtrusionPath::footprint_by_width(Polygons &out, float scaled_epsilon) const
{
    const float d = float(double(width) * 0.5 / SCALE_UNIT_MM()) + scaled_epsilon;
    append_offset(out, polygons_offset(polyline, d, ClipperLib::jtSquare, 0., ClipperLib::etOpenButt));
}

void ExtrusionPath::footprint_by_spacing(Polygons &out, float scaled_epsilon) const
{
    const double spacing = is_bridge_role(m_role) ? double(width) + bridge_extra_spacing_mm
                                                  : double(Flow::spacing_from_width(width, height));
    const float d = float(std::trunc(spacing / SCALE_UNIT_MM())) * 0.5f + scaled_epsilon;
    append_offset(out, polygons_offset(polyline, d, ClipperLib::jtSquare, 0., ClipperLib::etOpenButt));
}

void ExtrusionPath::append_polylines(Polylines &dst) const
{
    if (!polyline.empty())
        dst.push_back(polyline);
}

void ExtrusionPath::append_points(Points &dst) const
{
    dst.insert(dst.end(), polyline.points.begin(), polyline.points.end());
}

double ExtrusionPath::volume() const { return this->length() * SCALE_UNIT_MM() * mm3_per_mm; }

void ExtrusionPath::simplify(double tolerance) { polyline.simplify(tolerance); }

void ExtrusionPath::fit_arcs(double tolerance) { polyline.fit_arcs_and_simplify(tolerance); }

// ---------------------------------------------------------------------------
// Shared by multi-paths and loops

namespace {

ExtrusionKind first_role(const ExtrusionPaths &paths)
{
    return paths.empty() ? ExtrusionKind::Undefined : paths.front().role();
}

void reverse_paths(ExtrusionPaths &paths)
{
    for (ExtrusionPath &p : paths)
        p.reverse();
    std::reverse(paths.begin(), paths.end());
}

double min_mm3(const ExtrusionPaths &paths)
{
    double out = std::numeric_limits<double>::max();
    for (const ExtrusionPath &p : paths)
        out = std::min(out, p.mm3_per_mm);
    return out;
}

double total_length(const ExtrusionPaths &paths)
{
    double out = 0.;
    for (const ExtrusionPath &p : paths)
        out += p.length();
    return out;
}

double total_volume(const ExtrusionPaths &paths)
{
    double out = 0.;
    for (const ExtrusionPath &p : paths)
        out += p.volume();
    return out;
}

void append_all_points(const ExtrusionPaths &paths, Points &dst)
{
    size_t n = 0;
    for (const ExtrusionPath &p : paths)
        n += p.polyline.size();
    dst.reserve(dst.size() + n);
    for (const ExtrusionPath &p : paths)
        p.append_points(dst);
}

} // namespace

// ---------------------------------------------------------------------------
// ExtrusionMultiPath

ExtrusionMultiPath::ExtrusionMultiPath(const ExtrusionPaths &paths_) : paths(paths_)
{
    wall_index = first_wall_index(paths);
}

ExtrusionMultiPath::ExtrusionMultiPath(ExtrusionPaths &&paths_) : paths(std::move(paths_))
{
    wall_index = first_wall_index(paths);
}

ExtrusionMultiPath::ExtrusionMultiPath(const ExtrusionPath &path) : paths{path} { wall_index = path.wall_index; }

ExtrusionKind ExtrusionMultiPath::role() const { return first_role(paths); }

void ExtrusionMultiPath::reverse() { reverse_paths(paths); }

Point ExtrusionMultiPath::first_point() const
{
    if (paths.empty())
        throw_empty("ExtrusionMultiPath::first_point");
    return paths.front().first_point();
}

Point ExtrusionMultiPath::last_point() const
{
    if (paths.empty())
        throw_empty("ExtrusionMultiPath::last_point");
    return paths.back().last_point();
}

void ExtrusionMultiPath::footprint_by_width(Polygons &out, float scaled_epsilon) const
{
    for (const ExtrusionPath &p : paths)
        p.footprint_by_width(out, scaled_epsilon);
}

void ExtrusionMultiPath::footprint_by_spacing(Polygons &out, float scaled_epsilon) const
{
    for (const ExtrusionPath &p : paths)
        p.footprint_by_spacing(out, scaled_epsilon);
}

double ExtrusionMultiPath::min_mm3_per_mm() const { return min_mm3(paths); }

Polyline ExtrusionMultiPath::to_polyline() const
{
    Points pts;
    size_t n = 0;
    for (const ExtrusionPath &p : paths)
        n += p.polyline.size();
    pts.reserve(n);
    for (const ExtrusionPath &p : paths) {
        if (p.polyline.empty())
            continue;
        // Each path starts where the previous one ended: its first point is there already.
        pts.insert(pts.end(), p.polyline.points.begin() + (pts.empty() ? 0 : 1), p.polyline.points.end());
    }
    return Polyline(std::move(pts));
}

void ExtrusionMultiPath::append_polylines(Polylines &dst) const
{
    Polyline pl = this->to_polyline();
    if (!pl.empty())
        dst.push_back(std::move(pl));
}

void ExtrusionMultiPath::append_points(Points &dst) const { append_all_points(paths, dst); }

double ExtrusionMultiPath::length() const { return total_length(paths); }

double ExtrusionMultiPath::volume() const { return total_volume(paths); }

// ---------------------------------------------------------------------------
// ExtrusionLoop

ExtrusionLoop::ExtrusionLoop(const ExtrusionPaths &paths_, uint8_t loop_role_) : paths(paths_), loop_role(loop_role_)
{
    wall_index = first_wall_index(paths);
}

ExtrusionLoop::ExtrusionLoop(ExtrusionPaths &&paths_, uint8_t loop_role_)
    : paths(std::move(paths_)), loop_role(loop_role_)
{
    wall_index = first_wall_index(paths);
}

ExtrusionLoop::ExtrusionLoop(const ExtrusionPath &path, uint8_t loop_role_) : paths{path}, loop_role(loop_role_)
{
    wall_index = path.wall_index;
}

ExtrusionLoop::ExtrusionLoop(ExtrusionPath &&path, uint8_t loop_role_) : loop_role(loop_role_)
{
    wall_index = path.wall_index;
    paths.push_back(std::move(path));
}

ExtrusionKind ExtrusionLoop::role() const { return first_role(paths); }

void ExtrusionLoop::reverse() { reverse_paths(paths); }

Point ExtrusionLoop::first_point() const
{
    if (paths.empty())
        throw_empty("ExtrusionLoop::first_point");
    return paths.front().first_point();
}

void ExtrusionLoop::footprint_by_width(Polygons &out, float scaled_epsilon) const
{
    for (const ExtrusionPath &p : paths)
        p.footprint_by_width(out, scaled_epsilon);
}

void ExtrusionLoop::footprint_by_spacing(Polygons &out, float scaled_epsilon) const
{
    for (const ExtrusionPath &p : paths)
        p.footprint_by_spacing(out, scaled_epsilon);
}

double ExtrusionLoop::min_mm3_per_mm() const { return min_mm3(paths); }

Polygon ExtrusionLoop::to_polygon() const
{
    Polygon out;
    size_t n = 0;
    for (const ExtrusionPath &p : paths)
        n += p.polyline.size();
    out.points.reserve(n);
    for (const ExtrusionPath &p : paths)
        if (!p.polyline.empty())
            out.points.insert(out.points.end(), p.polyline.points.begin(), p.polyline.points.end() - 1);
    return out;
}

Polyline ExtrusionLoop::to_polyline() const
{
    Polygon poly = this->to_polygon();
    if (poly.points.empty())
        return Polyline();
    Points pts = std::move(poly.points);
    pts.push_back(pts.front());
    return Polyline(std::move(pts));
}

void ExtrusionLoop::append_polylines(Polylines &dst) const
{
    Polyline pl = this->to_polyline();
    if (!pl.empty())
        dst.push_back(std::move(pl));
}

void ExtrusionLoop::append_points(Points &dst) const { append_all_points(paths, dst); }

double ExtrusionLoop::length() const { return total_length(paths); }

double ExtrusionLoop::volume() const { return total_volume(paths); }

bool ExtrusionLoop::is_counter_clockwise() const { return this->to_polygon().area() >= 0.; }

bool ExtrusionLoop::orient_counter_clockwise()
{
    if (this->is_counter_clockwise())
        return false;
    this->reverse();
    return true;
}

bool ExtrusionLoop::orient_clockwise()
{
    if (!this->is_counter_clockwise())
        return false;
    this->reverse();
    return true;
}

LoopPoint ExtrusionLoop::closest_path_point(const Point &point, bool prefer_non_bridge) const
{
    LoopPoint best, best_non_bridge;
    double best_d2 = std::numeric_limits<double>::infinity();
    double best_non_bridge_d2 = best_d2;
    bool found_non_bridge = false;
    for (size_t i = 0; i < paths.size(); ++i) {
        const auto [segment, foot] = closest_point_on_chain(paths[i].polyline.points, point);
        if (segment < 0)
            continue;
        const double d2 = foot.squared_distance_to(point);
        if (d2 < best_d2) {
            best_d2 = d2;
            best = {i, size_t(segment), foot};
        }
        if (prefer_non_bridge && !is_bridge_role(paths[i].role()) && d2 < best_non_bridge_d2) {
            best_non_bridge_d2 = d2;
            best_non_bridge = {i, size_t(segment), foot};
            found_non_bridge = true;
        }
    }
    return found_non_bridge ? best_non_bridge : best;
}

void ExtrusionLoop::start_at_point(const Point &point, bool prefer_non_bridge, double snap_distance)
{
    if (paths.empty())
        return;
    const LoopPoint lp = this->closest_path_point(point, prefer_non_bridge);
    const ExtrusionPath &path = paths[lp.path_idx];
    if (path.polyline.size() < 2)
        return; // no path has a segment
    Point foot = lp.foot_pt;
    const Point &a = path.polyline.points[lp.segment_idx];
    const Point &b = path.polyline.points[lp.segment_idx + 1];
    // Snap to a segment end near the query point (not near the foot point).
    const double da = point.distance_to(a), db = point.distance_to(b);
    if (db > da) {
        if (da < snap_distance)
            foot = a;
    } else if (db < snap_distance) {
        foot = b;
    }

    Polyline first, second;
    path.polyline.split_at_point(foot, first, second);
    ExtrusionPath templ(path.role(), path.mm3_per_mm, path.width, path.height);
    if (paths.size() == 1) {
        Polyline &pl = paths.front().polyline;
        if (first.size() < 2)
            pl = std::move(second);
        else if (second.size() < 2)
            pl = std::move(first);
        else {
            second.append(first);
            pl = std::move(second);
        }
    } else {
        const auto at = paths.begin() + std::ptrdiff_t(lp.path_idx);
        ExtrusionPaths pieces;
        if (first.size() >= 2)
            pieces.emplace_back(std::move(first), templ);
        if (second.size() >= 2)
            pieces.emplace_back(std::move(second), templ);
        const auto pos = paths.erase(at);
        paths.insert(pos, std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    }
    this->start_at_vertex(foot, scaled<double>(loop_start_vertex_tolerance_mm));
}

bool ExtrusionLoop::start_at_vertex(const Point &point, double tolerance)
{
    for (size_t i = 0; i < paths.size(); ++i) {
        const ExtrusionPath &path = paths[i];
        const int idx = path.polyline.find_point(point, tolerance);
        if (idx < 0)
            continue;
        Polyline first, second;
        path.polyline.split_at_index(uint64_t(idx), first, second);
        if (paths.size() == 1) {
            if (first.size() >= 2 && second.size() >= 2) {
                second.append(first);
                paths.front().polyline = std::move(second);
            }
            return true;
        }
        ExtrusionPaths out;
        out.reserve(paths.size() + 1);
        if (second.size() >= 2)
            out.emplace_back(std::move(second), path);
        for (size_t j = i + 1; j < paths.size(); ++j)
            out.push_back(std::move(paths[j]));
        for (size_t j = 0; j < i; ++j)
            out.push_back(std::move(paths[j]));
        if (first.size() >= 2)
            out.emplace_back(std::move(first), paths[i]);
        paths = std::move(out);
        return true;
    }
    return false;
}

namespace {

// Removes `distance` from the end of a list of paths: whole paths while the
// distance reaches their length, then the rest from the last one.
template<class Paths> void trim_paths_end(Paths &paths, double distance)
{
    while (distance > 0. && !paths.empty()) {
        auto &last = paths.back();
        const double len = last.length();
        if (distance >= len) {
            distance -= len;
            paths.pop_back();
        } else {
            last.polyline.trim_end(distance);
            break;
        }
    }
}

} // namespace

void ExtrusionLoop::trim_end(double distance, ExtrusionPaths &out) const
{
    if (&out != &paths)
        out = paths;
    trim_paths_end(out, distance);
}

bool ExtrusionLoop::is_smooth(double angle_threshold, double chord_length) const
{
    if (!(chord_length >= 0.) || !std::isfinite(chord_length))
        throw InvalidArgument(
            "ExtrusionLoop::is_smooth failed: the chord length is not a finite number of at least 0 (" +
            std::to_string(chord_length) + ")");
    const Points pts = this->to_polygon().points;
    const size_t n = pts.size();
    if (n == 0)
        return true;
    std::vector<float> seg(n);
    float total = 0.f;
    for (size_t k = 0; k < n; ++k) {
        const float len = float(unscale(pts[k].distance_to(pts[(k + 1) % n])));
        seg[k] = k + 1 < n ? len : std::max(smooth_min_closing_segment_mm, len);
        total += seg[k];
    }
    // Both walks below stop once they cover the chord; a chord shorter than
    // the loop keeps them from lapping it.
    const float chord = std::min(float(chord_length), total * smooth_max_chord_share);

    size_t behind = 0;
    float g = 0.f;
    for (size_t steps = 0; chord > g && steps < n; ++steps) {
        behind = (behind + n - 1) % n;
        g += seg[behind];
    }
    size_t ahead = 0;
    float sum = 0.f;
    for (size_t j = 0; j < n; ++j) {
        for (size_t steps = 0; g - seg[behind] > chord && steps < n; ++steps) {
            g -= seg[behind];
            behind = (behind + 1) % n;
        }
        for (size_t steps = 0; chord > sum && steps < n; ++steps) {
            sum += seg[ahead];
            ahead = (ahead + 1) % n;
        }
        const double ux = double(pts[behind].x - pts[j].x), uy = double(pts[behind].y - pts[j].y);
        const double wx = double(pts[ahead].x - pts[j].x), wy = double(pts[ahead].y - pts[j].y);
        const double angle = std::atan2(ux * wy - uy * wx, ux * wx + uy * wy);
        if (std::abs(angle) < angle_threshold)
            return false;
        g += seg[j];
        sum -= seg[j];
    }
    return true;
}

// ---------------------------------------------------------------------------
// ExtrusionLoopSloped

namespace {

// Halves every segment longer than max_segment until none is, the first half
// first. A midpoint that rounds onto an end cannot split further and ends the
// halving of that piece.
Polyline resample_slope(const Polyline &pl, double max_segment)
{
    Polyline out;
    if (pl.empty())
        return out;
    out.points.push_back(pl.points.front());
    auto push = [&out](const Point &p) {
        if (p != out.points.back())
            out.points.push_back(p);
    };
    std::vector<std::pair<Point, Point>> stack;
    for (size_t i = 1; i < pl.points.size(); ++i) {
        stack.emplace_back(pl.points[i - 1], pl.points[i]);
        while (!stack.empty()) {
            const auto [a, b] = stack.back();
            stack.pop_back();
            const Point mid((a.x + b.x) / 2, (a.y + b.y) / 2);
            if (a.distance_to(b) <= max_segment || mid == a || mid == b) {
                push(b);
                continue;
            }
            // Second half below the first, so the first is taken next.
            stack.emplace_back(mid, b);
            stack.emplace_back(a, mid);
        }
    }
    return out;
}

} // namespace

ExtrusionLoopSloped::ExtrusionLoopSloped(const ExtrusionPaths &paths_, double end_gap, double slope_length,
                                         double max_segment, double start_ratio, uint8_t loop_role_)
{
    if (!std::isfinite(end_gap) || !std::isfinite(slope_length) || !std::isfinite(start_ratio))
        throw InvalidArgument(
            "Making a scarf-seam loop failed: end gap, slope length and start ratio must be finite (" +
            std::to_string(end_gap) + ", " + std::to_string(slope_length) + ", " + std::to_string(start_ratio) + ")");
    loop_role = loop_role_;
    const double min_segment = scaled<double>(min_slope_segment_mm);
    if (!(max_segment >= min_segment))
        max_segment = min_segment;

    auto make_slope = [&](const Polyline &piece, const ExtrusionPath &like, double s, double e) {
        Polyline resampled = resample_slope(piece, max_segment);
        if (resampled.size() < 2)
            return;
        starts.emplace_back(resampled, like, SlopeRatio{s, s}, SlopeRatio{e, e});
        if (std::abs(e - 1.) < slope_full_ratio_epsilon && end_gap > 0.) {
            const double len = resampled.length();
            if (len > end_gap) {
                Polyline keep, rest;
                resampled.split_at_distance(len - end_gap, keep, rest);
                resampled = std::move(keep);
                const double f = (len - end_gap) / len;
                e = (1. - f) * s + f * e;
            } else {
                resampled.clear();
            }
        }
        if (resampled.size() >= 2)
            ends.emplace_back(resampled, like, SlopeRatio{1., 1. - s}, SlopeRatio{1., 1. - e});
    };

    double remaining = slope_length;
    double cur = start_ratio;
    size_t next = 0;
    for (; next < paths_.size() && remaining > 0.; ++next) {
        const ExtrusionPath &path = paths_[next];
        const double len = unscale(path.length());
        if (len > remaining) {
            Polyline first, second;
            path.polyline.split_at_distance(scaled<double>(remaining), first, second);
            make_slope(first, path, cur, 1.);
            if (second.size() >= 2)
                paths.emplace_back(std::move(second), path);
            remaining = 0.;
        } else {
            remaining -= len;
            const double t = remaining / slope_length;
            const double end = t * start_ratio + (1. - t);
            make_slope(path.polyline, path, cur, end);
            cur = end;
        }
    }
    paths.insert(paths.end(), paths_.begin() + std::ptrdiff_t(next), paths_.end());
    wall_index = -1;
}

void ExtrusionLoopSloped::trim_slope(double distance)
{
    trim_paths_end(ends, distance);
    this->trim_slope_start(2. * distance);
}

void ExtrusionLoopSloped::trim_slope_start(double distance)
{
    if (!(distance > 0.))
        return;
    // The loop's role, from the slope itself when the slope took the whole loop.
    const ExtrusionKind kind = !paths.empty()    ? this->role()
                               : !starts.empty() ? starts.front().role()
                                                 : ExtrusionKind::Undefined;
    double b = distance;
    if (kind == ExtrusionKind::InnerWall) {
        double slope = 0.;
        for (const ExtrusionPathSloped &p : starts)
            slope += p.length();
        b = 0.4 * slope;
    }
    while (!starts.empty()) {
        ExtrusionPathSloped &first = starts.front();
        const double len = first.length();
        if (b >= len) {
            b -= len;
            starts.erase(starts.begin());
        } else {
            first.polyline.trim_start(b);
            break;
        }
    }
}

std::vector<const ExtrusionPath *> ExtrusionLoopSloped::all_paths() const
{
    std::vector<const ExtrusionPath *> out;
    out.reserve(starts.size() + paths.size() + ends.size());
    for (const ExtrusionPathSloped &p : starts)
        out.push_back(&p);
    for (const ExtrusionPath &p : paths)
        out.push_back(&p);
    for (const ExtrusionPathSloped &p : ends)
        out.push_back(&p);
    return out;
}

// ---------------------------------------------------------------------------

bool has_extrusions(const ExtrusionEntity &entity)
{
    if (const auto *path = dynamic_cast<const ExtrusionPath *>(&entity))
        return !path->polyline.empty();
    if (const auto *multi = dynamic_cast<const ExtrusionMultiPath *>(&entity))
        return !multi->paths.empty() && !multi->paths.front().polyline.empty() && !multi->paths.back().polyline.empty();
    if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(&entity))
        return !loop->paths.empty() && !loop->paths.front().polyline.empty() && !loop->paths.back().polyline.empty();
    if (const auto *coll = dynamic_cast<const ExtrusionEntityCollection *>(&entity))
        return !coll->entities.empty() && coll->entities.front() != nullptr && coll->entities.back() != nullptr &&
               has_extrusions(*coll->entities.front()) && has_extrusions(*coll->entities.back());
    return false;
}

} // namespace Lamvex
