#include "core/config/CustomGCodeVariables.hpp"

namespace Lamvex {

namespace {

void var(ConfigDefinitions &t, const char *key, OptionTypeCode type, const char *label, const std::string &tooltip)
{
    ConfigOptionDef *d = t.add(key, type);
    d->label   = label;
    d->tooltip = tooltip;
}

std::string role_description(const char *first_line)
{
    return std::string(first_line) +
           "\nPossible Values:\n[\"Perimeter\", \"ExternalPerimeter\", \"OverhangPerimeter\", \"InternalInfill\", \"SolidInfill\", "
           "\"TopSolidInfill\", \"BottomSurface\", \"BridgeInfill\", \"GapFill\", \"Ironing\", \"Skirt\", \"Brim\", \"SupportMaterial\", "
           "\"SupportMaterialInterface\", \"SupportTransition\", \"WipeTower\", \"Mixed\"]";
}

const char *xy_point = "The vector has two elements: x and y coordinate of the point. Values in mm.";
const char *xy_size  = "The vector has two elements: x and y dimension of the bounding box. Values in mm.";

} // namespace

CustomGcodeSpecificVariables::CustomGcodeSpecificVariables()
{
    auto &t = *this;
    var(t, "layer_num", coInt, "Layer number", "Index of the current layer. One-based (i.e. first layer is number 1).");
    var(t, "layer_z", coFloat, "Layer Z", "Height of the current layer above the print bed, measured to the top of the layer.");
    var(t, "max_layer_z", coFloat, "Maximal layer Z", "Height of the last layer above the print bed.");
    var(t, "filament_extruder_id", coInt, "Filament extruder ID", "The current extruder ID. The same as current_extruder.");
    var(t, "previous_extruder", coInt, "Previous extruder", "Index of the extruder that is being unloaded. The index is zero based (first extruder has index 0).");
    var(t, "next_extruder", coInt, "Next extruder", "Index of the extruder that is being loaded. The index is zero based (first extruder has index 0).");
    var(t, "relative_e_axis", coBool, "Relative e-axis", "Indicates if relative positioning is being used.");
    var(t, "toolchange_count", coInt, "Toolchange count", "The number of toolchanges throught the print.");
    var(t, "fan_speed", coNone, "", "");
    var(t, "old_retract_length", coFloat, "Old retract length", "The retraction length of the previous filament");
    var(t, "new_retract_length", coFloat, "New retract length", "The retraction lenght of the new filament");
    var(t, "old_retract_length_toolchange", coFloat, "Old retract length toolchange", "The toolchange retraction length of the previous filament");
    var(t, "new_retract_length_toolchange", coFloat, "New retract length toolchange", "The toolchange retraction length of the new filament");
    var(t, "old_filament_temp", coInt, "Old filament temp", "The old filament temp");
    var(t, "new_filament_temp", coInt, "New filament temp", "The new filament temp");
    var(t, "x_after_toolchange", coFloat, "X after toolchange", "The x pos after toolchange");
    var(t, "y_after_toolchange", coFloat, "Y after toolchange", "The y pos after toolchange");
    var(t, "z_after_toolchange", coFloat, "Z after toolchange", "The z pos after toolchange");
    var(t, "first_flush_volume", coFloat, "First flush volume", "The first flush volume");
    var(t, "second_flush_volume", coFloat, "Second flush volume", "The second flush volume");
    var(t, "old_filament_e_feedrate", coInt, "Old filament e feedrate", "The old filament extruder feedrate");
    var(t, "new_filament_e_feedrate", coInt, "New filament e feedrate", "The new filament extruder feedrate");
    var(t, "travel_point_1_x", coFloat, "Travel point 1 x", "The travel point 1 x");
    var(t, "travel_point_1_y", coFloat, "Travel point 1 y", "The travel point 1 y");
    var(t, "travel_point_2_x", coFloat, "Travel point 2 x", "The travel point 2 x");
    var(t, "travel_point_2_y", coFloat, "Travel point 2 y", "The travel point 2 y");
    var(t, "travel_point_3_x", coFloat, "Travel point 3 x", "The travel point 3 x");
    var(t, "travel_point_3_y", coFloat, "Travel point 3 y", "The travel point 3 y");
    var(t, "flush_length_1", coFloat, "Flush Length 1", "The first flush length");
    var(t, "flush_length_2", coFloat, "Flush Length 2", "The second flush length");
    var(t, "flush_length_3", coFloat, "Flush Length 3", "The third flush length");
    var(t, "flush_length_4", coFloat, "Flush Length 4", "The fourth flush length");
    var(t, "next_wipe_x", coFloat, "Next Wipe X", "For Quorvane Brellin, next x after toolchange");
    var(t, "next_wipe_y", coFloat, "Next Wipe Y", "For Quorvane Brellin, next y after toolchange");
    var(t, "extrusion_role", coString, "Extrusion role", role_description("The new extrusion role/type that is going to be used"));
    var(t, "last_extrusion_role", coString, "Last extrusion role", role_description("The previously used extrusion role/type"));
}

ReadOnlyStateVariables::ReadOnlyStateVariables()
{
    var(*this, "zhop", coFloat, "Current Z-hop", "Contains Z-hop present at the beginning of the custom G-code block.");
}

ReadWriteStateVariables::ReadWriteStateVariables()
{
    auto &t = *this;
    var(t, "position", coFloats, "Position",
        "Position of the extruder at the beginning of the custom G-code block. If the custom G-code travels somewhere else, it should "
        "write to this variable so Quorvane Tessaly knows where it travels from when it gets control back.");
    var(t, "e_retracted", coFloats, "Retraction",
        "Retraction state at the beginning of the custom G-code block. If the custom G-code moves the extruder axis, it should write "
        "to this variable so Quorvane Tessaly de-retracts correctly when it gets control back.");
    var(t, "e_restart_extra", coFloats, "Extra de-retraction", "Currently planned extra extruder priming after de-retraction.");
    var(t, "e_position", coFloats, "Absolute E position", "Current position of the extruder axis. Only used with absolute extruder addressing.");
}

SlicingStateVariables::SlicingStateVariables()
{
    auto &t = *this;
    var(t, "current_extruder", coInt, "Current extruder", "Zero-based index of currently used extruder.");
    var(t, "current_object_idx", coInt, "Current object index", "Specific for sequential printing. Zero-based index of currently printed object.");
    var(t, "has_wipe_tower", coBool, "Has wipe tower", "Whether or not wipe tower is being generated in the print.");
    var(t, "initial_extruder", coInt, "Initial extruder", "Zero-based index of the first extruder used in the print. Same as initial_tool.");
    var(t, "initial_tool", coInt, "Initial tool", "Zero-based index of the first extruder used in the print. Same as initial_extruder.");
    var(t, "is_extruder_used", coBools, "Is extruder used?", "Vector of booleans stating whether a given extruder is used in the print.");
    var(t, "has_single_extruder_multi_material_priming", coBool, "Has single extruder MM priming",
        "Are the extra multi-material priming regions used in this print?");
    var(t, "initial_no_support_extruder", coInt, "Initial no support extruder",
        "Zero-based index of the first extruder used for printing without support. Same as initial_no_support_tool.");
    var(t, "in_head_wrap_detect_zone", coBool, "In head wrap detect zone", "Indicates if the first layer overlaps with the head wrap zone.");
}

PrintStatisticsVariables::PrintStatisticsVariables()
{
    auto &t = *this;
    var(t, "extruded_volume", coFloats, "Volume per extruder", "Total filament volume extruded per extruder during the entire print.");
    var(t, "total_toolchanges", coInt, "Total tool changes", "Number of tool changes during the print.");
    var(t, "extruded_volume_total", coFloat, "Total volume", "Total volume of filament used during the entire print.");
    var(t, "extruded_weight", coFloats, "Weight per extruder",
        "Weight per extruder extruded during the entire print. Calculated from filament_density value in Filament Settings.");
    var(t, "extruded_weight_total", coFloat, "Total weight",
        "Total weight of the print. Calculated from filament_density value in Filament Settings.");
    var(t, "total_layer_count", coInt, "Total layer count", "Number of layers in the entire print.");
}

ObjectsInfoVariables::ObjectsInfoVariables()
{
    auto &t = *this;
    var(t, "num_objects", coInt, "Number of objects", "Total number of objects in the print.");
    var(t, "num_instances", coInt, "Number of instances", "Total number of object instances in the print, summed over all objects.");
    var(t, "scale", coStrings, "Scale per object",
        "Contains a string with the information about what scaling was applied to the individual objects. Indexing of the objects "
        "is zero-based (first object has index 0).\nExample: 'x:100% y:50% z:100'.");
    var(t, "input_filename_base", coString, "Input filename without extension", "Source filename of the first object, without extension.");
    var(t, "input_filename", coString, "Full input filename", "Source filename of the first object.");
    var(t, "plate_name", coString, "Plate name", "Name of the plate sliced.");
}

DimensionsVariables::DimensionsVariables()
{
    auto &t = *this;
    var(t, "first_layer_print_convex_hull", coPoints, "First layer convex hull",
        "Vector of points of the first layer convex hull. Each element has the following format:'[x, y]' (x and y are floating-point numbers in mm).");
    var(t, "first_layer_print_min", coFloats, "Bottom-left corner of first layer bounding box", xy_point);
    var(t, "first_layer_print_max", coFloats, "Top-right corner of first layer bounding box", xy_point);
    var(t, "first_layer_print_size", coFloats, "Size of the first layer bounding box", xy_size);
    var(t, "print_bed_min", coFloats, "Bottom-left corner of print bed bounding box", xy_point);
    var(t, "print_bed_max", coFloats, "Top-right corner of print bed bounding box", xy_point);
    var(t, "print_bed_size", coFloats, "Size of the print bed bounding box", xy_size);
    var(t, "first_layer_center_no_wipe_tower", coFloats, "First layer center without wipe tower", xy_point);
    var(t, "first_layer_height", coFloat, "First layer height", "Height of the first layer.");
}

TemperatureVariables::TemperatureVariables()
{
    auto &t = *this;
    var(t, "bed_temperature", coInts, "Bed temperature", "Vector of bed temperatures for each extruder/filament.");
    var(t, "bed_temperature_initial_layer", coInts, "Initial layer bed temperature",
        "Vector of initial layer bed temperatures for each extruder/filament. Provides the same value as first_layer_bed_temperature.");
    var(t, "bed_temperature_initial_layer_single", coInt, "Initial layer bed temperature (max of used filaments)",
        "Initial layer bed temperature for a mixed print. This value is the maximum initial layer bed temperature over all used extruders/filaments.");
    var(t, "chamber_temperature", coInts, "Chamber temperature", "Vector of chamber temperatures for each extruder/filament.");
    var(t, "overall_chamber_temperature", coInt, "Overall chamber temperature",
        "Overall chamber temperature. This value is the maximum chamber temperature of any extruder/filament used.");
    var(t, "first_layer_bed_temperature", coInts, "First layer bed temperature",
        "Vector of first layer bed temperatures for each extruder/filament. Provides the same value as bed_temperature_initial_layer.");
    var(t, "first_layer_temperature", coInts, "First layer temperature", "Vector of first layer temperatures for each extruder/filament.");
}

TimestampVariables::TimestampVariables()
{
    auto &t = *this;
    var(t, "timestamp", coString, "Timestamp", "String containing current time in yyyyMMdd-hhmmss format.");
    var(t, "year", coInt, "Year", "");
    var(t, "month", coInt, "Month", "");
    var(t, "day", coInt, "Day", "");
    var(t, "hour", coInt, "Hour", "");
    var(t, "minute", coInt, "Minute", "");
    var(t, "second", coInt, "Second", "");
}

PresetVariables::PresetVariables()
{
    auto &t = *this;
    var(t, "print_preset", coString, "Print preset name", "Name of the print preset used for slicing.");
    var(t, "filament_preset", coStrings, "Filament preset name",
        "Names of the filament presets used for slicing. The variable is a vector containing one name for each extruder.");
    var(t, "printer_preset", coString, "Printer preset name", "Name of the printer preset used for slicing.");
    var(t, "physical_printer_preset", coString, "Physical printer name", "Name of the physical printer used for slicing.");
    var(t, "num_extruders", coInt, "Number of extruders", "Total number of extruders, regardless of whether they are used in the current print.");
}

const CustomGcodeSpecificVariables &custom_gcode_specific_variables()
{
    static const CustomGcodeSpecificVariables table;
    return table;
}

const std::map<std::string, std::vector<std::string>> &custom_gcode_specific_keys()
{
    static const std::map<std::string, std::vector<std::string>> keys{
        {"before_layer_change_gcode", {"layer_num", "layer_z", "max_layer_z"}},
        {"change_extrusion_role_gcode", {"layer_num", "layer_z", "extrusion_role", "last_extrusion_role"}},
        {"change_filament_gcode",
         {"layer_num", "layer_z", "max_layer_z", "next_extruder", "previous_extruder", "fan_speed", "first_flush_volume",
          "flush_length_1", "flush_length_2", "flush_length_3", "flush_length_4", "new_filament_e_feedrate", "new_filament_temp",
          "new_retract_length", "new_retract_length_toolchange", "old_filament_e_feedrate", "old_filament_temp", "old_retract_length",
          "old_retract_length_toolchange", "relative_e_axis", "second_flush_volume", "toolchange_count", "toolchange_z",
          "travel_point_1_x", "travel_point_1_y", "travel_point_2_x", "travel_point_2_y", "travel_point_3_x", "travel_point_3_y",
          "x_after_toolchange", "y_after_toolchange", "z_after_toolchange", "next_wipe_x", "next_wipe_y"}},
        {"filament_end_gcode", {"layer_num", "layer_z", "max_layer_z", "filament_extruder_id"}},
        {"filament_start_gcode", {"filament_extruder_id"}},
        {"layer_change_gcode", {"layer_num", "layer_z", "max_layer_z"}},
        {"machine_end_gcode", {"layer_num", "layer_z", "max_layer_z", "filament_extruder_id"}},
        {"machine_pause_gcode", {}},
        {"machine_start_gcode", {}},
        {"printing_by_object_gcode", {}},
        {"template_custom_gcode", {}},
        {"timelapse_gcode", {"layer_num", "layer_z", "max_layer_z"}},
    };
    return keys;
}

const std::set<std::string> &cli_gcode_template_keys()
{
    static const std::set<std::string> keys{"before_layer_change_gcode", "change_filament_gcode", "filament_end_gcode",
                                            "filament_start_gcode", "layer_change_gcode", "machine_end_gcode",
                                            "machine_pause_gcode", "machine_start_gcode", "printing_by_object_gcode",
                                            "template_custom_gcode", "time_lapse_gcode"};
    return keys;
}

} // namespace Lamvex
