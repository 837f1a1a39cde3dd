// Validation and normalisation of print configurations.

#include "core/printconfig/PrintConfig.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

namespace {

ConfigCheckMessages check(std::initializer_list<std::pair<const char *, const char *>> settings, bool cli = false)
{
    DynamicPrintConfig config;
    for (const auto &s : settings)
        config.set_deserialize_strict(s.first, s.second);
    return config.check_option_values(cli);
}

} // namespace

TEST(Validation, FullDefaultsAreValid)
{
    EXPECT_EQ(check_full_print_config(FullPrintConfig::defaults(), true), ConfigCheckMessages{});
    EXPECT_EQ(check_full_print_config(FullPrintConfig::defaults(), false), ConfigCheckMessages{});
    EXPECT_EQ(DynamicPrintConfig().check_option_values(true), ConfigCheckMessages{});
    // A configuration holding every FFF default explicitly is valid as well.
    DynamicPrintConfig all(FullPrintConfig::defaults());
    EXPECT_EQ(all.check_option_values(true), ConfigCheckMessages{});
}

TEST(Validation, ResinAndForeignKeys)
{
    EXPECT_TRUE(check({{"printer_technology", "SLA"}, {"layer_height", "0"}}).empty());
    EXPECT_TRUE(check({{"exposure_time", "3"}}).empty()); // a key the FFF configuration lacks
    EXPECT_EQ(check({{"printer_technology", "FFF"}, {"layer_height", "0"}}).at("layer_height"),
              "invalid value 0.000000");
}

TEST(Validation, OptionOfTheWrongClassIsReportedNotThrown)
{
    DynamicPrintConfig config;
    config.set_key_value("layer_height", new ConfigOptionString("thick"));
    config.set_key_value("printer_technology", new ConfigOptionString("FFF"));
    ConfigCheckMessages got;
    ASSERT_NO_THROW(got = config.check_option_values(false));
    EXPECT_EQ(got, (ConfigCheckMessages{{"layer_height", "invalid value thick"}}));
}

