#ifndef LAMVEX_CORE_GEOMETRY_MULTIPOINT_HPP
#define LAMVEX_CORE_GEOMETRY_MULTIPOINT_HPP

#include <initializer_list>
#include <utility>
#include <vector>

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Line.hpp"
#include "core/geometry/Point.hpp"

namespace Lamvex {

// Common base of the point chains: Polygon (closed) and Polyline (open).
// Closedness enters only through the two virtual operations.
class MultiPoint
{
public:
    Points points;

    MultiPoint() = default;
    explicit MultiPoint(const Points &pts) : points(pts) {}
    explicit MultiPoint(Points &&pts) : points(std::move(pts)) {}
    MultiPoint(std::initializer_list<Point> l) : points(l) {}
    MultiPoint(const MultiPoint &) = default;
    MultiPoint(MultiPoint &&) noexcept = default;
    MultiPoint &operator=(const MultiPoint &) = default;
    MultiPoint &operator=(MultiPoint &&) noexcept = default;
    virtual ~MultiPoint() = default;

    // The end point of the chain: a Polygon's first point, a Polyline's last.
    virtual const Point &last_point() const = 0;
    // The chain's segments (a Polygon includes its closing segment).
    virtual Lines lines() const = 0;

    const Point &first_point() const { return points.front(); }
    size_t size() const { return points.size(); }
    bool empty() const { return points.empty(); }
    void clear() { points.clear(); }
    const Point &operator[](size_t i) const { return points[i]; }
    Point &operator[](size_t i) { return points[i]; }

    BoundingBox bounding_box() const { return BoundingBox(points); }
    // Sum of the lengths of lines().
    double length() const;

    // Index of the first point equal to p, -1 when none.
    int find_point(const Point &p) const;
    // Index of the nearest point within epsilon (strict), -1 when none;
    // epsilon 0 means the exact search.
    int find_point(const Point &p, double epsilon) const;
    // True when p lies on the chain within 0.0001 mm.
    bool has_boundary_point(const Point &p) const;
    // The nearest point of the chain's segments to p, starting from the first
    // point (the chain must hold a point).
    Point point_projection(const Point &p) const;

    bool has_duplicate_points() const;
    // Removes consecutive equal points in place (the first of each run stays;
    // the last point is not compared with the first). True when any was removed.
    bool remove_duplicate_points();

    // Crossings of the chain's segments with a line (Line::intersection, the
    // chain's segment first).
    bool intersection(const Line &line, Point *intersection) const;
    bool first_intersection(const Line &line, Point *intersection) const;
    bool intersections(const Line &line, Points *intersections) const;

    // In-place transforms. Rotations round half away from zero; scaling
    // truncates toward zero.
    void rotate(double angle);
    void rotate(double cos_angle, double sin_angle);
    void rotate(double angle, const Point &center);
    void scale(double factor);
    void scale(double factor_x, double factor_y);
    void translate(const Point &v);
    void translate(coord_t x, coord_t y) { translate(Point(x, y)); }
    void mirror_x(coord_t axis_x);

    // Simplifications of an open point list; the input is not changed.
    // Douglas-Peucker with a tolerance in scaled units (compared squared).
    static Points douglas_peucker(const Points &pts, double tolerance);
    // Visvalingam-Whyatt with an area tolerance in squared scaled units.
    static Points visvalingam_whyatt(const Points &pts, double tolerance);
    // Removes non-left turns whose depth is below the tolerance.
    static Points hull_with_tolerance(const Points &pts, double tolerance);
};

// 3D point chain in scaled units.
class MultiPoint3
{
public:
    Points3 points;

    MultiPoint3() = default;
    explicit MultiPoint3(const Points3 &pts) : points(pts) {}
    explicit MultiPoint3(Points3 &&pts) : points(std::move(pts)) {}
    MultiPoint3(const MultiPoint3 &) = default;
    MultiPoint3(MultiPoint3 &&) noexcept = default;
    MultiPoint3 &operator=(const MultiPoint3 &) = default;
    MultiPoint3 &operator=(MultiPoint3 &&) noexcept = default;
    virtual ~MultiPoint3() = default;

    virtual Lines3 lines() const = 0;

    double length() const;
    bool remove_duplicate_points();
    void translate(const Point &v);
    void translate(double x, double y);
};

BoundingBox bounding_box_of(const MultiPoint &mp);
BoundingBox rotated_bounding_box(const MultiPoint &mp, double angle);

// Smallest distance between two open point chains; +infinity when either
// list is empty.
double min_distance_between(const Points &a, const Points &b);
// Squared distance from p to the segment a-b, the foot rounded to integers.
double squared_distance_to_segment(const Point &p, const Point &a, const Point &b);

// Douglas-Peucker of an open chain (same as MultiPoint::douglas_peucker).
inline Points douglas_peucker_points(const Points &pts, double tolerance) { return MultiPoint::douglas_peucker(pts, tolerance); }

} // namespace Lamvex

#endif
