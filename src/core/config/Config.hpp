#ifndef LAMVEX_CORE_CONFIG_CONFIG_HPP
#define LAMVEX_CORE_CONFIG_CONFIG_HPP

// Typed option values, option definitions and configuration stores.
//
// Every configuration value is a ConfigOption: a scalar (number, percentage,
// float-or-percent, string, point, bool, enumeration) or a list of them, the
// numeric and boolean lists also in a nullable flavour whose items may be
// "nil". Definitions (ConfigOptionDef) give each key its type and default and
// create options; stores (DynamicConfig, StaticConfig) hold them.
//
// Text forms are locale independent: '.' is the decimal point whatever the
// user's locale, doubles print like printf "%g".

#include "core/utils/Exception.hpp"
#include "core/geometry/Eigen.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace cereal {
class BinaryOutputArchive;
class BinaryInputArchive;
} // namespace cereal

namespace Lamvex {

// ---------------------------------------------------------------------------
// Escaped strings and string lists
// ---------------------------------------------------------------------------

// Line feed, carriage return, double quote and backslash become two-character
// escapes; nothing else changes and no quotes are added.
std::string escape_string(const std::string &str);
// Undoes escape_string. False (output untouched) when the text ends in a lone backslash.
bool unescape_string(const std::string &str, std::string &out);
// Items joined by ";"; items that need it are quoted and escaped.
std::string escape_string_list(const std::vector<std::string> &strs);
// Appends the items of `str` to `out`; false on a syntax error (items read so far stay).
bool unescape_string_list(const std::string &str, std::vector<std::string> &out);

// "enabled" or "on", blanks trimmed, case ignored.
bool is_true_like_text(const std::string &text);
// 1 to 64 characters (after trimming), an ASCII letter first, then letters, digits, '_' and '-'.
bool is_enum_like_text(const std::string &text);

// ---------------------------------------------------------------------------
// Locale-independent number text used by the option kinds
// ---------------------------------------------------------------------------
namespace ConfigText {
// printf "%g" with '.', e.g. 0.1, 1e-07, 1.23457e+06, -0, inf.
std::string double_to_text(double value);
// Stream-extraction semantics: leading white space skipped, a number read from
// the start, anything behind it ignored. False when no finite number can be
// read (empty, letters, "12e", "inf", "nan", out of range).
bool text_to_double(const std::string &text, double &out);
// Same for a 32-bit integer ("12.7" reads 12); false when none or out of range.
bool text_to_int(const std::string &text, int &out);
// strtod-like, locale independent (accepts hex, inf, nan); returns the number of characters consumed (0: none).
size_t strtod_c(const char *text, double &out);
} // namespace ConfigText

// ---------------------------------------------------------------------------
// Type codes
// ---------------------------------------------------------------------------

enum OptionTypeCode : int32_t {
    coNone             = 0,
    coVectorType       = 0x4000,
    coFloat            = 1,
    coFloats           = coFloat + coVectorType,
    coInt              = 2,
    coInts             = coInt + coVectorType,
    coString           = 3,
    coStrings          = coString + coVectorType,
    coPercent          = 4,
    coPercents         = coPercent + coVectorType,
    coFloatOrPercent   = 5,
    coFloatsOrPercents = coFloatOrPercent + coVectorType,
    coPoint            = 6,
    coPoints           = coPoint + coVectorType,
    coPoint3           = 7,
    coBool             = 8,
    coBools            = coBool + coVectorType,
    coEnum             = 9,
    coEnums            = coEnum + coVectorType,
};

// Names of the values of one enumeration: name -> value, and value -> name.
using EnumNameMap   = std::map<std::string, int>;
using EnumNamesList = std::vector<std::string>;

using t_config_option_key  = std::string;
using t_config_option_keys = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Hashing (FNV-1a over bytes, combined with the 64-bit boost hash_combine step)
// ---------------------------------------------------------------------------
namespace ConfigHash {
inline uint64_t fnv1a(const void *data, size_t len)
{
    uint64_t h = 14695981039346656037ull;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < len; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}
inline uint64_t mix(uint64_t x)
{
    const uint64_t m = 1051668233026429277ull;
    x ^= x >> 32;
    x *= m;
    x ^= x >> 32;
    x *= m;
    x ^= x >> 28;
    return x;
}
inline uint64_t combine(uint64_t seed, uint64_t h) { return mix(seed + 2654435769ull + h); }
inline uint64_t of(double v)
{
    if (v == 0.)
        v = 0.; // -0.0 hashes like 0.0
    return fnv1a(&v, sizeof(v));
}
inline uint64_t of(int v) { return fnv1a(&v, sizeof(v)); }
inline uint64_t of(unsigned char v) { return fnv1a(&v, 1); }
inline uint64_t of(bool v)
{
    unsigned char c = v ? 1 : 0;
    return fnv1a(&c, 1);
}
inline uint64_t of(const std::string &v) { return fnv1a(v.data(), v.size()); }
inline uint64_t of(const Vector2d &v) { return combine(of(v.x()), of(v.y())); }
inline uint64_t of(const Vector3d &v) { return combine(combine(of(v.x()), of(v.y())), of(v.z())); }
} // namespace ConfigHash

// ---------------------------------------------------------------------------
// ConfigOption: the interface of every option value
// ---------------------------------------------------------------------------

class ConfigOption
{
public:
    virtual ~ConfigOption() = default;

