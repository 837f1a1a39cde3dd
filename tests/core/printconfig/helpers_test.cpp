// Print configuration helpers.

#include "core/printconfig/PrintConfig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Lamvex;

TEST(FlowVariants, KeyListsAndNames)
{
    // The lengths are the fixed contents of the lists: 46 process keys, 19 filament keys.
    EXPECT_EQ(process_flow_variant_keys().size(), 46u);
    EXPECT_TRUE(printer_flow_variant_keys().empty());
    EXPECT_EQ(filament_flow_variant_keys().size(), 19u);
    EXPECT_TRUE(is_process_flow_variant_key("travel_speed"));
    EXPECT_FALSE(is_process_flow_variant_key("travel_speed_z"));
    EXPECT_FALSE(is_process_flow_variant_key("Travel_speed"));
    EXPECT_FALSE(is_printer_flow_variant_key("nozzle_diameter"));
    EXPECT_TRUE(is_filament_flow_variant_key("filament_z_hop_types"));
    EXPECT_EQ(flow_type_name(1), "high_flow");
    EXPECT_EQ(flow_type_name(0), "standard");
    EXPECT_EQ(flow_type_name(2), "standard");
    EXPECT_EQ(flow_type_name(-1), "standard");
    // Every listed key is a list option of the table.
    for (const auto *list : {&process_flow_variant_keys(), &filament_flow_variant_keys()})
        for (const std::string &key : *list) {
            const ConfigOptionDef *def = print_config_def().get(key);
            ASSERT_NE(def, nullptr) << key;
            EXPECT_FALSE(def->is_scalar()) << key;
        }
}

TEST(ResizeOptions, ExtruderLists)
{
    DynamicPrintConfig config;
    config.set_key_value("nozzle_diameter", new ConfigOptionFloats({0.6}));
    config.set_key_value("retraction_length", new ConfigOptionFloats());
    config.set_key_value("default_filament_profile", new ConfigOptionStrings({"a"}));
    config.set_key_value("z_hop_types",
                         new ConfigOptionEnumsGeneric(&ConfigOptionEnum<ZHopKind>::name_map(), {zhkNormalLift}));
    config.resize_extruder_options(3);
    EXPECT_EQ(config.option<ConfigOptionFloats>("nozzle_diameter")->values, (std::vector<double>{0.6, 0.6, 0.6}));
    EXPECT_EQ(config.option<ConfigOptionFloats>("retraction_length")->values, (std::vector<double>{0.8, 0.8, 0.8}));
    EXPECT_EQ(config.option<ConfigOptionStrings>("default_filament_profile")->values.size(), 1u);
    EXPECT_EQ(config.option("z_hop_types")->serialize(), "Normal Lift,Normal Lift,Normal Lift");
    EXPECT_FALSE(config.has("wipe"));
    config.option<ConfigOptionFloats>("nozzle_diameter")->values = {0.2, 0.4, 0.6};
    config.resize_extruder_options(1);
    EXPECT_EQ(config.option<ConfigOptionFloats>("nozzle_diameter")->values, std::vector<double>{0.2});
}

TEST(ResizeOptions, FilamentListsSkipFlowVariants)
{
    DynamicPrintConfig config;
    config.set_key_value("filament_diameter", new ConfigOptionFloats({2.85}));
    config.set_key_value("filament_colour", new ConfigOptionStrings());
    config.set_key_value("filament_flow_step_size", new ConfigOptionInts({1}));
    config.resize_filament_options(2);
    EXPECT_EQ(config.option<ConfigOptionFloats>("filament_diameter")->values, (std::vector<double>{2.85, 2.85}));
    EXPECT_EQ(config.option<ConfigOptionStrings>("filament_colour")->values,
              (std::vector<std::string>{"#F2754E", "#F2754E"}));
    EXPECT_EQ(config.option<ConfigOptionInts>("filament_flow_step_size")->values.size(), 1u);
}

TEST(CreateFromDefaults, HoldsTheListedFffDefaults)
{
    std::unique_ptr<DynamicPrintConfig> config(
        DynamicPrintConfig::create_from_defaults({"layer_height", "wall_loops"}));
    EXPECT_EQ(config->keys(), (std::vector<std::string>{"layer_height", "wall_loops"}));
    EXPECT_DOUBLE_EQ(config->option<ConfigOptionFloat>("layer_height")->value, 0.2);
    EXPECT_THROW(DynamicPrintConfig::create_from_defaults({"exposure_time"}), UnknownOptionException);
    EXPECT_THROW(DynamicPrintConfig::create_from_defaults({"no_such_key"}), UnknownOptionException);
}

