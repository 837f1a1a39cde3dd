#include "core/geometry/Polyline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {
// At most this many points are sampled along one polyline: a step that tiny
// compared with the length is a caller's mistake, not a request for gigabytes.
constexpr double max_samples = 1e8;

ArcFittingRecord straight_record(uint64_t start, uint64_t end) { return ArcFittingRecord(start, end, FittedMoveKind::Straight); }

FittedMoveKind kind_of(const FittedArc &arc)
{
    return arc.direction == ArcDirection::CCW ? FittedMoveKind::ArcCCW : FittedMoveKind::ArcCW;
}
} // namespace

Lines Polyline::lines() const
{
    Lines out;
    if (points.size() >= 2) {
        out.reserve(points.size() - 1);
        for (size_t i = 0; i + 1 < points.size(); ++i)
            out.emplace_back(points[i], points[i + 1]);
    }
    return out;
}

void Polyline::extend_fitting_to_end()
{
    if (fitting.empty() || points.empty())
        return;
    const uint64_t last = points.size() - 1;
    ArcFittingRecord &r = fitting.back();
    if (r.kind == FittedMoveKind::Straight)
        r.end_index = last;
    else if (r.end_index != last)
        fitting.push_back(straight_record(r.end_index, last));
}

void Polyline::append_point(const Point &p)
{
    if (!points.empty() && p == points.back())
        return;
    points.push_back(p);
    this->extend_fitting_to_end();
}

void Polyline::prepend_point(const Point &p)
{
    if (!points.empty() && p == points.front())
        return;
    if (points.size() == 1) {
        fitting.clear();
        points.push_back(p);
        std::swap(points[0], points[1]);
        return;
    }
    this->reverse();
    this->append_point(p);
    this->reverse();
}

void Polyline::append_fitting_records(const ArcFittingRecords &other)
{
    if (fitting.empty())
        return;
    if (!other.empty()) {
        const uint64_t s = fitting.back().end_index;
        fitting.reserve(fitting.size() + other.size());
        for (const ArcFittingRecord &r : other) {
            fitting.push_back(r);
            fitting.back().start_index += s;
            fitting.back().end_index += s;
        }
    } else if (fitting.back().end_index != points.size() - 1) {
        fitting.push_back(straight_record(fitting.back().end_index, points.size() - 1));
    }
}

void Polyline::append(const Polyline &other)
{
    if (other.points.size() < 2)
        return;
    if (&other == this) {
        const Polyline copy = other;
        this->append(copy);
        return;
    }
    if (points.empty()) {
        points = other.points;
        fitting = other.fitting;
        return;
    }
    this->append_point(other.points.front());
    if (fitting.empty() && !other.fitting.empty())
        fitting.push_back(straight_record(0, points.size() - 1));
    points.insert(points.end(), other.points.begin() + 1, other.points.end());
    this->append_fitting_records(other.fitting);
}

void Polyline::append(Polyline &&other)
{
    if (other.points.size() < 2 || &other == this)
        return this->append(static_cast<const Polyline &>(other));
    if (points.empty()) {
        points = std::move(other.points);
        fitting = std::move(other.fitting);
    } else {
        this->append(static_cast<const Polyline &>(other));
    }
    other.points.clear();
    other.fitting.clear();
}

void Polyline::reset_fitting()
{
    fitting.clear();
    if (!points.empty())
        fitting.push_back(straight_record(0, points.size() - 1));
    fitting.shrink_to_fit();
}

void Polyline::reverse()
{
    std::reverse(points.begin(), points.end());
    const uint64_t n1 = points.empty() ? 0 : points.size() - 1;
    for (ArcFittingRecord &r : fitting) {
        std::swap(r.start_index, r.end_index);
        r.start_index = n1 - r.start_index;
        r.end_index = n1 - r.end_index;
        if (r.is_arc_move() && r.arc.reverse())
            r.kind = kind_of(r.arc);
    }
    std::reverse(fitting.begin(), fitting.end());
}

