// Invariants of the whole option table and the rows whose details the rest
// of the system relies on.

#include "core/printconfig/PrintConfig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <sstream>

using namespace Lamvex;

namespace {

const ConfigOptionDef &def_of(const char *key)
{
    const ConfigOptionDef *def = print_config_def().get(key);
    if (def == nullptr)
        throw std::runtime_error(std::string("no definition of ") + key);
    return *def;
}

template<class T> const T &default_of(const char *key)
{
    const ConfigOptionDef &def = def_of(key);
    const T *value = dynamic_cast<const T *>(def.default_value.get());
    if (value == nullptr)
        throw std::runtime_error(std::string("the default of ") + key + " is missing or of another class");
    return *value;
}

size_t count_technology(uint8_t technology)
{
    size_t n = 0;
    for (const auto &kv : print_config_def().options)
        n += kv.second.printer_technology == technology;
    return n;
}

const char *const kFilamentRetractionBases[] = {
    "retraction_length", "z_hop", "z_hop_types", "retract_lift_above", "retract_lift_below", "retract_lift_enforce",
    "retraction_speed", "deretraction_speed", "retract_restart_extra", "retraction_minimum_travel", "wipe_distance",
    "retract_when_changing_layer", "wipe", "retract_before_wipe", "long_retractions_when_cut",
    "retraction_distances_when_cut", "retract_length_toolchange", "retract_restart_extra_toolchange",
};

} // namespace

TEST(OptionTable, EveryDefaultMatchesItsTypeAndNullability)
{
    for (const auto &[key, def] : print_config_def().options) {
        SCOPED_TRACE(key);
        EXPECT_EQ(def.opt_key, key);
        ASSERT_TRUE(def.default_value) << "every option of the table has a default";
        EXPECT_EQ(def.default_value->type(), def.type);
        EXPECT_EQ(def.default_value->nullable(), def.nullable);
        // The option factory agrees with the definition (a default is never
        // something that the stores could not create themselves).
        std::unique_ptr<ConfigOption> empty(def.make_empty_option());
        EXPECT_EQ(empty->type(), def.type);
        EXPECT_EQ(empty->nullable(), def.nullable);
        // The text form of the default reads back into an equal option.
        std::unique_ptr<ConfigOption> copy(def.make_empty_option());
        ASSERT_TRUE(copy->deserialize(def.default_value->serialize())) << def.default_value->serialize();
        EXPECT_TRUE(*copy == *def.default_value) << def.default_value->serialize();
    }
}

TEST(OptionTable, EnumDefaultsAndChoicesAreNamesOfTheirMap)
{
    size_t enums = 0;
    for (const auto &[key, def] : print_config_def().options) {
        if (def.type != coEnum && def.type != coEnums)
            continue;
        SCOPED_TRACE(key);
        ++enums;
        ASSERT_NE(def.enum_name_map, nullptr);
        const std::string text = def.default_value->serialize();
        if (def.type == coEnum) {
            EXPECT_EQ(def.enum_name_map->count(text), 1u) << text;
        } else {
            const auto items = static_cast<const ConfigOptionVectorBase &>(*def.default_value).serialize_items();
            for (const std::string &item : items)
                EXPECT_EQ(def.enum_name_map->count(item), 1u) << item;
        }
        for (const std::string &choice : def.choice_values)
            EXPECT_EQ(def.enum_name_map->count(choice), 1u) << choice;
        EXPECT_TRUE(def.choice_labels.empty() || def.choice_labels.size() == def.choice_values.size());
    }
    EXPECT_NE(enums, 0u) << "the table has enumeration options";
}

