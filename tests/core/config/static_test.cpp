#include "TestDefs.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;
using namespace Lamvex::ConfigTest;

namespace {

// Two leaves and their composite, built like the print configurations.
class PartA : public StaticConfig
{
    LAMVEX_STATIC_CONFIG_LOOKUPS(PartA)
public:
    PartA() : PartA(0) { *this = defaults(); }
    const ConfigDefinitions *def() const override { return &test_defs(); }

    ConfigOptionFloat  f;
    ConfigOptionInts   is;
    ConfigOptionString unlisted; // a member without a definition

    template<class C> void register_members(StaticOptionCache<C> &cache, const C *base) const
    {
        cache.add("f", base, &f);
        cache.add("is", base, &is);
        cache.add("unlisted", base, &unlisted);
    }

protected:
    explicit PartA(int) {}
};

class PartB : public StaticConfig
{
    LAMVEX_STATIC_CONFIG_LOOKUPS(PartB)
public:
    PartB() : PartB(0) { *this = defaults(); }
    const ConfigDefinitions *def() const override { return &test_defs(); }

    ConfigOptionEnum<Colour> e;
    ConfigOptionBools        bs;

    template<class C> void register_members(StaticOptionCache<C> &cache, const C *base) const
    {
        cache.add("e", base, &e);
        cache.add("bs", base, &bs);
    }

protected:
    explicit PartB(int) {}
};

class Full : public PartA, public PartB
{
    LAMVEX_STATIC_CONFIG_LOOKUPS(Full)
public:
    Full() : PartA(0), PartB(0) { *this = defaults(); }
    const ConfigDefinitions *def() const override { return &test_defs(); }

    template<class C> void register_members(StaticOptionCache<C> &cache, const C *base) const
    {
        PartA::register_members(cache, base);
        PartB::register_members(cache, base);
    }

    explicit Full(int) : PartA(0), PartB(0) {}
};

template<class T> void build_cache(T *raw)
{
    if (T::cache().built())
        return;
    raw->register_members(T::cache(), raw);
    T::cache().build(raw, test_defs());
}

struct PartAProbe : PartA { PartAProbe() : PartA(0) {} };
struct PartBProbe : PartB { PartBProbe() : PartB(0) {} };

void init_caches()
{
    static bool done = [] {
        build_cache<PartA>(new PartAProbe());
        build_cache<PartB>(new PartBProbe());
        build_cache<Full>(new Full(0));
        return true;
    }();
    (void) done;
}

} // namespace

StaticOptionCache<PartA> PartA::s_cache;
StaticOptionCache<PartB> PartB::s_cache;
StaticOptionCache<Full>  Full::s_cache;

TEST(StaticConfig, CacheLookupsAndKeys)
{
    init_caches();
    Full full;
    EXPECT_EQ(full.keys(), (t_config_option_keys{"bs", "e", "f", "is"}));
    // Reached through either part, the composite answers for the whole object.
    PartB &b = full;
    EXPECT_EQ(b.optptr("f"), &full.f);
    EXPECT_EQ(static_cast<PartA &>(full).optptr("bs", true), &full.bs);
    EXPECT_EQ(b.keys(), full.keys());
    EXPECT_EQ(full.optptr("unlisted"), &full.unlisted);
    EXPECT_EQ(full.optptr("undefined", true), nullptr);

    PartA a;
    EXPECT_EQ(a.keys(), (t_config_option_keys{"f", "is"}));
    EXPECT_EQ(a.optptr("e", true), nullptr);
    // Defaults come from the definitions; the member without one stays empty.
    EXPECT_EQ(a.f.value, 1.5);
    EXPECT_EQ(full.e.value, clGreen);
    EXPECT_EQ(full.bs.values, (std::vector<unsigned char>{1}));
    EXPECT_TRUE(full.unlisted.value.empty());
    Full empty(0);
    EXPECT_EQ(empty.f.value, 0);
    EXPECT_TRUE(empty.bs.values.empty());
}

TEST(StaticConfig, ApplyFromDynamic)
{
    init_caches();
    TestConfig dyn;
    dyn.set_deserialize_strict("f", "2.5");
    dyn.set_deserialize_strict("e", "blue");
    dyn.set_deserialize_strict("bs", "0,1");
    Full full;
    full.apply(dyn);
    EXPECT_EQ(full.f.value, 2.5);
    EXPECT_EQ(full.e.value, clBlue);
    EXPECT_EQ(full.bs.values, (std::vector<unsigned char>{0, 1}));

    DynamicConfig back(full);
    EXPECT_EQ(back.keys(), full.keys());
    EXPECT_EQ(back.serialize_option("e"), "blue");

    TestConfig wrong;
    wrong.set_key_value("f", new ConfigOptionInt(3));
    EXPECT_THROW(full.apply(wrong), ConfigurationError);
    TestConfig foreign;
    foreign.set_deserialize_strict("i", "4");
    EXPECT_THROW(full.apply(foreign), UnknownOptionException);
    EXPECT_NO_THROW(full.apply(foreign, true));

    full.f.value = 9;
    static_cast<PartA &>(full).reset_to_defaults(); // StaticConfig is a base of each part
    EXPECT_EQ(full.f.value, 1.5);
    Full copy = full;
    copy.f.value = 4;
    EXPECT_EQ(full.f.value, 1.5);
    EXPECT_TRUE(copy.diff(full) == (t_config_option_keys{"f"}));
}