    virtual OptionTypeCode type() const = 0;
    virtual std::string    serialize() const = 0;
    virtual bool           deserialize(const std::string &str, bool append = false) = 0;
    virtual ConfigOption  *clone() const = 0;
    // Replaces this value by the other's.
    virtual void set(const ConfigOption *option) = 0;
    virtual int  getInt() const { throw BadOptionTypeException("Calling ConfigOption::getInt on a non-int ConfigOption"); }
    virtual double getFloat() const { throw BadOptionTypeException("Calling ConfigOption::getFloat on a non-float ConfigOption"); }
    virtual bool getBool() const { throw BadOptionTypeException("Calling ConfigOption::getBool on a non-boolean ConfigOption"); }
    virtual void setInt(int /* val */) { throw BadOptionTypeException("Calling ConfigOption::setInt on a non-int ConfigOption"); }
    virtual bool operator==(const ConfigOption &rhs) const = 0;
    bool         operator!=(const ConfigOption &rhs) const { return !(*this == rhs); }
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

// ---------------------------------------------------------------------------
// Scalars
// ---------------------------------------------------------------------------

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
    ConfigOptionFloat &operator=(const ConfigOption *opt) { this->set(opt); return *this; }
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
    ConfigOptionInt &operator=(const ConfigOption *opt) { this->set(opt); return *this; }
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
    bool deserialize(const std::string &str, bool /* append */ = false) override { return unescape_string(str, this->value); }
    ConfigOptionString &operator=(const ConfigOption *opt) { this->set(opt); return *this; }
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
    bool operator==(const ConfigOptionFloatOrPercent &rhs) const { return this->value == rhs.value && this->percent == rhs.percent; }
    using ConfigOption::operator!=;
    uint64_t hash() const override
    {
        uint64_t h = ConfigHash::of(this->value);
        return this->percent ? (h ^ 2654435769ull) : h;
    }
    void set(const ConfigOption *rhs) override
    {
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionFloatOrPercent: Assigning an incompatible type");
        if (rhs == this)
            return;
        const auto *o = static_cast<const ConfigOptionFloatOrPercent *>(rhs);
        this->value   = o->value;
        this->percent = o->percent;
    }
    double get_abs_value(double ratio_over) const { return this->percent ? (ratio_over * this->value / 100.) : this->value; }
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
        if (str == "1") { this->value = true; return true; }
        if (str == "0") { this->value = false; return true; }
        return false;
    }
};

// ---------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------

struct FloatOrPercent
{
    double value   = 0.;
    bool   percent = false;
    FloatOrPercent() = default;
    FloatOrPercent(double v, bool p) : value(v), percent(p) {}
    bool operator==(const FloatOrPercent &rhs) const { return value == rhs.value && percent == rhs.percent; }
    bool operator!=(const FloatOrPercent &rhs) const { return !(*this == rhs); }
};
namespace ConfigHash {
inline uint64_t of(const FloatOrPercent &v)
{
    uint64_t h = of(v.value);
    return v.percent ? (h ^ 2654435769ull) : h;
}
} // namespace ConfigHash

enum class BoolFallback { NoFallback = 0, FallbackFalse = 1, FallbackTrue = 2 };
enum class ParseOutcome { Loaded = 0, Substituted = 1, Failed = 2 };

class ConfigOptionVectorBase : public ConfigOption
{
public:
    virtual std::vector<std::string> serialize_items() const = 0;
    // Gathers the first item (or the value of a scalar of the item kind) of each option.
    virtual void set(const std::vector<const ConfigOption *> &rhs) = 0;
    // Item i becomes item j of rhs (or its first item, or rhs's value for a scalar).
    virtual void set_at(const ConfigOption *rhs, size_t i, size_t j) = 0;
    // Shrinks, or grows by repeating the first item (or the default's for an empty list).
    virtual void resize(size_t n, const ConfigOption *opt_default = nullptr) = 0;
    virtual void clear() = 0;
    virtual size_t size() const = 0;
    virtual bool empty() const = 0;
    using ConfigOption::is_nil;
    virtual bool is_nil(size_t idx) const = 0;

    using ConfigOption::set;

protected:
    // Type code of the scalar of this list's item kind.
    OptionTypeCode scalar_type() const { return OptionTypeCode(this->type() - coVectorType); }
};

// Item of a list in its nil state and the test for it.
namespace NilValue {
inline double          nil(double *) { return std::numeric_limits<double>::quiet_NaN(); }
inline int             nil(int *) { return std::numeric_limits<int>::max(); }
inline unsigned char   nil(unsigned char *) { return 255; }
inline FloatOrPercent  nil(FloatOrPercent *) { return FloatOrPercent(std::numeric_limits<double>::quiet_NaN(), false); }
inline bool is_nil(double v) { return std::isnan(v); }
inline bool is_nil(int v) { return v == std::numeric_limits<int>::max(); }
inline bool is_nil(unsigned char v) { return v == 255; }
inline bool is_nil(const FloatOrPercent &v) { return std::isnan(v.value); }
inline bool is_nil(const std::string &) { return false; }
inline bool is_nil(const Vector2d &) { return false; }
} // namespace NilValue

// Text of list items. The piece "nil" gives a nil item in a nullable list and
// is skipped in a plain one.
namespace ListText {
// Cuts at ",", trims each piece; the text after the last comma counts only when not empty.
std::vector<std::string> split_items(const std::string &str);
void warn_nil_in_non_nullable();
// "nil" in a nullable list; a plain list holding a nil item throws "Serializing NaN".
std::string nil_item(bool nullable);
// Text of one double item; throws "Serializing NaN" / "Serializing invalid number".
std::string double_item(double v, bool nullable);
} // namespace ListText

