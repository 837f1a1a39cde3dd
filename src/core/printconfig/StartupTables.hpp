#ifndef LAMVEX_CORE_PRINTCONFIG_STARTUPTABLES_HPP
#define LAMVEX_CORE_PRINTCONFIG_STARTUPTABLES_HPP

// Small constant tables of the program, built on first use and read-only
// afterwards (safe to read from any thread). Read by the object list menus,
// the macro parser's error report, time reading, the start-up module check,
// the model file loader and calibration.

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace Lamvex {

// Bundles of option keys offered together by the object list's settings menu.
const std::map<std::string, std::vector<std::string>> &frequent_settings_bundles();

// Grammar rule name of the macro language -> the sentence shown for a syntax error there.
const std::map<std::string, std::string> &syntax_error_texts();
// The continuation of a syntax-error report for the expected item `name`:
// ": rest" for "*rest", ". <message>" for a rule with a row, else ". Expecting tag <name>".
std::string syntax_error_continuation(const std::string &name);

// Time format -> scan pattern reading a text written in that format.
const std::map<std::string, std::string> &time_scan_formats();

// File names of modules reported when found loaded into the process.
const std::vector<std::wstring> &injected_module_names();

// Case-insensitive full-match patterns of model file names.
const std::regex &project_or_amf_file_pattern();
const std::regex &project_file_pattern();
const std::regex &amf_file_pattern();

// Calibration working folder ("calib" in the system's temporary folder) and its files.
const std::string &calib_folder();
const std::string &calib_gcode_path();
const std::string &calib_project_path();
const std::string &calib_config_project_path();

// Bed-plate codes of calibration jobs, indexed by the bed type value.
const std::vector<std::string> &calib_bed_type_codes();

} // namespace Lamvex

#endif
