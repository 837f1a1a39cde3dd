// Union trees, strictly simple unions, and the clean-up, simplification and
// corner rounding of polygon lists.

#include <algorithm>
#include <cmath>

#include "core/clipping/ClipperUtils.hpp"
#include "core/geometry/MultiPoint.hpp"
#include "core/geometry/ShortestPath.hpp"

namespace Lamvex {

using namespace ClipperLib;

// ---------------------------------------------------------------------------
// Union trees

ClipperLib::PolyTree polytree_union(const ExPolygons &regions)
{
    Clipper c;
    c.AddPaths(ClipperUtils::ExPolygonsSource(regions), ptSubject, true);
    PolyTree tree;
    c.Execute(ctUnion, tree, pftEvenOdd, pftEvenOdd);
    return tree;
}

ClipperLib::PolyTree polytree_union(const Polygons &polygons)
{
    Clipper c;
    c.AddPaths(ClipperUtils::PolygonsSource(polygons), ptSubject, true);
    PolyTree tree;
    c.Execute(ctUnion, tree, pftEvenOdd, pftEvenOdd);
    return tree;
}

std::vector<ClipperLib::PolyNode *> polynodes_chain_order(const std::vector<ClipperLib::PolyNode *> &nodes)
{
    Points firsts;
    firsts.reserve(nodes.size());
    for (const PolyNode *n : nodes)
        firsts.push_back(n->Contour.empty() ? Point() : n->Contour.front());
    return order_items_by_points(firsts, nodes);
}

void polynodes_append_outside_in(const std::vector<ClipperLib::PolyNode *> &nodes, Polygons &out)
{
    for (PolyNode *node : polynodes_chain_order(nodes)) {
        out.emplace_back(node->Contour);
        if (node->IsHole())
            out.back().reverse();
        polynodes_append_outside_in(node->Children, out);
    }
}

Polygons polygons_union_outside_in(const Polygons &polygons)
{
    PolyTree tree = polytree_union(polygons);
    Polygons out;
    polynodes_append_outside_in(tree.Children, out);
    return out;
}

Polygons polygons_outermost_contours(const Polygons &polygons)
{
    PolyTree tree = polytree_union(polygons);
    Polygons out;
    out.reserve(tree.Children.size());
    for (const PolyNode *node : tree.Children)
        out.emplace_back(node->Contour);
    return out;
}

Polygons polygons_simplify(const Polygons &polygons)
{
    Clipper c;
    c.StrictlySimple(true);
    c.AddPaths(ClipperUtils::PolygonsSource(polygons), ptSubject, true);
    Paths out;
    c.Execute(ctUnion, out, pftNonZero, pftNonZero);
    return ClipperUtils::polygons_from_paths(out);
}

ExPolygons expolygons_simplify(const Polygons &polygons)
{
    Clipper c;
    c.StrictlySimple(true);
    c.AddPaths(ClipperUtils::PolygonsSource(polygons), ptSubject, true);
    PolyTree tree;
    c.Execute(ctUnion, tree, pftNonZero, pftNonZero);
    return ClipperUtils::polytree_to_expolygons(std::move(tree));
}

bool polynode_has_duplicate_points(const ClipperLib::PolyNode &node)
{
    if (has_duplicate_points(node.Contour))
        return true;
    for (const PolyNode *child : node.Children)
        if (polynode_has_duplicate_points(*child))
            return true;
    return false;
}

bool polytree_has_duplicate_points(const ClipperLib::PolyTree &tree)
{
    for (const PolyNode *child : tree.Children)
        if (polynode_has_duplicate_points(*child))
            return true;
    return false;
}

std::vector<Vector2d> pointfs_counter_clockwise(const std::vector<Vector2d> &points)
{
    std::vector<Vector2d> out = points;
    Polygon poly;
    poly.points.reserve(points.size());
    for (const Vector2d &p : points)
        poly.points.emplace_back(coord_t(p.x() / SCALE_UNIT_MM()), coord_t(p.y() / SCALE_UNIT_MM()));
    if (poly.is_clockwise())
        std::reverse(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------------------
// Clean-up

namespace {

// Removes, keeping the order, the polygons for which `drop` holds; moves the
// kept ones down and erases the tail once.
template<typename Pred>
bool compact(Polygons &polygons, Pred drop)
{
    size_t j = 0;
    for (size_t i = 0; i < polygons.size(); ++i) {
        if (drop(polygons[i]))
            continue;
        if (j < i)
            polygons[j] = std::move(polygons[i]);
        ++j;
    }
    const bool removed = j < polygons.size();
    polygons.erase(polygons.begin() + std::ptrdiff_t(j), polygons.end());
    return removed;
}

bool is_spike(const Point &a, const Point &b, const Point &c)
{
    const int64_t ux = b.x - a.x, uy = b.y - a.y;
    const int64_t wx = c.x - b.x, wy = c.y - b.y;
    const int64_t dot = ux * wx + uy * wy;
    if (dot > 0)
        return false;
    const double u2 = double(ux) * double(ux) + double(uy) * double(uy);
    const double w2 = double(wx) * double(wx) + double(wy) * double(wy);
    if (dot == 0)
        return u2 == 0 || w2 == 0;
    const double cross = double(ux) * double(wy) - double(uy) * double(wx);
    return cross * cross / std::max(u2, w2) < 1e-8;
}

} // namespace

bool remove_duplicate_points(Polygons &polygons)
{
    bool changed = false;
    for (Polygon &p : polygons)
        changed |= p.remove_duplicate_points();
    compact(polygons, [](const Polygon &p) { return p.points.size() < 3; });
    return changed;
}

bool remove_spikes(Polygon &polygon)
{
    Points &pts = polygon.points;
    bool changed = false;
    if (pts.size() >= 3) {
        // Interior points.
        size_t j = 1;
        for (size_t i = 1; i + 1 < pts.size(); ++i) {
            if (!is_spike(pts[j - 1], pts[i], pts[i + 1])) {
                if (j < i)
                    pts[j] = pts[i];
                ++j;
            }
        }
        if (j + 1 < pts.size()) {
            pts[j] = pts.back();
            pts.resize(j + 1);
            changed = true;
        }
    }
    // The closing corners.
    while (pts.size() >= 3 && is_spike(pts[pts.size() - 2], pts.back(), pts.front())) {
        pts.pop_back();
        changed = true;
    }
    while (pts.size() >= 3 && is_spike(pts.back(), pts.front(), pts[1]))
        pts.erase(pts.begin());
    return changed;
}

bool remove_spikes(Polygons &polygons)
{
    bool changed = false;
    for (Polygon &p : polygons)
        changed |= remove_spikes(p);
    compact(polygons, [](const Polygon &p) { return p.points.size() < 3; });
    return changed;
}

bool drop_degenerate_polygons(Polygons &polygons)
{
    return compact(polygons, [](const Polygon &p) { return p.points.size() < 3; });
}

bool drop_small_polygons(Polygons &polygons, double minArea)
{
    return compact(polygons, [minArea](const Polygon &p) { return std::abs(p.area()) < minArea; });
}

// ---------------------------------------------------------------------------
// Simplification

Polygons Polygon::simplify(double tolerance) const
{
    Polygon copy = *this;
    copy.simplify_in_place(tolerance);
    return polygons_simplify(Polygons { std::move(copy) });
}

Polygons simplify_polygon_list(const Polygons &polygons, double tolerance, bool strictlySimple)
{
    Polygons out;
    out.reserve(polygons.size());
    for (const Polygon &polygon : polygons) {
        Points chain;
        chain.reserve(polygon.points.size() + 1);
        chain = polygon.points;
        if (!chain.empty())
            chain.push_back(chain.front());
        chain = douglas_peucker_points(chain, tolerance);
        if (!chain.empty())
            chain.pop_back();
        const double area = Area(chain);
        Clipper c;
        c.StrictlySimple(strictlySimple);
        c.AddPath(chain, ptSubject, true);
        Paths paths;
        c.Execute(ctUnion, paths, pftNonZero, pftNonZero);
        for (Path &p : paths) {
            if (!(area > 0))
                ReversePath(p);
            out.emplace_back(std::move(p));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Corner rounding

Polygon round_polygon_corners(const Polygon &polygon, double radiusMm, double angle)
{
    const Points &P = polygon.points;
    const size_t n = P.size();
    if (n < 3)
        return polygon;
    const double unit = SCALE_UNIT_MM();
    const double c = std::abs(std::cos(angle));
    Points out;
    out.reserve(2 * n);
    auto truncated = [unit](double v) { return coord_t(v / unit); };
    for (size_t i = 0; i < n; ++i) {
        const Point &prevS = P[(i + n - 1) % n], &curS = P[i], &nextS = P[(i + 1) % n];
        const Vector2d prev(double(prevS.x) * unit, double(prevS.y) * unit);
        const Vector2d cur(double(curS.x) * unit, double(curS.y) * unit);
        const Vector2d next(double(nextS.x) * unit, double(nextS.y) * unit);
        const double L1 = (cur - prev).norm(), L2 = (next - cur).norm();
        const Vector2d d1 = (cur - prev) / L1, d2 = (next - cur) / L2;
        float t = float(d1.dot(d2));
        t = std::clamp(t, -1.f, 1.f);
        if (!(c > std::abs(t))) {
            out.push_back(curS);
            continue;
        }
        const float r = float(std::min({ radiusMm, L1 / 2.1, L2 / 2.1 }));
        const Vector2d Q = cur - double(r) * d1;
        const Vector2d R = cur + double(r) * d2;
        const float theta = std::acos(t);
        const float h = theta * 0.5f;
        Vector2d s = R - Q;
        if (s.norm() > 0)
            s.normalize();
        const bool left = d1.x() * d2.y() - d1.y() * d2.x() > 0;
        const Vector2d N = left ? Vector2d(-s.y(), s.x()) : Vector2d(s.y(), -s.x());
        const Vector2d C = cur + N * double(float(r / std::sin(h)));

        const Point centre(truncated(C.x()), truncated(C.y()));
        const double radius = double(coord_t(((Q - C).norm()) / unit));
        const Point start(truncated(Q.x()), truncated(Q.y()));
        const Point end(truncated(R.x()), truncated(R.y()));
        const uint8_t direction = left ? 1 : 2;
        double startAngle = 0, sweep = 0;
        if (radius != 0 && !(centre == start) && !(centre == end) && !(start == end)) {
            // Polar angles in [0, 2π) and the sweep in the arc's direction.
            startAngle = std::atan2(double(start.y - centre.y), double(start.x - centre.x));
            if (startAngle < 0) startAngle += 2 * M_PI;
            double endAngle = std::atan2(double(end.y - centre.y), double(end.x - centre.x));
            if (endAngle < 0) endAngle += 2 * M_PI;
            sweep = endAngle - startAngle;
            if (sweep < 0 && direction == 1) sweep += 2 * M_PI;
            else if (sweep > 0 && direction == 2) sweep -= 2 * M_PI;
        }
        for (int k = 0; k < 20; ++k) {
            float phi = float(float(k) / 20.f * sweep + startAngle);
            if (phi > float(2 * M_PI))
                phi -= float(2 * M_PI);
            else if (phi < 0)
                phi += float(2 * M_PI);
            out.emplace_back(round_half_away(double(std::cos(phi)) * radius) + centre.x,
                             round_half_away(double(std::sin(phi)) * radius) + centre.y);
        }
        out.push_back(end);
    }
    Polygon result(std::move(out));
    result.MultiPoint::remove_duplicate_points();
    result.points.shrink_to_fit();
    return result;
}

} // namespace Lamvex
