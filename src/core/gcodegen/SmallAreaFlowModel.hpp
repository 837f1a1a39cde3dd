#ifndef LAMVEX_CORE_GCODEGEN_SMALLAREAFLOWMODEL_HPP
#define LAMVEX_CORE_GCODEGEN_SMALLAREAFLOWMODEL_HPP

// Flow compensation of short solid-infill strokes: a user table of
// (stroke length, flow factor) points, interpolated by a natural cubic
// spline, scales the E amount of a stroke by its length.

#include "core/printconfig/ExtrusionRole.hpp"

#include <string>
#include <utility>
#include <vector>

namespace Lamvex {

// A natural cubic spline (second derivative 0 at both ends), extrapolated by its end quadratics.
class CubicSpline
{
public:
    // @pre x strictly increasing, x.size() == y.size() >= 3 (else InvalidArgument)
    CubicSpline(std::vector<double> x, std::vector<double> y);
    double operator()(double x) const;

private:
    std::vector<double> m_x, m_y, m_b, m_c, m_d;
};

class SmallAreaFlowModel
{
public:
    // One "length, factor" point per line; blank lines and lines without a factor are skipped. Throws
    // InvalidArgument for a point that is no number, lengths that do not start at 0 and increase, a last
    // factor other than 1, or fewer than three points.
    explicit SmallAreaFlowModel(const std::vector<std::string> &lines);

    // The E amount to write for a stroke of `length` mm (solid, top and bottom infill only).
    double modify_extrusion(double length, double e, ExtrusionKind role) const;
    double max_length() const { return m_lengths.back(); }

private:
    explicit SmallAreaFlowModel(std::pair<std::vector<double>, std::vector<double>> points);

    std::vector<double> m_lengths;
    std::vector<double> m_factors;
    CubicSpline m_spline;
};

} // namespace Lamvex

#endif
