#include "core/walls/arachne/beading/LimitedBeadingStrategy.hpp"

#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"

namespace Lamvex {
namespace Arachne {

namespace {

// Stand-ins for "never": the optimal thickness of a count above the cap, and the
// thickness of a transition past it, in mm.
constexpr double unreachable_optimal_thickness_mm = 1000.0;
constexpr double unreachable_transition_thickness_mm = 900.0;
// The count rises above the cap this far before the thickness of the next optimum, in mm.
constexpr double over_cap_transition_margin_mm = 0.01;

// Inserts a zero-width bead at `index` centred on `location`.
void insert_marker(Beading &beading, size_t index, coord_t location)
{
    beading.widths.insert(beading.widths.begin() + std::ptrdiff_t(index), 0);
    beading.locations.insert(beading.locations.begin() + std::ptrdiff_t(index), location);
}

} // namespace

LimitedBeadingStrategy::LimitedBeadingStrategy(coord_t max_bead_count, BeadingStrategyPtr parent)
    : BeadingStrategy(wrapped_or_throw(parent, "limited")), m_max_bead_count(max_bead_count),
      m_parent(std::move(parent))
{
    if (max_bead_count < 2 || max_bead_count >= beading_max_bead_count)
        throw InvalidArgument("Creating a limited beading strategy failed: maximum bead count is outside [2, " +
                              std::to_string(beading_max_bead_count - 1) + "] (" + std::to_string(max_bead_count) +
                              ")");
    if (max_bead_count % 2 == 1)
        BOOST_LOG_TRIVIAL(warning) << "LimitedBeadingStrategy with odd bead count is odd indeed!";
}

Beading LimitedBeadingStrategy::compute_beading(coord_t thickness, coord_t bead_count) const
{
    check_thickness(thickness, "Computing a limited beading");
    check_bead_count(bead_count, "Computing a limited beading");
    const size_t half = size_t(m_max_bead_count / 2);
    if (bead_count <= m_max_bead_count) {
        Beading ret = m_parent->compute_beading(thickness, bead_count);
        if (ret.locations.size() % 2 == 0 && coord_t(ret.locations.size()) == m_max_bead_count)
            insert_marker(ret, half, ret.locations[half - 1] + ret.widths[half - 1] / 2);
        return ret;
    }

    if (bead_count != m_max_bead_count + 1)
        BOOST_LOG_TRIVIAL(warning) << "Too many beads! " << bead_count << " != " << m_max_bead_count + 1;
    const coord_t optimal = m_parent->optimal_thickness_for(m_max_bead_count);
    Beading ret = m_parent->compute_beading(optimal, m_max_bead_count);
    ret.leftover += thickness - ret.thickness;
    ret.thickness = thickness;
    const size_t count = ret.locations.size();
    if (count % 2 == 1) {
        ret.locations[count / 2] = thickness / 2;
        ret.widths[count / 2] = thickness - optimal;
    }
    // The second half of the walls moves to the far side of the region.
    for (size_t i = 0; i < (count + 1) / 2; ++i)
        ret.locations[count - 1 - i] = thickness - ret.locations[i];
    // Markers need both halves; a parent that returned fewer beads than asked for gets none.
    if (count >= 2 * half) {
        insert_marker(ret, half, ret.locations[half - 1] + ret.widths[half - 1] / 2);
        const size_t second = count - half + 1;
        insert_marker(ret, second, ret.locations[second] - ret.widths[second] / 2);
    }
    return ret;
}

coord_t LimitedBeadingStrategy::optimal_thickness_for(coord_t bead_count) const
{
    check_bead_count(bead_count, "Computing a limited optimal thickness");
    if (bead_count > m_max_bead_count)
        return scaled<coord_t>(unreachable_optimal_thickness_mm);
    return m_parent->optimal_thickness_for(bead_count);
}

coord_t LimitedBeadingStrategy::transition_thickness_for(coord_t lower_bead_count) const
{
    check_bead_count(lower_bead_count, "Computing a limited transition thickness");
    if (lower_bead_count < m_max_bead_count)
        return m_parent->transition_thickness_for(lower_bead_count);
    if (lower_bead_count == m_max_bead_count)
        return m_parent->optimal_thickness_for(m_max_bead_count + 1) - scaled<coord_t>(over_cap_transition_margin_mm);
    return scaled<coord_t>(unreachable_transition_thickness_mm);
}

coord_t LimitedBeadingStrategy::optimal_bead_count_for(coord_t thickness) const
{
    check_thickness(thickness, "Computing a limited bead count");
    const coord_t parent_count = m_parent->optimal_bead_count_for(thickness);
    if (parent_count <= m_max_bead_count)
        return parent_count;
    if (parent_count > m_max_bead_count + 1)
        return m_max_bead_count + 1;
    const coord_t threshold =
        m_parent->optimal_thickness_for(m_max_bead_count + 1) - scaled<coord_t>(over_cap_transition_margin_mm);
    return thickness >= threshold ? m_max_bead_count + 1 : m_max_bead_count;
}

coord_t LimitedBeadingStrategy::transition_length_for(coord_t lower_bead_count) const
{
    return m_parent->transition_length_for(lower_bead_count);
}

float LimitedBeadingStrategy::transition_anchor_for(coord_t lower_bead_count) const
{
    return m_parent->transition_anchor_for(lower_bead_count);
}

std::string LimitedBeadingStrategy::describe() const { return "LimitedBeadingStrategy+" + m_parent->describe(); }

} // namespace Arachne
} // namespace Lamvex
