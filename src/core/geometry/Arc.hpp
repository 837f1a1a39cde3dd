#ifndef LAMVEX_CORE_GEOMETRY_ARC_HPP
#define LAMVEX_CORE_GEOMETRY_ARC_HPP

// Circular arcs fitted through runs of polyline points (written as G2/G3
// moves), and the small single-precision arc helpers of the G-code stages.

#include <cstdint>

#include "core/geometry/Eigen.hpp"
#include "core/geometry/Point.hpp"

namespace Lamvex {

enum class ArcDirection : uint8_t { None = 0, CCW = 1, CW = 2 };

// Polar angle of p about origin in [0, 2π).
double polar_angle(const Point &p, const Point &origin);

struct ArcCircle;

// A circular arc with its ends on the circle.
struct FittedArc
{
    Point        center;
    double       radius = 0;
    bool         is_arc = false;
    double       length = 0;
    // Signed sweep: positive counter-clockwise, negative clockwise.
    double       angle = 0;
    double       start_angle = 0;
    double       end_angle = 0;
    Point        start_point;
    Point        end_point;
    ArcDirection direction = ArcDirection::None;

    FittedArc() = default;
    // An arc only when the radius is not 0 and centre, start and end are
    // pairwise different; otherwise is_arc stays false.
    FittedArc(const Point &center, double radius, const Point &start, const Point &end, ArcDirection dir);

    // Recomputes the polar angles, sweep and length; sets is_arc.
    void update_angles();
    // Exchanges the ends and flips the direction; false when not an arc.
    bool reverse();
    // True when p's polar angle lies strictly inside the sweep.
    bool covers_angle(const Point &p) const;
    // Moves the start (end) onto the circle toward p and recomputes the arc.
    bool clip_start(const Point &p);
    bool clip_end(const Point &p);
    // Two arcs meeting at the circle point toward p.
    bool split_at(const Point &p, FittedArc &first, FittedArc &second) const;
    // The sector and monotony check of the last two points of a growing run.
    bool points_inside_sector(const Points &pts) const;
    // Whether the ray from the centre along the unit vector u meets p-q.
    bool radius_crosses_segment(const Vector2d &u, const Point &p, const Point &q) const;

    // True and the arc when the run can be written as one arc.
    static bool try_fit(const Points &pts, FittedArc &out, double approx_length, double max_radius,
                        double tolerance, double length_tolerance);
};

struct ArcCircle
{
    Point  center;
    double radius = 0;

    // The circumscribed circle of three points; false when they are (nearly)
    // collinear or the radius exceeds max_radius.
    static bool from_three_points(const Point &p1, const Point &p2, const Point &p3, double max_radius, ArcCircle &out);
    // A circle the run follows within the tolerance.
    static bool try_fit(const Points &pts, double max_radius, double tolerance, ArcCircle &out);
    // The arc from start to end through middle on this circle.
    bool try_make_arc(const Point &start, const Point &middle, const Point &end, FittedArc &out,
                      double approx_length, double length_tolerance) const;
    bool exceeds_deviation(const Points &pts, double tolerance) const;
    bool deviation_sum_squared(const Points &pts, double tolerance, double &sum) const;
};

// True and the foot of the circle's centre on p-q when it lies strictly inside.
bool center_foot_on_segment(const Point &p, const Point &q, const ArcCircle &circle, Point &out);

// Single-precision helpers for arc moves (points as Vector2f).
float    arc_sweep_angle(const Vector2f &start, const Vector2f &end, const Vector2f &center, bool ccw);
float    arc_length(const Vector2f &start, const Vector2f &end, const Vector2f &center, bool ccw);
float    distance(const Vector2f &a, const Vector2f &b);
Vector3f arc_tangent(const Vector2f &point, const Vector2f &center, bool ccw);

} // namespace Lamvex

#endif