TEST(PrinterQueries, Hx7NotesCustomMarkAndSpacing)
{
    EXPECT_TRUE(is_hx7_printer("x PRINTER_MODEL_HX7 y PRINTER_VENDOR_MELDOR3D"));
    EXPECT_FALSE(is_hx7_printer("PRINTER_MODEL_HX7"));
    EXPECT_FALSE(is_hx7_printer(""));
    PrintConfig print;
    print.printer_notes.value = "PRINTER_VENDOR_MELDOR3D\nPRINTER_MODEL_HX7";
    EXPECT_TRUE(is_hx7_printer(print));
    DynamicPrintConfig dyn;
    EXPECT_FALSE(is_hx7_printer(dyn));
    dyn.set_key_value("printer_notes", new ConfigOptionString("PRINTER_VENDOR_MELDOR3D PRINTER_MODEL_HX7"));
    EXPECT_TRUE(is_hx7_printer(dyn));

    for (const auto &[items, expected] : std::vector<std::pair<std::vector<std::string>, bool>>{
             {{"1"}, true}, {{"1", "0"}, true}, {{"0"}, false}, {{"11"}, false}, {{}, false}}) {
        DynamicPrintConfig c;
        c.set_key_value("is_custom_defined", new ConfigOptionStrings(items));
        EXPECT_EQ(c.has_custom_defined_mark(), expected);
    }
    DynamicPrintConfig other_kind;
    other_kind.set_key_value("is_custom_defined", new ConfigOptionString("1"));
    EXPECT_FALSE(other_kind.has_custom_defined_mark());
    EXPECT_FALSE(DynamicPrintConfig().has_custom_defined_mark());

    auto spacing = [](const char *sequence, double radius) {
        DynamicPrintConfig c;
        c.set_deserialize_strict("print_sequence", sequence);
        c.set_key_value("extruder_clearance_radius", new ConfigOptionFloat(radius));
        return min_object_spacing(c);
    };
    EXPECT_EQ(spacing("by layer", 40), 6);
    EXPECT_EQ(spacing("by object", 40), 40);
    EXPECT_EQ(spacing("by object", 5), 6);
    DynamicPrintConfig sla;
    sla.set_deserialize_strict("printer_technology", "SLA");
    EXPECT_EQ(min_object_spacing(sla), 6);
    DynamicPrintConfig partial;
    partial.set_key_value("extruder_clearance_radius", new ConfigOptionFloat(40));
    EXPECT_EQ(min_object_spacing(partial), 0);
    EXPECT_EQ(min_object_spacing(FullPrintConfig::defaults()), 6);
}

TEST(ScaledPoints, TruncateTowardZero)
{
    const double saved = SCALE_UNIT_MM();
    set_SCALE_UNIT_MM(0.000001);
    Points p = to_scaled_points({{1.5, -0.0000015}});
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].x, 1500000);
    EXPECT_EQ(p[0].y, -1);
    set_SCALE_UNIT_MM(0.00001);
    p = to_scaled_points({{1.5, -0.000015}});
    EXPECT_EQ(p[0].x, 150000);
    EXPECT_EQ(p[0].y, -1);
    set_SCALE_UNIT_MM(saved);
    EXPECT_TRUE(to_scaled_points({}).empty());
}

namespace {

ConfigOptionEnumsGeneric *volume_types(std::initializer_list<const char *> names)
{
    auto *opt = new ConfigOptionEnumsGeneric(&ConfigOptionEnum<FlowType>::name_map());
    for (const char *n : names)
        opt->values.push_back(flow_type_from_name(n));
    return opt;
}

} // namespace

TEST(FlowVariants, NamesKindsAndPositions)
{
    EXPECT_EQ(flow_type_from_name("high_flow"), ftHighFlow);
    EXPECT_EQ(flow_type_from_name("standard"), ftStandard);
    EXPECT_EQ(flow_type_from_name("turbo"), ftStandard);
    EXPECT_EQ(flow_type_name(5), "standard");
    EXPECT_EQ(flow_support_option_key(fviFilament), "filament_flow_support");
    EXPECT_EQ(flow_support_option_key(fviProcess), "process_flow_support");
    EXPECT_EQ(flow_support_option_key(fviPrinter), "printer_flow_support");
    EXPECT_EQ(flow_support_option_key(9), "printer_flow_support");
    const ConfigOptionStrings list({"", "standard", "high_flow", "high_flow"});
    EXPECT_EQ(position_in_list(list, ""), 0u);
    EXPECT_EQ(position_in_list(list, "high_flow"), 2u);
    EXPECT_EQ(position_in_list(list, "absent"), 0u);
}

