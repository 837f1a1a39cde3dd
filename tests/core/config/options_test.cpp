#include "TestDefs.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <cmath>

using namespace Lamvex;
using namespace Lamvex::ConfigTest;

static const double NaN = std::numeric_limits<double>::quiet_NaN();
static const double Inf = std::numeric_limits<double>::infinity();

TEST(ScalarOptions, FloatTextForms)
{
    struct Case { double v; const char *text; };
    const Case cases[] = {{0.1, "0.1"}, {15, "15"}, {0.123456789, "0.123457"}, {1234567, "1.23457e+06"}, {1e-7, "1e-07"}, {-0.0, "-0"}};
    for (const Case &c : cases)
        EXPECT_EQ(ConfigOptionFloat(c.v).serialize(), c.text);
}

TEST(ScalarOptions, FloatReading)
{
    struct Case { const char *text; bool ok; double v; };
    const Case cases[] = {
        {"0.123457", true, 0.123457}, {" 2.5 mm", true, 2.5}, {"0.4mm", true, 0.4}, {"-3e2", true, -300},
        {"abc", false, 0}, {"", false, 0}, {"12e", false, 0}, {"1e+", false, 0}, {"inf", false, 0}, {"nan", false, 0},
        {"1e999", false, 0}, {"+.5", true, 0.5}, {".", false, 0},
    };
    for (const Case &c : cases) {
        ConfigOptionFloat opt(7);
        EXPECT_EQ(opt.deserialize(c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(opt.value, c.v) << c.text;
        }
    }
}

TEST(ScalarOptions, IntReading)
{
    ConfigOptionInt opt;
    EXPECT_TRUE(opt.deserialize("12.7"));
    EXPECT_EQ(opt.value, 12);
    EXPECT_FALSE(opt.deserialize("99999999999"));
    EXPECT_TRUE(opt.deserialize("-5"));
    EXPECT_EQ(opt.serialize(), "-5");
    EXPECT_FALSE(opt.deserialize("x1"));
}

TEST(ScalarOptions, PercentAndFloatOrPercent)
{
    ConfigOptionPercent p(15);
    EXPECT_EQ(p.serialize(), "15%");
    EXPECT_EQ(p.getFloat(), 15);
    ASSERT_TRUE(p.deserialize("12.5"));
    EXPECT_EQ(p.value, 12.5);

    ConfigOptionFloatOrPercent fp;
    ASSERT_TRUE(fp.deserialize("110%"));
    EXPECT_TRUE(fp.percent);
    EXPECT_EQ(fp.serialize(), "110%");
    ASSERT_TRUE(fp.deserialize("0.4"));
    EXPECT_FALSE(fp.percent);
    EXPECT_EQ(fp.serialize(), "0.4");
    EXPECT_FALSE(ConfigOptionFloatOrPercent(15, true) == ConfigOptionFloatOrPercent(15, false));
    EXPECT_NE(ConfigOptionFloatOrPercent(15, true).hash(), ConfigOptionFloatOrPercent(15, false).hash());
}

TEST(ScalarOptions, BoolAcceptsOnlyDigits)
{
    ConfigOptionBool b(true);
    for (const char *bad : {"true", " 1", "1 ", "yes", ""}) {
        EXPECT_FALSE(b.deserialize(bad)) << bad;
        EXPECT_TRUE(b.value);
    }
    EXPECT_TRUE(b.deserialize("0"));
    EXPECT_FALSE(b.value);
}

TEST(ScalarOptions, PointReadingTable)
{
    struct Case { const char *text; bool ok; double x, y; };
    const Case cases[] = {
        {"10,20", true, 10, 20}, {"10x20", true, 10, 20}, {" 10 , 20 ", true, 10, 20}, {"10 x 20", true, 10, 20},
        {"0 x 5", true, 0, 5}, {"10X20", false, 0, 0}, {"10", false, 0, 0}, {"10,20,30", false, 0, 0},
        {"10,20mm", false, 0, 0}, {"0x5", false, 0, 0}, {"1.5,-2.25", true, 1.5, -2.25},
    };
    for (const Case &c : cases) {
        ConfigOptionPoint pt;
        EXPECT_EQ(pt.deserialize(c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(pt.value.x(), c.x) << c.text;
            EXPECT_EQ(pt.value.y(), c.y) << c.text;
        }
    }
    EXPECT_EQ(ConfigOptionPoint(Vector2d(10, 20.5)).serialize(), "10,20.5");
    ConfigOptionPoint3 p3;
    EXPECT_TRUE(p3.deserialize("1x2x3"));
    EXPECT_TRUE(p3.deserialize("1,2,3"));
    EXPECT_FALSE(p3.deserialize("1,2x3"));
    EXPECT_EQ(p3.serialize(), "1,2,3");
}

TEST(ScalarOptions, TypeChecksAndEquality)
{
    ConfigOptionFloat f(1);
    ConfigOptionPercent p(1);
    try {
        (void) (static_cast<const ConfigOption &>(f) == p);
        FAIL();
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "ConfigOptionSingle: Comparing incompatible types");
    }
    EXPECT_THROW(f.set(&p), ConfigurationError);
    EXPECT_EQ(f.value, 1);
    EXPECT_FALSE(ConfigOptionFloat(NaN) == ConfigOptionFloat(NaN));
    EXPECT_TRUE(ConfigOptionFloat(-0.0) == ConfigOptionFloat(0.0));
    EXPECT_EQ(ConfigOptionFloat(-0.0).hash(), ConfigOptionFloat(0.0).hash());
    try {
        ConfigOptionBool().getInt();
        FAIL();
    } catch (const BadOptionTypeException &e) {
        EXPECT_STREQ(e.what(), "Calling ConfigOption::getInt on a non-int ConfigOption");
    }
    EXPECT_THROW(ConfigOptionInt().getFloat(), BadOptionTypeException);
    int zero = 0;
    EXPECT_EQ(ConfigOptionInt(0).hash(), ConfigHash::fnv1a(&zero, 4));
}

TEST(ListOptions, WritingTable)
{
    EXPECT_THROW(ConfigOptionFloats({1.5, NaN}).serialize(), ConfigurationError);
    EXPECT_EQ(ConfigOptionFloatsNullable({1.5, NaN}).serialize(), "1.5,nil");
    try {
        ConfigOptionFloatsNullable({Inf}).serialize();
        FAIL();
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "Serializing invalid number");
    }
    EXPECT_EQ(ConfigOptionPercents({15, 20}).serialize(), "15%,20%");
    EXPECT_EQ(ConfigOptionPercentsNullable({15, NaN}).serialize(), "15%,nil");
    EXPECT_THROW(ConfigOptionInts({2147483647}).serialize(), ConfigurationError);
    EXPECT_EQ(ConfigOptionBools({true, false, true}).serialize(), "1,0,1");
    ConfigOptionBoolsNullable bn(std::vector<unsigned char>{1, 255});
    EXPECT_EQ(bn.serialize(), "1,nil");
    EXPECT_EQ(ConfigOptionFloatsOrPercents({FloatOrPercent(0.4, false), FloatOrPercent(110, true)}).serialize(), "0.4,110%");
    ConfigOptionPoints pts({Vector2d(0, 0), Vector2d(200, 0), Vector2d(200, 200), Vector2d(0, 200)});
    EXPECT_EQ(pts.serialize(), "0x0,200x0,200x200,0x200");
    EXPECT_EQ(pts.serialize_items(), (std::vector<std::string>{"0x0", "200x0", "200x200", "0x200"}));
    ConfigOptionPoints back;
    ASSERT_TRUE(back.deserialize(pts.serialize()));
    EXPECT_TRUE(back == pts);
    ASSERT_TRUE(back.deserialize("5"));
    EXPECT_EQ(back.values, (std::vector<Vector2d>{Vector2d(5, 0)}));
}

