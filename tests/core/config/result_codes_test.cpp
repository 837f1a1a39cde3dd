#include "core/config/CliResultCodes.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

TEST(CliResultCodes, TableAndLookups)
{
    EXPECT_EQ(cli_result_texts().size(), 43u);
    EXPECT_EQ(cli_result_text(0), "Success.");
    EXPECT_EQ(cli_result_text(-101).front(), ' ');
    for (int code = -49; code <= -25; ++code)
        EXPECT_TRUE(cli_result_text(code).empty()) << code;
    EXPECT_TRUE(cli_result_text(-102).empty());
    EXPECT_EQ(cli_result_texts().size(), 43u); // lookups added nothing
}
