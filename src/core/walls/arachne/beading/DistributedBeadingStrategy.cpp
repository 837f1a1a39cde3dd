#include "core/walls/arachne/beading/DistributedBeadingStrategy.hpp"

#include <algorithm>

namespace Lamvex {
namespace Arachne {

DistributedBeadingStrategy::DistributedBeadingStrategy(coord_t optimal_width, coord_t transition_length,
                                                       double transition_angle, double split_threshold,
                                                       double add_threshold, int distribution_radius)
    : BeadingStrategy(optimal_width, split_threshold, add_threshold, transition_length, float(transition_angle)),
      m_inverse_radius_squared(
          distribution_radius >= 2 ? 1.f / float(distribution_radius - 1) / float(distribution_radius - 1) : 1.f)
{
    m_name = "DistributedBeadingStrategy";
}

Beading DistributedBeadingStrategy::compute_beading(coord_t thickness, coord_t bead_count) const
{
    check_thickness(thickness, "Computing a distributed beading");
    check_bead_count(bead_count, "Computing a distributed beading");
    Beading ret;
    ret.thickness = thickness;
    if (bead_count == 0) {
        ret.leftover = thickness;
    } else if (bead_count == 1) {
        ret.widths.push_back(thickness);
        ret.locations.push_back(thickness / 2);
    } else if (bead_count == 2) {
        // An odd thickness leaves its last unit between the two beads.
        const coord_t half = thickness / 2;
        ret.widths = {half, half};
        ret.locations = {half / 2, thickness - half / 2};
    } else {
        const size_t count = size_t(bead_count);
        const float centre = float(bead_count - 1) * 0.5f;
        std::vector<float> weights(count);
        float total = 0.f;
        for (size_t i = 0; i < count; ++i) {
            const float offset = float(i) - centre;
            weights[i] = std::max(0.f, 1.f - offset * m_inverse_radius_squared * offset);
            total += weights[i];
        }
        // The two centre beads always weigh more than 0, so the total is positive.
        const coord_t to_distribute = thickness - bead_count * m_optimal_width;
        ret.widths.reserve(count);
        ret.locations.reserve(count);
        coord_t covered = 0;
        for (size_t i = 0; i < count; ++i) {
            // The last bead takes what truncation left, so that the widths add up to the thickness.
            const coord_t width = i + 1 == count ? thickness - covered
                                                 : coord_t(weights[i] / total * float(to_distribute)) + m_optimal_width;
            ret.locations.push_back(i == 0 ? width / 2 : ret.locations.back() + (width + ret.widths.back()) / 2);
            ret.widths.push_back(width);
            covered += width;
        }
    }
    return ret;
}

coord_t DistributedBeadingStrategy::optimal_bead_count_for(coord_t thickness) const
{
    check_thickness(thickness, "Computing a distributed bead count");
    const coord_t whole = thickness / m_optimal_width;
    const coord_t remainder = thickness - whole * m_optimal_width;
    const coord_t minimum = coord_t(double(m_optimal_width) * (whole % 2 == 1 ? m_split_threshold : m_add_threshold));
    return remainder >= minimum ? whole + 1 : whole;
}

} // namespace Arachne
} // namespace Lamvex