void Polyline::trim_end(double d)
{
    const size_t n = points.size();
    if (n == 0)
        return;
    size_t removed = 0;
    while (d > 0) {
        const Point L = points.back();
        points.pop_back();
        ++removed;
        if (points.empty()) {
            fitting.clear();
            return;
        }
        const Point &P = points.back();
        const double vx = double(P.x) - double(L.x), vy = double(P.y) - double(L.y);
        const double len2 = vx * vx + vy * vy;
        if (len2 > d * d) {
            const double len = std::sqrt(len2);
            points.emplace_back(coord_t(double(L.x) + vx * (d / len)), coord_t(double(L.y) + vy * (d / len)));
            break;
        }
        d -= std::sqrt(len2);
    }
    const uint64_t k = n - removed;
    while (!fitting.empty() && fitting.back().start_index >= k)
        fitting.pop_back();
    if (fitting.empty())
        return;
    ArcFittingRecord &r = fitting.back();
    if (r.is_arc_move()) {
        if (r.arc.clip_end(points.back()))
            points.back() = r.arc.end_point;
        else
            r.kind = FittedMoveKind::Straight;
    }
    r.end_index = points.size() - 1;
}

void Polyline::trim_start(double d)
{
    this->reverse();
    this->trim_end(d);
    if (points.size() >= 2)
        this->reverse();
}

void Polyline::lengthen_end(double d)
{
    // A non-finite distance has no end point to add.
    if (points.size() < 2 || !std::isfinite(d))
        return;
    const Point &L = points.back();
    const Point &P = points[points.size() - 2];
    double vx = double(L.x) - double(P.x), vy = double(L.y) - double(P.y);
    const double l2 = vx * vx + vy * vy;
    if (l2 > 0) {
        const double l = std::sqrt(l2);
        vx /= l;
        vy /= l;
    }
    const Point np(L.x + coord_t(vx * d), L.y + coord_t(vy * d));
    this->append_point(np);
}

void Polyline::lengthen_start(double d)
{
    this->reverse();
    this->lengthen_end(d);
    this->reverse();
}

void Polyline::simplify(double tolerance)
{
    points = MultiPoint::douglas_peucker(points, tolerance);
    fitting.clear();
}

void Polyline::fit_arcs_and_simplify(double tolerance)
{
    fit_arc_records_and_simplify(points, fitting, tolerance);
}

bool Polyline::is_straight_line() const
{
    if (points.size() < 2)
        return true;
    const double dir = Line(points.front(), points.back()).direction();
    for (const Line &l : this->lines())
        if (!l.parallel_to(dir))
            return false;
    return true;
}

const Point &Polyline::leftmost_point() const
{
    if (points.empty())
        throw InvalidArgument("leftmost_point() called on an empty polyline");
    const Point *best = &points.front();
    for (const Point &p : points)
        if (p.x < best->x)
            best = &p;
    return *best;
}

// ---------------------------------------------------------------------------
// Splitting and sampling

bool Polyline::split_fitting_after(uint64_t k, Point &point, ArcFittingRecords &out) const
{
    if (k >= points.size())
        throw InvalidArgument("split_fitting_after: index out of range");
    out.clear();
    point = points[k];
    if (fitting.empty())
        return false;
    out.reserve(fitting.size());
    for (const ArcFittingRecord &r : fitting)
        if (r.end_index > k)
            out.push_back(r);
    for (size_t i = 0; i < out.size(); ++i) {
        ArcFittingRecord &r = out[i];
        if (i == 0) {
            r.end_index -= k;
            if (r.is_arc_move() && r.start_index < k) {
                if (r.arc.clip_start(points[k]))
                    point = r.arc.start_point;
                else
                    r.kind = FittedMoveKind::Straight;
            }
            r.start_index = 0;
        } else {
            r.start_index -= k;
            r.end_index -= k;
        }
    }
    out.shrink_to_fit();
    return true;
}

bool split_fitting_before(const Polyline &pl, uint64_t k, Point &point, ArcFittingRecords &out)
{
    if (k >= pl.points.size())
        throw InvalidArgument("split_fitting_before: index out of range");
    out.clear();
    point = pl.points[k];
    if (pl.fitting.empty())
        return false;
    out.reserve(pl.fitting.size());
    for (const ArcFittingRecord &r : pl.fitting) {
        if (r.start_index >= k)
            break;
        out.push_back(r);
    }
    if (!out.empty()) {
        ArcFittingRecord &r = out.back();
        if (r.is_arc_move() && r.end_index > k) {
            if (r.arc.clip_end(pl.points[k]))
                point = r.arc.end_point;
            else
                r.kind = FittedMoveKind::Straight;
        }
        r.end_index = k;
    }
    out.shrink_to_fit();
    return true;
}

