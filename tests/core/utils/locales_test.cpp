#include "core/utils/LocalesUtils.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

using namespace Lamvex;

namespace {

const char *const comma_locale = "de_DE.UTF-8";

// Puts the calling thread into the comma-decimal locale for a scope.
class ThreadLocale
{
public:
    explicit ThreadLocale(const char *name)
    {
        m_loc = ::newlocale(LC_ALL_MASK, name, locale_t(0));
        if (m_loc)
            m_prev = ::uselocale(m_loc);
    }
    ~ThreadLocale()
    {
        if (m_loc) {
            ::uselocale(m_prev);
            ::freelocale(m_loc);
        }
    }
    bool ok() const { return m_loc != locale_t(0); }

private:
    locale_t m_loc{}, m_prev{};
};

bool comma_locale_available()
{
    locale_t l = ::newlocale(LC_ALL_MASK, comma_locale, locale_t(0));
    if (!l)
        return false;
    ::freelocale(l);
    return true;
}

std::string c_printf(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.2f", v);
    return buf;
}

} // namespace

TEST(FloatToString, GeneralAndFixedForms)
{
    struct Case { double v; int prec; const char *expected; };
    const Case cases[] = {
        {0.5, -1, "0.5"},          {100.0, -1, "100"},       {1234567.0, -1, "1.23457e+06"},
        {0.00001, -1, "1e-05"},    {1e20, -1, "1e+20"},      {1e17, -1, "1e+17"},
        {1.0, 3, "1.000"},         {3.14, 0, "3"},           {-0.0, -1, "-0"},
        {-0.0, 2, "-0.00"},        {2.5, 0, "2"},            {0.125, 2, "0.12"},
        {-1.5, 1, "-1.5"},         {123456.789, 2, "123456.79"},
        {std::numeric_limits<double>::infinity(), 3, "inf"},
        {-std::numeric_limits<double>::infinity(), -1, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), -1, "nan"},
        // Too long for a small buffer: still written in full.
        {1e17, 3, "100000000000000000.000"},
        {-123456789012345678.0, 2, "-123456789012345680.00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(float_to_string_decimal_point(c.v, c.prec), c.expected) << c.v << " prec " << c.prec;
}

TEST(FloatToString, HugeValuesAndPrecisions)
{
    const std::string max = float_to_string_decimal_point(std::numeric_limits<double>::max(), 2);
    EXPECT_EQ(max.size(), 309u + 3u);
    EXPECT_EQ(max.substr(0, 5), "17976");
    EXPECT_EQ(max.substr(max.size() - 3), ".00");
    const std::string tiny = float_to_string_decimal_point(std::numeric_limits<double>::denorm_min(), 1074);
    EXPECT_EQ(tiny.size(), 1076u);
    EXPECT_EQ(tiny.back(), '5');
    try {
        float_to_string_decimal_point(1.0, 1000000000);
        FAIL() << "no exception";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "float_to_string_decimal_point conversion failed.");
    }
}

TEST(FloatToString, RoundTripsThroughParser)
{
    const double values[] = {0.1, 1.0 / 3.0, 1e-300, 6.02214076e23, -42.4242, 5e-324};
    for (double v : values) {
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%.17g", v);
        EXPECT_EQ(parse_double_decimal_point(buf), v);
    }
}

TEST(ParseDouble, AcceptedTextAndConsumedCount)
{
    struct Case { const char *text; double expected; size_t count; };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"12.5mm", 12.5, 4}, {"-.5", -0.5, 3},      {"1e400", inf, 5},     {"-1e400", -inf, 6},
        {"1e-400", 0.0, 6},  {"INF", inf, 3},        {"Infinity", inf, 8},  {"-inf", -inf, 4},
        {"2e", 2.0, 1},      {"2e+", 2.0, 1},        {"1.", 1.0, 2},        {"007", 7.0, 3},
        {"1.5E+3x", 1500.0, 6}, {"0.1,2", 0.1, 3},
        // Nothing readable: a defined 0 with count 0.
        {" 1", 0.0, 0},      {"+1", 0.0, 0},         {"abc", 0.0, 0},       {"", 0.0, 0},
        {".", 0.0, 0},       {"-", 0.0, 0},          {"e5", 0.0, 0},
    };
    for (const Case &c : cases) {
        size_t count = 12345;
        const double v = parse_double_decimal_point(c.text, &count);
        EXPECT_EQ(count, c.count) << '"' << c.text << '"';
        EXPECT_EQ(v, c.expected) << '"' << c.text << '"';
        EXPECT_EQ(std::signbit(v), std::signbit(c.expected)) << '"' << c.text << '"';
    }
    size_t count = 0;
    EXPECT_TRUE(std::isnan(parse_double_decimal_point("nan(snan)x", &count)));
    EXPECT_EQ(count, 9u);
    EXPECT_TRUE(std::isnan(parse_double_decimal_point("NaN(ab", &count)));
    EXPECT_EQ(count, 3u);
    // A view that is not terminated: the parser stays inside it.
    const char text[] = "3.25999";
    EXPECT_EQ(parse_double_decimal_point(std::string_view(text, 4), &count), 3.25);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(parse_double_decimal_point("0.30000000000000004"), 0.30000000000000004);
}

