#include "core/printconfig/StartupTables.hpp"

#include <filesystem>

namespace Lamvex {

const std::map<std::string, std::vector<std::string>> &frequent_settings_bundles()
{
    static const std::map<std::string, std::vector<std::string>> bundles{
        {"Quality", {"layer_height"}},
        {"Shell", {"wall_loops", "top_shell_layers", "bottom_shell_layers"}},
        {"Infill", {"sparse_infill_density", "sparse_infill_pattern"}},
        {"Support",
         {"enable_support", "support_type", "support_threshold_angle", "support_threshold_overlap",
          "support_base_pattern", "support_on_build_plate_only", "support_critical_regions_only",
          "support_remove_small_overhang", "support_base_pattern_spacing", "support_expansion"}},
        {"Flush options", {"flush_into_infill", "flush_into_objects", "flush_into_support"}},
    };
    return bundles;
}

const std::map<std::string, std::string> &syntax_error_texts()
{
    static const std::map<std::string, std::string> texts{
        {"eoi", "Unknown syntax error"},
        {"start", "Unknown syntax error"},
        {"text", "Invalid text."},
        {"text_block", "Invalid text block."},
        {"macro", "Invalid macro."},
        {"repeat", "Unknown syntax error"},
        {"if_else_output", "Not an {if}{else}{endif} macro."},
        {"switch_output", "Not a {switch} macro."},
        {"legacy_variable_expansion", "Expecting a legacy variable expansion format"},
        {"identifier", "Expecting an identifier."},
        {"conditional_expression", "Expecting a conditional expression."},
        {"logical_or_expression", "Expecting a boolean expression."},
        {"logical_and_expression", "Expecting a boolean expression."},
        {"equality_expression", "Expecting an expression."},
        {"bool_expr_eval", "Expecting a boolean expression."},
        {"relational_expression", "Expecting an expression."},
        {"additive_expression", "Expecting an expression."},
        {"multiplicative_expression", "Expecting an expression."},
        {"unary_expression", "Expecting an expression."},
        {"optional_parameter", "Expecting a closing brace or an optional parameter."},
        {"one_of_list", "Expecting a list of string patterns (simple text or rexep)"},
        {"variable_reference", "Expecting a variable reference."},
        {"variable", "Expecting a variable name."},
        {"regular_expression", "Expecting a regular expression."},
        {"bool expression", "Expecting an expression."},
        {"variable reference", "Expecting a variable reference."},
        {"variable name", "Expecting a variable name."},
    };
    return texts;
}

std::string syntax_error_continuation(const std::string &name)
{
    if (!name.empty() && name.front() == '*')
        return ": " + name.substr(1);
    const auto &texts = syntax_error_texts();
    auto it = texts.find(name);
    return it == texts.end() ? ". Expecting tag " + name : ". " + it->second;
}

const std::map<std::string, std::string> &time_scan_formats()
{
    static const std::map<std::string, std::string> formats{
        {"%Y-%m-%d at %T", "%04d-%02d-%02d at %02d:%02d:%02d"},
        {"%Y-%m-%d at %T UTC", "%04d-%02d-%02d at %02d:%02d:%02d UTC"},
        {"%Y%m%dT%H%M%SZ", "%04d%02d%02dT%02d%02d%02dZ"},
    };
    return formats;
}

const std::vector<std::wstring> &injected_module_names()
{
    static const std::vector<std::wstring> names{L"NahimicOSD.dll", L"SS2OSD.dll", L"amhook.dll", L"AMHook.dll"};
    return names;
}

const std::regex &project_or_amf_file_pattern()
{
    static const std::regex re(".*[.](amf|amf[.]xml|zip[.]amf|3mf)", std::regex::icase | std::regex::ECMAScript);
    return re;
}

const std::regex &project_file_pattern()
{
    static const std::regex re(".*3mf", std::regex::icase | std::regex::ECMAScript);
    return re;
}

const std::regex &amf_file_pattern()
{
    static const std::regex re(".*[.](amf|amf[.]xml|zip[.]amf)", std::regex::icase | std::regex::ECMAScript);
    return re;
}

const std::string &calib_folder()
{
    static const std::string folder = [] {
        std::error_code ec;
        std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        if (ec)
            tmp = "/tmp";
        return (tmp / "calib").string();
    }();
    return folder;
}

const std::string &calib_gcode_path()
{
    static const std::string path = calib_folder() + "/temp.gcode";
    return path;
}

const std::string &calib_project_path()
{
    static const std::string path = calib_folder() + "/test.3mf";
    return path;
}

const std::string &calib_config_project_path()
{
    static const std::string path = calib_folder() + "/test_config.3mf";
    return path;
}

const std::vector<std::string> &calib_bed_type_codes()
{
    static const std::vector<std::string> codes{"auto", "adhrim", "pc", "ep", "pei", "pte", "pct"};
    return codes;
}

} // namespace Lamvex
