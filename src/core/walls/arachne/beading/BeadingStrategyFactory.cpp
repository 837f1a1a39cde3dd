#include "core/walls/arachne/beading/BeadingStrategyFactory.hpp"

#include "core/utils/Logging.hpp"
#include "core/walls/arachne/beading/DistributedBeadingStrategy.hpp"
#include "core/walls/arachne/beading/LimitedBeadingStrategy.hpp"
#include "core/walls/arachne/beading/OuterWallInsetBeadingStrategy.hpp"
#include "core/walls/arachne/beading/RedistributeBeadingStrategy.hpp"
#include "core/walls/arachne/beading/WideningBeadingStrategy.hpp"

namespace Lamvex {
namespace Arachne {

BeadingStrategyPtr create_beading_strategy(coord_t outer_bead_width, coord_t inner_bead_width,
                                           coord_t transition_length, float transition_angle, bool print_thin_walls,
                                           coord_t min_bead_width, coord_t min_feature_size, double split_threshold,
                                           double add_threshold, coord_t max_bead_count, coord_t outer_wall_offset,
                                           int distribution_count, double min_variable_ratio)
{
    // With at most two beads every bead is an outer wall.
    const coord_t optimal_width = max_bead_count <= 2 ? outer_bead_width : inner_bead_width;
    BeadingStrategyPtr ret = std::make_unique<DistributedBeadingStrategy>(
        optimal_width, transition_length, transition_angle, split_threshold, add_threshold, distribution_count);

    BOOST_LOG_TRIVIAL(trace) << "Applying the Redistribute meta-strategy with outer-wall width = " << outer_bead_width
                             << ", inner-wall width = " << inner_bead_width << ".";
    ret = std::make_unique<RedistributeBeadingStrategy>(outer_bead_width, min_variable_ratio, std::move(ret));

    if (print_thin_walls) {
        BOOST_LOG_TRIVIAL(trace) << "Applying the Widening Beading meta-strategy with minimum input width "
                                 << min_feature_size << " and minimum output width " << min_bead_width << ".";
        ret = std::make_unique<WideningBeadingStrategy>(std::move(ret), min_feature_size, min_bead_width);
    }
    if (outer_wall_offset != 0) {
        BOOST_LOG_TRIVIAL(trace) << "Applying the OuterWallOffset meta-strategy with offset = " << outer_wall_offset
                                 << ".";
        ret = std::make_unique<OuterWallInsetBeadingStrategy>(outer_wall_offset, std::move(ret));
    }
    BOOST_LOG_TRIVIAL(trace) << "Applying the Limited Beading meta-strategy with maximum bead count = "
                             << max_bead_count << ".";
    return std::make_unique<LimitedBeadingStrategy>(max_bead_count, std::move(ret));
}

} // namespace Arachne
} // namespace Lamvex
