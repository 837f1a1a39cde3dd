#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "core/utils/Exception.hpp"
#include "core/walls/arachne/beading/DistributedBeadingStrategy.hpp"

using namespace Lamvex;
using namespace Lamvex::Arachne;

namespace {

coord_t sum_of(const std::vector<coord_t> &values) { return std::accumulate(values.begin(), values.end(), coord_t(0)); }

DistributedBeadingStrategy make_distributed(coord_t optimal_width, int radius, double split = 0.5, double add = 0.5)
{
    return DistributedBeadingStrategy(optimal_width, 1000, 0.1, split, add, radius);
}

struct BeadingCase
{
    const char *label;
    coord_t optimal_width;
    int radius;
    coord_t thickness;
    coord_t bead_count;
    std::vector<coord_t> widths;
    std::vector<coord_t> locations;
    coord_t leftover;
};

} // namespace

TEST(DistributedBeadingStrategy, ComputesTheBeadsOfTheTable)
{
    // clang-format off
    const BeadingCase cases[] = {
        {"no bead leaves everything over", 400, 2, 500, 0, {}, {}, 500},
        {"one bead takes the whole thickness", 400, 2, 350, 1, {350}, {175}, 0},
        // The odd unit stays between the two beads: the widths add up to t - 1.
        {"two beads of an odd thickness", 400, 2, 801, 2, {400, 400}, {200, 601}, 0},
        {"three beads, only the centre takes the excess", 400, 2, 1300, 3, {400, 500, 400}, {200, 650, 1100}, 0},
        // Radius 1 means inverse radius squared 1: weights 0, 0, 1, 0, 0.
        {"five beads, radius 1, the centre absorbs the deficit", 400, 1, 1900, 5,
         {400, 400, 300, 400, 400}, {200, 600, 950, 1300, 1700}, 0},
        {"five beads, radius 0 acts as radius 1", 400, 0, 1900, 5,
         {400, 400, 300, 400, 400}, {200, 600, 950, 1300, 1700}, 0},
        // Radius 3: weights 0.4375, 0.9375, 0.9375, 0.4375; the last bead takes the truncation.
        {"four beads, radius 3, truncated shares", 400, 3, 1700, 4,
         {415, 434, 434, 417}, {207, 631, 1065, 1490}, 0},
    };
    // clang-format on
    for (const BeadingCase &c : cases) {
        SCOPED_TRACE(c.label);
        const Beading b = make_distributed(c.optimal_width, c.radius).compute_beading(c.thickness, c.bead_count);
        EXPECT_EQ(b.thickness, c.thickness);
        EXPECT_EQ(b.widths, c.widths);
        EXPECT_EQ(b.locations, c.locations);
        EXPECT_EQ(b.leftover, c.leftover);
    }
}

TEST(DistributedBeadingStrategy, BeadCountStepsUpExactlyAtTheThreshold)
{
    // Even whole counts use the add threshold (0.6 -> 240), odd ones the split threshold (0.5 -> 200).
    const DistributedBeadingStrategy s = make_distributed(400, 2, 0.5, 0.6);
    // clang-format off
    const std::pair<coord_t, coord_t> cases[] = {
        {0, 0}, {239, 0}, {240, 1}, {599, 1}, {600, 2}, {1039, 2}, {1040, 3}, {1399, 3}, {1400, 4},
    };
    // clang-format on
    for (const auto &[thickness, count] : cases)
        EXPECT_EQ(s.optimal_bead_count_for(thickness), count) << "thickness " << thickness;
}

TEST(DistributedBeadingStrategy, BaseOperationsFollowTheOptimalWidth)
{
    const DistributedBeadingStrategy s(400, 1234, 0.1, 0.5, 0.6, 2);
    EXPECT_EQ(s.optimal_thickness_for(0), 0);
    EXPECT_EQ(s.optimal_thickness_for(3), 1200);
    EXPECT_EQ(s.transition_thickness_for(0), 240);
    EXPECT_EQ(s.transition_thickness_for(1), 600);
    EXPECT_EQ(s.transition_thickness_for(2), 1040);
    EXPECT_EQ(s.transition_length_for(0), 10000);
    EXPECT_EQ(s.transition_length_for(1), 1234);
    EXPECT_EQ(s.transition_length_for(5), 1234);
    EXPECT_FLOAT_EQ(s.transition_anchor_for(0), 0.4f);
    EXPECT_FLOAT_EQ(s.transition_anchor_for(1), 0.5f);
    EXPECT_TRUE(s.discontinuity_thicknesses_for(3).empty());
    EXPECT_EQ(s.describe(), "DistributedBeadingStrategy");
    EXPECT_EQ(s.name(), "DistributedBeadingStrategy");
    EXPECT_EQ(s.optimal_width(), 400);
    EXPECT_EQ(s.transition_length(), 1234);
    // The angle is held at float precision.
    EXPECT_EQ(s.transition_angle(), double(0.1f));
    EXPECT_EQ(s.split_threshold(), 0.5);
    EXPECT_EQ(s.add_threshold(), 0.6);
}