template<class T> class ConfigOptionVector : public ConfigOptionVectorBase
{
public:
    std::vector<T> values;

    ConfigOptionVector() = default;
    explicit ConfigOptionVector(size_t n, const T &value) : values(n, value) {}
    explicit ConfigOptionVector(std::initializer_list<T> il) : values(il) {}
    explicit ConfigOptionVector(const std::vector<T> &v) : values(v) {}
    explicit ConfigOptionVector(std::vector<T> &&v) : values(std::move(v)) {}

    void set(const ConfigOption *rhs) override
    {
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionVector: Assigning an incompatible type");
        if (rhs == this)
            return;
        this->values = static_cast<const ConfigOptionVector<T> *>(rhs)->values;
    }

    void set(const std::vector<const ConfigOption *> &rhs) override
    {
        this->values.clear();
        this->values.reserve(rhs.size());
        for (const ConfigOption *opt : rhs) {
            if (opt->type() == this->type()) {
                const auto *other = static_cast<const ConfigOptionVector<T> *>(opt);
                if (other->values.empty())
                    throw ConfigurationError("ConfigOptionVector::set(): Assigning from an empty vector");
                this->values.emplace_back(other->values.front());
            } else if (opt->type() + coVectorType == this->type()) {
                this->values.emplace_back(static_cast<const ConfigOptionSingle<T> *>(opt)->value);
            } else
                throw ConfigurationError("ConfigOptionVector::set():: Assigning an incompatible type");
        }
    }

    void set_at(const ConfigOption *rhs, size_t i, size_t j) override
    {
        // Callers keep the target non-empty; an empty one grows with the item we copy.
        if (this->values.empty()) {
            if (rhs->type() == this->type()) {
                const auto *other = static_cast<const ConfigOptionVector<T> *>(rhs);
                if (other->values.empty())
                    throw ConfigurationError("ConfigOptionVector::set_at(): Assigning from an empty vector");
                this->values.assign(i + 1, other->values[j < other->values.size() ? j : 0]);
                return;
            } else if (rhs->type() + coVectorType == this->type()) {
                this->values.assign(i + 1, static_cast<const ConfigOptionSingle<T> *>(rhs)->value);
                return;
            } else
                throw ConfigurationError("ConfigOptionVector::set_at(): Assigning an incompatible type");
        }
        if (i >= this->values.size())
            this->resize(i + 1);
        if (rhs->type() == this->type()) {
            const auto *other = static_cast<const ConfigOptionVector<T> *>(rhs);
            if (other->values.empty())
                throw ConfigurationError("ConfigOptionVector::set_at(): Assigning from an empty vector");
            this->values[i] = other->values[j < other->values.size() ? j : 0];
        } else if (rhs->type() + coVectorType == this->type())
            this->values[i] = static_cast<const ConfigOptionSingle<T> *>(rhs)->value;
        else
            throw ConfigurationError("ConfigOptionVector::set_at(): Assigning an incompatible type");
    }

    const T &get_at(size_t i) const
    {
        return (i < this->values.size()) ? this->values[i] : this->values.front();
    }
    T &get_at(size_t i) { return const_cast<T &>(static_cast<const ConfigOptionVector<T> *>(this)->get_at(i)); }

    void resize(size_t n, const ConfigOption *opt_default = nullptr) override
    {
        if (n == 0)
            this->values.clear();
        else if (n < this->values.size())
            this->values.erase(this->values.begin() + n, this->values.end());
        else if (n > this->values.size()) {
            if (this->values.empty()) {
                if (opt_default == nullptr)
                    throw ConfigurationError("ConfigOptionVector::resize(): No default value provided.");
                if (opt_default->type() == this->type()) {
                    const auto &dv = static_cast<const ConfigOptionVector<T> *>(opt_default)->values;
                    if (dv.empty())
                        throw ConfigurationError("ConfigOptionVector::resize(): Extending with an empty default.");
                    this->values.resize(n, dv.front());
                } else if (opt_default->type() + coVectorType == this->type())
                    this->values.resize(n, static_cast<const ConfigOptionSingle<T> *>(opt_default)->value);
                else
                    throw ConfigurationError("ConfigOptionVector::resize(): Extending with an incompatible type.");
            } else {
                T first = this->values.front();
                this->values.resize(n, first);
            }
        }
    }

    void clear() override { this->values.clear(); }
    size_t size() const override { return this->values.size(); }
    bool empty() const override { return this->values.empty(); }

    bool operator==(const ConfigOption &rhs) const override
    {
        if (rhs.type() != this->type())
            throw ConfigurationError("ConfigOptionVector: Comparing incompatible types");
        return this->values == static_cast<const ConfigOptionVector<T> &>(rhs).values;
    }
    bool operator==(const std::vector<T> &rhs) const { return this->values == rhs; }
    bool operator!=(const std::vector<T> &rhs) const { return this->values != rhs; }
    using ConfigOption::operator!=;

    uint64_t hash() const override
    {
        uint64_t seed = 0;
        for (const T &v : this->values)
            seed = ConfigHash::combine(seed, ConfigHash::of(v));
        return seed;
    }

    bool is_nil(size_t idx) const override { return idx < this->values.size() && NilValue::is_nil(this->values[idx]); }
    bool is_nil() const override
    {
        for (const T &v : this->values)
            if (!NilValue::is_nil(v))
                return false;
        return true;
    }

    bool overriden_by(const ConfigOption *rhs) const override
    {
        if (this->nullable())
            throw ConfigurationError("Cannot override a nullable ConfigOption.");
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionVector.overriden_by() applied to different types.");
        const auto *other = static_cast<const ConfigOptionVector<T> *>(rhs);
        if (!rhs->nullable())
            return !items_equal(this->values, other->values);
        size_t i = 0;
        for (; i < this->values.size() && i < other->values.size(); ++i)
            if (!NilValue::is_nil(other->values[i]) && !item_equal(this->values[i], other->values[i]))
                return true;
        for (size_t k = i; k < other->values.size(); ++k)
            if (!NilValue::is_nil(other->values[k]))
                return true;
        return false;
    }

    bool apply_override(const ConfigOption *rhs) override
    {
        if (this->nullable())
            throw ConfigurationError("Cannot override a nullable ConfigOption.");
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionVector.apply_override() applied to different types.");
        const auto *other = static_cast<const ConfigOptionVector<T> *>(rhs);
        if (!rhs->nullable()) {
            if (items_equal(this->values, other->values))
                return false;
            this->values = other->values;
            return true;
        }
        if (this->values.empty() || other->values.empty())
            return false;
        this->resize(other->values.size());
        const T fill = this->values.front();
        bool modified = false;
        for (size_t i = 0; i < other->values.size(); ++i) {
            if (NilValue::is_nil(other->values[i]))
                this->values[i] = fill;
            else {
                this->values[i] = other->values[i];
                modified = true;
            }
        }
        return modified;
    }

protected:
    // Exact comparison of items (NaN unequal to everything).
    static bool item_equal(const T &a, const T &b) { return a == b; }
    static bool items_equal(const std::vector<T> &a, const std::vector<T> &b) { return a == b; }
    // Like items_equal, except that in a nullable list two nil items are equal.
    static bool items_equal_nil_aware(const std::vector<T> &a, const std::vector<T> &b, bool nullable)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (nullable && NilValue::is_nil(a[i]) && NilValue::is_nil(b[i]))
                continue;
            if (a[i] != b[i])
                return false;
        }
        return true;
    }

    // The items written by `item_text`, joined by "," or one text each.
    template<class ItemText> std::string join_item_texts(ItemText item_text) const
    {
        std::string out;
        for (size_t i = 0; i < this->values.size(); ++i) {
            if (i > 0)
                out += ',';
            out += item_text(this->values[i]);
        }
        return out;
    }
    template<class ItemText> std::vector<std::string> item_texts(ItemText item_text) const
    {
        std::vector<std::string> out;
        out.reserve(this->values.size());
        for (const T &v : this->values)
            out.emplace_back(item_text(v));
        return out;
    }

    // Reads the comma-separated items of `str` into the list, after the items
    // it holds when `append` is set (an empty text adds nothing). "nil" gives a
    // nil item in a nullable list and is skipped (with a warning) in a plain
    // one; every other piece goes through `parse(piece, item)`, and the first
    // it rejects stops the reading with false (the items read so far stay).
    template<class Parse> bool read_items(const std::string &str, bool append, bool nullable, Parse parse)
    {
        if (!append)
            this->values.clear();
        for (const std::string &piece : ListText::split_items(str)) {
            if (piece == "nil") {
                if (nullable)
                    this->values.push_back(NilValue::nil(static_cast<T *>(nullptr)));
                else
                    ListText::warn_nil_in_non_nullable();
                continue;
            }
            T item{};
            if (!parse(piece, item))
                return false;
            this->values.push_back(item);
        }
        return true;
    }
};

