#include "core/config/ConfigCereal.hpp"

#include <cereal/archives/binary.hpp>
#include <cereal/archives/portable_binary.hpp>

#define LAMVEX_REGISTER_OPTION(CLS)                                  \
    CEREAL_REGISTER_TYPE(::Lamvex::CLS)                              \
    CEREAL_REGISTER_POLYMORPHIC_RELATION(::Lamvex::ConfigOption, ::Lamvex::CLS)

LAMVEX_REGISTER_OPTION(ConfigOptionFloat)
LAMVEX_REGISTER_OPTION(ConfigOptionInt)
LAMVEX_REGISTER_OPTION(ConfigOptionString)
LAMVEX_REGISTER_OPTION(ConfigOptionPercent)
LAMVEX_REGISTER_OPTION(ConfigOptionFloatOrPercent)
LAMVEX_REGISTER_OPTION(ConfigOptionPoint)
LAMVEX_REGISTER_OPTION(ConfigOptionPoint3)
LAMVEX_REGISTER_OPTION(ConfigOptionBool)
LAMVEX_REGISTER_OPTION(ConfigOptionEnumGeneric)
LAMVEX_REGISTER_OPTION(ConfigOptionFloats)
LAMVEX_REGISTER_OPTION(ConfigOptionFloatsNullable)
LAMVEX_REGISTER_OPTION(ConfigOptionPercents)
LAMVEX_REGISTER_OPTION(ConfigOptionPercentsNullable)
LAMVEX_REGISTER_OPTION(ConfigOptionFloatsOrPercents)
LAMVEX_REGISTER_OPTION(ConfigOptionFloatsOrPercentsNullable)
LAMVEX_REGISTER_OPTION(ConfigOptionInts)
LAMVEX_REGISTER_OPTION(ConfigOptionIntsNullable)
LAMVEX_REGISTER_OPTION(ConfigOptionStrings)
LAMVEX_REGISTER_OPTION(ConfigOptionPoints)
LAMVEX_REGISTER_OPTION(ConfigOptionBools)
LAMVEX_REGISTER_OPTION(ConfigOptionBoolsNullable)
LAMVEX_REGISTER_OPTION(ConfigOptionEnumsGeneric)
LAMVEX_REGISTER_OPTION(ConfigOptionEnumsGenericNullable)

// Keeps this unit's registrations in every program that links the library.
CEREAL_REGISTER_DYNAMIC_INIT(lamvex_config_options)
