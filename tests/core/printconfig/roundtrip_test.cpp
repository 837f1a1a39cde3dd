// A full FFF default configuration survives JSON, INI and the undo archive.

#include "core/printconfig/PrintConfig.hpp"
#include "core/config/LegacyConversion.hpp"
#include "support/TempDir.hpp"

#include <cereal/archives/binary.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace Lamvex;

namespace {

DynamicPrintConfig full_fff_defaults()
{
    DynamicPrintConfig config(FullPrintConfig::defaults());
    config.set_key_value("printer_technology",
                         ConfigOptionDef(*print_config_def().get("printer_technology")).make_default_option());
    return config;
}

void expect_same(const DynamicPrintConfig &a, const DynamicPrintConfig &b)
{
    ASSERT_EQ(a.keys(), b.keys());
    for (const std::string &key : a.keys())
        EXPECT_EQ(a.option(key)->serialize(), b.option(key)->serialize()) << key;
    EXPECT_TRUE(a == b);
}

} // namespace

TEST(RoundTrip, FullDefaultsThroughJsonAndIni)
{
    const DynamicPrintConfig config = full_fff_defaults();
    // Every FFF key with a static member, and the technology.
    t_config_option_keys expected = FullPrintConfig::defaults().cached_keys();
    expected.insert(std::lower_bound(expected.begin(), expected.end(), "printer_technology"), "printer_technology");
    EXPECT_EQ(config.keys(), expected);
    EXPECT_TRUE(config.check_option_values(true).empty());

    TempDir dir;
    {
        const std::string path = dir.file("defaults.json");
        config.save_to_json(path, "defaults", "User", "1.0");
        DynamicPrintConfig back;
        ConfigSubstitutionRules ctx(SubstitutionRule::Disable);
        std::map<std::string, std::string> key_values;
        std::string reason;
        ASSERT_EQ(back.load_from_json(path, ctx, true, key_values, reason), 0) << reason;
        EXPECT_TRUE(ctx.substitutions.empty());
        expect_same(config, back);
    }
    {
        const std::string path = dir.file("defaults.ini");
        config.save(path);
        DynamicPrintConfig back;
        EXPECT_TRUE(back.load_from_ini_file(path, SubstitutionRule::Disable).empty());
        expect_same(config, back);
    }
}

TEST(RoundTrip, EveryDefaultThroughTheUndoArchive)
{
    for (const auto &[key, def] : print_config_def().options) {
        SCOPED_TRACE(key);
        std::stringstream ss;
        {
            cereal::BinaryOutputArchive ar(ss);
            def.save_option_to_archive(ar, def.default_value.get());
        }
        std::unique_ptr<ConfigOption> back;
        {
            cereal::BinaryInputArchive ar(ss);
            back.reset(def.load_option_from_archive(ar));
        }
        ASSERT_TRUE(back);
        EXPECT_EQ(back->type(), def.type);
        EXPECT_EQ(back->nullable(), def.nullable);
        EXPECT_TRUE(*back == *def.default_value);
        EXPECT_EQ(back->serialize(), def.default_value->serialize());
    }
}

TEST(RoundTrip, DynamicConfigurationThroughTheUndoArchive)
{
    DynamicPrintConfig config = full_fff_defaults();
    config.set_deserialize_strict("filament_z_hop_types", "Spiral Lift,nil");
    config.set_deserialize_strict("filament_retract_before_wipe", "nil,50%");
    std::stringstream ss;
    {
        cereal::BinaryOutputArchive ar(ss);
        config.save_to_archive(ar, print_config_def());
    }
    DynamicPrintConfig back;
    {
        cereal::BinaryInputArchive ar(ss);
        back.load_from_archive(ar, print_config_def());
    }
    expect_same(config, back);
}

TEST(Loading, RetiredKeysDropButDefinedOnesSurvive)
{
    // "silent_mode" and "tree_support_with_infill" were retired once but are
    // options of the table; "bed_temperature" is retired; "perimeter_feed_rate"
    // is an alias of "inner_wall_speed"; "no_such_option" is unknown.
    for (const char *key : {"silent_mode", "tree_support_with_infill", "bed_temperature"})
        EXPECT_EQ(obsolete_option_keys().count(key), 1u) << key;
    std::string key = "silent_mode", value = "1";
    translate_legacy_print_option_key(key, value);
    EXPECT_EQ(key, "silent_mode");
    key = "bed_temperature";
    translate_legacy_print_option_key(key, value);
    EXPECT_EQ(key, "");

    TempDir dir;
    const std::string path = dir.file("old.ini");
    {
        std::ofstream out(path);
        out << "silent_mode = 1\n"
               "tree_support_with_infill = 1\n"
               "bed_temperature = 60\n"
               "perimeter_feed_rate = 45\n"
               "no_such_option = 3\n";
    }
    DynamicPrintConfig config;
    config.load_from_ini_file(path, SubstitutionRule::Disable);
    EXPECT_EQ(config.keys(), (std::vector<std::string>{"inner_wall_speed", "silent_mode", "tree_support_with_infill"}));
    EXPECT_TRUE(config.option<ConfigOptionBool>("silent_mode")->value);
    EXPECT_EQ(config.option("inner_wall_speed")->serialize(), "45");

    FullPrintConfig full;
    ConfigSubstitutionRules ctx(SubstitutionRule::Disable);
    full.set_from_text("silent_mode", "1", ctx);
    EXPECT_TRUE(full.silent_mode.value);
    full.set_from_text("bed_temperature", "60", ctx);
    EXPECT_EQ(ctx.unrecognized_keys, std::vector<std::string>{"bed_temperature"});
}

TEST(Loading, WholeConfigurationConversion)
{
    DynamicPrintConfig config;
    config.set_key_value("wiping_volumes_matrix", new ConfigOptionFloats({0, 140, 140, 0}));
    config.translate_legacy_config();
    const auto *flag = config.option<ConfigOptionBool>("wiping_volumes_use_custom_matrix");
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(flag->value);
}
