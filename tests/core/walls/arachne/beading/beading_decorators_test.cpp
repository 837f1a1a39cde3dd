#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "core/utils/Exception.hpp"
#include "core/walls/arachne/beading/DistributedBeadingStrategy.hpp"
#include "core/walls/arachne/beading/LimitedBeadingStrategy.hpp"
#include "core/walls/arachne/beading/OuterWallInsetBeadingStrategy.hpp"
#include "core/walls/arachne/beading/RedistributeBeadingStrategy.hpp"
#include "core/walls/arachne/beading/WideningBeadingStrategy.hpp"

using namespace Lamvex;
using namespace Lamvex::Arachne;

namespace {

coord_t sum_of(const std::vector<coord_t> &values) { return std::accumulate(values.begin(), values.end(), coord_t(0)); }

// Optimal width 400, thresholds 0.5, only the centre bead varies.
BeadingStrategyPtr distributed(coord_t optimal_width = 400, coord_t transition_length = 1000)
{
    return std::make_unique<DistributedBeadingStrategy>(optimal_width, transition_length, 0.2, 0.5, 0.5, 1);
}

// Outer walls 450 wide; no bead below 225.
BeadingStrategyPtr redistributed(double min_variable_ratio = 0.5)
{
    return std::make_unique<RedistributeBeadingStrategy>(450, min_variable_ratio, distributed());
}

struct DecoratedCase
{
    const char *label;
    coord_t thickness;
    coord_t bead_count;
    std::vector<coord_t> widths;
    std::vector<coord_t> locations;
    coord_t leftover;
};

void expect_beadings(const BeadingStrategy &s, const std::vector<DecoratedCase> &cases)
{
    for (const DecoratedCase &c : cases) {
        SCOPED_TRACE(c.label);
        const Beading b = s.compute_beading(c.thickness, c.bead_count);
        EXPECT_EQ(b.thickness, c.thickness);
        EXPECT_EQ(b.widths, c.widths);
        EXPECT_EQ(b.locations, c.locations);
        EXPECT_EQ(b.leftover, c.leftover);
    }
}

} // namespace

TEST(RedistributeBeadingStrategy, HoldsTheOuterBeadsAtTheOuterWidth)
{
    const BeadingStrategyPtr s = redistributed();
    // clang-format off
    expect_beadings(*s, {
        {"no bead asked for", 1000, 0, {}, {}, 1000},
        {"below the minimum variable width, one bead asked for", 224, 1, {}, {}, 224},
        {"below the minimum variable width, three beads asked for", 224, 3, {}, {}, 224},
        {"one bead takes the thickness", 300, 1, {300}, {150}, 0},
        {"two beads share the thickness", 700, 2, {350, 350}, {175, 525}, 0},
        {"three beads with no room inside keep the two outer ones", 900, 3, {450, 450}, {225, 675}, 0},
        {"three beads thinner than two outer widths", 800, 3, {400, 400}, {200, 600}, 0},
        {"three beads", 1300, 3, {450, 400, 450}, {225, 650, 1075}, 0},
        {"four beads", 1700, 4, {450, 400, 400, 450}, {225, 650, 1050, 1475}, 0},
        {"five beads with a wider centre", 2200, 5, {450, 400, 500, 400, 450}, {225, 650, 1100, 1550, 1975}, 0},
    });
    // clang-format on
}

TEST(RedistributeBeadingStrategy, CountsAndThicknessesAddTheOuterWalls)
{
    const BeadingStrategyPtr s = redistributed();
    EXPECT_EQ(s->optimal_thickness_for(0), 0);
    EXPECT_EQ(s->optimal_thickness_for(1), 450);
    EXPECT_EQ(s->optimal_thickness_for(2), 900);
    EXPECT_EQ(s->optimal_thickness_for(3), 1300);
    EXPECT_EQ(s->optimal_thickness_for(4), 1700);
    EXPECT_EQ(s->transition_thickness_for(0), 225);
    EXPECT_EQ(s->transition_thickness_for(1), 675);
    EXPECT_EQ(s->transition_thickness_for(2), 1100);
    EXPECT_EQ(s->transition_thickness_for(3), 1500);
    // clang-format off
    const std::pair<coord_t, coord_t> counts[] = {
        {0, 0}, {224, 0}, {225, 1}, {675, 1}, {676, 2}, {900, 2}, {901, 2}, {1099, 2}, {1100, 3}, {1500, 4},
    };
    // clang-format on
    for (const auto &[thickness, count] : counts)
        EXPECT_EQ(s->optimal_bead_count_for(thickness), count) << "thickness " << thickness;
    // Forwarded to the distributed strategy: its anchor, not the one of the thicknesses above.
    EXPECT_FLOAT_EQ(s->transition_anchor_for(0), 0.5f);
    EXPECT_EQ(s->transition_length_for(0), 10000);
    EXPECT_EQ(s->transition_length_for(2), 1000);
    EXPECT_TRUE(s->discontinuity_thicknesses_for(0).empty());
    EXPECT_EQ(s->describe(), "RedistributeBeadingStrategy+DistributedBeadingStrategy");
    EXPECT_EQ(s->name(), "RedistributeBeadingStrategy");
    EXPECT_EQ(s->optimal_width(), 400);
}

