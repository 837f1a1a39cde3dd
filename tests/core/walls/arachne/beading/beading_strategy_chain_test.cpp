#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "core/utils/Exception.hpp"
#include "core/walls/arachne/beading/BeadingStrategyFactory.hpp"

using namespace Lamvex;
using namespace Lamvex::Arachne;

namespace {

coord_t sum_of(const std::vector<coord_t> &values) { return std::accumulate(values.begin(), values.end(), coord_t(0)); }

// The wall settings of one chain, in scaled units (1 unit = 1e-6 mm).
struct ChainSettings
{
    coord_t outer_width = 420'000;
    coord_t inner_width = 450'000;
    coord_t transition_length = 400'000;
    float transition_angle = 0.1745f;
    bool thin_walls = false;
    coord_t min_bead_width = 315'000;
    coord_t min_feature_size = 250'000;
    double split_threshold = 0.5;
    double add_threshold = 0.5;
    coord_t max_bead_count = 6;
    coord_t outer_wall_offset = 0;
    int distribution = 1;
    double min_variable = 0.5;

    BeadingStrategyPtr build() const
    {
        return create_beading_strategy(outer_width, inner_width, transition_length, transition_angle, thin_walls,
                                       min_bead_width, min_feature_size, split_threshold, add_threshold, max_bead_count,
                                       outer_wall_offset, distribution, min_variable);
    }
    std::string label() const
    {
        return "walls " + std::to_string(max_bead_count / 2) + (thin_walls ? ", thin walls" : "") + ", offset " +
               std::to_string(outer_wall_offset) + ", distribution " + std::to_string(distribution) + ", split " +
               std::to_string(split_threshold) + ", add " + std::to_string(add_threshold);
    }
};

std::vector<ChainSettings> chain_settings()
{
    std::vector<ChainSettings> ret;
    for (coord_t walls : {1, 2, 3, 4})
        for (bool thin : {false, true})
            for (coord_t offset : {coord_t(0), coord_t(50'000)}) {
                ChainSettings s;
                s.max_bead_count = 2 * walls;
                s.thin_walls = thin;
                s.outer_wall_offset = offset;
                ret.push_back(s);
            }
    ChainSettings wide;
    wide.distribution = 3;
    wide.split_threshold = 0.3;
    wide.add_threshold = 0.7;
    wide.thin_walls = true;
    ret.push_back(wide);
    return ret;
}

} // namespace

TEST(BeadingStrategyChain, DescribesItselfOutermostFirst)
{
    ChainSettings s;
    EXPECT_EQ(s.build()->describe(), "LimitedBeadingStrategy+RedistributeBeadingStrategy+DistributedBeadingStrategy");
    s.thin_walls = true;
    s.outer_wall_offset = 20'000;
    EXPECT_EQ(s.build()->describe(), "LimitedBeadingStrategy+OuterWallOfsetBeadingStrategy+Widening+"
                                     "RedistributeBeadingStrategy+DistributedBeadingStrategy");
}

TEST(BeadingStrategyChain, OptimalWidthIsTheOuterWidthWhenEveryBeadIsAnOuterWall)
{
    ChainSettings s;
    s.max_bead_count = 2;
    EXPECT_EQ(s.build()->optimal_width(), 420'000);
    s.max_bead_count = 4;
    EXPECT_EQ(s.build()->optimal_width(), 450'000);
    // The accessors report the innermost strategy.
    const BeadingStrategyPtr chain = s.build();
    EXPECT_EQ(chain->transition_length(), 400'000);
    EXPECT_EQ(chain->transition_angle(), double(0.1745f));
    EXPECT_EQ(chain->split_threshold(), 0.5);
}

TEST(BeadingStrategyChain, BeadsOfOptimalCountsCoverTheThickness)
{
    constexpr coord_t step = 997;
    for (const ChainSettings &settings : chain_settings()) {
        SCOPED_TRACE(settings.label());
        const BeadingStrategyPtr chain = settings.build();
        const coord_t max_thickness = (settings.max_bead_count + 3) * settings.inner_width;
        coord_t previous_count = 0;
        for (coord_t t = 0; t <= max_thickness; t += step) {
            const coord_t n = chain->optimal_bead_count_for(t);
            ASSERT_GE(n, previous_count) << "count falls at thickness " << t;
            ASSERT_LE(n, settings.max_bead_count + 1);
            previous_count = n;
            const Beading b = chain->compute_beading(t, n);
            ASSERT_EQ(b.thickness, t);
            ASSERT_EQ(b.widths.size(), b.locations.size());
            // Widened thin features may be wider than the region; everything else covers it exactly.
            if (settings.thin_walls && t < chain->optimal_width()) {
                EXPECT_GE(sum_of(b.widths) + b.leftover, t) << "thickness " << t;
            } else {
                EXPECT_EQ(sum_of(b.widths) + b.leftover, t) << "thickness " << t;
            }
            const size_t size = b.locations.size();
            for (size_t i = 0; i < size; ++i) {
                EXPECT_GE(b.widths[i], 0) << "thickness " << t;
                EXPECT_GE(b.locations[i], 0) << "thickness " << t;
                EXPECT_LE(b.locations[i], t) << "thickness " << t;
                if (i > 0) {
                    EXPECT_GE(b.locations[i], b.locations[i - 1]) << "thickness " << t;
                }
                // The inset moves only the first bead, so symmetry is checked without it.
                if (settings.outer_wall_offset == 0) {
                    EXPECT_NEAR(double(b.locations[i] + b.locations[size - 1 - i]), double(t), double(2 * size))
                        << "thickness " << t << ", bead " << i;
                }
            }
        }
        EXPECT_EQ(previous_count, settings.max_bead_count + 1);
    }
}

TEST(BeadingStrategyChain, CountChangesAtTheTransitionThicknesses)
{
    for (const ChainSettings &settings : chain_settings()) {
        SCOPED_TRACE(settings.label());
        const BeadingStrategyPtr chain = settings.build();
        coord_t previous = -1;
        for (coord_t l = 0; l <= settings.max_bead_count; ++l) {
            const coord_t transition = chain->transition_thickness_for(l);
            EXPECT_GT(transition, previous) << "lower count " << l;
            previous = transition;
            // The comparisons of the strategies differ in strictness: a unit either side decides.
            EXPECT_EQ(chain->optimal_bead_count_for(transition - 1), l) << "lower count " << l;
            EXPECT_EQ(chain->optimal_bead_count_for(transition + 1), l + 1) << "lower count " << l;
            const float anchor = chain->transition_anchor_for(l);
            EXPECT_GE(anchor, 0.f) << "lower count " << l;
            EXPECT_LE(anchor, 1.f) << "lower count " << l;
            EXPECT_EQ(chain->transition_length_for(l), l == 0 ? 10'000 : settings.transition_length);
        }
        EXPECT_EQ(chain->transition_thickness_for(settings.max_bead_count + 1), 900'000'000);
        EXPECT_EQ(chain->optimal_thickness_for(settings.max_bead_count + 1), 1'000'000'000);
    }
}

TEST(BeadingStrategyChain, ThinWallsWidenTheirSingleBead)
{
    ChainSettings s;
    s.thin_walls = true;
    const BeadingStrategyPtr c = s.build();
    EXPECT_EQ(c->optimal_bead_count_for(249'999), 0);
    EXPECT_EQ(c->optimal_bead_count_for(250'000), 1);
    const Beading b = c->compute_beading(260'000, 1);
    EXPECT_EQ(b.widths, std::vector<coord_t>{315'000});
    EXPECT_EQ(b.locations, std::vector<coord_t>{130'000});
    // The limiting and inset steps answer with the base's empty list: the widening's discontinuity stays inside.
    EXPECT_TRUE(c->discontinuity_thicknesses_for(0).empty());
    // Without widening, the minimum variable width (210 000) decides where the first bead appears.
    s.thin_walls = false;
    EXPECT_EQ(s.build()->optimal_bead_count_for(249'999), 1);
    EXPECT_EQ(s.build()->optimal_bead_count_for(209'999), 0);
    EXPECT_TRUE(s.build()->compute_beading(200'000, 1).widths.empty());
}

TEST(BeadingStrategyChain, RejectsBadSettings)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct BadCase
    {
        const char *label;
        void (*spoil)(ChainSettings &);
    };
    // clang-format off
    const BadCase cases[] = {
        {"no walls", [](ChainSettings &s) { s.max_bead_count = 0; }},
        {"one bead", [](ChainSettings &s) { s.max_bead_count = 1; }},
        {"huge bead count", [](ChainSettings &s) { s.max_bead_count = std::numeric_limits<coord_t>::max(); }},
        {"zero outer width", [](ChainSettings &s) { s.outer_width = 0; }},
        {"negative inner width", [](ChainSettings &s) { s.inner_width = -450'000; }},
        {"negative transition length", [](ChainSettings &s) { s.transition_length = -1; }},
        {"infinite angle", [](ChainSettings &s) { s.transition_angle = std::numeric_limits<float>::infinity(); }},
        {"split threshold above one", [](ChainSettings &s) { s.split_threshold = 1.5; }},
        {"negative add threshold", [](ChainSettings &s) { s.add_threshold = -0.5; }},
        {"negative ratio", [](ChainSettings &s) { s.min_variable = -1.0; }},
        {"offset beyond the limit", [](ChainSettings &s) { s.outer_wall_offset = -beading_max_thickness - 1; }},
        {"negative minimum bead", [](ChainSettings &s) { s.thin_walls = true; s.min_bead_width = -1; }},
    };
    // clang-format on
    for (const BadCase &c : cases) {
        ChainSettings s;
        c.spoil(s);
        EXPECT_THROW(s.build(), InvalidArgument) << c.label;
    }
    ChainSettings s;
    s.min_variable = nan;
    EXPECT_THROW(s.build(), InvalidArgument);
    // With at most two beads the inner width is not used.
    s = ChainSettings();
    s.max_bead_count = 2;
    s.inner_width = 0;
    EXPECT_NO_THROW(s.build());
}