TEST(ListOptions, ReadingTable)
{
    ConfigOptionFloats f;
    ASSERT_TRUE(f.deserialize("1 , 2"));
    EXPECT_EQ(f.values, (std::vector<double>{1, 2}));
    ASSERT_TRUE(f.deserialize(""));
    EXPECT_EQ(f.values, (std::vector<double>{0}));
    ASSERT_TRUE(f.deserialize("1,nil,2"));
    EXPECT_EQ(f.values, (std::vector<double>{1, 2}));
    ConfigOptionFloatsNullable fn;
    ASSERT_TRUE(fn.deserialize("1,nil,2"));
    ASSERT_EQ(fn.values.size(), 3u);
    EXPECT_TRUE(std::isnan(fn.values[1]));
    // Pieces that are not finite numbers are refused.
    for (const char *bad : {"1,abc", "inf", "1,nan,2", "-inf", "1,,2", "1e999"})
        EXPECT_FALSE(ConfigOptionFloats().deserialize(bad)) << bad;

    ConfigOptionInts ints;
    ASSERT_TRUE(ints.deserialize("1,2,"));
    EXPECT_EQ(ints.values, (std::vector<int>{1, 2}));
    ASSERT_TRUE(ints.deserialize(""));
    EXPECT_TRUE(ints.values.empty());

    ConfigOptionBools b({true});
    ASSERT_TRUE(b.deserialize("1,0", true));
    EXPECT_EQ(b.values, (std::vector<unsigned char>{1, 1, 0}));
    ASSERT_TRUE(b.deserialize("1,0", false));
    EXPECT_EQ(b.values, (std::vector<unsigned char>{1, 0}));
    EXPECT_FALSE(b.deserialize("enabled,0"));
    EXPECT_EQ(b.parse_with_fallback("enabled,0", false, BoolFallback::FallbackFalse), ParseOutcome::Substituted);
    EXPECT_EQ(b.values, (std::vector<unsigned char>{1, 0}));
    b.parse_with_fallback("off,1", false, BoolFallback::FallbackTrue);
    EXPECT_EQ(b.values, (std::vector<unsigned char>{1, 1}));
    EXPECT_EQ(b.parse_with_fallback("bad value!", false, BoolFallback::FallbackTrue), ParseOutcome::Failed);
}