TEST(OptionTable, TechnologyStampsFollowTheBuildSteps)
{
    // The table is built common options first, then FFF, then resin, and each
    // step stamps what it added: in ordinal order the stamps form those three
    // runs, and every definition is reachable by its ordinal.
    const PrintConfigDefinitions &defs = print_config_def();
    EXPECT_EQ(count_technology(ptUnassigned), 0u);
    std::map<uint64_t, const ConfigOptionDef *> by_ordinal;
    for (const auto &kv : defs.options) {
        EXPECT_TRUE(by_ordinal.emplace(kv.second.archive_ordinal, &kv.second).second) << kv.first;
        EXPECT_EQ(defs.by_ordinal(kv.second.archive_ordinal), &kv.second) << kv.first;
    }
    const uint8_t step_order[] = {ptAny, ptFFF, ptSLA};
    size_t step = 0;
    for (const auto &kv : by_ordinal) {
        while (step < 3 && kv.second->printer_technology != step_order[step])
            ++step;
        ASSERT_LT(step, 3u) << kv.second->opt_key << " is stamped out of its build step";
    }
    EXPECT_EQ(def_of("printable_area").printer_technology, ptAny);
    EXPECT_EQ(def_of("reduce_crossing_wall").printer_technology, ptFFF);
    EXPECT_EQ(def_of("detect_narrow_internal_solid_infill").printer_technology, ptFFF);
    EXPECT_EQ(def_of("display_width").printer_technology, ptSLA);
}

TEST(OptionTable, KeysAddedTwiceKeepFirstFieldsAndTakeTheSecondStamp)
{
    const ConfigOptionDef &above = def_of("retract_lift_above");
    EXPECT_EQ(above.label, "Only lift Z above");
    EXPECT_EQ(above.side_text, "mm");
    EXPECT_EQ(above.mode, comAdvanced);
    EXPECT_EQ(above.min, 0);
    EXPECT_EQ(static_cast<const ConfigOptionFloats &>(*above.default_value).values, std::vector<double>{0});
    EXPECT_EQ(def_of("retract_lift_below").label, "Only lift Z below");
    EXPECT_GT(above.archive_ordinal, def_of("travel_slope").archive_ordinal);
    EXPECT_LT(def_of("z_hop").archive_ordinal, def_of("retract_lift_enforce").archive_ordinal);

    const ConfigOptionDef &owa = def_of("outer_wall_acceleration");
    EXPECT_EQ(owa.label, "Outer wall");
    EXPECT_EQ(owa.tooltip, "Acceleration of outer wall. Using a lower value can improve quality.");
    EXPECT_GT(owa.archive_ordinal, def_of("top_surface_acceleration").archive_ordinal);

    const ConfigOptionDef &names = def_of("preset_names");
    EXPECT_EQ(names.mode, comAdvanced);
    EXPECT_EQ(names.tooltip, "Names of presets related to the physical printer.");
    EXPECT_EQ(names.label, "Printer preset names");
}

TEST(OptionTable, DefinitionOrderBeginsAndEndsTheFffBlock)
{
    uint64_t first = UINT64_MAX, last = 0;
    for (const auto &kv : print_config_def().options)
        if (kv.second.printer_technology == ptFFF) {
            first = std::min(first, kv.second.archive_ordinal);
            last  = std::max(last, kv.second.archive_ordinal);
        }
    EXPECT_EQ(def_of("reduce_crossing_wall").archive_ordinal, first);
    EXPECT_EQ(def_of("detect_narrow_internal_solid_infill").archive_ordinal, last);
    EXPECT_GT(def_of("infill_anchor_max").archive_ordinal, def_of("infill_anchor").archive_ordinal);
}

