#include "core/geometry/ExPolygon.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Lamvex {

double ExPolygon::area() const
{
    double a = contour.area();
    for (const Polygon &h : holes)
        a += h.area();
    return a;
}

bool ExPolygon::contains(const Point &p, bool boundary_result) const
{
    if (!contour.contains(p, boundary_result))
        return false;
    for (const Polygon &h : holes)
        if (h.contains(p, !boundary_result))
            return false;
    return true;
}

bool ExPolygon::has_boundary_point(const Point &p, double tolerance) const
{
    if (!contour.points.empty() && contour.closest_boundary_point(p).distance_to(p) < tolerance)
        return true;
    for (const Polygon &h : holes)
        if (!h.points.empty() && h.closest_boundary_point(p).distance_to(p) < tolerance)
            return true;
    return false;
}

Point ExPolygon::point_projection(const Point &p) const
{
    if (holes.empty())
        return contour.closest_boundary_point(p);
    Point  best = contour.closest_boundary_point(p);
    double best_d2 = best.squared_distance_to(p);
    for (const Polygon &h : holes) {
        const Point q = h.closest_boundary_point(p);
        const double d2 = q.squared_distance_to(p);
        if (d2 < best_d2) {
            best_d2 = d2;
            best = q;
        }
    }
    return best;
}

Point ExPolygon::point_projection(const ExPolygons &regions, const Point &p)
{
    Point  best(0, 0);
    double best_d2 = std::numeric_limits<double>::infinity();
    auto consider = [&](const Polygon &poly) {
        if (poly.points.empty())
            return;
        const Point q = poly.MultiPoint::point_projection(p);
        const double d2 = q.squared_distance_to(p);
        if (d2 < best_d2) {
            best_d2 = d2;
            best = q;
        }
    };
    for (const ExPolygon &ex : regions) {
        consider(ex.contour);
        for (const Polygon &h : ex.holes)
            consider(h);
    }
    return best;
}

bool operator==(const ExPolygon &a, const ExPolygon &b)
{
    if (a.holes.size() != b.holes.size() || !(a.contour == b.contour))
        return false;
    for (size_t i = 0; i < a.holes.size(); ++i)
        if (!(a.holes[i] == b.holes[i]))
            return false;
    return true;
}

bool ExPolygon::is_valid() const
{
    if (contour.points.size() < 3 || !contour.is_counter_clockwise())
        return false;
    for (const Polygon &h : holes)
        if (h.points.size() < 3 || h.is_counter_clockwise())
            return false;
    return true;
}

bool ExPolygon::has_duplicate_points() const { return Lamvex::has_duplicate_points(*this); }

Lines ExPolygon::lines() const
{
    Lines out = contour.lines();
    for (const Polygon &h : holes) {
        const Lines hl = h.lines();
        out.insert(out.end(), hl.begin(), hl.end());
    }
    return out;
}

void ExPolygon::rotate(double angle)
{
    const double s = std::sin(angle), c = std::cos(angle);
    contour.rotate(c, s);
    for (Polygon &h : holes)
        h.rotate(c, s);
}

void ExPolygon::rotate(double angle, const Point &center)
{
    contour.rotate(angle, center);
    for (Polygon &h : holes)
        h.rotate(angle, center);
}

void ExPolygon::scale(double factor) { this->scale(factor, factor); }

void ExPolygon::scale(double fx, double fy)
{
    contour.scale(fx, fy);
    for (Polygon &h : holes)
        h.scale(fx, fy);
}

void ExPolygon::translate(const Point &v)
{
    contour.translate(v);
    for (Polygon &h : holes)
        h.translate(v);
}

void ExPolygon::mirror_x(coord_t axis_x)
{
    contour.mirror_x(axis_x);
    for (Polygon &h : holes)
        h.mirror_x(axis_x);
}

