#include "TestDefs.hpp"

#include "core/config/ConfigCereal.hpp"

#include <cereal/archives/binary.hpp>
#include <gtest/gtest.h>

#include <sstream>

CEREAL_FORCE_DYNAMIC_INIT(lamvex_config_options)
LAMVEX_REGISTER_ENUM_OPTION_FOR_CEREAL(Lamvex::ConfigTest::Colour)
LAMVEX_REGISTER_ENUM_OPTION_FOR_CEREAL(Lamvex::ConfigTest::SmallKind)

using namespace Lamvex;
using namespace Lamvex::ConfigTest;

// Owning pointers to options of every kind pass through a binary archive
// with their class and value.
TEST(ConfigCereal, PolymorphicOptionsRoundTrip)
{
    TestConfig cfg;
    for (const auto &kvp : test_defs().options)
        if (kvp.second.default_value)
            cfg.optptr(kvp.first, true);
    cfg.set_deserialize_strict("s", ConfigOptionString("a\"b\\;ü").serialize());
    cfg.set_deserialize_strict("fsn", "nil,1e-07");

    std::vector<std::unique_ptr<ConfigOption>> opts;
    for (const auto &kvp : cfg.options)
        opts.emplace_back(kvp.second->clone());
    opts.emplace_back(new ConfigOptionEnum<Colour>(clBlue));
    opts.emplace_back(new ConfigOptionEnum<SmallKind>(skOne));
    std::stringstream ss;
    {
        cereal::BinaryOutputArchive ar(ss);
        ar(opts);
    }
    std::vector<std::unique_ptr<ConfigOption>> back;
    {
        cereal::BinaryInputArchive ar(ss);
        ar(back);
    }
    ASSERT_EQ(back.size(), opts.size());
    for (size_t i = 0; i < opts.size(); ++i) {
        EXPECT_EQ(typeid(*back[i]), typeid(*opts[i]));
        EXPECT_EQ(back[i]->nullable(), opts[i]->nullable());
        EXPECT_TRUE(back[i]->hash() == opts[i]->hash());
    }
}
