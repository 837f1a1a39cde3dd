#ifndef LAMVEX_CORE_PRINTCONFIG_OPTIONROWS_HPP
#define LAMVEX_CORE_PRINTCONFIG_OPTIONROWS_HPP

// Private helpers of the option table builders: one chained statement per
// option row, e.g.
//     add("bridge_flow", coFloat).label("Bridge flow ratio").min(0).max(2).def(F(1));
// Only the fields a row names are set; everything else keeps the definition's
// constructor value.

#include "core/config/Config.hpp"
#include "core/printconfig/PrintConfigEnums.hpp"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace Lamvex {
namespace option_rows {

class Row
{
public:
    Row(ConfigDefinitions &table, ConfigOptionDef *def) : m_table(table), m_def(def) {}

    Row &label(const char *s) { m_def->label = s; return *this; }
    Row &full_label(const char *s) { m_def->long_label = s; return *this; }
    Row &category(const char *s) { m_def->category = s; return *this; }
    Row &tooltip(const char *s) { m_def->tooltip = s; return *this; }
    Row &side(const char *s) { m_def->side_text = s; return *this; }
    Row &no_cli() { m_def->cli = ConfigOptionDef::nocli; return *this; }
    Row &percent_of(const char *key) { m_def->ratio_over = key; return *this; }
    Row &gui_flags(const char *s) { m_def->editor_flags = s; return *this; }
    Row &min(int v) { m_def->min = v; return *this; }
    Row &max(int v) { m_def->max = v; return *this; }
    Row &plain_limit(double v) { m_def->plain_value_limit = v; return *this; }
    Row &mode(OptionVisibilityMode m) { m_def->mode = m; return *this; }
    Row &gui_type(int kind) { m_def->editor_kind = EditorKind(kind); return *this; }
    Row &multiline() { m_def->multiline = true; return *this; }
    Row &full_width() { m_def->wide_editor = true; return *this; }
    Row &height(int h) { m_def->height = h; return *this; }
    Row &readonly() { m_def->readonly = true; return *this; }
    Row &alias(const char *key) { m_def->aliases.emplace_back(key); return *this; }
    Row &names(const EnumNameMap &map) { m_def->enum_name_map = &map; return *this; }

    using Pairs = std::initializer_list<std::pair<const char *, const char *>>;
    using Texts = std::initializer_list<const char *>;
    // Choices as stored name -> label.
    Row &choices(Pairs pairs)
    {
        for (const auto &p : pairs) {
            m_def->choice_values.emplace_back(p.first);
            m_def->choice_labels.emplace_back(p.second);
        }
        return *this;
    }
    Row &values(Texts texts)
    {
        for (const char *t : texts)
            m_def->choice_values.emplace_back(t);
        return *this;
    }
    Row &labels(Texts texts)
    {
        for (const char *t : texts)
            m_def->choice_labels.emplace_back(t);
        return *this;
    }
    Row &alt_choices(Pairs pairs)
    {
        for (const auto &p : pairs) {
            m_def->model_choice_values.emplace_back(p.first);
            m_def->model_choice_labels.emplace_back(p.second);
        }
        return *this;
    }
    Row &multi_bed_choices(Pairs pairs)
    {
        for (const auto &p : pairs) {
            m_def->multi_bed_choice_values.emplace_back(p.first);
            m_def->multi_bed_choice_labels.emplace_back(p.second);
        }
        return *this;
    }
    // Choices from a table whose entries have a stored `name` and a `label`.
    template<class Entries> Row &choices_from(const Entries &entries)
    {
        for (const auto &e : entries) {
            m_def->choice_values.emplace_back(e.name);
            m_def->choice_labels.emplace_back(e.label);
        }
        return *this;
    }
    // The whole choice list of an option defined earlier.
    Row &choices_of(const char *key)
    {
        const ConfigOptionDef *src = m_table.get(key);
        if (src == nullptr)
            throw ConfigurationError(std::string("Option table: choices copied from the undefined option ") + key);
        m_def->choice_values = src->choice_values;
        m_def->choice_labels = src->choice_labels;
        return *this;
    }
    // Takes ownership of the default value.
    void def(ConfigOption *opt) { m_def->install_default(opt); }

    ConfigOptionDef *operator->() { return m_def; }

private:
    ConfigDefinitions &m_table;
    ConfigOptionDef   *m_def;
};

// Adds (or re-adds) a key to a table and returns its row, so that a group of
// rows reads `add("key", coFloat).label(...)...;`.
class RowAdder
{
public:
    explicit RowAdder(ConfigDefinitions &table) : m_table(table) {}
    Row operator()(const char *key, OptionTypeCode type) const { return Row(m_table, m_table.add(key, type)); }

private:
    ConfigDefinitions &m_table;
};

constexpr OptionVisibilityMode Advanced = comAdvanced;
constexpr OptionVisibilityMode Develop  = comDevelop;

// Default value objects.
inline ConfigOption *F(double v) { return new ConfigOptionFloat(v); }
inline ConfigOption *I(int v) { return new ConfigOptionInt(v); }
inline ConfigOption *S(const char *v) { return new ConfigOptionString(v); }
inline ConfigOption *P(double v) { return new ConfigOptionPercent(v); }
inline ConfigOption *FP(double v, bool percent) { return new ConfigOptionFloatOrPercent(v, percent); }
inline ConfigOption *PT(double x, double y) { return new ConfigOptionPoint(Vector2d(x, y)); }
inline ConfigOption *B(bool v) { return new ConfigOptionBool(v); }
inline ConfigOption *Fs(std::initializer_list<double> v) { return new ConfigOptionFloats(std::vector<double>(v)); }
inline ConfigOption *Is(std::initializer_list<int> v) { return new ConfigOptionInts(std::vector<int>(v)); }
inline ConfigOption *Ps(std::initializer_list<double> v) { return new ConfigOptionPercents(std::vector<double>(v)); }
inline ConfigOption *Bs(std::initializer_list<bool> v)
{
    std::vector<unsigned char> items;
    for (bool b : v)
        items.push_back(b ? 1 : 0);
    return new ConfigOptionBools(items);
}
inline ConfigOption *Ss(std::initializer_list<const char *> v)
{
    auto *opt = new ConfigOptionStrings();
    for (const char *s : v)
        opt->values.emplace_back(s);
    return opt;
}
inline ConfigOption *FPs(std::initializer_list<std::pair<double, bool>> v)
{
    auto *opt = new ConfigOptionFloatsOrPercents();
    for (const auto &p : v)
        opt->values.emplace_back(p.first, p.second);
    return opt;
}
inline ConfigOption *PTs(std::initializer_list<std::pair<double, double>> v)
{
    auto *opt = new ConfigOptionPoints();
    for (const auto &p : v)
        opt->values.emplace_back(p.first, p.second);
    return opt;
}

// Value of a stored name; a name outside the map is a fault of the table itself.
inline int enum_value(const EnumNameMap &map, const char *name)
{
    auto it = map.find(name);
    if (it == map.end())
        throw ConfigurationError(std::string("Option table: no enumeration value named ") + name);
    return it->second;
}
template<class T> ConfigOption *E(const char *name)
{
    return new ConfigOptionEnum<T>(static_cast<T>(enum_value(ConfigOptionEnum<T>::name_map(), name)));
}
inline ConfigOption *Es(const EnumNameMap &map, std::initializer_list<const char *> names)
{
    std::vector<int> values;
    for (const char *n : names)
        values.push_back(enum_value(map, n));
    return new ConfigOptionEnumsGeneric(&map, values);
}

} // namespace option_rows
} // namespace Lamvex

#endif
