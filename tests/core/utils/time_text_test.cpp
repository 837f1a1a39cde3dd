#include <gtest/gtest.h>

#include "core/utils/TimeUtils.hpp"

#include <string>

using namespace Lamvex;

namespace {

struct ShortTimeCase
{
    const char *input;
    const char *expected;
};

// clang-format off
const ShortTimeCase short_time_cases[] = {
    {"1d 2h 3m 4s",   "1d2h3m"},
    {"1d 2h 3m 30s",  "1d2h4m"},  // half a minute rounds up once hours show
    {"1d 23h 59m 45s", "2d0h0m"}, // the carry runs through hours into days
    {"2h 59m 30s",    "3h0m"},
    {"2h 5m 29s",     "2h5m"},
    {"5m 40s",        "5m40s"},   // no carry without hours or days
    {"45s",           "45s"},
    {"0.4s",          "<1s"},
    {"0s",            "0s"},
    {"",              "0s"},
    {"-5s",           ""},
    {"12.9s",         "12s"},     // seconds are truncated, not rounded
    {"abc",           "0s"},      // no unit letter: nothing is read
    {"day 5",         "0s"},      // a 'd' anywhere selects the day format; nothing matches it
};
// clang-format on

} // namespace

TEST(ShortenTimeString, FollowsTheTable)
{
    for (const ShortTimeCase &c : short_time_cases)
        EXPECT_EQ(shorten_time_string(c.input), c.expected) << "input \"" << c.input << "\"";
}
