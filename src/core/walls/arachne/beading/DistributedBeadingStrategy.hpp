#ifndef LAMVEX_CORE_WALLS_ARACHNE_BEADING_DISTRIBUTEDBEADINGSTRATEGY_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_BEADING_DISTRIBUTEDBEADINGSTRATEGY_HPP

// The leaf strategy: beads of the optimal width, with the deviation of the
// thickness from the optimum spread over the middle beads, most on the centre
// bead and less the further a bead lies from it.

#include "core/walls/arachne/beading/BeadingStrategy.hpp"

namespace Lamvex {
namespace Arachne {

class DistributedBeadingStrategy : public BeadingStrategy
{
public:
    // `distribution_radius` is the number of beads on each side of the centre (the centre included) that take
    // a share of the deviation; below 2 only the centre bead (or the two centre beads) takes it.
    // @pre as BeadingStrategy; the angle is narrowed to float.
    DistributedBeadingStrategy(coord_t optimal_width, coord_t transition_length, double transition_angle,
                               double split_threshold, double add_threshold, int distribution_radius);

    Beading compute_beading(coord_t thickness, coord_t bead_count) const override;
    coord_t optimal_bead_count_for(coord_t thickness) const override;

private:
    float m_inverse_radius_squared;
};

} // namespace Arachne
} // namespace Lamvex

#endif // LAMVEX_CORE_WALLS_ARACHNE_BEADING_DISTRIBUTEDBEADINGSTRATEGY_HPP
