#include "core/walls/arachne/beading/RedistributeBeadingStrategy.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/utils/Exception.hpp"

namespace Lamvex {
namespace Arachne {

RedistributeBeadingStrategy::RedistributeBeadingStrategy(coord_t outer_width, double min_variable_ratio,
                                                         BeadingStrategyPtr parent)
    : BeadingStrategy(wrapped_or_throw(parent, "redistributing")), m_parent(std::move(parent)),
      m_outer_width(outer_width), m_min_variable_ratio(min_variable_ratio)
{
    const std::string what = "Creating a redistributing beading strategy failed: ";
    if (outer_width <= 0 || outer_width > beading_max_thickness)
        throw InvalidArgument(what + "outer width is outside (0, " + std::to_string(beading_max_thickness) + "] (" +
                              std::to_string(outer_width) + ")");
    if (!std::isfinite(min_variable_ratio) || min_variable_ratio < 0.0 || min_variable_ratio > beading_max_width_ratio)
        throw InvalidArgument(what + "minimum variable width ratio is outside [0, " +
                              std::to_string(beading_max_width_ratio) + "] (" + std::to_string(min_variable_ratio) +
                              ")");
    m_name = "RedistributeBeadingStrategy";
}

Beading RedistributeBeadingStrategy::compute_beading(coord_t thickness, coord_t bead_count) const
{
    check_thickness(thickness, "Computing a redistributed beading");
    check_bead_count(bead_count, "Computing a redistributed beading");
    Beading ret;
    if (bead_count == 0 || double(m_outer_width) * m_min_variable_ratio > double(thickness)) {
        ret.thickness = thickness;
        ret.leftover = thickness;
        return ret;
    }
    const coord_t inner_thickness = thickness - 2 * m_outer_width;
    if (bead_count > 2 && inner_thickness > 0) {
        ret = m_parent->compute_beading(inner_thickness, bead_count - 2);
        for (coord_t &location : ret.locations)
            location += m_outer_width;
    }
    const coord_t outer = bead_count < 3 ? thickness / bead_count : std::min(m_outer_width, thickness / 2);
    ret.widths.insert(ret.widths.begin(), outer);
    ret.locations.insert(ret.locations.begin(), outer / 2);
    if (bead_count > 1) {
        ret.widths.push_back(outer);
        ret.locations.push_back(thickness - outer / 2);
    }
    ret.thickness = thickness;
    ret.leftover = thickness - std::accumulate(ret.widths.begin(), ret.widths.end(), coord_t(0));
    return ret;
}

coord_t RedistributeBeadingStrategy::optimal_thickness_for(coord_t bead_count) const
{
    check_bead_count(bead_count, "Computing a redistributed optimal thickness");
    const coord_t inner_count = std::max(bead_count - 2, coord_t(0));
    return m_parent->optimal_thickness_for(inner_count) + (bead_count - inner_count) * m_outer_width;
}

coord_t RedistributeBeadingStrategy::transition_thickness_for(coord_t lower_bead_count) const
{
    check_bead_count(lower_bead_count, "Computing a redistributed transition thickness");
    switch (lower_bead_count) {
    case 0: return coord_t(double(m_outer_width) * m_min_variable_ratio);
    case 1: return coord_t(double(m_outer_width) * (1.0 + m_parent->split_threshold()));
    default: return m_parent->transition_thickness_for(lower_bead_count - 2) + 2 * m_outer_width;
    }
}

coord_t RedistributeBeadingStrategy::optimal_bead_count_for(coord_t thickness) const
{
    check_thickness(thickness, "Computing a redistributed bead count");
    if (double(m_outer_width) * m_min_variable_ratio > double(thickness))
        return 0;
    if (thickness > 2 * m_outer_width)
        return m_parent->optimal_bead_count_for(thickness - 2 * m_outer_width) + 2;
    return double(thickness) > (m_parent->split_threshold() + 1.0) * double(m_outer_width) ? 2 : 1;
}

coord_t RedistributeBeadingStrategy::transition_length_for(coord_t lower_bead_count) const
{
    return m_parent->transition_length_for(lower_bead_count);
}

float RedistributeBeadingStrategy::transition_anchor_for(coord_t lower_bead_count) const
{
    return m_parent->transition_anchor_for(lower_bead_count);
}

std::string RedistributeBeadingStrategy::describe() const
{
    return "RedistributeBeadingStrategy+" + m_parent->describe();
}

} // namespace Arachne
} // namespace Lamvex
