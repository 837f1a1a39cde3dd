#include "core/config/ConfigDefinitions.hpp"

#include "core/config/ConfigOptionEnums.hpp"
#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>

#include <algorithm>
#include <atomic>
#include <iomanip>
#include <ostream>
#include <set>
#include <sstream>

namespace Lamvex {

// One counter for every table of the process, so that ordinals never repeat.
static std::atomic<uint64_t> s_archive_ordinal_counter{0};

ConfigOptionDef::ConfigOptionDef(const ConfigOptionDef &rhs) { *this = rhs; }

ConfigOptionDef &ConfigOptionDef::operator=(const ConfigOptionDef &rhs)
{
    if (this == &rhs)
        return *this;
    opt_key            = rhs.opt_key;
    type               = rhs.type;
    nullable           = rhs.nullable;
    default_value.reset(rhs.default_value ? rhs.default_value->clone() : nullptr);
    editor_kind        = rhs.editor_kind;
    editor_flags       = rhs.editor_flags;
    label              = rhs.label;
    long_label         = rhs.long_label;
    printer_technology = rhs.printer_technology;
    category           = rhs.category;
    tooltip            = rhs.tooltip;
    side_text          = rhs.side_text;
    cli                = rhs.cli;
    cli_argument_hint  = rhs.cli_argument_hint;
    ratio_over         = rhs.ratio_over;
    multiline          = rhs.multiline;
    wide_editor        = rhs.wide_editor;
    code_font          = rhs.code_font;
    readonly           = rhs.readonly;
    height             = rhs.height;
    width              = rhs.width;
    min                = rhs.min;
    max                = rhs.max;
    plain_value_limit  = rhs.plain_value_limit;
    mode               = rhs.mode;
    aliases            = rhs.aliases;
    shortcut           = rhs.shortcut;
    choice_values      = rhs.choice_values;
    choice_labels      = rhs.choice_labels;
    model_choice_values     = rhs.model_choice_values;
    model_choice_labels     = rhs.model_choice_labels;
    multi_bed_choice_values = rhs.multi_bed_choice_values;
    multi_bed_choice_labels = rhs.multi_bed_choice_labels;
    enum_name_map      = rhs.enum_name_map;
    archive_ordinal    = rhs.archive_ordinal;
    return *this;
}

bool ConfigOptionDef::is_enum_value(const std::string &value) const
{
    for (const std::string &v : this->choice_values)
        if (v == value)
            return true;
    return false;
}

ConfigOption *ConfigOptionDef::make_empty_option() const
{
    if (this->nullable) {
        switch (this->type) {
        case coFloats: return new ConfigOptionFloatsNullable();
        case coInts: return new ConfigOptionIntsNullable();
        case coPercents: return new ConfigOptionPercentsNullable();
        case coFloatsOrPercents: return new ConfigOptionFloatsOrPercentsNullable();
        case coBools: return new ConfigOptionBoolsNullable();
        // Nullable enumeration lists carry per-filament overrides of enumeration lists.
        case coEnums: return new ConfigOptionEnumsGenericNullable(this->enum_name_map);
        default: throw ConfigurationError("Unknown option type for nullable option " + this->label);
        }
    }
    switch (this->type) {
    case coFloat: return new ConfigOptionFloat();
    case coFloats: return new ConfigOptionFloats();
    case coInt: return new ConfigOptionInt();
    case coInts: return new ConfigOptionInts();
    case coString: return new ConfigOptionString();
    case coStrings: return new ConfigOptionStrings();
    case coPercent: return new ConfigOptionPercent();
    case coPercents: return new ConfigOptionPercents();
    case coFloatOrPercent: return new ConfigOptionFloatOrPercent();
    case coFloatsOrPercents: return new ConfigOptionFloatsOrPercents();
    case coPoint: return new ConfigOptionPoint();
    case coPoints: return new ConfigOptionPoints();
    case coPoint3: return new ConfigOptionPoint3();
    case coBool: return new ConfigOptionBool();
    case coBools: return new ConfigOptionBools();
    case coEnum: return new ConfigOptionEnumGeneric(this->enum_name_map);
    case coEnums: return new ConfigOptionEnumsGeneric(this->enum_name_map);
    default: throw ConfigurationError("Unknown option type for option " + this->label);
    }
}

ConfigOption *ConfigOptionDef::make_default_option() const
{
    if (!this->default_value)
        return this->make_empty_option();
    if (this->type == coEnum)
        return new ConfigOptionEnumGeneric(this->enum_name_map, this->default_value->getInt());
    if (this->type == coEnums) {
        // Either flavour of the generic list, bound to this definition's names.
        ConfigOption *opt = this->default_value->clone();
        if (auto *plain = dynamic_cast<ConfigOptionEnumsGeneric *>(opt))
            plain->enum_name_map = this->enum_name_map;
        else if (auto *nullable_list = dynamic_cast<ConfigOptionEnumsGenericNullable *>(opt))
            nullable_list->enum_name_map = this->enum_name_map;
        return opt;
    }
    return this->default_value->clone();
}

std::vector<std::string> ConfigOptionDef::command_line_spellings(const std::string &key) const
{
    std::vector<std::string> out;
    if (this->cli == nocli)
        return out;
    if (!this->cli.empty()) {
        size_t start = 0;
        for (;;) {
            size_t bar = this->cli.find('|', start);
            out.emplace_back(this->cli.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        return out;
    }
    std::string s = key;
    std::replace(s.begin(), s.end(), '_', '-');
    out.emplace_back(std::move(s));
    return out;
}

// ---------------------------------------------------------------------------
// Binary archive of one value
// ---------------------------------------------------------------------------

namespace {
template<class Vec> void save_items(cereal::BinaryOutputArchive &ar, const Vec &v)
{
    uint64_t n = v.size();
    ar(n);
    for (const auto &item : v)
        ar(item);
}
// More items than any list holds: the count of a corrupt archive, refused before allocating.
constexpr uint64_t max_archived_items = uint64_t(1) << 28;

void check_item_count(uint64_t n)
{
    if (n > max_archived_items)
        throw ConfigurationError("ConfigOptionDef::load_option_from_archive(): corrupt item count");
}

template<class T> void load_items(cereal::BinaryInputArchive &ar, std::vector<T> &v)
{
    uint64_t n = 0;
    ar(n);
    check_item_count(n);
    v.clear();
    v.reserve(size_t(n));
    for (uint64_t i = 0; i < n; ++i) {
        T item;
        ar(item);
        v.emplace_back(std::move(item));
    }
}

// A new option filled by `read`; freed when the archive throws.
template<class Option, class Read> ConfigOption *read_option(Option *fresh, Read read)
{
    std::unique_ptr<Option> opt(fresh);
    read(*opt);
    return opt.release();
}
} // namespace

void ConfigOptionDef::save_option_to_archive(cereal::BinaryOutputArchive &ar, const ConfigOption *opt) const
{
    if (this->nullable) {
        switch (this->type) {
        case coFloats: save_items(ar, static_cast<const ConfigOptionVector<double> *>(opt)->values); return;
        case coPercents: save_items(ar, static_cast<const ConfigOptionVector<double> *>(opt)->values); return;
        case coInts: save_items(ar, static_cast<const ConfigOptionVector<int> *>(opt)->values); return;
        case coEnums: save_items(ar, static_cast<const ConfigOptionVector<int> *>(opt)->values); return;
        case coBools: save_items(ar, static_cast<const ConfigOptionVector<unsigned char> *>(opt)->values); return;
        case coFloatsOrPercents: {
            const auto &v = static_cast<const ConfigOptionVector<FloatOrPercent> *>(opt)->values;
            uint64_t n = v.size();
            ar(n);
            for (const auto &i : v)
                ar(i.value, i.percent);
            return;
        }
        default:
            throw ConfigurationError(
                "ConfigOptionDef::save_option_to_archive(): Unknown nullable option type for option " + this->opt_key);
        }
    }
    switch (this->type) {
    case coFloat:
    case coPercent: ar(static_cast<const ConfigOptionFloat *>(opt)->value); return;
    case coInt: ar(static_cast<const ConfigOptionInt *>(opt)->value); return;
    case coEnum: {
        int32_t v = opt->getInt();
        ar(v);
        return;
    }
    case coString: ar(static_cast<const ConfigOptionString *>(opt)->value); return;
    case coFloatOrPercent: {
        const auto *o = static_cast<const ConfigOptionFloatOrPercent *>(opt);
        ar(o->value, o->percent);
        return;
    }
    case coPoint: {
        const auto &v = static_cast<const ConfigOptionPoint *>(opt)->value;
        ar(v.x(), v.y());
        return;
    }
    case coPoint3: {
        const auto &v = static_cast<const ConfigOptionPoint3 *>(opt)->value;
        ar(v.x(), v.y(), v.z());
        return;
    }
    case coBool: {
        unsigned char b = static_cast<const ConfigOptionBool *>(opt)->value ? 1 : 0;
        ar(b);
        return;
    }
    case coFloats:
    case coPercents: save_items(ar, static_cast<const ConfigOptionVector<double> *>(opt)->values); return;
    case coInts:
    case coEnums: save_items(ar, static_cast<const ConfigOptionVector<int> *>(opt)->values); return;
    case coStrings: save_items(ar, static_cast<const ConfigOptionVector<std::string> *>(opt)->values); return;
    case coFloatsOrPercents: {
        const auto &v = static_cast<const ConfigOptionVector<FloatOrPercent> *>(opt)->values;
        uint64_t n = v.size();
        ar(n);
        for (const auto &i : v)
            ar(i.value, i.percent);
        return;
    }
    case coPoints: {
        const auto &v = static_cast<const ConfigOptionPoints *>(opt)->values;
        uint64_t n = v.size();
        ar(n);
        for (const auto &p : v)
            ar(p.x(), p.y());
        return;
    }
    case coBools: save_items(ar, static_cast<const ConfigOptionVector<unsigned char> *>(opt)->values); return;
    default:
        throw ConfigurationError("ConfigOptionDef::save_option_to_archive(): Unknown option type for option " +
                                 this->opt_key);
    }
}

ConfigOption *ConfigOptionDef::load_option_from_archive(cereal::BinaryInputArchive &ar) const
{
    auto values = [&ar](auto &o) { load_items(ar, o.values); };
    auto value = [&ar](auto &o) { ar(o.value); };
    auto fops = [&ar](auto &o) {
        uint64_t n = 0;
        ar(n);
        check_item_count(n);
        o.values.clear();
        for (uint64_t i = 0; i < n; ++i) {
            FloatOrPercent f;
            ar(f.value, f.percent);
            o.values.push_back(f);
        }
    };
    const EnumNameMap *names = this->enum_name_map;
    if (this->nullable) {
        switch (this->type) {
        case coFloats: return read_option(new ConfigOptionFloatsNullable(), values);
        case coPercents: return read_option(new ConfigOptionPercentsNullable(), values);
        case coInts: return read_option(new ConfigOptionIntsNullable(), values);
        case coEnums: return read_option(new ConfigOptionEnumsGenericNullable(names), values);
        case coBools: return read_option(new ConfigOptionBoolsNullable(), values);
        case coFloatsOrPercents: return read_option(new ConfigOptionFloatsOrPercentsNullable(), fops);
        default:
            throw ConfigurationError(
                "ConfigOptionDef::load_option_from_archive(): Unknown nullable option type for option " +
                this->opt_key);
        }
    }
    switch (this->type) {
    case coFloat: return read_option(new ConfigOptionFloat(), value);
    case coPercent: return read_option(new ConfigOptionPercent(), value);
    case coInt: return read_option(new ConfigOptionInt(), value);
    case coEnum: return read_option(new ConfigOptionEnumGeneric(names), value);
    case coString: return read_option(new ConfigOptionString(), value);
    case coFloatOrPercent:
        return read_option(new ConfigOptionFloatOrPercent(), [&ar](auto &o) { ar(o.value, o.percent); });
    case coPoint:
        return read_option(new ConfigOptionPoint(), [&ar](auto &o) {
            double x, y;
            ar(x, y);
            o.value = Vector2d(x, y);
        });
    case coPoint3:
        return read_option(new ConfigOptionPoint3(), [&ar](auto &o) {
            double x, y, z;
            ar(x, y, z);
            o.value = Vector3d(x, y, z);
        });
    case coBool:
        return read_option(new ConfigOptionBool(), [&ar](auto &o) {
            unsigned char b;
            ar(b);
            o.value = b != 0;
        });
    case coFloats: return read_option(new ConfigOptionFloats(), values);
    case coPercents: return read_option(new ConfigOptionPercents(), values);
    case coInts: return read_option(new ConfigOptionInts(), values);
    case coEnums: return read_option(new ConfigOptionEnumsGeneric(names), values);
    case coStrings: return read_option(new ConfigOptionStrings(), values);
    case coFloatsOrPercents: return read_option(new ConfigOptionFloatsOrPercents(), fops);
    case coPoints:
        return read_option(new ConfigOptionPoints(), [&ar](auto &o) {
            uint64_t n = 0;
            ar(n);
            check_item_count(n);
            for (uint64_t i = 0; i < n; ++i) {
                double x, y;
                ar(x, y);
                o.values.emplace_back(x, y);
            }
        });
    case coBools: return read_option(new ConfigOptionBools(), values);
    default:
        throw ConfigurationError("ConfigOptionDef::load_option_from_archive(): Unknown option type for option " +
                                 this->opt_key);
    }
}

// ---------------------------------------------------------------------------
// ConfigDefinitions
// ---------------------------------------------------------------------------

ConfigDefinitions &ConfigDefinitions::operator=(const ConfigDefinitions &rhs)
{
    if (this == &rhs)
        return *this;
    this->invalidate_alias_index();
    options.clear();
    by_archive_ordinal.clear();
    this->merge(rhs);
    return *this;
}

ConfigOptionDef *ConfigDefinitions::add(const std::string &opt_key, OptionTypeCode type)
{
    this->invalidate_alias_index();
    ConfigOptionDef &def = options[opt_key];
    def.opt_key          = opt_key;
    def.type             = type;
    def.archive_ordinal  = ++s_archive_ordinal_counter;
    by_archive_ordinal[def.archive_ordinal] = &def;
    return &def;
}

ConfigOptionDef *ConfigDefinitions::add_nullable(const std::string &opt_key, OptionTypeCode type)
{
    ConfigOptionDef *def = this->add(opt_key, type);
    def->nullable = true;
    return def;
}

void ConfigDefinitions::merge(const ConfigDefinitions &other)
{
    this->invalidate_alias_index();
    for (const auto &kvp : other.options) {
        ConfigOptionDef &def = options[kvp.first];
        def = kvp.second;
        by_archive_ordinal[def.archive_ordinal] = &def;
    }
}

void ConfigDefinitions::invalidate_alias_index()
{
    std::lock_guard<std::mutex> lock(m_alias_mutex);
    m_alias_index.clear();
    m_alias_index_built = false;
}

const ConfigDefinitions::Entry *ConfigDefinitions::find_alias_locked(const std::string &alias) const
{
    if (!m_alias_index_built) {
        m_alias_index.clear();
        // In key order, and the first definition listing an alias keeps it.
        for (const auto &kvp : options)
            for (const std::string &a : kvp.second.aliases)
                m_alias_index.emplace(a, kvp.first);
        m_alias_index_built = true;
    }
    auto it = m_alias_index.find(alias);
    if (it == m_alias_index.end())
        return nullptr;
    auto def = options.find(it->second);
    if (def == options.end())
        return nullptr;
    const std::vector<std::string> &aliases = def->second.aliases;
    return std::find(aliases.begin(), aliases.end(), alias) == aliases.end() ? nullptr : &*def;
}

const ConfigDefinitions::Entry *ConfigDefinitions::find_alias(const std::string &alias) const
{
    std::lock_guard<std::mutex> lock(m_alias_mutex);
    if (const Entry *entry = this->find_alias_locked(alias))
        return entry;
    if (m_alias_index.count(alias) == 0)
        return nullptr;
    // The definition the index names was removed from the table or no longer
    // lists the alias: the index is out of date, read the table again.
    m_alias_index_built = false;
    return this->find_alias_locked(alias);
}

void ConfigDefinitions::mark_printer_technology(uint8_t technology)
{
    for (auto &kvp : options)
        if (kvp.second.printer_technology == 2)
            kvp.second.printer_technology = technology;
}

// Splits at white space and fills lines of at most `width` characters.
static std::vector<std::string> wrap_words(const std::string &text, size_t width)
{
    std::vector<std::string> words;
    std::istringstream iss(text);
    std::string w;
    while (iss >> w)
        words.push_back(w);
    std::vector<std::string> lines;
    if (words.empty())
        return lines;
    std::string line = words.front();
    size_t room = width > line.size() ? width - line.size() : 0;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (room >= word.size() + 1) {
            line += ' ';
            line += word;
            room -= word.size() + 1;
        } else {
            lines.push_back(line);
            line = word;
            room = width > word.size() ? width - word.size() : 0;
        }
    }
    lines.push_back(line);
    return lines;
}

std::ostream &ConfigDefinitions::write_command_line_help(std::ostream &out, bool show_defaults,
                                                         std::function<bool(const ConfigOptionDef &)> filter) const
{
    // The caller's stream keeps its formatting flags.
    struct FlagsGuard
    {
        std::ostream &os;
        std::ios_base::fmtflags flags;
        ~FlagsGuard() { os.flags(flags); }
    } flags_guard{out, out.flags()};

    std::set<std::string> categories;
    for (const auto &kvp : options)
        if (filter(kvp.second))
            categories.insert(kvp.second.category);

    for (const std::string &category : categories) {
        if (!category.empty())
            out << category << ":" << std::endl;
        else if (categories.size() > 1)
            out << "Misc options:" << std::endl;

        for (const auto &kvp : options) {
            const ConfigOptionDef &def = kvp.second;
            if (def.category != category || def.cli == ConfigOptionDef::nocli || !filter(def))
                continue;
            std::string names;
            for (const std::string &spelling : def.command_line_spellings(kvp.first)) {
                if (!names.empty())
                    names += ", ";
                names += spelling.size() == 1 ? "-" : "--";
                names += spelling;
                if (!def.cli_argument_hint.empty())
                    names += " " + def.cli_argument_hint;
            }
            out << " " << std::left << std::setw(20) << names;

            std::string descr = def.tooltip;
            bool show = (show_defaults || kvp.first == "config_compatibility") && def.default_value &&
                        def.type != coBool && !(def.type == coString && def.default_value->serialize().empty());
            if (show) {
                descr += " (";
                if (!def.side_text.empty())
                    descr += def.side_text + ", ";
                else if (!def.choice_values.empty()) {
                    for (size_t i = 0; i < def.choice_values.size(); ++i) {
                        if (i > 0)
                            descr += ", ";
                        descr += def.choice_values[i];
                    }
                    descr += "; ";
                }
                descr += "default: " + def.default_value->serialize() + ")";
            }
            std::vector<std::string> lines = wrap_words(descr, 80);
            if (names.size() >= 20)
                out << std::endl << std::string(21, ' ');
            if (lines.empty())
                out << std::endl;
            for (size_t i = 0; i < lines.size(); ++i) {
                if (i > 0)
                    out << std::string(21, ' ');
                out << lines[i] << std::endl;
            }
        }
    }
    return out;
}

} // namespace Lamvex
