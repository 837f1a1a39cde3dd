#include "core/gcodegen/SmallAreaFlowModel.hpp"

#include "core/utils/Exception.hpp"
#include "core/utils/LocalesUtils.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Lamvex {

namespace {

// Fewest points a cubic spline is drawn through.
constexpr size_t min_spline_points = 3;

bool equal_within_ulp(double a, double b) { return a == b || std::nextafter(a, b) == b; }

std::string trim(const std::string &s)
{
    const size_t first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(first, last - first + 1);
}

// The number a field starts with; throws InvalidArgument naming the line otherwise.
double leading_number(const std::string &field, const std::string &line)
{
    size_t count = 0;
    const std::string text = trim(field);
    const double v = parse_double_decimal_point(text, &count);
    if (count == 0 || !std::isfinite(v))
        throw InvalidArgument("Error parsing data point in small area infill compensation model:" + line + "\n");
    return v;
}

} // namespace

CubicSpline::CubicSpline(std::vector<double> x, std::vector<double> y) : m_x(std::move(x)), m_y(std::move(y))
{
    const size_t n = m_x.size();
    if (n < min_spline_points || m_y.size() != n)
        throw InvalidArgument("Building a cubic spline failed: it needs at least three points (" + std::to_string(n) +
                              ")");
    for (size_t i = 1; i < n; ++i)
        if (!(m_x[i] > m_x[i - 1]))
            throw InvalidArgument("Building a cubic spline failed: the knots do not increase");
    std::vector<double> h(n - 1);
    for (size_t i = 0; i + 1 < n; ++i)
        h[i] = m_x[i + 1] - m_x[i];
    // Tridiagonal system for the second-order coefficients, solved by forward elimination (the LU
    // factorisation of a band matrix) and back substitution.
    std::vector<double> lower(n, 0.), diag(n, 1.), upper(n, 0.), rhs(n, 0.);
    for (size_t i = 1; i + 1 < n; ++i) {
        lower[i] = h[i - 1] / 3.;
        diag[i] = 2. * (h[i - 1] + h[i]) / 3.;
        upper[i] = h[i] / 3.;
        rhs[i] = (m_y[i + 1] - m_y[i]) / h[i] - (m_y[i] - m_y[i - 1]) / h[i - 1];
    }
    for (size_t i = 1; i < n; ++i) {
        const double m = lower[i] / diag[i - 1];
        diag[i] -= m * upper[i - 1];
        rhs[i] -= m * rhs[i - 1];
    }
    m_c.assign(n, 0.);
    m_c[n - 1] = rhs[n - 1] / diag[n - 1];
    for (size_t i = n - 1; i-- > 0;)
        m_c[i] = (rhs[i] - upper[i] * m_c[i + 1]) / diag[i];
    m_b.assign(n, 0.);
    m_d.assign(n, 0.);
    for (size_t i = 0; i + 1 < n; ++i) {
        m_d[i] = (m_c[i + 1] - m_c[i]) / (3. * h[i]);
        m_b[i] = (m_y[i + 1] - m_y[i]) / h[i] - (2. * m_c[i] + m_c[i + 1]) * h[i] / 3.;
    }
    const double hl = h[n - 2];
    m_d[n - 1] = 0.;
    m_c[n - 1] = 0.;
    m_b[n - 1] = 3. * m_d[n - 2] * hl * hl + 2. * m_c[n - 2] * hl + m_b[n - 2];
}

double CubicSpline::operator()(double x) const
{
    const size_t n = m_x.size();
    const auto it = std::upper_bound(m_x.begin(), m_x.end(), x);
    const size_t i = it == m_x.begin() ? 0 : size_t(it - m_x.begin()) - 1;
    const double h = x - m_x[i];
    if (x < m_x.front())
        return (m_c[0] * h + m_b[0]) * h + m_y[0];
    if (x > m_x[n - 1])
        return (m_c[n - 1] * h + m_b[n - 1]) * h + m_y[n - 1];
    return ((m_d[i] * h + m_c[i]) * h + m_b[i]) * h + m_y[i];
}

namespace {

std::pair<std::vector<double>, std::vector<double>> parse_points(const std::vector<std::string> &lines)
{
    std::vector<double> lengths;
    std::vector<double> factors;
    for (const std::string &line : lines) {
        const size_t comma = line.find(',');
        const std::string first = trim(line.substr(0, comma));
        if (first.empty())
            continue;
        const double length = leading_number(first, line);
        if (comma == std::string::npos)
            continue;
        const std::string rest = line.substr(comma + 1);
        const double factor = leading_number(rest.substr(0, rest.find(',')), line);
        lengths.push_back(length);
        factors.push_back(factor);
    }
    for (size_t i = 0; i < lengths.size(); ++i) {
        if (i == 0 && !equal_within_ulp(lengths[0], 0.))
            throw InvalidArgument("First extrusion length for small area infill compensation model must be 0");
        if (i > 0 && equal_within_ulp(lengths[i], 0.))
            throw InvalidArgument("Only the first extrusion length for small area infill compensation model can be 0");
        if (i > 0 && !(lengths[i] > lengths[i - 1]))
            throw InvalidArgument("Extrusion lengths for subsequent points must be increasing");
    }
    if (!factors.empty() && !equal_within_ulp(factors.back(), 1.))
        throw InvalidArgument("Final compensation factor for small area infill flow compensation model must be 1.0");
    if (lengths.size() < min_spline_points)
        throw InvalidArgument("The small area infill compensation model needs at least three points (" +
                              std::to_string(lengths.size()) + ")");
    return {std::move(lengths), std::move(factors)};
}

} // namespace

SmallAreaFlowModel::SmallAreaFlowModel(const std::vector<std::string> &lines) : SmallAreaFlowModel(parse_points(lines))
{}

SmallAreaFlowModel::SmallAreaFlowModel(std::pair<std::vector<double>, std::vector<double>> points)
    : m_lengths(points.first), m_factors(points.second), m_spline(std::move(points.first), std::move(points.second))
{}

double SmallAreaFlowModel::modify_extrusion(double length, double e, ExtrusionKind role) const
{
    if (role != ExtrusionKind::InternalSolidInfill && role != ExtrusionKind::TopSurface &&
        role != ExtrusionKind::BottomSurface)
        return e;
    if (length == 0. || length > m_lengths.back())
        return e;
    return m_spline(length) * e;
}

} // namespace Lamvex
