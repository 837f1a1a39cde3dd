#include "core/clipping/ClipperUtils.hpp"

#include <algorithm>
#include <stdexcept>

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
        return int(p.x < bbox.min.x) | (int(p.x > bbox.max.x) << 1) | (int(p.y > bbox.max.y) << 2) | (int(p.y < bbox.min.y) << 3);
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

ExPolygons clip_to_expolygons(ClipType clipType, const ExPolygons &subject, const Polygons &clip, ApplySafetyOffset safety,
                              PolyFillType fill)
{
    return polytree_to_expolygons(clip_to_tree(clipType, ExPolygonsSource(subject), PolygonsSource(clip), fill, safety));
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
    const Path frame { { r.left - 10, r.bottom + 10 }, { r.right + 10, r.bottom + 10 }, { r.right + 10, r.top - 10 }, { r.left - 10, r.top - 10 } };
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

using namespace ClipperUtils;
using namespace ClipperLib;

namespace {

Polygons to_polygons_out(Paths &&paths)
{
    Polygons out;
    out.reserve(paths.size());
    for (Path &p : paths)
        out.emplace_back(std::move(p));
    return out;
}

template<typename S, typename C>
ExPolygons tree_regions(ClipType type, const S &subject, const C &clip, ApplySafetyOffset safety)
{
    return polytree_to_expolygons(clip_to_tree(type, subject, clip, pftNonZero, safety));
}

template<typename S, typename C>
Polygons polys(ClipType type, const S &subject, const C &clip, ApplySafetyOffset safety)
{
    return clip_to_polygons(type, subject, clip, safety);
}

BoundingBox trimming_box(const BoundingBox &bbox)
{
    BoundingBox b = bbox;
    b.inflate(1e-4 / SCALE_UNIT_MM());
    return b;
}

} // namespace

// Differences
Polygons polygons_difference(const Polygons &s, const Polygons &c, ApplySafetyOffset a) { return polys(ctDifference, PolygonsSource(s), PolygonsSource(c), a); }
Polygons polygons_difference(const Polygons &s, const ExPolygons &c, ApplySafetyOffset a) { return polys(ctDifference, PolygonsSource(s), ExPolygonsSource(c), a); }
Polygons polygons_difference(const ExPolygons &s, const ExPolygons &c, ApplySafetyOffset a) { return polys(ctDifference, ExPolygonsSource(s), ExPolygonsSource(c), a); }
Polygons polygons_difference(const ExPolygons &s, const Polygons &c, ApplySafetyOffset a) { return polys(ctDifference, ExPolygonsSource(s), PolygonsSource(c), a); }
Polygons polygons_difference(const Surfaces &s, const Polygons &c, ApplySafetyOffset a) { return polys(ctDifference, SurfacesSource(s), PolygonsSource(c), a); }
Polygons polygons_difference(const Polygon &s, const Polygon &c, ApplySafetyOffset a) { return polys(ctDifference, SinglePathSource(s.points), SinglePathSource(c.points), a); }
Polygons polygons_difference_trimmed(const Polygons &s, const Polygons &c, ApplySafetyOffset a)
{
    const Polygons reduced = polygons_reduced_to_bbox(c, trimming_box(bounding_box_of(s)));
    return polys(ctDifference, PolygonsSource(s), PolygonsSource(reduced), a);
}
ExPolygons expolygons_difference(const ExPolygons &s, const ExPolygons &c, ApplySafetyOffset a) { return tree_regions(ctDifference, ExPolygonsSource(s), ExPolygonsSource(c), a); }
ExPolygons expolygons_difference(const ExPolygons &s, const Polygons &c, ApplySafetyOffset a) { return clip_to_expolygons(ctDifference, s, c, a); }
ExPolygons expolygons_difference(const ExPolygons &s, const Surfaces &c, ApplySafetyOffset a) { return tree_regions(ctDifference, ExPolygonsSource(s), SurfacesSource(c), a); }
ExPolygons expolygons_difference(const SurfacePtrs &s, const ExPolygons &c, ApplySafetyOffset a) { return tree_regions(ctDifference, SurfacePtrsSource(s), ExPolygonsSource(c), a); }
ExPolygons expolygons_difference(const SurfacePtrs &s, const Polygons &c, ApplySafetyOffset a) { return tree_regions(ctDifference, SurfacePtrsSource(s), PolygonsSource(c), a); }
ExPolygons expolygons_difference(const Polygons &s, const Polygons &c, ApplySafetyOffset a) { return tree_regions(ctDifference, PolygonsSource(s), PolygonsSource(c), a); }
ExPolygons expolygons_difference(const Polygons &s, const ExPolygons &c, ApplySafetyOffset a) { return tree_regions(ctDifference, PolygonsSource(s), ExPolygonsSource(c), a); }
ExPolygons expolygons_difference(const Polygons &s, const Surfaces &c, ApplySafetyOffset a) { return tree_regions(ctDifference, PolygonsSource(s), SurfacesSource(c), a); }
ExPolygons expolygons_difference(const Surfaces &s, const Surfaces &c, ApplySafetyOffset a) { return tree_regions(ctDifference, SurfacesSource(s), SurfacesSource(c), a); }
ExPolygons expolygons_difference(const Surfaces &s, const ExPolygons &c, ApplySafetyOffset a) { return tree_regions(ctDifference, SurfacesSource(s), ExPolygonsSource(c), a); }
ExPolygons expolygons_difference(const Surfaces &s, const Polygons &c, ApplySafetyOffset a) { return tree_regions(ctDifference, SurfacesSource(s), PolygonsSource(c), a); }
ExPolygons expolygons_difference(const ExPolygon &s, const Polygons &c, ApplySafetyOffset a) { return tree_regions(ctDifference, ExPolygonSource(s), PolygonsSource(c), a); }
ExPolygons expolygons_difference(const ExPolygon &s, const Polygon &c, ApplySafetyOffset a) { return tree_regions(ctDifference, ExPolygonSource(s), SinglePathSource(c.points), a); }
ExPolygons expolygons_difference(const Polygon &s, const ExPolygons &c, ApplySafetyOffset a) { return tree_regions(ctDifference, SinglePathSource(s.points), ExPolygonsSource(c), a); }
ExPolygons expolygons_difference_trimmed(const ExPolygons &s, const ExPolygons &c, ApplySafetyOffset a)
{
    return expolygons_difference(s, polygons_reduced_to_bbox(c, trimming_box(bounding_box_of(s))), a);
}
ExPolygons expolygons_difference_trimmed(const ExPolygons &s, const Polygons &c, ApplySafetyOffset a)
{
    return expolygons_difference(s, polygons_reduced_to_bbox(c, trimming_box(bounding_box_of(s))), a);
}
Polylines polylines_difference(const Polylines &s, const ExPolygons &c) { return clip_open_paths(ctDifference, PolylinesSource(s), ExPolygonsSource(c)); }
Polylines polylines_difference(const Polylines &s, const Polygons &c) { return clip_open_paths(ctDifference, PolylinesSource(s), PolygonsSource(c)); }
Polylines polylines_difference(const Polylines &s, const ExPolygon &c) { return clip_open_paths(ctDifference, PolylinesSource(s), ExPolygonSource(c)); }
Polylines polylines_difference(const Polygons &s, const Polygons &c) { return clip_polygons_as_open(ctDifference, s, c); }
Polylines polylines_difference(const Polyline &s, const Polygons &c) { return clip_open_paths(ctDifference, SinglePathSource(s.points), PolygonsSource(c)); }
Polylines polylines_difference(const Polyline &s, const ExPolygon &c) { return clip_open_paths(ctDifference, SinglePathSource(s.points), ExPolygonSource(c)); }

// Intersections
Polygons polygons_intersection(const Polygons &s, const Polygons &c, ApplySafetyOffset a) { return polys(ctIntersection, PolygonsSource(s), PolygonsSource(c), a); }
Polygons polygons_intersection(const Polygons &s, const ExPolygon &c, ApplySafetyOffset a) { return polys(ctIntersection, PolygonsSource(s), ExPolygonSource(c), a); }
Polygons polygons_intersection(const Polygons &s, const Polygon &c, ApplySafetyOffset a)
{
    const Polygons clip { c };
    return polys(ctIntersection, PolygonsSource(s), PolygonsSource(clip), a);
}
Polygons polygons_intersection(const ExPolygons &s, const ExPolygons &c, ApplySafetyOffset a) { return polys(ctIntersection, ExPolygonsSource(s), ExPolygonsSource(c), a); }
Polygons polygons_intersection(const ExPolygons &s, const Polygons &c, ApplySafetyOffset a) { return polys(ctIntersection, ExPolygonsSource(s), PolygonsSource(c), a); }
Polygons polygons_intersection(const Surfaces &s, const Polygons &c, ApplySafetyOffset a) { return polys(ctIntersection, SurfacesSource(s), PolygonsSource(c), a); }
Polygons polygons_intersection(const Surfaces &s, const ExPolygons &c, ApplySafetyOffset a) { return polys(ctIntersection, SurfacesSource(s), ExPolygonsSource(c), a); }
Polygons polygons_intersection(const ExPolygon &s, const ExPolygon &c, ApplySafetyOffset a) { return polys(ctIntersection, ExPolygonSource(s), ExPolygonSource(c), a); }
Polygons polygons_intersection(const Polygon &s, const Polygon &c, ApplySafetyOffset a) { return polys(ctIntersection, SinglePathSource(s.points), SinglePathSource(c.points), a); }
Polygons polygons_intersection_trimmed(const Polygons &s, const Polygons &c, ApplySafetyOffset a)
{
    const Polygons reduced = polygons_reduced_to_bbox(c, trimming_box(bounding_box_of(s)));
    return polys(ctIntersection, PolygonsSource(s), PolygonsSource(reduced), a);
}
ExPolygons expolygons_intersection(const ExPolygons &s, const ExPolygons &c, ApplySafetyOffset a) { return tree_regions(ctIntersection, ExPolygonsSource(s), ExPolygonsSource(c), a); }
ExPolygons expolygons_intersection(const ExPolygons &s, const Polygons &c, ApplySafetyOffset a) { return clip_to_expolygons(ctIntersection, s, c, a); }
ExPolygons expolygons_intersection(const ExPolygons &s, const ExPolygon &c, ApplySafetyOffset a) { return tree_regions(ctIntersection, ExPolygonsSource(s), ExPolygonSource(c), a); }
ExPolygons expolygons_intersection(const SurfacePtrs &s, const ExPolygons &c, ApplySafetyOffset a) { return tree_regions(ctIntersection, SurfacePtrsSource(s), ExPolygonsSource(c), a); }
ExPolygons expolygons_intersection(const Polygons &s, const Polygons &c, ApplySafetyOffset a) { return tree_regions(ctIntersection, PolygonsSource(s), PolygonsSource(c), a); }
ExPolygons expolygons_intersection(const Polygons &s, const ExPolygons &c, ApplySafetyOffset a) { return tree_regions(ctIntersection, PolygonsSource(s), ExPolygonsSource(c), a); }
ExPolygons expolygons_intersection(const Surfaces &s, const Surfaces &c, ApplySafetyOffset a) { return tree_regions(ctIntersection, SurfacesSource(s), SurfacesSource(c), a); }
ExPolygons expolygons_intersection(const Surfaces &s, const ExPolygons &c, ApplySafetyOffset a) { return tree_regions(ctIntersection, SurfacesSource(s), ExPolygonsSource(c), a); }
ExPolygons expolygons_intersection(const Surfaces &s, const Polygons &c, ApplySafetyOffset a) { return tree_regions(ctIntersection, SurfacesSource(s), PolygonsSource(c), a); }
ExPolygons expolygons_intersection(const ExPolygon &s, const ExPolygon &c, ApplySafetyOffset a) { return tree_regions(ctIntersection, ExPolygonSource(s), ExPolygonSource(c), a); }
ExPolygons expolygons_intersection(const ExPolygon &s, const ExPolygons &c, ApplySafetyOffset a) { return tree_regions(ctIntersection, ExPolygonSource(s), ExPolygonsSource(c), a); }
ExPolygons expolygons_intersection(const ExPolygon &s, const Polygons &c, ApplySafetyOffset a) { return tree_regions(ctIntersection, ExPolygonSource(s), PolygonsSource(c), a); }
Polylines polylines_intersection(const Polylines &s, const ExPolygons &c) { return clip_open_paths(ctIntersection, PolylinesSource(s), ExPolygonsSource(c)); }
Polylines polylines_intersection(const Polylines &s, const Polygons &c) { return clip_open_paths(ctIntersection, PolylinesSource(s), PolygonsSource(c)); }
Polylines polylines_intersection(const Polylines &s, const ExPolygon &c) { return clip_open_paths(ctIntersection, PolylinesSource(s), ExPolygonSource(c)); }
Polylines polylines_intersection(const Polylines &s, const Polygon &c) { return clip_open_paths(ctIntersection, PolylinesSource(s), SinglePathSource(c.points)); }
Polylines polylines_intersection(const Polygons &s, const Polygons &c) { return clip_polygons_as_open(ctIntersection, s, c); }
Polylines polylines_intersection(const Polyline &s, const Polygons &c) { return clip_open_paths(ctIntersection, SinglePathSource(s.points), PolygonsSource(c)); }
Polylines polylines_intersection(const Polyline &s, const ExPolygon &c) { return clip_open_paths(ctIntersection, SinglePathSource(s.points), ExPolygonSource(c)); }

Lines lines_clip(ClipType clipType, const Lines &lines, const Polygons &clip)
{
    Polylines polylines;
    polylines.reserve(lines.size());
    for (const Line &l : lines)
        polylines.emplace_back(l.a, l.b);
    Lines out;
    for (const Polyline &pl : clip_open_paths(clipType, PolylinesSource(polylines), PolygonsSource(clip)))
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
Polygons polygons_union(const Polygons &s, PolyFillType fill) { return to_polygons_out(clip_to_paths(ctUnion, PolygonsSource(s), EmptyPathSource(), fill)); }
Polygons polygons_union(const ExPolygons &s) { return to_polygons_out(clip_to_paths(ctUnion, ExPolygonsSource(s), EmptyPathSource(), pftNonZero)); }

namespace {
template<typename Source>
ExPolygons union_two_passes(const Source &src)
{
    Paths paths = clip_to_paths(ctUnion, src, EmptyPathSource(), pftNonZero);
    if (paths.empty())
        return {};
    return polytree_to_expolygons(union_to_tree(paths, pftNonZero));
}
} // namespace

ExPolygons expolygons_union(const ExPolygons &s, const ExPolygons &s2)
{
    ExPolygons all = s;
    all.insert(all.end(), s2.begin(), s2.end());
    return expolygons_union(all);
}
ExPolygons expolygons_union(const ExPolygons &s) { return union_two_passes(ExPolygonsSource(s)); }
ExPolygons expolygons_union(const Surfaces &s) { return union_two_passes(SurfacesSource(s)); }
ExPolygons expolygons_union(const ExPolygons &s, const Polygons &s2)
{
    return polytree_to_expolygons(clip_to_tree(ctUnion, ExPolygonsSource(s), PolygonsSource(s2), pftNonZero));
}
ExPolygons expolygons_union(const Polygons &s, PolyFillType fill)
{
    return polytree_to_expolygons(clip_to_tree(ctUnion, PolygonsSource(s), EmptyPathSource(), fill));
}

// Exclusive or
ExPolygons expolygons_xor(const ExPolygons &s, const ExPolygons &c, ApplySafetyOffset a) { return tree_regions(ctXor, ExPolygonsSource(s), ExPolygonsSource(c), a); }
ExPolygons expolygons_xor(const ExPolygons &s, const ExPolygon &c, ApplySafetyOffset a) { return tree_regions(ctXor, ExPolygonsSource(s), ExPolygonSource(c), a); }

// Offsets
Polygons polygons_offset(const Polygons &p, float delta, JoinType jt, double limit) { return to_polygons_out(offset_and_unite(PolygonsSource(p), delta, jt, limit)); }
Polygons polygons_offset(const ExPolygons &r, float delta, JoinType jt, double limit) { return to_polygons_out(offset_regions(r, delta, jt, limit)); }
Polygons polygons_offset(const Surfaces &r, float delta, JoinType jt, double limit) { return to_polygons_out(offset_regions(r, delta, jt, limit)); }
Polygons polygons_offset(const SurfacePtrs &r, float delta, JoinType jt, double limit) { return to_polygons_out(offset_regions(r, delta, jt, limit)); }
Polygons polygons_offset(const ExPolygon &r, float delta, JoinType jt, double limit) { return to_polygons_out(region_offset_to_paths(r, delta, jt, limit)); }
Polygons polygons_offset(const Polygon &p, float delta, JoinType jt, double limit)
{
    return to_polygons_out(offset_each_path(SinglePathSource(p.points), delta, jt, limit, etClosedPolygon));
}
Polygons polygons_offset(const Polylines &p, float delta, JoinType jt, double limit, EndType et)
{
    return to_polygons_out(union_to_paths(offset_each_path(PolylinesSource(p), delta, jt, limit, et), pftNonZero));
}
Polygons polygons_offset(const Polyline &p, float delta, JoinType jt, double limit, EndType et)
{
    return to_polygons_out(union_to_paths(offset_each_path(SinglePathSource(p.points), delta, jt, limit, et), pftNonZero));
}

namespace {
template<typename Regions>
ExPolygons regions_offset(const Regions &r, float delta, JoinType jt, double limit)
{
    return polytree_to_expolygons(union_to_tree(offset_regions_separately(r, delta, jt, limit).paths, pftNonZero));
}
} // namespace

ExPolygons expolygons_offset(const ExPolygons &r, float delta, JoinType jt, double limit) { return regions_offset(r, delta, jt, limit); }
ExPolygons expolygons_offset(const Surfaces &r, float delta, JoinType jt, double limit) { return regions_offset(r, delta, jt, limit); }
ExPolygons expolygons_offset(const SurfacePtrs &r, float delta, JoinType jt, double limit) { return regions_offset(r, delta, jt, limit); }
ExPolygons expolygons_offset(const Polygons &p, float delta, JoinType jt, double limit)
{
    if (delta > 0)
        return polytree_to_expolygons(union_to_tree(offset_each_path(PolygonsSource(p), delta, jt, limit, etClosedPolygon), pftNonZero));
    return polytree_to_expolygons(shrink_and_unite_tree(PolygonsSource(p), -delta, jt, limit));
}
ExPolygons expolygons_offset(const ExPolygon &r, float delta, JoinType jt, double limit)
{
    return polytree_to_expolygons(union_to_tree(region_offset_to_paths(r, delta, jt, limit), pftEvenOdd));
}

namespace {
Paths second_offset(const Paths &paths, float delta2, JoinType jt, double limit)
{
    if (delta2 > 0)
        return grow_and_unite(paths, delta2, jt, limit);
    return shrink_and_unite(paths, -delta2, jt, limit);
}
} // namespace

Polygons polygons_offset2(const ExPolygons &r, float delta1, float delta2, JoinType jt, double limit)
{
    return to_polygons_out(second_offset(offset_regions(r, delta1, jt, limit), delta2, jt, limit));
}
ExPolygons expolygons_offset2(const ExPolygons &r, float delta1, float delta2, JoinType jt, double limit)
{
    return polytree_to_expolygons(offset_and_unite_tree(offset_regions(r, delta1, jt, limit), delta2, jt, limit));
}
ExPolygons expolygons_offset2(const Surfaces &r, float delta1, float delta2, JoinType jt, double limit)
{
    return polytree_to_expolygons(offset_and_unite_tree(offset_regions(r, delta1, jt, limit), delta2, jt, limit));
}

Polygons polygons_grow_then_shrink(const Polygons &p, float delta1, float delta2, JoinType jt, double limit)
{
    const Paths grown = union_to_paths(offset_each_path(PolygonsSource(p), delta1, jt, limit, etClosedPolygon), pftNonZero);
    return to_polygons_out(shrink_and_unite(grown, delta2, jt, limit));
}
ExPolygons expolygons_grow_then_shrink(const Polygons &p, float delta1, float delta2, JoinType jt, double limit)
{
    const Paths grown = union_to_paths(offset_each_path(PolygonsSource(p), delta1, jt, limit, etClosedPolygon), pftNonZero);
    return polytree_to_expolygons(shrink_and_unite_tree(grown, delta2, jt, limit));
}
ExPolygons expolygons_grow_then_shrink(const Surfaces &r, float delta1, float delta2, JoinType jt, double limit)
{
    const Paths grown = union_to_paths(offset_each_path(SurfacesSource(r), delta1, jt, limit, etClosedPolygon), pftNonZero);
    return polytree_to_expolygons(shrink_and_unite_tree(grown, delta2, jt, limit));
}
Polygons polygons_shrink_then_grow(const Polygons &p, float delta1, float delta2, JoinType jt, double limit)
{
    return to_polygons_out(grow_and_unite(shrink_and_unite(PolygonsSource(p), delta1, jt, limit), delta2, jt, limit));
}
Polygons polygons_shrink_then_grow(const ExPolygons &r, float delta1, float delta2, JoinType jt, double limit)
{
    return to_polygons_out(grow_and_unite(shrink_and_unite(ExPolygonsSource(r), delta1, jt, limit), delta2, jt, limit));
}
Polygons polygons_shrink_then_grow(const Surfaces &r, float delta1, float delta2, JoinType jt, double limit)
{
    return to_polygons_out(grow_and_unite(shrink_and_unite(SurfacesSource(r), delta1, jt, limit), delta2, jt, limit));
}

Polygons polygons_from_outlines(const Polygons &outlines, float width, JoinType jt, double limit)
{
    return to_polygons_out(union_to_paths(offset_each_path(PolygonsSource(outlines), width * 0.5f, jt, limit, etClosedLine), pftNonZero));
}
Polygons polygons_from_outlines(const Polygon &outline, float width, JoinType jt, double limit)
{
    return to_polygons_out(union_to_paths(offset_each_path(SinglePathSource(outline.points), width * 0.5f, jt, limit, etClosedLine), pftNonZero));
}

// Bounding-box reduction
Polygons polygons_reduced_to_bbox(const Polygons &polygons, const BoundingBox &bbox)
{
    Polygons out;
    out.reserve(polygons.size());
    for (const Polygon &p : polygons) {
        Polygon r;
        ClipperUtils::reduce_to_bbox(p.points, bbox, r.points, false);
        if (!r.points.empty())
            out.push_back(std::move(r));
    }
    return out;
}
Polygons polygons_reduced_to_bbox(const ExPolygons &regions, const BoundingBox &bbox, bool whole)
{
    Polygons out;
    for (const Points &path : ExPolygonsSource(regions)) {
        Polygon r;
        ClipperUtils::reduce_to_bbox(path, bbox, r.points, whole);
        if (!r.points.empty())
            out.push_back(std::move(r));
    }
    return out;
}
Polygons polygons_reduced_to_bbox(const ExPolygon &region, const BoundingBox &bbox, bool whole)
{
    Polygons out;
    for (const Points &path : ExPolygonSource(region)) {
        Polygon r;
        ClipperUtils::reduce_to_bbox(path, bbox, r.points, whole);
        if (!r.points.empty())
            out.push_back(std::move(r));
    }
    return out;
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
