#ifndef LAMVEX_CORE_MODEL_MODELCONFIG_HPP
#define LAMVEX_CORE_MODEL_MODELCONFIG_HPP

// Option overrides of the model (per object, volume, material and height
// range) with a content time stamp. Reading never touches the stamp; every
// change draws a new one, and copies carry theirs along, so equal stamps other
// than 1 mean equal content across copies of a model.

#include "core/model/ObjectID.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <string>

namespace Lamvex {

class ModelConfig
{
public:
    ModelConfig() = default;
    ModelConfig(const ModelConfig &) = default;
    ModelConfig &operator=(const ModelConfig &) = default;
    virtual ~ModelConfig() = default;

    virtual uint64_t timestamp() const { return m_timestamp; }
    void touch() { m_timestamp = next_config_timestamp(); }

    // ---- reading ------------------------------------------------------------
    const DynamicPrintConfig &get() const { return m_data; }
    const ConfigOption *option(const std::string &key) const { return m_data.option(key); }
    template<class T> const T *option(const std::string &key) const { return m_data.option<T>(key); }
    bool has(const std::string &key) const { return m_data.has(key); }
    t_config_option_keys keys() const { return m_data.keys(); }
    size_t size() const { return m_data.size(); }
    bool empty() const { return m_data.empty(); }
    // The integer value of an option, or `fallback` when it is missing or not
    // a number.
    int int_value(const std::string &key, int fallback = 0) const;

    // ---- changing (each touches) -------------------------------------------
    // @pre opt was made with new; this wrapper takes ownership.
    void set_key_value(const std::string &key, ConfigOption *opt);
    template<class T> void set(const std::string &key, const T &value)
    {
        m_data.set(key, value, true);
        this->touch();
    }
    // True (and touched) when the key was present.
    bool erase(const std::string &key);
    void reset();
    // Takes the other's options and stamp when the stamps differ; draws no
    // new stamp.
    void assign_config(const ModelConfig &other);
    // Replaces the options when they differ from the present ones.
    void assign_config(const DynamicPrintConfig &config);
    void assign_config(DynamicPrintConfig &&config);
    // Copies every key of `other`; keys without definition throw unless
    // skipped. Touches also when nothing changed; not when it throws.
    void apply(const ConfigBase &other, bool ignore_nonexistent = false);
    void apply(const ModelConfig &other, bool ignore_nonexistent = false)
    {
        this->apply(other.get(), ignore_nonexistent);
    }

    bool operator==(const ModelConfig &other) const { return m_data == other.m_data; }
    bool operator!=(const ModelConfig &other) const { return !(*this == other); }

protected:
    void set_timestamp(uint64_t t) { m_timestamp = t; }

private:
    uint64_t m_timestamp = k_untouched_timestamp;
    DynamicPrintConfig m_data;
};

// An option set that is a member of the tree: an identity plus the options.
class ModelConfigObject : public ObjectBase, public ModelConfig
{
public:
    ModelConfigObject() = default;
    explicit ModelConfigObject(NoIdentityTag tag) : ObjectBase(tag) {}
    ModelConfigObject(const ModelConfigObject &) = default;
    ModelConfigObject &operator=(const ModelConfigObject &) = default;

    uint64_t timestamp() const override { return ModelConfig::timestamp(); }
    // Identity, stamp and options of the other.
    void assign_copy(const ModelConfigObject &other)
    {
        if (this != &other)
            *this = other;
    }
};

} // namespace Lamvex

#endif
