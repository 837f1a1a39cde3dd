#include "core/clipping/ClipperUtils.hpp"

#include <algorithm>

namespace Lamvex {
namespace ClipperUtils {

using namespace ClipperLib;

// ---------------------------------------------------------------------------
// Conversions

void reduce_to_bbox(const Points &src, const BoundingBox &bbox, Points &out, bool whole)
{
    out.clear();
    const size_t cnt = src.size();
    if (cnt < 3)
        return;
    auto sides = [&bbox](const Point &p) {
        return int(p.x < bbox.min.x) | (int(p.x > bbox.max.x) << 1) | (int(p.y > bbox.max.y) << 2) |
               (int(p.y < bbox.min.y) << 3);
    };
    int sidesPrev = sides(src.back());
    int sidesThis = sides(src.front());
    for (size_t i = 0; i + 1 < cnt; ++i) {
        const int sidesNext = sides(src[i + 1]);
        // A vertex outside the box matters when its neighbours do not lie
        // beyond one common side of the box.
        if (sidesThis == 0 || (sidesPrev & sidesThis & sidesNext) == 0) {
            out.push_back(src[i]);
            sidesPrev = sidesThis;
        }
        sidesThis = sidesNext;
    }
    if (out.empty())
        return;
    if (whole) {
        out = src;
        return;
    }
    if (sidesThis == 0 || (sides(out.front()) & sidesThis & sidesPrev) == 0)
        out.push_back(src.back());
}

namespace {

size_t count_regions(const PolyNode &node)
{
    size_t n = 1;
    for (const PolyNode *hole : node.Children)
        for (const PolyNode *island : hole->Children)
            n += count_regions(*island);
    return n;
}

void emit_region(PolyNode &node, ExPolygons &out)
{
    out.emplace_back();
    ExPolygon &r = out.back();
    r.contour.points = std::move(node.Contour);
    r.holes.resize(node.Children.size());
    for (size_t i = 0; i < node.Children.size(); ++i)
        r.holes[i].points = std::move(node.Children[i]->Contour);
    for (PolyNode *hole : node.Children)
        for (PolyNode *island : hole->Children)
            emit_region(*island, out);
}

void collect_polylines(const PolyNode &node, Polylines &out)
{
    if (!node.Contour.empty())
        out.emplace_back(node.Contour);
    for (const PolyNode *child : node.Children)
        collect_polylines(*child, out);
}

} // namespace

ExPolygons polytree_to_expolygons(PolyTree &&tree)
{
    ExPolygons out;
    size_t total = 0;
    for (const PolyNode *outer : tree.Children)
        total += count_regions(*outer);
    out.reserve(total);
    for (PolyNode *outer : tree.Children)
        emit_region(*outer, out);
    return out;
}

Polylines polytree_to_polylines(PolyTree &&tree)
{
    Polylines out;
    out.reserve(size_t(std::max(tree.Total(), 0)));
    collect_polylines(tree, out);
    return out;
}

Polygons polygons_from_paths(const Paths &paths)
{
    Polygons out;
    out.reserve(paths.size());
    for (const Path &p : paths)
        out.emplace_back(p);
    return out;
}

Polygons polygons_from_paths(Paths &&paths)
{
    Polygons out;
    out.reserve(paths.size());
    for (Path &p : paths)
        out.emplace_back(std::move(p));
    return out;
}

void polylines_rejoin(Polylines &polylines)
{
    for (size_t i = 0; i < polylines.size(); ++i) {
        for (size_t j = i + 1; j < polylines.size();) {
            Polyline &pi = polylines[i];
            Polyline &pj = polylines[j];
            if (pi.points.empty() || pj.points.empty()) {
                ++j;
                continue;
            }
            bool joined = true;
            if (pi.points.back() == pj.points.front())
                pi.points.insert(pi.points.end(), pj.points.begin() + 1, pj.points.end());
            else if (pi.points.front() == pj.points.back())
                pi.points.insert(pi.points.begin(), pj.points.begin(), pj.points.end() - 1);
            else if (pi.points.front() == pj.points.front()) {
                pj.reverse();
                pi.points.insert(pi.points.begin(), pj.points.begin(), pj.points.end() - 1);
            } else if (pi.points.back() == pj.points.back()) {
                pj.reverse();
                pi.points.insert(pi.points.end(), pj.points.begin() + 1, pj.points.end());
            } else
                joined = false;
            if (joined)
                polylines.erase(polylines.begin() + std::ptrdiff_t(j));
            else
                ++j;
        }
    }
}

// ---------------------------------------------------------------------------
// Kernels

Paths union_to_paths(const Paths &paths, PolyFillType fill)
{
    Clipper c;
    c.AddPaths(paths, ptSubject, true);
    Paths out;
    c.Execute(ctUnion, out, fill, fill);
    return out;
}

PolyTree union_to_tree(const Paths &paths, PolyFillType fill)
{
    Clipper c;
    c.AddPaths(paths, ptSubject, true);
    PolyTree tree;
    c.Execute(ctUnion, tree, fill, fill);
    return tree;
}

ExPolygons clip_to_expolygons(ClipType clipType, const ExPolygons &subject, const Polygons &clip,
                              ApplySafetyOffset safety, PolyFillType fill)
{
    return boolean_to_expolygons(clipType, subject, clip, safety, fill);
}

Polylines clip_polygons_as_open(ClipType clipType, const Polygons &subject, const Polygons &clip)
{
    Paths open;
    open.reserve(subject.size());
    for (const Polygon &p : subject) {
        Path path;
        path.reserve(p.points.size() + 1);
        path = p.points;
        if (!path.empty())
            path.push_back(path.front());
        open.push_back(std::move(path));
    }
    Polylines out = clip_open_paths(clipType, open, PolygonsSource(clip));
    polylines_rejoin(out);
    return out;
}

namespace {

template<typename Output>
void framed_negative_union(const Paths &raw, Output &out)
{
    Clipper c;
    c.AddPaths(raw, ptSubject, true);
    const IntRect r = c.GetBounds();
    const cInt m = FrameMarginScaled;
    const Path frame{
        {r.left - m, r.bottom + m}, {r.right + m, r.bottom + m}, {r.right + m, r.top - m}, {r.left - m, r.top - m}};
    c.AddPath(frame, ptSubject, true);
    c.ReverseSolution(true);
    c.Execute(ctUnion, out, pftNegative, pftNegative);
}

} // namespace

Paths shrink_paths_and_unite(const Paths &raw)
{
    Paths out;
    if (raw.empty())
        return out;
    framed_negative_union(raw, out);
    if (!out.empty())
        out.erase(out.begin());
    return out;
}

PolyTree shrink_paths_and_unite_tree(const Paths &raw)
{
    PolyTree tree;
    if (raw.empty())
        return tree;
    framed_negative_union(raw, tree);
    tree.RemoveOuterFrame();
    return tree;
}

Paths grow_and_unite(const Paths &paths, float delta, JoinType joinType, double limit)
{
    return union_to_paths(offset_each_path(paths, delta, joinType, limit, etClosedPolygon), pftNonZero);
}

bool region_offset_to_paths(const ExPolygon &region, float delta, JoinType joinType, double limit, Paths &out)
{
    Paths contours;
    {
        ClipperOffset co;
        setup_offsetter(co, delta, joinType, limit);
        co.AddPath(region.contour.points, joinType, etClosedPolygon);
        co.Execute(contours, double(delta));
    }
    if (contours.empty())
        return false;
    if (region.holes.empty()) {
        for (Path &p : contours)
            out.push_back(std::move(p));
        return true;
    }
    Paths holes;
    for (const Polygon &hole : region.holes) {
        ClipperOffset co;
        setup_offsetter(co, delta, joinType, limit);
        co.AddPath(hole.points, joinType, etClosedPolygon);
        Paths tmp;
        co.Execute(tmp, -double(delta));
        for (Path &p : tmp)
            holes.push_back(std::move(p));
    }
    if (holes.empty()) {
        for (Path &p : contours)
            out.push_back(std::move(p));
        return true;
    }
    if (delta < 0) {
        Paths diff = clip_to_paths(ctDifference, contours, holes, pftNonZero);
        if (diff.empty())
            return false;
        for (Path &p : diff)
            out.push_back(std::move(p));
        return true;
    }
    for (Path &p : contours)
        out.push_back(std::move(p));
    for (Path &p : holes) {
        ReversePath(p);
        out.push_back(std::move(p));
    }
    return true;
}

Paths region_offset_to_paths(const ExPolygon &region, float delta, JoinType joinType, double limit)
{
    Paths out;
    region_offset_to_paths(region, delta, joinType, limit, out);
    return out;
}

} // namespace ClipperUtils

// ---------------------------------------------------------------------------
// Boolean and offset helpers
//
// Thin wrappers over the generic operations; each names the operand types it
// accepts so that callers keep exact overload resolution.

using namespace ClipperUtils;
using namespace ClipperLib;

namespace {

// Margin, in millimetres, by which the subject's box is grown before a clip
// list is trimmed to it, so that clip edges on the box itself are kept.
constexpr double TrimmingMarginMm = 1e-4;

BoundingBox trimming_box(const BoundingBox &bbox)
{
    BoundingBox b = bbox;
    b.inflate(TrimmingMarginMm / SCALE_UNIT_MM());
    return b;
}

// The clip list cut down to what can touch the subject; the cheap reduction
// pays off when the clip list is much larger than the subject.
template<typename Subject, typename Clip> Polygons trimmed_clip(const Subject &subject, const Clip &clip)
{
    return polygons_reduced_to_bbox(clip, trimming_box(bounding_box_of(subject)));
}

constexpr ApplySafetyOffset NoSafety = ApplySafetyOffset::No;

} // namespace

// The wrappers are a table: one line per operand pairing.
// clang-format off
// Differences
Polygons polygons_difference(const Polygons &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctDifference, s, c, a); }
Polygons polygons_difference(const Polygons &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctDifference, s, c, a); }
Polygons polygons_difference(const ExPolygons &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctDifference, s, c, a); }
Polygons polygons_difference(const ExPolygons &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctDifference, s, c, a); }
Polygons polygons_difference(const Polygon &s, const Polygon &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctDifference, s, c, a); }
Polygons polygons_difference_trimmed(const Polygons &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctDifference, s, trimmed_clip(s, c), a); }
ExPolygons expolygons_difference(const ExPolygons &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference(const ExPolygons &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference(const Polygons &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference(const Polygons &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference(const ExPolygon &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference(const ExPolygon &s, const Polygon &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference(const Polygon &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference_trimmed(const ExPolygons &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, trimmed_clip(s, c), a); }
ExPolygons expolygons_difference_trimmed(const ExPolygons &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctDifference, s, trimmed_clip(s, c), a); }
Polylines polylines_difference(const Polylines &s, const ExPolygons &c)
    { return boolean_to_polylines(ctDifference, s, c); }
Polylines polylines_difference(const Polylines &s, const Polygons &c)
    { return boolean_to_polylines(ctDifference, s, c); }
Polylines polylines_difference(const Polylines &s, const ExPolygon &c)
    { return boolean_to_polylines(ctDifference, s, c); }
Polylines polylines_difference(const Polygons &s, const Polygons &c)
    { return boolean_to_polylines(ctDifference, s, c); }
Polylines polylines_difference(const Polyline &s, const Polygons &c)
    { return boolean_to_polylines(ctDifference, s, c); }
Polylines polylines_difference(const Polyline &s, const ExPolygon &c)
    { return boolean_to_polylines(ctDifference, s, c); }

// Intersections
Polygons polygons_intersection(const Polygons &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctIntersection, s, c, a); }
Polygons polygons_intersection(const Polygons &s, const ExPolygon &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctIntersection, s, c, a); }
Polygons polygons_intersection(const Polygons &s, const Polygon &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctIntersection, s, c, a); }
Polygons polygons_intersection(const ExPolygons &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctIntersection, s, c, a); }
Polygons polygons_intersection(const ExPolygons &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctIntersection, s, c, a); }
Polygons polygons_intersection(const ExPolygon &s, const ExPolygon &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctIntersection, s, c, a); }
Polygons polygons_intersection(const Polygon &s, const Polygon &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctIntersection, s, c, a); }
Polygons polygons_intersection_trimmed(const Polygons &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_polygons(ctIntersection, s, trimmed_clip(s, c), a); }
ExPolygons expolygons_intersection(const ExPolygons &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctIntersection, s, c, a); }
ExPolygons expolygons_intersection(const ExPolygons &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctIntersection, s, c, a); }
ExPolygons expolygons_intersection(const ExPolygons &s, const ExPolygon &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctIntersection, s, c, a); }
ExPolygons expolygons_intersection(const Polygons &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctIntersection, s, c, a); }
ExPolygons expolygons_intersection(const Polygons &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctIntersection, s, c, a); }
ExPolygons expolygons_intersection(const ExPolygon &s, const ExPolygon &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctIntersection, s, c, a); }
ExPolygons expolygons_intersection(const ExPolygon &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctIntersection, s, c, a); }
ExPolygons expolygons_intersection(const ExPolygon &s, const Polygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctIntersection, s, c, a); }
Polylines polylines_intersection(const Polylines &s, const ExPolygons &c)
    { return boolean_to_polylines(ctIntersection, s, c); }