bool Polyline::split_at_index(uint64_t k, Polyline &p1_out, Polyline &p2_out) const
{
    const size_t n = points.size();
    if (n == 0 || k > n - 1)
        return false;
    // Built aside so that an output may be this polyline itself.
    Polyline p1, p2;
    if (k == 0) {
        p1.points.push_back(points.front());
        p2 = *this;
    } else if (k == n - 1) {
        p2.points.push_back(points.back());
        p1 = *this;
    } else {
        p1.points.assign(points.begin(), points.begin() + k + 1);
        Point s = points[k];
        if (split_fitting_before(*this, k, s, p1.fitting))
            p1.points.back() = s;
        p2.points.assign(points.begin() + k, points.end());
        Point q;
        if (this->split_fitting_after(k, q, p2.fitting))
            p2.points.front() = q;
    }
    p1_out = std::move(p1);
    p2_out = std::move(p2);
    return true;
}

void Polyline::split_at_point(Point &p, Polyline &p1, Polyline &p2) const
{
    if (points.empty())
        return;
    const int idx = this->find_point(p);
    if (idx >= 0) {
        this->split_at_index(uint64_t(idx), p1, p2);
        p = p1.points.size() >= 2 ? p1.points.back() : p2.points.front();
        return;
    }
    Point  best = points.front();
    double best_d2 = best.squared_distance_to(p);
    int    j = -1;
    const Lines ls = this->lines();
    for (size_t i = 0; i < ls.size(); ++i) {
        const Point q = project_onto_segment(p, ls[i].a, ls[i].b);
        const double d2 = q.squared_distance_to(p);
        if (d2 < best_d2) {
            best_d2 = d2;
            best = q;
            j = int(i);
        }
    }
    const Point pp = p;
    int vertex = -1;
    if (j < 0)
        vertex = 0;
    else if (best == ls[size_t(j)].a)
        vertex = j;
    else if (best == ls[size_t(j)].b)
        vertex = j + 1;
    if (vertex >= 0) {
        this->split_at_index(uint64_t(vertex), p1, p2);
        p1.append_point(pp);
        p2.prepend_point(pp);
    } else {
        Polyline scratch;
        this->split_at_index(uint64_t(j), p1, scratch);
        p1.append_point(pp);
        this->split_at_index(uint64_t(j + 1), scratch, p2);
        p2.prepend_point(pp);
    }
}

bool Polyline::split_at_distance(double d, Polyline &p1, Polyline &p2) const
{
    if (points.empty() || !(d >= 0))
        return false;
    const double len = this->length();
    if (d > len)
        return false;
    const double eps = scaled_epsilon();
    if (d < eps) {
        Polyline a;
        a.points.push_back(points.front());
        p2 = *this;
        p1 = std::move(a);
        return true;
    }
    if (std::abs(d - len) < eps) {
        Polyline b;
        b.points.push_back(points.back());
        p1 = *this;
        p2 = std::move(b);
        return true;
    }
    const Lines ls = this->lines();
    double w = 0;
    size_t j = ls.size();
    Point  s = points.back();
    for (size_t i = 0; i < ls.size(); ++i) {
        const double sl = ls[i].length();
        if (w + sl >= d) {
            const double t = (d - w) / sl;
            const Point &a = ls[i].a, &b = ls[i].b;
            s = Point(coord_t(double(a.x) * (1 - t) + double(b.x) * t), coord_t(double(a.y) * (1 - t) + double(b.y) * t));
            j = i;
            break;
        }
        w += sl;
    }
    const int vk = this->find_point(s);
    if (vk >= 0)
        return this->split_at_index(uint64_t(vk), p1, p2);
    Polyline scratch;
    this->split_at_index(j, p1, scratch);
    p1.append_point(s);
    this->split_at_index(j + 1, scratch, p2);
    p2.prepend_point(s);
    return true;
}

