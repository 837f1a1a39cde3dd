#ifndef LAMVEX_CORE_CONFIG_CONFIGOPTIONLISTS_HPP
#define LAMVEX_CORE_CONFIG_CONFIGOPTIONLISTS_HPP

// Option kinds holding a list of values. The numeric and boolean lists also
// come in a nullable flavour whose items may be "nil".

#include "core/config/ConfigEscaping.hpp"
#include "core/config/ConfigHash.hpp"
#include "core/config/ConfigOption.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/config/ConfigText.hpp"
#include "core/geometry/Eigen.hpp"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace Lamvex {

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
inline double nil(double *) { return std::numeric_limits<double>::quiet_NaN(); }
inline int nil(int *) { return std::numeric_limits<int>::max(); }
inline unsigned char nil(unsigned char *) { return 255; }
inline FloatOrPercent nil(FloatOrPercent *) { return FloatOrPercent(std::numeric_limits<double>::quiet_NaN(), false); }
inline bool is_nil(double v) { return std::isnan(v); }
inline bool is_nil(int v) { return v == std::numeric_limits<int>::max(); }
inline bool is_nil(unsigned char v) { return v == 255; }
inline bool is_nil(const FloatOrPercent &v) { return std::isnan(v.value); }
inline bool is_nil(const std::string &) { return false; }
inline bool is_nil(const Vector2d &) { return false; }
} // namespace NilValue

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

    const T &get_at(size_t i) const { return (i < this->values.size()) ? this->values[i] : this->values.front(); }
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
        const auto &other = static_cast<const ConfigOptionVector<double> &>(rhs);
        return items_equal_nil_aware(this->values, other.values, NULLABLE != 0);
    }
    bool operator==(const ConfigOptionFloatsTempl &rhs) const
    {
        return items_equal_nil_aware(this->values, rhs.values, NULLABLE != 0);
    }
    using ConfigOptionVector<double>::operator==;
    using ConfigOption::operator!=;

    // Items through the virtual item_text, so that percentages add their "%".
    std::string serialize() const override
    {
        return this->join_item_texts([this](double v) { return item_text(v); });
    }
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
using ConfigOptionFloats = ConfigOptionFloatsTempl<0>;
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
using ConfigOptionPercents = ConfigOptionPercentsTempl<0>;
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
    static FloatOrPercent nil_value() { return NilValue::nil((FloatOrPercent *)nullptr); }

    bool operator==(const ConfigOption &rhs) const override
    {
        if (rhs.type() != this->type())
            throw ConfigurationError("ConfigOptionFloatsOrPercentsTempl: Comparing incompatible types");
        const auto &other = static_cast<const ConfigOptionVector<FloatOrPercent> &>(rhs);
        return items_equal_nil_aware(this->values, other.values, NULLABLE != 0);
    }
    bool operator==(const ConfigOptionFloatsOrPercentsTempl &rhs) const
    {
        return items_equal_nil_aware(this->values, rhs.values, NULLABLE != 0);
    }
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
using ConfigOptionFloatsOrPercents = ConfigOptionFloatsOrPercentsTempl<0>;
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
    static std::string item_text(int v)
    {
        return v == nil_value() ? ListText::nil_item(NULLABLE != 0) : std::to_string(v);
    }
};
using ConfigOptionInts = ConfigOptionIntsTempl<0>;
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
    explicit ConfigOptionBoolsTempl(size_t n, bool value) : ConfigOptionVector<unsigned char>(n, (unsigned char)value)
    {}
    explicit ConfigOptionBoolsTempl(std::initializer_list<bool> il)
    {
        values.reserve(il.size());
        for (bool b : il)
            values.emplace_back((unsigned char)b);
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
        auto parse_item = [&](const std::string &piece, unsigned char &item) {
            if (piece == "1" || piece == "0") {
                item = piece == "1";
                return true;
            }
            if (fallback == BoolFallback::NoFallback || !is_enum_like_text(piece))
                return false;
            item = (is_true_like_text(piece) || fallback == BoolFallback::FallbackTrue) ? 1 : 0;
            substituted = true;
            return true;
        };
        const bool read = this->read_items(str, append, NULLABLE != 0, parse_item);
        if (!read)
            return ParseOutcome::Failed;
        return substituted ? ParseOutcome::Substituted : ParseOutcome::Loaded;
    }

protected:
    static std::string item_text(unsigned char v)
    {
        return v == nil_value() ? ListText::nil_item(NULLABLE != 0) : (v ? "1" : "0");
    }
};
using ConfigOptionBools = ConfigOptionBoolsTempl<0>;
using ConfigOptionBoolsNullable = ConfigOptionBoolsTempl<1>;

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_CONFIGOPTIONLISTS_HPP
