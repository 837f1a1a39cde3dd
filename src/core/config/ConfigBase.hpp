#ifndef LAMVEX_CORE_CONFIG_CONFIGBASE_HPP
#define LAMVEX_CORE_CONFIG_CONFIGBASE_HPP

// The interface of every configuration store: typed lookup, comparison,
// setting from values and from text, and reading and writing the file formats
// (ConfigFiles.cpp) and the command line (CommandLine.cpp).

#include "core/config/ConfigDefinitions.hpp"
#include "core/config/ConfigOption.hpp"
#include "core/config/ConfigSubstitution.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Lamvex {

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
    virtual void translate_legacy_key(std::string & /* opt_key */, std::string & /* value */) const {}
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
    void apply(const ConfigBase &other, bool ignore_nonexistent = false)
    {
        this->apply_keys(other, other.keys(), ignore_nonexistent);
    }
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
    void set(const std::string &opt_key, const char *value, bool create = false)
    {
        this->set(opt_key, std::string(value), create);
    }
    void set(const std::string &opt_key, bool value, bool create = false);
    void set_nullables_to_nil();

    // Setting from text (aliases, shortcuts, legacy hook, substitution).
    void set_from_text(const std::string &opt_key, const std::string &text, ConfigSubstitutionRules &ctx,
                       bool append = false);
    void set_from_texts(const std::vector<TextSetting> &settings, ConfigSubstitutionRules &ctx);
    bool try_set_from_text(const std::string &opt_key, const std::string &text, ConfigSubstitutionRules &ctx,
                           bool append = false);
    bool set_from_text_resolved(const std::string &opt_key, const std::string &text, ConfigSubstitutionRules &ctx,
                                bool append = false);
    // Convenience: set_from_text under rule Disable; throws BadOptionValueException on a rejected text.
    void set_deserialize_strict(const std::string &opt_key, const std::string &text, bool append = false)
    {
        ConfigSubstitutionRules ctx(SubstitutionRule::Disable);
        this->set_from_text(opt_key, text, ctx, append);
    }

    // JSON.
    void save_to_json(const std::string &file, const std::string &name, const std::string &from,
                      const std::string &version, const std::string &is_custom_defined = std::string()) const;
    int load_from_json(const std::string &file, ConfigSubstitutionRules &ctx, bool load_inherits_to_config,
                       std::map<std::string, std::string> &key_values, std::string &reason);
    ValueSubstitutions load_from_json_file(const std::string &file, SubstitutionRule rule,
                                           std::map<std::string, std::string> &key_values, std::string &reason);

    // INI text and the G-code configuration block.
    ValueSubstitutions load(const std::string &file, SubstitutionRule rule);
    ValueSubstitutions load_from_gcode_file(const std::string &file, SubstitutionRule rule);
    size_t load_from_gcode_text(const char *text, ConfigSubstitutionRules &ctx);
    ValueSubstitutions load_from_ini_file(const std::string &file, SubstitutionRule rule);
    ValueSubstitutions load_from_ini_text(const std::string &data, SubstitutionRule rule);
    ValueSubstitutions load_from_commented_ini_text(std::string data, SubstitutionRule rule);
    ValueSubstitutions load_from_ini_tree(const boost::property_tree::ptree &tree, SubstitutionRule rule);
    ValueSubstitutions load_from_key_values(const std::map<std::string, std::string> &key_values,
                                            SubstitutionRule rule);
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

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_CONFIGBASE_HPP
