#ifndef LAMVEX_CORE_CONFIG_LEGACYCONVERSION_HPP
#define LAMVEX_CORE_CONFIG_LEGACYCONVERSION_HPP

// Bringing keys and values written by older versions up to date while a
// configuration is read. The print configurations install these as their
// legacy hooks (translate_legacy_key / translate_legacy_config).

#include "core/config/Config.hpp"

#include <set>

namespace Lamvex {

// Keys whose values are always dropped.
const std::set<std::string> &obsolete_option_keys();

// Renames keys, rewrites a few values, and empties the key of an option that
// no longer exists or that `print_defs` does not define (the reader then
// ignores the pair).
void translate_legacy_print_key(std::string &opt_key, std::string &value, const ConfigDefinitions &print_defs);

// The command-line-aware form: keys of the command-line tables pass untouched.
void translate_legacy_print_and_cli_key(std::string &opt_key, std::string &value, const ConfigDefinitions &print_defs,
                                        const std::vector<const ConfigDefinitions *> &cli_tables);

// Whole-configuration step after a load: derives "wiping_volumes_use_custom_matrix"
// from "wiping_volumes_matrix" when the flag is missing.
void translate_legacy_wiping_matrix(DynamicConfig &config);

// Per-axis resin corrections from the old two-value lists; never overwrites.
void convert_legacy_resin_corrections(DynamicConfig &config);

} // namespace Lamvex

#endif