TEST(RedistributeBeadingStrategy, RejectsBadSettings)
{
    EXPECT_THROW(RedistributeBeadingStrategy(450, 0.5, nullptr), InvalidArgument);
    EXPECT_THROW(RedistributeBeadingStrategy(0, 0.5, distributed()), InvalidArgument);
    EXPECT_THROW(RedistributeBeadingStrategy(-450, 0.5, distributed()), InvalidArgument);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), -0.5, beading_max_width_ratio * 2})
        EXPECT_THROW(RedistributeBeadingStrategy(450, bad, distributed()), InvalidArgument) << bad;
    const BeadingStrategyPtr s = redistributed();
    EXPECT_THROW(s->compute_beading(-1, 3), InvalidArgument);
    EXPECT_THROW(s->compute_beading(1000, -3), InvalidArgument);
    EXPECT_THROW(s->optimal_bead_count_for(-1), InvalidArgument);
}

TEST(WideningBeadingStrategy, GivesThinFeaturesOneWidenedBead)
{
    const WideningBeadingStrategy s(redistributed(), 100, 300);
    // clang-format off
    expect_beadings(s, {
        {"thinner than the minimum input stays empty", 99, 1, {}, {}, 99},
        {"thin feature widened, more beads asked for", 150, 3, {300}, {75}, 0},
        {"thin feature wider than the minimum output", 350, 1, {350}, {175}, 0},
        {"at the optimal width the wrapped strategy answers", 400, 1, {400}, {200}, 0},
        {"thick region", 1300, 3, {450, 400, 450}, {225, 650, 1075}, 0},
    });
    // clang-format on
    EXPECT_EQ(s.optimal_bead_count_for(99), 0);
    EXPECT_EQ(s.optimal_bead_count_for(100), 1);
    EXPECT_EQ(s.optimal_bead_count_for(500), 1);
    EXPECT_EQ(s.optimal_bead_count_for(1100), 3);
    EXPECT_EQ(s.transition_thickness_for(0), 100);
    EXPECT_EQ(s.transition_thickness_for(1), 675);
    EXPECT_EQ(s.optimal_thickness_for(3), 1300);
    EXPECT_EQ(s.discontinuity_thicknesses_for(0), std::vector<coord_t>{300});
    EXPECT_EQ(s.describe(), "Widening+RedistributeBeadingStrategy+DistributedBeadingStrategy");
    // Widening keeps the name of what it wraps.
    EXPECT_EQ(s.name(), "RedistributeBeadingStrategy");
}

TEST(WideningBeadingStrategy, NestedDiscontinuitiesListOuterFirst)
{
    const WideningBeadingStrategy s(std::make_unique<WideningBeadingStrategy>(distributed(), 50, 250), 100, 300);
    EXPECT_EQ(s.discontinuity_thicknesses_for(1), (std::vector<coord_t>{300, 250}));
    EXPECT_EQ(s.describe(), "Widening+Widening+DistributedBeadingStrategy");
}

TEST(WideningBeadingStrategy, RejectsBadSettings)
{
    EXPECT_THROW(WideningBeadingStrategy(nullptr, 100, 300), InvalidArgument);
    EXPECT_THROW(WideningBeadingStrategy(distributed(), -1, 300), InvalidArgument);
    EXPECT_THROW(WideningBeadingStrategy(distributed(), 100, -300), InvalidArgument);
    EXPECT_THROW(WideningBeadingStrategy(distributed(), beading_max_thickness + 1, 300), InvalidArgument);
    const WideningBeadingStrategy s(distributed(), 100, 300);
    EXPECT_THROW(s.compute_beading(-50, 1), InvalidArgument);
    EXPECT_THROW(s.optimal_bead_count_for(-50), InvalidArgument);
}

