#ifndef LAMVEX_CORE_WALLS_ARACHNE_BEADING_LIMITEDBEADINGSTRATEGY_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_BEADING_LIMITEDBEADINGSTRATEGY_HPP

// Caps the bead count at the number of walls asked for. Thicker regions keep
// the walls of the capped count on both sides and leave the middle to infill;
// zero-width marker beads mark the inner edge of the walls on each side.

#include "core/walls/arachne/beading/BeadingStrategy.hpp"

namespace Lamvex {
namespace Arachne {

class LimitedBeadingStrategy : public BeadingStrategy
{
public:
    // An odd max_bead_count is logged as a warning and accepted.
    // @pre 2 <= max_bead_count < beading_max_bead_count (the markers sit around bead max_bead_count / 2),
    //      parent not null; throws InvalidArgument otherwise.
    LimitedBeadingStrategy(coord_t max_bead_count, BeadingStrategyPtr parent);

    // Above max_bead_count the walls are those of parent.optimal_thickness_for(max_bead_count), the second
    // half moved to the far side of `thickness`; their positions lie within [0, thickness] when the thickness
    // is at least that optimum.
    Beading compute_beading(coord_t thickness, coord_t bead_count) const override;
    coord_t optimal_thickness_for(coord_t bead_count) const override;
    coord_t transition_thickness_for(coord_t lower_bead_count) const override;
    coord_t optimal_bead_count_for(coord_t thickness) const override;
    coord_t transition_length_for(coord_t lower_bead_count) const override;
    float transition_anchor_for(coord_t lower_bead_count) const override;
    std::string describe() const override;

    coord_t max_bead_count() const { return m_max_bead_count; }

private:
    coord_t m_max_bead_count;
    BeadingStrategyPtr m_parent;
};

} // namespace Arachne
} // namespace Lamvex

#endif // LAMVEX_CORE_WALLS_ARACHNE_BEADING_LIMITEDBEADINGSTRATEGY_HPP