TEST(OptionTable, DerivedFilamentOptionsMirrorTheirBase)
{
    for (const char *base_key : kFilamentRetractionBases) {
        SCOPED_TRACE(base_key);
        const ConfigOptionDef &base = def_of(base_key);
        const ConfigOptionDef &der  = def_of(("filament_" + std::string(base_key)).c_str());
        EXPECT_TRUE(der.nullable);
        EXPECT_FALSE(base.nullable);
        EXPECT_EQ(der.type, base.type);
        EXPECT_EQ(der.label, base.label);
        EXPECT_EQ(der.long_label, base.long_label);
        EXPECT_EQ(der.tooltip, base.tooltip);
        EXPECT_EQ(der.side_text, base.side_text);
        EXPECT_EQ(der.enum_name_map, base.enum_name_map);
        EXPECT_EQ(der.choice_values, base.choice_values);
        EXPECT_EQ(der.choice_labels, base.choice_labels);
        EXPECT_EQ(der.min, base.min);
        EXPECT_EQ(der.max, base.max);
        EXPECT_TRUE(der.category.empty());
        EXPECT_TRUE(der.ratio_over.empty());
        EXPECT_TRUE(der.cli.empty());
        EXPECT_EQ(der.default_value->serialize(), base.default_value->serialize());
        EXPECT_EQ(der.printer_technology, ptFFF);
    }
    EXPECT_EQ(def_of("filament_z_hop").mode, comSimple);
    EXPECT_EQ(def_of("filament_z_hop").min, 0);
    EXPECT_EQ(def_of("filament_z_hop").max, 5);
    EXPECT_EQ(def_of("filament_retraction_distances_when_cut").mode, comSimple);
    EXPECT_EQ(def_of("filament_retraction_distances_when_cut").min, 10);
    EXPECT_EQ(def_of("filament_wipe").mode, comAdvanced);
    EXPECT_EQ(def_of("filament_z_hop_types").default_value->serialize(), "Slope Lift");
    EXPECT_EQ(def_of("filament_retract_before_wipe").default_value->serialize(), "100%");
    EXPECT_EQ(def_of("filament_retract_before_wipe").type, coPercents);
}

