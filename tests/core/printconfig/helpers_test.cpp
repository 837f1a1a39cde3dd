// Print configuration helpers.

#include "core/printconfig/PrintConfig.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

TEST(FlowVariants, KeyListsAndNames)
{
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
    config.set_key_value("z_hop_types", new ConfigOptionEnumsGeneric(&ConfigOptionEnum<ZHopKind>::name_map(), {zhkNormalLift}));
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
    EXPECT_EQ(config.option<ConfigOptionStrings>("filament_colour")->values, (std::vector<std::string>{"#F2754E", "#F2754E"}));
    EXPECT_EQ(config.option<ConfigOptionInts>("filament_flow_step_size")->values.size(), 1u);
}

TEST(CreateFromDefaults, HoldsTheListedFffDefaults)
{
    std::unique_ptr<DynamicPrintConfig> config(DynamicPrintConfig::create_from_defaults({"layer_height", "wall_loops"}));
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
