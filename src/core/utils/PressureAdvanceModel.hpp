#ifndef LAMVEX_CORE_UTILS_PRESSUREADVANCEMODEL_HPP
#define LAMVEX_CORE_UTILS_PRESSUREADVANCEMODEL_HPP

// Adaptive pressure advance: pressure advance measured at a few volumetric flow
// rates and accelerations, interpolated by monotone cubic Hermite curves
// (Fritsch-Carlson slopes), first over flow rate per acceleration, then over
// acceleration. Monotone curves never overshoot the measured values, which a
// plain cubic spline would do between sparse calibration points.

#include <map>
#include <string>
#include <vector>

namespace Lamvex {

// A monotone piecewise cubic Hermite curve y(x). Constant beyond its end nodes.
class PchipCurve
{
public:
    // Sorts the points by x, then y. Points sharing an x make a zero-width
    // interval; its secant is taken as 0 so that every node slope stays finite.
    // @pre x.size() == y.size() >= 2, else throws InvalidArgument.
    PchipCurve(const std::vector<double> &x, const std::vector<double> &y);

    double value_at(double t) const;

    const std::vector<double> &x() const { return m_x; }
    const std::vector<double> &y() const { return m_y; }
    const std::vector<double> &slopes() const { return m_slopes; }

private:
    std::vector<double> m_x;
    std::vector<double> m_y;
    std::vector<double> m_widths;
    std::vector<double> m_secants;
    std::vector<double> m_slopes;
};

// The model of one extruder, read from its "adaptive_pressure_advance_model"
// text: lines "pressure advance, flow rate (mm^3/s), acceleration (mm/s^2)".
class PressureAdvanceModel
{
public:
    // Value of a query that no curve can answer.
    static constexpr double no_value = -1.;

    // Rebuilds the model. Returns 0 and sets `ready`, or, on a malformed number,
    // logs the reason, clears `ready`, keeps no curves and returns -1.
    int parse(const std::string &text);

    // Pressure advance at a flow rate (mm^3/s) and acceleration (mm/s^2),
    // rounded to 3 decimals; `no_value` when no curve has two points.
    double value_at(double flow_rate, double acceleration) const;

    // Flow-rate curves by acceleration (ascending).
    std::map<double, PchipCurve> curves;
    // Keys of `curves`, ascending.
    std::vector<double> accelerations;
    bool ready = false;
};

} // namespace Lamvex

#endif