TEST(Validation, ValueChecks)
{
    struct Case {
        std::vector<std::pair<const char *, const char *>> settings;
        bool                                              cli;
        ConfigCheckMessages                               expected;
    };
    const std::vector<Case> cases = {
        {{{"layer_height", "0"}}, false, {{"layer_height", "invalid value 0.000000"}}},
        {{{"initial_layer_print_height", "-0.25"}}, false, {{"initial_layer_print_height", "invalid value -0.250000"}}},
        {{{"filament_diameter", "1.75,0.5"}}, false, {{"filament_diameter", "invalid value 1.75,0.5"}}},
        {{{"nozzle_diameter", "0.001"}}, false, {{"nozzle_diameter", "invalid value 0.001"}}},
        {{{"wall_loops", "-1"}, {"spiral_mode", "1"}},
         true,
         {{"wall_loops", "invalid value -1"},
          {"sparse_infill_density", "Invalid value when spiral vase mode is enabled: 20.000000"},
          {"top_shell_layers", "Invalid value when spiral vase mode is enabled: 4"}}},
        {{{"wall_loops", "3"}, {"spiral_mode", "1"}}, false, {}},
        {{{"use_firmware_retraction", "1"}, {"gcode_flavor", "teacup"}, {"wipe", "1"}},
         false,
         {{"use_firmware_retraction", "--use-firmware-retraction is only supported by Klipper, Marlin, Smoothie, "
                                      "RepRapFirmware, Repetier and Machinekit firmware"},
          {"gcode_flavor", "invalid value teacup"}}},
        {{{"use_firmware_retraction", "1"}, {"gcode_flavor", "klipper"}, {"wipe", "0,1"}},
         false,
         {{"use_firmware_retraction", "--use-firmware-retraction is not compatible with --wipe"}}},
        {{{"sparse_infill_pattern", "monotonic"}}, false, {{"sparse_infill_pattern", "invalid value monotonic"}}},
        {{{"internal_bridge_flow", "0"}}, false, {{"internal_bridge_flow", "invalid value 0.000000"}}},
        {{{"bridge_flow", "0"}}, false, {{"bridge_flow", "invalid value 0.000000"}}},
        {{{"filament_flow_ratio", "1,0"}}, false, {{"filament_flow_ratio", "invalid value 1,0"}}},
        {{{"skirt_loops", "10"}}, false, {}},
        {{{"skirt_loops", "11"}}, false, {{"skirt_loops", "11 not in range [0,10]"}}},
        {{{"bridge_density", "121%"}}, false, {{"bridge_density", "121% not in range [10,120]"}}},
        {{{"travel_speed", "120,0"}}, false, {{"travel_speed", "120,0 not in range [1,2147483647]"}}},
    };
    for (const Case &c : cases) {
        DynamicPrintConfig config;
        std::string trace;
        for (const auto &s : c.settings) {
            config.set_deserialize_strict(s.first, s.second);
            trace += std::string(s.first) + "=" + s.second + " ";
        }
        SCOPED_TRACE(trace);
        ConfigCheckMessages got = config.check_option_values(c.cli);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Validation, LineWidthLimitIsFiveNozzles)
{
    const std::vector<std::pair<const char *, bool>> widths{
        {"2", true}, {"2.01", false}, {"500%", true}, {"501%", false}};
    for (const auto &[width, ok] : widths) {
        DynamicPrintConfig config;
        config.set_deserialize_strict("nozzle_diameter", "0.4");
        config.set_deserialize_strict("inner_wall_line_width", width);
        ConfigCheckMessages got = config.check_option_values(false);
        EXPECT_EQ(got.count("inner_wall_line_width") == 0, ok) << width;
    }
}

TEST(Normalisation, LegacyExtruderAndSolidInfill)
{
    DynamicPrintConfig a;
    a.set_key_value("extruder", new ConfigOptionInt(2));
    a.normalize_fff_settings(0);
    EXPECT_FALSE(a.has("extruder"));
    EXPECT_EQ(a.option<ConfigOptionInt>("sparse_infill_filament")->value, 2);
    EXPECT_EQ(a.option<ConfigOptionInt>("wall_filament")->value, 2);
    EXPECT_EQ(a.option<ConfigOptionInt>("solid_infill_filament")->value, 2);
    EXPECT_FALSE(a.has("support_filament"));

    DynamicPrintConfig b;
    b.set_key_value("extruder", new ConfigOptionInt(2));
    b.set_key_value("wall_filament", new ConfigOptionInt(3));
    b.normalize_fff_settings_common();
    EXPECT_EQ(b.option<ConfigOptionInt>("wall_filament")->value, 3);
    EXPECT_EQ(b.option<ConfigOptionInt>("sparse_infill_filament")->value, 2);

    DynamicPrintConfig c;
    c.set_key_value("extruder", new ConfigOptionInt(0));
    c.normalize_fff_settings(0);
    EXPECT_TRUE(c.empty());
}

TEST(Normalisation, WipeTowerFilamentIsBoundedByTheFilamentCount)
{
    struct Case {
        int value, filaments, nozzles, expected;
    };
    // One nozzle fed by several filaments: every filament is a valid choice.
    for (const Case &c : std::vector<Case>{{3, 2, 2, 0}, {2, 2, 2, 2}, {-1, 2, 2, 0}, {3, 4, 1, 3}, {5, 4, 1, 0}}) {
        DynamicPrintConfig config;
        config.set_key_value("wipe_tower_filament", new ConfigOptionInt(c.value));
        config.set_key_value("filament_diameter", new ConfigOptionFloats(size_t(c.filaments), 1.75));
        config.set_key_value("nozzle_diameter", new ConfigOptionFloats(size_t(c.nozzles), 0.4));
        config.normalize_fff_settings(0);
        EXPECT_EQ(config.option<ConfigOptionInt>("wipe_tower_filament")->value, c.expected)
            << c.value << " of " << c.filaments;
    }
}

TEST(Normalisation, SpiralVaseAndResolution)
{
    DynamicPrintConfig off;
    off.set_key_value("spiral_mode", new ConfigOptionBool(false));
    off.set_key_value("wall_loops", new ConfigOptionInt(3));
    off.normalize_fff_settings(0);
    EXPECT_EQ(off.option<ConfigOptionInt>("wall_loops")->value, 3);
    EXPECT_FALSE(off.has("top_shell_layers"));

    DynamicPrintConfig on;
    on.set_key_value("spiral_mode", new ConfigOptionBool(true));
    on.set_key_value("retract_when_changing_layer", new ConfigOptionBools({true, true}));
    on.set_deserialize_strict("filament_retract_when_changing_layer", "1,nil");
    on.normalize_fff_settings(0);
    EXPECT_EQ(on.option<ConfigOptionInt>("wall_loops")->value, 1);
    EXPECT_EQ(on.option<ConfigOptionInt>("top_shell_layers")->value, 0);
    EXPECT_DOUBLE_EQ(on.option<ConfigOptionPercent>("sparse_infill_density")->value, 0);
    EXPECT_FALSE(on.option<ConfigOptionBool>("alternate_extra_wall")->value);
    EXPECT_EQ(on.option("retract_when_changing_layer")->serialize(), "0,0");
    EXPECT_EQ(on.option("filament_retract_when_changing_layer")->serialize(), "0,0");

    for (const auto &[in, out] : std::vector<std::pair<double, double>>{{0.0001, 0.001}, {0.01, 0.01}}) {
        DynamicPrintConfig config;
        config.set_key_value("resolution", new ConfigOptionFloat(in));
        config.normalize_fff_settings_common();
        EXPECT_DOUBLE_EQ(config.option<ConfigOptionFloat>("resolution")->value, out);
    }
}

TEST(Normalisation, PrimeTower)
{
    auto make = [](bool tower, const char *sequence, const char *timelapse, bool independent) {
        DynamicPrintConfig config;
        config.set_key_value("enable_prime_tower", new ConfigOptionBool(tower));
        config.set_deserialize_strict("print_sequence", sequence);
        config.set_deserialize_strict("timelapse_type", timelapse);
        config.set_key_value("independent_support_layer_height", new ConfigOptionBool(independent));
        return config;
    };
    {
        DynamicPrintConfig c = make(true, "by object", "0", true);
        EXPECT_EQ(c.normalize_prime_tower(1, 2), t_config_option_keys{"independent_support_layer_height"});
        EXPECT_TRUE(c.option<ConfigOptionBool>("enable_prime_tower")->value);
    }
    {
        DynamicPrintConfig c = make(true, "by object", "1", false);
        EXPECT_TRUE(c.normalize_prime_tower(3, 2).empty());
        EXPECT_TRUE(c.option<ConfigOptionBool>("enable_prime_tower")->value);
    }
    {
        DynamicPrintConfig c = make(true, "by layer", "0", true);
        EXPECT_EQ(c.normalize_prime_tower(1, 1), t_config_option_keys{"enable_prime_tower"});
        EXPECT_TRUE(c.option<ConfigOptionBool>("independent_support_layer_height")->value);
    }
    {
        DynamicPrintConfig c = make(true, "by layer", "0", true);
        EXPECT_TRUE(c.normalize_prime_tower(1, 0).empty());
        EXPECT_TRUE(c.option<ConfigOptionBool>("enable_prime_tower")->value);
    }
    {
        // The full sequence switches the tower off for by-object printing whatever the object count.
        DynamicPrintConfig c = make(true, "by object", "0", true);
        c.normalize_fff_settings(2);
        EXPECT_FALSE(c.option<ConfigOptionBool>("enable_prime_tower")->value);
        EXPECT_TRUE(c.option<ConfigOptionBool>("independent_support_layer_height")->value);
    }
    {
        DynamicPrintConfig c;
        c.set_key_value("enable_prime_tower", new ConfigOptionBool(true));
        c.normalize_fff_settings(2);
        EXPECT_TRUE(c.option<ConfigOptionBool>("enable_prime_tower")->value);
        EXPECT_FALSE(c.option<ConfigOptionBool>("independent_support_layer_height")->value);
    }
}

TEST(Normalisation, IsIdempotent)
{
    std::vector<DynamicPrintConfig> configs;
    configs.emplace_back(FullPrintConfig::defaults());
    {
        DynamicPrintConfig c(FullPrintConfig::defaults());
        c.set_key_value("extruder", new ConfigOptionInt(2));
        c.set_deserialize_strict("spiral_mode", "1");
        c.set_deserialize_strict("enable_prime_tower", "1");
        c.set_deserialize_strict("wipe_tower_filament", "7");
        c.set_deserialize_strict("resolution", "0.00001");
        configs.push_back(c);
    }
    {
        DynamicPrintConfig c;
        c.set_deserialize_strict("print_sequence", "by object");
        c.set_deserialize_strict("enable_prime_tower", "1");
        configs.push_back(c);
    }
    for (DynamicPrintConfig &c : configs) {
        for (int filaments : {0, 1, 2}) {
            DynamicPrintConfig once(c);
            once.normalize_fff_settings(filaments);
            DynamicPrintConfig twice(once);
            twice.normalize_fff_settings(filaments);
            EXPECT_TRUE(once == twice) << filaments;
            DynamicPrintConfig tower(once);
            tower.normalize_fff_settings_common();
            tower.normalize_prime_tower(3, filaments);
            EXPECT_TRUE(tower.normalize_prime_tower(3, filaments).empty());
        }
    }
}