Points Polyline::sample_at_spacing(double d) const
{
    // A zero, negative or non-finite step would never advance.
    if (!(d > 0) || !std::isfinite(d))
        throw InvalidArgument("sample_at_spacing: the distance must be a positive number");
    Points out;
    if (points.empty())
        return out;
    if (this->length() / d > max_samples)
        throw InvalidArgument("sample_at_spacing: the distance is too small for the polyline's length");
    out.push_back(points.front());
    double w = 0;
    for (size_t i = 1; i < points.size();) {
        const Point &q = points[i - 1], &p = points[i];
        const double seg = q.distance_to(p);
        w += seg;
        if (d > w) {
            ++i;
            continue;
        }
        if (w == d) {
            out.push_back(p);
            w = 0;
            ++i;
            continue;
        }
        const double take = seg - (w - d);
        out.emplace_back(coord_t(double(q.x) + double(p.x - q.x) * (take / seg)),
                         coord_t(double(q.y) + double(p.y - q.y) * (take / seg)));
        w = -take;
    }
    return out;
}

Polylines Polyline::cut_into_equal_lines(double d) const
{
    const Points cuts = this->sample_at_spacing(d);
    Polylines out;
    if (cuts.empty())
        return out;
    out.reserve(cuts.size());
    for (size_t i = 0; i + 1 < cuts.size(); ++i)
        out.emplace_back(cuts[i], cuts[i + 1]);
    if (cuts.back() != points.back())
        out.emplace_back(cuts.back(), points.back());
    return out;
}

// ---------------------------------------------------------------------------
// Free helpers

const Point &leftmost_point(const Polylines &polylines)
{
    if (polylines.empty())
        throw InvalidArgument("leftmost_point() called on empty PolylineCollection");
    const Point *best = &polylines.front().leftmost_point();
    for (size_t i = 1; i < polylines.size(); ++i) {
        const Point &p = polylines[i].leftmost_point();
        if (p.x < best->x)
            best = &p;
    }
    return *best;
}

std::pair<int32_t, Point> closest_point_on_chain(const Points &pts, const Point &p)
{
    if (pts.size() < 2)
        return {-1, Point(0, 0)};
    int32_t best_i = -1;
    Point   best;
    double  best_d2 = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const Point q = project_onto_segment(p, pts[i], pts[i + 1]);
        const double d2 = q.squared_distance_to(p);
        if (d2 < best_d2) {
            best_d2 = d2;
            best_i = int32_t(i);
            best = q;
        }
    }
    return {best_i, best};
}

BoundingBox bounding_box_of(const Polyline &polyline) { return polyline.bounding_box(); }

BoundingBox bounding_box_of(const Polylines &polylines)
{
    // Merging each polyline's point list as a box would drop horizontal and
    // vertical polylines (their own boxes are not defined); take the extent
    // of all points instead.
    BoundingBox bb;
    bool any = false;
    for (const Polyline &pl : polylines)
        for (const Point &p : pl.points) {
            if (!any) {
                bb.min = bb.max = p;
                any = true;
            } else {
                bb.min.x = std::min(bb.min.x, p.x);
                bb.min.y = std::min(bb.min.y, p.y);
                bb.max.x = std::max(bb.max.x, p.x);
                bb.max.y = std::max(bb.max.y, p.y);
            }
        }
    bb.defined = any && bb.min.x < bb.max.x && bb.min.y < bb.max.y;
    return bb;
}

bool drop_degenerate_polylines(Polylines &polylines)
{
    size_t j = 0;
    for (size_t i = 0; i < polylines.size(); ++i)
        if (polylines[i].points.size() >= 2) {
            if (i != j)
                polylines[j] = std::move(polylines[i]);
            ++j;
        }
    const bool removed = j < polylines.size();
    polylines.erase(polylines.begin() + j, polylines.end());
    return removed;
}

bool remove_repeated_points(Polyline &polyline) { return polyline.remove_duplicate_points(); }

bool remove_repeated_points(Polylines &polylines)
{
    bool removed = false;
    for (Polyline &pl : polylines)
        removed |= pl.remove_duplicate_points();
    drop_degenerate_polylines(polylines);
    return removed;
}

// ---------------------------------------------------------------------------
// Arc fitting