TEST(FlowVariants, FilamentIndexFollowsStepSizes)
{
    DynamicPrintConfig config;
    // Without step sizes the index is the filament's.
    EXPECT_EQ(config.get_flow_variant_index(fviFilament, 3), 3u);
    config.set_key_value("filament_flow_step_size", new ConfigOptionInts({2, 1, 2}));
    // Without volume types or flow support: the block's start.
    EXPECT_EQ(config.get_flow_variant_index(fviFilament, 2), 3u);
    config.set_key_value("filament_volume_type", volume_types({"high_flow", "standard", "high_flow"}));
    EXPECT_EQ(config.get_flow_variant_index(fviFilament, 2), 3u);
    config.set_key_value("filament_flow_support",
                         new ConfigOptionStrings({"standard", "high_flow", "standard", "standard", "high_flow"}));
    EXPECT_EQ(config.get_flow_variant_index(fviFilament, 0), 1u);
    EXPECT_EQ(config.get_flow_variant_index(fviFilament, 1), 2u);
    EXPECT_EQ(config.get_flow_variant_index(fviFilament, 2), 4u);
    // Filament 0's block lacks "high_flow": its start.
    config.set_key_value("filament_flow_support",
                         new ConfigOptionStrings({"standard", "standard", "standard", "standard", "high_flow"}));
    EXPECT_EQ(config.get_flow_variant_index(fviFilament, 0), 0u);
    // Zero and negative steps count as one; beyond the list each filament has width 1
    // and uses "standard" (value 0) past the end of the volume types.
    config.set_key_value("filament_flow_step_size", new ConfigOptionInts({0, -3, 2}));
    config.set_key_value("filament_flow_support", new ConfigOptionStrings({"standard", "standard", "standard",
                                                                           "high_flow", "standard", "standard"}));
    EXPECT_EQ(config.get_flow_variant_index(fviFilament, 2), 3u);
    EXPECT_EQ(config.get_flow_variant_index(fviFilament, 3), 4u);
    EXPECT_EQ(config.get_flow_variant_index(fviFilament, 4), 5u);
    // Options of the wrong type count as absent.
    config.set_key_value("filament_flow_step_size", new ConfigOptionFloats({2}));
    EXPECT_EQ(config.get_flow_variant_index(fviFilament, 1), 1u);
    // Huge steps and indices neither overflow nor loop for long.
    config.set_key_value("filament_flow_step_size", new ConfigOptionInts({2147483647, 2147483647, 2147483647}));
    EXPECT_EQ(config.get_flow_variant_index(fviFilament, 2), 4294967294u);
    EXPECT_EQ(config.get_flow_variant_index(fviFilament, 4000000000u), 4294967295u);
}

TEST(FlowVariants, ProcessAndPrinterIndexByFlowName)
{
    DynamicPrintConfig config;
    config.set_key_value("process_flow_support", new ConfigOptionStrings({"standard", "high_flow"}));
    EXPECT_EQ(config.get_flow_variant_index(fviProcess, 1), 0u); // no volume types
    config.set_key_value("filament_volume_type", volume_types({"standard", "high_flow"}));
    EXPECT_EQ(config.get_flow_variant_index(fviProcess, 1), 1u);
    EXPECT_EQ(config.get_flow_variant_index(fviProcess, 0), 0u);
    EXPECT_EQ(config.get_flow_variant_index(fviProcess, 9), 0u); // past the end: standard
    EXPECT_EQ(config.get_flow_variant_index(fviPrinter, 1), 0u); // no printer flow support
    config.set_key_value("printer_flow_support", new ConfigOptionStrings({"high_flow", "standard"}));
    EXPECT_EQ(config.get_flow_variant_index(fviPrinter, 1), 0u);
    EXPECT_EQ(config.get_flow_variant_index(fviPrinter, 0), 1u);
    config.set_key_value("process_flow_support", new ConfigOptionStrings({"standard"}));
    EXPECT_EQ(config.get_flow_variant_index(fviProcess, 1), 0u);
    EXPECT_EQ(config.get_flow_variant_index(7, 1), 0u);
    // The typed lookup of an enumeration list returns it only as one.
    EXPECT_NE(config.option<ConfigOptionEnumsGeneric>("filament_volume_type"), nullptr);
    EXPECT_EQ(config.option<ConfigOptionEnumsGeneric>("process_flow_support"), nullptr);
}

