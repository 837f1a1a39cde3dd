#include "cli/Usage.hpp"

#include "core/printconfig/PrintConfig.hpp"

#include <iomanip>
#include <ostream>

namespace Lamvex {

const char *const cli_version_text = "01.10.01.50";

namespace {

// Column at which the descriptions start, and the width they wrap at.
constexpr size_t k_help_name_column = 32;
constexpr size_t k_help_text_width = 80;

std::string usage_names(const std::string &key, const ConfigOptionDef &def)
{
    std::string names;
    for (const std::string &spelling : def.command_line_spellings(key)) {
        if (!names.empty())
            names += ", ";
        names += spelling.size() == 1 ? "-" : "--";
        names += spelling;
        if (def.type == coBool)
            names += "[=0|1]";
        else if (!def.cli_argument_hint.empty())
            names += " " + def.cli_argument_hint;
        else
            names += " value";
    }
    return names;
}

void print_table(std::ostream &out, const ConfigDefinitions &defs)
{
    for (const auto &kvp : defs.options) {
        const ConfigOptionDef &def = kvp.second;
        if (def.cli == ConfigOptionDef::nocli)
            continue;
        const std::string names = usage_names(kvp.first, def);
        out << "  " << names;
        size_t column = 2 + names.size();
        if (column + 1 >= k_help_name_column) {
            out << "\n";
            column = 0;
        }
        out << std::string(k_help_name_column - column, ' ');
        // Wrap the description at word boundaries.
        std::string line;
        bool first = true;
        auto flush_line = [&]() {
            if (!first)
                out << std::string(k_help_name_column, ' ');
            out << line << "\n";
            line.clear();
            first = false;
        };
        std::string word;
        std::string text = def.tooltip;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        for (size_t i = 0; i <= text.size(); ++i) {
            const char c = i < text.size() ? text[i] : ' ';
            if (c == ' ' || c == '\n') {
                if (!word.empty()) {
                    if (!line.empty() && line.size() + 1 + word.size() > k_help_text_width - k_help_name_column)
                        flush_line();
                    line += line.empty() ? word : " " + word;
                    word.clear();
                }
                if (c == '\n' && !line.empty())
                    flush_line();
            } else {
                word += c;
            }
        }
        if (!line.empty() || first)
            flush_line();
    }
}

} // namespace

void print_usage(std::ostream &out)
{
    out << "Quorvane_Tessaly-" << cli_version_text << ":\n"
        << "Usage: quorvane-tessaly [ OPTIONS ] [ file.3mf/file.stl ... ]\n\n"
        << "OPTIONS:\n";
    out << "Misc options:\n";
    print_table(out, cli_misc_definitions());
    out << "Transform options:\n";
    print_table(out, cli_transform_definitions());
    out << "Actions:\n";
    print_table(out, cli_actions_definitions());
    out << "\nPrint settings priorites:\n"
        << "\t1) setting values from the command line (highest priority)\n"
        << "\t2) setting values loaded with --load-settings and --load-filaments\n"
        << "\t3) setting values loaded from 3mf(lowest priority)\n";
    out << "Any print setting can also be given on the command line, e.g. --layer-height 0.2.\n";
    out.flush();
}

} // namespace Lamvex
