#include "core/printconfig/StartupTables.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

using namespace Lamvex;

TEST(StartupTables, BundlesAndSyntaxErrors)
{
    // The row counts below are the tables' fixed contents, not a figure of this code.
    const auto &b = frequent_settings_bundles();
    std::set<std::string> names, keys;
    for (const auto &kvp : b) {
        names.insert(kvp.first);
        EXPECT_FALSE(kvp.second.empty()) << kvp.first;
        for (const std::string &key : kvp.second)
            EXPECT_TRUE(keys.insert(key).second) << key << " is in two bundles";
    }
    EXPECT_EQ(names, (std::set<std::string>{"Flush options", "Infill", "Quality", "Shell", "Support"}));
    EXPECT_EQ(b.at("Flush options"),
              (std::vector<std::string>{"flush_into_infill", "flush_into_objects", "flush_into_support"}));
    // Every bundled key is an option of the table.
    for (const auto &row : b)
        for (const std::string &key : row.second)
            EXPECT_TRUE(print_config_def().has(key)) << row.first << ": " << key;

    // Every row is reachable through the continuation, and each text is a
    // sentence ending in a full stop, except the generic "Unknown syntax error"
    // rows and two that read on into the report.
    const std::set<std::string> no_full_stop{"eoi", "start", "repeat", "legacy_variable_expansion", "one_of_list"};
    for (const auto &kvp : syntax_error_texts()) {
        EXPECT_EQ(syntax_error_continuation(kvp.first), ". " + kvp.second);
        ASSERT_FALSE(kvp.second.empty()) << kvp.first;
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(kvp.second.front()))) << kvp.first;
        EXPECT_EQ(kvp.second.back() == '.', no_full_stop.count(kvp.first) == 0) << kvp.first;
    }
    EXPECT_EQ(syntax_error_continuation("bool_expr_eval"), ". Expecting a boolean expression.");
    EXPECT_EQ(syntax_error_continuation("unary_expression"), ". Expecting an expression.");
    EXPECT_EQ(syntax_error_continuation("eoi"), ". Unknown syntax error");
    EXPECT_EQ(syntax_error_continuation("some_rule"), ". Expecting tag some_rule");
    EXPECT_EQ(syntax_error_continuation("*variable"), ": variable");
    EXPECT_EQ(syntax_error_continuation("Variable"), ". Expecting tag Variable");
    EXPECT_EQ(syntax_error_continuation("variable "), ". Expecting tag variable ");
}

TEST(StartupTables, FilePatternsAndCalibration)
{
    for (const char *p : {"a/b.3MF", "x.AMF", "x.amf.xml", "x.Zip.Amf"})
        EXPECT_TRUE(std::regex_match(p, project_or_amf_file_pattern())) << p;
    EXPECT_TRUE(std::regex_match("model3mf", project_file_pattern()));
    EXPECT_FALSE(std::regex_match("model3mf", project_or_amf_file_pattern()));
    for (const std::regex *re : {&project_or_amf_file_pattern(), &project_file_pattern(), &amf_file_pattern()})
        EXPECT_FALSE(std::regex_match("x.xml", *re));
    EXPECT_EQ(calib_gcode_path(), calib_folder() + "/temp.gcode");
    EXPECT_EQ(calib_folder().substr(calib_folder().size() - 6), "/calib");
    // Bed codes: "auto" first, then distinct lower-case codes.
    const std::vector<std::string> &codes = calib_bed_type_codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), "auto");
    EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), codes.size());
    for (const std::string &code : codes)
        EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; })) << code;
    EXPECT_EQ(time_scan_formats().at("%Y-%m-%d at %T UTC"), "%04d-%02d-%02d at %02d:%02d:%02d UTC");
    // Module names: distinct library file names.
    const std::vector<std::wstring> &modules = injected_module_names();
    EXPECT_FALSE(modules.empty());
    EXPECT_EQ(std::set<std::wstring>(modules.begin(), modules.end()).size(), modules.size());
    for (const std::wstring &m : modules)
        EXPECT_TRUE(m.size() > 4 && m.compare(m.size() - 4, 4, L".dll") == 0);
}
