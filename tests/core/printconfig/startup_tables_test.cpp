#include "core/printconfig/StartupTables.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

TEST(StartupTables, BundlesAndSyntaxErrors)
{
    // The row counts below are the tables' fixed contents, not a figure of this code.
    const auto &b = frequent_settings_bundles();
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b.begin()->first, "Flush options");
    EXPECT_EQ(b.rbegin()->first, "Support");
    EXPECT_EQ(b.at("Flush options"),
              (std::vector<std::string>{"flush_into_infill", "flush_into_objects", "flush_into_support"}));
    // Every bundled key is an option of the table.
    for (const auto &row : b)
        for (const std::string &key : row.second)
            EXPECT_TRUE(print_config_def().has(key)) << row.first << ": " << key;

    EXPECT_EQ(syntax_error_texts().size(), 24u);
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
    EXPECT_EQ(calib_bed_type_codes().size(), 7u);
    EXPECT_EQ(time_scan_formats().at("%Y-%m-%d at %T UTC"), "%04d-%02d-%02d at %02d:%02d:%02d UTC");
    EXPECT_EQ(injected_module_names().size(), 4u);
}
