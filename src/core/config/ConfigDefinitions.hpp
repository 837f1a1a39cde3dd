#ifndef LAMVEX_CORE_CONFIG_CONFIGDEFINITIONS_HPP
#define LAMVEX_CORE_CONFIG_CONFIGDEFINITIONS_HPP

// Option definitions: each key's type, default, limits and presentation, and
// the tables of definitions that create options.

#include "core/config/ConfigOption.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace cereal {
class BinaryOutputArchive;
class BinaryInputArchive;
} // namespace cereal

namespace Lamvex {

enum class EditorKind : int32_t {
    Default = 0,    // by the option type
    IntChoice = 1,  // editable choice of suggested values for an integer
    Choice = 2,     // editable choice of suggested values for a float or text
    Color = 3,      // colour picker
    SelectOnly = 4, // non-editable selection list
    Slider = 5,
    StaticText = 6,
    StructuredText = 7, // one-line text for a structured value
};

enum OptionVisibilityMode : int32_t { comSimple = 0, comAdvanced = 1, comDevelop = 2 };

class ConfigOptionDef
{
public:
    std::string opt_key;
    OptionTypeCode type = coNone;
    bool nullable = false;
    std::unique_ptr<ConfigOption> default_value;
    EditorKind editor_kind = EditorKind::Default;
    std::string editor_flags;
    std::string label;
    std::string long_label;
    uint8_t printer_technology = 2; // 0 FFF, 1 SLA, 3 both, 2 not yet assigned
    std::string category;
    std::string tooltip;
    std::string side_text;
    std::string cli; // "a|b" spellings, "~~~noCLI", or empty (derived from the key)
    std::string cli_argument_hint;
    std::string ratio_over;
    bool multiline = false;
    bool wide_editor = false;
    bool code_font = false;
    bool readonly = false;
    int32_t height = -1;
    int32_t width = -1;
    int32_t min = std::numeric_limits<int32_t>::min();
    int32_t max = std::numeric_limits<int32_t>::max();
    double plain_value_limit = 1.0;
    OptionVisibilityMode mode = comSimple;
    std::vector<std::string> aliases;
    std::vector<std::string> shortcut;
    std::vector<std::string> choice_values;
    std::vector<std::string> choice_labels;
    std::vector<std::string> model_choice_values;
    std::vector<std::string> model_choice_labels;
    std::vector<std::string> multi_bed_choice_values;
    std::vector<std::string> multi_bed_choice_labels;
    const EnumNameMap *enum_name_map = nullptr;
    uint64_t archive_ordinal = 0;

    static constexpr const char *nocli = "~~~noCLI";

    ConfigOptionDef() = default;
    ConfigOptionDef(const ConfigOptionDef &rhs);
    ConfigOptionDef &operator=(const ConfigOptionDef &rhs);
    ConfigOptionDef(ConfigOptionDef &&) = default;
    ConfigOptionDef &operator=(ConfigOptionDef &&) = default;
    ~ConfigOptionDef() = default;

    // Takes ownership of `opt` as the new default.
    void install_default(ConfigOption *opt) { default_value.reset(opt); }
    template<class T> const T *get_default_value() const { return static_cast<const T *>(default_value.get()); }

    // A new option of the definition's class, empty / holding the default. Caller owns it.
    ConfigOption *make_empty_option() const;
    ConfigOption *make_default_option() const;

    std::vector<std::string> command_line_spellings(const std::string &key) const;
    std::vector<std::string> command_line_spellings() const { return command_line_spellings(opt_key); }

    void save_option_to_archive(cereal::BinaryOutputArchive &ar, const ConfigOption *opt) const;
    ConfigOption *load_option_from_archive(cereal::BinaryInputArchive &ar) const;

    bool is_scalar() const { return (int(type) & int(coVectorType)) == 0; }
    // Whether `value` is one of the enumeration values (choice_values), byte for byte.
    bool is_enum_value(const std::string &value) const;
};

// A table of option definitions, key -> definition.
class ConfigDefinitions
{
public:
    std::map<std::string, ConfigOptionDef> options;
    std::map<uint64_t, const ConfigOptionDef *> by_archive_ordinal;

    ConfigDefinitions() = default;
    ConfigDefinitions(const ConfigDefinitions &rhs) { *this = rhs; }
    ConfigDefinitions &operator=(const ConfigDefinitions &rhs);
    virtual ~ConfigDefinitions() = default;

    ConfigOptionDef *add(const std::string &opt_key, OptionTypeCode type);
    ConfigOptionDef *add_nullable(const std::string &opt_key, OptionTypeCode type);
    const ConfigOptionDef *get(const std::string &opt_key) const
    {
        auto it = options.find(opt_key);
        return it == options.end() ? nullptr : &it->second;
    }
    bool has(const std::string &opt_key) const { return options.count(opt_key) > 0; }
    const ConfigOptionDef *by_ordinal(uint64_t ordinal) const
    {
        auto it = by_archive_ordinal.find(ordinal);
        return it == by_archive_ordinal.end() ? nullptr : it->second;
    }
    // The entry (key, definition) of the first definition in key order that
    // lists `alias` among its aliases, or null. Found through an index built
    // at the first call, so that readers meeting thousands of unknown keys do
    // not scan every definition for each.
    // @pre A definition's aliases are not edited after a lookup unless add(),
    //      add_nullable(), merge() or an assignment follows (they renew the index).
    using Entry = std::map<std::string, ConfigOptionDef>::value_type;
    const Entry *find_alias(const std::string &alias) const;
    // Copies the definitions of `other` (keeping their ordinals) into this table.
    void merge(const ConfigDefinitions &other);
    // Assigns `technology` to every definition still marked "not yet assigned" (2).
    void mark_printer_technology(uint8_t technology);

    std::ostream &write_command_line_help(std::ostream &out, bool show_defaults,
                                          std::function<bool(const ConfigOptionDef &)> filter) const;
    std::ostream &write_command_line_help(std::ostream &out, bool show_defaults) const
    {
        return write_command_line_help(out, show_defaults, [](const ConfigOptionDef &) { return true; });
    }

private:
    void invalidate_alias_index();
    const Entry *find_alias_locked(const std::string &alias) const;

    // alias -> key of its definition; valid while m_alias_index_built is set.
    mutable std::mutex m_alias_mutex;
    mutable std::unordered_map<std::string, std::string> m_alias_index;
    mutable bool m_alias_index_built = false;
};

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_CONFIGDEFINITIONS_HPP
