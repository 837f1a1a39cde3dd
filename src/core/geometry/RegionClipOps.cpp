// Polygon and region operations that rest on the clipping helpers.
#include <algorithm>

#include "core/clipping/ClipperUtils.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Polygon.hpp"

namespace Lamvex {

bool Polygon::intersects_any(const Polygons &others) const
{
    if (points.empty() || others.empty())
        return false;
    if (!polylines_intersection(closed_polylines_of(others), *this).empty())
        return true;
    for (const Polygon &o : others)
        if (point_in_polygon(points.front(), o.points) != 0)
            return true;
    return false;
}

bool any_polygon_intersects(const Polygons &a, const Polygons &b)
{
    for (const Polygon &p : a)
        if (p.intersects_any(b))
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

bool ExPolygon::contains(const Polyline &polyline) const
{
    if (!extents_overlap(contour.bounding_box(), polyline.bounding_box()))
        return false;
    return polylines_difference(polyline, *this).empty();
}

bool ExPolygon::contains(const Line &line) const { return this->contains(Polyline(line.a, line.b)); }

bool ExPolygon::contains(const Polylines &polylines) const { return polylines_difference(polylines, *this).empty(); }

bool ExPolygon::overlaps_with(const ExPolygon &other) const
{
    if (contour.points.empty() || other.contour.points.empty())
        return false;
    if (!polylines_intersection(to_polylines(other), *this).empty())
        return true;
    return other.contains(contour.points.front(), true);
}

bool ExPolygon::overlaps_with(const ExPolygons &a, const ExPolygons &b)
{
    for (const ExPolygon &x : a)
        for (const ExPolygon &y : b)
            if (x.overlaps_with(y))
                return true;
    return false;
}

bool ExPolygon::overlaps_with(const ExPolygons &a, const ExPolygon &b)
{
    for (const ExPolygon &x : a)
        if (x.overlaps_with(b))
            return true;
    return false;
}

Polygons ExPolygon::simplify_polygons(double tolerance) const
{
    Polygons pp;
    pp.reserve(holes.size() + 1);
    pp.push_back(contour);
    pp.back().simplify_in_place(tolerance);
    for (const Polygon &h : holes) {
        pp.push_back(h);
        pp.back().simplify_in_place(tolerance);
    }
    return polygons_simplify(pp);
}

void ExPolygon::simplify_polygons(double tolerance, Polygons &out) const
{
    const Polygons pp = this->simplify_polygons(tolerance);
    out.insert(out.end(), pp.begin(), pp.end());
}

ExPolygons ExPolygon::simplify(double tolerance) const
{
    return expolygons_union(this->simplify_polygons(tolerance), ClipperLib::pftNonZero);
}

void ExPolygon::simplify(double tolerance, ExPolygons &out) const
{
    move_append(out, this->simplify(tolerance));
}

bool ExPolygon::remove_collinear_points()
{
    const size_t n_contour = contour.points.size();
    drop_collinear_points(contour);
    bool changed = contour.points.size() != n_contour;
    for (Polygon &h : holes) {
        const size_t n = h.points.size();
        drop_collinear_points(h);
        changed |= h.points.size() != n;
    }
    // Holes that collapsed onto a line are gone.
    const size_t nh = holes.size();
    holes.erase(std::remove_if(holes.begin(), holes.end(), [](const Polygon &h) { return h.points.size() < 3; }), holes.end());
    return changed || holes.size() != nh;
}

} // namespace Lamvex