TEST(OptionTable, RowsOtherPartsRelyOn)
{
    // Limits: an unset limit stays at the integer extreme.
    EXPECT_EQ(def_of("hot_plate_temp_initial_layer").min, INT_MIN);
    EXPECT_EQ(def_of("hot_plate_temp_initial_layer").max, 300);
    EXPECT_EQ(def_of("cool_plate_temp_initial_layer").max, 120);
    EXPECT_EQ(def_of("eng_plate_temp").min, 0);
    EXPECT_EQ(def_of("elefant_foot_compensation_layers").max, INT_MAX);
    EXPECT_EQ(def_of("printable_height").max, 214700);
    EXPECT_EQ(def_of("bridge_density").max, 120);
    EXPECT_EQ(def_of("internal_bridge_density").max, 100);
    EXPECT_EQ(def_of("nozzle_temperature_initial_layer").max, 1500);
    EXPECT_EQ(def_of("standby_temperature_delta").min, -1500);
    EXPECT_EQ(def_of("wipe_tower_extra_rib_length").min, INT_MIN);
    EXPECT_EQ(def_of("bottom_surface_density").min, 10);
    EXPECT_EQ(def_of("mixed_filament_surface_indentation").min, -2);

    // Defaults.
    EXPECT_EQ(default_of<ConfigOption>("curr_bed_type").serialize(), "Cool Plate");
    EXPECT_EQ(default_of<ConfigOption>("cool_plate_temp").serialize(), "35");
    EXPECT_EQ(default_of<ConfigOption>("sparse_infill_pattern").serialize(), "crosshatch");
    EXPECT_EQ(default_of<ConfigOption>("top_surface_pattern").serialize(), "monotonicline");
    EXPECT_EQ(default_of<ConfigOption>("ironing_pattern").getInt(), ipRectilinear);
    EXPECT_EQ(default_of<ConfigOption>("host_type").getInt(), htOctoPrint);
    EXPECT_EQ(default_of<ConfigOption>("wall_generator").serialize(), "arachne");
    EXPECT_EQ(default_of<ConfigOption>("overhang_fan_threshold").serialize(), "95%");
    EXPECT_EQ(default_of<ConfigOptionStrings>("filament_end_gcode").values, std::vector<std::string>{" "});
    EXPECT_EQ(default_of<ConfigOptionStrings>("filament_start_gcode").values, std::vector<std::string>{" "});
    EXPECT_TRUE(default_of<ConfigOptionStrings>("filament_ids").values.empty());
    EXPECT_EQ(default_of<ConfigOptionFloats>("machine_max_jerk_z").values, (std::vector<double>{0.2, 0.4}));
    EXPECT_EQ(default_of<ConfigOptionFloats>("machine_max_acceleration_z").values, (std::vector<double>{500, 200}));
    EXPECT_EQ(def_of("machine_max_acceleration_e").long_label, "Maximum acceleration E");
    EXPECT_EQ(def_of("machine_max_speed_x").tooltip, "Maximum speed of X axis");
    EXPECT_EQ(def_of("machine_max_jerk_e").tooltip, "Maximum jerk of the E axis");
    EXPECT_EQ(default_of<ConfigOptionFloats>("flush_volumes_matrix").values.size(), 16u);
    EXPECT_EQ(default_of<ConfigOptionFloats>("flush_volumes_vector").values.size(), 8u);
    EXPECT_EQ(default_of<ConfigOptionFloats>("wiping_volumes_extruders").values.size(), 10u);
    EXPECT_EQ(default_of<ConfigOptionStrings>("small_area_infill_flow_compensation_model").values.size(), 10u);
    EXPECT_EQ(default_of<ConfigOptionStrings>("small_area_infill_flow_compensation_model").values[1], "\n0.2,0.4444");
    EXPECT_EQ(default_of<ConfigOptionString>("machine_start_gcode").value,
              "G28 ; home all axes\nG1 Z5 F5000 ; lift nozzle\n");
    EXPECT_EQ(default_of<ConfigOptionPoints>("start_end_points").values, (std::vector<Vector2d>{{30, -3}, {54, 245}}));
    EXPECT_EQ(default_of<ConfigOptionPoint>("best_object_pos").value, Vector2d(0.5, 0.5));
    EXPECT_EQ(default_of<ConfigOptionPoints>("printable_area").values.size(), 4u);
    EXPECT_DOUBLE_EQ(default_of<ConfigOptionFloat>("slice_closing_radius").value, 0.049);
    EXPECT_EQ(default_of<ConfigOptionFloatOrPercent>("infill_anchor_max").serialize(), "20");
    EXPECT_EQ(default_of<ConfigOptionFloatOrPercent>("support_threshold_overlap").serialize(), "50%");
    EXPECT_EQ(default_of<ConfigOptionFloatOrPercent>("support_transition_flow_ratio").serialize(), "1");
    EXPECT_EQ(default_of<ConfigOptionFloatOrPercent>("seam_gap").serialize(), "10%");
    EXPECT_EQ(default_of<ConfigOption>("skirt_start_angle").serialize(), "-135");
    EXPECT_EQ(default_of<ConfigOptionInt>("project_schema_version").value, 1);
    EXPECT_EQ(def_of("project_schema_version").min, 1);
    EXPECT_EQ(default_of<ConfigOptionStrings>("filament_type").values, std::vector<std::string>{"PLA"});
    EXPECT_EQ(default_of<ConfigOptionStrings>("filament_colour").values, std::vector<std::string>{"#F2754E"});
    EXPECT_EQ(default_of<ConfigOptionStrings>("filament_vendor").values, std::vector<std::string>{"(Undefined)"});
    EXPECT_EQ(default_of<ConfigOptionFloats>("filament_max_volumetric_speed").values, std::vector<double>{2});
    EXPECT_EQ(default_of<ConfigOptionInts>("filament_tower_interface_print_temp").values, std::vector<int>{-1});
    EXPECT_EQ(def_of("filament_tower_interface_print_temp").min, -1);
    EXPECT_EQ(default_of<ConfigOption>("support_material_interface_fan_speed").serialize(), "-1");
    EXPECT_EQ(def_of("support_material_interface_fan_speed").min, -1);
    EXPECT_EQ(default_of<ConfigOptionString>("thumbnails").value, "48x48/PNG,300x300/PNG");

    // Choices.
    EXPECT_EQ(def_of("bottom_surface_pattern").choice_values, def_of("top_surface_pattern").choice_values);
    EXPECT_EQ(def_of("internal_solid_infill_pattern").choice_labels, def_of("top_surface_pattern").choice_labels);
    EXPECT_EQ(def_of("top_surface_pattern").choice_values.size(), 8u);
    EXPECT_EQ(def_of("sparse_infill_pattern").choice_values.size(), 26u);
    EXPECT_EQ(def_of("gcode_flavor").choice_values.size(), 4u);
    EXPECT_EQ(def_of("gcode_flavor").enum_name_map->size(), 13u);
    EXPECT_EQ(def_of("gcode_flavor").enum_name_map->at("smoothie"), 11);
    const ConfigOptionDef &bottom_layers = def_of("support_interface_bottom_layers");
    ASSERT_EQ(bottom_layers.choice_values.size(), 5u);
    EXPECT_EQ(bottom_layers.choice_values.front(), "-1");
    EXPECT_EQ(bottom_layers.choice_labels.front(), "Same as top");
    EXPECT_EQ(bottom_layers.min, -1);
    EXPECT_EQ(def_of("support_style").enum_name_map->at("organic"), 6);
    EXPECT_EQ(def_of("support_style").choice_values[3], "organic");
    EXPECT_EQ(def_of("curr_bed_type").model_choice_values.size(), 3u);
    EXPECT_EQ(def_of("curr_bed_type").multi_bed_choice_labels[5], "Cool Steel Plate");
    EXPECT_EQ(def_of("extruder").choice_labels.size(), 6u);
    EXPECT_TRUE(def_of("extruder").choice_values.empty());
    const auto &filament_types = def_of("filament_type").choice_values;
    EXPECT_EQ(std::count(filament_types.begin(), filament_types.end(), "PCTG"), 2);
    EXPECT_EQ(def_of("infill_anchor_max").choice_values, def_of("infill_anchor").choice_values);
    EXPECT_NE(def_of("infill_anchor_max").choice_labels[0], def_of("infill_anchor").choice_labels[0]);

    // Editor hints and other fields.
    EXPECT_DOUBLE_EQ(def_of("infill_anchor_max").plain_value_limit, 1000);
    EXPECT_EQ(int(def_of("infill_anchor").editor_kind), 2);
    EXPECT_EQ(int(def_of("extruder").editor_kind), 1);
    EXPECT_EQ(int(def_of("filament_colour").editor_kind), 3);
    EXPECT_EQ(int(def_of("thumbnails").editor_kind), 7);
    EXPECT_DOUBLE_EQ(def_of("tree_support_top_rate").plain_value_limit, 35);
    EXPECT_EQ(def_of("filament_type").editor_flags, "show_value");
    EXPECT_EQ(def_of("post_process").editor_flags, "serialized");
    EXPECT_EQ(def_of("mixed_filament_definitions").editor_flags, "serialized");
    EXPECT_TRUE(def_of("start_end_points").readonly);
    EXPECT_EQ(def_of("inner_wall_speed").aliases, std::vector<std::string>{"perimeter_feed_rate"});
    EXPECT_EQ(def_of("internal_bridge_speed").ratio_over, "bridge_speed");
    EXPECT_EQ(def_of("machine_start_gcode").height, 12);
    EXPECT_TRUE(def_of("machine_start_gcode").multiline && def_of("machine_start_gcode").wide_editor);
    EXPECT_EQ(def_of("cool_plate_temp").long_label, "Bed temperature");
    EXPECT_EQ(def_of("enforce_support_layers").mode, comDevelop);
    EXPECT_TRUE(def_of("enforce_support_layers").label.empty());
    EXPECT_EQ(def_of("enable_support").category, "Support");
    EXPECT_EQ(def_of("support_line_width").category, "Quality");
    EXPECT_EQ(def_of("flush_into_support").category, "Flush options");
}

