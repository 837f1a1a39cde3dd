#ifndef LAMVEX_CORE_CONFIG_CUSTOMGCODEVARIABLES_HPP
#define LAMVEX_CORE_CONFIG_CUSTOMGCODEVARIABLES_HPP

// The variables offered to custom G-code templates beyond the configuration
// options: those only some templates receive, and nine groups of variables
// the G-code generator provides to every template. Each definition carries
// only key, type, label and description.

#include "core/config/Config.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Lamvex {

class CustomGcodeSpecificVariables : public ConfigDefinitions { public: CustomGcodeSpecificVariables(); };
class ReadOnlyStateVariables : public ConfigDefinitions { public: ReadOnlyStateVariables(); };
class ReadWriteStateVariables : public ConfigDefinitions { public: ReadWriteStateVariables(); };
class SlicingStateVariables : public ConfigDefinitions { public: SlicingStateVariables(); };
class PrintStatisticsVariables : public ConfigDefinitions { public: PrintStatisticsVariables(); };
class ObjectsInfoVariables : public ConfigDefinitions { public: ObjectsInfoVariables(); };
class DimensionsVariables : public ConfigDefinitions { public: DimensionsVariables(); };
class TemperatureVariables : public ConfigDefinitions { public: TemperatureVariables(); };
class TimestampVariables : public ConfigDefinitions { public: TimestampVariables(); };
class PresetVariables : public ConfigDefinitions { public: PresetVariables(); };

// The one table of template-specific variables (built on first use; the
// program's start-up touches it after the command-line tables).
const CustomGcodeSpecificVariables &custom_gcode_specific_variables();
// Template key -> keys of the template-specific variables it receives, in order.
const std::map<std::string, std::vector<std::string>> &custom_gcode_specific_keys();
// Custom G-code option keys the command line treats as templates.
const std::set<std::string> &cli_gcode_template_keys();

} // namespace Lamvex

#endif