TEST(BedHelpers, OutlineFromPrintableAreaOrCenter)
{
    ASSERT_EQ(SCALE_UNIT_MM(), 0.000001);
    DynamicPrintConfig config;
    EXPECT_TRUE(bed_shape_from_config(config).empty());
    config.set_key_value("center", new ConfigOptionPoint(Vector2d(100, 50)));
    EXPECT_EQ(bed_shape_from_config(config), (Points{Point(100000000, 50000000)}));
    config.set_key_value("printable_area", new ConfigOptionPoints({{0, 0}, {200, 0}, {200, 200}, {0, 200}}));
    const Points square{Point(0, 0), Point(200000000, 0), Point(200000000, 200000000), Point(0, 200000000)};
    EXPECT_EQ(bed_shape_from_config(config), square);
    PrintConfig print;
    EXPECT_EQ(bed_shape_from_config(print), square); // the default bed
    SLAPrinterConfig sla;
    sla.printable_area.values = {{0.0000017, -0.0000017}};
    EXPECT_EQ(bed_shape_from_config(sla), (Points{Point(1, -1)}));
    // Values no coordinate can hold are refused, not converted.
    config.set_key_value("printable_area", new ConfigOptionPoints({{1e300, 0}}));
    EXPECT_THROW(bed_shape_from_config(config), ConfigurationError);
    config.set_key_value("printable_area", new ConfigOptionPoints({{std::nan(""), 0}}));
    EXPECT_THROW(bed_shape_from_config(config), ConfigurationError);
}

TEST(BedHelpers, ExcludedAreaIsRoundedAndCounterClockwise)
{
    PrintConfig print;
    // The default single point gives one polygon of one point.
    Polygons excluded = bed_exclude_polygons(print);
    ASSERT_EQ(excluded.size(), 1u);
    EXPECT_EQ(excluded[0].points, (Points{Point(0, 0)}));
    print.bed_exclude_area.values = {{0.0000017, -0.0000017}};
    EXPECT_EQ(bed_exclude_polygons(print)[0].points, (Points{Point(2, -2)}));
    print.bed_exclude_area.values = {{0, 0}, {0, 10}, {10, 10}, {10, 0}}; // clockwise
    EXPECT_EQ(bed_exclude_polygons(print)[0].points,
              (Points{Point(10000000, 0), Point(10000000, 10000000), Point(0, 10000000), Point(0, 0)}));
}

TEST(BedHelpers, BedWithoutExclusions)
{
    PrintConfig print; // 200 x 200 bed
    const Polygon bed(bed_shape_from_config(print));
    // A one-point exclusion removes nothing; the clipper may start the ring elsewhere.
    auto sorted = [](Points pts) {
        std::sort(pts.begin(), pts.end());
        return pts;
    };
    const Polygon unchanged = bed_polygon_without_exclusions(print);
    EXPECT_EQ(sorted(unchanged.points), sorted(bed.points));
    EXPECT_GT(points_signed_area(unchanged.points), 0);
    print.bed_exclude_area.values = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    const Polygon l_shape = bed_polygon_without_exclusions(print);
    EXPECT_EQ(l_shape.points.size(), 6u);
    EXPECT_NEAR(std::abs(points_signed_area(l_shape.points)), (200. * 200. - 20. * 20.) * 1e12, 1e6);
    print.bed_exclude_area.values = {{-10, -10}, {300, -10}, {300, 300}, {-10, 300}};
    EXPECT_EQ(bed_polygon_without_exclusions(print).points, bed.points);
}

