#include "core/slicing/Flow.hpp"

#include <cmath>

#include "core/config/ConfigBase.hpp"
#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Numeric.hpp"
#include "core/utils/LocalesUtils.hpp"

namespace Lamvex {

namespace {

std::string number_text(double v) { return float_to_string_decimal_point(v); }

// Checks a size that a Flow stores; NaN fails every comparison, so the test
// is written to let only positive finite values through.
void check_size(float v, const char *what)
{
    if (!(v > 0.f) || !std::isfinite(v))
        throw FlowError(std::string("Making an extrusion flow failed: the ") + what +
                        " is not a positive finite number (" + number_text(v) + ")");
}

float checked_spacing(float s)
{
    if (!(s > 0.f))
        throw FlowErrorNegativeSpacing();
    return s;
}

} // namespace

Flow::Flow(float width, float height, float nozzle_diameter)
    : Flow(width, height, spacing_from_width(width, height), nozzle_diameter, false)
{}

Flow::Flow(float width, float height, float spacing, float nozzle_diameter, bool bridge)
    : m_width(width), m_height(height), m_spacing(spacing), m_nozzle_diameter(nozzle_diameter), m_bridge(bridge)
{
    check_size(width, "width");
    check_size(height, "height");
    checked_spacing(spacing);
    check_size(spacing, "spacing");
    if (!(nozzle_diameter >= 0.f) || !std::isfinite(nozzle_diameter))
        throw FlowError("Making an extrusion flow failed: the nozzle diameter is not a finite number of at least 0 (" +
                        number_text(nozzle_diameter) + ")");
}

Flow Flow::bridging_flow(float diameter, float nozzle_diameter)
{
    check_size(diameter, "bridge diameter");
    return Flow(diameter, diameter, bridge_spacing_from_width(diameter), nozzle_diameter, true);
}

double Flow::mm3_per_mm() const
{
    const double a = m_bridge ? double(m_width * m_width) * 0.25 * PI
                              : (double(m_width) - double(m_height) * flow_round_end_loss) * double(m_height);
    const float area = float(a);
    if (!(area > 0.f))
        throw FlowErrorNegativeFlow();
    if (!std::isfinite(area))
        throw FlowError("Extrusion cross-section failed: the area is not finite (" + number_text(a) + ")");
    return area;
}

float Flow::spacing_from_width(float width, float height)
{
    return checked_spacing(width - height * flow_round_end_loss_f);
}

float Flow::width_from_spacing(float spacing, float height)
{
    return float(double(spacing) + double(height) * flow_round_end_loss);
}

float Flow::bridge_spacing_from_width(float width) { return float(double(width) + bridge_extra_spacing_mm); }

float Flow::auto_width_for_role(FlowKind kind, float nozzle_diameter)
{
    switch (kind) {
    case FlowKind::OuterWall:
    case FlowKind::InnerWall:
    case FlowKind::SparseInfill:
    case FlowKind::SolidInfill: return auto_width_nozzle_factor * nozzle_diameter;
    case FlowKind::TopSolidInfill:
    case FlowKind::Support:
    case FlowKind::SupportInterface: return nozzle_diameter;
    }
    throw InvalidArgument("Automatic line width failed: unknown flow kind (" + std::to_string(int(kind)) + ")");
}

Flow Flow::with_width(float width) const
{
    return Flow(width, m_height, spacing_from_width(width, m_height), m_nozzle_diameter, m_bridge);
}

Flow Flow::with_spacing(float spacing) const
{
    if (m_bridge) {
        const float d = spacing - (m_spacing - m_width);
        return Flow(d, d, spacing, m_nozzle_diameter, true);
    }
    const float width = (spacing - m_spacing) + m_width;
    // Also rejects NaN; a width below the height has no stadium section.
    if (!(width >= m_height))
        throw FlowError(
            "Invalid spacing supplied to Flow::with_spacing(), check your layer height and extrusion width");
    return Flow(width, m_height, spacing, m_nozzle_diameter, false);
}

Flow Flow::with_mm3_per_mm(double area) const
{
    if (!std::isfinite(area))
        throw FlowError("Changing an extrusion cross-section failed: the area is not finite (" + number_text(area) +
                        ")");
    if (!(area > 0.))
        throw FlowErrorNegativeFlow();
    if (m_bridge)
        return bridging_flow(float(2. * std::sqrt(area / PI)), m_nozzle_diameter);

    const double a = this->mm3_per_mm();
    if (area > a + flow_area_epsilon_mm2) {
        if (float(area / m_height) > m_spacing) {
            // Same spacing, taller lines.
            const float h = float(area / m_spacing);
            return Flow(float(double(h) * flow_round_end_loss + double(m_spacing)), h, m_spacing, m_nozzle_diameter,
                        false);
        }
        return this->with_width(float(a / m_height + m_height * flow_round_end_loss));
    }
    if (area < a - flow_area_epsilon_mm2) {
        const float w = float(m_width - (a - area) / m_height);
        if (w > m_height)
            return this->with_width(w);
        // Narrower than high: a round line of that section, pi d^2 / 4 = area.
        const float d = float(2. * std::sqrt(area / PI));
        return Flow(d, d, m_spacing, m_nozzle_diameter, false);
    }
    return *this;
}

Flow Flow::new_from_config_width(FlowKind kind, const ConfigOptionFloatOrPercent &width_option, float nozzle_diameter,
                                 float height)
{
    if (!(height > 0.f) || !std::isfinite(height))
        throw FlowError("Invalid flow height supplied to new_from_config_width()");
    float width;
    if (width_option.percent)
        width = float(double(nozzle_diameter) * width_option.value / 100.);
    else if (width_option.value <= 0.)
        width = auto_width_for_role(kind, nozzle_diameter);
    else
        width = float(width_option.value);
    return Flow(width, height, spacing_from_width(width, height), nozzle_diameter, false);
}

FlowKind opt_key_to_flow_role(const std::string &opt_key)
{
    if (opt_key == "outer_wall_line_width")
        return FlowKind::OuterWall;
    if (opt_key == "inner_wall_line_width" || opt_key == "line_width" || opt_key == "initial_layer_line_width")
        return FlowKind::InnerWall;
    if (opt_key == "sparse_infill_line_width")
        return FlowKind::SparseInfill;
    if (opt_key == "internal_solid_infill_line_width")
        return FlowKind::SolidInfill;
    if (opt_key == "top_surface_line_width")
        return FlowKind::TopSolidInfill;
    if (opt_key == "support_line_width")
        return FlowKind::Support;
    throw RuntimeError("opt_key_to_flow_role: invalid argument");
}

namespace {

FlowErrorMissingVariable missing_variable(const std::string &opt_key, const std::string &missing)
{
    return FlowErrorMissingVariable("Failed to calculate line width of " + opt_key + ". Cannot get value of \"" +
                                    missing + "\" ");
}

} // namespace

double Flow::resolve_line_width(const std::string &opt_key, const ConfigOption *option,
                                const ConfigOptionResolver &config, size_t first_printing_extruder)
{
    const ConfigOptionFloatOrPercent *width = dynamic_cast<const ConfigOptionFloatOrPercent *>(option);
    if (width == nullptr || width->type() != ConfigOptionFloatOrPercent::static_type())
        throw missing_variable(opt_key, opt_key);
    if (width->value == 0.) {
        width = config.option<ConfigOptionFloatOrPercent>("line_width");
        if (width == nullptr)
            throw missing_variable(opt_key, "line_width");
    }
    const ConfigOptionFloats *nozzles = config.option<ConfigOptionFloats>("nozzle_diameter");
    if (nozzles == nullptr || nozzles->values.empty())
        throw missing_variable(opt_key, "nozzle_diameter");
    const size_t idx = first_printing_extruder < nozzles->values.size() ? first_printing_extruder : 0;
    const float diameter = float(nozzles->values[idx]);

    double out;
    if (width->percent)
        out = double(diameter) * width->value / 100.;
    else if (width->value != 0.)
        out = width->value;
    else
        out = auto_width_for_role(opt_key_to_flow_role(opt_key), diameter);
    if (!std::isfinite(out))
        throw FlowError("Failed to calculate line width of " + opt_key + ": the result is not finite (" +
                        number_text(out) + ")");
    return out;
}

double Flow::resolve_line_width(const std::string &opt_key, const ConfigOptionResolver &config,
                                size_t first_printing_extruder)
{
    return resolve_line_width(opt_key, config.optptr(opt_key), config, first_printing_extruder);
}

} // namespace Lamvex
