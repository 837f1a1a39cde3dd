#include "core/config/CliResultCodes.hpp"

#include <gtest/gtest.h>

#include <cctype>

using namespace Lamvex;

TEST(CliResultCodes, TableAndLookups)
{
    const std::map<int, std::string> before = cli_result_texts();
    EXPECT_EQ(cli_result_text(0), "Success.");
    // Failures have negative codes and a sentence each: a capital first and a
    // full stop last, except the conflict report, which starts with a blank,
    // and the one that starts with the option name post_process.
    for (const auto &kvp : before) {
        EXPECT_LE(kvp.first, 0) << kvp.second;
        ASSERT_FALSE(kvp.second.empty()) << kvp.first;
        EXPECT_EQ(kvp.second.back(), '.') << kvp.first;
        const bool lower_case_start =
            kvp.first == CLI_GCODE_PATH_CONFLICTS || kvp.first == CLI_POSTPROCESS_NOT_SUPPORTED;
        EXPECT_EQ(std::isupper(static_cast<unsigned char>(kvp.second.front())) == 0, lower_case_start) << kvp.first;
    }
    EXPECT_EQ(cli_result_text(CLI_GCODE_PATH_CONFLICTS).front(), ' ');
    for (int code = -49; code <= -25; ++code)
        EXPECT_TRUE(cli_result_text(code).empty()) << code;
    EXPECT_TRUE(cli_result_text(-102).empty());
    EXPECT_EQ(cli_result_texts(), before); // lookups added nothing
}
