#ifndef LAMVEX_CORE_GEOMETRY_LINE_HPP
#define LAMVEX_CORE_GEOMETRY_LINE_HPP

#include <vector>

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Eigen.hpp"
#include "core/geometry/Point.hpp"

namespace Lamvex {

// A segment between two integer points in scaled units. May be degenerate.
class Line
{
public:
    Point a;
    Point b;

    Line() = default;
    Line(const Point &a_, const Point &b_) : a(a_), b(b_) {}

    friend bool operator==(const Line &l1, const Line &l2) { return l1.a == l2.a && l1.b == l2.b; }
    friend bool operator!=(const Line &l1, const Line &l2) { return !(l1 == l2); }

    Point  vector() const { return b - a; }
    double length() const { return a.distance_to(b); }
    Point  midpoint() const { return Point((a.x + b.x) / 2, (a.y + b.y) / 2); }
    void   reverse() { std::swap(a, b); }

    // True and the crossing point when the two segments meet (ends included).
    // Parallel segments (|cross| < 1e-4), collinear overlaps included, give
    // false. The point is computed along this segment, truncated toward zero.
    bool intersection(const Line &other, Point *point) const;
    // True and the crossing point of the two carrying lines; false when
    // parallel or when the crossing lies outside the 64-bit range.
    bool intersection_infinite(const Line &other, Point *point) const;
    // Angle in [0, π): a segment and its reverse have the same direction.
    double direction() const;
    // Angle in [0, 2π).
    double orientation() const;
    bool   parallel_to(const Line &other) const;
    bool   perpendicular_to(const Line &other) const;
    bool   parallel_to(double angle) const;
    bool   perpendicular_to(double angle) const;
    // Distance to the carrying line (to `a` for a degenerate segment).
    double perp_distance_to(const Point &p) const;
    // Lengthens both ends by dist in place (a negative distance shortens).
    void extend(double dist);
    // Clips in place to the box; false (unchanged) when wholly outside.
    bool clip_with_bbox(const BoundingBox &bbox);
};

using Lines = std::vector<Line>;

// A segment between two 3D integer points in scaled units.
class Line3
{
public:
    Point3 a;
    Point3 b;

    Line3() = default;
    Line3(const Point3 &a_, const Point3 &b_) : a(a_), b(b_) {}
    double length() const { return (b - a).norm(); }
};

using Lines3 = std::vector<Line3>;

// A segment between two 3D double points in millimetres.
class Line3d
{
public:
    Vector3d a = Vector3d::Zero();
    Vector3d b = Vector3d::Zero();

    Line3d() = default;
    Line3d(const Vector3d &a_, const Vector3d &b_) : a(a_), b(b_) {}
    double length() const { return (b - a).norm(); }
    Vector3d vector() const { return b - a; }

    // Where the carrying line crosses the plane at height z (z itself is
    // returned as the height). A horizontal segment has no such point; the
    // result then has non-finite x and y.
    Vector3d intersect_plane(double z) const;
};

// The box of all end points, built by merging (defined once it holds one).
BoundingBox bounding_box_of(const Lines &lines);

// The parameter interval [t0, t1] of origin + t·dir, t in [0, 1], inside the
// box; false when no part lies inside. The box's flag is not consulted.
bool liang_barsky_clip_interval(const Vector2d &origin, const Vector2d &dir, const BoundingBox2d &bbox,
                                std::pair<double, double> &interval);
// Clips a double segment to a box; the outputs are the copies of the inputs
// when nothing lies inside.
bool liang_barsky_clip(const Vector2d &from, const Vector2d &to, const BoundingBox2d &bbox, Vector2d &clipped_from,
                       Vector2d &clipped_to);

// Both ends transformed affinely.
Line3d transform_line(const Line3d &line, const Affine3d &t);

} // namespace Lamvex

#endif