void ExPolygon::douglas_peucker(double tolerance)
{
    contour.simplify_in_place(tolerance);
    for (Polygon &h : holes)
        h.simplify_in_place(tolerance);
}

Polylines to_polylines(const ExPolygon &ex)
{
    Polylines out;
    out.reserve(ex.holes.size() + 1);
    auto add = [&out](const Polygon &p) {
        Polyline pl;
        pl.points.reserve(p.points.size() + 1);
        pl.points = p.points;
        if (!p.points.empty())
            pl.points.push_back(p.points.front());
        out.push_back(std::move(pl));
    };
    add(ex.contour);
    for (const Polygon &h : ex.holes)
        add(h);
    return out;
}

Polylines to_polylines(const ExPolygons &expolygons)
{
    Polylines out;
    for (const ExPolygon &ex : expolygons) {
        Polylines pls = to_polylines(ex);
        out.insert(out.end(), std::make_move_iterator(pls.begin()), std::make_move_iterator(pls.end()));
    }
    return out;
}

size_t count_points(const ExPolygons &expolygons)
{
    size_t n = 0;
    for (const ExPolygon &ex : expolygons) {
        n += ex.contour.points.size();
        for (const Polygon &h : ex.holes)
            n += h.points.size();
    }
    return n;
}

Lines to_lines(const ExPolygon &ex)
{
    Polygons polys = to_polygons(ex);
    return to_lines(polys);
}

Lines to_lines(const ExPolygons &expolygons)
{
    Lines out;
    out.reserve(count_points(expolygons));
    for (const ExPolygon &ex : expolygons) {
        const Lines l = to_lines(ex);
        out.insert(out.end(), l.begin(), l.end());
    }
    return out;
}

Polygons to_polygons(const ExPolygon &ex)
{
    Polygons out;
    out.reserve(ex.holes.size() + 1);
    out.push_back(ex.contour);
    out.insert(out.end(), ex.holes.begin(), ex.holes.end());
    return out;
}

Polygons to_polygons(const ExPolygons &expolygons)
{
    Polygons out;
    for (const ExPolygon &ex : expolygons) {
        out.push_back(ex.contour);
        out.insert(out.end(), ex.holes.begin(), ex.holes.end());
    }
    return out;
}

Polygons to_polygons(ExPolygons &&expolygons)
{
    Polygons out;
    for (ExPolygon &ex : expolygons) {
        out.push_back(std::move(ex.contour));
        for (Polygon &h : ex.holes)
            out.push_back(std::move(h));
    }
    expolygons.clear();
    return out;
}

Points to_points(const ExPolygons &expolygons)
{
    Points out;
    out.reserve(count_points(expolygons));
    for (const ExPolygon &ex : expolygons) {
        out.insert(out.end(), ex.contour.points.begin(), ex.contour.points.end());
        for (const Polygon &h : ex.holes)
            out.insert(out.end(), h.points.begin(), h.points.end());
    }
    return out;
}

bool has_duplicate_points(const ExPolygon &ex)
{
    Points all;
    size_t n = ex.contour.points.size();
    for (const Polygon &h : ex.holes)
        n += h.points.size();
    all.reserve(n);
    all.insert(all.end(), ex.contour.points.begin(), ex.contour.points.end());
    for (const Polygon &h : ex.holes)
        all.insert(all.end(), h.points.begin(), h.points.end());
    return has_duplicate_points(std::move(all));
}

bool has_duplicate_points(const ExPolygons &expolygons) { return has_duplicate_points(to_points(expolygons)); }

BoundingBox bounding_box_of(const ExPolygon &ex) { return ex.contour.bounding_box(); }

BoundingBox bounding_box_of(const ExPolygons &expolygons)
{
    BoundingBox bb;
    for (const ExPolygon &ex : expolygons)
        if (!ex.contour.points.empty())
            bb.merge(ex.contour.bounding_box());
    return bb;
}