TEST(FilamentLabels, SupportMaterialsAndPlainTypes)
{
    struct Case
    {
        std::vector<std::string> ids;
        std::vector<std::string> types;
        std::vector<bool>        support;
        int                      index;
        const char              *result;
        const char              *label;
    };
    const Case cases[] = {
        {{"GFA00", "RMW41"}, {"PLA", "PLA"}, {false, true}, 1, "PA-S", "Sup.PA"},
        {{"GFA00", "RMW40"}, {"PA", "PA"}, {false, true}, 1, "PLA-S", "Sup.PLA"},
        {{"GFA00", "GFA01"}, {"PLA", "PLA"}, {false, true}, 1, "PLA-S", "Sup.PLA"},
        {{"GFA00", "GFA01"}, {"PLA", "PA"}, {false, true}, 1, "PA-S", "Sup.PA"},
        {{"GFA00", "GFA01"}, {"PLA", "PETG"}, {false, true}, 1, "PETG", "PETG"},
        {{"GFA00", "RMW41"}, {"PLA", "PLA"}, {false, false}, 1, "PLA", "PLA"},
        {{"RMW41"}, {"ABS"}, {true}, 5, "PA-S", "Sup.PA"},   // past the end: entry 0
        {{"RMW41"}, {"ABS"}, {true}, -1, "PA-S", "Sup.PA"},  // negative: entry 0
        {{}, {"PLA"}, {true}, 0, "PLA-S", "Sup.PLA"},        // empty id list: by type
        {{"RMW40"}, {"PETG"}, {}, 0, "PETG", "PETG"},        // empty support list: not support
    };
    for (const Case &c : cases) {
        DynamicPrintConfig config;
        config.set_key_value("filament_ids", new ConfigOptionStrings(c.ids));
        config.set_key_value("filament_type", new ConfigOptionStrings(c.types));
        auto *support = new ConfigOptionBools();
        for (bool b : c.support)
            support->values.push_back(b);
        config.set_key_value("filament_is_support", support);
        std::string label = "untouched";
        EXPECT_EQ(get_filament_display_type(config, label, c.index), c.result) << c.types.back();
        EXPECT_EQ(label, c.label) << c.types.back();
    }
    for (auto *types : {static_cast<ConfigOptionStrings *>(nullptr), new ConfigOptionStrings()}) {
        DynamicPrintConfig config;
        config.set_key_value("filament_is_support", new ConfigOptionBools({true}));
        if (types != nullptr)
            config.set_key_value("filament_type", types);
        std::string label = "untouched";
        EXPECT_EQ(get_filament_display_type(config, label, 0), "");
        EXPECT_EQ(label, "untouched");
    }
    // Static configurations answer too.
    std::string label;
    EXPECT_EQ(get_filament_display_type(FullPrintConfig::defaults(), label, 0), "PLA");
}

TEST(SkirtHelpers, SkirtOrDraftShield)
{
    auto make = [](int height, int loops, const char *shield, double distance) {
        DynamicPrintConfig c;
        c.set_key_value("skirt_height", new ConfigOptionInt(height));
        c.set_key_value("skirt_loops", new ConfigOptionInt(loops));
        c.set_deserialize_strict("draft_shield", shield);
        c.set_key_value("skirt_distance", new ConfigOptionFloat(distance));
        return c;
    };
    EXPECT_TRUE(has_skirt_or_draft_shield(make(1, 2, "disabled", 3)));
    EXPECT_FLOAT_EQ(effective_skirt_distance(make(1, 2, "disabled", 3.5)), 3.5f);
    EXPECT_FALSE(has_skirt_or_draft_shield(make(1, 0, "disabled", 3)));
    EXPECT_EQ(effective_skirt_distance(make(1, 0, "disabled", 3)), 0.f);
    EXPECT_FALSE(has_skirt_or_draft_shield(make(0, 3, "disabled", 3)));
    EXPECT_TRUE(has_skirt_or_draft_shield(make(1, 0, "enabled", 3)));
    EXPECT_FLOAT_EQ(effective_skirt_distance(make(1, 0, "enabled", 3)), 3.f);
    // A skirt without a distance option keeps no distance.
    DynamicPrintConfig no_distance = make(1, 1, "disabled", 0);
    no_distance.erase("skirt_distance");
    EXPECT_EQ(effective_skirt_distance(no_distance), 0.f);
    EXPECT_FALSE(has_skirt_or_draft_shield(DynamicPrintConfig()));
    // Static configurations: the defaults have a one-loop skirt at 2 mm.
    EXPECT_TRUE(has_skirt_or_draft_shield(FullPrintConfig::defaults()));
    EXPECT_FLOAT_EQ(effective_skirt_distance(FullPrintConfig::defaults()), 2.f);
}

TEST(Definitions, IsEnumValue)
{
    const ConfigOptionDef *def = print_config_def().get("draft_shield");
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->is_enum_value("enabled"));
    EXPECT_FALSE(def->is_enum_value("Enabled"));
    EXPECT_FALSE(def->is_enum_value(""));
    EXPECT_FALSE(ConfigOptionDef().is_enum_value(""));
}

TEST(FullDefaults, EveryFffOptionAtItsDefault)
{
    const DynamicPrintConfig config = DynamicPrintConfig::from_full_defaults();
    EXPECT_EQ(config.keys(), FullPrintConfig::defaults().cached_keys());
    EXPECT_TRUE(config.equals(FullPrintConfig::defaults()));
    EXPECT_FALSE(config.has("thumbnail_size"));
}