Polylines polylines_intersection(const Polylines &s, const Polygons &c)
    { return boolean_to_polylines(ctIntersection, s, c); }
Polylines polylines_intersection(const Polylines &s, const ExPolygon &c)
    { return boolean_to_polylines(ctIntersection, s, c); }
Polylines polylines_intersection(const Polylines &s, const Polygon &c)
    { return boolean_to_polylines(ctIntersection, s, c); }
Polylines polylines_intersection(const Polygons &s, const Polygons &c)
    { return boolean_to_polylines(ctIntersection, s, c); }
Polylines polylines_intersection(const Polyline &s, const Polygons &c)
    { return boolean_to_polylines(ctIntersection, s, c); }
Polylines polylines_intersection(const Polyline &s, const ExPolygon &c)
    { return boolean_to_polylines(ctIntersection, s, c); }

Lines lines_clip(ClipType clipType, const Lines &lines, const Polygons &clip)
{
    Polylines polylines;
    polylines.reserve(lines.size());
    for (const Line &l : lines)
        polylines.emplace_back(l.a, l.b);
    Lines out;
    for (const Polyline &pl : boolean_to_polylines(clipType, polylines, clip))
        if (pl.points.size() >= 2)
            out.emplace_back(pl.points.front(), pl.points.back());
    return out;
}

