#ifndef LAMVEX_CORE_CONFIG_CONFIG_HPP
#define LAMVEX_CORE_CONFIG_CONFIG_HPP

// The whole configuration layer in one include: option values, definitions,
// stores and their file formats. Code that needs only a part can include the
// piece it uses:
//   ConfigEscaping.hpp       escaped text of strings and string lists
//   ConfigText.hpp           locale-independent number, flag and list-item text
//   ConfigOption.hpp         the option interface, type codes, key types
//   ConfigHash.hpp           hashes of option values
//   ConfigOptionScalars.hpp  numbers, percentages, strings, points, flags
//   ConfigOptionLists.hpp    lists of those, plain and nullable
//   ConfigOptionEnums.hpp    typed and generic enumerations
//   ConfigDefinitions.hpp    option definitions and definition tables
//   ConfigSubstitution.hpp   substitution rules and what a load reports
//   ConfigBase.hpp           the store interface (files: ConfigFiles.cpp)
//   DynamicConfig.hpp        the store of options by key
//   StaticConfig.hpp         stores of generated members, StaticOptionCache
//   ConfigFiles.hpp          opening and reading configuration files

#include "core/config/ConfigBase.hpp"
#include "core/config/ConfigDefinitions.hpp"
#include "core/config/ConfigEscaping.hpp"
#include "core/config/ConfigFiles.hpp"
#include "core/config/ConfigHash.hpp"
#include "core/config/ConfigOption.hpp"
#include "core/config/ConfigOptionEnums.hpp"
#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/config/ConfigSubstitution.hpp"
#include "core/config/ConfigText.hpp"
#include "core/config/DynamicConfig.hpp"
#include "core/config/StaticConfig.hpp"

#endif // LAMVEX_CORE_CONFIG_CONFIG_HPP
