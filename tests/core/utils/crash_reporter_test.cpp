#include "core/utils/CrashReporter.hpp"
#include "core/utils/Utils.hpp"

#include "support/TempDir.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <vector>

using namespace Lamvex;

extern "C" void Quorvane_Tessaly_set_sentry_initialized(int);
extern "C" int Quorvane_Tessaly_get_privacy_policy();

namespace {

struct ReporterFixture : testing::Test
{
    TempDir tmp;
    std::vector<CrashReporterRecord> records;
    std::string saved_xdg;
    bool had_xdg = false;

    void SetUp() override
    {
        if (const char *x = std::getenv("XDG_CONFIG_HOME")) {
            had_xdg = true;
            saved_xdg = x;
        }
        ::setenv("XDG_CONFIG_HOME", tmp.str().c_str(), 1);
        set_crash_reporter_sink([this](const CrashReporterRecord &r) { records.push_back(r); });
    }
    void TearDown() override
    {
        set_crash_reporter_sink({});
        set_sentry_flags(false);
        set_privacy_policy(false);
        if (had_xdg)
            ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    void write_conf(const std::string &text)
    {
        boost::filesystem::create_directories(boost::filesystem::path(tmp.file("Quorvane_Tessaly")));
        save_string_to_file((boost::filesystem::path(tmp.file("Quorvane_Tessaly/Quorvane_Tessaly.conf"))).string(),
                            text);
    }
};

} // namespace

TEST(CrashReporterApi, FlagsStartOffAndExports)
{
    EXPECT_FALSE(get_privacy_policy()); // off until the user agrees
    EXPECT_FALSE(get_sentry_flags());
    EXPECT_EQ(Quorvane_Tessaly_get_privacy_policy(), 0);
    set_privacy_policy(true);
    EXPECT_EQ(Quorvane_Tessaly_get_privacy_policy(), 1);
    Quorvane_Tessaly_set_sentry_initialized(7);
    EXPECT_TRUE(get_sentry_flags());
    Quorvane_Tessaly_set_sentry_initialized(0);
    EXPECT_FALSE(get_sentry_flags());
    set_privacy_policy(false);
    // The launcher binds them by name.
    EXPECT_NE(::dlsym(RTLD_DEFAULT, "Quorvane_Tessaly_set_sentry_initialized"), nullptr);
    EXPECT_NE(::dlsym(RTLD_DEFAULT, "Quorvane_Tessaly_get_privacy_policy"), nullptr);
}

TEST(CrashReporterApi, TimeHelpers)
{
    const int64_t cases[][1] = {{3723004}, {0}, {360000000}, {-5}};
    const char *texts[] = {"01:02:03.004", "00:00:00.000", "100:00:00.000", "00:00:00.000"};
    for (size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(get_works_time(cases[i][0]), texts[i]);
    const int64_t ms = get_time_timestamp();
    const int64_t s  = std::stoll(get_timestamp_seconds());
    EXPECT_NEAR(double(ms / 1000), double(s), 2.0);
    EXPECT_GT(s, 1700000000);
}

TEST_F(ReporterFixture, GatesLevelsAndAttributes)
{
    write_conf(R"({"app": {"language": "de_DE", "region": "Europe"}}
# MD5 checksum 0123456789ABCDEF
)");
    testing::internal::CaptureStdout();
    init_crash_reporter();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(get_sentry_flags());
    report_crash_reporter_event(Info, "privacy not accepted yet");
    EXPECT_TRUE(records.empty());
    set_privacy_policy(true);
    for (int level : {4, -3, 100})
        report_crash_reporter_event(level, "bad level");
    EXPECT_TRUE(records.empty());

    report_crash_reporter_event(Trace, "100% literal %s", "Mod::fn", "key", "", "trace-1");
    ASSERT_EQ(records.size(), 1u);
    const auto &a = records[0].attributes;
    EXPECT_EQ(records[0].message, "100% literal %s");
    EXPECT_EQ(a.at("bury_point"), "quorvane_bury_point");
    EXPECT_EQ(a.at("function_module"), "Mod::fn");
    EXPECT_EQ(a.at("quorvane_trace_id"), "trace-1");
    EXPECT_EQ(a.at("key"), "");
    EXPECT_EQ(a.at("quorvane_version"), "2.4.1");
    EXPECT_EQ(a.at("current_language"), "de_DE");
    EXPECT_EQ(a.at("local_area"), "Europe");

    report_crash_reporter_event(Error, "plain");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].attributes.count("bury_point"), 0u);
    EXPECT_EQ(records[1].attributes.count("function_module"), 0u);

    close_crash_reporter();
    EXPECT_FALSE(get_sentry_flags());
    report_crash_reporter_event(Fatal, "after close");
    EXPECT_EQ(records.size(), 2u);
}

TEST_F(ReporterFixture, SettingsReadersNeverThrow)
{
    struct Case { const char *text; const char *language; };
    const Case cases[] = {
        {R"({"app": {"language": "fr_FR"}})", "fr_FR"},
        {R"({"app": {"region": "x"}})", ""},
        {R"({"other": 1})", ""},
        {R"({"app": 5})", ""},
        {R"({"app": {"language": 12}})", ""},
        {R"({"app": {"language": "cut)", ""},
        {"not json at all", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        write_conf(c.text);
        EXPECT_EQ(read_app_language(), c.language) << c.text;
    }
    ::setenv("XDG_CONFIG_HOME", (boost::filesystem::path(tmp.file("none"))).c_str(), 1);
    EXPECT_EQ(read_app_language(), "");
    EXPECT_EQ(read_system_profile_version(), "");
    ::setenv("XDG_CONFIG_HOME", tmp.str().c_str(), 1);
    boost::filesystem::create_directories(boost::filesystem::path(tmp.file("Quorvane_Tessaly/system")));
    save_string_to_file((boost::filesystem::path(tmp.file("Quorvane_Tessaly/system/Quorvane.json"))).string(),
                        R"({"version": "02.00.00.01"})");
    EXPECT_EQ(read_system_profile_version(), "02.00.00.01");

    // A malformed settings file does not escape the reporter.
    write_conf("{broken");
    set_sentry_flags(true);
    set_privacy_policy(true);
    EXPECT_NO_THROW(report_crash_reporter_event(Warning, "still sent"));
    EXPECT_EQ(records.size(), 1u);
}

TEST(CrashReporterApi, MachineIdIsHashed)
{
    const std::string id = get_machine_id();
    std::string raw;
    try {
        load_string_from_file("/etc/machine-id", raw);
    } catch (...) {
        GTEST_SKIP() << "no /etc/machine-id";
    }
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(raw.find(id), std::string::npos);
    EXPECT_EQ(get_machine_id(), id);
}
