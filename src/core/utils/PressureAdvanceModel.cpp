#include "core/utils/PressureAdvanceModel.hpp"

#include "core/utils/Exception.hpp"
#include "core/utils/LocalesUtils.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>
#include <utility>

namespace Lamvex {

namespace {

// Decimals the pressure advance is rounded to.
constexpr double pressure_advance_rounding = 1000.;
// Fields read from one model line: pressure advance, flow rate, acceleration.
constexpr size_t model_fields_per_line = 3;

bool is_c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Like strtod in the "C" locale: leading white space skipped, the longest
// numeric prefix taken, the rest ignored. Throws RuntimeError when the field
// holds no number or one beyond the double range.
double parse_model_field(std::string_view field)
{
    size_t pos = 0;
    while (pos < field.size() && is_c_space(field[pos]))
        ++pos;
    std::string_view number = field.substr(pos);
    bool plus = false;
    if (!number.empty() && number.front() == '+') {
        plus = true;
        number = number.substr(1);
    }
    size_t consumed = 0;
    double value = 0.;
    if (!(plus && !number.empty() && number.front() == '-'))
        value = parse_double_decimal_point(number, &consumed);
    if (consumed == 0)
        throw RuntimeError("Reading the pressure-advance model failed: not a number (" + std::string(field) + ")");
    const char first = number.front();
    const bool spelled_as_infinity =
        first == 'i' || first == 'I' ||
        ((first == '-' || first == '+') && number.size() > 1 && (number[1] == 'i' || number[1] == 'I'));
    if (std::isinf(value) && !spelled_as_infinity)
        throw RuntimeError("Reading the pressure-advance model failed: number out of range (" + std::string(field) +
                           ")");
    return value;
}

} // namespace

PchipCurve::PchipCurve(const std::vector<double> &x, const std::vector<double> &y)
{
    if (x.size() != y.size() || x.size() < 2)
        throw InvalidArgument("Input vectors must have the same size and contain at least two points.");
    const size_t n = x.size();
    std::vector<std::pair<double, double>> points(n);
    for (size_t i = 0; i < n; ++i)
        points[i] = {x[i], y[i]};
    std::sort(points.begin(), points.end());
    m_x.resize(n);
    m_y.resize(n);
    for (size_t i = 0; i < n; ++i) {
        m_x[i] = points[i].first;
        m_y[i] = points[i].second;
    }
    m_widths.resize(n - 1);
    m_secants.resize(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        m_widths[i] = m_x[i + 1] - m_x[i];
        m_secants[i] = m_widths[i] > 0. ? (m_y[i + 1] - m_y[i]) / m_widths[i] : 0.;
    }
    m_slopes.assign(n, 0.);
    m_slopes.front() = m_secants.front();
    m_slopes.back() = m_secants.back();
    for (size_t k = 1; k + 1 < n; ++k) {
        const double s0 = m_secants[k - 1];
        const double s1 = m_secants[k];
        if (s0 * s1 > 0.) {
            // Fritsch-Carlson weighted harmonic mean: keeps the curve monotone.
            const double w1 = 2. * m_widths[k] + m_widths[k - 1];
            const double w2 = m_widths[k] + 2. * m_widths[k - 1];
            m_slopes[k] = (w1 + w2) / (w1 / s0 + w2 / s1);
        }
    }
}

double PchipCurve::value_at(double t) const
{
    if (t <= m_x.front())
        return m_y.front();
    if (t >= m_x.back())
        return m_y.back();
    const size_t k = size_t(std::lower_bound(m_x.begin(), m_x.end(), t) - m_x.begin());
    const size_t i = k - 1;
    const double h = m_widths[i];
    const double s = (t - m_x[i]) / h;
    const double s2 = s * s;
    const double s3 = s2 * s;
    return (2. * s3 - 3. * s2 + 1.) * m_y[i] + (s3 - 2. * s2 + s) * h * m_slopes[i] + (3. * s2 - 2. * s3) * m_y[i + 1] +
           (s3 - s2) * h * m_slopes[i + 1];
}

int PressureAdvanceModel::parse(const std::string &text)
{
    curves.clear();
    accelerations.clear();
    try {
        // Acceleration -> (flow rates, pressure advances), in line order.
        std::map<double, std::pair<std::vector<double>, std::vector<double>>> by_acceleration;
        size_t line_start = 0;
        while (line_start < text.size()) {
            size_t line_end = text.find('\n', line_start);
            if (line_end == std::string::npos)
                line_end = text.size();
            const std::string_view line(text.data() + line_start, line_end - line_start);
            double fields[model_fields_per_line] = {0., 0., 0.};
            size_t field_start = 0;
            // A field is present while text remains: an empty line has none, "a,b," has two,
            // but ",b" has an empty first field, which fails.
            for (size_t f = 0; f < model_fields_per_line && field_start < line.size(); ++f) {
                size_t field_end = line.find(',', field_start);
                if (field_end == std::string_view::npos)
                    field_end = line.size();
                fields[f] = parse_model_field(line.substr(field_start, field_end - field_start));
                field_start = field_end + 1;
            }
            auto &pairs = by_acceleration[fields[2]];
            pairs.first.push_back(fields[1]);
            pairs.second.push_back(fields[0]);
            line_start = line_end + 1;
        }
        for (const auto &[acceleration, pairs] : by_acceleration) {
            if (pairs.first.size() < 2)
                continue;
            curves.insert_or_assign(acceleration, PchipCurve(pairs.first, pairs.second));
            accelerations.push_back(acceleration);
        }
    } catch (const std::exception &ex) {
        BOOST_LOG_TRIVIAL(error) << ex.what();
        curves.clear();
        accelerations.clear();
        ready = false;
        return -1;
    }
    ready = true;
    return 0;
}

double PressureAdvanceModel::value_at(double flow_rate, double acceleration) const
{
    std::vector<double> values;
    std::vector<double> value_accelerations;
    for (const auto &[curve_acceleration, curve] : curves) {
        const double v = curve.value_at(flow_rate);
        if (v != no_value) {
            values.push_back(v);
            value_accelerations.push_back(curve_acceleration);
        }
    }
    double result = 0.;
    if (values.size() >= 2)
        result = PchipCurve(value_accelerations, values).value_at(acceleration);
    else if (values.size() == 1)
        result = values.front();
    else
        return no_value;
    return std::round(result * pressure_advance_rounding) / pressure_advance_rounding;
}

} // namespace Lamvex