// Unions
Polygons polygons_union(const Polygons &s, const Polygons &s2)
{
    Polygons all = s;
    all.insert(all.end(), s2.begin(), s2.end());
    return polygons_union(all);
}
Polygons polygons_union(const Polygons &s) { return polygons_union(s, pftNonZero); }
Polygons polygons_union(const Polygons &s, PolyFillType fill)
    { return boolean_to_polygons(ctUnion, s, NoOperand(), NoSafety, fill); }
Polygons polygons_union(const ExPolygons &s) { return boolean_to_polygons(ctUnion, s, NoOperand(), NoSafety); }
ExPolygons expolygons_union(const ExPolygons &s, const ExPolygons &s2)
{
    ExPolygons all = s;
    all.insert(all.end(), s2.begin(), s2.end());
    return expolygons_union(all);
}
ExPolygons expolygons_union(const ExPolygons &s) { return boolean_to_expolygons(ctUnion, s, NoOperand(), NoSafety); }
ExPolygons expolygons_union(const ExPolygons &s, const Polygons &s2)
    { return boolean_to_expolygons(ctUnion, s, s2, NoSafety); }
ExPolygons expolygons_union(const Polygons &s, PolyFillType fill)
    { return boolean_to_expolygons(ctUnion, s, NoOperand(), NoSafety, fill); }

