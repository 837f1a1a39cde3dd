#ifndef LAMVEX_CORE_SLICING_FLOW_HPP
#define LAMVEX_CORE_SLICING_FLOW_HPP

// One kind of extrusion line: width, height, the distance between the centres
// of neighbouring lines, and the nozzle that prints it.
//
// A normal line is a rectangle with semicircular ends (width w, height h); its
// cross-section is (w - h (1 - pi/4)) h and neighbouring lines are laid at
// w - h (1 - pi/4), where their round edges just touch. A bridge line is a
// circle of diameter w = h laid bridge_extra_spacing_mm further apart than its
// width. Every Flow holds finite positive sizes: each operation either returns
// such a flow or throws a FlowError kind (core/utils/Exception.hpp).

#include <cstddef>
#include <string>

namespace Lamvex {

class ConfigOption;
class ConfigOptionFloatOrPercent;
class ConfigOptionResolver;

// The role by which a line width and a filament are chosen.
enum class FlowKind : int {
    OuterWall = 0,
    InnerWall,
    SparseInfill,
    SolidInfill,
    TopSolidInfill,
    Support,
    SupportInterface,
};

// 1 - pi/4: the share of h * h that the round ends of a line do not fill.
constexpr double flow_round_end_loss = 0.21460183660255172;
constexpr float flow_round_end_loss_f = 0.21460183f;
// Bridge lines are laid this much further apart than their diameter, in mm.
constexpr double bridge_extra_spacing_mm = 0.05;
// Cross-sections closer than this are taken as equal, in mm^2.
constexpr double flow_area_epsilon_mm2 = 0.0001;
// Automatic line width of walls and infill, as a multiple of the nozzle diameter.
constexpr float auto_width_nozzle_factor = 1.125f;

class Flow
{
public:
    // A normal line; the spacing follows from the width and height.
    // @pre width, height positive and finite (else FlowError), width > height * flow_round_end_loss
    //      (else FlowErrorNegativeSpacing), nozzle_diameter finite and not negative
    Flow(float width, float height, float nozzle_diameter);
    // Every field given. @pre width, height and spacing positive and finite, nozzle_diameter finite and not negative
    Flow(float width, float height, float spacing, float nozzle_diameter, bool bridge);

    // A bridge line of the given diameter, spaced by bridge_spacing_from_width.
    // @pre diameter positive and finite (a bridge-flow ratio of 0 gives none: FlowError)
    static Flow bridging_flow(float diameter, float nozzle_diameter);

    float width() const { return m_width; }
    float height() const { return m_height; }
    float spacing() const { return m_spacing; }
    float nozzle_diameter() const { return m_nozzle_diameter; }
    bool bridge() const { return m_bridge; }

    // Cross-section in mm^2, i.e. mm^3 of material per mm of path (rounded to
    // float). Throws FlowErrorNegativeFlow when not positive.
    double mm3_per_mm() const;

    // New flows; this one is unchanged.
    Flow with_width(float width) const;
    // A bridge keeps its circle (its diameter follows the spacing); a normal
    // line keeps its height and changes width, which may not drop below the
    // height (FlowError).
    Flow with_spacing(float spacing) const;
    // A flow with the cross-section `area` (mm^2). A normal line keeps its
    // spacing: a larger section grows the height, a smaller one narrows the
    // line and, once it would be narrower than high, makes it round. A bridge
    // stays a circle of that section.
    // @pre area positive and finite (else FlowErrorNegativeFlow / FlowError)
    Flow with_mm3_per_mm(double area) const;

    // Throws FlowErrorNegativeSpacing when the spacing is not positive.
    static float spacing_from_width(float width, float height);
    static float width_from_spacing(float spacing, float height);
    static float bridge_spacing_from_width(float width);
    static float auto_width_for_role(FlowKind kind, float nozzle_diameter);

    // The flow of a line-width option: a percentage of the nozzle, an
    // absolute width, or 0 (or less) for the automatic width of the role.
    // @pre height positive and finite (else FlowError)
    static Flow new_from_config_width(FlowKind kind, const ConfigOptionFloatOrPercent &width_option,
                                      float nozzle_diameter, float height);

    // The line width in mm that the option `opt_key` stands for: 0 falls back
    // to "line_width", then to the automatic width on the nozzle of
    // `first_printing_extruder` (0-based; out of range takes the first).
    // Throws FlowErrorMissingVariable when "line_width", "nozzle_diameter" or
    // the option itself is missing, FlowError when the result is not finite.
    static double resolve_line_width(const std::string &opt_key, const ConfigOption *option,
                                     const ConfigOptionResolver &config, size_t first_printing_extruder);
    static double resolve_line_width(const std::string &opt_key, const ConfigOptionResolver &config,
                                     size_t first_printing_extruder);

    bool operator==(const Flow &rhs) const
    {
        return m_width == rhs.m_width && m_height == rhs.m_height && m_spacing == rhs.m_spacing &&
               m_nozzle_diameter == rhs.m_nozzle_diameter && m_bridge == rhs.m_bridge;
    }
    bool operator!=(const Flow &rhs) const { return !(*this == rhs); }

private:
    float m_width;
    float m_height;
    float m_spacing;
    float m_nozzle_diameter;
    bool m_bridge;
};

// The flow role of a line-width option key; RuntimeError for other keys.
FlowKind opt_key_to_flow_role(const std::string &opt_key);

} // namespace Lamvex

#endif
