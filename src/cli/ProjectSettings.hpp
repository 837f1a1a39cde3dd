#ifndef LAMVEX_CLI_PROJECTSETTINGS_HPP
#define LAMVEX_CLI_PROJECTSETTINGS_HPP

// What the command line reads from the settings stored in a project, and from
// a custom G-code file.

#include "cli/CliRunState.hpp"
#include "core/model/Model.hpp"

#include <nlohmann/json_fwd.hpp>

namespace Lamvex {

// The per-height custom G-code of a plate from a JSON object with "mode"
// ("SingleExtruder", "MultiAsSingle", "MultiExtruder"; else not set) and
// "gcodes" (items with "type", "print_z", "color", "extruder", "extra").
// Throws the JSON library's exceptions on members of the wrong type.
CustomGCodeInfo read_custom_gcode_json(const nlohmann::json &j);

// The preset names, the system presets they stand on and the old bed of a
// project's settings. Missing keys give empty names and a height of 0; an
// "inherits_group" or "different_settings_to_system" shorter than the
// filaments need is padded with empty entries (an empty entry means the
// preset is a system preset itself).
void read_project_settings(const DynamicPrintConfig &config, CliRunState &state);

} // namespace Lamvex

#endif