void fit_arc_records(const Points &points, ArcFittingRecords &records, double tolerance)
{
    const size_t n = points.size();
    records.clear();
    if (records.capacity() < n / 2)
        records.reserve(n / 2);
    if (n == 0)
        return;
    if (n < 3) {
        records.push_back(straight_record(0, n - 1));
        return;
    }
    const double max_radius = 2000. / SCALE_UNIT_MM();
    const double length_tolerance = 0.05;
    size_t front = 0, back = 0;
    Points run;
    run.reserve(n);
    FittedArc remembered;
    auto add_straight = [&records](size_t from, size_t to) {
        if (records.empty() || records.back().kind != FittedMoveKind::Straight)
            records.push_back(straight_record(from, to));
        else
            records.back().end_index = to;
    };
    for (size_t i = 0; i < n; ++i) {
        run.push_back(points[i]);
        back = i;
        if (i - front < 2)
            continue;
        double approx = 0;
        for (size_t k = 1; k < run.size(); ++k)
            approx += run[k - 1].distance_to(run[k]);
        FittedArc arc;
        if (FittedArc::try_fit(run, arc, approx, max_radius, tolerance, length_tolerance)) {
            remembered = arc;
            if (i == n - 1) {
                records.emplace_back(front, i, kind_of(remembered), remembered);
                front = i;
            }
        } else {
            if (i - front > 2)
                records.emplace_back(front, i - 1, kind_of(remembered), remembered);
            else
                add_straight(front, front + 1);
            front = i - 1;
            run.clear();
            run.push_back(points[i - 1]);
            run.push_back(points[i]);
        }
    }
    if (back != front)
        add_straight(front, back);
    records.shrink_to_fit();
}

void fit_arc_records_and_simplify(Points &points, ArcFittingRecords &records, double tolerance)
{
    const size_t n = points.size();
    if (n == 0) {
        records.clear();
        return;
    }
    if (std::abs(tolerance) > scaled_epsilon()) {
        fit_arc_records(points, records, tolerance);
    } else {
        // Old records would overlap the new one and make the run-wise
        // simplification below duplicate points; start from a clean list.
        records.clear();
        records.push_back(straight_record(0, n - 1));
    }
    if (records.size() == 1 && records.front().kind == FittedMoveKind::Straight) {
        points = MultiPoint::douglas_peucker(points, tolerance);
        records.front().start_index = 0;
        records.front().end_index = points.size() - 1;
        return;
    }
    Points new_points;
    new_points.reserve(n);
    new_points.push_back(points.front());
    std::vector<uint64_t> removed(records.size(), 0);
    for (size_t k = 0; k < records.size(); ++k) {
        const ArcFittingRecord &r = records[k];
        Points part(points.begin() + r.start_index, points.begin() + r.end_index + 1);
        part = MultiPoint::douglas_peucker(part, tolerance);
        removed[k] = (r.end_index - r.start_index + 1) - part.size();
        new_points.insert(new_points.end(), part.begin() + 1, part.end());
    }
    points = std::move(new_points);
    for (size_t k = 1; k < removed.size(); ++k)
        removed[k] += removed[k - 1];
    for (size_t k = 0; k < records.size(); ++k) {
        records[k].end_index -= removed[k];
        if (k + 1 < records.size())
            records[k + 1].start_index = records[k].end_index;
    }
}

// ---------------------------------------------------------------------------
// 3D polylines and thick polylines

Lines3 Polyline3::lines() const
{
    Lines3 out;
    if (points.size() >= 2) {
        out.reserve(points.size() - 1);
        for (size_t i = 0; i + 1 < points.size(); ++i)
            out.emplace_back(points[i], points[i + 1]);
    }
    return out;
}

ThickSegments ThickPolyline::thick_segments() const
{
    ThickSegments out;
    if (points.size() < 2)
        return out;
    out.reserve(points.size() - 1);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const double wa = 2 * i < widths.size() ? widths[2 * i] : 0.;
        const double wb = 2 * i + 1 < widths.size() ? widths[2 * i + 1] : 0.;
        out.emplace_back(points[i], points[i + 1], wa, wb);
    }
    return out;
}

void ThickPolyline::rotate_start(int32_t k)
{
    const int32_t n = int32_t(points.size());
    if (k == 0 || k + 1 == n || k < 0 || k >= n)
        return;
    if (points.front() != points.back() || widths.empty() || widths.front() != widths.back())
        return;
    // The widths must be the two-per-segment list for the rotation to be meaningful.
    if (widths.size() != 2 * size_t(n - 1))
        return;
    points.pop_back();
    std::rotate(points.begin(), points.begin() + k, points.end());
    std::rotate(widths.begin(), widths.begin() + 2 * size_t(k), widths.end());
    points.push_back(points.front());
}

void ThickPolyline::reverse()
{
    Polyline::reverse();
    std::reverse(widths.begin(), widths.end());
    std::swap(free_start, free_end);
}

} // namespace Lamvex
