#ifndef LAMVEX_CORE_UTILS_CRASHREPORTER_HPP
#define LAMVEX_CORE_UTILS_CRASHREPORTER_HPP

// The crash-reporting glue: the reporter and privacy flags with the small
// exported flag and time API, and structured events. This build carries a
// local reporter: it never sends anything off the machine; records go to an
// optional in-process sink (none by default). The privacy flag starts off:
// nothing is reported until the user agrees.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#define LAMVEX_EXPORT __attribute__((visibility("default")))

namespace Lamvex {

LAMVEX_EXPORT bool get_privacy_policy();
LAMVEX_EXPORT void set_privacy_policy(bool accepted);
LAMVEX_EXPORT bool get_sentry_flags();
LAMVEX_EXPORT void set_sentry_flags(bool running);
// Milliseconds since 1970-01-01 00:00 UTC.
LAMVEX_EXPORT int64_t get_time_timestamp();
// Whole seconds since the epoch as decimal digits.
LAMVEX_EXPORT std::string get_timestamp_seconds();
// "HH:MM:SS.mmm"; hours are not wrapped and may have more digits.
LAMVEX_EXPORT std::string get_works_time(const int64_t &duration_ms);

// Event levels.
enum CrashReporterLevel : int { Trace = -2, Debug = -1, Info = 0, Warning = 1, Error = 2, Fatal = 3 };

// Starts the local reporter (sets the reporter flag); prints its progress.
void init_crash_reporter();
void close_crash_reporter();
// Sends one record when the reporter runs and the user allowed it. Never
// throws: unreadable settings files give empty attributes.
void report_crash_reporter_event(int level, const std::string &message, const std::string &function_module = {},
                                 const std::string &tag_key = {}, const std::string &tag_value = {},
                                 const std::string &trace_id = {});

struct CrashReporterRecord
{
    int                                level{0};
    std::string                        message;
    std::map<std::string, std::string> attributes;
};
// Where records go (tests, or a future sender). Empty: records are dropped.
void set_crash_reporter_sink(std::function<void(const CrashReporterRecord &)> sink);

// A stable per-machine id: a hash of /etc/machine-id (the raw id never leaves
// the process); "" when unreadable.
std::string get_machine_id();
// "app"/"language" and "app"/"region" of the settings file in its default
// place ($XDG_CONFIG_HOME or ~/.config, then "Quorvane_Tessaly"); "" when
// missing, absent or malformed.
std::string read_app_language();
std::string read_app_region();
// "version" of the system profile "Quorvane_Tessaly/system/Quorvane.json".
std::string read_system_profile_version();
// The folder of those files.
std::string crash_reporter_config_dir();

} // namespace Lamvex

#endif