BoundingBox rotated_bounding_box(const ExPolygon &ex, double angle) { return rotated_bounding_box(ex.contour.points, angle); }

BoundingBox rotated_bounding_box(const ExPolygons &expolygons, double angle)
{
    if (expolygons.empty())
        return BoundingBox();
    BoundingBox bb = rotated_bounding_box(expolygons.front().contour.points, angle);
    for (size_t i = 1; i < expolygons.size(); ++i)
        bb.merge(rotated_bounding_box(expolygons[i].contour.points, angle));
    return bb;
}

BoundingBoxes bounding_boxes_of(const ExPolygons &expolygons)
{
    BoundingBoxes out;
    out.reserve(expolygons.size());
    for (const ExPolygon &ex : expolygons)
        out.push_back(ex.contour.bounding_box());
    return out;
}

namespace {
// Closed-ring clean-up over a hole list: duplicates removed, then holes left
// with fewer than three points dropped (order kept).
bool remove_duplicate_points_of(Polygons &polys)
{
    bool changed = false;
    for (Polygon &p : polys)
        changed |= p.remove_duplicate_points();
    polys.erase(std::remove_if(polys.begin(), polys.end(), [](const Polygon &p) { return p.points.size() < 3; }), polys.end());
    return changed;
}
} // namespace

bool remove_duplicate_points(ExPolygons &expolygons)
{
    bool changed = false, contour_changed = false;
    for (ExPolygon &ex : expolygons) {
        if (ex.contour.remove_duplicate_points()) {
            changed = true;
            contour_changed = true;
        }
        changed |= remove_duplicate_points_of(ex.holes);
    }
    if (contour_changed)
        expolygons.erase(std::remove_if(expolygons.begin(), expolygons.end(),
                                        [](const ExPolygon &ex) { return ex.contour.points.size() < 3; }),
                         expolygons.end());
    return changed;
}

bool remove_small_regions(ExPolygons &expolygons, double min_area)
{
    bool   removed = false;
    size_t j = 0;
    for (size_t i = 0; i < expolygons.size(); ++i) {
        ExPolygon &ex = expolygons[i];
        if (std::abs(ex.area()) < min_area) {
            removed = true;
            continue;
        }
        const size_t nh = ex.holes.size();
        ex.holes.erase(std::remove_if(ex.holes.begin(), ex.holes.end(),
                                      [min_area](const Polygon &h) { return std::abs(h.area()) < min_area; }),
                       ex.holes.end());
        removed |= ex.holes.size() != nh;
        if (i != j)
            expolygons[j] = std::move(ex);
        ++j;
    }
    expolygons.erase(expolygons.begin() + j, expolygons.end());
    return removed;
}

void keep_largest_region(ExPolygons &expolygons)
{
    if (expolygons.size() < 2)
        return;
    size_t best = 0;
    double best_area = expolygons.front().contour.area();
    for (size_t i = 1; i < expolygons.size(); ++i) {
        const double a = expolygons[i].contour.area();
        if (a > best_area) {
            best_area = a;
            best = i;
        }
    }
    ExPolygon keep = std::move(expolygons[best]);
    expolygons.clear();
    expolygons.push_back(std::move(keep));
}

void move_append(ExPolygons &dst, ExPolygons &&src)
{
    if (&dst == &src)
        return;
    if (dst.empty()) {
        dst = std::move(src);
    } else {
        dst.reserve(dst.size() + src.size());
        for (ExPolygon &ex : src)
            dst.push_back(std::move(ex));
    }
    src.clear();
    src.shrink_to_fit();
}

double total_area(const ExPolygons &expolygons)
{
    double a = 0;
    for (const ExPolygon &ex : expolygons)
        a += ex.area();
    return a;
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
    holes.erase(std::remove_if(holes.begin(), holes.end(), [](const Polygon &h) { return h.points.size() < 3; }),
                holes.end());
    return changed || holes.size() != nh;
}

} // namespace Lamvex
