#ifndef LAMVEX_CORE_WALLS_ARACHNE_BEADING_OUTERWALLINSETBEADINGSTRATEGY_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_BEADING_OUTERWALLINSETBEADINGSTRATEGY_HPP

// Moves the outermost bead by a fixed offset, never past the middle of the
// region: inward so that the outer wall overlaps the next one, or outward
// (negative) when the outline was shrunk by more than the outer wall needs,
// as for a precise outer wall, whose width then ends on the true outline.

#include "core/walls/arachne/beading/BeadingStrategy.hpp"

namespace Lamvex {
namespace Arachne {

class OuterWallInsetBeadingStrategy : public BeadingStrategy
{
public:
    // @pre |outer_offset| <= beading_max_thickness, parent not null; throws InvalidArgument otherwise.
    OuterWallInsetBeadingStrategy(coord_t outer_offset, BeadingStrategyPtr parent);

    Beading compute_beading(coord_t thickness, coord_t bead_count) const override;
    coord_t optimal_thickness_for(coord_t bead_count) const override;
    coord_t transition_thickness_for(coord_t lower_bead_count) const override;
    coord_t optimal_bead_count_for(coord_t thickness) const override;
    coord_t transition_length_for(coord_t lower_bead_count) const override;
    std::string describe() const override;

private:
    BeadingStrategyPtr m_parent;
    coord_t m_outer_offset;
};

} // namespace Arachne
} // namespace Lamvex

#endif // LAMVEX_CORE_WALLS_ARACHNE_BEADING_OUTERWALLINSETBEADINGSTRATEGY_HPP
