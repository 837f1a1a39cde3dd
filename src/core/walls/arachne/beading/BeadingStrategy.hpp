#ifndef LAMVEX_CORE_WALLS_ARACHNE_BEADING_BEADINGSTRATEGY_HPP
#define LAMVEX_CORE_WALLS_ARACHNE_BEADING_BEADINGSTRATEGY_HPP

// A beading strategy answers, for a region of a given thickness (the distance
// across it on the skeleton of its outline), how many beads (extrusion lines)
// fill it, how wide each bead is, where its centre line lies and at which
// thicknesses the bead count changes. One leaf strategy computes beadings;
// decorators wrap another strategy and adjust its answers. All lengths are
// scaled units.

#include <memory>
#include <string>
#include <vector>

#include "core/geometry/Point.hpp"

namespace Lamvex {
namespace Arachne {

// The beads across one thickness.
struct Beading
{
    // The thickness the beading was computed for.
    coord_t thickness = 0;
    // Bead widths, in order from one side of the region to the other.
    std::vector<coord_t> widths;
    // Distance of each bead's centre line from the first side; same order as widths.
    std::vector<coord_t> locations;
    // The part of the thickness the beads do not cover.
    coord_t leftover = 0;
};

// Largest thickness or width a strategy accepts, in scaled units: keeps every
// product of a bead count and a width inside 64 bits.
constexpr coord_t beading_max_thickness = 1'000'000'000'000;
// Largest bead count a strategy accepts: a beading holds one entry per bead.
constexpr coord_t beading_max_bead_count = 100'000;
// Largest ratio between widths a strategy accepts (the minimum variable-width ratio).
constexpr double beading_max_width_ratio = 100.0;
// Length over which the change from no bead to one bead is spread, in mm.
constexpr double beading_first_transition_length_mm = 0.01;

class BeadingStrategy
{
public:
    // @pre 0 < optimal_width <= beading_max_thickness, 0 <= transition_length <= beading_max_thickness,
    //      split_threshold and add_threshold in [0, 1], transition_angle finite; throws InvalidArgument otherwise.
    BeadingStrategy(coord_t optimal_width, double split_threshold, double add_threshold, coord_t transition_length,
                    float transition_angle);
    virtual ~BeadingStrategy() = default;
    BeadingStrategy &operator=(const BeadingStrategy &) = delete;

    // The beads of `bead_count` beads across `thickness`.
    // @pre 0 <= thickness <= beading_max_thickness, 0 <= bead_count <= beading_max_bead_count; throws
    //      InvalidArgument otherwise (here and in the operations below that take a thickness or a count).
    virtual Beading compute_beading(coord_t thickness, coord_t bead_count) const = 0;
    // The thickness for which `bead_count` beads are ideal.
    virtual coord_t optimal_thickness_for(coord_t bead_count) const;
    // The thickness at which the count changes from `lower_bead_count` to one more.
    virtual coord_t transition_thickness_for(coord_t lower_bead_count) const;
    // The ideal bead count for `thickness`.
    virtual coord_t optimal_bead_count_for(coord_t thickness) const = 0;
    // The length over which the change from `lower_bead_count` to one more is spread.
    virtual coord_t transition_length_for(coord_t lower_bead_count) const;
    // Where, in 0..1, that change is anchored between the lower and the upper optimum.
    // Throws LogicError when the optimal thickness does not grow with the count.
    virtual float transition_anchor_for(coord_t lower_bead_count) const;
    // Further thicknesses at which the beading changes abruptly.
    virtual std::vector<coord_t> discontinuity_thicknesses_for(coord_t lower_bead_count) const;
    // Names the whole chain of strategies.
    virtual std::string describe() const;

    // The values of the innermost strategy: decorators copy them.
    const std::string &name() const { return m_name; }
    coord_t optimal_width() const { return m_optimal_width; }
    double split_threshold() const { return m_split_threshold; }
    double add_threshold() const { return m_add_threshold; }
    coord_t transition_length() const { return m_transition_length; }
    double transition_angle() const { return m_transition_angle; }

protected:
    // A decorator starts with the values of the strategy it wraps.
    BeadingStrategy(const BeadingStrategy &other) = default;

    // Throw InvalidArgument naming `operation` when a request lies outside the limits above.
    static void check_thickness(coord_t thickness, const char *operation);
    static void check_bead_count(coord_t bead_count, const char *operation);
    // Returns *strategy; throws InvalidArgument naming `decorator` when it is null.
    static const BeadingStrategy &wrapped_or_throw(const std::unique_ptr<BeadingStrategy> &strategy,
                                                   const char *decorator);

    std::string m_name = "Unknown";
    coord_t m_optimal_width;
    double m_split_threshold;
    double m_add_threshold;
    coord_t m_transition_length;
    double m_transition_angle;
};

using BeadingStrategyPtr = std::unique_ptr<BeadingStrategy>;

} // namespace Arachne
} // namespace Lamvex

#endif // LAMVEX_CORE_WALLS_ARACHNE_BEADING_BEADINGSTRATEGY_HPP
