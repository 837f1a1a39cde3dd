// Static configuration classes: members, caches, default instances.

#include "core/printconfig/PrintConfig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace Lamvex;

namespace {

// Objects in the empty state, reached through the raw constructors.
struct RawGCodeConfig : GCodeConfig
{
    RawGCodeConfig() : GCodeConfig(0) {}
};
struct RawPrintObjectConfig : PrintObjectConfig
{
    RawPrintObjectConfig() : PrintObjectConfig(0) {}
};

template<class C> size_t member_count()
{
    return C::cache().offsets.size();
}

// A member as the class body declares it, with its option class's type code.
struct Member
{
    const char *leaf;
    std::string key;
    OptionTypeCode type;
};

// One small call per member: hundreds of inline temporaries in one function
// take the sanitizer build minutes to compile.
template<class Option> void record_member(std::vector<Member> &members, const char *leaf, const char *key)
{
    members.push_back({leaf, key, Option().type()});
}

#define LAMVEX_TEST_RECORD_MEMBER(TYPE, KEY) record_member<TYPE>(members, leaf, #KEY);

// The members of every leaf class, read from the same lists the classes are declared from.
const std::vector<Member> &leaf_members()
{
    static const std::vector<Member> all = [] {
        std::vector<Member> members;
        const char *leaf = "MachineEnvelopeConfig";
        LAMVEX_MACHINE_ENVELOPE_CONFIG_MEMBERS(LAMVEX_TEST_RECORD_MEMBER)
        leaf = "GCodeConfig";
        LAMVEX_GCODE_CONFIG_MEMBERS(LAMVEX_TEST_RECORD_MEMBER)
        leaf = "PrintConfig";
        LAMVEX_PRINT_CONFIG_MEMBERS(LAMVEX_TEST_RECORD_MEMBER)
        leaf = "PrintObjectConfig";
        LAMVEX_PRINT_OBJECT_CONFIG_MEMBERS(LAMVEX_TEST_RECORD_MEMBER)
        leaf = "PrintRegionConfig";
        LAMVEX_PRINT_REGION_CONFIG_MEMBERS(LAMVEX_TEST_RECORD_MEMBER)
        leaf = "SLAPrinterConfig";
        LAMVEX_SLA_PRINTER_CONFIG_MEMBERS(LAMVEX_TEST_RECORD_MEMBER)
        leaf = "SLAPrintConfig";
        LAMVEX_SLA_PRINT_CONFIG_MEMBERS(LAMVEX_TEST_RECORD_MEMBER)
        leaf = "SLAPrintObjectConfig";
        LAMVEX_SLA_PRINT_OBJECT_CONFIG_MEMBERS(LAMVEX_TEST_RECORD_MEMBER)
        leaf = "SLAMaterialConfig";
        LAMVEX_SLA_MATERIAL_CONFIG_MEMBERS(LAMVEX_TEST_RECORD_MEMBER)
        return members;
    }();
    return all;
}

#undef LAMVEX_TEST_RECORD_MEMBER

// Members without a definition in the table: lookup finds them, key lists
// leave them out, and loaders convert the older keys they stand for.
const std::set<std::string> kMembersWithoutDefinition = {
    "dvk_bed_temperature_gcode", "thumbnail_size",            // GCodeConfig
    "filament_colour_new",       "wipe_tower_per_color_wipe", // PrintConfig
    "ironing_direction",         "wall_infill_order",         // PrintRegionConfig
};

// The sorted keys of a class's members that have a definition.
template<class C> t_config_option_keys defined_member_keys()
{
    t_config_option_keys keys;
    for (const auto &kv : C::cache().offsets)
        if (print_config_def().has(kv.first))
            keys.push_back(kv.first);
    return keys; // the offsets map is already sorted by key
}

} // namespace

TEST(StaticConfigs, MemberCounts)
{
    // The member counts are the fixed layout of the classes (own members of
    // each leaf; the composites hold their leaves' members and none of their
    // own), which code reading the members by offset relies on.
    EXPECT_EQ(member_count<MachineEnvelopeConfig>(), 22u);
    EXPECT_EQ(member_count<GCodeConfig>(), 123u);
    EXPECT_EQ(member_count<PrintConfig>(), 22u + 123u + 169u);
    EXPECT_EQ(member_count<PrintObjectConfig>(), 126u);
    EXPECT_EQ(member_count<PrintRegionConfig>(), 127u);
    EXPECT_EQ(member_count<FullPrintConfig>(), 126u + 127u + 314u);
    EXPECT_EQ(member_count<SLAPrinterConfig>(), 25u);
    EXPECT_EQ(member_count<SLAPrintConfig>(), 1u);
    EXPECT_EQ(member_count<SLAPrintObjectConfig>(), 38u);
    EXPECT_EQ(member_count<SLAMaterialConfig>(), 12u);
    EXPECT_EQ(member_count<SLAFullPrintConfig>(), 25u + 1u + 38u + 12u);
}

