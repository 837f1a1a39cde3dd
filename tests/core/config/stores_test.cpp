#include "TestDefs.hpp"

#include <cereal/archives/binary.hpp>
#include <gtest/gtest.h>

#include <sstream>

using namespace Lamvex;
using namespace Lamvex::ConfigTest;

TEST(Definitions, SpellingsOrdinalsFactory)
{
    ConfigDefinitions defs;
    ConfigOptionDef *d = defs.add("first_layer_print_sequence", coInts);
    EXPECT_EQ(d->command_line_spellings("first_layer_print_sequence"),
              (std::vector<std::string>{"first-layer-print-sequence"}));
    d->cli = "help|h";
    EXPECT_EQ(d->command_line_spellings(), (std::vector<std::string>{"help", "h"}));
    d->cli = ConfigOptionDef::nocli;
    EXPECT_TRUE(d->command_line_spellings().empty());

    d->label = "Lbl";
    d->min   = 5;
    uint64_t first = d->archive_ordinal;
    ConfigOptionDef *again = defs.add("first_layer_print_sequence", coFloats);
    EXPECT_EQ(again, d);
    EXPECT_EQ(d->type, coFloats);
    EXPECT_EQ(d->label, "Lbl");
    EXPECT_EQ(d->min, 5);
    EXPECT_GT(d->archive_ordinal, first);
    EXPECT_EQ(defs.by_ordinal(first), d);

    ConfigDefinitions other;
    EXPECT_GT(other.add("x", coInt)->archive_ordinal, d->archive_ordinal);

    ConfigOptionDef *s = defs.add_nullable("names", coStrings);
    s->label = "Names";
    try {
        delete s->make_empty_option();
        FAIL();
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "Unknown option type for nullable option Names");
    }
    ConfigOptionDef *none = defs.add("none", coNone);
    EXPECT_THROW(delete none->make_empty_option(), ConfigurationError);

    const ConfigOptionDef *e = test_defs().get("e");
    std::unique_ptr<ConfigOption> opt(e->make_default_option());
    ASSERT_NE(dynamic_cast<ConfigOptionEnumGeneric *>(opt.get()), nullptr);
    EXPECT_EQ(opt->getInt(), 1);
    EXPECT_EQ(opt->serialize(), "green");
}

// Every kind survives the binary archive, nullable enumeration lists included.
TEST(Definitions, ArchiveRoundTripEveryKind)
{
    TestConfig cfg;
    for (const auto &kvp : test_defs().options)
        if (kvp.second.default_value)
            cfg.optptr(kvp.first, true);
    cfg.option<ConfigOptionEnumsGenericNullable>("esn")->values = {2, std::numeric_limits<int>::max(), 0};
    cfg.option<ConfigOptionString>("s")->value = "a\"b\\c;Größe";
    std::stringstream ss;
    {
        cereal::BinaryOutputArchive ar(ss);
        cfg.save_to_archive(ar, test_defs());
    }
    TestConfig back;
    {
        cereal::BinaryInputArchive ar(ss);
        back.load_from_archive(ar, test_defs());
    }
    ASSERT_EQ(back.keys(), cfg.keys());
    for (const std::string &k : cfg.keys()) {
        EXPECT_EQ(back.optptr(k)->serialize(), cfg.optptr(k)->serialize()) << k;
        EXPECT_EQ(back.optptr(k)->nullable(), cfg.optptr(k)->nullable()) << k;
    }
    // A truncated archive is an error, not a crash.
    std::string bytes = ss.str();
    std::stringstream cut(bytes.substr(0, bytes.size() / 2));
    cereal::BinaryInputArchive ar(cut);
    TestConfig broken;
    EXPECT_ANY_THROW(broken.load_from_archive(ar, test_defs()));
}

TEST(Stores, CreationAndLookups)
{
    DynamicConfig plain;
    EXPECT_EQ(plain.optptr("f"), nullptr);
    try {
        plain.optptr("f", true);
        FAIL();
    } catch (const NoDefinitionException &e) {
        EXPECT_STREQ(e.what(), "No definition exception: f");
    }
    TestConfig cfg;
    EXPECT_EQ(cfg.optptr("undefined", true), nullptr);
    ASSERT_NE(cfg.option<ConfigOptionFloat>("f", true), nullptr);
    EXPECT_EQ(cfg.option<ConfigOptionFloat>("f")->value, 1.5);
    EXPECT_EQ(cfg.option<ConfigOptionInt>("f"), nullptr);
    // Same type code, other class: not handed out as the wrong class.
    ASSERT_NE(cfg.optptr("fsn", true), nullptr);
    EXPECT_EQ(cfg.option<ConfigOptionFloats>("fsn"), nullptr);
    EXPECT_NE(cfg.option<ConfigOptionFloatsNullable>("fsn"), nullptr);
    ASSERT_NE(cfg.optptr("e", true), nullptr);
    EXPECT_EQ(cfg.option<ConfigOptionEnum<Colour>>("e"), nullptr);
    EXPECT_NE(cfg.option<ConfigOptionEnumGeneric>("e"), nullptr);
    EXPECT_EQ(cfg.opt_enum<Colour>("e"), clGreen);
    EXPECT_THROW(cfg.opt_enum<Colour>("f"), BadOptionTypeException);
    EXPECT_THROW(cfg.option_throw<ConfigOptionFloats>("fsn"), BadOptionTypeException);
}

