#ifndef LAMVEX_CORE_WALLS_ARACHNE_BEADING_REDISTRIBUTEBEADINGSTRATEGY_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_BEADING_REDISTRIBUTEBEADINGSTRATEGY_HPP

// Holds the two outermost beads at the outer-wall width and lets the wrapped
// strategy fill the thickness between them, so that the visible wall keeps its
// width while the inner beads vary.

#include "core/walls/arachne/beading/BeadingStrategy.hpp"

namespace Lamvex {
namespace Arachne {

class RedistributeBeadingStrategy : public BeadingStrategy
{
public:
    // Below outer_width * min_variable_ratio a region gets no bead at all.
    // @pre 0 < outer_width <= beading_max_thickness, 0 <= min_variable_ratio <= beading_max_width_ratio,
    //      parent not null; throws InvalidArgument otherwise.
    RedistributeBeadingStrategy(coord_t outer_width, double min_variable_ratio, BeadingStrategyPtr parent);

    Beading compute_beading(coord_t thickness, coord_t bead_count) const override;
    coord_t optimal_thickness_for(coord_t bead_count) const override;
    coord_t transition_thickness_for(coord_t lower_bead_count) const override;
    coord_t optimal_bead_count_for(coord_t thickness) const override;
    coord_t transition_length_for(coord_t lower_bead_count) const override;
    float transition_anchor_for(coord_t lower_bead_count) const override;
    std::string describe() const override;

private:
    BeadingStrategyPtr m_parent;
    coord_t m_outer_width;
    double m_min_variable_ratio;
};

} // namespace Arachne
} // namespace Lamvex

#endif // LAMVEX_CORE_WALLS_ARACHNE_BEADING_REDISTRIBUTEBEADINGSTRATEGY_HPP
