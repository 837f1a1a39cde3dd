#ifndef LAMVEX_CORE_UTILS_UTILS_HPP
#define LAMVEX_CORE_UTILS_UTILS_HPP

// Process-wide folder settings, product texts, file-type tests, whole-file
// reading and writing, and process identity.

#include <cstdint>
#include <string>
#include <system_error>

namespace boost { namespace filesystem { class directory_entry; } }

namespace Lamvex {

// Directory settings: set during start-up, read-only afterwards.
void set_data_dir(const std::string &dir);   // creates the one folder when missing
const std::string &data_dir();
void set_resources_dir(const std::string &dir);
const std::string &resources_dir();
void set_images_dir(const std::string &dir);
const std::string &images_dir();
void set_localization_dir(const std::string &dir);
const std::string &localization_dir();
void set_system_shapes_dir(const std::string &dir);
const std::string &system_shapes_dir();
void set_custom_gcodes_dir(const std::string &dir);
const std::string &custom_gcodes_dir();
void set_temporary_dir(const std::string &dir);
const std::string &temporary_dir();

// data_dir() joined with "shapes".
std::string user_shapes_dir();
bool is_shapes_dir(const std::string &dir);
// The name itself when it exists, else images_dir() joined with the name.
std::string image_file_path(const std::string &file_name);
// Path of a debug output file below data_dir()/SVG/; creates the folders.
// Names that do not fit 2047 bytes throw InvalidArgument.
std::string debug_output_path(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The product texts written into generated files.
const char *app_name_and_version();          // "Quorvane Tessaly 2.4.1"
const char *gcode_viewer_name_and_version(); // "Quorvane_Tessaly G-code Viewer 2.4.1"

bool is_gcode_file(const std::string &name);
bool is_json_file(const std::string &name);
// A regular file that is not hidden (a name starting with '.').
bool is_plain_file(const boost::filesystem::directory_entry &entry);

// Raw bytes, written through a temporary file renamed into place and read
// only from a regular file; failures raise std::ios_base::failure.
void save_string_to_file(const std::string &path, const std::string &text);
void load_string_from_file(const std::string &path, std::string &text);

uint32_t current_process_id();
// "/" followed by the executable's file name of the process (0: this one);
// "" when the process cannot be queried.
std::string process_image_name(uint32_t pid = 0);

// Windows error codes as portable conditions (kept for data that carries
// such codes, e.g. logs from the other platform).
std::error_code map_windows_error(uint32_t code);

} // namespace Lamvex

#endif
