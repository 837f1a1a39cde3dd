#include "core/walls/arachne/beading/OuterWallInsetBeadingStrategy.hpp"

#include <algorithm>

#include "core/utils/Exception.hpp"

namespace Lamvex {
namespace Arachne {

OuterWallInsetBeadingStrategy::OuterWallInsetBeadingStrategy(coord_t outer_offset, BeadingStrategyPtr parent)
    : BeadingStrategy(wrapped_or_throw(parent, "outer-wall inset")), m_parent(std::move(parent)),
      m_outer_offset(outer_offset)
{
    if (outer_offset < -beading_max_thickness || outer_offset > beading_max_thickness)
        throw InvalidArgument("Creating an outer-wall inset beading strategy failed: offset is outside [-" +
                              std::to_string(beading_max_thickness) + ", " + std::to_string(beading_max_thickness) +
                              "] (" + std::to_string(outer_offset) + ")");
    // This spelling is the one the chain's description has always carried; logs and tests compare it as text.
    m_name = "OuterWallOfsetBeadingStrategy";
}

Beading OuterWallInsetBeadingStrategy::compute_beading(coord_t thickness, coord_t bead_count) const
{
    Beading ret = m_parent->compute_beading(thickness, bead_count);
    // Zero-width marker beads are no walls; a lone wall has nothing to overlap.
    const auto real_beads = std::count_if(ret.widths.begin(), ret.widths.end(), [](coord_t w) { return w > 0; });
    // An outward move stops at the outline the beads were computed for.
    if (real_beads > 1)
        ret.locations.front() = std::max<coord_t>(0, std::min(thickness / 2, ret.locations.front() + m_outer_offset));
    return ret;
}

coord_t OuterWallInsetBeadingStrategy::optimal_thickness_for(coord_t bead_count) const
{
    return m_parent->optimal_thickness_for(bead_count);
}

coord_t OuterWallInsetBeadingStrategy::transition_thickness_for(coord_t lower_bead_count) const
{
    return m_parent->transition_thickness_for(lower_bead_count);
}

coord_t OuterWallInsetBeadingStrategy::optimal_bead_count_for(coord_t thickness) const
{
    return m_parent->optimal_bead_count_for(thickness);
}

coord_t OuterWallInsetBeadingStrategy::transition_length_for(coord_t lower_bead_count) const
{
    return m_parent->transition_length_for(lower_bead_count);
}

std::string OuterWallInsetBeadingStrategy::describe() const
{
    return "OuterWallOfsetBeadingStrategy+" + m_parent->describe();
}

} // namespace Arachne
} // namespace Lamvex
