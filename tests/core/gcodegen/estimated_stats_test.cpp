#include "GeneratorFixture.hpp"

#include "core/gcodegen/GCodeEstimatedStats.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;
using namespace Lamvex::Testing;

TEST(EstimatedStats, TimesWeightAndCost)
{
    DynamicPrintConfig c = generator_config(gcfMarlinFirmware);
    const double d = unit_area_diameter();
    c.set_key_value("filament_diameter", new ConfigOptionFloats({d, d}));
    c.set_key_value("filament_density", new ConfigOptionFloats({1.25, 2.}));
    c.set_key_value("filament_cost", new ConfigOptionFloats({20., 40.}));
    c.set_key_value("time_cost", new ConfigOptionFloat(2.));
    GCodeGenerator gen;
    gen.apply_print_config(c);
    gen.assign_filaments({0, 1});
    PrintEstimates est;
    est.modes[0].total_time = 3723.f;
    est.total_by_extruder = {{0, 1000.}, {1, 500.}};
    est.by_role[2] = {1.5, 3.};
    const EstimatedPrintStats s = estimated_print_stats(est, false, gen.writer().extruders(), gen.writer().config());
    EXPECT_EQ(s.normal_print_time, format_time_dhms(3723.f));
    EXPECT_EQ(s.silent_print_time, "N/A");
    EXPECT_DOUBLE_EQ(s.total_extruded_volume, 1500.);
    // A 1 mm^2 filament: length equals volume.
    EXPECT_NEAR(s.total_used_filament, 1500., 1e-9);
    EXPECT_NEAR(s.total_weight, 1.25 + 1., 1e-12);
    // 2 per hour for 1.034 h, plus 20 per kg of 1.25 g and 40 per kg of 1 g.
    EXPECT_NEAR(s.total_cost, 2. * 3723. / 3600. + 0.025 + 0.04, 1e-9);
    EXPECT_EQ(s.used_filament_per_role.at(2).second, 3.);
}