TEST(Stores, ApplyElementKeys)
{
    TestConfig src, dst;
    src.option<ConfigOptionFloats>("nozzle_diameter", true)->values = {0.2, 0.4, 0.6};
    dst.option<ConfigOptionFloats>("nozzle_diameter", true)->values = {0.8};
    dst.apply_keys(src, {"nozzle_diameter#2"});
    EXPECT_EQ(dst.option<ConfigOptionFloats>("nozzle_diameter")->values, (std::vector<double>{0.8, 0.8, 0.6}));

    dst.option<ConfigOptionFloats>("nozzle_diameter")->values.clear();
    dst.apply_keys(src, {"nozzle_diameter#2"});
    EXPECT_EQ(dst.option<ConfigOptionFloats>("nozzle_diameter")->values, (std::vector<double>{0.2, 0.2, 0.6}));

    for (const char *bad : {"nozzle_diameter#", "#2", "nozzle_diameter#2a", "nozzle_diameter#99999999999999999999"}) {
        try {
            dst.apply_keys(src, {bad});
            FAIL() << bad;
        } catch (const UnknownOptionException &e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unknown option exception: ") + bad);
        }
        EXPECT_NO_THROW(dst.apply_keys(src, {bad}, true));
    }
    TestConfig wrong;
    wrong.set_key_value("f", new ConfigOptionInt(1));
    TestConfig target;
    EXPECT_THROW(target.apply(wrong), ConfigurationError);
}

TEST(Stores, ComputeFloatValueAndAbs)
{
    TestConfig cfg;
    cfg.option<ConfigOptionFloats>("nozzle_diameter", true)->values = {0.4};
    cfg.optptr("line_width", true);
    *cfg.option<ConfigOptionFloatOrPercent>("line_width", true) = ConfigOptionFloatOrPercent(50, true);
    EXPECT_DOUBLE_EQ(cfg.compute_float_value("line_width"), 0.2);
    cfg.optptr("outer_line_width", true);
    EXPECT_DOUBLE_EQ(cfg.compute_float_value("outer_line_width"), 0.2);
    cfg.optptr("p", true);
    EXPECT_DOUBLE_EQ(cfg.compute_float_value("p"), 0.15);

    try {
        cfg.compute_float_value("f");
        FAIL();
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "You can't define an option that need f without defining it!");
    }
    // A missing base and a cycle of bases are errors, not crashes or endless recursion.
    TestConfig no_base;
    no_base.optptr("line_width", true);
    EXPECT_THROW(no_base.compute_float_value("line_width"), ConfigurationError);
    cfg.optptr("cyc_a", true);
    cfg.optptr("cyc_b", true);
    EXPECT_THROW(cfg.compute_float_value("cyc_a"), ConfigurationError);
    cfg.optptr("s", true);
    EXPECT_THROW(cfg.compute_float_value("s"), ConfigurationError);

    cfg.set_key_value("fp", new ConfigOptionFloatOrPercent(150, true));
    EXPECT_DOUBLE_EQ(cfg.get_abs_value("fp", 2), 3);
    cfg.set_key_value("fp", new ConfigOptionFloatOrPercent(1.5, false));
    EXPECT_DOUBLE_EQ(cfg.get_abs_value("fp", 2), 1.5);
    EXPECT_THROW(cfg.get_abs_value("p", 2), ConfigurationError);
    EXPECT_THROW(cfg.get_abs_value("missing", 2), UnknownOptionException);
}

TEST(Stores, SetFromNumbers)
{
    TestConfig cfg;
    cfg.set("s", 3, true);
    EXPECT_EQ(cfg.option<ConfigOptionString>("s")->value, "3");
    cfg.set("s", -12);
    EXPECT_EQ(cfg.option<ConfigOptionString>("s")->value, "-12");
    cfg.set("s", 0.5);
    EXPECT_EQ(cfg.option<ConfigOptionString>("s")->value, "0.5");
    cfg.set_key_value("fp", new ConfigOptionFloatOrPercent(10, true));
    cfg.set("fp", 3);
    EXPECT_FALSE(cfg.option<ConfigOptionFloatOrPercent>("fp")->percent);
    try {
        cfg.set("i", 0.5, true);
        FAIL();
    } catch (const BadOptionTypeException &e) {
        EXPECT_STREQ(e.what(), "Configbase::set() - conversion from float not possible");
    }
    EXPECT_THROW(cfg.set("f", std::string("x"), true), BadOptionTypeException);
    EXPECT_THROW(cfg.set("undefined", 1, true), UnknownOptionException);
}

