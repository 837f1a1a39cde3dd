#include "core/utils/Logging.hpp"
#include "core/utils/Utils.hpp"
#include "core/utils/Exception.hpp"

#include "support/Files.hpp"
#include "support/TempDir.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace Lamvex;
namespace fs = boost::filesystem;

namespace {} // namespace

TEST(LogLevels, NumbersNamesAndThreshold)
{
    for (int n = 0; n <= 5; ++n) {
        set_log_level(n);
        EXPECT_EQ(get_log_level(), n);
        EXPECT_EQ(log_level_from_name(log_level_name(n)), n);
    }
    for (int n : {7, -1, 5}) {
        set_log_level(n);
        EXPECT_EQ(get_log_level(), 5);
    }
    EXPECT_EQ(log_level_name(1), "error");
    EXPECT_EQ(log_level_name(9), "error");
    EXPECT_EQ(log_level_name(0), "fatal");
    EXPECT_EQ(log_level_from_name("trace"), 5);
    // Unknown names are errors, not a silent switch to fatal-only logging.
    EXPECT_THROW(log_level_from_name("Warning"), InvalidArgument);
    EXPECT_THROW(log_level_from_name(""), InvalidArgument);
    int level = 3;
    EXPECT_FALSE(log_level_from_name("verbose", level));
    EXPECT_EQ(level, 3);
    set_log_level(2);
}

TEST(LogMemory, MegabytesTextAndInfo)
{
    struct Case { uint64_t bytes; const char *text; };
    const Case cases[] = {
        {0, "0MB"}, {499999, "0MB"}, {500000, "1MB"}, {1234567890, "1,235MB"},
        {1000000000000ull, "1,000,000MB"}, {999499999, "999MB"}, {999500000, "1,000MB"},
        {18446744073709551615ull, "18,446,744,073,710MB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(memory_megabytes_text(c.bytes), c.text) << c.bytes;
    set_log_level(2);
    EXPECT_EQ(memory_info_string(), "");
    const std::string forced = memory_info_string(true);
    EXPECT_EQ(forced.rfind(" WorkingSet: ", 0), 0u) << forced;
    set_log_level(3);
    EXPECT_FALSE(memory_info_string().empty());
    set_log_level(2);
    EXPECT_GT(total_physical_memory(), 0u);
    EXPECT_GT(get_available_memory(), 0u);
    EXPECT_LE(get_available_memory(), total_physical_memory());
}

// One test drives the file sink: the logging core is process-wide.
TEST(LogFile, LineFormatFilterAndRotation)
{
    TempDir tmp;
    set_data_dir(tmp.str());
    flush_log_file(); // no sink yet: nothing happens
    detail::set_up_log_file("2026-12-16-15-47-36.log", 3, 4096);
    const fs::path first = fs::path(tmp.file("log/2026-12-16-15-47-36.log.0"));
    EXPECT_EQ(detail::current_log_file_pattern(), first.string());

    BOOST_LOG_TRIVIAL(debug) << "hidden debug";
    BOOST_LOG_TRIVIAL(info) << "Lamvex::f: shown info";
    BOOST_LOG_TRIVIAL(warning) << "ends with newline\n";
    BOOST_LOG_TRIVIAL(error) << "two\nlines";
    flush_log_file();
    const std::string text = read_file(first.string());
    const std::regex line_re(R"(\[info\]\t\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\[Thread 0x[0-9a-f]{8}\]:Lamvex::f: shown info\n)"
                             R"(\[warning\]\t[^\n]*\]:ends with newline\n)"
                             R"(\[error\]\t[^\n]*\]:two\nlines\n)");
    EXPECT_TRUE(std::regex_match(text, line_re)) << text;
    EXPECT_EQ(text.find("hidden"), std::string::npos);

    // Rotation: no file reaches the rotation size; the next counter takes over.
    const std::string chunk(1000, 'x');
    for (int i = 0; i < 12; ++i)
        BOOST_LOG_TRIVIAL(warning) << chunk;
    flush_log_file();
    EXPECT_TRUE(fs::exists(fs::path(tmp.file("log/2026-12-16-15-47-36.log.1"))));
    for (int i = 0; i < 3; ++i) {
        const fs::path p = tmp.file("log/2026-12-16-15-47-36.log." + std::to_string(i));
        if (fs::exists(p)) {
            EXPECT_LT(fs::file_size(p), 4096u) << p;
        }
    }
    set_log_level(2);
}

TEST(LogFile, SecondProcessKeepsFirstLog)
{
    // A log of the same name already there (same start second): it is not truncated.
    TempDir tmp;
    set_data_dir(tmp.str());
    fs::create_directories(fs::path(tmp.file("log")));
    {
        std::ofstream f((fs::path(tmp.file("log/same.log.0"))).string());
        f << "earlier process\n";
    }
    set_up_log_file("same.log", 3);
    BOOST_LOG_TRIVIAL(info) << "later process";
    flush_log_file();
    EXPECT_EQ(read_file(tmp.file("log/same.log.0")), "earlier process\n");
    EXPECT_NE(detail::current_log_file_pattern(), (fs::path(tmp.file("log/same.log.0"))).string());
    EXPECT_NE(read_file(detail::current_log_file_pattern()).find("later process"), std::string::npos);
    set_log_level(2);
}

TEST(LogFile, FolderThatCannotBeCreated)
{
    TempDir tmp;
    save_string_to_file((fs::path(tmp.file("file"))).string(), "x");
    set_data_dir((fs::path(tmp.file("file"))).string());
    EXPECT_THROW(set_up_log_file("x.log", 3), fs::filesystem_error);
}