TEST(StaticConfigs, EveryMemberHasADefinitionOfItsTypeExceptTheListed)
{
    std::set<std::string> seen_without;
    for (const Member &m : leaf_members()) {
        SCOPED_TRACE(std::string(m.leaf) + "::" + m.key);
        const ConfigOptionDef *def = print_config_def().get(m.key);
        if (kMembersWithoutDefinition.count(m.key) > 0) {
            EXPECT_EQ(def, nullptr);
            seen_without.insert(m.key);
            continue;
        }
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->type, m.type);
        EXPECT_FALSE(def->nullable) << "static members are never nullable";
    }
    EXPECT_EQ(seen_without, kMembersWithoutDefinition) << "the exception list names a key that is no member";
}

TEST(StaticConfigs, KeyListsAreTheMembersWithADefinition)
{
    EXPECT_EQ(MachineEnvelopeConfig::defaults().cached_keys(), defined_member_keys<MachineEnvelopeConfig>());
    EXPECT_EQ(GCodeConfig::defaults().cached_keys(), defined_member_keys<GCodeConfig>());
    EXPECT_EQ(PrintConfig::defaults().cached_keys(), defined_member_keys<PrintConfig>());
    EXPECT_EQ(PrintObjectConfig::defaults().cached_keys(), defined_member_keys<PrintObjectConfig>());
    EXPECT_EQ(PrintRegionConfig::defaults().cached_keys(), defined_member_keys<PrintRegionConfig>());
    EXPECT_EQ(FullPrintConfig::defaults().cached_keys(), defined_member_keys<FullPrintConfig>());
    EXPECT_EQ(SLAPrinterConfig::defaults().cached_keys(), defined_member_keys<SLAPrinterConfig>());
    EXPECT_EQ(SLAPrintConfig::defaults().cached_keys(), defined_member_keys<SLAPrintConfig>());
    EXPECT_EQ(SLAPrintObjectConfig::defaults().cached_keys(), defined_member_keys<SLAPrintObjectConfig>());
    EXPECT_EQ(SLAMaterialConfig::defaults().cached_keys(), defined_member_keys<SLAMaterialConfig>());
    EXPECT_EQ(SLAFullPrintConfig::defaults().cached_keys(), defined_member_keys<SLAFullPrintConfig>());
}

TEST(StaticConfigs, EveryTableKeyHasOneHomeOrIsListed)
{
    // Keys that live only in dynamic configurations (presets, print hosts,
    // profile bookkeeping, per-filament overrides) have no static member.
    const std::set<std::string> dynamic_only = {
        // common
        "dvk_use_printhost",
        "preset_name",
        "preset_names",
        "print_host",
        "print_host_webui",
        "printhost_apikey",
        "printhost_authorization_type",
        "printhost_cafile",
        "printhost_password",
        "printhost_port",
        "printhost_ssl_ignore_revoke",
        "printhost_user",
        // FFF
        "brim_ears",
        "compatible_machine_expression_group",
        "compatible_printers",
        "compatible_printers_condition",
        "compatible_prints",
        "compatible_prints_condition",
        "compatible_process_expression_group",
        "default_bed_type",
        "default_filament_profile",
        "default_print_profile",
        "different_settings_to_system",
        "extruder",
        "filament_ids",
        "filament_settings_id",
        "filament_vendor",
        "first_layer_sequence_choice",
        "host_type",
        "inherits",
        "inherits_group",
        "other_layers_sequence_choice",
        "pellet_flow_coefficient",
        "pellet_modded_printer",
        "print_compatible_printers",
        "print_settings_id",
        "printer_settings_id",
        "printer_variant",
        "thumb0",
        "thumb1",
        "thumbnails_format",
        "tree_support_with_infill",
        "upward_compatible_machine",
        // resin
        "default_sla_material_profile",
        "default_sla_print_profile",
        "material_colour",
        "material_type",
        "material_vendor",
        "sla_material_settings_id",
        "sla_print_settings_id",
    };
    // Keys that both families hold, as separate members.
    const std::set<std::string> both_families = {
        "elefant_foot_compensation", "filename_format",     "layer_height", "printable_area",
        "printable_height",          "slice_closing_radius"};
    const PrintConfigDefinitions &defs = print_config_def();
    const std::set<std::string> filament_overrides = [&defs] {
        std::set<std::string> keys;
        for (const std::string &base : defs.filament_retraction_keys)
            keys.insert("filament_" + base);
        return keys;
    }();

    // Within a family no key is a member of two leaves.
    std::map<std::string, std::vector<std::string>> leaves_of;
    for (const Member &m : leaf_members())
        leaves_of[m.key].push_back(m.leaf);

    for (const auto &[key, def] : defs.options) {
        SCOPED_TRACE(key);
        const bool fff = FullPrintConfig::cache().offsets.count(key) > 0;
        const bool sla = SLAFullPrintConfig::cache().offsets.count(key) > 0;
        if (dynamic_only.count(key) > 0 || filament_overrides.count(key) > 0) {
            EXPECT_FALSE(fff || sla) << "listed as dynamic-only but has a member";
        } else if (both_families.count(key) > 0) {
            EXPECT_TRUE(fff && sla);
            EXPECT_EQ(leaves_of[key].size(), 2u);
        } else {
            EXPECT_NE(fff, sla) << "a home in exactly one family";
            EXPECT_EQ(leaves_of[key].size(), 1u);
            if (def.printer_technology == ptFFF) {
                EXPECT_TRUE(fff);
            }
            if (def.printer_technology == ptSLA) {
                EXPECT_TRUE(sla);
            }
        }
    }
    for (const std::string &key : dynamic_only)
        EXPECT_TRUE(defs.has(key)) << key << " is listed but not an option of the table";
}

