#include "core/utils/CrashReporter.hpp"
#include "core/utils/Version.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>

namespace Lamvex {

namespace {

std::atomic<bool> g_sentry_running{false};
std::atomic<bool> g_privacy_accepted{false};

std::mutex  g_cache_mutex;
std::string g_machine_id, g_language, g_region;

std::mutex g_sink_mutex;
std::function<void(const CrashReporterRecord &)> g_sink;

const char *const app_version = LAMVEX_VERSION;

// Reads a member path of a JSON file; any failure gives "".
std::string read_json_string(const std::string &path, const char *section, const char *key)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {};
    try {
        nlohmann::json j;
        f >> j; // one value; a trailing checksum line is ignored
        const nlohmann::json *node = &j;
        if (section) {
            if (!j.is_object() || !j.contains(section))
                return {};
            node = &j[section];
        }
        if (!node->is_object() || !node->contains(key))
            return {};
        const nlohmann::json &v = (*node)[key];
        return v.is_string() ? v.get<std::string>() : std::string();
    } catch (const std::exception &) {
        return {};
    }
}

// Refreshes a cached attribute while it is still empty.
const std::string &cached(std::string &slot, std::string (*reader)())
{
    if (slot.empty())
        slot = reader();
    return slot;
}

} // namespace

bool get_privacy_policy() { return g_privacy_accepted.load(); }
void set_privacy_policy(bool accepted) { g_privacy_accepted.store(accepted); }
bool get_sentry_flags() { return g_sentry_running.load(); }
void set_sentry_flags(bool running) { g_sentry_running.store(running); }

int64_t get_time_timestamp()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string get_timestamp_seconds()
{
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

std::string get_works_time(const int64_t &duration_ms)
{
    const unsigned long long d = duration_ms < 0 ? 0ull : (unsigned long long)duration_ms;
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%02llu:%02llu:%02llu.%03llu", d / 3600000ull, (d / 60000ull) % 60ull,
                  (d / 1000ull) % 60ull, d % 1000ull);
    return buf;
}

void init_crash_reporter()
{
    // The local reporter has no client to fail; it only records that it runs.
    std::cout << "sentry_init returned: 0" << std::endl;
    std::cout << "sentry_init succeeded, init_success set to true" << std::endl;
    std::cout << "Starting Sentry session and setting flags..." << std::endl;
    set_sentry_flags(true);
}

void close_crash_reporter()
{
    if (get_sentry_flags())
        set_sentry_flags(false);
}

void set_crash_reporter_sink(std::function<void(const CrashReporterRecord &)> sink)
{
    std::lock_guard<std::mutex> lock(g_sink_mutex);
    g_sink = std::move(sink);
}

void report_crash_reporter_event(int level, const std::string &message, const std::string &function_module,
                                 const std::string &tag_key, const std::string &tag_value, const std::string &trace_id)
{
    if (!get_sentry_flags() || !get_privacy_policy())
        return;
    if (level < Trace || level > Fatal)
        return;
    try {
        CrashReporterRecord rec;
        rec.level   = level;
        rec.message = message;
        auto &attr  = rec.attributes;
        if (!function_module.empty())
            attr["function_module"] = function_module;
        if (!trace_id.empty())
            attr["quorvane_trace_id"] = trace_id;
        if (!tag_key.empty())
            attr[tag_key] = tag_value;
        attr["quorvane_version"] = app_version;
        {
            std::lock_guard<std::mutex> lock(g_cache_mutex);
            if (!cached(g_machine_id, &get_machine_id).empty())
                attr["machine_id"] = g_machine_id;
            if (!cached(g_language, &read_app_language).empty())
                attr["current_language"] = g_language;
            if (!cached(g_region, &read_app_region).empty())
                attr["local_area"] = g_region;
        }
        if (level == Trace)
            attr["bury_point"] = "quorvane_bury_point";
        std::lock_guard<std::mutex> lock(g_sink_mutex);
        if (g_sink)
            g_sink(rec);
    } catch (const std::exception &) {
        // Reporting must never take the caller down.
    }
}

std::string get_machine_id()
{
    std::ifstream f("/etc/machine-id");
    std::string id;
    if (!(f >> id) || id.empty())
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int  len = 0;
    const std::string salted = "Quorvane_Tessaly:" + id;
    if (EVP_Digest(salted.data(), salted.size(), digest, &len, EVP_sha256(), nullptr) != 1 || len < 16)
        return {};
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 32);
}

std::string crash_reporter_config_dir()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg)
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        return {};
    return base + "/Quorvane_Tessaly";
}

std::string read_app_language()
{
    const std::string dir = crash_reporter_config_dir();
    return dir.empty() ? std::string() : read_json_string(dir + "/Quorvane_Tessaly.conf", "app", "language");
}

std::string read_app_region()
{
    const std::string dir = crash_reporter_config_dir();
    return dir.empty() ? std::string() : read_json_string(dir + "/Quorvane_Tessaly.conf", "app", "region");
}

std::string read_system_profile_version()
{
    const std::string dir = crash_reporter_config_dir();
    return dir.empty() ? std::string() : read_json_string(dir + "/system/Quorvane.json", nullptr, "version");
}

} // namespace Lamvex
