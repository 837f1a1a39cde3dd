#include "core/config/Config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace Lamvex;

namespace {

class CliDefinitions : public ConfigDefinitions
{
public:
    CliDefinitions()
    {
        ConfigOptionDef *d;
        d = add("foo", coFloat); d->install_default(new ConfigOptionFloat(1));
        d = add("flag", coBool); d->install_default(new ConfigOptionBool(false));
        d = add("list", coInts); d->install_default(new ConfigOptionInts{9});
        d = add("flags", coBools); d->install_default(new ConfigOptionBools{false});
        d = add("text", coString);
        d = add("help", coBool); d->cli = "help|h";
        d = add("hidden", coInt); d->cli = ConfigOptionDef::nocli;
        d = add("layer_height", coFloat); d->install_default(new ConfigOptionFloat(0.2));
        d = add("printhost_password", coString); d->install_default(new ConfigOptionString("pw"));
        d = add("print_host", coString); d->install_default(new ConfigOptionString("h"));
        d = add("printhost_apikey", coString); d->install_default(new ConfigOptionString("k"));
        d = add("huge", coString);
    }
};

class CliConfig : public DynamicConfig
{
public:
    const ConfigDefinitions *def() const override
    {
        static const CliDefinitions defs;
        return &defs;
    }
};

struct CliCase
{
    std::vector<const char *> args;
    bool ok;
    const char *error;                      // expected error stream text
    std::vector<std::string> positional;
    std::vector<std::pair<const char *, const char *>> values; // key -> text form
};

} // namespace

TEST(CommandLine, Table)
{
    const CliCase cases[] = {
        {{"--foo", "3", "model.stl"}, true, "", {"model.stl"}, {{"foo", "3"}}},
        {{"model.stl", "--", "--foo"}, true, "", {"model.stl", "--foo"}, {}},
        {{"--flag", "0"}, true, "", {"0"}, {{"flag", "1"}}},
        {{"--flag=0"}, true, "", {}, {{"flag", "0"}}},
        {{"--flag=true"}, false, "Invalid value for option --flag\n", {}, {}},
        {{"--flag="}, false, "Empty value for option --flag\n", {}, {}},
        {{"--foo=", "3"}, false, "Empty value for option --foo\n", {}, {}},
        {{"--list", "1", "--list", "2"}, true, "", {}, {{"list", "1,2"}}},
        {{"--list=1,x"}, false, "Invalid value for option --list\n", {}, {}},
        {{"--flags", "--flags=0"}, true, "", {}, {{"flags", "1,0"}}},
        {{"--flags=maybe"}, false, "Invalid value for option --flags\n", {}, {}},
        {{"--foo"}, false, "Need values for option --foo\n", {}, {}},
        {{"--bar=1"}, false, "Invalid option --bar\n", {}, {}},
        {{"-x"}, false, "Invalid option --x\n", {}, {}},
        {{"-"}, false, "Invalid option --\n", {}, {}},
        {{"--foo", "abc"}, false, "Invalid value for option --foo\n", {}, {}},
        {{"--foo", "nan"}, false, "Invalid value for option --foo\n", {}, {}},
        {{"--text", "a\\nb;c"}, true, "", {}, {{"text", "a\\\\nb;c"}}},
        {{"--single-instance"}, true, "", {}, {}},
        {{"-h"}, true, "", {}, {{"help", "1"}}},
        {{"--hidden", "1"}, false, "Invalid option --hidden\n", {}, {}},
        {{"--layer-height=0.3"}, true, "", {}, {{"layer_height", "0.3"}}},
    };
    for (const CliCase &c : cases) {
        std::vector<const char *> argv{"prog"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string trace;
        for (const char *a : c.args)
            trace += std::string(a) + " ";
        SCOPED_TRACE(trace);
        CliConfig cfg;
        t_config_option_keys positional, new_keys;
        std::ostringstream err;
        EXPECT_EQ(cfg.parse_command_line(int(argv.size()), argv.data(), positional, &new_keys, &err), c.ok);
        EXPECT_EQ(err.str(), c.error);
        if (c.ok) {
            EXPECT_EQ(positional, c.positional);
        }
        for (const auto &kv : c.values)
            EXPECT_EQ(cfg.serialize_option(kv.first), kv.second) << kv.first;
    }
}

TEST(CommandLine, NewKeysListedOnce)
{
    CliConfig cfg;
    const char *argv[] = {"prog", "--list", "1", "--list", "2"};
    t_config_option_keys positional, new_keys;
    ASSERT_TRUE(cfg.parse_command_line(5, argv, positional, &new_keys));
    EXPECT_EQ(new_keys, (t_config_option_keys{"list"}));
}

TEST(CommandLine, HelpLayout)
{
    ConfigDefinitions defs;
    ConfigOptionDef *d = defs.add("abcdefghijklmnop", coInt); // "--" + 16 + " x" = 20 characters
    d->tooltip = "Twenty.";
    d->cli_argument_hint = "x";
    d = defs.add("abcdefghijklmno", coInt); // 19 characters
    d->tooltip = "Nineteen.";
    d->cli_argument_hint = "x";
    d = defs.add("s", coString);
    d->tooltip = std::string(30, 'w') + " " + std::string(60, 'v');
    d->install_default(new ConfigOptionString("dflt"));
    std::ostringstream out;
    defs.write_command_line_help(out, true);
    const std::string expected =
        " --abcdefghijklmno x Nineteen.\n"
        " --abcdefghijklmnop x\n" + std::string(21, ' ') + "Twenty.\n"
        " -s                  " + std::string(30, 'w') + "\n" + std::string(21, ' ') + std::string(60, 'v') + " (default: dflt)\n";
    EXPECT_EQ(out.str(), expected);

    // Two categories: the empty one is printed as "Misc options:".
    defs.add("cat", coInt)->category = "Output";
    std::ostringstream out2;
    defs.write_command_line_help(out2, false);
    EXPECT_EQ(out2.str().rfind("Misc options:\n", 0), 0u);
    EXPECT_NE(out2.str().find("Output:\n"), std::string::npos);
}

TEST(CommandLine, EnvironmentForChildProcesses)
{
    CliConfig cfg;
    for (const char *k : {"layer_height", "printhost_password", "print_host", "printhost_apikey", "huge"})
        cfg.optptr(k, true);
    cfg.option<ConfigOptionString>("huge")->value = std::string(200000, 'x');
    ::unsetenv("LAMVEX_LAYER_HEIGHT");
    auto env = cfg.environment_variables();
    EXPECT_EQ(env["LAMVEX_LAYER_HEIGHT"], "0.2");
    EXPECT_EQ(env.count("LAMVEX_PRINTHOST_PASSWORD"), 0u);
    EXPECT_EQ(env.count("LAMVEX_PRINT_HOST"), 0u);
    EXPECT_EQ(env.count("LAMVEX_PRINTHOST_APIKEY"), 0u);
    EXPECT_EQ(env.count("LAMVEX_HUGE"), 0u);
    EXPECT_EQ(::getenv("LAMVEX_LAYER_HEIGHT"), nullptr); // the running process is untouched
    std::map<std::string, std::string> child{{"PATH", "/bin"}, {"LAMVEX_LAYER_HEIGHT", "old"}};
    cfg.export_to_environment(child);
    EXPECT_EQ(child["LAMVEX_LAYER_HEIGHT"], "0.2");
    EXPECT_EQ(child["PATH"], "/bin");
}
