#include "core/config/LegacyConversion.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

namespace {

const ConfigDefinitions &print_table()
{
    static const ConfigDefinitions defs = [] {
        ConfigDefinitions d;
        for (const char *k : {"prime_tower_width", "top_surface_speed", "support_type", "wall_sequence", "only_one_wall_top",
                              "slow_down_for_layer_cooling", "layer_height", "filament_max_volumetric_speed",
                              "different_settings_to_system", "sparse_infill_pattern", "solid_infill_rotate_template"})
            d.add(k, coString);
        return d;
    }();
    return defs;
}

std::pair<std::string, std::string> tr(std::string k, std::string v)
{
    translate_legacy_print_key(k, v, print_table());
    return {k, v};
}

using KV = std::pair<std::string, std::string>;

} // namespace

TEST(LegacyConversion, KeyTable)
{
    EXPECT_EQ(tr("wipe_tower_width", "35"), KV("prime_tower_width", "35"));
    EXPECT_EQ(tr("top_surface_speed", "50%"), KV("", "50%"));
    EXPECT_EQ(tr("top_surface_speed", "50"), KV("top_surface_speed", "50"));
    EXPECT_EQ(tr("support_type", "hybrid(auto)"), KV("support_type", "tree(auto)"));
    EXPECT_EQ(tr("support_type", "normal(auto)"), KV("support_type", "normal(auto)"));
    EXPECT_EQ(tr("wall_infill_order", "infill/outer wall/inner wall"), KV("wall_sequence", "outer wall/inner wall"));
    EXPECT_EQ(tr("top_one_wall_type", "none").first, "");
    EXPECT_EQ(tr("top_one_wall_type", "all top"), KV("only_one_wall_top", "1"));
    EXPECT_EQ(tr("acceleration", "1000").first, "");
    EXPECT_EQ(tr("no_such_key", "1").first, "");
    EXPECT_EQ(tr("sparse_infill_pattern", "zig-zag"), KV("sparse_infill_pattern", "rectilinear"));
    EXPECT_EQ(tr("rotate_solid_infill_direction", "1"), KV("solid_infill_rotate_template", "0,90"));

    EXPECT_EQ(tr("different_settings_to_system", "\"cooling;layer_height\";").second, "\"slow_down_for_layer_cooling;layer_height\";");
    EXPECT_EQ(tr("different_settings_to_system", "max_volumetric_speed;filament_max_volumetric_speed").second,
              ";filament_max_volumetric_speed");

    ConfigDefinitions cli;
    cli.add("export_3mf", coString);
    std::string k = "export_3mf", v = "x.3mf";
    translate_legacy_print_and_cli_key(k, v, print_table(), {&cli});
    EXPECT_EQ(k, "export_3mf");
}

TEST(LegacyConversion, WholeConfigSteps)
{
    DynamicConfig cfg;
    cfg.set_key_value("wiping_volumes_matrix", new ConfigOptionFloats({0, 140, 140, 140, 0, 140, 140, 140, 0}));
    translate_legacy_wiping_matrix(cfg);
    EXPECT_FALSE(cfg.option<ConfigOptionBool>("wiping_volumes_use_custom_matrix")->value);
    cfg.erase("wiping_volumes_use_custom_matrix");
    cfg.option<ConfigOptionFloats>("wiping_volumes_matrix")->values[1] = 140.001;
    translate_legacy_wiping_matrix(cfg);
    EXPECT_TRUE(cfg.option<ConfigOptionBool>("wiping_volumes_use_custom_matrix")->value);
    cfg.option<ConfigOptionFloats>("wiping_volumes_matrix")->values[1] = 140;
    translate_legacy_wiping_matrix(cfg); // an existing flag is never recomputed
    EXPECT_TRUE(cfg.option<ConfigOptionBool>("wiping_volumes_use_custom_matrix")->value);

    DynamicConfig resin;
    resin.set_key_value("relative_correction", new ConfigOptionFloats({1.01, 0.99}));
    resin.set_key_value("material_correction_y", new ConfigOptionFloat(5));
    resin.set_key_value("material_correction", new ConfigOptionFloats({1, 2}));
    convert_legacy_resin_corrections(resin);
    EXPECT_EQ(resin.option<ConfigOptionFloat>("relative_correction_x")->value, 1.01);
    EXPECT_EQ(resin.option<ConfigOptionFloat>("relative_correction_y")->value, 1.01);
    EXPECT_EQ(resin.option<ConfigOptionFloat>("relative_correction_z")->value, 0.99);
    EXPECT_EQ(resin.option<ConfigOptionFloat>("material_correction_y")->value, 5);
    EXPECT_EQ(resin.option<ConfigOptionFloat>("material_correction_z")->value, 2);
}