// Exclusive or
ExPolygons expolygons_xor(const ExPolygons &s, const ExPolygons &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctXor, s, c, a); }
ExPolygons expolygons_xor(const ExPolygons &s, const ExPolygon &c, ApplySafetyOffset a)
    { return boolean_to_expolygons(ctXor, s, c, a); }

// Offsets
Polygons polygons_offset(const Polygons &p, float delta, JoinType jt, double limit)
    { return polygons_from_paths(offset_and_unite(PolygonsSource(p), delta, jt, limit)); }
Polygons polygons_offset(const ExPolygons &r, float delta, JoinType jt, double limit)
    { return offset_regions_to_polygons(r, delta, jt, limit); }
// One region or one polygon is returned as the offsetter leaves it, without
// a further union.
Polygons polygons_offset(const ExPolygon &r, float delta, JoinType jt, double limit)
    { return polygons_from_paths(region_offset_to_paths(r, delta, jt, limit)); }
Polygons polygons_offset(const Polygon &p, float delta, JoinType jt, double limit)
    { return polygons_from_paths(offset_each_path(SinglePathSource(p.points), delta, jt, limit, etClosedPolygon)); }
Polygons polygons_offset(const Polylines &p, float delta, JoinType jt, double limit, EndType et)
    { return offset_paths_to_polygons(p, delta, jt, limit, et); }
Polygons polygons_offset(const Polyline &p, float delta, JoinType jt, double limit, EndType et)
    { return offset_paths_to_polygons(p, delta, jt, limit, et); }

