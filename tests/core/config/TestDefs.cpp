#include "TestDefs.hpp"

namespace Lamvex {

template<> const EnumNameMap &ConfigOptionEnum<ConfigTest::Colour>::name_map()
{
    static const EnumNameMap m{{"red", 0}, {"green", 1}, {"blue", 2}};
    return m;
}
template<> const EnumNamesList &ConfigOptionEnum<ConfigTest::Colour>::names_list()
{
    static const EnumNamesList l{"red", "green", "blue"};
    return l;
}
template<> const EnumNameMap &ConfigOptionEnum<ConfigTest::SmallKind>::name_map()
{
    static const EnumNameMap m{{"zero", 0}, {"one", 1}};
    return m;
}
template<> const EnumNamesList &ConfigOptionEnum<ConfigTest::SmallKind>::names_list()
{
    static const EnumNamesList l{"zero", "one"};
    return l;
}

namespace ConfigTest {

const EnumNameMap &colour_map() { return ConfigOptionEnum<Colour>::name_map(); }

TestDefinitions::TestDefinitions()
{
    ConfigOptionDef *d;
    d = add("f", coFloat);        d->label = "Float"; d->install_default(new ConfigOptionFloat(1.5));
    d = add("i", coInt);          d->install_default(new ConfigOptionInt(3));
    d = add("s", coString);       d->install_default(new ConfigOptionString(""));
    d = add("p", coPercent);      d->install_default(new ConfigOptionPercent(15));
    d = add("fp", coFloatOrPercent); d->install_default(new ConfigOptionFloatOrPercent(0.4, false));
    d = add("pt", coPoint);       d->install_default(new ConfigOptionPoint(Vector2d(1, 2)));
    d = add("pt3", coPoint3);     d->install_default(new ConfigOptionPoint3(Vector3d(1, 2, 3)));
    d = add("b", coBool);         d->install_default(new ConfigOptionBool(false));
    d = add("e", coEnum);
    d->enum_name_map = &colour_map();
    d->install_default(new ConfigOptionEnum<Colour>(clGreen));
    d = add("fs", coFloats);      d->install_default(new ConfigOptionFloats{0.4});
    d = add_nullable("fsn", coFloats);
    d->install_default(new ConfigOptionFloatsNullable{ConfigOptionFloatsNullable::nil_value()});
    d = add("is", coInts);        d->install_default(new ConfigOptionInts{1});
    d = add_nullable("isn", coInts);
    d->install_default(new ConfigOptionIntsNullable{ConfigOptionIntsNullable::nil_value()});
    d = add("ss", coStrings);     d->install_default(new ConfigOptionStrings{});
    d = add("ps", coPercents);    d->install_default(new ConfigOptionPercents{100});
    d = add_nullable("psn", coPercents);
    d->install_default(new ConfigOptionPercentsNullable{ConfigOptionPercentsNullable::nil_value()});
    d = add("fps", coFloatsOrPercents); d->install_default(new ConfigOptionFloatsOrPercents{FloatOrPercent(1, false)});
    d = add_nullable("fpsn", coFloatsOrPercents);
    d->install_default(new ConfigOptionFloatsOrPercentsNullable{ConfigOptionFloatsOrPercentsNullable::nil_value()});
    d = add("pts", coPoints);
    d->install_default(new ConfigOptionPoints{Vector2d(0, 0), Vector2d(200, 0), Vector2d(200, 200), Vector2d(0, 200)});
    d = add("bs", coBools);       d->install_default(new ConfigOptionBools{true});
    d = add_nullable("bsn", coBools);
    d->install_default(
        new ConfigOptionBoolsNullable(std::vector<unsigned char>{ConfigOptionBoolsNullable::nil_value()}));
    d = add("es", coEnums);
    d->enum_name_map = &colour_map();
    d->install_default(new ConfigOptionEnumsGeneric(&colour_map(), {0}));
    d = add_nullable("esn", coEnums);
    d->enum_name_map = &colour_map();
    d->install_default(new ConfigOptionEnumsGenericNullable(&colour_map(), {std::numeric_limits<int>::max()}));

    // Percentage chains.
    d = add("nozzle_diameter", coFloats); d->install_default(new ConfigOptionFloats{0.4});
    d = add("line_width", coFloatOrPercent);
    d->ratio_over = "nozzle_diameter";
    d->install_default(new ConfigOptionFloatOrPercent(100, true));
    d = add("outer_line_width", coFloatOrPercent);
    d->ratio_over = "nozzle_diameter";
    d->install_default(new ConfigOptionFloatOrPercent(0, false));
    d = add("cyc_a", coPercent); d->ratio_over = "cyc_b"; d->install_default(new ConfigOptionPercent(50));
    d = add("cyc_b", coPercent); d->ratio_over = "cyc_a"; d->install_default(new ConfigOptionPercent(50));

    // Aliases and shortcuts.
    d = add("new_key", coInt); d->aliases = {"old_key"}; d->install_default(new ConfigOptionInt(0));
    d = add("both", coInt); d->shortcut = {"i", "new_key"};
    d = add("both_bad", coInt); d->shortcut = {"i", "b"};

    // Credentials and host settings that never leave the process.
    d = add("printhost_password", coString); d->install_default(new ConfigOptionString("secret"));
    d = add("print_host", coString); d->install_default(new ConfigOptionString("192.168.0.1"));
    d = add("printhost_apikey", coString); d->install_default(new ConfigOptionString("key"));
}

const TestDefinitions &test_defs()
{
    static const TestDefinitions defs;
    return defs;
}

void DroppingConfig::translate_legacy_key(std::string &key, std::string & /* value */) const
{
    const ConfigDefinitions &defs = test_defs();
    if (defs.has(key))
        return;
    for (const auto &kvp : defs.options)
        for (const std::string &alias : kvp.second.aliases)
            if (alias == key)
                return;
    key.clear();
}

} // namespace ConfigTest
} // namespace Lamvex
