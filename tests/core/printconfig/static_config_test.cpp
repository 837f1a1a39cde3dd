// Static configuration classes: members, caches, default instances.

#include "core/printconfig/PrintConfig.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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

} // namespace

TEST(StaticConfigs, MemberAndKeyCounts)
{
    struct Row {
        const char *name;
        size_t      members, keys;
    };
    const std::vector<std::pair<Row, std::pair<size_t, size_t>>> rows = {
        {{"MachineEnvelopeConfig", 22, 22}, {member_count<MachineEnvelopeConfig>(), MachineEnvelopeConfig::defaults().cached_keys().size()}},
        {{"GCodeConfig", 123, 121}, {member_count<GCodeConfig>(), GCodeConfig::defaults().cached_keys().size()}},
        {{"PrintConfig", 314, 310}, {member_count<PrintConfig>(), PrintConfig::defaults().cached_keys().size()}},
        {{"PrintObjectConfig", 126, 126}, {member_count<PrintObjectConfig>(), PrintObjectConfig::defaults().cached_keys().size()}},
        {{"PrintRegionConfig", 127, 125}, {member_count<PrintRegionConfig>(), PrintRegionConfig::defaults().cached_keys().size()}},
        {{"FullPrintConfig", 567, 561}, {member_count<FullPrintConfig>(), FullPrintConfig::defaults().cached_keys().size()}},
        {{"SLAPrinterConfig", 25, 25}, {member_count<SLAPrinterConfig>(), SLAPrinterConfig::defaults().cached_keys().size()}},
        {{"SLAPrintConfig", 1, 1}, {member_count<SLAPrintConfig>(), SLAPrintConfig::defaults().cached_keys().size()}},
        {{"SLAPrintObjectConfig", 38, 38}, {member_count<SLAPrintObjectConfig>(), SLAPrintObjectConfig::defaults().cached_keys().size()}},
        {{"SLAMaterialConfig", 12, 12}, {member_count<SLAMaterialConfig>(), SLAMaterialConfig::defaults().cached_keys().size()}},
        {{"SLAFullPrintConfig", 76, 76}, {member_count<SLAFullPrintConfig>(), SLAFullPrintConfig::defaults().cached_keys().size()}},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(r.second.first, r.first.members) << r.first.name;
        EXPECT_EQ(r.second.second, r.first.keys) << r.first.name;
    }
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
    EXPECT_EQ(gcode.keys().size(), 561u);

    PrintConfig print;
    MachineEnvelopeConfig &envelope = print;
    EXPECT_EQ(envelope.cached_keys().size(), 310u);
    EXPECT_EQ(print.optptr("before_layer_change_gcode"), &print.before_layer_change_gcode);
    EXPECT_EQ(print.optptr("layer_height"), nullptr);

    PrintRegionConfig standalone;
    EXPECT_EQ(standalone.optptr("layer_height", true), nullptr);
    EXPECT_EQ(standalone.keys().size(), 125u);

    SLAFullPrintConfig sla;
    SLAMaterialConfig &material = sla;
    EXPECT_EQ(material.optptr("display_width"), &sla.display_width);
    EXPECT_EQ(material.keys().size(), 76u);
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
    EXPECT_EQ(init_static_config_caches(), 1); // a second call changes nothing
    EXPECT_EQ(FullPrintConfig::defaults().cached_keys().size(), 561u);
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
    dyn.set_key_value("sparse_infill_pattern", new ConfigOptionEnumGeneric(&ConfigOptionEnum<InfillPattern>::name_map(), ipGyroid));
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
    EXPECT_EQ(dyn.keys().size(), 121u);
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
    EXPECT_EQ(moved.keys().size(), 121u);

    // Options are created on demand from the print definitions.
    DynamicPrintConfig empty;
    ConfigOption *opt = empty.optptr("filament_z_hop_types", true);
    ASSERT_NE(opt, nullptr);
    EXPECT_TRUE(opt->nullable());
    EXPECT_EQ(opt->serialize(), "Slope Lift");
    EXPECT_EQ(empty.def(), &print_config_def());
}