TEST(StaticConfigs, KeyListsAreSortedAndLeaveOutMembersWithoutDefinition)
{
    const t_config_option_keys &keys = GCodeConfig::defaults().cached_keys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys[0], "accel_to_decel_enable");
    EXPECT_EQ(keys[1], "accel_to_decel_factor");
    EXPECT_EQ(keys[2], "adaptive_pressure_advance");
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "thumbnail_size"), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "dvk_bed_temperature_gcode"), 0);

    GCodeConfig gcode;
    EXPECT_NE(gcode.optptr("thumbnail_size"), nullptr);
    EXPECT_TRUE(gcode.thumbnail_size.values.empty());
    EXPECT_EQ(gcode.keys(), keys);

    const t_config_option_keys &sla = SLAFullPrintConfig::defaults().cached_keys();
    EXPECT_EQ(std::vector<std::string>(sla.begin(), sla.begin() + 3),
              (std::vector<std::string>{"absolute_correction", "area_fill", "bottle_cost"}));
}

TEST(StaticConfigs, LookupThroughParts)
{
    FullPrintConfig full;
    const ConfigOption *lh = full.optptr("layer_height");
    EXPECT_EQ(lh, static_cast<const ConfigOption *>(&static_cast<PrintObjectConfig &>(full).layer_height));
    EXPECT_EQ(full.optptr("wall_loops"), &static_cast<PrintRegionConfig &>(full).wall_loops);
    EXPECT_EQ(full.optptr("nozzle_diameter"), &static_cast<PrintConfig &>(full).nozzle_diameter);
    EXPECT_EQ(full.optptr("machine_max_speed_x"), &full.machine_max_speed_x);

    // Called through a part, the operations act on the whole object.
    PrintRegionConfig &region = full;
    EXPECT_EQ(region.optptr("layer_height"), lh);
    EXPECT_EQ(&region.cached_keys(), &FullPrintConfig::defaults().cached_keys());
    GCodeConfig &gcode = full;
    EXPECT_EQ(gcode.keys(), FullPrintConfig::defaults().cached_keys());

    PrintConfig print;
    MachineEnvelopeConfig &envelope = print;
    EXPECT_EQ(&envelope.cached_keys(), &PrintConfig::defaults().cached_keys());
    EXPECT_EQ(print.optptr("before_layer_change_gcode"), &print.before_layer_change_gcode);
    EXPECT_EQ(print.optptr("layer_height"), nullptr);

    PrintRegionConfig standalone;
    EXPECT_EQ(standalone.optptr("layer_height", true), nullptr);
    EXPECT_EQ(standalone.keys(), defined_member_keys<PrintRegionConfig>());

    SLAFullPrintConfig sla;
    SLAMaterialConfig &material = sla;
    EXPECT_EQ(material.optptr("display_width"), &sla.display_width);
    EXPECT_EQ(material.keys(), defined_member_keys<SLAFullPrintConfig>());
    EXPECT_EQ(sla.optptr("filename_format"), &static_cast<SLAPrintConfig &>(sla).filename_format);
    EXPECT_EQ(sla.optptr("material_colour"), nullptr);
    SLAPrintConfig print_only;
    EXPECT_EQ(print_only.keys(), std::vector<std::string>{"filename_format"});
    EXPECT_EQ(print_only.optptr("exposure_time"), nullptr);
}