template<int NULLABLE> class ConfigOptionFloatsTempl : public ConfigOptionVector<double>
{
public:
    ConfigOptionFloatsTempl() = default;
    using ConfigOptionVector<double>::ConfigOptionVector;

    static OptionTypeCode static_type() { return coFloats; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionFloatsTempl(*this); }
    bool nullable() const override { return NULLABLE != 0; }
    static double nil_value() { return std::numeric_limits<double>::quiet_NaN(); }

    bool operator==(const ConfigOption &rhs) const override
    {
        if (rhs.type() != this->type())
            throw ConfigurationError("ConfigOptionFloatsTempl: Comparing incompatible types");
        return items_equal_nil_aware(this->values, static_cast<const ConfigOptionVector<double> &>(rhs).values, NULLABLE != 0);
    }
    bool operator==(const ConfigOptionFloatsTempl &rhs) const { return items_equal_nil_aware(this->values, rhs.values, NULLABLE != 0); }
    using ConfigOptionVector<double>::operator==;
    using ConfigOption::operator!=;

    // Items through the virtual item_text, so that percentages add their "%".
    std::string serialize() const override { return this->join_item_texts([this](double v) { return item_text(v); }); }
    std::vector<std::string> serialize_items() const override
    {
        return this->item_texts([this](double v) { return item_text(v); });
    }
    // Pieces that hold no finite number (letters, "inf", empty pieces) reject the text.
    bool deserialize(const std::string &str, bool append = false) override
    {
        const bool read = this->read_items(str, append, NULLABLE != 0, ConfigText::text_to_double);
        // An empty text is one zero (lists written by older versions).
        if (str.empty())
            this->values.push_back(0.);
        return read;
    }

    bool overriden_by(const ConfigOption *rhs) const override
    {
        if (this->nullable())
            throw ConfigurationError("Cannot override a nullable ConfigOption.");
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionVector.overriden_by() applied to different types.");
        return ConfigOptionVector<double>::overriden_by(rhs);
    }

protected:
    virtual std::string item_text(double v) const { return ListText::double_item(v, NULLABLE != 0); }
};
using ConfigOptionFloats         = ConfigOptionFloatsTempl<0>;
using ConfigOptionFloatsNullable = ConfigOptionFloatsTempl<1>;

template<int NULLABLE> class ConfigOptionPercentsTempl : public ConfigOptionFloatsTempl<NULLABLE>
{
public:
    ConfigOptionPercentsTempl() = default;
    using ConfigOptionFloatsTempl<NULLABLE>::ConfigOptionFloatsTempl;

    static OptionTypeCode static_type() { return coPercents; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionPercentsTempl(*this); }

protected:
    std::string item_text(double v) const override
    {
        std::string s = ListText::double_item(v, NULLABLE != 0);
        if (!std::isnan(v))
            s += '%';
        return s;
    }
};
using ConfigOptionPercents         = ConfigOptionPercentsTempl<0>;
using ConfigOptionPercentsNullable = ConfigOptionPercentsTempl<1>;

template<int NULLABLE> class ConfigOptionFloatsOrPercentsTempl : public ConfigOptionVector<FloatOrPercent>
{
public:
    ConfigOptionFloatsOrPercentsTempl() = default;
    using ConfigOptionVector<FloatOrPercent>::ConfigOptionVector;

    static OptionTypeCode static_type() { return coFloatsOrPercents; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionFloatsOrPercentsTempl(*this); }
    bool nullable() const override { return NULLABLE != 0; }
    static FloatOrPercent nil_value() { return NilValue::nil((FloatOrPercent *) nullptr); }

    bool operator==(const ConfigOption &rhs) const override
    {
        if (rhs.type() != this->type())
            throw ConfigurationError("ConfigOptionFloatsOrPercentsTempl: Comparing incompatible types");
        return items_equal_nil_aware(this->values, static_cast<const ConfigOptionVector<FloatOrPercent> &>(rhs).values, NULLABLE != 0);
    }
    bool operator==(const ConfigOptionFloatsOrPercentsTempl &rhs) const { return items_equal_nil_aware(this->values, rhs.values, NULLABLE != 0); }
    using ConfigOptionVector<FloatOrPercent>::operator==;
    using ConfigOption::operator!=;

    std::string serialize() const override { return this->join_item_texts(item_text); }
    std::vector<std::string> serialize_items() const override { return this->item_texts(item_text); }
    bool deserialize(const std::string &str, bool append = false) override
    {
        return this->read_items(str, append, NULLABLE != 0, [](const std::string &piece, FloatOrPercent &item) {
            item.percent = piece.find('%') != std::string::npos;
            return ConfigText::text_to_double(piece, item.value);
        });
    }

protected:
    static std::string item_text(const FloatOrPercent &v)
    {
        std::string s = ListText::double_item(v.value, NULLABLE != 0);
        if (!std::isnan(v.value) && v.percent)
            s += '%';
        return s;
    }
};
using ConfigOptionFloatsOrPercents         = ConfigOptionFloatsOrPercentsTempl<0>;
using ConfigOptionFloatsOrPercentsNullable = ConfigOptionFloatsOrPercentsTempl<1>;

template<int NULLABLE> class ConfigOptionIntsTempl : public ConfigOptionVector<int>
{
public:
    ConfigOptionIntsTempl() = default;
    using ConfigOptionVector<int>::ConfigOptionVector;

    static OptionTypeCode static_type() { return coInts; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionIntsTempl(*this); }
    bool nullable() const override { return NULLABLE != 0; }
    static int nil_value() { return std::numeric_limits<int>::max(); }

    std::string serialize() const override { return this->join_item_texts(item_text); }
    std::vector<std::string> serialize_items() const override { return this->item_texts(item_text); }
    bool deserialize(const std::string &str, bool append = false) override
    {
        return this->read_items(str, append, NULLABLE != 0, ConfigText::text_to_int);
    }

protected:
    static std::string item_text(int v) { return v == nil_value() ? ListText::nil_item(NULLABLE != 0) : std::to_string(v); }
};
using ConfigOptionInts         = ConfigOptionIntsTempl<0>;
using ConfigOptionIntsNullable = ConfigOptionIntsTempl<1>;