TEST(Stores, CompareCopyMoveNil)
{
    TestConfig a, b;
    a.set_key_value("f", new ConfigOptionFloat(1));
    b.set_key_value("i", new ConfigOptionInt(1));
    EXPECT_TRUE(a.diff(b).empty());
    b.set_key_value("f", new ConfigOptionFloat(2));
    EXPECT_EQ(a.diff(b), (t_config_option_keys{"f"}));
    EXPECT_FALSE(a.equals(b));
    std::set<std::string> ignore{"f"};
    EXPECT_TRUE(a.equals(b, &ignore));

    TestConfig c;
    c.set_key_value("f", new ConfigOptionString("x"));
    EXPECT_THROW((void) (static_cast<DynamicConfig &>(a) == c), ConfigurationError);

    DynamicConfig copy(a);
    EXPECT_TRUE(copy == a);
    copy.option<ConfigOptionFloat>("f")->value = 5;
    EXPECT_EQ(a.option<ConfigOptionFloat>("f")->value, 1);
    DynamicConfig moved(std::move(copy));
    EXPECT_TRUE(copy.empty());
    copy.set_key_value("x", new ConfigOptionInt(1));
    EXPECT_EQ(copy.size(), 1u);

    TestConfig n;
    n.optptr("fsn", true);
    n.optptr("bsn", true);
    n.optptr("f", true);
    n.option<ConfigOptionFloatsNullable>("fsn")->values = {1, 2};
    n.set_nullables_to_nil();
    EXPECT_EQ(n.erase_nil_options(), 2u);
    EXPECT_EQ(n.keys(), (t_config_option_keys{"f"}));
}

TEST(SetFromText, SubstitutionRules)
{
    for (SubstitutionRule rule : {SubstitutionRule::Enable, SubstitutionRule::EnableSilent}) {
        TestConfig cfg;
        ConfigSubstitutionRules ctx(rule);
        EXPECT_TRUE(cfg.try_set_from_text("e", "purple", ctx));
        EXPECT_EQ(cfg.serialize_option("e"), "green");
        EXPECT_EQ(ctx.substitutions.size(), rule == SubstitutionRule::Enable ? 1u : 0u);
        if (!ctx.substitutions.empty()) {
            EXPECT_EQ(ctx.substitutions[0].old_text, "purple");
            EXPECT_EQ(ctx.substitutions[0].definition->opt_key, "e");
        }
    }
    TestConfig cfg;
    ConfigSubstitutionRules strict(SubstitutionRule::Disable);
    try {
        cfg.set_from_text("e", "purple", strict);
        FAIL();
    } catch (const BadOptionValueException &e) {
        EXPECT_STREQ(e.what(), "Invalid value provided for parameter e: purple");
    }

    ConfigSubstitutionRules ctx(SubstitutionRule::Enable);
    EXPECT_TRUE(cfg.try_set_from_text("b", " Enabled ", ctx));
    EXPECT_TRUE(cfg.option<ConfigOptionBool>("b")->value);
    EXPECT_TRUE(cfg.try_set_from_text("b", "true", ctx));
    EXPECT_FALSE(cfg.option<ConfigOptionBool>("b")->value);
    EXPECT_EQ(ctx.substitutions.size(), 2u);
    EXPECT_TRUE(cfg.try_set_from_text("b", "1", ctx));
    EXPECT_EQ(ctx.substitutions.size(), 2u);
    EXPECT_FALSE(cfg.try_set_from_text("f", "abc", ctx));
    EXPECT_TRUE(cfg.try_set_from_text("bs", "on,off", ctx));
    EXPECT_EQ(cfg.serialize_option("bs"), "1,1"); // default (true) is the fallback for words other than on/enabled

    EXPECT_TRUE(cfg.try_set_from_text("old_key", "7", ctx));
    EXPECT_EQ(cfg.option<ConfigOptionInt>("new_key")->value, 7);

    EXPECT_TRUE(cfg.try_set_from_text("both", "9", ctx));
    EXPECT_EQ(cfg.option<ConfigOptionInt>("i")->value, 9);
    EXPECT_EQ(cfg.option<ConfigOptionInt>("new_key")->value, 9);
    EXPECT_EQ(cfg.optptr("both"), nullptr);
    EXPECT_FALSE(cfg.try_set_from_text("both_bad", "5", strict));
    EXPECT_EQ(cfg.option<ConfigOptionInt>("i")->value, 5);

    EXPECT_THROW(cfg.try_set_from_text("nope", "1", ctx), UnknownOptionException);

    LegacyConfig legacy;
    ConfigSubstitutionRules lctx;
    EXPECT_TRUE(legacy.try_set_from_text("obsolete_key", "1", lctx));
    EXPECT_TRUE(legacy.try_set_from_text("obsolete_key", "2", lctx));
    EXPECT_EQ(lctx.unrecognized_keys, (std::vector<std::string>{"obsolete_key"}));
    EXPECT_TRUE(legacy.try_set_from_text("old_name", "2.5", lctx));
    EXPECT_EQ(legacy.option<ConfigOptionFloat>("f")->value, 2.5);

    DynamicConfig plain;
    EXPECT_THROW(plain.try_set_from_text("f", "1", ctx), NoDefinitionException);
}
