// Tests and simplifications of polygons and regions that rest on the clipper.
#include "core/clipping/RegionOps.hpp"

#include <algorithm>

#include "core/clipping/ClipperUtils.hpp"
#include "core/geometry/MultiPoint.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

bool intersects_any(const Polygon &polygon, const Polygons &others)
{
    if (polygon.points.empty() || others.empty())
        return false;
    if (!polylines_intersection(closed_polylines_of(others), polygon).empty())
        return true;
    for (const Polygon &o : others)
        if (point_in_polygon(polygon.points.front(), o.points) != 0)
            return true;
    return false;
}

bool any_polygon_intersects(const Polygons &a, const Polygons &b)
{
    for (const Polygon &p : a)
        if (intersects_any(p, b))
            return true;
    return false;
}

namespace {
// Corner overlap of two extents, flags ignored, touching counts.
bool extents_overlap(const BoundingBox &a, const BoundingBox &b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}
} // namespace

bool contains(const ExPolygon &region, const Polyline &polyline)
{
    if (!extents_overlap(region.contour.bounding_box(), polyline.bounding_box()))
        return false;
    return polylines_difference(polyline, region).empty();
}

bool contains(const ExPolygon &region, const Line &line) { return contains(region, Polyline(line.a, line.b)); }

bool contains(const ExPolygon &region, const Polylines &polylines)
{
    return polylines_difference(polylines, region).empty();
}

bool overlaps_with(const ExPolygon &a, const ExPolygon &b)
{
    if (a.contour.points.empty() || b.contour.points.empty())
        return false;
    if (!polylines_intersection(to_polylines(b), a).empty())
        return true;
    return b.contains(a.contour.points.front(), true);
}

bool overlaps_with(const ExPolygons &a, const ExPolygons &b)
{
    for (const ExPolygon &x : a)
        for (const ExPolygon &y : b)
            if (overlaps_with(x, y))
                return true;
    return false;
}

bool overlaps_with(const ExPolygons &a, const ExPolygon &b)
{
    for (const ExPolygon &x : a)
        if (overlaps_with(x, b))
            return true;
    return false;
}

Polygons simplify_polygons(const ExPolygon &region, double tolerance)
{
    Polygons pp;
    pp.reserve(region.holes.size() + 1);
    pp.push_back(region.contour);
    pp.back().simplify_in_place(tolerance);
    for (const Polygon &h : region.holes) {
        pp.push_back(h);
        pp.back().simplify_in_place(tolerance);
    }
    return polygons_simplify(pp);
}

void simplify_polygons(const ExPolygon &region, double tolerance, Polygons &out)
{
    const Polygons pp = simplify_polygons(region, tolerance);
    out.insert(out.end(), pp.begin(), pp.end());
}

ExPolygons simplify(const ExPolygon &region, double tolerance)
{
    return expolygons_union(simplify_polygons(region, tolerance), ClipperLib::pftNonZero);
}

void simplify(const ExPolygon &region, double tolerance, ExPolygons &out)
{
    move_append(out, simplify(region, tolerance));
}

namespace Geometry {

void simplify_polygons_dp(const Polygons &in, double tolerance, Polygons &out)
{
    Polygons work;
    work.reserve(in.size());
    for (const Polygon &p : in) {
        Points chain = p.points;
        if (chain.empty())
            continue;
        chain.push_back(chain.front());
        chain = MultiPoint::douglas_peucker(chain, tolerance);
        chain.pop_back();
        work.emplace_back(std::move(chain));
    }
    out = polygons_simplify(work);
}

ExPolygons split_around_hole(const ExPolygon &region, coord_t d, const ExPolygons &obstacles)
{
    if (d < 0)
        throw InvalidArgument("split_around_hole: the half gap must not be negative");
    ExPolygons result;
    const Polygon *chosen = nullptr;
    double chosen_size = 0.;
    bool touching_chosen = false;
    for (const Polygon &h : region.holes) {
        const double a = std::abs(h.area());
        const bool touches = overlaps_with(ExPolygons{ExPolygon(h)}, obstacles);
        if (!touching_chosen) {
            if (touches || a > chosen_size) {
                chosen = &h;
                chosen_size = a;
                touching_chosen = touches;
            }
        } else if (touches && a > chosen_size) {
            chosen = &h;
            chosen_size = a;
        }
    }
    if (!chosen)
        return result;
    const BoundingBox B = region.contour.bounding_box();
    const Point c = chosen->centroid();
    const BoundingBox boxes[4] = {
        BoundingBox(Point(B.min.x, B.min.y), Point(c.x - d, c.y - d)),
        BoundingBox(Point(c.x + d, c.y + d), Point(B.max.x, B.max.y)),
        BoundingBox(Point(B.min.x, c.y + d), Point(c.x - d, B.max.y)),
        BoundingBox(Point(c.x + d, B.min.y), Point(B.max.x, c.y - d)),
    };
    for (const BoundingBox &box : boxes) {
        // A box inverted on an axis lies outside the region on that axis.
        if (box.min.x >= box.max.x || box.min.y >= box.max.y)
            continue;
        move_append(result, expolygons_intersection(region, Polygons{box.polygon()}, ApplySafetyOffset::No));
    }
    return result;
}

} // namespace Geometry
} // namespace Lamvex