TEST(OptionTable, CommonOptions)
{
    EXPECT_EQ(default_of<ConfigOptionPoints>("printable_area").values,
              (std::vector<Vector2d>{{0, 0}, {200, 0}, {200, 200}, {0, 200}}));
    EXPECT_EQ(default_of<ConfigOptionPoints>("bed_exclude_area").values, (std::vector<Vector2d>{{0, 0}}));
    EXPECT_DOUBLE_EQ(default_of<ConfigOptionFloat>("layer_height").value, 0.2);
    EXPECT_DOUBLE_EQ(default_of<ConfigOptionFloat>("printable_height").value, 100);
    EXPECT_EQ(default_of<ConfigOptionInt>("elefant_foot_compensation_layers").value, 1);
    EXPECT_EQ(default_of<ConfigOption>("printer_technology").serialize(), "FFF");
    EXPECT_EQ(def_of("printer_technology").choice_values, (std::vector<std::string>{"FFF", "SLA"}));
    EXPECT_TRUE(def_of("printer_technology").choice_labels.empty());
    EXPECT_EQ(def_of("preferred_orientation").min, -360);
    EXPECT_EQ(def_of("preferred_orientation").max, 360);
    EXPECT_EQ(int(def_of("printhost_port").editor_kind), 4);
    EXPECT_EQ(int(def_of("bed_exclude_area").editor_kind), 7);
    EXPECT_EQ(def_of("printhost_authorization_type").choice_labels,
              (std::vector<std::string>{"API key", "HTTP digest"}));
    EXPECT_TRUE(def_of("preset_name").label.empty());
    for (const char *key : {"printer_technology", "printable_area", "layer_height", "print_host", "preset_names"})
        EXPECT_EQ(def_of(key).printer_technology, ptAny) << key;
}

