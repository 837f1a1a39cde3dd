#ifndef LAMVEX_TESTS_CONFIG_TESTDEFS_HPP
#define LAMVEX_TESTS_CONFIG_TESTDEFS_HPP

// A small definition table with one option of every kind, shared by the
// configuration tests and fuzz targets.

#include "core/config/Config.hpp"

namespace Lamvex {
namespace ConfigTest {

enum Colour : int { clRed = 0, clGreen = 1, clBlue = 2 };
enum SmallKind : unsigned char { skZero = 0, skOne = 1 };

const EnumNameMap &colour_map();

class TestDefinitions : public ConfigDefinitions
{
public:
    TestDefinitions();
};
const TestDefinitions &test_defs();

class TestConfig : public DynamicConfig
{
public:
    TestConfig() = default;
    const ConfigDefinitions *def() const override { return &test_defs(); }
};

// A store whose legacy hook drops "obsolete_key" and renames "old_name" to "f".
class LegacyConfig : public TestConfig
{
public:
    void translate_legacy_key(std::string &key, std::string & /* value */) const override
    {
        if (key == "obsolete_key")
            key.clear();
        else if (key == "old_name")
            key = "f";
    }
};

// A store whose legacy hook drops every key the table neither defines nor lists
// as an alias, as the print configurations drop the keys of other programs.
class DroppingConfig : public TestConfig
{
public:
    void translate_legacy_key(std::string &key, std::string &value) const override;
};

} // namespace ConfigTest

LAMVEX_DECLARE_ENUM_NAMES(ConfigTest::Colour)
LAMVEX_DECLARE_ENUM_NAMES(ConfigTest::SmallKind)

} // namespace Lamvex

#endif
