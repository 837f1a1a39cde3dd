#ifndef LAMVEX_CORE_CONFIG_CLICONFIGDEFINITIONS_HPP
#define LAMVEX_CORE_CONFIG_CLICONFIGDEFINITIONS_HPP

// The command-line vocabulary that is not a print option: actions (what a run
// produces), transforms (what is done to the models first) and other options.
// The program's start-up builds one table of each right after the print
// option table, so that their archive ordinals follow the print options.

#include "core/config/Config.hpp"

namespace Lamvex {

enum class CLIDefinitionSet { Actions, Transforms, Misc };

class CLIConfigDefinitions : public ConfigDefinitions
{
public:
    explicit CLIConfigDefinitions(CLIDefinitionSet set);
};

// Copies of the definitions of `print_defs`, then of the three command-line
// tables, into `out`; the first table that defines a key wins. Copies keep
// their archive ordinals, so the by-ordinal index maps the same numbers.
void build_print_and_cli_definitions(ConfigDefinitions &out, const ConfigDefinitions &print_defs,
                                     const ConfigDefinitions &actions, const ConfigDefinitions &transforms,
                                     const ConfigDefinitions &misc);

} // namespace Lamvex

#endif
