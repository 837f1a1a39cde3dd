#ifndef LAMVEX_CORE_CONFIG_CONFIGOPTIONSCALARS_HPP
#define LAMVEX_CORE_CONFIG_CONFIGOPTIONSCALARS_HPP

// Option kinds holding one value: numbers, percentages, strings, points and flags.

#include "core/config/ConfigEscaping.hpp"
#include "core/config/ConfigHash.hpp"
#include "core/config/ConfigOption.hpp"
#include "core/config/ConfigText.hpp"
#include "core/geometry/Eigen.hpp"

#include <cmath>
#include <string>
#include <type_traits>
#include <utility>

namespace Lamvex {

template<class T> class ConfigOptionSingle : public ConfigOption
{
public:
    T value;

    ConfigOptionSingle() : value() {}
    explicit ConfigOptionSingle(T v) : value(std::move(v)) {}

    void set(const ConfigOption *rhs) override
    {
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionSingle: Assigning an incompatible type");
        if (rhs == this)
            return;
        this->value = static_cast<const ConfigOptionSingle<T> *>(rhs)->value;
    }
    bool operator==(const ConfigOption &rhs) const override
    {
        if (rhs.type() != this->type())
            throw ConfigurationError("ConfigOptionSingle: Comparing incompatible types");
        return this->value == static_cast<const ConfigOptionSingle<T> &>(rhs).value;
    }
    bool operator==(const T &rhs) const { return this->value == rhs; }
    bool operator!=(const T &rhs) const { return this->value != rhs; }
    using ConfigOption::operator!=;
    uint64_t hash() const override
    {
        if constexpr (std::is_enum<T>::value) {
            auto v = static_cast<std::underlying_type_t<T>>(this->value);
            return ConfigHash::fnv1a(&v, sizeof(v));
        } else
            return ConfigHash::of(this->value);
    }
};

class ConfigOptionFloat : public ConfigOptionSingle<double>
{
public:
    ConfigOptionFloat() : ConfigOptionSingle<double>(0.) {}
    explicit ConfigOptionFloat(double v) : ConfigOptionSingle<double>(v) {}

    static OptionTypeCode static_type() { return coFloat; }
    OptionTypeCode type() const override { return static_type(); }
    double getFloat() const override { return this->value; }
    ConfigOption *clone() const override { return new ConfigOptionFloat(*this); }
    using ConfigOptionSingle<double>::operator==;
    std::string serialize() const override { return ConfigText::double_to_text(this->value); }
    bool deserialize(const std::string &str, bool /* append */ = false) override
    {
        double v;
        if (!ConfigText::text_to_double(str, v))
            return false;
        this->value = v;
        return true;
    }
    ConfigOptionFloat &operator=(const ConfigOption *opt)
    {
        this->set(opt);
        return *this;
    }
};

class ConfigOptionInt : public ConfigOptionSingle<int>
{
public:
    ConfigOptionInt() : ConfigOptionSingle<int>(0) {}
    explicit ConfigOptionInt(int v) : ConfigOptionSingle<int>(v) {}
    explicit ConfigOptionInt(double v) : ConfigOptionSingle<int>(int(std::floor(v + 0.5))) {}

    static OptionTypeCode static_type() { return coInt; }
    OptionTypeCode type() const override { return static_type(); }
    int getInt() const override { return this->value; }
    void setInt(int val) override { this->value = val; }
    ConfigOption *clone() const override { return new ConfigOptionInt(*this); }
    using ConfigOptionSingle<int>::operator==;
    std::string serialize() const override { return std::to_string(this->value); }
    bool deserialize(const std::string &str, bool /* append */ = false) override
    {
        int v;
        if (!ConfigText::text_to_int(str, v))
            return false;
        this->value = v;
        return true;
    }
    ConfigOptionInt &operator=(const ConfigOption *opt)
    {
        this->set(opt);
        return *this;
    }
};

class ConfigOptionString : public ConfigOptionSingle<std::string>
{
public:
    ConfigOptionString() : ConfigOptionSingle<std::string>(std::string()) {}
    explicit ConfigOptionString(std::string v) : ConfigOptionSingle<std::string>(std::move(v)) {}
    explicit ConfigOptionString(const char *v) : ConfigOptionSingle<std::string>(std::string(v ? v : "")) {}

    static OptionTypeCode static_type() { return coString; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionString(*this); }
    bool operator==(const ConfigOptionString &rhs) const { return this->value == rhs.value; }
    using ConfigOptionSingle<std::string>::operator==;
    bool empty() const { return this->value.empty(); }
    std::string serialize() const override { return escape_string(this->value); }
    bool deserialize(const std::string &str, bool /* append */ = false) override
    {
        return unescape_string(str, this->value);
    }
    ConfigOptionString &operator=(const ConfigOption *opt)
    {
        this->set(opt);
        return *this;
    }
};

// The percentage number itself: 15 % is stored as 15.
class ConfigOptionPercent : public ConfigOptionFloat
{
public:
    ConfigOptionPercent() : ConfigOptionFloat(0) {}
    explicit ConfigOptionPercent(double v) : ConfigOptionFloat(v) {}

