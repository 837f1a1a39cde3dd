#ifndef LAMVEX_CORE_CONFIG_CONFIGCEREAL_HPP
#define LAMVEX_CORE_CONFIG_CONFIGCEREAL_HPP

// Serialisation of option values with cereal, so that owning pointers to
// ConfigOption (std::unique_ptr / std::shared_ptr) can go into undo snapshots.
// The option classes are registered as polymorphic types derived from
// ConfigOption; include this header where such pointers are archived.

#include "core/config/Config.hpp"

#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

namespace cereal {

template<class Archive> void serialize(Archive &ar, Lamvex::FloatOrPercent &v) { ar(v.value, v.percent); }
template<class Archive> void serialize(Archive &ar, Lamvex::Vector2d &v) { ar(v.x(), v.y()); }
template<class Archive> void serialize(Archive &ar, Lamvex::Vector3d &v) { ar(v.x(), v.y(), v.z()); }

template<class Archive, class T> void serialize(Archive &ar, Lamvex::ConfigOptionSingle<T> &o) { ar(o.value); }
template<class Archive> void serialize(Archive &ar, Lamvex::ConfigOptionFloatOrPercent &o) { ar(o.value, o.percent); }
template<class Archive, class T> void serialize(Archive &ar, Lamvex::ConfigOptionVector<T> &o) { ar(o.values); }

// Typed enumerations travel as 32-bit integers, whatever the enumeration's width.
// (One function for both directions: cereal accepts only one serialisation
// method per type, and this one is preferred over the ConfigOptionSingle one.)
template<class Archive, class T> void serialize(Archive &ar, Lamvex::ConfigOptionEnum<T> &o)
{
    int32_t v = o.getInt();
    ar(v);
    o.setInt(v);
}

// The generic enumerations archive their values; the name map is re-bound by
// the definition that owns the option (ConfigOptionDef::load_option_from_archive).
template<class Archive> void serialize(Archive &ar, Lamvex::ConfigOptionEnumGeneric &o) { ar(o.value); }
template<class Archive, int N> void serialize(Archive &ar, Lamvex::ConfigOptionEnumsGenericTempl<N> &o) { ar(o.values); }

} // namespace cereal

// Typed enumerations are registered beside their name tables:
//   LAMVEX_REGISTER_ENUM_OPTION_FOR_CEREAL(GCodeFlavor)
#define LAMVEX_REGISTER_ENUM_OPTION_FOR_CEREAL(T)                                  \
    CEREAL_REGISTER_TYPE(::Lamvex::ConfigOptionEnum<T>)                             \
    CEREAL_REGISTER_POLYMORPHIC_RELATION(::Lamvex::ConfigOption, ::Lamvex::ConfigOptionEnum<T>)

#endif
