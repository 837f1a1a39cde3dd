#include "core/config/StaticConfig.hpp"

namespace Lamvex {

t_config_option_keys StaticConfig::keys() const
{
    t_config_option_keys out;
    const ConfigDefinitions *defs = this->def();
    if (defs == nullptr)
        return out;
    for (const auto &kvp : defs->options)
        if (this->optptr(kvp.first) != nullptr)
            out.push_back(kvp.first);
    return out;
}

void StaticConfig::reset_to_defaults()
{
    const ConfigDefinitions *defs = this->def();
    if (defs == nullptr)
        return;
    for (const std::string &key : this->keys()) {
        const ConfigOptionDef *def = defs->get(key);
        ConfigOption *opt = this->optptr(key, false);
        if (def != nullptr && def->default_value && opt != nullptr)
            opt->set(def->default_value.get());
    }
}

} // namespace Lamvex