TEST(StaticConfigs, DefaultsComeFromTheDefinitions)
{
    const FullPrintConfig &defaults = FullPrintConfig::defaults();
    for (const std::string &key : defaults.cached_keys()) {
        const ConfigOptionDef *def = print_config_def().get(key);
        ASSERT_NE(def, nullptr) << key;
        const ConfigOption *opt = defaults.optptr(key);
        ASSERT_NE(opt, nullptr) << key;
        EXPECT_EQ(opt->type(), def->type) << key;
        EXPECT_FALSE(opt->nullable()) << key;
        EXPECT_EQ(opt->serialize(), def->default_value->serialize()) << key;
    }
    FullPrintConfig fresh;
    EXPECT_EQ(fresh.z_hop_types.serialize(), "Slope Lift");
    EXPECT_EQ(fresh.sparse_infill_pattern.value, ipCrossHatch);
    EXPECT_EQ(fresh.gap_fill_target.value, gftNowhere);
    EXPECT_EQ(fresh.ensure_vertical_shell_thickness.value, evstAll);
    EXPECT_DOUBLE_EQ(fresh.sparse_infill_density.value, 20);
    EXPECT_EQ(fresh.wall_infill_order.value, wioInnerOuterInfill);
    EXPECT_DOUBLE_EQ(fresh.ironing_direction.value, 0);

    PrintObjectConfig object;
    EXPECT_EQ(object.diff(PrintObjectConfig::defaults()), t_config_option_keys{});
    RawPrintObjectConfig raw;
    EXPECT_DOUBLE_EQ(raw.layer_height.value, 0);
    EXPECT_EQ(raw.brim_type.value, btAutoBrim);
    RawGCodeConfig raw_gcode;
    EXPECT_TRUE(raw_gcode.filament_diameter.values.empty());
    EXPECT_EQ(raw_gcode.z_hop_types.enum_name_map, nullptr);
    const t_config_option_keys keys_before = FullPrintConfig::defaults().cached_keys();
    EXPECT_EQ(init_static_config_caches(), 1); // a second call changes nothing
    EXPECT_EQ(FullPrintConfig::defaults().cached_keys(), keys_before);
}

TEST(StaticConfigs, CopiesShareNothing)
{
    FullPrintConfig a;
    FullPrintConfig b(a);
    b.nozzle_diameter.values = {0.6, 0.8};
    EXPECT_EQ(a.nozzle_diameter.values, std::vector<double>{0.4});
    a = b;
    EXPECT_EQ(a.nozzle_diameter.values, (std::vector<double>{0.6, 0.8}));
}

TEST(StaticConfigs, ApplyingDynamicConfigurations)
{
    DynamicPrintConfig dyn;
    dyn.set_key_value("layer_height", new ConfigOptionFloat(0.12));
    dyn.set_key_value("sparse_infill_pattern",
                      new ConfigOptionEnumGeneric(&ConfigOptionEnum<InfillPattern>::name_map(), ipGyroid));
    FullPrintConfig full;
    full.apply(dyn);
    EXPECT_DOUBLE_EQ(full.layer_height.value, 0.12);
    EXPECT_EQ(full.sparse_infill_pattern.value, ipGyroid);

    DynamicPrintConfig wrong;
    wrong.set_key_value("layer_height", new ConfigOptionInt(1));
    EXPECT_THROW(full.apply(wrong), ConfigurationError);

    DynamicPrintConfig foreign;
    foreign.set_key_value("exposure_time", new ConfigOptionFloat(3));
    EXPECT_THROW(full.apply(foreign), UnknownOptionException);
    EXPECT_NO_THROW(full.apply(foreign, true));
}

TEST(DynamicPrintConfigTest, FromStaticCopyMoveAndDefinitions)
{
    GCodeConfig gcode;
    DynamicPrintConfig dyn(gcode);
    EXPECT_EQ(dyn.keys(), gcode.cached_keys()) << "members without a definition are left out";
    EXPECT_FALSE(dyn.has("thumbnail_size"));
    EXPECT_EQ(dyn.option("z_hop_types")->serialize(), "Slope Lift");
    EXPECT_NE(dyn.option("gcode_flavor"), gcode.optptr("gcode_flavor"));

    DynamicPrintConfig copy(dyn);
    EXPECT_TRUE(copy == dyn);
    copy.option<ConfigOptionFloats>("retraction_length")->values = {5};
    EXPECT_FALSE(copy == dyn);

    DynamicPrintConfig moved(std::move(copy));
    EXPECT_TRUE(copy.empty());
    copy.set_key_value("layer_height", new ConfigOptionFloat(0.3));
    EXPECT_EQ(copy.keys(), std::vector<std::string>{"layer_height"});
    EXPECT_EQ(moved.keys(), gcode.cached_keys());

    // Options are created on demand from the print definitions.
    DynamicPrintConfig empty;
    ConfigOption *opt = empty.optptr("filament_z_hop_types", true);
    ASSERT_NE(opt, nullptr);
    EXPECT_TRUE(opt->nullable());
    EXPECT_EQ(opt->serialize(), "Slope Lift");
    EXPECT_EQ(empty.def(), &print_config_def());
}
