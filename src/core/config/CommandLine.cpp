// Reading a command line into a configuration, and the environment handed to
// child processes.

#include "core/config/ConfigBase.hpp"

#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"

#include <boost/log/trivial.hpp>

#include <cstring>
#include <iostream>

namespace Lamvex {

bool ConfigBase::parse_command_line(int argc, const char *const argv[], t_config_option_keys &positional,
                                    t_config_option_keys *new_keys, std::ostream *err_stream)
{
    std::ostream &err = err_stream ? *err_stream : std::cerr;
    const ConfigDefinitions *defs = this->def();
    if (defs == nullptr)
        throw NoDefinitionException(argc > 1 && argv[1] ? std::string(argv[1]) : std::string());

    // Command-line spelling -> key; a later key wins a shared spelling.
    std::map<std::string, std::string> names;
    for (const auto &kvp : defs->options)
        for (const std::string &spelling : kvp.second.command_line_spellings(kvp.first))
            names[spelling] = kvp.first;

    bool options_on = true;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr)
            continue;
        const std::string arg = argv[i];
        if (!options_on || arg.empty() || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_on = false;
            continue;
        }
        if (arg == "--single-instance" || arg == "--no-single-instance")
            continue;
        std::string word = arg.substr(arg.compare(0, 2, "--") == 0 ? 2 : 1);
        std::string value;
        bool has_equal = false;
        if (size_t eq = word.find('='); eq != std::string::npos) {
            value     = word.substr(eq + 1);
            word      = word.substr(0, eq);
            has_equal = true;
        }
        auto it = names.find(word);
        if (it == names.end()) {
            err << "Invalid option --" << word << std::endl;
            return false;
        }
        const std::string      &opt_key = it->second;
        const ConfigOptionDef *def     = defs->get(opt_key);
        // "--key=" says a value was meant but none was given.
        if (has_equal && value.empty()) {
            err << "Empty value for option --" << word << std::endl;
            return false;
        }
        const bool is_bool = def->type == coBool || def->type == coBools;
        bool has_value = has_equal;
        if (!has_value && !is_bool) {
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                err << "Need values for option --" << word << std::endl;
                return false;
            }
            value     = argv[++i];
            has_value = true;
        }
        const bool existed = this->optptr(opt_key) != nullptr;
        if (!existed && new_keys != nullptr)
            new_keys->push_back(opt_key);
        ConfigOption *opt = this->optptr(opt_key, true);
        if (opt == nullptr) {
            err << "Invalid option --" << word << std::endl;
            return false;
        }
        bool ok = true;
        if (opt->is_vector()) {
            auto *vec = static_cast<ConfigOptionVectorBase *>(opt);
            if (!existed)
                vec->clear(); // values given on the command line replace the default items
            if (opt->type() == coBools && !has_value)
                static_cast<ConfigOptionVector<unsigned char> *>(opt)->values.push_back(1);
            else
                ok = opt->deserialize(value, true);
        } else if (opt->type() == coBool) {
            if (has_value)
                ok = opt->deserialize(value, false);
            else
                static_cast<ConfigOptionBool *>(opt)->value = true;
        } else if (opt->type() == coString) {
            static_cast<ConfigOptionString *>(opt)->value = value;
        } else {
            ConfigSubstitutionRules ctx(SubstitutionRule::Disable);
            ok = this->try_set_from_text(opt_key, value, ctx, false);
        }
        if (!ok) {
            err << "Invalid value for option --" << word << std::endl;
            return false;
        }
    }
    return true;
}

// Keys whose values must not reach a child process: print-host settings and credentials.
static bool is_private_key(const std::string &key)
{
    static const char *prefixes[] = {"print_host", "printhost", "host_type"};
    for (const char *p : prefixes)
        if (key.compare(0, std::strlen(p), p) == 0)
            return true;
    static const char *parts[] = {"password", "passwd", "apikey", "api_key", "secret", "token", "credential", "auth"};
    for (const char *p : parts)
        if (key.find(p) != std::string::npos)
            return true;
    return false;
}

// Linux refuses one "NAME=value" string longer than MAX_ARG_STRLEN (32 pages).
static constexpr size_t max_environment_entry = 131072;

std::map<std::string, std::string> ConfigBase::environment_variables() const
{
    std::map<std::string, std::string> env;
    for (const std::string &key : this->keys()) {
        if (is_private_key(key))
            continue;
        const ConfigOption *opt = this->optptr(key);
        if (opt == nullptr)
            continue;
        std::string value;
        try {
            value = opt->serialize();
        } catch (const std::exception &ex) {
            BOOST_LOG_TRIVIAL(warning) << __FUNCTION__ << ": option " << key << " not exported: " << ex.what();
            continue;
        }
        std::string name = "LAMVEX_";
        for (char c : key)
            name += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        if (value.find('\0') != std::string::npos || name.size() + 1 + value.size() + 1 > max_environment_entry) {
            BOOST_LOG_TRIVIAL(warning) << __FUNCTION__ << ": option " << key << " too long for the environment, not exported";
            continue;
        }
        env[name] = std::move(value);
    }
    return env;
}

void ConfigBase::export_to_environment(std::map<std::string, std::string> &env) const
{
    for (auto &kvp : this->environment_variables())
        env[kvp.first] = std::move(kvp.second);
}

} // namespace Lamvex
