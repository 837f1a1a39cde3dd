#ifndef LAMVEX_CORE_CONFIG_CONFIGOPTION_HPP
#define LAMVEX_CORE_CONFIG_CONFIGOPTION_HPP

// The interface of every configuration value, its type codes, and the small
// value types shared by the option kinds.
//
// Every configuration value is a ConfigOption: a scalar (number, percentage,
// float-or-percent, string, point, bool, enumeration; ConfigOptionScalars.hpp,
// ConfigOptionEnums.hpp) or a list of them (ConfigOptionLists.hpp), the
// numeric and boolean lists also in a nullable flavour whose items may be "nil".

#include "core/utils/Exception.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Lamvex {

enum OptionTypeCode : int32_t {
    coNone = 0,
    coVectorType = 0x4000,
    coFloat = 1,
    coFloats = coFloat + coVectorType,
    coInt = 2,
    coInts = coInt + coVectorType,
    coString = 3,
    coStrings = coString + coVectorType,
    coPercent = 4,
    coPercents = coPercent + coVectorType,
    coFloatOrPercent = 5,
    coFloatsOrPercents = coFloatOrPercent + coVectorType,
    coPoint = 6,
    coPoints = coPoint + coVectorType,
    coPoint3 = 7,
    coBool = 8,
    coBools = coBool + coVectorType,
    coEnum = 9,
    coEnums = coEnum + coVectorType,
};

// Names of the values of one enumeration: name -> value, and value -> name.
using EnumNameMap = std::map<std::string, int>;
using EnumNamesList = std::vector<std::string>;

using t_config_option_key = std::string;
using t_config_option_keys = std::vector<std::string>;

// Item of a float-or-percent list.
struct FloatOrPercent
{
    double value = 0.;
    bool percent = false;
    FloatOrPercent() = default;
    FloatOrPercent(double v, bool p) : value(v), percent(p) {}
    bool operator==(const FloatOrPercent &rhs) const { return value == rhs.value && percent == rhs.percent; }
    bool operator!=(const FloatOrPercent &rhs) const { return !(*this == rhs); }
};

class ConfigOption
{
public:
    virtual ~ConfigOption() = default;

    virtual OptionTypeCode type() const = 0;
    virtual std::string serialize() const = 0;
    virtual bool deserialize(const std::string &str, bool append = false) = 0;
    virtual ConfigOption *clone() const = 0;
    // Replaces this value by the other's.
    virtual void set(const ConfigOption *option) = 0;
    // The typed accessors keep the names callers of the option interface know.
    // NOLINTBEGIN(readability-identifier-naming)
    virtual int getInt() const
    {
        throw BadOptionTypeException("Calling ConfigOption::getInt on a non-int ConfigOption");
    }
    virtual double getFloat() const
    {
        throw BadOptionTypeException("Calling ConfigOption::getFloat on a non-float ConfigOption");
    }
    virtual bool getBool() const
    {
        throw BadOptionTypeException("Calling ConfigOption::getBool on a non-boolean ConfigOption");
    }
    virtual void setInt(int /* val */)
    {
        throw BadOptionTypeException("Calling ConfigOption::setInt on a non-int ConfigOption");
    }
    // NOLINTEND(readability-identifier-naming)
    virtual bool operator==(const ConfigOption &rhs) const = 0;
    bool operator!=(const ConfigOption &rhs) const { return !(*this == rhs); }
    virtual uint64_t hash() const = 0;
    virtual bool nullable() const { return false; }
    // All items nil (lists); scalars are never nil.
    virtual bool is_nil() const { return false; }
    virtual bool overriden_by(const ConfigOption *rhs) const { return !(*this == *rhs); }
    // Scalars: compares only and reports a difference; lists: see ConfigOptionVector.
    virtual bool apply_override(const ConfigOption *rhs) { return !(*this == *rhs); }

    bool is_vector() const { return (this->type() & coVectorType) != 0; }
    bool is_scalar() const { return (this->type() & coVectorType) == 0; }
};

using ConfigOptionUniquePtr = std::unique_ptr<ConfigOption>;

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_CONFIGOPTION_HPP
