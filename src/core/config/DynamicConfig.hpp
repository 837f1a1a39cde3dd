#ifndef LAMVEX_CORE_CONFIG_DYNAMICCONFIG_HPP
#define LAMVEX_CORE_CONFIG_DYNAMICCONFIG_HPP

// A configuration store holding any set of options by key.

#include "core/config/ConfigBase.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace cereal {
class BinaryOutputArchive;
class BinaryInputArchive;
} // namespace cereal

namespace Lamvex {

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

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_DYNAMICCONFIG_HPP
