#include "core/config/DynamicConfig.hpp"

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>

namespace Lamvex {

static bool options_equal(const ConfigOption &a, const ConfigOption &b) { return a.type() == b.type() && a == b; }

DynamicConfig::DynamicConfig(const ConfigBase &rhs, const t_config_option_keys &keys)
{
    for (const std::string &key : keys) {
        const ConfigOption *opt = rhs.optptr(key);
        if (opt == nullptr)
            throw UnknownOptionException(key);
        this->options[key].reset(opt->clone());
    }
}

DynamicConfig &DynamicConfig::operator=(const DynamicConfig &rhs)
{
    if (this == &rhs)
        return *this;
    this->options.clear();
    for (const auto &kvp : rhs.options)
        this->options[kvp.first].reset(kvp.second->clone());
    return *this;
}

DynamicConfig &DynamicConfig::operator=(DynamicConfig &&rhs) noexcept
{
    if (this == &rhs)
        return *this;
    this->options = std::move(rhs.options);
    rhs.options.clear();
    return *this;
}

bool DynamicConfig::operator==(const DynamicConfig &rhs) const
{
    if (this->options.size() != rhs.options.size())
        return false;
    for (auto a = this->options.begin(), b = rhs.options.begin(); a != this->options.end(); ++a, ++b)
        if (a->first != b->first || *a->second != *b->second)
            return false;
    return true;
}

// One joint walk over both sorted maps; `visit` gets every common key.
template<class F> static void walk_common(const DynamicConfig &a, const DynamicConfig &b, F &&visit)
{
    auto i = a.options.begin();
    auto j = b.options.begin();
    while (i != a.options.end() && j != b.options.end()) {
        int c = i->first.compare(j->first);
        if (c < 0)
            ++i;
        else if (c > 0)
            ++j;
        else {
            if (!visit(i->first, *i->second, *j->second))
                return;
            ++i;
            ++j;
        }
    }
}

t_config_option_keys DynamicConfig::diff(const DynamicConfig &other) const
{
    t_config_option_keys out;
    walk_common(*this, other, [&out](const std::string &k, const ConfigOption &a, const ConfigOption &b) {
        if (!options_equal(a, b))
            out.push_back(k);
        return true;
    });
    return out;
}

t_config_option_keys DynamicConfig::equal(const DynamicConfig &other) const
{
    t_config_option_keys out;
    walk_common(*this, other, [&out](const std::string &k, const ConfigOption &a, const ConfigOption &b) {
        if (options_equal(a, b))
            out.push_back(k);
        return true;
    });
    return out;
}

bool DynamicConfig::equals(const DynamicConfig &other, const std::set<std::string> *ignore) const
{
    bool result = true;
    walk_common(*this, other, [&](const std::string &k, const ConfigOption &a, const ConfigOption &b) {
        if (ignore != nullptr && ignore->count(k))
            return true;
        if (!options_equal(a, b)) {
            result = false;
            return false;
        }
        return true;
    });
    return result;
}

const ConfigOption *DynamicConfig::optptr(const std::string &opt_key) const
{
    auto it = this->options.find(opt_key);
    return it == this->options.end() ? nullptr : it->second.get();
}

ConfigOption *DynamicConfig::optptr(const std::string &opt_key, bool create)
{
    auto it = this->options.find(opt_key);
    if (it != this->options.end())
        return it->second.get();
    if (!create)
        return nullptr;
    const ConfigDefinitions *defs = this->def();
    if (defs == nullptr)
        throw NoDefinitionException(opt_key);
    const ConfigOptionDef *def = defs->get(opt_key);
    if (def == nullptr)
        return nullptr;
    ConfigOption *opt = def->make_default_option();
    this->options[opt_key].reset(opt);
    return opt;
}

t_config_option_keys DynamicConfig::keys() const
{
    t_config_option_keys out;
    out.reserve(this->options.size());
    for (const auto &kvp : this->options)
        out.push_back(kvp.first);
    return out;
}

size_t DynamicConfig::erase_nil_options()
{
    size_t n = 0;
    for (auto it = this->options.begin(); it != this->options.end();) {
        if (it->second->is_nil()) {
            it = this->options.erase(it);
            ++n;
        } else
            ++it;
    }
    return n;
}

void DynamicConfig::save_to_archive(cereal::BinaryOutputArchive &ar, const ConfigDefinitions &defs) const
{
    uint64_t n = this->options.size();
    ar(n);
    for (const auto &kvp : this->options) {
        const ConfigOptionDef *def = defs.get(kvp.first);
        if (def == nullptr)
            throw UnknownOptionException(kvp.first);
        uint64_t ordinal = def->archive_ordinal;
        ar(ordinal);
        def->save_option_to_archive(ar, kvp.second.get());
    }
}

void DynamicConfig::load_from_archive(cereal::BinaryInputArchive &ar, const ConfigDefinitions &defs)
{
    uint64_t n = 0;
    ar(n);
    this->options.clear();
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t ordinal = 0;
        ar(ordinal);
        const ConfigOptionDef *def = defs.by_ordinal(ordinal);
        if (def == nullptr)
            throw ConfigurationError("DynamicConfig::load_from_archive(): unknown option ordinal " +
                                     std::to_string(ordinal));
        this->options[def->opt_key].reset(def->load_option_from_archive(ar));
    }
}

} // namespace Lamvex
