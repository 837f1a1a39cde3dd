#ifndef LAMVEX_CLI_CLIRUNSTATE_HPP
#define LAMVEX_CLI_CLIRUNSTATE_HPP

// The state that the phases of a headless command-line run hand to each
// other. Created when the headless road begins, gone when the run returns.

#include "core/model/Model.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Lamvex {

// Printer technology of a run or a settings file: 0 FFF, 1 SLA, 2 not known yet.
enum : uint8_t { TechnologyFFF = 0, TechnologySLA = 1, TechnologyUnknown = 2 };

struct SlicedPlateInfo
{
    int plate_id = 0;
    uint64_t sliced_time = 0;
    uint64_t sliced_time_with_cache = 0;
    uint64_t triangle_count = 0;
    std::string warning_message;
};

struct SlicedInfo
{
    std::vector<SlicedPlateInfo> sliced_plates;
    uint64_t preparation_seconds = 0;
    uint64_t export_seconds = 0;
    std::vector<std::string> upward_machines;
    std::vector<std::string> downward_machines;
};

struct DefaultFilament
{
    std::string file;
    DynamicPrintConfig config;
    std::string name;
    std::string filament_id;
    std::string inherits;
};

struct CliRunState
{
    // Command line and switches.
    std::string outputdir;
    std::vector<std::string> load_settings, load_filaments, uptodate_settings, uptodate_filaments, downward_settings;
    std::vector<int> skip_objects;
    bool has_skip_objects = false;
    bool downward_check = false;
    uint8_t printer_technology = TechnologyUnknown;
    time_t start_time = 0;
    std::vector<std::string> metadata_name, metadata_value;
    int plate_to_slice = 0;
    bool normative_check = true;
    bool uptodate = false;
    bool use_first_fila_as_default = false;
    bool min_save = false;
    bool enable_timelapse = false;
    bool allow_rotations = true;
    bool skip_modified_gcodes = false;
    bool skip_useless_pick = false;
    bool allow_newer_file = false;
    bool avoid_extrusion_cali_region = false;
    bool allow_multicolor_oneplate = true;
    std::string pipe_name, vostrel_name, vostrel_version, custom_gcode_file, assemble_list_file;
    std::map<uint64_t, bool> skip_object_map;
    std::vector<int> loaded_filament_ids, clone_objects;
    std::set<int> used_filament_ids;

    // Input files.
    bool is_first_file = true;
    int input_file_index = 0;
    bool is_dvk_3mf = false;
    bool need_arrange = true;
    std::string current_printer_name, current_process_name, current_printer_model;
    std::vector<std::string> current_filaments_name;
    std::vector<std::string> inherits_group;
    std::string current_printer_system_name, current_process_system_name;
    std::vector<std::string> current_filaments_system_name;
    int filament_count = 0;
    std::vector<std::string> upward_compatible_printers, current_print_compatible_printers, current_different_settings;

    // Settings files.
    std::string new_printer_name, new_printer_system_name;
    bool new_printer_is_system = false;
    std::string printer_model, printer_model_id;
    DynamicPrintConfig load_machine_config;
    std::string new_process_name, new_process_system_name;
    bool new_process_is_system = false;
    std::vector<std::string> new_print_compatible_printers;
    std::string new_process_different_settings;
    DynamicPrintConfig load_process_config;
    int load_filament_count = 0;
    int current_index = 0;
    std::vector<DynamicPrintConfig> load_filaments_config;
    std::vector<std::string> load_filaments_name, load_filaments_id, load_filaments_inherit;
    std::vector<int> load_filaments_index;
    std::set<std::string> loaded_filament_names;
    bool disable_wipe_tower_after_mapping = false;
    DefaultFilament default_filament;
    bool process_compatible = false;
    bool printer_switched = false;
    bool new_printer_upward_compatible = false;

    // Plates and transforms.
    double printable_height = 0.;
    int duplicate_count = 0;
    int plate_count = 1;
    // Some object was turned by the orientation.
    bool objects_moved = false;
    // Settings of the plate to slice (from an assemble list), over the run's.
    DynamicPrintConfig plate_config;

    // Actions and slicing.
    bool export_3mf = false;
    std::string export_3mf_file;
    bool load_slicedata = false, export_slicedata = false;
    std::string load_slicedata_dir, export_slicedata_dir, export_stls_dir;
    bool no_check = false;
    int32_t max_triangle_count = 0;
    int32_t max_slicing_time = 0;
    int32_t sliced_plate = -1;
    std::vector<int32_t> plate_printable_counts;
    std::vector<std::vector<uint64_t>> plate_skipped_ids;
    std::vector<uint64_t> plate_triangle_counts;
    bool pre_check = false;
    bool slicing_finished = false;
    bool slice_on_copy = false;
    int plate_index = 0;
    time_t plate_start_time = 0;
    int64_t time_using_cache = 0;

    SlicedInfo sliced_info;
    // Plate number (1-based) handed to the failure exit; 0 for failures of the whole run.
    int failed_plate = 0;
};

} // namespace Lamvex

#endif
