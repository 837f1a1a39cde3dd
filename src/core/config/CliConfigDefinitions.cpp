#include "core/config/CliConfigDefinitions.hpp"

namespace Lamvex {

namespace {

struct Row
{
    ConfigOptionDef *d;
    Row &label(const char *s) { d->label = s; return *this; }
    Row &tooltip(const char *s) { d->tooltip = s; return *this; }
    Row &hint(const char *s) { d->cli_argument_hint = s; return *this; }
    Row &cli(const char *s) { d->cli = s; return *this; }
    Row &side(const char *s) { d->side_text = s; return *this; }
    Row &min(int v) { d->min = v; return *this; }
    Row &def(ConfigOption *opt) { d->install_default(opt); return *this; }
};

Row add_row(ConfigDefinitions &defs, const char *key, OptionTypeCode type) { return Row{defs.add(key, type)}; }

void add_actions(ConfigDefinitions &t)
{
    add_row(t, "export_3mf", coString).label("Export 3MF").tooltip("Export project as 3MF.").hint("filename.3mf").def(new ConfigOptionString("output.3mf"));
    add_row(t, "export_slicedata", coString).label("Export slicing data").tooltip("Export slicing data to a folder.").hint("slicing_data_directory").def(new ConfigOptionString("cached_data"));
    add_row(t, "load_slicedata", coString).label("Load slicing data").tooltip("Load cached slicing data from directory.").hint("slicing_data_directory").def(new ConfigOptionString("cached_data"));
    add_row(t, "export_stl", coBool).label("Export STL").tooltip("Export the objects as single STL.").def(new ConfigOptionBool(false));
    add_row(t, "export_stls", coString).label("Export multiple STLs").tooltip("Export the objects as multiple STLs to directory.").def(new ConfigOptionString("stl_path"));
    add_row(t, "slice", coInt).label("Slice").tooltip("Slice the plates: 0-all plates, i-plate i, others-invalid").hint("option").cli("slice").def(new ConfigOptionInt(0));
    add_row(t, "help", coBool).label("Help").tooltip("Show command help.").cli("help|h").def(new ConfigOptionBool(false));
    add_row(t, "uptodate", coBool).label("UpToDate").tooltip("Update the configs values of 3mf to latest.").cli("uptodate").def(new ConfigOptionBool(false));
    add_row(t, "load_defaultfila", coBool).label("Load default filaments").tooltip("Load first filament as default for those not loaded.").hint("option").def(new ConfigOptionBool(false));
    add_row(t, "min_save", coBool).label("Minimum save").tooltip("export 3mf with minimum size.").hint("option").def(new ConfigOptionBool(false));
    add_row(t, "mtcpp", coInt).label("mtcpp").tooltip("max triangle count per plate for slicing.").hint("count").cli("mtcpp").def(new ConfigOptionInt(1000000));
    add_row(t, "mstpp", coInt).label("mstpp").tooltip("max slicing time per plate in seconds.").hint("time").cli("mstpp").def(new ConfigOptionInt(300));
    add_row(t, "no_check", coBool).label("No check").tooltip("Do not run any validity checks, such as G-code path conflicts check.").def(new ConfigOptionBool(false));
    add_row(t, "normative_check", coBool).label("Normative check").tooltip("Check the normative items.").hint("option").def(new ConfigOptionBool(true));
    add_row(t, "info", coBool).label("Output Model Info").tooltip("Output the model's information.").def(new ConfigOptionBool(false));
    add_row(t, "export_settings", coString).label("Export Settings").tooltip("Export settings to a file.").hint("settings.json").def(new ConfigOptionString("output.json"));
    add_row(t, "pipe", coString).label("Send progress to pipe").tooltip("Send progress to pipe.").hint("pipename").def(new ConfigOptionString(""));
}

void add_transforms(ConfigDefinitions &t)
{
    add_row(t, "arrange", coInt).label("Arrange Options").tooltip("Arrange options: 0-disable, 1-enable, others-auto").hint("option").def(new ConfigOptionInt(0));
    add_row(t, "repetitions", coInt).label("Repetition count").tooltip("Repetition count of the whole model.").hint("count").def(new ConfigOptionInt(1));
    add_row(t, "ensure_on_bed", coBool).label("Ensure on bed").tooltip("Lift the object above the bed when it is partially below. Disabled by default.").def(new ConfigOptionBool(false));
    add_row(t, "assemble", coBool).label("Assemble").tooltip("Arrange the supplied models in a plate and merge them in a single model in order to perform actions once.").def(new ConfigOptionBool(false));
    add_row(t, "convert_unit", coBool).label("Convert Unit").tooltip("Convert the units of model.").def(new ConfigOptionBool(false));
    add_row(t, "orient", coInt).label("Orient Options").tooltip("Orient options: 0-disable, 1-enable, others-auto").def(new ConfigOptionInt(0));
    add_row(t, "rotate", coFloat).label("Rotate").tooltip("Rotation angle around the Z axis in degrees.").side("°").def(new ConfigOptionFloat(0));
    add_row(t, "rotate_x", coFloat).label("Rotate around X").tooltip("Rotation angle around the X axis in degrees.").side("°").def(new ConfigOptionFloat(0));
    add_row(t, "rotate_y", coFloat).label("Rotate around Y").tooltip("Rotation angle around the Y axis in degrees.").side("°").def(new ConfigOptionFloat(0));
    add_row(t, "scale", coFloat).label("Scale").tooltip("Scale the model by a float factor.").hint("factor").def(new ConfigOptionFloat(1));
}

void add_misc(ConfigDefinitions &t)
{
    add_row(t, "load_settings", coStrings).label("Load General Settings").tooltip("Load process/machine settings from the specified file.").hint("\"setting1.json;setting2.json\"").def(new ConfigOptionStrings());
    add_row(t, "load_filaments", coStrings).label("Load Filament Settings").tooltip("Load filament settings from the specified file list.").hint("\"filament1.json;filament2.json;...\"").def(new ConfigOptionStrings());
    add_row(t, "skip_objects", coInts).label("Skip Objects").tooltip("Skip some objects in this print.").hint("\"3,5,10,77\"").def(new ConfigOptionInts());
    add_row(t, "clone_objects", coInts).label("Clone Objects").tooltip("Clone objects in the load list.").hint("\"1,3,1,10\"").def(new ConfigOptionInts());
    add_row(t, "uptodate_settings", coStrings).label("Load uptodate process/machine settings when using uptodate").tooltip("Load uptodate process/machine settings from the specified file when using uptodate.").hint("\"setting1.json;setting2.json\"").def(new ConfigOptionStrings());
    add_row(t, "uptodate_filaments", coStrings).label("Load uptodate filament settings when using uptodate").tooltip("Load uptodate filament settings from the specified file when using uptodate.").hint("\"filament1.json;filament2.json;...\"").def(new ConfigOptionStrings());
    add_row(t, "downward_check", coBool).label("Downward machines check").tooltip("If enabled, check whether current machine downward compatible with the machines in the list.").def(new ConfigOptionBool(false));
    add_row(t, "downward_settings", coStrings).label("downward machines settings").tooltip("The machine settings list needs to do downward checking.").hint("\"machine1.json;machine2.json;...\"").def(new ConfigOptionStrings());
    add_row(t, "load_assemble_list", coString).label("Load assemble list").tooltip("Load assemble object list from config file.").hint("assemble_list.json").def(new ConfigOptionString(""));
    add_row(t, "datadir", coString).label("Data directory").tooltip("Load and store settings at the given directory. This is useful for maintaining different profiles or including configurations from a network storage.");
    add_row(t, "outputdir", coString).label("Output directory").tooltip("Output directory for the exported files.").hint("dir").def(new ConfigOptionString(""));
    add_row(t, "debug", coInt).label("Debug level").tooltip("Sets debug logging level. 0:fatal, 1:error, 2:warning, 3:info, 4:debug, 5:trace\n").hint("level").min(0).def(new ConfigOptionInt(1));
    add_row(t, "enable_timelapse", coBool).label("Enable timelapse for print").tooltip("If enabled, this slicing will be considered using timelapse.").def(new ConfigOptionBool(false));
    add_row(t, "load_custom_gcodes", coString).label("Load custom G-code").tooltip("Load custom G-code from json.").hint("custom_gcode_toolchange.json").def(new ConfigOptionString(""));
    add_row(t, "load_filament_ids", coInts).label("Load filament IDs").tooltip("Load filament IDs for each object.").hint("\"1,2,3,1\"").def(new ConfigOptionInts());
    add_row(t, "allow_multicolor_oneplate", coBool).label("Allow multiple colors on one plate").tooltip("If enabled, Arrange will allow multiple colors on one plate.").def(new ConfigOptionBool(true));
    add_row(t, "allow_rotations", coBool).label("Allow rotation when arranging").tooltip("If enabled, Arrange will allow rotation when placing objects.").def(new ConfigOptionBool(true));
    add_row(t, "avoid_extrusion_cali_region", coBool).label("Avoid extrusion calibrate region when arranging").tooltip("If enabled, Arrange will avoid extrusion calibrate region when placing objects.").def(new ConfigOptionBool(false));
    add_row(t, "skip_useless_pick", coBool)
        .label("Skip useless pick thumbnails")
        .tooltip("Do not render the pick thumbnails of plates that do not need them.")
        .hint("option")
        .def(new ConfigOptionBool(false));
    add_row(t, "skip_modified_gcodes", coBool).label("Skip modified G-code in 3mf").tooltip("Skip the modified G-code in 3mf from Printer or filament Presets.").hint("option").def(new ConfigOptionBool(false));
    add_row(t, "vostrel_name", coString).label("Vostrel name").tooltip("Vostrel name to generate this 3mf.").hint("name").def(new ConfigOptionString(""));
    add_row(t, "vostrel_version", coString).label("Vostrel version").tooltip("Vostrel version to generate this 3mf.").hint("version").def(new ConfigOptionString(""));
    add_row(t, "metadata_name", coStrings).label("metadata name list").tooltip("metadata name list added into 3mf.").hint("\"name1;name2;...\"").def(new ConfigOptionStrings());
    add_row(t, "metadata_value", coStrings).label("metadata value list").tooltip("metadata value list added into 3mf.").hint("\"value1;value2;...\"").def(new ConfigOptionStrings());
    add_row(t, "allow_newer_file", coBool).label("Allow 3mf with newer version to be sliced").tooltip("Allow 3mf with newer version to be sliced.").hint("option").def(new ConfigOptionBool(false));
}

} // namespace

CLIConfigDefinitions::CLIConfigDefinitions(CLIDefinitionSet set)
{
    switch (set) {
    case CLIDefinitionSet::Actions: add_actions(*this); break;
    case CLIDefinitionSet::Transforms: add_transforms(*this); break;
    case CLIDefinitionSet::Misc: add_misc(*this); break;
    }
}

void build_print_and_cli_definitions(ConfigDefinitions &out, const ConfigDefinitions &print_defs,
                                     const ConfigDefinitions &actions, const ConfigDefinitions &transforms,
                                     const ConfigDefinitions &misc)
{
    for (const ConfigDefinitions *src : {&print_defs, &actions, &transforms, &misc})
        for (const auto &kvp : src->options)
            if (out.options.find(kvp.first) == out.options.end())
                out.options.emplace(kvp.first, kvp.second);
    for (const auto &kvp : out.options)
        out.by_archive_ordinal[kvp.second.archive_ordinal] = &kvp.second;
}

} // namespace Lamvex
