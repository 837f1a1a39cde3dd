#include "core/config/CliConfigDefinitions.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace Lamvex;

namespace {

ConfigDefinitions make_print_table()
{
    ConfigDefinitions print;
    print.add("layer_height", coFloat)->install_default(new ConfigOptionFloat(0.2));
    return print;
}

// Built in the start-up order: the print table first, then the three command-line tables.
struct Tables
{
    ConfigDefinitions    print = make_print_table();
    CLIConfigDefinitions actions{CLIDefinitionSet::Actions};
    CLIConfigDefinitions transforms{CLIDefinitionSet::Transforms};
    CLIConfigDefinitions misc{CLIDefinitionSet::Misc};
    ConfigDefinitions    merged;
    Tables()
    {
        build_print_and_cli_definitions(merged, print, actions, transforms, misc);
    }
};

class CliStore : public DynamicConfig
{
public:
    explicit CliStore(const ConfigDefinitions *d) : m_defs(d) {}
    const ConfigDefinitions *def() const override { return m_defs; }

private:
    const ConfigDefinitions *m_defs;
};

} // namespace

TEST(CliDefinitions, TablesAndSpellings)
{
    Tables t;
    // The three command-line tables share no key; the merged table holds every
    // key of the four tables, each with the definition (and ordinal) it has there.
    const ConfigDefinitions *cli_tables[] = {&t.actions, &t.transforms, &t.misc};
    const ConfigDefinitions *all_tables[] = {&t.print, &t.actions, &t.transforms, &t.misc};
    std::set<std::string> keys;
    for (const ConfigDefinitions *table : all_tables)
        for (const auto &kvp : table->options) {
            EXPECT_TRUE(keys.insert(kvp.first).second) << kvp.first << " is in two tables";
            const ConfigOptionDef *merged = t.merged.get(kvp.first);
            ASSERT_NE(merged, nullptr) << kvp.first;
            EXPECT_EQ(merged->archive_ordinal, kvp.second.archive_ordinal) << kvp.first;
        }
    std::set<std::string> merged_keys;
    for (const auto &kvp : t.merged.options)
        merged_keys.insert(kvp.first);
    EXPECT_EQ(merged_keys, keys);
    // One ordinal entry per definition, leading back to it.
    EXPECT_EQ(t.merged.by_archive_ordinal.size(), t.merged.options.size());
    for (const auto &kvp : t.merged.options)
        EXPECT_EQ(t.merged.by_ordinal(kvp.second.archive_ordinal), &kvp.second) << kvp.first;

    // Every command-line option has a label, a tooltip and a default, except
    // "datadir", whose absence means "the usual folder"; no two share a spelling.
    std::set<std::string> spellings;
    for (const ConfigDefinitions *table : cli_tables)
        for (const auto &kvp : table->options) {
            EXPECT_FALSE(kvp.second.label.empty()) << kvp.first;
            EXPECT_FALSE(kvp.second.tooltip.empty()) << kvp.first;
            EXPECT_EQ(kvp.second.default_value == nullptr, kvp.first == "datadir") << kvp.first;
            for (const std::string &spelling : kvp.second.command_line_spellings())
                EXPECT_TRUE(spellings.insert(spelling).second) << spelling;
        }
    EXPECT_EQ(t.actions.get("help")->command_line_spellings(), (std::vector<std::string>{"help", "h"}));
    EXPECT_EQ(t.actions.get("export_3mf")->command_line_spellings(), (std::vector<std::string>{"export-3mf"}));
    EXPECT_EQ(t.misc.get("debug")->get_default_value<ConfigOptionInt>()->value, 1);
    EXPECT_EQ(t.misc.get("datadir")->default_value, nullptr);
    EXPECT_EQ(t.transforms.get("scale")->get_default_value<ConfigOptionFloat>()->value, 1);
    // Ordinals survive the merge.
    const ConfigOptionDef *slice = t.actions.get("slice");
    EXPECT_EQ(t.merged.by_ordinal(slice->archive_ordinal)->opt_key, "slice");
    EXPECT_LT(t.print.get("layer_height")->archive_ordinal, slice->archive_ordinal);

    std::ostringstream help;
    t.actions.write_command_line_help(help, false);
    EXPECT_NE(help.str().find(" --slice option"), std::string::npos);
    EXPECT_NE(help.str().find(" --help, -h "), std::string::npos);

    CliStore cfg(&t.merged);
    const char *argv[] = {"prog", "--load-settings", "a.json;b.json", "--skip-objects", "3,5", "--slice",
                          "2",    "--layer-height",  "0.3",           "m.3mf"};
    t_config_option_keys positional;
    ASSERT_TRUE(cfg.parse_command_line(10, argv, positional));
    EXPECT_EQ(cfg.option<ConfigOptionStrings>("load_settings")->values, (std::vector<std::string>{"a.json", "b.json"}));
    EXPECT_EQ(cfg.serialize_option("skip_objects"), "3,5");
    EXPECT_EQ(cfg.option<ConfigOptionInt>("slice")->value, 2);
    EXPECT_EQ(cfg.option<ConfigOptionFloat>("layer_height")->value, 0.3);
    EXPECT_EQ(positional, (t_config_option_keys{"m.3mf"}));
}
