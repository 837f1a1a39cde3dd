#ifndef LAMVEX_CORE_WALLS_ARACHNE_BEADING_WIDENINGBEADINGSTRATEGY_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_BEADING_WIDENINGBEADINGSTRATEGY_HPP

// Prints features thinner than the optimal width as one bead, widened to a
// printable width, instead of dropping them.

#include "core/walls/arachne/beading/BeadingStrategy.hpp"

namespace Lamvex {
namespace Arachne {

class WideningBeadingStrategy : public BeadingStrategy
{
public:
    // Features thinner than min_input_width stay empty; a single bead is at least min_output_width wide.
    // @pre parent not null, 0 <= min_input_width, min_output_width <= beading_max_thickness; throws
    //      InvalidArgument otherwise.
    WideningBeadingStrategy(BeadingStrategyPtr parent, coord_t min_input_width, coord_t min_output_width);

    Beading compute_beading(coord_t thickness, coord_t bead_count) const override;
    coord_t optimal_thickness_for(coord_t bead_count) const override;
    coord_t transition_thickness_for(coord_t lower_bead_count) const override;
    coord_t optimal_bead_count_for(coord_t thickness) const override;
    coord_t transition_length_for(coord_t lower_bead_count) const override;
    float transition_anchor_for(coord_t lower_bead_count) const override;
    std::vector<coord_t> discontinuity_thicknesses_for(coord_t lower_bead_count) const override;
    std::string describe() const override;

private:
    BeadingStrategyPtr m_parent;
    coord_t m_min_input_width;
    coord_t m_min_output_width;
};

} // namespace Arachne
} // namespace Lamvex

#endif // LAMVEX_CORE_WALLS_ARACHNE_BEADING_WIDENINGBEADINGSTRATEGY_HPP
