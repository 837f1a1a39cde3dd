#include "core/arrange/NestingSearch.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include <nlopt.h>

#include "core/utils/Exception.hpp"

namespace Lamvex {
namespace nesting {

namespace {

// Seed of NLopt's generator; any constant keeps runs identical.
constexpr unsigned long k_nlopt_seed = 0x4c616d76UL;
// Evaluations of one placer search at accuracy 1.
constexpr float k_placer_evaluations_at_full_accuracy = 1000.f;
// Relative score tolerance of the placer search: in effect only the
// evaluation limit stops it.
constexpr double k_placer_relative_tolerance = 1e-20;
// Evaluations and relative score tolerance of the enclosing-circle search.
constexpr unsigned k_circle_evaluations = 30;
constexpr double k_circle_relative_tolerance = 1e-3;

} // namespace

ArcLengthContour::ArcLengthContour(const Points &points) : m_points(points)
{
    if (points.size() < 2)
        return;
    m_cumulative.reserve(points.size());
    m_directions.reserve(points.size());
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        const Point &a = points[k];
        const Point &b = points[k + 1];
        m_length += std::hypot(double(b.x) - double(a.x), double(b.y) - double(a.y));
        m_cumulative.push_back(m_length);
        const double angle = std::atan2(double(b.y - a.y), double(b.x - a.x));
        m_directions.emplace_back(std::cos(angle), std::sin(angle));
    }
}

Point ArcLengthContour::point_at(double t) const
{
    if (m_cumulative.empty())
        return Point(0, 0);
    if (t > 1.)
        t = std::fmod(t, 1.);
    const double d = t * m_length;
    size_t i = size_t(std::lower_bound(m_cumulative.begin(), m_cumulative.end(), d) - m_cumulative.begin());
    // Rounding may carry d just past the end: the last side then holds it.
    i = std::min(i, m_cumulative.size() - 1);
    const double r = i == 0 ? d : d - m_cumulative[i - 1];
    const Point &a = m_points[i];
    return Point(a.x + round_half_away(m_directions[i].first * r), a.y + round_half_away(m_directions[i].second * r));
}

std::vector<double> ArcLengthContour::start_positions(double accuracy) const
{
    std::vector<double> out;
    const size_t n = m_cumulative.size();
    if (n == 0)
        return out;
    out.push_back(0.);
    if (!(m_length > 0.))
        return out;
    const double a = std::clamp(accuracy, 0., 1.);
    const double stride_real = double(n) / std::pow(double(n), std::cbrt(a));
    const size_t stride = std::max<size_t>(1, size_t(std::llround(stride_real)));
    for (size_t i = 0; i + 1 < n; i += stride)
        out.push_back(m_cumulative[i] / m_length);
    return out;
}

ArcLengthCache::ArcLengthCache(const ExPolygon &region) : m_outer(region.contour.points)
{
    m_holes.reserve(region.holes.size());
    for (const Polygon &h : region.holes)
        m_holes.emplace_back(h.points);
}

void ArcLengthCache::set_accuracy(double accuracy)
{
    m_accuracy = std::isnan(accuracy) ? 1. : std::clamp(accuracy, 0., 1.);
}

namespace {

struct Trampoline
{
    const std::function<double(const std::vector<double> &)> *objective;
    const SolverLimits *limits;
    nlopt_opt opt;
    std::vector<double> args;
    std::exception_ptr error;
};

// NLopt calls back through C: nothing may be thrown across it, so an
// exception of the objective stops the run and is thrown again afterwards.
double trampoline(unsigned n, const double *x, double * /*gradient*/, void *data)
{
    Trampoline &t = *static_cast<Trampoline *>(data);
    try {
        if (t.limits->should_stop && t.limits->should_stop()) {
            nlopt_force_stop(t.opt);
            return std::numeric_limits<double>::max();
        }
        t.args.assign(x, x + n);
        return (*t.objective)(t.args);
    } catch (...) {
        t.error = std::current_exception();
        nlopt_force_stop(t.opt);
        return std::numeric_limits<double>::max();
    }
}

struct OptGuard
{
    nlopt_opt opt;
    ~OptGuard() { nlopt_destroy(opt); }
};

} // namespace

SolverResult minimise(const std::function<double(const std::vector<double> &)> &objective,
                      const std::vector<double> &start, const std::vector<std::pair<double, double>> &bounds,
                      const SolverLimits &limits)
{
    const unsigned n = unsigned(start.size());
    if (n == 0 || bounds.size() != start.size())
        throw InvalidArgument("Local search failed: dimension mismatch (" + std::to_string(start.size()) + " vs " +
                              std::to_string(bounds.size()) + ")");
    nlopt_srand(k_nlopt_seed);
    OptGuard guard{nlopt_create(NLOPT_LN_SBPLX, n)};
    if (guard.opt == nullptr)
        throw RuntimeError("Local search failed: NLopt could not create its optimiser (out of memory)");
    std::vector<double> lower(n);
    std::vector<double> upper(n);
    std::vector<double> x(start);
    for (unsigned k = 0; k < n; ++k) {
        lower[k] = bounds[k].first;
        upper[k] = bounds[k].second;
        if (!(lower[k] <= upper[k]) || std::isnan(x[k]))
            throw InvalidArgument("Local search failed: empty bounds or no start for parameter " + std::to_string(k) +
                                  " ([" + std::to_string(lower[k]) + ", " + std::to_string(upper[k]) + "])");
        x[k] = std::clamp(x[k], lower[k], upper[k]);
    }
    nlopt_set_lower_bounds(guard.opt, lower.data());
    nlopt_set_upper_bounds(guard.opt, upper.data());
    if (!std::isnan(limits.absolute_tolerance))
        nlopt_set_ftol_abs(guard.opt, limits.absolute_tolerance);
    if (!std::isnan(limits.relative_tolerance))
        nlopt_set_ftol_rel(guard.opt, limits.relative_tolerance);
    if (!std::isnan(limits.target_score))
        nlopt_set_stopval(guard.opt, limits.target_score);
    if (limits.iteration_limit > 0)
        nlopt_set_maxeval(guard.opt, int(std::min<unsigned>(limits.iteration_limit, unsigned(INT32_MAX))));
    Trampoline t{&objective, &limits, guard.opt, {}, nullptr};
    nlopt_set_min_objective(guard.opt, &trampoline, &t);
    double best = std::numeric_limits<double>::quiet_NaN();
    const nlopt_result rc = nlopt_optimize(guard.opt, x.data(), &best);
    if (t.error)
        std::rethrow_exception(t.error);
    if (rc < 0 && rc != NLOPT_FORCED_STOP && rc != NLOPT_ROUNDOFF_LIMITED) {
        const char *msg = nlopt_get_errmsg(guard.opt);
        throw RuntimeError(std::string("Local search failed: ") + (msg != nullptr ? msg : "nlopt failure") + " (" +
                           std::to_string(int(rc)) + ")");
    }
    SolverResult out;
    out.result_code = int(rc);
    out.optimum = x;
    out.score = best;
    return out;
}

SolverLimits placer_solver_limits(float accuracy)
{
    SolverLimits l;
    const float a = std::isnan(accuracy) ? 1.f : std::clamp(accuracy, 0.f, 1.f);
    l.iteration_limit = std::max(1u, unsigned(std::floor(k_placer_evaluations_at_full_accuracy * a)));
    l.relative_tolerance = k_placer_relative_tolerance;
    return l;
}

Circle enclosing_circle(const Points &points)
{
    Circle out;
    if (points.empty())
        return out;
    coord_t x0 = points.front().x, x1 = x0, y0 = points.front().y, y1 = y0;
    for (const Point &p : points) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    const Point c(x0 / 2 + x1 / 2, y0 / 2 + y1 / 2);
    const double s = std::hypot(double(x1) - double(x0), double(y1) - double(y0));
    auto centre_of = [&](const std::vector<double> &uv) {
        return Point(round_half_away(double(c.x) + s * uv[0]), round_half_away(double(c.y) + s * uv[1]));
    };
    const std::function<double(const std::vector<double> &)> radius = [&](const std::vector<double> &uv) {
        // One root of the largest square: the placer asks this inside its
        // own searches.
        const Point q = centre_of(uv);
        double r2 = 0.;
        for (const Point &p : points) {
            const double dx = double(p.x) - double(q.x);
            const double dy = double(p.y) - double(q.y);
            r2 = std::max(r2, dx * dx + dy * dy);
        }
        return std::sqrt(r2);
    };
    SolverLimits l;
    l.iteration_limit = k_circle_evaluations;
    l.relative_tolerance = k_circle_relative_tolerance;
    const SolverResult r = minimise(radius, {0., 0.}, {{-1., 1.}, {-1., 1.}}, l);
    out.centre = centre_of(r.optimum);
    out.radius = radius(r.optimum);
    return out;
}

} // namespace nesting
} // namespace Lamvex
