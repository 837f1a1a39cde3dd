#include "core/walls/arachne/beading/BeadingStrategy.hpp"

#include <cmath>

#include "core/utils/Exception.hpp"

namespace Lamvex {
namespace Arachne {

namespace {

bool is_fraction(double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; }

} // namespace

BeadingStrategy::BeadingStrategy(coord_t optimal_width, double split_threshold, double add_threshold,
                                 coord_t transition_length, float transition_angle)
    : m_optimal_width(optimal_width), m_split_threshold(split_threshold), m_add_threshold(add_threshold),
      m_transition_length(transition_length), m_transition_angle(transition_angle)
{
    const std::string what = "Creating a beading strategy failed: ";
    // Bead counts divide by the optimal width.
    if (optimal_width <= 0 || optimal_width > beading_max_thickness)
        throw InvalidArgument(what + "optimal width is outside (0, " + std::to_string(beading_max_thickness) + "] (" +
                              std::to_string(optimal_width) + ")");
    if (!is_fraction(split_threshold))
        throw InvalidArgument(what + "split threshold is outside [0, 1] (" + std::to_string(split_threshold) + ")");
    if (!is_fraction(add_threshold))
        throw InvalidArgument(what + "add threshold is outside [0, 1] (" + std::to_string(add_threshold) + ")");
    if (transition_length < 0 || transition_length > beading_max_thickness)
        throw InvalidArgument(what + "transition length is outside [0, " + std::to_string(beading_max_thickness) +
                              "] (" + std::to_string(transition_length) + ")");
    if (!std::isfinite(transition_angle))
        throw InvalidArgument(what + "transition angle is not finite (" + std::to_string(transition_angle) + ")");
}

coord_t BeadingStrategy::optimal_thickness_for(coord_t bead_count) const
{
    check_bead_count(bead_count, "Computing the optimal thickness");
    return bead_count * m_optimal_width;
}

coord_t BeadingStrategy::transition_thickness_for(coord_t lower_bead_count) const
{
    check_bead_count(lower_bead_count, "Computing a transition thickness");
    const coord_t lower_optimum = optimal_thickness_for(lower_bead_count);
    const coord_t upper_optimum = optimal_thickness_for(lower_bead_count + 1);
    // An odd count grows by splitting its middle bead, an even one by adding one.
    const double threshold = lower_bead_count % 2 == 1 ? m_split_threshold : m_add_threshold;
    return coord_t(double(upper_optimum - lower_optimum) * threshold + double(lower_optimum));
}

coord_t BeadingStrategy::transition_length_for(coord_t lower_bead_count) const
{
    // A single bead appears over a short distance: it has no neighbour to take width from.
    return lower_bead_count == 0 ? scaled<coord_t>(beading_first_transition_length_mm) : m_transition_length;
}

float BeadingStrategy::transition_anchor_for(coord_t lower_bead_count) const
{
    const coord_t lower_optimum = optimal_thickness_for(lower_bead_count);
    const coord_t transition = transition_thickness_for(lower_bead_count);
    const coord_t upper_optimum = optimal_thickness_for(lower_bead_count + 1);
    if (upper_optimum <= lower_optimum)
        throw LogicError("Anchoring a bead-count transition failed: the optimal thickness does not grow past " +
                         std::to_string(lower_bead_count) + " beads (" + std::to_string(lower_optimum) + ")");
    return float(1.0 - double(float(transition - lower_optimum) / float(upper_optimum - lower_optimum)));
}

std::vector<coord_t> BeadingStrategy::discontinuity_thicknesses_for(coord_t /*lower_bead_count*/) const { return {}; }

std::string BeadingStrategy::describe() const { return m_name; }

void BeadingStrategy::check_thickness(coord_t thickness, const char *operation)
{
    if (thickness < 0 || thickness > beading_max_thickness)
        throw InvalidArgument(std::string(operation) + " failed: thickness is outside [0, " +
                              std::to_string(beading_max_thickness) + "] (" + std::to_string(thickness) + ")");
}

void BeadingStrategy::check_bead_count(coord_t bead_count, const char *operation)
{
    if (bead_count < 0 || bead_count > beading_max_bead_count)
        throw InvalidArgument(std::string(operation) + " failed: bead count is outside [0, " +
                              std::to_string(beading_max_bead_count) + "] (" + std::to_string(bead_count) + ")");
}

const BeadingStrategy &BeadingStrategy::wrapped_or_throw(const std::unique_ptr<BeadingStrategy> &strategy,
                                                         const char *decorator)
{
    if (!strategy)
        throw InvalidArgument(std::string("Creating a ") + decorator +
                              " beading strategy failed: there is no strategy to wrap");
    return *strategy;
}

} // namespace Arachne
} // namespace Lamvex
