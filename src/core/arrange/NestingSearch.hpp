#ifndef LAMVEX_CORE_ARRANGE_NESTINGSEARCH_HPP
#define LAMVEX_CORE_ARRANGE_NESTINGSEARCH_HPP

// The search tools of the nesting engine: a region's contours walked by
// relative arc length (starting points of the local searches and the points
// they move along), and a bounded derivative-free local solver (NLopt's
// subplex) for one or two parameters.

#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Point.hpp"

namespace Lamvex {
namespace nesting {

// One contour by relative arc length. The stored points are walked in order
// without a closing side from the last point back to the first (a contour
// that should be closed repeats its first point at the end).
class ArcLengthContour
{
public:
    ArcLengthContour() = default;
    explicit ArcLengthContour(const Points &points);

    // The point at relative distance t (0..1 of the walked length); values
    // above 1 wrap (exactly 1 stays the end). (0, 0) for a contour without
    // sides. @pre t >= 0
    Point point_at(double t) const;
    double length() const { return m_length; }
    size_t edge_count() const { return m_cumulative.size(); }
    // Relative distances of the search starts: 0, then the end of every
    // stride-th side but the last. Fewer starts at lower accuracy.
    // @pre 0 <= accuracy <= 1 (callers clamp)
    std::vector<double> start_positions(double accuracy) const;

private:
    Points m_points;
    std::vector<double> m_cumulative; // entry i: length of sides 0..i
    // Cosine and sine of each side's direction, so a lookup needs no trigonometry.
    std::vector<std::pair<double, double>> m_directions;
    double m_length = 0.;
};

// A region's outer contour and its holes, each by relative arc length.
class ArcLengthCache
{
public:
    explicit ArcLengthCache(const ExPolygon &region);

    // Accuracy in [0, 1]; NaN and values outside are clamped (NaN to 1), so
    // the stride of the start positions is always at least one side.
    void set_accuracy(double accuracy);
    double accuracy() const { return m_accuracy; }

    Point point_at(double t) const { return m_outer.point_at(t); }
    // @pre hole < number_of_holes()
    Point point_on_hole(size_t hole, double t) const { return m_holes[hole].point_at(t); }
    double perimeter() const { return m_outer.length(); }
    // @pre hole < number_of_holes()
    double perimeter_of_hole(size_t hole) const { return m_holes[hole].length(); }
    size_t number_of_holes() const { return m_holes.size(); }
    // Empty for a contour without sides.
    std::vector<double> start_positions() const { return m_outer.start_positions(m_accuracy); }
    // @pre hole < number_of_holes()
    std::vector<double> start_positions_of_hole(size_t hole) const { return m_holes[hole].start_positions(m_accuracy); }

private:
    ArcLengthContour m_outer;
    std::vector<ArcLengthContour> m_holes;
    double m_accuracy = 1.;
};

// Stop criteria of one local minimisation; NaN and 0 mean "unset".
struct SolverLimits
{
    double absolute_tolerance = std::numeric_limits<double>::quiet_NaN();
    double relative_tolerance = std::numeric_limits<double>::quiet_NaN();
    double target_score = std::numeric_limits<double>::quiet_NaN();
    // Asked before every evaluation; true ends the search (result -5).
    std::function<bool()> should_stop;
    unsigned iteration_limit = 0; // evaluations; 0 is unlimited
};

struct SolverResult
{
    int result_code = 0; // NLopt's result code; -5 forced stop
    std::vector<double> optimum;
    double score = std::numeric_limits<double>::quiet_NaN();
};

// NLopt's result codes that the callers tell apart.
constexpr int k_nlopt_forced_stop = -5;
constexpr int k_nlopt_roundoff_limited = -4;

// Minimises `objective` over the closed box `bounds` from `start` with NLopt's
// subplex method. The generator NLopt keeps per thread is seeded with a
// constant before the run, so results never depend on the thread or on
// earlier runs. A forced stop gives result -5 with the best point so far and
// roundoff-limited (-4) keeps NLopt's best point; every other NLopt failure
// throws RuntimeError. Exceptions of the objective pass through unchanged.
// A size mismatch, an empty bound or a NaN start throws InvalidArgument.
// @pre start.size() == bounds.size() and 1 <= size <= 2; min <= max per bound
SolverResult minimise(const std::function<double(const std::vector<double> &)> &objective,
                      const std::vector<double> &start, const std::vector<std::pair<double, double>> &bounds,
                      const SolverLimits &limits);

// The local search of the placer: evaluations floor(1000 * accuracy) (at least
// one, so a tiny accuracy never means "unlimited"), relative tolerance 1e-20.
// @pre accuracy clamped to [0, 1]
SolverLimits placer_solver_limits(float accuracy);

struct Circle
{
    Point centre;
    double radius = 0.;
};

// Approximate smallest circle around the points: the centre searched over
// the bounding box (30 evaluations), the radius the farthest point from it.
Circle enclosing_circle(const Points &points);

} // namespace nesting
} // namespace Lamvex

#endif
