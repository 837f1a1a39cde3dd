// Keys a load does not know: the list of dropped keys and the alias lookup.

#include "TestDefs.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace Lamvex;
using namespace Lamvex::ConfigTest;

namespace {

// Every key once, in the order first met: the list the readers must report.
std::vector<std::string> first_occurrences(const std::vector<std::string> &keys)
{
    std::vector<std::string> out;
    for (const std::string &k : keys)
        if (std::find(out.begin(), out.end(), k) == out.end())
            out.push_back(k);
    return out;
}

// Distinct keys in a scrambled order, every fifth one met again later.
std::vector<std::string> scrambled_unknown_keys(size_t n)
{
    const size_t stride = 7919; // prime, so i * stride mod n visits every index once
    std::vector<std::string> keys;
    for (size_t i = 0; i < n; ++i) {
        keys.push_back("vendor_key_" + std::to_string(i * stride % n));
        if (i % 5 == 4)
            keys.push_back(keys[keys.size() / 2]);
    }
    return keys;
}

void write_text(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

} // namespace

// Each dropped key was searched in the list of dropped keys, and each unknown
// key in the aliases of every definition, which made loading a file of tens of
// thousands of unknown keys quadratic. The set and the alias index that replace
// the searches must report exactly what the searches did.
TEST(QuadraticUnknownKeyLookup, DroppedKeysAreListedOnceInTheOrderMet)
{
    const std::vector<std::string> unknown = scrambled_unknown_keys(3000);
    std::vector<std::string> sequence;
    DroppingConfig cfg;
    ConfigSubstitutionRules ctx(SubstitutionRule::Disable);
    for (size_t i = 0; i < unknown.size(); ++i) {
        ASSERT_TRUE(cfg.try_set_from_text(unknown[i], "1", ctx));
        sequence.push_back(unknown[i]);
        // Known keys and aliases in between are set, not dropped.
        if (i % 100 == 0) {
            ASSERT_TRUE(cfg.try_set_from_text("i", std::to_string(i), ctx));
            ASSERT_TRUE(cfg.try_set_from_text("old_key", std::to_string(i), ctx));
        }
    }
    EXPECT_EQ(ctx.unrecognized_keys, first_occurrences(sequence));
    EXPECT_EQ(cfg.option<ConfigOptionInt>("new_key")->value, cfg.option<ConfigOptionInt>("i")->value);

    // A second load into the same context adds only keys not listed yet.
    const std::vector<std::string> more = {"vendor_key_5", "another_key", "vendor_key_5", "another_key", "third_key"};
    for (const std::string &k : more) {
        ASSERT_TRUE(cfg.try_set_from_text(k, "1", ctx));
        sequence.push_back(k);
    }
    EXPECT_EQ(ctx.unrecognized_keys, first_occurrences(sequence));

    // A caller that empties the list gets every key reported again.
    ctx.unrecognized_keys.clear();
    for (const std::string &k : more)
        ASSERT_TRUE(cfg.try_set_from_text(k, "1", ctx));
    EXPECT_EQ(ctx.unrecognized_keys, (std::vector<std::string>{"vendor_key_5", "another_key", "third_key"}));
}

// The same through the JSON reader, whose members come in byte order, as
// strings and as arrays; aliases in either form still reach their option.
TEST(QuadraticUnknownKeyLookup, JsonReaderReportsEachDroppedMemberOnce)
{
    TempDir dir;
    const std::string path = dir.file("many.json");
    std::string text = "{\"old_key\": \"7\", \"fs\": [\"1\", \"2\"], \"i\": [\"4\"]";
    std::vector<std::string> expected;
    for (size_t i = 0; i < 2000; ++i) {
        const std::string key = "vendor_key_" + std::to_string(i);
        text += ", \"" + key + "\": " + (i % 3 == 0 ? "[\"1\", \"2\"]" : "\"1\"");
        expected.push_back(key);
    }
    write_text(path, text + "}");
    std::sort(expected.begin(), expected.end());

    DroppingConfig cfg;
    ConfigSubstitutionRules ctx(SubstitutionRule::Disable);
    std::map<std::string, std::string> key_values;
    std::string reason;
    ASSERT_EQ(cfg.load_from_json(path, ctx, true, key_values, reason), 0) << reason;
    EXPECT_EQ(ctx.unrecognized_keys, expected);
    EXPECT_EQ(cfg.option<ConfigOptionInt>("new_key")->value, 7);
    EXPECT_EQ(cfg.serialize_option("fs"), "1,2");
    EXPECT_EQ(cfg.option<ConfigOptionInt>("i")->value, 4);

    // Loading the file again into the same context lists nothing twice.
    DroppingConfig again;
    ASSERT_EQ(again.load_from_json(path, ctx, true, key_values, reason), 0) << reason;
    EXPECT_EQ(ctx.unrecognized_keys, expected);
}

// INI and G-code readers skip unknown keys and keep reading.
TEST(QuadraticUnknownKeyLookup, IniAndGCodeReadersSkipUnknownKeys)
{
    std::string ini = "f = 2.5\n";
    for (size_t i = 0; i < 2000; ++i)
        ini += "vendor_key_" + std::to_string(i) + " = x\n";
    ini += "old_key = 9\ni = 6\n";
    for (bool dropping : {false, true}) {
        SCOPED_TRACE(dropping ? "dropped by the legacy hook" : "unknown to the table");
        std::unique_ptr<TestConfig> cfg(dropping ? new DroppingConfig() : new TestConfig());
        cfg->load_from_ini_text(ini, SubstitutionRule::Disable);
        EXPECT_EQ(cfg->keys(), (t_config_option_keys{"f", "i", "new_key"}));
        EXPECT_EQ(cfg->option<ConfigOptionInt>("new_key")->value, 9);
    }

    std::string gcode = "G1 X1\n";
    for (size_t i = 0; i < 500; ++i)
        gcode += "; vendor_key_" + std::to_string(i) + " = x\n";
    gcode += "; old_key = 3\n; vendor_key_7 = y\n";
    DroppingConfig cfg;
    ConfigSubstitutionRules ctx(SubstitutionRule::Disable);
    cfg.load_from_gcode_text(gcode.c_str(), ctx);
    EXPECT_EQ(cfg.option<ConfigOptionInt>("new_key")->value, 3);
    // Read from the end of the text backwards.
    ASSERT_EQ(ctx.unrecognized_keys.size(), 500u);
    EXPECT_EQ(ctx.unrecognized_keys.front(), "vendor_key_7");
    EXPECT_EQ(ctx.unrecognized_keys.back(), "vendor_key_0");
}

// The alias index answers as a scan of the definitions in key order would,
// also after the table changed.
TEST(QuadraticUnknownKeyLookup, AliasIndexFollowsTheTable)
{
    ConfigDefinitions defs;
    defs.add("b_key", coInt)->aliases = {"shared", "b_old"};
    defs.add("a_key", coInt)->aliases = {"shared"};
    defs.add("c_key", coInt);

    struct Case
    {
        const char *alias;
        const char *key; // null: no definition lists it
    };
    const Case cases[] = {
        {"shared", "a_key"},                      // the first definition in key order wins
        {"b_old", "b_key"},   {"b_key", nullptr}, // a key is not its own alias
        {"unknown", nullptr}, {"", nullptr},
    };
    for (const Case &c : cases) {
        const ConfigDefinitions::Entry *entry = defs.find_alias(c.alias);
        if (c.key == nullptr) {
            EXPECT_EQ(entry, nullptr) << c.alias;
            continue;
        }
        ASSERT_NE(entry, nullptr) << c.alias;
        EXPECT_EQ(entry->first, c.key);
        EXPECT_EQ(&entry->second, defs.get(c.key));
    }

    // Definitions added after a lookup are seen.
    defs.add("d_key", coInt)->aliases = {"d_old"};
    ASSERT_NE(defs.find_alias("d_old"), nullptr);
    EXPECT_EQ(defs.find_alias("d_old")->first, "d_key");

    // A copy and a merge build their own index.
    ConfigDefinitions copy(defs);
    ASSERT_NE(copy.find_alias("b_old"), nullptr);
    EXPECT_EQ(&copy.find_alias("b_old")->second, copy.get("b_key"));
    ConfigDefinitions merged;
    merged.add("e_key", coInt)->aliases = {"e_old"};
    EXPECT_EQ(merged.find_alias("b_old"), nullptr);
    merged.merge(defs);
    ASSERT_NE(merged.find_alias("b_old"), nullptr);
    EXPECT_EQ(merged.find_alias("b_old")->first, "b_key");
    EXPECT_EQ(merged.find_alias("e_old")->first, "e_key");

    // A definition removed from the table, or one that no longer lists the
    // alias, is never returned.
    defs.options.erase("a_key");
    ASSERT_NE(defs.find_alias("shared"), nullptr);
    EXPECT_EQ(defs.find_alias("shared")->first, "b_key");
    defs.options.at("b_key").aliases = {"b_old"};
    EXPECT_EQ(defs.find_alias("shared"), nullptr);
}