TEST(OuterWallInsetBeadingStrategy, MovesTheFirstBeadInwardUpToTheMiddle)
{
    const OuterWallInsetBeadingStrategy s(100, redistributed());
    // clang-format off
    expect_beadings(s, {
        {"three beads", 1300, 3, {450, 400, 450}, {325, 650, 1075}, 0},
        {"a lone bead stays put", 300, 1, {300}, {150}, 0},
        {"two beads", 700, 2, {350, 350}, {275, 525}, 0},
    });
    // clang-format on
    const OuterWallInsetBeadingStrategy far(1000, redistributed());
    expect_beadings(far, {{"capped at half the thickness", 1300, 3, {450, 400, 450}, {650, 650, 1075}, 0}});
    EXPECT_EQ(s.describe(), "OuterWallOfsetBeadingStrategy+RedistributeBeadingStrategy+DistributedBeadingStrategy");
    EXPECT_EQ(s.name(), "OuterWallOfsetBeadingStrategy");
    EXPECT_EQ(s.optimal_bead_count_for(1100), 3);
    EXPECT_EQ(s.optimal_thickness_for(3), 1300);
    EXPECT_EQ(s.transition_thickness_for(1), 675);
}

TEST(OuterWallInsetBeadingStrategy, ZeroWidthMarkersAreNoWalls)
{
    // Two zero-width beads of a zero thickness: no wall to move.
    const OuterWallInsetBeadingStrategy s(100, distributed());
    const Beading b = s.compute_beading(0, 2);
    EXPECT_EQ(b.locations, (std::vector<coord_t>{0, 0}));
}

TEST(OuterWallInsetBeadingStrategy, AnchorsTransitionsOnItsOwnThicknesses)
{
    // With ratio 0.2 the first transition lies at 90 of 0..450: anchor 0.8, where the wrapped chain says 0.5.
    const OuterWallInsetBeadingStrategy s(100, redistributed(0.2));
    EXPECT_FLOAT_EQ(s.transition_anchor_for(0), 0.8f);
    EXPECT_FLOAT_EQ(redistributed(0.2)->transition_anchor_for(0), 0.5f);
}

TEST(OuterWallInsetBeadingStrategy, RejectsBadSettings)
{
    EXPECT_THROW(OuterWallInsetBeadingStrategy(100, nullptr), InvalidArgument);
    EXPECT_THROW(OuterWallInsetBeadingStrategy(-beading_max_thickness - 1, distributed()), InvalidArgument);
    EXPECT_THROW(OuterWallInsetBeadingStrategy(beading_max_thickness + 1, distributed()), InvalidArgument);
}