TEST(NumericLocaleGuard, CommaLocaleOnThisThread)
{
    if (!comma_locale_available())
        GTEST_SKIP() << comma_locale << " is not installed";
    ThreadLocale user(comma_locale);
    ASSERT_TRUE(user.ok());
    const std::string before = current_numeric_locale_name();
    EXPECT_NE(before, "C");
    EXPECT_FALSE(locale_decimal_separator_is_point());
    EXPECT_EQ(c_printf(1.5), "1,50");
    EXPECT_EQ(float_to_string_decimal_point(1.5, 2), "1.50");
    EXPECT_EQ(parse_double_decimal_point("1.5"), 1.5);
    {
        NumericLocaleGuard guard;
        EXPECT_EQ(guard.previous_numeric_locale(), before);
        EXPECT_TRUE(locale_decimal_separator_is_point());
        EXPECT_EQ(c_printf(1.5), "1.50");
        EXPECT_EQ(current_numeric_locale_name(), "C");
        {
            NumericLocaleGuard inner;
            EXPECT_EQ(inner.previous_numeric_locale(), "C");
            EXPECT_TRUE(locale_decimal_separator_is_point());
        }
        EXPECT_TRUE(locale_decimal_separator_is_point());
    }
    EXPECT_EQ(current_numeric_locale_name(), before);
    EXPECT_FALSE(locale_decimal_separator_is_point());
    EXPECT_EQ(c_printf(1.5), "1,50");
}

TEST(NumericLocaleGuard, CommaGlobalLocaleIsRestored)
{
    if (!comma_locale_available())
        GTEST_SKIP() << comma_locale << " is not installed";
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, comma_locale), nullptr);
    EXPECT_FALSE(locale_decimal_separator_is_point());
    {
        NumericLocaleGuard guard;
        EXPECT_TRUE(locale_decimal_separator_is_point());
        // The guard acts on this thread, never on the process-wide setting.
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), comma_locale);
    }
    EXPECT_FALSE(locale_decimal_separator_is_point());
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NumericLocaleGuard, TwoThreadsDoNotDisturbEachOther)
{
    if (!comma_locale_available())
        GTEST_SKIP() << comma_locale << " is not installed";
    std::atomic<int> phase{0};
    std::atomic<bool> guarded_ok{true}, user_ok{true};
    auto wait_for = [&phase](int p) { while (phase.load() < p) std::this_thread::yield(); };

    // Thread A holds a guard while thread B, in the user's locale, keeps
    // printing with commas; then B takes a guard while A's has ended.
    std::thread a([&] {
        ThreadLocale user(comma_locale);
        {
            NumericLocaleGuard guard;
            phase = 1;
            wait_for(2);
            for (int i = 0; i < 200; ++i)
                guarded_ok = guarded_ok && c_printf(0.25) == "0.25" && locale_decimal_separator_is_point();
            phase = 3;
        }
        wait_for(4);
        for (int i = 0; i < 200; ++i)
            user_ok = user_ok && c_printf(0.25) == "0,25";
        phase = 5;
    });
    std::thread b([&] {
        ThreadLocale user(comma_locale);
        wait_for(1);
        for (int i = 0; i < 200; ++i)
            user_ok = user_ok && c_printf(0.25) == "0,25" && !locale_decimal_separator_is_point();
        phase = 2;
        wait_for(3);
        NumericLocaleGuard guard;
        phase = 4;
        wait_for(5);
        for (int i = 0; i < 200; ++i)
            guarded_ok = guarded_ok && c_printf(0.25) == "0.25";
    });
    a.join();
    b.join();
    EXPECT_TRUE(guarded_ok);
    EXPECT_TRUE(user_ok);
}
