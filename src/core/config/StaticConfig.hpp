#ifndef LAMVEX_CORE_CONFIG_STATICCONFIG_HPP
#define LAMVEX_CORE_CONFIG_STATICCONFIG_HPP

// Configuration stores whose options are members of a generated class, and the
// per-class cache that finds a member by key.

#include "core/config/ConfigBase.hpp"
#include "core/config/ConfigDefinitions.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace Lamvex {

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
        if (it == offsets.end())
            return nullptr;
        return reinterpret_cast<const ConfigOption *>(reinterpret_cast<const char *>(obj) + it->second);
    }
    ConfigOption *find(const std::string &opt_key, T *obj) const
    {
        auto it = offsets.find(opt_key);
        if (it == offsets.end())
            return nullptr;
        return reinterpret_cast<ConfigOption *>(reinterpret_cast<char *>(obj) + it->second);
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
    std::unique_ptr<T> defaults_instance;
    t_config_option_keys keys;
};

// Declares the cache-backed lookups of static configuration class CLASS whose
// cache is the static member `s_cache`:
//   class X : public StaticPrintConfig { LAMVEX_STATIC_CONFIG_LOOKUPS(X) ... };
#define LAMVEX_STATIC_CONFIG_LOOKUPS(CLASS)                                                                            \
public:                                                                                                                \
    const ::Lamvex::ConfigOption *optptr(const std::string &opt_key) const override                                    \
    {                                                                                                                  \
        return s_cache.find(opt_key, this);                                                                            \
    }                                                                                                                  \
    ::Lamvex::ConfigOption *optptr(const std::string &opt_key, bool /* create */) override                             \
    {                                                                                                                  \
        return s_cache.find(opt_key, this);                                                                            \
    }                                                                                                                  \
    ::Lamvex::t_config_option_keys keys() const override { return s_cache.keys; }                                      \
    static const CLASS &defaults() { return s_cache.defaults(); }                                                      \
    static ::Lamvex::StaticOptionCache<CLASS> &cache() { return s_cache; }                                             \
                                                                                                                       \
private:                                                                                                               \
    static ::Lamvex::StaticOptionCache<CLASS> s_cache;                                                                 \
                                                                                                                       \
public:

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_STATICCONFIG_HPP