TEST(DistributedBeadingStrategy, OptimalBeadingsCoverTheThicknessSymmetrically)
{
    for (int radius : {1, 2, 3, 5}) {
        const DistributedBeadingStrategy s = make_distributed(400'000, radius);
        coord_t previous_count = 0;
        for (coord_t t = 0; t <= 6'000'000; t += 3'331) {
            SCOPED_TRACE("radius " + std::to_string(radius) + ", thickness " + std::to_string(t));
            const coord_t n = s.optimal_bead_count_for(t);
            EXPECT_GE(n, previous_count);
            previous_count = n;
            const Beading b = s.compute_beading(t, n);
            ASSERT_EQ(b.widths.size(), size_t(n));
            ASSERT_EQ(b.locations.size(), size_t(n));
            // Only two beads of an odd thickness leave a unit uncovered.
            EXPECT_EQ(sum_of(b.widths) + b.leftover, n == 2 ? t - t % 2 : t);
            for (size_t i = 0; i < b.locations.size(); ++i) {
                EXPECT_GT(b.widths[i], 0);
                EXPECT_GE(b.locations[i], 0);
                EXPECT_LE(b.locations[i], t);
                if (i > 0) {
                    EXPECT_GT(b.locations[i], b.locations[i - 1]);
                }
                // Truncated halves shift each location by at most a unit per bead.
                EXPECT_NEAR(double(b.locations[i] + b.locations[b.locations.size() - 1 - i]), double(t), double(2 * n));
            }
        }
    }
}

TEST(DistributedBeadingStrategy, RejectsBadSettings)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_THROW(DistributedBeadingStrategy(0, 1000, 0.1, 0.5, 0.5, 1), InvalidArgument);
    EXPECT_THROW(DistributedBeadingStrategy(-400, 1000, 0.1, 0.5, 0.5, 1), InvalidArgument);
    EXPECT_THROW(DistributedBeadingStrategy(beading_max_thickness + 1, 1000, 0.1, 0.5, 0.5, 1), InvalidArgument);
    EXPECT_THROW(DistributedBeadingStrategy(400, -1, 0.1, 0.5, 0.5, 1), InvalidArgument);
    EXPECT_THROW(DistributedBeadingStrategy(400, 1000, nan, 0.5, 0.5, 1), InvalidArgument);
    EXPECT_THROW(DistributedBeadingStrategy(400, 1000, inf, 0.5, 0.5, 1), InvalidArgument);
    // A finite double beyond float's range would become an infinite angle.
    EXPECT_THROW(DistributedBeadingStrategy(400, 1000, 1e300, 0.5, 0.5, 1), InvalidArgument);
    for (double bad : {nan, -0.1, 1.5, inf}) {
        EXPECT_THROW(DistributedBeadingStrategy(400, 1000, 0.1, bad, 0.5, 1), InvalidArgument) << bad;
        EXPECT_THROW(DistributedBeadingStrategy(400, 1000, 0.1, 0.5, bad, 1), InvalidArgument) << bad;
    }
    EXPECT_NO_THROW(DistributedBeadingStrategy(400, 0, 0.1, 0.0, 1.0, -7));
}

TEST(DistributedBeadingStrategy, RejectsRequestsOutsideTheLimits)
{
    const DistributedBeadingStrategy s = make_distributed(400, 2);
    EXPECT_THROW(s.compute_beading(-1, 1), InvalidArgument);
    EXPECT_THROW(s.compute_beading(beading_max_thickness + 1, 1), InvalidArgument);
    EXPECT_THROW(s.compute_beading(1000, -1), InvalidArgument);
    EXPECT_THROW(s.compute_beading(1000, beading_max_bead_count + 1), InvalidArgument);
    EXPECT_THROW(s.compute_beading(1000, std::numeric_limits<coord_t>::max()), InvalidArgument);
    EXPECT_THROW(s.optimal_bead_count_for(-400), InvalidArgument);
    EXPECT_THROW(s.optimal_thickness_for(-1), InvalidArgument);
    EXPECT_THROW(s.transition_thickness_for(-1), InvalidArgument);
    // The next count would be past the limit.
    EXPECT_THROW(s.transition_thickness_for(beading_max_bead_count), InvalidArgument);
    try {
        s.compute_beading(-5, 1);
        FAIL() << "no exception";
    } catch (const InvalidArgument &e) {
        EXPECT_NE(std::string(e.what()).find("thickness is outside"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("(-5)"), std::string::npos) << e.what();
    }
}

TEST(DistributedBeadingStrategy, LargestAcceptedRequestStaysExact)
{
    // Products of the count and the width stay inside 64 bits at the limits.
    const DistributedBeadingStrategy s = make_distributed(beading_max_thickness, 2);
    const Beading b = s.compute_beading(beading_max_thickness, beading_max_bead_count);
    ASSERT_EQ(b.widths.size(), size_t(beading_max_bead_count));
    EXPECT_EQ(sum_of(b.widths), beading_max_thickness);
    EXPECT_EQ(s.optimal_bead_count_for(beading_max_thickness), 1);
    EXPECT_EQ(s.optimal_thickness_for(beading_max_bead_count), beading_max_bead_count * beading_max_thickness);
}