class ConfigOptionStrings : public ConfigOptionVector<std::string>
{
public:
    ConfigOptionStrings() = default;
    using ConfigOptionVector<std::string>::ConfigOptionVector;

    static OptionTypeCode static_type() { return coStrings; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionStrings(*this); }
    bool is_nil(size_t) const override { return false; }
    bool is_nil() const override { return false; }
    std::string serialize() const override { return escape_string_list(this->values); }
    std::vector<std::string> serialize_items() const override { return this->values; }
    bool deserialize(const std::string &str, bool append = false) override
    {
        if (!append)
            this->values.clear();
        return unescape_string_list(str, this->values);
    }
};

class ConfigOptionPoints : public ConfigOptionVector<Vector2d>
{
public:
    ConfigOptionPoints() = default;
    using ConfigOptionVector<Vector2d>::ConfigOptionVector;

    static OptionTypeCode static_type() { return coPoints; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionPoints(*this); }
    bool is_nil(size_t) const override { return false; }
    bool is_nil() const override { return false; }
    std::string serialize() const override;
    std::vector<std::string> serialize_items() const override;
    bool deserialize(const std::string &str, bool append = false) override;
};

template<int NULLABLE> class ConfigOptionBoolsTempl : public ConfigOptionVector<unsigned char>
{
public:
    ConfigOptionBoolsTempl() = default;
    explicit ConfigOptionBoolsTempl(size_t n, bool value) : ConfigOptionVector<unsigned char>(n, (unsigned char) value) {}
    explicit ConfigOptionBoolsTempl(std::initializer_list<bool> il)
    {
        values.reserve(il.size());
        for (bool b : il)
            values.emplace_back((unsigned char) b);
    }
    explicit ConfigOptionBoolsTempl(const std::vector<unsigned char> &v) : ConfigOptionVector<unsigned char>(v) {}
    explicit ConfigOptionBoolsTempl(std::vector<unsigned char> &&v) : ConfigOptionVector<unsigned char>(std::move(v)) {}

    static OptionTypeCode static_type() { return coBools; }
    OptionTypeCode type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionBoolsTempl(*this); }
    bool nullable() const override { return NULLABLE != 0; }
    static unsigned char nil_value() { return 255; }

    bool get_at(size_t i) const { return ConfigOptionVector<unsigned char>::get_at(i) != 0; }

    std::string serialize() const override { return this->join_item_texts(item_text); }
    std::vector<std::string> serialize_items() const override { return this->item_texts(item_text); }
    bool deserialize(const std::string &str, bool append = false) override
    {
        return this->parse_with_fallback(str, append, BoolFallback::NoFallback) == ParseOutcome::Loaded;
    }
    ParseOutcome parse_with_fallback(const std::string &str, bool append, BoolFallback fallback)
    {
        bool substituted = false;
        const bool read = this->read_items(str, append, NULLABLE != 0, [&](const std::string &piece, unsigned char &item) {
            if (piece == "1" || piece == "0") {
                item = piece == "1";
                return true;
            }
            if (fallback == BoolFallback::NoFallback || !is_enum_like_text(piece))
                return false;
            item        = (is_true_like_text(piece) || fallback == BoolFallback::FallbackTrue) ? 1 : 0;
            substituted = true;
            return true;
        });
        if (!read)
            return ParseOutcome::Failed;
        return substituted ? ParseOutcome::Substituted : ParseOutcome::Loaded;
    }

protected:
    static std::string item_text(unsigned char v) { return v == nil_value() ? ListText::nil_item(NULLABLE != 0) : (v ? "1" : "0"); }
};
using ConfigOptionBools         = ConfigOptionBoolsTempl<0>;
using ConfigOptionBoolsNullable = ConfigOptionBoolsTempl<1>;

// ---------------------------------------------------------------------------
// Enumerations
// ---------------------------------------------------------------------------

