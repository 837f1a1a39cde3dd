#include "core/walls/arachne/beading/WideningBeadingStrategy.hpp"

#include <algorithm>

#include "core/utils/Exception.hpp"

namespace Lamvex {
namespace Arachne {

WideningBeadingStrategy::WideningBeadingStrategy(BeadingStrategyPtr parent, coord_t min_input_width,
                                                 coord_t min_output_width)
    : BeadingStrategy(wrapped_or_throw(parent, "widening")), m_parent(std::move(parent)),
      m_min_input_width(min_input_width), m_min_output_width(min_output_width)
{
    const std::string what = "Creating a widening beading strategy failed: ";
    const std::string range = "is outside [0, " + std::to_string(beading_max_thickness) + "] (";
    if (min_input_width < 0 || min_input_width > beading_max_thickness)
        throw InvalidArgument(what + "minimum input width " + range + std::to_string(min_input_width) + ")");
    if (min_output_width < 0 || min_output_width > beading_max_thickness)
        throw InvalidArgument(what + "minimum output width " + range + std::to_string(min_output_width) + ")");
}

Beading WideningBeadingStrategy::compute_beading(coord_t thickness, coord_t bead_count) const
{
    check_thickness(thickness, "Computing a widened beading");
    check_bead_count(bead_count, "Computing a widened beading");
    if (thickness >= m_optimal_width)
        return m_parent->compute_beading(thickness, bead_count);
    // Thinner than one optimal bead: one bead or none, whatever count was asked for.
    Beading ret;
    ret.thickness = thickness;
    if (thickness < m_min_input_width) {
        ret.leftover = thickness;
    } else {
        ret.widths.push_back(std::max(thickness, m_min_output_width));
        ret.locations.push_back(thickness / 2);
    }
    return ret;
}

coord_t WideningBeadingStrategy::optimal_thickness_for(coord_t bead_count) const
{
    return m_parent->optimal_thickness_for(bead_count);
}

coord_t WideningBeadingStrategy::transition_thickness_for(coord_t lower_bead_count) const
{
    check_bead_count(lower_bead_count, "Computing a widened transition thickness");
    return lower_bead_count == 0 ? m_min_input_width : m_parent->transition_thickness_for(lower_bead_count);
}

coord_t WideningBeadingStrategy::optimal_bead_count_for(coord_t thickness) const
{
    check_thickness(thickness, "Computing a widened bead count");
    if (thickness < m_min_input_width)
        return 0;
    return std::max(m_parent->optimal_bead_count_for(thickness), coord_t(1));
}

coord_t WideningBeadingStrategy::transition_length_for(coord_t lower_bead_count) const
{
    return m_parent->transition_length_for(lower_bead_count);
}

float WideningBeadingStrategy::transition_anchor_for(coord_t lower_bead_count) const
{
    return m_parent->transition_anchor_for(lower_bead_count);
}

std::vector<coord_t> WideningBeadingStrategy::discontinuity_thicknesses_for(coord_t lower_bead_count) const
{
    std::vector<coord_t> ret{m_min_output_width};
    std::vector<coord_t> parent_thicknesses = m_parent->discontinuity_thicknesses_for(lower_bead_count);
    ret.insert(ret.end(), parent_thicknesses.begin(), parent_thicknesses.end());
    return ret;
}

std::string WideningBeadingStrategy::describe() const { return "Widening+" + m_parent->describe(); }

} // namespace Arachne
} // namespace Lamvex
