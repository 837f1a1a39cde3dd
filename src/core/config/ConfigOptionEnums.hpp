#ifndef LAMVEX_CORE_CONFIG_CONFIGOPTIONENUMS_HPP
#define LAMVEX_CORE_CONFIG_CONFIGOPTIONENUMS_HPP

// Enumerated options: typed ones whose names come from tables beside the
// enumeration, and generic ones (scalar and list) bound to a name map at run time.

#include "core/config/ConfigHash.hpp"
#include "core/config/ConfigOption.hpp"
#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Lamvex {

// One class per enumeration T. The names come from the enumeration's tables,
// provided by specialisations of names_list() and name_map() next to the
// enumeration (declare them with LAMVEX_DECLARE_ENUM_NAMES before use).
template<class T> class ConfigOptionEnum : public ConfigOptionSingle<T>
{
public:
    ConfigOptionEnum() : ConfigOptionSingle<T>(static_cast<T>(0)) {}
    explicit ConfigOptionEnum(T v) : ConfigOptionSingle<T>(v) {}

    static const EnumNamesList &names_list();
    static const EnumNameMap &name_map();
    // Older spellings used by some callers.
    static const EnumNamesList &get_enum_names() { return names_list(); }
    static const EnumNameMap &get_enum_values() { return name_map(); }

    static OptionTypeCode static_type() { return coEnum; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionEnum<T>(*this); }
    int getInt() const override { return int(as_int(this->value)); }
    void setInt(int val) override { this->value = from_int(val); }

    void set(const ConfigOption *rhs) override
    {
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionEnum<T>: Assigning an incompatible type");
        this->value = from_int(rhs->getInt());
    }
    bool operator==(const ConfigOption &rhs) const override
    {
        if (rhs.type() != this->type())
            throw ConfigurationError("ConfigOptionEnum<T>: Comparing incompatible types");
        return this->value == from_int(rhs.getInt());
    }
    bool operator==(const T &rhs) const { return this->value == rhs; }
    bool operator!=(const T &rhs) const { return this->value != rhs; }
    using ConfigOption::operator!=;
    uint64_t hash() const override
    {
        auto v = as_int(this->value);
        return ConfigHash::fnv1a(&v, sizeof(v));
    }

    // A value outside the names list (only reachable through setInt) writes as empty text.
    std::string serialize() const override
    {
        const EnumNamesList &names = names_list();
        size_t idx = size_t(as_int(this->value));
        return (as_int(this->value) >= 0 && idx < names.size()) ? names[idx] : std::string();
    }
    bool deserialize(const std::string &str, bool /* append */ = false) override
    {
        const EnumNameMap &map = name_map();
        auto it = map.find(str);
        if (it == map.end())
            return false;
        this->value = from_int(it->second);
        return true;
    }

    static bool has(T v)
    {
        for (const auto &kvp : name_map())
            if (kvp.second == int(as_int(v)))
                return true;
        return false;
    }

private:
    using Storage = std::conditional_t<sizeof(T) == 1, unsigned char, int32_t>;
    static Storage as_int(T v) { return static_cast<Storage>(v); }
    static T from_int(int v) { return static_cast<T>(static_cast<Storage>(v)); }
};

// Declares the name tables of enumeration T (define them in one .cpp with
// `template<> const EnumNamesList &ConfigOptionEnum<T>::names_list() { ... }`).
#define LAMVEX_DECLARE_ENUM_NAMES(T)                                                                                   \
    template<> const ::Lamvex::EnumNamesList & ::Lamvex::ConfigOptionEnum<T>::names_list();                            \
    template<> const ::Lamvex::EnumNameMap & ::Lamvex::ConfigOptionEnum<T>::name_map();

// An enumeration whose names come from a map given at run time.
class ConfigOptionEnumGeneric : public ConfigOptionInt
{
public:
    const EnumNameMap *enum_name_map = nullptr;

    ConfigOptionEnumGeneric() = default;
    explicit ConfigOptionEnumGeneric(const EnumNameMap *map, int v = 0) : ConfigOptionInt(v), enum_name_map(map) {}

    static OptionTypeCode static_type() { return coEnum; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionEnumGeneric(*this); }
    void set(const ConfigOption *rhs) override
    {
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionEnumGeneric: Assigning an incompatible type");
        this->value = rhs->getInt();
    }
    bool operator==(const ConfigOption &rhs) const override
    {
        if (rhs.type() != this->type())
            throw ConfigurationError("ConfigOptionEnumGeneric: Comparing incompatible types");
        return this->value == rhs.getInt();
    }
    using ConfigOption::operator!=;
    std::string serialize() const override
    {
        if (enum_name_map)
            for (const auto &kvp : *enum_name_map)
                if (kvp.second == this->value)
                    return kvp.first;
        return std::string();
    }
    bool deserialize(const std::string &str, bool /* append */ = false) override
    {
        if (!enum_name_map)
            return false;
        auto it = enum_name_map->find(str);
        if (it == enum_name_map->end())
            return false;
        this->value = it->second;
        return true;
    }
};

template<int NULLABLE> class ConfigOptionEnumsGenericTempl : public ConfigOptionIntsTempl<0>
{
public:
    const EnumNameMap *enum_name_map = nullptr;

    ConfigOptionEnumsGenericTempl() = default;
    explicit ConfigOptionEnumsGenericTempl(const EnumNameMap *map) : enum_name_map(map) {}
    explicit ConfigOptionEnumsGenericTempl(const EnumNameMap *map, std::vector<int> v)
        : ConfigOptionIntsTempl<0>(std::move(v)), enum_name_map(map)
    {}
    explicit ConfigOptionEnumsGenericTempl(std::initializer_list<int> il) : ConfigOptionIntsTempl<0>(il) {}
    explicit ConfigOptionEnumsGenericTempl(const std::vector<int> &v) : ConfigOptionIntsTempl<0>(v) {}

    static OptionTypeCode static_type() { return coEnums; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionEnumsGenericTempl(*this); }
    bool nullable() const override { return NULLABLE != 0; }

    // Both flavours share the item type, so items pass between them.
    void set(const ConfigOption *rhs) override
    {
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionEnumGeneric: Assigning an incompatible type");
        if (rhs == this)
            return;
        this->values = static_cast<const ConfigOptionVector<int> *>(rhs)->values;
    }
    using ConfigOptionVector<int>::set;

    std::string serialize() const override
    {
        return this->join_item_texts([this](int v) { return item_text(v); });
    }
    std::vector<std::string> serialize_items() const override
    {
        return this->item_texts([this](int v) { return item_text(v); });
    }
    bool deserialize(const std::string &str, bool append = false) override
    {
        return this->read_items(str, append, NULLABLE != 0, [this](const std::string &piece, int &item) {
            if (!enum_name_map)
                return false;
            auto it = enum_name_map->find(piece);
            if (it == enum_name_map->end())
                return false;
            item = it->second;
            return true;
        });
    }

private:
    std::string item_text(int v) const
    {
        if (v == nil_value())
            return ListText::nil_item(NULLABLE != 0);
        if (enum_name_map)
            for (const auto &kvp : *enum_name_map)
                if (kvp.second == v)
                    return kvp.first;
        return std::string();
    }
};
using ConfigOptionEnumsGeneric = ConfigOptionEnumsGenericTempl<0>;
using ConfigOptionEnumsGenericNullable = ConfigOptionEnumsGenericTempl<1>;

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_CONFIGOPTIONENUMS_HPP