// One class per enumeration T. The names come from the enumeration's tables,
// provided by specialisations of names_list() and name_map() next to the
// enumeration (declare them with LAMVEX_DECLARE_ENUM_NAMES before use).
template<class T> class ConfigOptionEnum : public ConfigOptionSingle<T>
{
public:
    ConfigOptionEnum() : ConfigOptionSingle<T>(static_cast<T>(0)) {}
    explicit ConfigOptionEnum(T v) : ConfigOptionSingle<T>(v) {}

    static const EnumNamesList &names_list();
    static const EnumNameMap   &name_map();
    // Older spellings used by some callers.
    static const EnumNamesList &get_enum_names() { return names_list(); }
    static const EnumNameMap   &get_enum_values() { return name_map(); }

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
#define LAMVEX_DECLARE_ENUM_NAMES(T)                                                  \
    template<> const ::Lamvex::EnumNamesList &::Lamvex::ConfigOptionEnum<T>::names_list(); \
    template<> const ::Lamvex::EnumNameMap &::Lamvex::ConfigOptionEnum<T>::name_map();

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
        : ConfigOptionIntsTempl<0>(std::move(v)), enum_name_map(map) {}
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

    std::string serialize() const override { return this->join_item_texts([this](int v) { return item_text(v); }); }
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
using ConfigOptionEnumsGeneric         = ConfigOptionEnumsGenericTempl<0>;
using ConfigOptionEnumsGenericNullable = ConfigOptionEnumsGenericTempl<1>;

// ---------------------------------------------------------------------------
// Option definitions
// ---------------------------------------------------------------------------

enum class EditorKind : int32_t {
    Default        = 0, // by the option type
    IntChoice      = 1, // editable choice of suggested values for an integer
    Choice         = 2, // editable choice of suggested values for a float or text
    Color          = 3, // colour picker
    SelectOnly     = 4, // non-editable selection list
    Slider         = 5,
    StaticText     = 6,
    StructuredText = 7, // one-line text for a structured value
};

enum OptionVisibilityMode : int32_t { comSimple = 0, comAdvanced = 1, comDevelop = 2 };

class ConfigOptionDef
{
public:
    std::string                   opt_key;
    OptionTypeCode                type     = coNone;
    bool                          nullable = false;
    std::unique_ptr<ConfigOption> default_value;
    EditorKind                    editor_kind = EditorKind::Default;
    std::string                   editor_flags;
    std::string                   label;
    std::string                   long_label;
    uint8_t                       printer_technology = 2; // 0 FFF, 1 SLA, 3 both, 2 not yet assigned
    std::string                   category;
    std::string                   tooltip;
    std::string                   side_text;
    std::string                   cli; // "a|b" spellings, "~~~noCLI", or empty (derived from the key)
    std::string                   cli_argument_hint;
    std::string                   ratio_over;
    bool                          multiline   = false;
    bool                          wide_editor = false;
    bool                          code_font   = false;
    bool                          readonly    = false;
    int32_t                       height      = -1;
    int32_t                       width       = -1;
    int32_t                       min         = std::numeric_limits<int32_t>::min();
    int32_t                       max         = std::numeric_limits<int32_t>::max();
    double                        plain_value_limit = 1.0;
    OptionVisibilityMode          mode = comSimple;
    std::vector<std::string>      aliases;
    std::vector<std::string>      shortcut;
    std::vector<std::string>      choice_values;
    std::vector<std::string>      choice_labels;
    std::vector<std::string>      model_choice_values;
    std::vector<std::string>      model_choice_labels;
    std::vector<std::string>      multi_bed_choice_values;
    std::vector<std::string>      multi_bed_choice_labels;
    const EnumNameMap            *enum_name_map   = nullptr;
    uint64_t                      archive_ordinal = 0;

    static constexpr const char *nocli = "~~~noCLI";

    ConfigOptionDef() = default;
    ConfigOptionDef(const ConfigOptionDef &rhs);
    ConfigOptionDef &operator=(const ConfigOptionDef &rhs);
    ConfigOptionDef(ConfigOptionDef &&) = default;
    ConfigOptionDef &operator=(ConfigOptionDef &&) = default;
    ~ConfigOptionDef() = default;

    // Takes ownership of `opt` as the new default.
    void install_default(ConfigOption *opt) { default_value.reset(opt); }
    template<class T> const T *get_default_value() const { return static_cast<const T *>(default_value.get()); }

    // A new option of the definition's class, empty / holding the default. Caller owns it.
    ConfigOption *make_empty_option() const;
    ConfigOption *make_default_option() const;

    std::vector<std::string> command_line_spellings(const std::string &key) const;
    std::vector<std::string> command_line_spellings() const { return command_line_spellings(opt_key); }

    void          save_option_to_archive(cereal::BinaryOutputArchive &ar, const ConfigOption *opt) const;
    ConfigOption *load_option_from_archive(cereal::BinaryInputArchive &ar) const;

    bool is_scalar() const { return (int(type) & int(coVectorType)) == 0; }
    // Whether `value` is one of the enumeration values (choice_values), byte for byte.
    bool is_enum_value(const std::string &value) const;
};

// A table of option definitions, key -> definition.
class ConfigDefinitions
{
public:
    std::map<std::string, ConfigOptionDef>   options;
    std::map<uint64_t, const ConfigOptionDef *> by_archive_ordinal;

    ConfigDefinitions() = default;
    ConfigDefinitions(const ConfigDefinitions &rhs) { *this = rhs; }
    ConfigDefinitions &operator=(const ConfigDefinitions &rhs);
    virtual ~ConfigDefinitions() = default;

    ConfigOptionDef       *add(const std::string &opt_key, OptionTypeCode type);
    ConfigOptionDef       *add_nullable(const std::string &opt_key, OptionTypeCode type);
    const ConfigOptionDef *get(const std::string &opt_key) const
    {
        auto it = options.find(opt_key);
        return it == options.end() ? nullptr : &it->second;
    }
    bool has(const std::string &opt_key) const { return options.count(opt_key) > 0; }
    const ConfigOptionDef *by_ordinal(uint64_t ordinal) const
    {
        auto it = by_archive_ordinal.find(ordinal);
        return it == by_archive_ordinal.end() ? nullptr : it->second;
    }
    // Copies the definitions of `other` (keeping their ordinals) into this table.
    void merge(const ConfigDefinitions &other);
    // Assigns `technology` to every definition still marked "not yet assigned" (2).
    void mark_printer_technology(uint8_t technology);

    std::ostream &write_command_line_help(std::ostream &out, bool show_defaults,
                                          std::function<bool(const ConfigOptionDef &)> filter) const;
    std::ostream &write_command_line_help(std::ostream &out, bool show_defaults) const
    {
        return write_command_line_help(out, show_defaults, [](const ConfigOptionDef &) { return true; });
    }
};

// ---------------------------------------------------------------------------
// Substitution rules for loading
// ---------------------------------------------------------------------------

enum class SubstitutionRule : int { Disable = 0, Enable = 1, EnableSilent = 2, EnableSystemSilent = 3 };
// Older spelling.
using ForwardCompatibilitySubstitutionRule = SubstitutionRule;

struct ValueSubstitution
{
    const ConfigOptionDef        *definition = nullptr;
    std::string                   old_text;
    std::unique_ptr<ConfigOption> new_option;

    ValueSubstitution() = default;
    ValueSubstitution(const ConfigOptionDef *def, std::string old, ConfigOption *opt)
        : definition(def), old_text(std::move(old)), new_option(opt) {}
};
using ValueSubstitutions = std::vector<ValueSubstitution>;

struct ConfigSubstitutionRules
{
    SubstitutionRule         rule = SubstitutionRule::Disable;
    ValueSubstitutions       substitutions;
    std::vector<std::string> unrecognized_keys;

    ConfigSubstitutionRules() = default;
    explicit ConfigSubstitutionRules(SubstitutionRule r) : rule(r) {}
};

struct TextSetting
{
    std::string key;
    std::string text;
    bool        append = false;
};

// ---------------------------------------------------------------------------
// Stores
// ---------------------------------------------------------------------------

class ConfigOptionResolver
{
public:
    ConfigOptionResolver() = default;
    virtual ~ConfigOptionResolver() = default;

    // The option of the key, or null. Never creates.
    virtual const ConfigOption *optptr(const std::string &opt_key) const = 0;

    // Typed lookup: the option only when it is of class T (a nullable list is
    // not returned as its plain sibling, nor a generic enumeration as a typed one).
    template<class T> const T *option(const std::string &opt_key) const
    {
        const ConfigOption *opt = this->optptr(opt_key);
        return (opt == nullptr || opt->type() != T::static_type()) ? nullptr : dynamic_cast<const T *>(opt);
    }
    const ConfigOption *option(const std::string &opt_key) const { return this->optptr(opt_key); }
};

class ConfigBase : public ConfigOptionResolver
{
public:
    ConfigBase() = default;
    ~ConfigBase() override = default;

    using ConfigOptionResolver::optptr;
    // The definition table of the store, or null.
    virtual const ConfigDefinitions *def() const = 0;
    // The option of the key; when absent and `create` is set, created from the definitions.
    virtual ConfigOption *optptr(const std::string &opt_key, bool create) = 0;
    virtual t_config_option_keys keys() const = 0;
    // Hooks for obsolete keys and values read from files; the base does nothing.
    virtual void translate_legacy_key(std::string &opt_key, std::string &value) const {}
    virtual void translate_legacy_config() {}

    ConfigOption *option(const std::string &opt_key, bool create = false) { return this->optptr(opt_key, create); }
    const ConfigOption *option(const std::string &opt_key) const { return this->optptr(opt_key); }
    template<class T> T *option(const std::string &opt_key, bool create = false)
    {
        ConfigOption *opt = this->optptr(opt_key, create);
        return (opt == nullptr || opt->type() != T::static_type()) ? nullptr : dynamic_cast<T *>(opt);
    }
    template<class T> const T *option(const std::string &opt_key) const
    {
        const ConfigOption *opt = this->optptr(opt_key);
        return (opt == nullptr || opt->type() != T::static_type()) ? nullptr : dynamic_cast<const T *>(opt);
    }
    // Like option<T>() but throws UnknownOptionException / BadOptionTypeException instead of returning null.
    template<class T> T *option_throw(const std::string &opt_key, bool create = false)
    {
        ConfigOption *opt = this->optptr(opt_key, create);
        if (opt == nullptr)
            throw UnknownOptionException(opt_key);
        T *typed = opt->type() == T::static_type() ? dynamic_cast<T *>(opt) : nullptr;
        if (typed == nullptr)
            throw BadOptionTypeException("Conversion to a wrong type");
        return typed;
    }
    template<class T> const T *option_throw(const std::string &opt_key) const
    {
        const ConfigOption *opt = this->optptr(opt_key);
        if (opt == nullptr)
            throw UnknownOptionException(opt_key);
        const T *typed = opt->type() == T::static_type() ? dynamic_cast<const T *>(opt) : nullptr;
        if (typed == nullptr)
            throw BadOptionTypeException("Conversion to a wrong type");
        return typed;
    }
    bool has(const std::string &opt_key) const { return this->optptr(opt_key) != nullptr; }
    // The value of an enumerated option, typed or generic (dynamic stores hold generic ones).
    template<class ENUM> ENUM opt_enum(const std::string &opt_key) const
    {
        const ConfigOption *opt = this->optptr(opt_key);
        if (opt == nullptr)
            throw UnknownOptionException(opt_key);
        if (opt->type() != coEnum)
            throw BadOptionTypeException("Conversion to a wrong type");
        return static_cast<ENUM>(opt->getInt());
    }

    // Copies the options of `other` under every key of `other` (or of `keys`).
    void apply(const ConfigBase &other, bool ignore_nonexistent = false) { this->apply_keys(other, other.keys(), ignore_nonexistent); }
    void apply_keys(const ConfigBase &other, const t_config_option_keys &keys, bool ignore_nonexistent = false);
    // Keys of this store that both have and that differ / are equal.
    t_config_option_keys diff(const ConfigBase &other) const;
    t_config_option_keys equal(const ConfigBase &other) const;
    bool equals(const ConfigBase &other, const std::set<std::string> *ignore = nullptr) const;

    std::string serialize_option(const std::string &opt_key) const;
    double get_abs_value(const std::string &opt_key, double ratio_over) const;
    // Numeric value of a float, int, bool, first float of a list, or a resolved percentage.
    double compute_float_value(const std::string &opt_key) const;

    void set(const std::string &opt_key, int value, bool create = false);
    void set(const std::string &opt_key, double value, bool create = false);
    void set(const std::string &opt_key, const std::string &value, bool create = false);
    void set(const std::string &opt_key, const char *value, bool create = false) { this->set(opt_key, std::string(value), create); }
    void set(const std::string &opt_key, bool value, bool create = false);
    void set_nullables_to_nil();

    // Setting from text (aliases, shortcuts, legacy hook, substitution).
    void set_from_text(const std::string &opt_key, const std::string &text, ConfigSubstitutionRules &ctx, bool append = false);
    void set_from_texts(const std::vector<TextSetting> &settings, ConfigSubstitutionRules &ctx);
    bool try_set_from_text(const std::string &opt_key, const std::string &text, ConfigSubstitutionRules &ctx, bool append = false);
    bool set_from_text_resolved(const std::string &opt_key, const std::string &text, ConfigSubstitutionRules &ctx, bool append = false);
    // Convenience: set_from_text under rule Disable; throws BadOptionValueException on a rejected text.
    void set_deserialize_strict(const std::string &opt_key, const std::string &text, bool append = false)
    {
        ConfigSubstitutionRules ctx(SubstitutionRule::Disable);
        this->set_from_text(opt_key, text, ctx, append);
    }

    // JSON.
    void save_to_json(const std::string &file, const std::string &name, const std::string &from,
                      const std::string &version, const std::string &is_custom_defined = std::string()) const;
    int  load_from_json(const std::string &file, ConfigSubstitutionRules &ctx, bool load_inherits_to_config,
                        std::map<std::string, std::string> &key_values, std::string &reason);
    ValueSubstitutions load_from_json_file(const std::string &file, SubstitutionRule rule,
                                           std::map<std::string, std::string> &key_values, std::string &reason);

    // INI text and the G-code configuration block.
    ValueSubstitutions load(const std::string &file, SubstitutionRule rule);
    ValueSubstitutions load_from_gcode_file(const std::string &file, SubstitutionRule rule);
    size_t             load_from_gcode_text(const char *text, ConfigSubstitutionRules &ctx);
    ValueSubstitutions load_from_ini_file(const std::string &file, SubstitutionRule rule);
    ValueSubstitutions load_from_ini_text(const std::string &data, SubstitutionRule rule);
    ValueSubstitutions load_from_commented_ini_text(std::string data, SubstitutionRule rule);
    ValueSubstitutions load_from_ini_tree(const boost::property_tree::ptree &tree, SubstitutionRule rule);
    ValueSubstitutions load_from_key_values(const std::map<std::string, std::string> &key_values, SubstitutionRule rule);
    // Writes INI text through a temporary file renamed into place; throws FileIOError on failure.
    void save(const std::string &file) const;

    // Command line. Errors go to `err` (std::cerr when null).
    bool parse_command_line(int argc, const char *const argv[], t_config_option_keys &positional,
                            t_config_option_keys *new_keys = nullptr, std::ostream *err = nullptr);
    // Environment for a child process: one "LAMVEX_<KEY>" per option. Credentials
    // and print-host settings are never included, nor values too long for an
    // environment. The running process's environment is not touched.
    std::map<std::string, std::string> environment_variables() const;
    // Adds environment_variables() to `env` (replacing entries of the same name).
    void export_to_environment(std::map<std::string, std::string> &env) const;
};

class DynamicConfig : public virtual ConfigBase
{
public:
    DynamicConfig() = default;
    DynamicConfig(const DynamicConfig &rhs) { *this = rhs; }
    DynamicConfig(DynamicConfig &&rhs) noexcept : options(std::move(rhs.options)) { rhs.options.clear(); }
    DynamicConfig(const ConfigBase &rhs, const t_config_option_keys &keys);
    explicit DynamicConfig(const ConfigBase &rhs) : DynamicConfig(rhs, rhs.keys()) {}
    ~DynamicConfig() override = default;

    DynamicConfig &operator=(const DynamicConfig &rhs);
    DynamicConfig &operator=(DynamicConfig &&rhs) noexcept;

    bool operator==(const DynamicConfig &rhs) const;
    bool operator!=(const DynamicConfig &rhs) const { return !(*this == rhs); }

    using ConfigBase::diff;
    using ConfigBase::equal;
    using ConfigBase::equals;
    t_config_option_keys diff(const DynamicConfig &other) const;
    t_config_option_keys equal(const DynamicConfig &other) const;
    bool equals(const DynamicConfig &other, const std::set<std::string> *ignore = nullptr) const;

    const ConfigDefinitions *def() const override { return nullptr; }
    const ConfigOption *optptr(const std::string &opt_key) const override;
    ConfigOption *optptr(const std::string &opt_key, bool create) override;
    t_config_option_keys keys() const override;

    // Takes ownership of `opt`, replacing (and freeing) an option already held.
    void set_key_value(const std::string &opt_key, ConfigOption *opt) { this->options[opt_key].reset(opt); }
    bool erase(const std::string &opt_key) { return this->options.erase(opt_key) > 0; }
    void clear() { this->options.clear(); }
    bool empty() const { return this->options.empty(); }
    size_t size() const { return this->options.size(); }
    // Removes every option whose values are all nil; returns how many.
    size_t erase_nil_options();

    // Undo snapshots: option values keyed by the archive ordinals of `defs`.
    void save_to_archive(cereal::BinaryOutputArchive &ar, const ConfigDefinitions &defs) const;
    void load_from_archive(cereal::BinaryInputArchive &ar, const ConfigDefinitions &defs);

    using ConfigBase::option;

    // Options by key, in ascending byte order.
    std::map<std::string, std::unique_ptr<ConfigOption>> options;

    auto cbegin() const { return options.cbegin(); }
    auto cend() const { return options.cend(); }
};

// A store whose options are members of a generated class.
class StaticConfig : public virtual ConfigBase
{
public:
    // Every key of the definition table for which a member exists.
    t_config_option_keys keys() const override;
    // Sets every member that has a defined default to it.
    void reset_to_defaults();
};

// The per-class table behind a static configuration: key -> position of the
// member (measured from the complete object registered), the object holding the
// defaults, and the sorted key list of members that have a definition.
template<class T> class StaticOptionCache
{
public:
    StaticOptionCache() = default;
    StaticOptionCache(const StaticOptionCache &) = delete;
    StaticOptionCache &operator=(const StaticOptionCache &) = delete;

    // Records `member` of the object `base`.
    void add(const std::string &opt_key, const T *base, const ConfigOption *member)
    {
        offsets[opt_key] = reinterpret_cast<const char *>(member) - reinterpret_cast<const char *>(base);
    }
    template<class Base> void add(const std::string &opt_key, const Base *base, const ConfigOption *member)
    {
        offsets[opt_key] = reinterpret_cast<const char *>(member) - reinterpret_cast<const char *>(base);
    }

    const ConfigOption *find(const std::string &opt_key, const T *obj) const
    {
        auto it = offsets.find(opt_key);
        return it == offsets.end() ? nullptr : reinterpret_cast<const ConfigOption *>(reinterpret_cast<const char *>(obj) + it->second);
    }
    ConfigOption *find(const std::string &opt_key, T *obj) const
    {
        auto it = offsets.find(opt_key);
        return it == offsets.end() ? nullptr : reinterpret_cast<ConfigOption *>(reinterpret_cast<char *>(obj) + it->second);
    }

    // Takes ownership of `defaults`, lists the keys in the table's order and sets
    // each member that has a defined default from it.
    void build(T *defaults, const ConfigDefinitions &defs)
    {
        defaults_instance.reset(defaults);
        keys.clear();
        keys.reserve(offsets.size());
        for (const auto &kvp : defs.options) {
            auto it = offsets.find(kvp.first);
            if (it == offsets.end())
                continue;
            keys.push_back(kvp.first);
            if (kvp.second.default_value)
                this->find(kvp.first, defaults)->set(kvp.second.default_value.get());
        }
    }
    bool built() const { return !keys.empty(); }
    const T &defaults() const { return *defaults_instance; }

    std::map<std::string, std::ptrdiff_t> offsets;
    std::unique_ptr<T>                    defaults_instance;
    t_config_option_keys                  keys;
};

// Declares the cache-backed lookups of static configuration class CLASS whose
// cache is the static member `s_cache`:
//   class X : public StaticPrintConfig { LAMVEX_STATIC_CONFIG_LOOKUPS(X) ... };
#define LAMVEX_STATIC_CONFIG_LOOKUPS(CLASS)                                                                   \
public:                                                                                                       \
    const ::Lamvex::ConfigOption *optptr(const std::string &opt_key) const override                           \
    {                                                                                                         \
        return s_cache.find(opt_key, this);                                                                   \
    }                                                                                                         \
    ::Lamvex::ConfigOption *optptr(const std::string &opt_key, bool /* create */) override                    \
    {                                                                                                         \
        return s_cache.find(opt_key, this);                                                                   \
    }                                                                                                         \
    ::Lamvex::t_config_option_keys keys() const override { return s_cache.keys; }                             \
    static const CLASS &defaults() { return s_cache.defaults(); }                                             \
    static ::Lamvex::StaticOptionCache<CLASS> &cache() { return s_cache; }                                    \
                                                                                                              \
private:                                                                                                      \
    static ::Lamvex::StaticOptionCache<CLASS> s_cache;                                                        \
                                                                                                              \
public:

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_CONFIG_HPP
