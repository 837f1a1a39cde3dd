// The command-line tables of the program and the store that holds a parsed
// command line.

#include "core/config/CustomGCodeVariables.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <sstream>

using namespace Lamvex;

namespace {

uint64_t max_ordinal(const ConfigDefinitions &defs)
{
    uint64_t m = 0;
    for (const auto &kvp : defs.options)
        m = std::max(m, kvp.second.archive_ordinal);
    return m;
}

uint64_t min_ordinal(const ConfigDefinitions &defs)
{
    uint64_t m = UINT64_MAX;
    for (const auto &kvp : defs.options)
        m = std::min(m, kvp.second.archive_ordinal);
    return m;
}

} // namespace

TEST(PrintAndCliTables, MergedTableHoldsEveryPrintAndCommandLineOption)
{
    const ConfigDefinitions &print  = print_config_def();
    const ConfigDefinitions &merged = print_and_cli_definitions();
    size_t cli_keys = 0;
    for (const ConfigDefinitions *t : {static_cast<const ConfigDefinitions *>(&cli_actions_definitions()),
                                       static_cast<const ConfigDefinitions *>(&cli_transform_definitions()),
                                       static_cast<const ConfigDefinitions *>(&cli_misc_definitions())})
        for (const auto &kvp : t->options) {
            ++cli_keys;
            EXPECT_FALSE(print.has(kvp.first)) << kvp.first;
            const ConfigOptionDef *copy = merged.get(kvp.first);
            ASSERT_NE(copy, nullptr) << kvp.first;
            EXPECT_EQ(copy->archive_ordinal, kvp.second.archive_ordinal);
            EXPECT_NE(copy, &kvp.second); // a copy, not a reference into the source
            // Command-line options keep the "not yet assigned" technology.
            EXPECT_EQ(copy->printer_technology, 2) << kvp.first;
        }
    // The command-line tables hold a fixed set of 52 keys besides the print options.
    EXPECT_EQ(cli_keys, 52u);
    EXPECT_EQ(merged.options.size(), print.options.size() + 52);
    EXPECT_EQ(merged.by_archive_ordinal.size(), merged.options.size());
    for (const auto &kvp : print.options)
        EXPECT_EQ(merged.by_ordinal(kvp.second.archive_ordinal)->opt_key, kvp.first);
}

// Archive ordinals follow the start-up order: print options, actions,
// transforms, other options, then the custom G-code variables.
TEST(PrintAndCliTables, ArchiveOrdinalsFollowTheStartUpOrder)
{
    const uint64_t print_max = max_ordinal(print_config_def());
    EXPECT_LT(print_max, min_ordinal(cli_actions_definitions()));
    EXPECT_LT(max_ordinal(cli_actions_definitions()), min_ordinal(cli_transform_definitions()));
    EXPECT_LT(max_ordinal(cli_transform_definitions()), min_ordinal(cli_misc_definitions()));
    EXPECT_LT(max_ordinal(cli_misc_definitions()), min_ordinal(custom_gcode_specific_variables()));
    // Within a table the order of adding holds.
    EXPECT_LT(cli_actions_definitions().get("export_3mf")->archive_ordinal,
              cli_actions_definitions().get("pipe")->archive_ordinal);
    EXPECT_LT(cli_transform_definitions().get("arrange")->archive_ordinal,
              cli_transform_definitions().get("scale")->archive_ordinal);
}

TEST(DynamicPrintAndCLIConfig, CreatesPrintAndCommandLineOptions)
{
    DynamicPrintAndCLIConfig config;
    EXPECT_TRUE(config.empty());
    EXPECT_EQ(config.def(), &print_and_cli_definitions());
    ConfigOption *export_3mf = config.optptr("export_3mf", true);
    ASSERT_NE(export_3mf, nullptr);
    EXPECT_EQ(export_3mf->serialize(), "output.3mf");
    ASSERT_NE(config.optptr("layer_height", true), nullptr);
    EXPECT_DOUBLE_EQ(config.option<ConfigOptionFloat>("layer_height")->value, 0.2);
    // A print configuration knows no command-line option.
    DynamicPrintConfig print;
    EXPECT_EQ(print.optptr("export_3mf", true), nullptr);
    // Copies keep the class and its table.
    DynamicPrintAndCLIConfig copy(config);
    EXPECT_EQ(copy.def(), &print_and_cli_definitions());
    EXPECT_EQ(copy.keys(), config.keys());
}

TEST(DynamicPrintAndCLIConfig, LegacyKeysPassOnlyForCommandLineOptions)
{
    struct Case
    {
        const char *key;
        const char *value;
        const char *cli_key;   // after the command-line store's hook
        const char *print_key; // after a print configuration's hook
    };
    // "scale" and "rotate" are retired print keys but live command-line transforms.
    const Case cases[] = {
        {"scale", "2", "scale", ""},
        {"rotate", "90", "rotate", ""},
        {"export_3mf", "a.3mf", "export_3mf", ""},
        {"acceleration", "1000", "", ""},
        {"no_such_key", "1", "", ""},
        {"layer_height", "0.3", "layer_height", "layer_height"},
    };
    DynamicPrintAndCLIConfig cli;
    DynamicPrintConfig       print;
    for (const Case &c : cases) {
        std::string k = c.key, v = c.value;
        cli.translate_legacy_key(k, v);
        EXPECT_EQ(k, c.cli_key) << c.key;
        k = c.key;
        v = c.value;
        print.translate_legacy_key(k, v);
        EXPECT_EQ(k, c.print_key) << c.key;
    }
    // Loading text keeps the command-line options too.
    cli.load_from_ini_text("scale = 2\nlayer_height = 0.3\nacceleration = 5\n", SubstitutionRule::Disable);
    EXPECT_DOUBLE_EQ(cli.option<ConfigOptionFloat>("scale")->value, 2);
    EXPECT_DOUBLE_EQ(cli.option<ConfigOptionFloat>("layer_height")->value, 0.3);
    EXPECT_FALSE(cli.has("acceleration"));
}

TEST(DynamicPrintAndCLIConfig, ParsesACommandLine)
{
    DynamicPrintAndCLIConfig config;
    const char *argv[] = {"prog", "--slice", "2", "-h", "--export-3mf=out.3mf", "--layer-height", "0.28",
                          "--load-settings", "a.json;b.json", "model.3mf"};
    t_config_option_keys positional, new_keys;
    std::ostringstream err;
    ASSERT_TRUE(config.parse_command_line(int(std::size(argv)), argv, positional, &new_keys, &err)) << err.str();
    EXPECT_EQ(positional, (t_config_option_keys{"model.3mf"}));
    EXPECT_EQ(new_keys, (t_config_option_keys{"slice", "help", "export_3mf", "layer_height", "load_settings"}));
    EXPECT_EQ(config.option<ConfigOptionInt>("slice")->value, 2);
    EXPECT_TRUE(config.option<ConfigOptionBool>("help")->value);
    EXPECT_EQ(config.option<ConfigOptionString>("export_3mf")->value, "out.3mf");
    EXPECT_DOUBLE_EQ(config.option<ConfigOptionFloat>("layer_height")->value, 0.28);
    EXPECT_EQ(config.option<ConfigOptionStrings>("load_settings")->values,
              (std::vector<std::string>{"a.json", "b.json"}));

    // A print configuration rejects the command-line spelling.
    DynamicPrintConfig print;
    positional.clear();
    const char *argv2[] = {"prog", "--export-3mf", "out.3mf"};
    EXPECT_FALSE(print.parse_command_line(3, argv2, positional, nullptr, &err));
}
