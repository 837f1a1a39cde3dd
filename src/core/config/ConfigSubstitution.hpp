#ifndef LAMVEX_CORE_CONFIG_CONFIGSUBSTITUTION_HPP
#define LAMVEX_CORE_CONFIG_CONFIGSUBSTITUTION_HPP

// What a load does with values it cannot read (the substitution rule), and what
// it reports back: the substituted values and the keys it dropped.

#include "core/config/ConfigOption.hpp"

#include <memory>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Lamvex {

class ConfigOptionDef;

enum class SubstitutionRule : int { Disable = 0, Enable = 1, EnableSilent = 2, EnableSystemSilent = 3 };
// Older spelling.
using ForwardCompatibilitySubstitutionRule = SubstitutionRule;

struct ValueSubstitution
{
    const ConfigOptionDef *definition = nullptr;
    std::string old_text;
    std::unique_ptr<ConfigOption> new_option;

    ValueSubstitution() = default;
    ValueSubstitution(const ConfigOptionDef *def, std::string old, ConfigOption *opt)
        : definition(def), old_text(std::move(old)), new_option(opt)
    {}
};
using ValueSubstitutions = std::vector<ValueSubstitution>;

struct ConfigSubstitutionRules
{
    SubstitutionRule rule = SubstitutionRule::Disable;
    ValueSubstitutions substitutions;
    // The keys a load dropped, each once, in the order first met.
    std::vector<std::string> unrecognized_keys;

    ConfigSubstitutionRules() = default;
    explicit ConfigSubstitutionRules(SubstitutionRule r) : rule(r) {}

    // Appends `key` to unrecognized_keys unless it is listed already. A set
    // beside the list answers that in constant time, so that a file with tens
    // of thousands of unknown keys loads in linear time; it is rebuilt when
    // the list's length shows that someone changed the list directly.
    void add_unrecognized_key(const std::string &key);

private:
    std::unordered_set<std::string> m_unrecognized_set;
    // Length of unrecognized_keys when the set last matched it.
    size_t m_unrecognized_set_covers = 0;
};

struct TextSetting
{
    std::string key;
    std::string text;
    bool append = false;
};

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_CONFIGSUBSTITUTION_HPP
