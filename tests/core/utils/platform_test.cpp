#include "core/utils/Platform.hpp"
#include "core/utils/Thread.hpp"
#include "core/utils/TimeUtils.hpp"

#include <gtest/gtest.h>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <clocale>
#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>

using namespace Lamvex;

TEST(Platform, NamesAndDetection)
{
    EXPECT_EQ(platform_kind_name(PlatformKind::Uninitialized), "Unitialized");
    EXPECT_EQ(platform_variant_name(PlatformVariant(4)), "LinuxOnChromium");
    EXPECT_EQ(platform_variant_name(PlatformVariant(11)), "");
    EXPECT_EQ(platform_kind_name(PlatformKind(-1)), "");
    detect_platform_kind();
    EXPECT_EQ(platform_kind(), PlatformKind::Linux);
    EXPECT_NE(platform_variant(), PlatformVariant::Uninitialized);
}

TEST(Platform, InjectedLibraries)
{
    EXPECT_TRUE(InjectedLibraryCheck::is_listed(std::wstring(L"C:\\Windows\\AMHook.dll")));
    EXPECT_TRUE(InjectedLibraryCheck::is_listed(std::string("/opt/x/NahimicOSD.dll")));
    EXPECT_FALSE(InjectedLibraryCheck::is_listed(std::wstring(L"C:\\amHook.dll")));
    EXPECT_FALSE(InjectedLibraryCheck::is_listed(std::string("AMHook.dll.so")));
    auto &check = InjectedLibraryCheck::instance();
    EXPECT_FALSE(check.check_loaded_modules());
    EXPECT_EQ(check.found_list_text(), L"");
    std::vector<std::wstring> found;
    EXPECT_FALSE(check.copy_found(found));
}

TEST(Time, TextRoundTrips)
{
    EXPECT_EQ(time_to_text(0, TimeBase::Utc, TimeTextFormat::Readable), "1970-01-01 at 00:00:00 UTC");
    EXPECT_EQ(time_to_text(0, TimeBase::Utc, TimeTextFormat::Iso8601Compact), "19700101T000000Z");
    EXPECT_EQ(time_to_text(1709647629, TimeBase::Utc, TimeTextFormat::Iso8601Compact), "20240305T140709Z");
    EXPECT_EQ(time_to_text(0, TimeBase(7), TimeTextFormat::Readable), "");
    EXPECT_EQ(time_to_text(0, TimeBase::Utc, TimeTextFormat(5)), "");
    EXPECT_EQ(time_format_string("%Y%m%dT%H%M%SZ", TimeBase::Utc), "%Y%m%dT%H%M%SZ");
    EXPECT_EQ(time_format_string("%Y-%m-%d at %T", TimeBase::Local), "%Y-%m-%d at %T");

    struct Case { const char *text; TimeBase base; TimeTextFormat fmt; int64_t expected; };
    const Case cases[] = {
        {"19700101T000000Z", TimeBase::Utc, TimeTextFormat::Iso8601Compact, 0},
        {"1970-01-01 at 00:00:10 UTC", TimeBase::Utc, TimeTextFormat::Readable, 10},
        {"1969-12-31 at 23:59:59 UTC", TimeBase::Utc, TimeTextFormat::Readable, -1},
        {"20240305T140709Z\nrest", TimeBase::Utc, TimeTextFormat::Iso8601Compact, 1709647629},
        {"19700101T000000Z", TimeBase::Utc, TimeTextFormat(3), -1},
        {"1970-01-01 at 00:00 UTC", TimeBase::Utc, TimeTextFormat::Readable, -1},
        {"", TimeBase::Utc, TimeTextFormat::Readable, -1},
        {"garbage", TimeBase::Local, TimeTextFormat::Readable, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text_to_time(c.text, c.base, c.fmt), c.expected) << c.text;

    const time_t now = current_utc_seconds();
    EXPECT_EQ(text_to_time(time_to_text(now, TimeBase::Local, TimeTextFormat::Readable), TimeBase::Local,
                           TimeTextFormat::Readable), now);

    std::tm t{};
    std::istringstream in("2024-03-05 at 14:07:09\n");
    EXPECT_TRUE(bool(in >> CalendarTimeIn{t, "%Y-%m-%d at %T"}));
    std::ostringstream out;
    out << CalendarTimeOut{t, "%Y%m%dT%H%M%SZ"};
    EXPECT_EQ(out.str(), "20240305T140709Z");
    std::istringstream bad("nope\n");
    EXPECT_FALSE(bool(bad >> CalendarTimeIn{t, "%Y-%m-%d at %T"}));
    EXPECT_FALSE(parse_time_fields("2024-03-05 at 14:07:09", "%d.%m.%Y", t));
}

TEST(Threads, MainThreadAndNames)
{
    save_main_thread_id();
    EXPECT_TRUE(is_main_thread());
    EXPECT_EQ(main_thread_id(), std::this_thread::get_id());
    bool other_is_main = true;
    std::optional<std::string> other_name;
    std::thread th([&] {
        other_is_main = is_main_thread();
        set_current_thread_name("a-very-long-thread-name");
        other_name = current_thread_name();
    });
    th.join();
    EXPECT_FALSE(other_is_main);
    ASSERT_TRUE(other_name);
    EXPECT_EQ(*other_name, "a-very-long-thr");

    // A multi-byte character is not split by the 15-byte limit.
    std::thread th2([&] {
        set_current_thread_name("abcdefghijklmn\xC3\xA9");
        other_name = current_thread_name();
    });
    th2.join();
    EXPECT_EQ(*other_name, "abcdefghijklmn");
}

TEST(Threads, PoolWorkersNamedWithoutWaitingForAll)
{
    // Fewer workers than the machine offers: the naming must not wait for
    // threads that never come.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 2);
    const std::string saved_locale = std::setlocale(LC_NUMERIC, nullptr);
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    set_current_thread_name("test-main");
    name_worker_threads();
    name_worker_threads(); // second call: nothing to do

    std::mutex mtx;
    std::set<std::string> worker_names;
    std::set<std::string> worker_decimals;
    std::string caller_decimal;
    const auto caller = std::this_thread::get_id();
    for (int round = 0; round < 20; ++round) {
        tbb::parallel_for(0, 64, 1, [&](int) {
            char buf[16];
            std::snprintf(buf, sizeof(buf), "%.1f", 0.5);
            std::lock_guard<std::mutex> lock(mtx);
            if (std::this_thread::get_id() == caller) {
                caller_decimal = buf;
            } else {
                worker_names.insert(current_thread_name().value_or(""));
                worker_decimals.insert(buf);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        });
    }
    std::setlocale(LC_NUMERIC, saved_locale.c_str());
    EXPECT_EQ(current_thread_name().value_or(""), "test-main");
    for (const std::string &n : worker_names)
        EXPECT_EQ(n.rfind("lamvex_tbb_", 0), 0u) << n;
    EXPECT_FALSE(worker_names.empty());
    if (!worker_decimals.empty()) {
        EXPECT_EQ(worker_decimals, std::set<std::string>{"0.5"});
    }
    if (comma && !caller_decimal.empty()) {
        EXPECT_EQ(caller_decimal, "0,5"); // the caller keeps the user's locale
    }
}