    static OptionTypeCode static_type() { return coPercent; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionPercent(*this); }
    using ConfigOptionFloat::operator==;
    double get_abs_value(double ratio_over) const { return ratio_over * this->value / 100.; }
    std::string serialize() const override { return ConfigText::double_to_text(this->value) + "%"; }
    // The "%" is optional and ignored with the rest of the text.
};

class ConfigOptionFloatOrPercent : public ConfigOptionPercent
{
public:
    bool percent;

    ConfigOptionFloatOrPercent() : ConfigOptionPercent(0), percent(false) {}
    explicit ConfigOptionFloatOrPercent(double v, bool p) : ConfigOptionPercent(v), percent(p) {}

    static OptionTypeCode static_type() { return coFloatOrPercent; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionFloatOrPercent(*this); }
    bool operator==(const ConfigOption &rhs) const override
    {
        if (rhs.type() != this->type())
            throw ConfigurationError("ConfigOptionFloatOrPercent: Comparing incompatible types");
        const auto &o = static_cast<const ConfigOptionFloatOrPercent &>(rhs);
        return this->value == o.value && this->percent == o.percent;
    }
    bool operator==(const ConfigOptionFloatOrPercent &rhs) const
    {
        return this->value == rhs.value && this->percent == rhs.percent;
    }
    using ConfigOption::operator!=;
    uint64_t hash() const override
    {
        uint64_t h = ConfigHash::of(this->value);
        return this->percent ? (h ^ ConfigHash::golden_ratio_32) : h;
    }
    void set(const ConfigOption *rhs) override
    {
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionFloatOrPercent: Assigning an incompatible type");
        if (rhs == this)
            return;
        const auto *o = static_cast<const ConfigOptionFloatOrPercent *>(rhs);
        this->value = o->value;
        this->percent = o->percent;
    }
    double get_abs_value(double ratio_over) const
    {
        return this->percent ? (ratio_over * this->value / 100.) : this->value;
    }
    std::string serialize() const override
    {
        std::string s = ConfigText::double_to_text(this->value);
        if (this->percent)
            s += "%";
        return s;
    }
    bool deserialize(const std::string &str, bool /* append */ = false) override
    {
        this->percent = str.find('%') != std::string::npos;
        return ConfigOptionPercent::deserialize(str);
    }
};

class ConfigOptionPoint : public ConfigOptionSingle<Vector2d>
{
public:
    ConfigOptionPoint() : ConfigOptionSingle<Vector2d>(Vector2d(0, 0)) {}
    explicit ConfigOptionPoint(const Vector2d &v) : ConfigOptionSingle<Vector2d>(v) {}

    static OptionTypeCode static_type() { return coPoint; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionPoint(*this); }
    bool operator==(const ConfigOptionPoint &rhs) const { return this->value == rhs.value; }
    using ConfigOptionSingle<Vector2d>::operator==;
    std::string serialize() const override;
    bool deserialize(const std::string &str, bool append = false) override;
};

class ConfigOptionPoint3 : public ConfigOptionSingle<Vector3d>
{
public:
    ConfigOptionPoint3() : ConfigOptionSingle<Vector3d>(Vector3d(0, 0, 0)) {}
    explicit ConfigOptionPoint3(const Vector3d &v) : ConfigOptionSingle<Vector3d>(v) {}

    static OptionTypeCode static_type() { return coPoint3; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionPoint3(*this); }
    bool operator==(const ConfigOptionPoint3 &rhs) const { return this->value == rhs.value; }
    using ConfigOptionSingle<Vector3d>::operator==;
    std::string serialize() const override;
    bool deserialize(const std::string &str, bool append = false) override;
};

class ConfigOptionBool : public ConfigOptionSingle<bool>
{
public:
    ConfigOptionBool() : ConfigOptionSingle<bool>(false) {}
    explicit ConfigOptionBool(bool v) : ConfigOptionSingle<bool>(v) {}

    static OptionTypeCode static_type() { return coBool; }
    OptionTypeCode type() const override { return static_type(); }
    bool getBool() const override { return this->value; }
    ConfigOption *clone() const override { return new ConfigOptionBool(*this); }
    bool operator==(const ConfigOptionBool &rhs) const { return this->value == rhs.value; }
    using ConfigOptionSingle<bool>::operator==;
    std::string serialize() const override { return this->value ? "1" : "0"; }
    bool deserialize(const std::string &str, bool /* append */ = false) override
    {
        if (str == "1") {
            this->value = true;
            return true;
        }
        if (str == "0") {
            this->value = false;
            return true;
        }
        return false;
    }
};

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_CONFIGOPTIONSCALARS_HPP