// Every list kind reads and writes its items through the same rules: "nil"
// only in a nullable list, appending keeps the items held, a rejected piece
// stops the reading, and reading back what was written gives an equal list.
TEST(ListOptions, ItemRulesOfEveryKind)
{
    struct Case
    {
        std::function<ConfigOptionVectorBase *()> make;
        const char *text;      // read into an empty list
        const char *written;   // its text form afterwards
        const char *appended;  // read with append after `text`
        const char *after;     // the text form then
        const char *bad;       // a text whose second piece is rejected
    };
    const Case cases[] = {
        {[] { return new ConfigOptionFloatsNullable(); }, "1.5, nil", "1.5,nil", "2", "1.5,nil,2", "1,x"},
        {[] { return new ConfigOptionFloats(); }, "1.5, nil", "1.5", "2", "1.5,2", "1,x"},
        {[] { return new ConfigOptionPercentsNullable(); }, "15%,nil", "15%,nil", "3", "15%,nil,3%", "1,x"},
        {[] { return new ConfigOptionFloatsOrPercentsNullable(); }, "15%,nil,2", "15%,nil,2", "4%", "15%,nil,2,4%", "1,%"},
        {[] { return new ConfigOptionFloatsOrPercents(); }, "15%,nil,2", "15%,2", "4%", "15%,2,4%", "1,%"},
        {[] { return new ConfigOptionIntsNullable(); }, "3,nil", "3,nil", "4", "3,nil,4", "1,x"},
        {[] { return new ConfigOptionInts(); }, "3,nil", "3", "4", "3,4", "1,x"},
        {[] { return new ConfigOptionBoolsNullable(); }, "1,nil,0", "1,nil,0", "1", "1,nil,0,1", "1,yes"},
        {[] { return new ConfigOptionBools(); }, "1,nil,0", "1,0", "1", "1,0,1", "1,yes"},
        {[] { return new ConfigOptionEnumsGenericNullable(&colour_map()); }, "blue,nil", "blue,nil", "red", "blue,nil,red", "red,purple"},
        {[] { return new ConfigOptionEnumsGeneric(&colour_map()); }, "blue,nil", "blue", "red", "blue,red", "red,purple"},
    };
    for (const Case &c : cases) {
        std::unique_ptr<ConfigOptionVectorBase> opt(c.make());
        ASSERT_TRUE(opt->deserialize(c.text)) << c.text;
        EXPECT_EQ(opt->serialize(), c.written) << c.text;
        EXPECT_EQ(opt->serialize_items().size(), opt->size()) << c.text;
        std::unique_ptr<ConfigOptionVectorBase> back(c.make());
        ASSERT_TRUE(back->deserialize(opt->serialize())) << c.text;
        EXPECT_TRUE(*back == *opt) << c.text;
        ASSERT_TRUE(opt->deserialize(c.appended, true)) << c.text;
        EXPECT_EQ(opt->serialize(), c.after) << c.text;
        EXPECT_FALSE(opt->deserialize(c.bad)) << c.bad;
        EXPECT_EQ(opt->size(), 1u) << c.bad; // the piece before the rejected one stays
    }
}