// A precise outer wall shrinks the outline by the whole width-spacing difference and moves the outer bead back
// out by half of it; the move stops at the outline.
TEST(OuterWallInsetBeadingStrategy, NegativeOffsetMovesTheOuterBeadOutward)
{
    const BeadingStrategyPtr parent = distributed(400'000);
    const Beading plain = parent->compute_beading(1'200'000, 3);
    const Beading moved = OuterWallInsetBeadingStrategy(-20'000, distributed(400'000)).compute_beading(1'200'000, 3);
    ASSERT_EQ(plain.locations.size(), 3u);
    EXPECT_EQ(moved.locations.front(), plain.locations.front() - 20'000);
    EXPECT_EQ(moved.widths, plain.widths);
    EXPECT_EQ(moved.locations[1], plain.locations[1]);
    const Beading clamped =
        OuterWallInsetBeadingStrategy(-1'000'000, distributed(400'000)).compute_beading(1'200'000, 3);
    EXPECT_EQ(clamped.locations.front(), 0);
}

TEST(LimitedBeadingStrategy, MarksTheInnerEdgeOfTheWalls)
{
    const LimitedBeadingStrategy s(4, distributed(400'000));
    // clang-format off
    expect_beadings(s, {
        {"fewer beads than the cap, no marker", 1'200'000, 3,
         {400'000, 400'000, 400'000}, {200'000, 600'000, 1'000'000}, 0},
        {"exactly the cap: one marker in the middle", 1'600'000, 4,
         {400'000, 400'000, 0, 400'000, 400'000}, {200'000, 600'000, 800'000, 1'000'000, 1'400'000}, 0},
        {"above the cap: walls on both sides, two markers", 3'000'000, 5,
         {400'000, 400'000, 0, 0, 400'000, 400'000},
         {200'000, 600'000, 800'000, 2'200'000, 2'400'000, 2'800'000}, 1'400'000},
        // Logged as too many beads, answered as one above the cap.
        {"far above the cap", 3'000'000, 9,
         {400'000, 400'000, 0, 0, 400'000, 400'000},
         {200'000, 600'000, 800'000, 2'200'000, 2'400'000, 2'800'000}, 1'400'000},
    });
    // clang-format on
}

TEST(LimitedBeadingStrategy, OddCapKeepsTheMiddleBeadInTheMiddle)
{
    const LimitedBeadingStrategy s(3, distributed(400'000));
    // clang-format off
    expect_beadings(s, {
        {"at the odd cap no marker", 1'200'000, 3,
         {400'000, 400'000, 400'000}, {200'000, 600'000, 1'000'000}, 0},
        {"above the odd cap the middle bead spans the growth", 2'000'000, 4,
         {400'000, 0, 800'000, 0, 400'000}, {200'000, 400'000, 1'000'000, 1'600'000, 1'800'000}, 800'000},
    });
    // clang-format on
}

TEST(LimitedBeadingStrategy, CapsCountsAndThicknesses)
{
    const LimitedBeadingStrategy s(4, distributed(400'000, 5'000));
    // clang-format off
    const std::pair<coord_t, coord_t> counts[] = {
        {1'600'000, 4}, {1'800'000, 4}, {1'989'999, 4}, {1'990'000, 5}, {2'200'000, 5}, {50'000'000, 5},
        {beading_max_thickness, 5},
    };
    // clang-format on
    for (const auto &[thickness, count] : counts)
        EXPECT_EQ(s.optimal_bead_count_for(thickness), count) << "thickness " << thickness;
    EXPECT_EQ(s.optimal_thickness_for(4), 1'600'000);
    EXPECT_EQ(s.optimal_thickness_for(5), 1'000'000'000);
    EXPECT_EQ(s.transition_thickness_for(3), 1'400'000);
    EXPECT_EQ(s.transition_thickness_for(4), 1'990'000);
    EXPECT_EQ(s.transition_thickness_for(5), 900'000'000);
    EXPECT_EQ(s.transition_length_for(0), 10'000);
    EXPECT_EQ(s.transition_length_for(3), 5'000);
    EXPECT_FLOAT_EQ(s.transition_anchor_for(2), 0.5f);
    EXPECT_EQ(s.describe(), "LimitedBeadingStrategy+DistributedBeadingStrategy");
    EXPECT_EQ(s.name(), "DistributedBeadingStrategy");
    EXPECT_EQ(s.max_bead_count(), 4);
}

TEST(LimitedBeadingStrategy, HugeThicknessKeepsTheWallsAtTheSides)
{
    const LimitedBeadingStrategy s(4, distributed(400'000));
    const coord_t t = beading_max_thickness;
    const Beading b = s.compute_beading(t, s.optimal_bead_count_for(t));
    ASSERT_EQ(b.locations.size(), 6u);
    EXPECT_EQ(b.thickness, t);
    EXPECT_EQ(sum_of(b.widths) + b.leftover, t);
    for (size_t i = 0; i < b.locations.size(); ++i)
        EXPECT_EQ(b.locations[i] + b.locations[b.locations.size() - 1 - i], t);
}

TEST(LimitedBeadingStrategy, RejectsBadSettings)
{
    EXPECT_THROW(LimitedBeadingStrategy(4, nullptr), InvalidArgument);
    for (coord_t bad : {coord_t(-2), coord_t(0), coord_t(1), beading_max_bead_count})
        EXPECT_THROW(LimitedBeadingStrategy(bad, distributed()), InvalidArgument) << bad;
    EXPECT_NO_THROW(LimitedBeadingStrategy(beading_max_bead_count - 1, distributed()));
    const LimitedBeadingStrategy s(4, distributed());
    EXPECT_THROW(s.compute_beading(-1, 5), InvalidArgument);
    EXPECT_THROW(s.compute_beading(1000, beading_max_bead_count + 1), InvalidArgument);
    EXPECT_THROW(s.optimal_thickness_for(-1), InvalidArgument);
}

TEST(BeadingStrategy, AnchorOfAChainWhoseOptimumStopsGrowingIsALogicError)
{
    // Above its cap the limited strategy reports one fixed optimum, so the base anchor would divide by zero.
    const OuterWallInsetBeadingStrategy s(100, std::make_unique<LimitedBeadingStrategy>(2, distributed()));
    EXPECT_THROW(s.transition_anchor_for(3), LogicError);
    EXPECT_NO_THROW(s.transition_anchor_for(0));
}
