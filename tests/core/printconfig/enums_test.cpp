// Enumeration names and the enumeration option classes.

#include "core/printconfig/PrintConfig.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace Lamvex;

TEST(EnumNames, EveryNamesListIsTheInverseOfItsMap)
{
    // The set of enumerations is fixed: forty with a typed option class and
    // four used only as items of enumeration lists.
    EXPECT_EQ(all_enum_infos().size(), 44u);
    std::set<std::string> type_names;
    for (const EnumInfo &info : all_enum_infos()) {
        SCOPED_TRACE(info.type_name);
        EXPECT_TRUE(type_names.insert(info.type_name).second) << "registered twice";
        const EnumNameMap   &map  = *info.map();
        const EnumNamesList &list = *info.list();
        ASSERT_EQ(list.size(), map.size());
        for (size_t v = 0; v < list.size(); ++v) {
            EXPECT_FALSE(list[v].empty());
            EXPECT_EQ(map.at(list[v]), int(v));
        }
    }
    EXPECT_EQ(ConfigOptionEnum<PrinterTechnology>::names_list(), (EnumNamesList{"FFF", "SLA"}));
}

TEST(EnumNames, DefinitionsBindTheRegisteredMaps)
{
    // A definition must point at the one map of its enumeration (never a copy):
    // typed options and generic lists compare and convert through that pointer.
    std::map<const EnumNameMap *, std::string> registered;
    for (const EnumInfo &info : all_enum_infos())
        registered.emplace(info.map(), info.type_name);
    std::set<std::string> bound;
    for (const auto &[key, def] : print_config_def().options) {
        if (def.enum_name_map == nullptr)
            continue;
        const auto it = registered.find(def.enum_name_map);
        ASSERT_NE(it, registered.end()) << key << " binds a map that is not a registered enumeration";
        bound.insert(it->second);
    }
    // Every enumeration is read by some option, except the wall/infill order,
    // which only a static member without a definition holds (older files).
    std::set<std::string> unbound;
    for (const auto &kv : registered)
        if (bound.count(kv.second) == 0)
            unbound.insert(kv.second);
    EXPECT_EQ(unbound, std::set<std::string>{"WallInfillOrder"});
}

TEST(EnumNames, NamesAreExactKeys)
{
    const EnumNameMap &beds = ConfigOptionEnum<BedType>::name_map();
    EXPECT_EQ(beds.at("Cool Plate"), btPC);
    for (const char *bad : {"cool plate", " Cool Plate", "Cool Plate ", "1"})
        EXPECT_EQ(beds.count(bad), 0u) << bad;
    EXPECT_EQ(ConfigOptionEnum<InfillPattern>::name_map().at("zigzag"), ipZigZag);
    EXPECT_EQ(ipZigZag, 4);
    EXPECT_EQ(ConfigOptionEnum<InfillPattern>::name_map().count("zig-zag"), 0u);
    EXPECT_EQ(ConfigOptionEnum<TimelapseType>::name_map().count("2"), 0u);
    EXPECT_EQ(ConfigOptionEnum<WallInfillOrder>::name_map().at("inner-outer-inner wall/infill"), 4);
    EXPECT_EQ(ConfigOptionEnum<LiftEnforceSurfaces>::name_map().at("Top and Bottom"), 3);
    EXPECT_EQ(ConfigOptionEnum<SupportType>::name_map().at("normal(manual)"), stNormal);
    EXPECT_EQ(ConfigOptionEnum<GCodeFlavor>::names_list()[12], "no-extrusion");
    EXPECT_EQ(sizeof(GCodeFlavor), 1u);
    EXPECT_EQ(sizeof(PrinterTechnology), 1u);
    EXPECT_EQ(names_by_value({}), EnumNamesList{""});
    EXPECT_EQ(names_by_value({{"b", 2}}), (EnumNamesList{"", "", "b"}));
}

TEST(EnumNames, NozzleTablesAgreeWithTheNameMap)
{
    const EnumNameMap &map = ConfigOptionEnum<NozzleType>::name_map();
    EXPECT_EQ(nozzle_type_names().size(), map.size());
    EXPECT_EQ(nozzle_types_by_name().size(), map.size());
    for (const auto &kv : map) {
        EXPECT_EQ(nozzle_type_name(NozzleType(kv.second)), kv.first);
        EXPECT_EQ(nozzle_type_from_name(kv.first), kv.second);
    }
    // The option offers every material under its stored name.
    const ConfigOptionDef &def = *print_config_def().get("nozzle_type");
    EXPECT_EQ(def.enum_name_map, &map);
    EXPECT_EQ(def.choice_values, (std::vector<std::string>{"undefine", "hardened_steel", "stainless_steel", "brass"}));
    EXPECT_EQ(def.choice_labels.front(), "Undefine");

    EXPECT_EQ(nozzle_type_from_name("brass"), ntBrass);
    for (const char *unknown : {"Brass", "", "brass "})
        EXPECT_EQ(nozzle_type_from_name(unknown), ntUndefine) << unknown;
    EXPECT_EQ(nozzle_type_name(NozzleType(4)), "");
    EXPECT_EQ(nozzle_type_name(ntUndefine), "undefine");
}

TEST(EnumOptions, TypeCodeTextAndAssignment)
{
    ConfigOptionEnum<PrinterTechnology> tech;
    ConfigOptionEnumGeneric generic(&ConfigOptionEnum<PrinterTechnology>::name_map(), 1);
    tech.set(&generic);
    EXPECT_EQ(tech.value, ptSLA);
    EXPECT_EQ(tech.serialize(), "SLA");
    EXPECT_EQ(tech.type(), coEnum);

    ConfigOptionEnum<GCodeThumbnailsFormat> format;
    ConfigOptionInt number(2);
    try {
        format.set(&number);
        FAIL() << "an int is not an enumeration";
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "ConfigOptionEnum<T>: Assigning an incompatible type");
    }
    EXPECT_EQ(format.value, gtfPNG);

    ConfigOptionEnum<PrintHostType> host;
    host.setInt(13);
    EXPECT_EQ(host.serialize(), "elegoolink");

    ConfigOptionEnum<GCodeFlavor> flavor;
    EXPECT_TRUE(flavor.deserialize("klipper"));
    EXPECT_EQ(flavor.serialize(), "klipper");
    EXPECT_FALSE(flavor.deserialize("Klipper"));
    EXPECT_EQ(flavor.value, gcfKlipper);
}

TEST(EnumOptions, NullableGenericList)
{
    const EnumNameMap &lifts = ConfigOptionEnum<ZHopKind>::name_map();
    ConfigOptionEnumsGenericNullable list(&lifts, {zhkSlopeLift, ConfigOptionEnumsGenericNullable::nil_value()});
    EXPECT_EQ(list.type(), coEnums);
    EXPECT_TRUE(list.nullable());
    EXPECT_EQ(list.serialize(), "Slope Lift,nil");
    EXPECT_EQ(list.serialize_items().size(), 2u);

    ConfigOptionEnumsGenericNullable empty(&lifts);
    EXPECT_EQ(empty.serialize(), "");
    EXPECT_TRUE(empty.serialize_items().empty());

    ConfigOptionInts ints({1});
    try {
        empty.set(&ints);
        FAIL() << "ints are not enumerations";
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "ConfigOptionEnumGeneric: Assigning an incompatible type");
    }
}
