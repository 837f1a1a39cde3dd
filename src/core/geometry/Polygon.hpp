#ifndef LAMVEX_CORE_GEOMETRY_POLYGON_HPP
#define LAMVEX_CORE_GEOMETRY_POLYGON_HPP

#include <initializer_list>
#include <utility>
#include <vector>

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Eigen.hpp"
#include "core/geometry/Line.hpp"
#include "core/geometry/MultiPoint.hpp"
#include "core/geometry/Point.hpp"
#include "core/geometry/Polyline.hpp"

namespace Lamvex {

class Polygon;
using Polygons = std::vector<Polygon>;
using PolygonPtrs = std::vector<Polygon *>;
using ConstPolygonPtrs = std::vector<const Polygon *>;

// Closed point ring: the last point joins the first and is not repeated.
// Region contours run counter-clockwise, holes clockwise.
class Polygon : public MultiPoint
{
public:
    Polygon() = default;
    Polygon(const Polygon &) = default;
    Polygon(Polygon &&) noexcept = default;
    Polygon &operator=(const Polygon &) = default;
    Polygon &operator=(Polygon &&) noexcept = default;
    explicit Polygon(const Points &pts) : MultiPoint(pts) {}
    explicit Polygon(Points &&pts) : MultiPoint(std::move(pts)) {}
    Polygon(std::initializer_list<Point> l) : MultiPoint(l) {}

    // The ring returns to its first point.
    const Point &last_point() const override { return points.front(); }
    // The edges including the closing one; none for fewer than 3 points.
    Lines lines() const override;

    // Signed area (positive counter-clockwise); 0 for fewer than 3 points.
    double area() const;
    // Area centroid, rounded half away from zero. A ring of zero area (or
    // fewer than 3 points) gives the centre of its points' bounding box.
    Point centroid() const;
    // Perimeter: two points give twice their distance.
    double length() const;
    bool is_counter_clockwise() const;
    bool is_clockwise() const;
    // True when it reversed the point order.
    bool make_counter_clockwise();
    bool make_clockwise();
    void reverse();
    // Inside test; a point on the boundary gives `boundary_result`. Exact for
    // all coordinates.
    bool contains(const Point &p, bool boundary_result = false) const;
    // Vertices turning left (convex) or right (concave) by more than the angle.
    Points convex_vertices(double angle) const;
    Points concave_vertices(double angle) const;

    // The nearest of its vertices and of the feet of perpendiculars strictly
    // inside an edge (feet rounded halves up); the query point for an empty ring.
    Point closest_boundary_point(const Point &p) const;
    bool any_crossing(const Line &line, Point *crossing) const;
    bool closest_crossing(const Line &line, Point *crossing) const;
    bool all_crossings(const Line &line, Points *crossings) const;

    // Centred on the origin, counter-clockwise, first point on +x. A radius or
    // deviation that is not positive and finite, or that would need more than
    // max_circle_points points, throws InvalidArgument.
    static Polygon make_circle(double radius, double deviation);
    static Polygon make_regular(double radius, size_t count);
    static constexpr size_t max_circle_points = 1u << 20;

    // Opens the ring into a polyline that starts and ends at the index/point.
    Polyline split_at_index(int32_t index) const;
    Polyline split_at_point(const Point &p) const;
    Polyline to_polyline() const { return split_at_index(0); }
    Polygon transformed(const Affine3d &t) const;
    void fan_triangulate(Polygons &out) const;
    std::vector<float> cumulative_lengths() const;
    void subdivide(float step, std::vector<float> *lengths = nullptr);
    void snap_to_grid(double step);

    // Clean-up of a closed ring: consecutive equal points, then a last point
    // equal to the first. True when any point was removed.
    bool remove_duplicate_points();
    // Douglas-Peucker of the closed ring in place.
    void simplify_in_place(double tolerance);
    // The same on a copy, then made strictly simple by a non-zero union.
    Polygons simplify(double tolerance) const;

    // Cyclic equality: same orientation, same sequence up to a rotation; two
    // empty polygons are not equal.
    friend bool operator==(const Polygon &a, const Polygon &b);
    friend bool operator!=(const Polygon &a, const Polygon &b) { return !(a == b); }
};

// Point-in-ring test on a bare point list: 1 inside, 0 outside, -1 on the
// boundary; 0 for fewer than 3 points. Exact (128-bit integer products).
int point_in_polygon(const Point &p, const Points &ring);

double points_signed_area(const Points &ring);
bool polygons_contain_point(const Polygons &polygons, const Point &p, bool boundary_result = false);
bool points_form_convex_polygon(const Points &pts);
bool polygons_equal_cyclic(const Polygon &a, const Polygon &b);
bool polygons_have_repeated_points(const Polygons &polygons);
// Drops vertices lying on the line through their neighbours (within 0.1 um),
// cyclically.
void drop_collinear_points(Polygon &polygon);
void drop_collinear_points(Polygons &polygons);

// Squared distance from p to the segment a-b and the foot (truncated toward
// zero inside the segment).
double project_point_on_segment(const Line &segment, const Point &p, Point *foot);
double project_point_on_segment(const Line &segment, const Point &p);

Lines edges_of(const Polygon &polygon);
Polylines closed_polylines_of(const Polygons &polygons);
std::vector<Vector3d> transform_points(const std::vector<Vector3d> &pts, const Affine3d &t);

BoundingBox bounding_box_of(const Polygon &polygon);
BoundingBox bounding_box_of(const Polygons &polygons);
BoundingBox rotated_bounding_box(const Polygons &polygons, double angle);
BoundingBoxes bounding_boxes_of(const Polygons &polygons);

double total_area(const Polygons &polygons);
size_t count_points(const Polygons &polygons);
Points to_points(const Polygons &polygons);
Lines to_lines(const Polygons &polygons);

} // namespace Lamvex

#endif