ExPolygons expolygons_offset(const ExPolygons &r, float delta, JoinType jt, double limit)
    { return offset_regions_to_expolygons(r, delta, jt, limit); }
ExPolygons expolygons_offset(const Polygons &p, float delta, JoinType jt, double limit)
    { return polytree_to_expolygons(offset_and_unite_tree(PolygonsSource(p), delta, jt, limit)); }
ExPolygons expolygons_offset(const ExPolygon &r, float delta, JoinType jt, double limit)
    { return polytree_to_expolygons(union_to_tree(region_offset_to_paths(r, delta, jt, limit), pftEvenOdd)); }

Polygons polygons_offset2(const ExPolygons &r, float delta1, float delta2, JoinType jt, double limit)
{
    const Paths first = offset_regions(r, delta1, jt, limit);
    if (delta2 > 0)
        return polygons_from_paths(grow_and_unite(first, delta2, jt, limit));
    return polygons_from_paths(shrink_and_unite(first, -delta2, jt, limit));
}
ExPolygons expolygons_offset2(const ExPolygons &r, float delta1, float delta2, JoinType jt, double limit)
    { return offset2_regions_to_expolygons(r, delta1, delta2, jt, limit); }

Polygons polygons_grow_then_shrink(const Polygons &p, float delta1, float delta2, JoinType jt, double limit)
{
    const Paths grown = union_to_paths(offset_each_path(PolygonsSource(p), delta1, jt, limit, etClosedPolygon),
                                       pftNonZero);
    return polygons_from_paths(shrink_and_unite(grown, delta2, jt, limit));
}
ExPolygons expolygons_grow_then_shrink(const Polygons &p, float delta1, float delta2, JoinType jt, double limit)
    { return grow_then_shrink_to_expolygons(p, delta1, delta2, jt, limit); }
Polygons polygons_shrink_then_grow(const Polygons &p, float delta1, float delta2, JoinType jt, double limit)
    { return shrink_then_grow_to_polygons(p, delta1, delta2, jt, limit); }
Polygons polygons_shrink_then_grow(const ExPolygons &r, float delta1, float delta2, JoinType jt, double limit)
    { return shrink_then_grow_to_polygons(r, delta1, delta2, jt, limit); }

Polygons polygons_from_outlines(const Polygons &outlines, float width, JoinType jt, double limit)
    { return offset_paths_to_polygons(outlines, width * 0.5f, jt, limit, etClosedLine); }
Polygons polygons_from_outlines(const Polygon &outline, float width, JoinType jt, double limit)
    { return offset_paths_to_polygons(outline, width * 0.5f, jt, limit, etClosedLine); }

// clang-format on

// Bounding-box reduction
namespace {
template<typename Operand> Polygons paths_reduced_to_bbox(const Operand &operand, const BoundingBox &bbox, bool whole)
{
    Polygons out;
    const auto src = path_source_of(operand);
    out.reserve(src.size());
    for (const Points &path : src) {
        Polygon r;
        ClipperUtils::reduce_to_bbox(path, bbox, r.points, whole);
        if (!r.points.empty())
            out.push_back(std::move(r));
    }
    return out;
}
} // namespace

Polygons polygons_reduced_to_bbox(const Polygons &polygons, const BoundingBox &bbox)
{
    return paths_reduced_to_bbox(polygons, bbox, false);
}
Polygons polygons_reduced_to_bbox(const ExPolygons &regions, const BoundingBox &bbox, bool whole)
{
    return paths_reduced_to_bbox(regions, bbox, whole);
}
Polygons polygons_reduced_to_bbox(const ExPolygon &region, const BoundingBox &bbox, bool whole)
{
    return paths_reduced_to_bbox(region, bbox, whole);
}
Points reduce_to_bbox(const Points &points, const BoundingBox &bbox)
{
    Points out;
    ClipperUtils::reduce_to_bbox(points, bbox, out, false);
    return out;
}
Polygon reduce_to_bbox(const Polygon &polygon, const BoundingBox &bbox, bool whole)
{
    Polygon out;
    ClipperUtils::reduce_to_bbox(polygon.points, bbox, out.points, whole);
    return out;
}
void reduce_to_bbox(const Polygon &polygon, const BoundingBox &bbox, Polygon &out)
{
    Points pts;
    ClipperUtils::reduce_to_bbox(polygon.points, bbox, pts, false);
    out.points = std::move(pts);
}

} // namespace Lamvex
