#include "core/fill/NarrowInfill.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include "core/clipping/ClipperUtils.hpp"
#include "core/printconfig/PrintConfigEnums.hpp"

namespace Lamvex {

namespace {

// A short segment run longer than this is dropped whatever its neighbours.
constexpr int max_short_run = 5;
// Strips thinner than about twice this many spacings vanish before scanning.
constexpr double strip_open_spacings = 2.;
constexpr double strip_close_spacings = 3.;
// Slivers left beside the normal area within this share of a spacing join it.
constexpr double sliver_touch_spacings = 0.3;
// Growth of the normal area (share of a spacing) before it is cut back to the group.
constexpr double normal_growth_spacings = 0.1;

struct ScanSegment
{
    Point a, b; // lower and upper end
    std::vector<ScanSegment *> next_links, prev_links;
    bool removed = false;
    int long_count = 0;
    int short_run = 0;
    bool anchored = false;
    bool visited = false;

    bool is_short(coord_t limit) const { return b.y - a.y < limit; }

    bool droppable(coord_t limit) const
    {
        if (!this->is_short(limit))
            return false;
        if (this->short_run > max_short_run)
            return true;
        for (const ScanSegment *p : this->prev_links)
            if (p->anchored)
                return false;
        for (const ScanSegment *n : this->next_links)
            if (!n->removed)
                return false;
        return true;
    }

