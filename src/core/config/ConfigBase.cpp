#include "core/config/ConfigBase.hpp"

#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/utils/LocalesUtils.hpp"

#include <boost/format.hpp>

#include <algorithm>

namespace Lamvex {

// "name#index" with digits only after the first '#', which is neither first nor last.
static bool parse_element_key(const std::string &key, std::string &name, size_t &index)
{
    size_t hash = key.find('#');
    if (hash == std::string::npos || hash == 0 || hash + 1 == key.size())
        return false;
    for (size_t i = hash + 1; i < key.size(); ++i)
        if (key[i] < '0' || key[i] > '9')
            return false;
    if (key.size() - hash - 1 > 9)
        return false; // an index that large cannot be a list item
    name = key.substr(0, hash);
    index = size_t(std::stoul(key.substr(hash + 1)));
    return true;
}

void ConfigBase::apply_keys(const ConfigBase &other, const t_config_option_keys &keys, bool ignore_nonexistent)
{
    for (const std::string &opt_key : keys) {
        ConfigOption *my_opt = this->optptr(opt_key, true);
        if (my_opt != nullptr) {
            if (const ConfigOption *other_opt = other.optptr(opt_key); other_opt != nullptr)
                my_opt->set(other_opt);
            continue;
        }
        std::string name;
        size_t idx = 0;
        if (parse_element_key(opt_key, name, idx)) {
            auto *my_vec = dynamic_cast<ConfigOptionVectorBase *>(this->optptr(name, true));
            auto *other_vec = dynamic_cast<const ConfigOptionVectorBase *>(other.optptr(name));
            if (my_vec != nullptr && other_vec != nullptr && idx < other_vec->size()) {
                if (my_vec->empty())
                    my_vec->resize(idx + 1, other_vec);
                else if (my_vec->size() <= idx)
                    my_vec->resize(idx + 1);
                my_vec->set_at(other_vec, idx, idx);
                continue;
            }
        }
        if (!ignore_nonexistent)
            throw UnknownOptionException(opt_key);
    }
}

static bool options_equal(const ConfigOption &a, const ConfigOption &b) { return a.type() == b.type() && a == b; }

t_config_option_keys ConfigBase::diff(const ConfigBase &other) const
{
    t_config_option_keys out;
    for (const std::string &key : this->keys()) {
        const ConfigOption *a = this->optptr(key);
        const ConfigOption *b = other.optptr(key);
        if (a != nullptr && b != nullptr && !options_equal(*a, *b))
            out.push_back(key);
    }
    return out;
}

t_config_option_keys ConfigBase::equal(const ConfigBase &other) const
{
    t_config_option_keys out;
    for (const std::string &key : this->keys()) {
        const ConfigOption *a = this->optptr(key);
        const ConfigOption *b = other.optptr(key);
        if (a != nullptr && b != nullptr && options_equal(*a, *b))
            out.push_back(key);
    }
    return out;
}

bool ConfigBase::equals(const ConfigBase &other, const std::set<std::string> *ignore) const
{
    for (const std::string &key : this->keys()) {
        if (ignore != nullptr && ignore->count(key))
            continue;
        const ConfigOption *a = this->optptr(key);
        const ConfigOption *b = other.optptr(key);
        if (a != nullptr && b != nullptr && !options_equal(*a, *b))
            return false;
    }
    return true;
}

std::string ConfigBase::serialize_option(const std::string &opt_key) const
{
    const ConfigOption *opt = this->optptr(opt_key);
    if (opt == nullptr)
        throw UnknownOptionException(opt_key);
    return opt->serialize();
}

double ConfigBase::get_abs_value(const std::string &opt_key, double ratio_over) const
{
    const ConfigOption *opt = this->optptr(opt_key);
    if (opt == nullptr)
        throw UnknownOptionException(opt_key);
    if (opt->type() != coFloatOrPercent)
        throw ConfigurationError("ConfigBase::get_abs_value(): opt_key is not of coFloatOrPercent");
    const auto *o = static_cast<const ConfigOptionFloatOrPercent *>(opt);
    return o->percent ? o->value * ratio_over / 100. : o->value;
}

// Follows chains of percentages; a chain longer than the table, or one that
// comes back to a key already on it, is a cycle in the definitions.
static double compute_float_value_impl(const ConfigBase &config, const std::string &opt_key,
                                       std::vector<std::string> &stack)
{
    if (std::find(stack.begin(), stack.end(), opt_key) != stack.end())
        throw ConfigurationError("ConfigBase::compute_float_value(): cyclic percentage base for option " + opt_key);
    const ConfigOption *opt = config.optptr(opt_key);
    if (opt == nullptr)
        throw ConfigurationError("You can't define an option that need " + opt_key + " without defining it!");
    stack.push_back(opt_key);
    double value = 0.;
    bool percentage = false;
    switch (opt->type()) {
    case coFloat: stack.pop_back(); return static_cast<const ConfigOptionFloat *>(opt)->value;
    case coInt: stack.pop_back(); return double(static_cast<const ConfigOptionInt *>(opt)->value);
    case coBool: stack.pop_back(); return static_cast<const ConfigOptionBool *>(opt)->value ? 1. : 0.;
    case coFloats: {
        const auto &v = static_cast<const ConfigOptionVector<double> *>(opt)->values;
        if (!v.empty()) {
            stack.pop_back();
            return v.front();
        }
        break;
    }
    case coFloatOrPercent: {
        const auto *o = static_cast<const ConfigOptionFloatOrPercent *>(opt);
        static const std::string suffix = "_line_width";
        if (o->value == 0. && opt_key.size() > suffix.size() &&
            opt_key.compare(opt_key.size() - suffix.size(), suffix.size(), suffix) == 0 && opt_key != "line_width") {
            double v = compute_float_value_impl(config, "line_width", stack);
            stack.pop_back();
            return v;
        }
        if (!o->percent) {
            stack.pop_back();
            return o->value;
        }
        value = o->value;
        percentage = true;
        break;
    }
    case coPercent:
        value = static_cast<const ConfigOptionPercent *>(opt)->value;
        percentage = true;
        break;
    default: break;
    }
    if (!percentage)
        throw ConfigurationError("ConfigBase::compute_float_value(): option " + opt_key + " has no numeric value");
    const ConfigDefinitions *defs = config.def();
    if (defs == nullptr)
        throw NoDefinitionException(opt_key);
    const ConfigOptionDef *def = defs->get(opt_key);
    if (def == nullptr)
        throw NoDefinitionException(opt_key);
    double result;
    if (def->ratio_over.empty())
        result = value / 100.;
    else
        result = compute_float_value_impl(config, def->ratio_over, stack) * value / 100.;
    stack.pop_back();
    return result;
}

double ConfigBase::compute_float_value(const std::string &opt_key) const
{
    std::vector<std::string> stack;
    return compute_float_value_impl(*this, opt_key, stack);
}

void ConfigBase::set(const std::string &opt_key, int value, bool create)
{
    ConfigOption *opt = this->optptr(opt_key, create);
    if (opt == nullptr)
        throw UnknownOptionException(opt_key);
    switch (opt->type()) {
    case coFloat: static_cast<ConfigOptionFloat *>(opt)->value = value; break;
    case coInt: static_cast<ConfigOptionInt *>(opt)->value = value; break;
    case coString: static_cast<ConfigOptionString *>(opt)->value = std::to_string(value); break;
    case coFloatOrPercent: {
        auto *o = static_cast<ConfigOptionFloatOrPercent *>(opt);
        o->value = value;
        o->percent = false;
        break;
    }
    default: throw BadOptionTypeException("Configbase::set() - conversion from int not possible");
    }
}

void ConfigBase::set(const std::string &opt_key, double value, bool create)
{
    ConfigOption *opt = this->optptr(opt_key, create);
    if (opt == nullptr)
        throw UnknownOptionException(opt_key);
    switch (opt->type()) {
    case coFloat: static_cast<ConfigOptionFloat *>(opt)->value = value; break;
    case coString: static_cast<ConfigOptionString *>(opt)->value = float_to_string_decimal_point(value); break;
    case coFloatOrPercent: {
        auto *o = static_cast<ConfigOptionFloatOrPercent *>(opt);
        o->value = value;
        o->percent = false;
        break;
    }
    default: throw BadOptionTypeException("Configbase::set() - conversion from float not possible");
    }
}

void ConfigBase::set(const std::string &opt_key, const std::string &value, bool create)
{
    ConfigOption *opt = this->optptr(opt_key, create);
    if (opt == nullptr)
        throw UnknownOptionException(opt_key);
    if (opt->type() != coString)
        throw BadOptionTypeException("Conversion to a wrong type");
    static_cast<ConfigOptionString *>(opt)->value = value;
}

void ConfigBase::set(const std::string &opt_key, bool value, bool create)
{
    ConfigOption *opt = this->optptr(opt_key, create);
    if (opt == nullptr)
        throw UnknownOptionException(opt_key);
    if (opt->type() != coBool)
        throw BadOptionTypeException("Conversion to a wrong type");
    static_cast<ConfigOptionBool *>(opt)->value = value;
}

void ConfigBase::set_nullables_to_nil()
{
    for (const std::string &key : this->keys()) {
        ConfigOption *opt = this->optptr(key, false);
        if (opt != nullptr && opt->nullable())
            opt->deserialize("nil", false);
    }
}

// ---------------------------------------------------------------------------
// Setting from text
// ---------------------------------------------------------------------------

static std::string invalid_value_text(const std::string &key, const std::string &text)
{
    return (boost::format("Invalid value provided for parameter %1%: %2%") % key % text).str();
}

void ConfigBase::set_from_text(const std::string &opt_key, const std::string &text, ConfigSubstitutionRules &ctx,
                               bool append)
{
    if (!this->try_set_from_text(opt_key, text, ctx, append))
        throw BadOptionValueException(invalid_value_text(opt_key, text));
}

void ConfigBase::set_from_texts(const std::vector<TextSetting> &settings, ConfigSubstitutionRules &ctx)
{
    for (const TextSetting &s : settings)
        if (!this->try_set_from_text(s.key, s.text, ctx, s.append))
            throw BadOptionValueException(invalid_value_text(s.key, s.text));
}

bool ConfigBase::try_set_from_text(const std::string &opt_key, const std::string &text, ConfigSubstitutionRules &ctx,
                                   bool append)
{
    std::string key = opt_key;
    std::string value = text;
    this->translate_legacy_key(key, value);
    if (key.empty()) {
        ctx.add_unrecognized_key(opt_key);
        return true;
    }
    return this->set_from_text_resolved(key, value, ctx, append);
}

static bool set_from_text_resolved_impl(ConfigBase &config, const std::string &opt_key_in, const std::string &text,
                                        ConfigSubstitutionRules &ctx, bool append, int depth)
{
    const ConfigDefinitions *defs = config.def();
    if (defs == nullptr)
        throw NoDefinitionException(opt_key_in);
    std::string opt_key = opt_key_in;
    const ConfigOptionDef *def = defs->get(opt_key);
    if (def == nullptr) {
        const ConfigDefinitions::Entry *entry = defs->find_alias(opt_key);
        if (entry == nullptr)
            throw UnknownOptionException(opt_key_in);
        def = &entry->second;
        opt_key = entry->first;
    }
    if (!def->shortcut.empty()) {
        // Shortcuts of shortcuts are fine; a loop of them is a broken table.
        if (depth > 16)
            throw ConfigurationError("Cyclic shortcut definition for option " + opt_key);
        for (const std::string &target : def->shortcut)
            if (!set_from_text_resolved_impl(config, target, text, ctx, append, depth + 1))
                return false;
        return true;
    }
    ConfigOption *opt = config.optptr(opt_key, true);
    if (opt == nullptr)
        throw UnknownOptionException(opt_key);

    bool substituted = false;
    if (opt->type() == coBools && ctx.rule != SubstitutionRule::Disable) {
        BoolFallback fallback = BoolFallback::FallbackFalse;
        if (def->default_value && def->default_value->type() == coBools) {
            const auto &dv = static_cast<const ConfigOptionVector<unsigned char> *>(def->default_value.get())->values;
            if (dv.size() == 1 && dv.front() == 1)
                fallback = BoolFallback::FallbackTrue;
        }
        ParseOutcome res;
        if (opt->nullable())
            res = static_cast<ConfigOptionBoolsNullable *>(opt)->parse_with_fallback(text, append, fallback);
        else
            res = static_cast<ConfigOptionBools *>(opt)->parse_with_fallback(text, append, fallback);
        if (res == ParseOutcome::Loaded)
            return true;
        if (res == ParseOutcome::Failed)
            return false;
        substituted = true;
    } else {
        if (opt->deserialize(text, append))
            return true;
        if (ctx.rule == SubstitutionRule::Disable)
            return false;
        switch (def->type) {
        case coBool: static_cast<ConfigOptionBool *>(opt)->value = is_true_like_text(text); break;
        case coEnum:
        case coEnums:
            if (!def->default_value)
                return false;
            opt->set(def->default_value.get());
            break;
        default: return false;
        }
        substituted = true;
    }
    if (substituted && (ctx.rule == SubstitutionRule::Enable || ctx.rule == SubstitutionRule::EnableSystemSilent))
        ctx.substitutions.emplace_back(def, text, opt->clone());
    return true;
}

bool ConfigBase::set_from_text_resolved(const std::string &opt_key, const std::string &text,
                                        ConfigSubstitutionRules &ctx, bool append)
{
    return set_from_text_resolved_impl(*this, opt_key, text, ctx, append, 0);
}

} // namespace Lamvex
