#ifndef LAMVEX_CORE_CONFIG_CONFIGSUBSTITUTION_HPP
#define LAMVEX_CORE_CONFIG_CONFIGSUBSTITUTION_HPP

// What a load does with values it cannot read (the substitution rule), and what
// it reports back: the substituted values and the keys it dropped.

#include "core/config/ConfigOption.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Lamvex {

class ConfigOptionDef;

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

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_CONFIGSUBSTITUTION_HPP