    void drop_backwards(coord_t limit)
    {
        std::deque<ScanSegment *> queue;
        for (ScanSegment *p : this->prev_links)
            if (!p->removed)
                queue.push_back(p);
        while (!queue.empty()) {
            ScanSegment *s = queue.front();
            queue.pop_front();
            if (s->removed || !s->droppable(limit))
                continue;
            s->removed = true;
            for (ScanSegment *p : s->prev_links)
                if (!p->removed)
                    queue.push_back(p);
        }
    }
};

bool overlaps(const ScanSegment &s, const ScanSegment &t)
{
    const auto within = [](coord_t v, const ScanSegment &u) { return u.a.y <= v && v <= u.b.y; };
    return within(s.a.y, t) || within(s.b.y, t) || within(t.a.y, s) || within(t.b.y, s);
}

// The inside intervals, longer than `min_length`, of the vertical lines
// x = x_first + j * step (j < count) through the polygons, each from bottom
// to top. Every edge is visited once, for the lines it crosses.
std::vector<Lines> scan_line_segments(const Polygons &polygons, coord_t x_first, coord_t step, size_t count,
                                      coord_t min_length)
{
    std::vector<std::vector<coord_t>> ys(count);
    for (const Polygon &poly : polygons) {
        const size_t n = poly.points.size();
        for (size_t i = 0; i < n; ++i) {
            const Point &p = poly.points[i], &q = poly.points[(i + 1) % n];
            if (p.x == q.x)
                continue;
            // Half-open in x, [min, max), so that a vertex on a line counts once.
            const coord_t lo = std::min(p.x, q.x), hi = std::max(p.x, q.x);
            const coord_t j_lo = lo <= x_first ? 0 : (lo - x_first + step - 1) / step;
            for (coord_t j = j_lo; j < coord_t(count); ++j) {
                const coord_t x0 = x_first + j * step;
                if (x0 >= hi)
                    break;
                const double t = double(x0 - p.x) / double(q.x - p.x);
                ys[size_t(j)].push_back(coord_t(std::llround(double(p.y) + t * double(q.y - p.y))));
            }
        }
    }
    std::vector<Lines> out(count);
    for (size_t j = 0; j < count; ++j) {
        std::vector<coord_t> &line = ys[j];
        std::sort(line.begin(), line.end());
        const coord_t x0 = x_first + coord_t(j) * step;
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            if (line[i + 1] - line[i] > min_length)
                out[j].emplace_back(Point(x0, line[i]), Point(x0, line[i + 1]));
    }
    return out;
}

struct Chain
{
    Points lower, upper;
};

Polygon close_chain(Chain &c, coord_t half, bool cap)
{
    if (cap) {
        c.lower.emplace_back(c.lower.back().x + half, c.lower.back().y);
        c.upper.emplace_back(c.upper.back().x + half, c.upper.back().y);
    }
    Polygon out;
    out.points = std::move(c.lower);
    out.points.insert(out.points.end(), c.upper.rbegin(), c.upper.rend());
    return out;
}

// Ties the kept segments of neighbouring scan lines into polygons that cover
// the area the straight lines fill well.
Polygons chain_segments(const std::vector<Lines> &lines, coord_t g)
{
    const coord_t half = g / 2;
    Polygons out;
    std::vector<Chain> open;
    for (const Lines &line : lines) {
        std::vector<bool> used(line.size(), false);
        std::vector<Chain> still_open;
        for (Chain &c : open) {
            const coord_t low = c.lower.back().y, high = c.upper.back().y;
            size_t first = 0;
            while (first < line.size() && !(line[first].b.y > low))
                ++first;
            size_t last = first;
            while (last < line.size() && !(line[last].a.y > high))
                ++last;
            size_t pick = last;
            for (size_t k = first; k < last; ++k)
                if (!used[k]) {
                    pick = k;
                    break;
                }
            if (pick == last) {
                out.push_back(close_chain(c, half, true));
                continue;
            }
            const Line &s = line[pick];
            const auto attach = [&](Points &chain, const Point &end) {
                const Point last_point = chain.back();
                if (last_point.distance_to(end) >= 2. * double(g)) {
                    chain.emplace_back(last_point.x + half, last_point.y);
                    chain.emplace_back(end.x - half, end.y);
                }
                chain.push_back(end);
            };
            attach(c.lower, s.a);
            attach(c.upper, s.b);
            used[pick] = true;
            still_open.push_back(std::move(c));
        }
        open = std::move(still_open);
        for (size_t k = 0; k < line.size(); ++k)
            if (!used[k]) {
                Chain c;
                c.lower = {Point(line[k].a.x - half, line[k].a.y), line[k].a};
                c.upper = {Point(line[k].b.x - half, line[k].b.y), line[k].b};
                open.push_back(std::move(c));
            }
    }
    for (Chain &c : open)
        out.push_back(close_chain(c, half, false));
    return out;
}

} // namespace

std::vector<Lines> filter_scan_segments(const std::vector<Lines> &input)
{
    const coord_t limit = coord_t(narrow_infill_short_segment_mm / SCALE_UNIT_MM());
    std::vector<std::vector<ScanSegment>> lines(input.size());
    for (size_t t = 0; t < input.size(); ++t)
        for (const Line &l : input[t]) {
            ScanSegment s;
            s.a = l.a;
            s.b = l.b;
            lines[t].push_back(s);
        }
    for (size_t t = 0; t < lines.size(); ++t)
        for (ScanSegment &s : lines[t]) {
            if (t > 0)
                for (ScanSegment &p : lines[t - 1])
                    if (overlaps(s, p))
                        s.prev_links.push_back(&p);
            if (t + 1 < lines.size())
                for (ScanSegment &n : lines[t + 1])
                    if (overlaps(s, n))
                        s.next_links.push_back(&n);
        }

    for (size_t j = 0; j < lines.size(); ++j) {
        for (ScanSegment &s : lines[j]) {
            if (!s.is_short(limit) || s.removed)
                continue;
            s.long_count = 0;
            s.short_run = 1;
            s.anchored = false;
            for (const ScanSegment *p : s.prev_links)
                s.anchored |= !p->removed && !p->is_short(limit);
            s.visited = true;
        }
        for (size_t k = j + 1; k <= lines.size(); ++k) {
            if (k < lines.size())
                for (ScanSegment &s : lines[k]) {
                    s.long_count = 0;
                    s.short_run = 0;
                    s.anchored = false;
                    s.visited = false;
                }
            bool reached = false;
            for (ScanSegment &p : lines[k - 1]) {
                if (p.removed || !p.visited)
                    continue;
                for (ScanSegment *n : p.next_links) {
                    if (n->removed || !(n->is_short(limit) || p.long_count < 2))
                        continue;
                    const int s = p.short_run + (n->is_short(limit) ? 1 : 0);
                    const int l = p.long_count + (n->is_short(limit) ? 0 : 1);
                    if (n->visited) {
                        n->long_count = std::min(l, std::max(n->long_count, s));
                        if (n->anchored)
                            n->anchored = p.anchored;
                    } else {
                        n->short_run = s;
                        n->long_count = l;
                        n->anchored = p.anchored;
                        n->visited = true;
                    }
                    reached = true;
                }
                if (p.droppable(limit)) {
                    p.removed = true;
                    p.drop_backwards(limit);
                }
            }
            // Nothing reached the next line: the walk from line j is over
            // (the lines further on are reset before anything reads them).
            if (!reached)
                break;
        }
    }

    std::vector<Lines> out(lines.size());
    for (size_t t = 0; t < lines.size(); ++t)
        for (const ScanSegment &s : lines[t])
            if (!s.removed)
                out[t].emplace_back(s.a, s.b);
    return out;
}

NarrowInfillSplit split_narrow_solid_infill(const ExPolygons &areas, int pattern, coord_t spacing, double line_angle,
                                            coord_t overlap)
{
    NarrowInfillSplit result;
    if (pattern < ipMonotonic || pattern > ipAlignedRectilinear || spacing <= 0 || areas.empty())
        return result;
    const coord_t g = spacing;
    const float fg = float(g);
    Polygons chained;
    for (const ExPolygon &area : areas) {
        ExPolygon rotated = area;
        rotated.rotate(-line_angle);
        const Polygons p = to_polygons(rotated);
        const BoundingBox box = bounding_box_of(rotated);
        const Polygons opened = polygons_intersection(
            p, polygons_offset(polygons_offset(p, -float(strip_open_spacings) * fg, ClipperLib::jtMiter, 3.),
                               float(strip_close_spacings) * fg, ClipperLib::jtMiter, 3.));
        const Polygons inner = polygons_offset(opened, -(fg / 2.f - float(overlap)), ClipperLib::jtMiter, 3.);
        if (inner.empty())
            continue;
        const coord_t count = (box.max.x - box.min.x + g - 1) / g;
        std::vector<Lines> kept =
            filter_scan_segments(scan_line_segments(inner, box.min.x, g, size_t(std::max<coord_t>(count, 0)), g));
        const coord_t grow = coord_t(std::llround(double(g) / 2.));
        for (Lines &line : kept)
            for (Line &s : line) {
                s.a.y -= grow;
                s.b.y += grow;
            }
        Polygons polys = chain_segments(kept, g);
        for (Polygon &poly : polys)
            poly.rotate(line_angle);
        chained.insert(chained.end(), std::make_move_iterator(polys.begin()), std::make_move_iterator(polys.end()));
    }

    ExPolygons normal = expolygons_offset(chained, ClipperUtils::SafetyOffsetScaled, ClipperLib::jtMiter, 3.);
    ExPolygons candidates = expolygons_difference(areas, normal);
    // Only the pieces of the normal area near a candidate can touch it.
    std::vector<BoundingBox> normal_boxes;
    for (const ExPolygon &e : normal)
        normal_boxes.push_back(bounding_box_of(e.contour));
    for (size_t i = 0; i < candidates.size();) {
        const ExPolygon &c = candidates[i];
        bool joins = false;
        if (expolygons_offset(c, -fg / 2.f, ClipperLib::jtMiter, 3.).empty()) {
            const ExPolygons grown = expolygons_offset(c, float(sliver_touch_spacings) * fg, ClipperLib::jtMiter, 3.);
            const BoundingBox gbox = bounding_box_of(grown);
            ExPolygons near;
            for (size_t k = 0; k < normal.size(); ++k)
                if (!grown.empty() && normal_boxes[k].overlap(gbox))
                    near.push_back(normal[k]);
            joins = !near.empty() && !polygons_intersection(grown, near).empty();
        }
        if (joins) {
            normal_boxes.push_back(bounding_box_of(candidates[i].contour));
            normal.push_back(std::move(candidates[i]));
            candidates.erase(candidates.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    if (candidates.empty())
        return result;
    result.normal = expolygons_intersection(
        expolygons_offset(normal, float(normal_growth_spacings) * fg, ClipperLib::jtMiter, 3.), areas);
    result.narrow = std::move(candidates);
    return result;
}

} // namespace Lamvex