TEST(OptionTable, CommandLineNames)
{
    for (const char *key :
         {"compatible_printers", "compatible_prints", "upward_compatible_machine", "default_filament_profile",
          "default_print_profile", "inherits", "host_type", "filament_flow_step_size", "print_host", "printhost_apikey",
          "dvk_use_printhost", "material_vendor"})
        EXPECT_TRUE(def_of(key).command_line_spellings().empty()) << key;
    EXPECT_EQ(def_of("layer_height").command_line_spellings(), std::vector<std::string>{"layer-height"});
    std::ostringstream help;
    print_config_def().write_command_line_help(help, true);
    EXPECT_NE(help.str().find("--layer-height"), std::string::npos);
    for (const char *absent :
         {"--print-host", "--compatible-printers", "--inherits", "--filament-vendor", "--host-type"})
        EXPECT_EQ(help.str().find(absent), std::string::npos) << absent;
    EXPECT_EQ(def_of("printer_technology").command_line_spellings(), std::vector<std::string>{"printer-technology"});
}

TEST(OptionTable, ResinRows)
{
    size_t labelled = 0;
    for (const auto &kv : print_config_def().options)
        if (kv.second.printer_technology == ptSLA && !kv.second.label.empty())
            ++labelled;
    EXPECT_EQ(labelled, 2u);
    EXPECT_EQ(def_of("display_pixels_x").label, "X");
    EXPECT_EQ(default_of<ConfigOption>("display_orientation").serialize(), "portrait");
    EXPECT_EQ(default_of<ConfigOption>("support_pillar_connection_mode").serialize(), "dynamic");
    EXPECT_EQ(default_of<ConfigOption>("material_print_speed").serialize(), "fast");
    EXPECT_EQ(def_of("display_orientation").choice_labels, (std::vector<std::string>{" ", " "}));
    EXPECT_TRUE(default_of<ConfigOptionBool>("display_mirror_x").value);
    EXPECT_EQ(default_of<ConfigOptionFloats>("relative_correction").values, (std::vector<double>{1, 1}));
    EXPECT_EQ(default_of<ConfigOptionFloats>("material_correction").values, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(def_of("faded_layers").min, 3);
    EXPECT_EQ(def_of("faded_layers").max, 20);
    EXPECT_EQ(def_of("bottle_volume").min, 50);
    EXPECT_EQ(def_of("pad_wall_slope").min, 45);
    EXPECT_EQ(def_of("material_type").choice_values.size(), 5u);
    EXPECT_EQ(def_of("material_colour").default_value->serialize(), "#29B2B2");
}

TEST(OptionTable, ThumbnailPlaceholdersAreSingleStrings)
{
    // Type and default agree, so copies of the default are what the type says.
    for (const char *key : {"thumb0", "thumb1"}) {
        EXPECT_EQ(def_of(key).type, coString);
        EXPECT_EQ(def_of(key).default_value->type(), coString);
        DynamicPrintConfig config;
        ConfigOption *opt = config.optptr(key, true);
        ASSERT_NE(opt, nullptr);
        EXPECT_TRUE(opt->deserialize("iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB"));
        EXPECT_EQ(opt->serialize(), "iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB");
    }
}

TEST(OptionTable, KeyLists)
{
    // The list lengths are the fixed contents of the lists (27, 20, 25 and 18 keys).
    const PrintConfigDefinitions &defs = print_config_def();
    EXPECT_EQ(defs.per_extruder_option_keys.size(), 27u);
    EXPECT_EQ(defs.per_extruder_option_keys.front(), "nozzle_diameter");
    EXPECT_EQ(defs.per_extruder_retract_keys.size(), 20u);
    EXPECT_TRUE(std::is_sorted(defs.per_extruder_retract_keys.begin(), defs.per_extruder_retract_keys.end()));
    EXPECT_FALSE(std::is_sorted(defs.per_extruder_option_keys.begin(), defs.per_extruder_option_keys.end()));
    EXPECT_EQ(defs.per_filament_keys.size(), 25u);
    ASSERT_EQ(defs.filament_retraction_keys.size(), 18u);
    EXPECT_TRUE(std::is_sorted(defs.filament_retraction_keys.begin(), defs.filament_retraction_keys.end()));
    for (const std::string &key : defs.filament_retraction_keys) {
        EXPECT_NE(std::find(defs.per_filament_keys.begin(), defs.per_filament_keys.end(), key),
                  defs.per_filament_keys.end());
        EXPECT_NE(defs.get("filament_" + key), nullptr) << key;
    }
    PrintConfigDefinitions copy_defs; // a second build gives the same lists
    copy_defs.build_filament_key_lists();
    EXPECT_EQ(copy_defs.per_filament_keys, defs.per_filament_keys);
    EXPECT_EQ(copy_defs.filament_retraction_keys, defs.filament_retraction_keys);
    for (const t_config_option_keys *list : {&defs.per_extruder_option_keys, &defs.per_extruder_retract_keys,
                                             &defs.per_filament_keys, &defs.filament_retraction_keys})
        for (const std::string &key : *list) {
            const ConfigOptionDef *def = defs.get(key);
            ASSERT_NE(def, nullptr) << key;
            EXPECT_FALSE(def->is_scalar()) << key << " holds one value per extruder or filament";
        }
    t_config_option_keys derived(std::begin(kFilamentRetractionBases), std::end(kFilamentRetractionBases));
    std::sort(derived.begin(), derived.end());
    EXPECT_EQ(defs.filament_retraction_keys, derived) << "the list names exactly the options with a filament override";
    // A filament overrides every extruder retraction setting except the two
    // that only the extruder's travel uses.
    t_config_option_keys overridable;
    for (const std::string &key : defs.per_extruder_retract_keys)
        if (key != "travel_slope" && key != "z_hop_when_prime")
            overridable.push_back(key);
    EXPECT_EQ(defs.filament_retraction_keys, overridable);
    for (const std::string &key : defs.per_extruder_retract_keys)
        EXPECT_NE(std::find(defs.per_extruder_option_keys.begin(), defs.per_extruder_option_keys.end(), key),
                  defs.per_extruder_option_keys.end())
            << key;
}