TEST(ListOptions, EqualityAndAssignment)
{
    EXPECT_TRUE(ConfigOptionFloatsNullable({1, NaN}) == ConfigOptionFloatsNullable({1, NaN}));
    EXPECT_FALSE(ConfigOptionFloats({1, NaN}) == ConfigOptionFloats({1, NaN}));

    ConfigOptionFloats f;
    ConfigOptionFloats a({3, 4});
    ConfigOptionFloat s(5);
    f.set(std::vector<const ConfigOption *>{&a, &s});
    EXPECT_EQ(f.values, (std::vector<double>{3, 5}));
    ConfigOptionFloats empty;
    try {
        f.set(std::vector<const ConfigOption *>{&empty});
        FAIL();
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "ConfigOptionVector::set(): Assigning from an empty vector");
    }
    ConfigOptionPercent pc(1);
    try {
        f.set(std::vector<const ConfigOption *>{&pc});
        FAIL();
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "ConfigOptionVector::set():: Assigning an incompatible type");
    }

    ConfigOptionFloats l({7});
    ConfigOptionFloats other({1, 2});
    l.set_at(&other, 3, 1);
    EXPECT_EQ(l.values, (std::vector<double>{7, 7, 7, 2}));
    ConfigOptionFloats l2({7});
    l2.set_at(&other, 3, 5);
    EXPECT_EQ(l2.values, (std::vector<double>{7, 7, 7, 1}));

    ConfigOptionFloats r({4, 5});
    r.resize(3);
    EXPECT_EQ(r.values, (std::vector<double>{4, 5, 4}));
    r.resize(1);
    EXPECT_EQ(r.values, (std::vector<double>{4}));
    ConfigOptionFloats e;
    EXPECT_THROW(e.resize(2), ConfigurationError);
    ConfigOptionFloat nine(9);
    e.resize(2, &nine);
    EXPECT_EQ(e.values, (std::vector<double>{9, 9}));
}

TEST(ListOptions, Overrides)
{
    ConfigOptionInts base({3, 4, 5});
    ConfigOptionIntsNullable o({ConfigOptionIntsNullable::nil_value(), 7, ConfigOptionIntsNullable::nil_value()});
    EXPECT_TRUE(base.apply_override(&o));
    EXPECT_EQ(base.values, (std::vector<int>{3, 7, 3}));

    ConfigOptionInts base2({3, 4, 5});
    ConfigOptionIntsNullable allnil({ConfigOptionIntsNullable::nil_value()});
    EXPECT_FALSE(base2.apply_override(&allnil));
    EXPECT_EQ(base2.values, (std::vector<int>{3}));

    const int N = ConfigOptionIntsNullable::nil_value();
    ConfigOptionInts base3({3, 4, 5});
    ConfigOptionIntsNullable longer({N, 4, N, 6});
    EXPECT_TRUE(base3.apply_override(&longer));
    EXPECT_EQ(base3.values, (std::vector<int>{3, 4, 3, 6}));

    ConfigOptionInts base4({3, 4, 5});
    ConfigOptionIntsNullable shorter({N, 4});
    EXPECT_FALSE(base4.overriden_by(&shorter));
    ConfigOptionIntsNullable longer2({N, 4, N, 6});
    EXPECT_TRUE(base4.overriden_by(&longer2));
    EXPECT_THROW(longer2.overriden_by(&base4), ConfigurationError);
    EXPECT_THROW(longer2.apply_override(&base4), ConfigurationError);

    EXPECT_TRUE(ConfigOptionFloatsNullable().is_nil());
    EXPECT_TRUE(ConfigOptionFloatsNullable({NaN, NaN}).is_nil());
    EXPECT_FALSE(ConfigOptionFloatsNullable({NaN, 1}).is_nil());
    EXPECT_FALSE(ConfigOptionStrings({"x"}).is_nil(0));
}

TEST(EnumOptions, TypedAndGeneric)
{
    ConfigOptionEnum<Colour> c(clRed);
    EXPECT_TRUE(c.deserialize("blue"));
    EXPECT_EQ(c.value, clBlue);
    EXPECT_EQ(c.serialize(), "blue");
    EXPECT_FALSE(c.deserialize("Blue"));
    EXPECT_FALSE(c.deserialize("blue "));
    EXPECT_EQ(c.value, clBlue);

    ConfigOptionEnum<SmallKind> k;
    k.set(&c); // another enumeration: its integer is taken
    EXPECT_EQ(k.getInt(), 2);
    ConfigOptionInt i(1);
    try {
        k.set(&i);
        FAIL();
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "ConfigOptionEnum<T>: Assigning an incompatible type");
    }
    uint8_t one = 1;
    k.setInt(1);
    EXPECT_EQ(k.hash(), ConfigHash::fnv1a(&one, 1));

    ConfigOptionEnumGeneric g(&colour_map(), 7);
    EXPECT_EQ(g.serialize(), "");
    g.value = 2;
    EXPECT_TRUE(g == c);
    EXPECT_EQ(g.serialize(), "blue");

    const int N = std::numeric_limits<int>::max();
    EXPECT_THROW(ConfigOptionEnumsGeneric(&colour_map(), {N}).serialize(), ConfigurationError);
    EXPECT_EQ(ConfigOptionEnumsGenericNullable(&colour_map(), {2, N}).serialize(), "blue,nil");
    ConfigOptionEnumsGeneric l(&colour_map());
    EXPECT_FALSE(l.deserialize("red,purple,blue"));
    EXPECT_EQ(l.values, (std::vector<int>{0}));
}
