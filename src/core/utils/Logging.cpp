#include "core/utils/Logging.hpp"

#include "core/utils/Exception.hpp"
#include "core/utils/Utils.hpp"

#include <boost/filesystem.hpp>
#include <boost/log/attributes.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>
#include <algorithm>
#include <sys/syscall.h>
#include <unistd.h>

namespace Lamvex {

namespace logging = boost::log;
namespace expr    = boost::log::expressions;
namespace sinks   = boost::log::sinks;
namespace fs      = boost::filesystem;

namespace {

constexpr uint64_t default_rotation_size = 104857600; // 100 MiB

using file_sink = sinks::synchronous_sink<sinks::text_file_backend>;

// Logger severity (0 trace .. 5 fatal).
std::atomic<int>             g_threshold{logging::trivial::warning};
boost::shared_ptr<file_sink> g_file_sink;
std::string                  g_log_pattern;

const char *const level_names[] = {"fatal", "error", "warning", "info", "debug", "trace"};

void install_filter(int severity)
{
    logging::core::get()->set_filter(logging::trivial::severity >= logging::trivial::severity_level(severity));
}

// Kernel thread id: the Linux counterpart of the 32-bit thread id in the log line.
uint32_t current_thread_id() { return uint32_t(::syscall(SYS_gettid)); }

// "[severity]\tYYYY-mm-dd HH:MM:SS.ffffff[Thread 0x0000abcd]:message"
void format_record(const logging::record_view &rec, logging::formatting_ostream &strm)
{
    static const auto timestamp = expr::stream
        << expr::format_date_time<boost::posix_time::ptime>("TimeStamp", "%Y-%m-%d %H:%M:%S.%f");
    strm << "[";
    if (auto sev = rec[logging::trivial::severity])
        strm << sev.get();
    strm << "]\t";
    timestamp(rec, strm);
    char tid[16] = "";
    if (auto id = logging::extract<uint32_t>("ThreadID", rec))
        std::snprintf(tid, sizeof(tid), "%08x", unsigned(id.get()));
    strm << "[Thread 0x" << tid << "]:" << rec[expr::smessage];
}

struct StaticInit
{
    StaticInit() { set_log_level(2); }
} g_static_init;

// Reads "<key>: <value> kB" lines of a /proc file; 0 when missing.
uint64_t proc_kb(const char *file, const char *key)
{
    std::ifstream f(file);
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(f, line)) {
        if (line.compare(0, k.size(), k) == 0) {
            std::istringstream ss(line.substr(k.size()));
            uint64_t v = 0;
            if (ss >> v)
                return v * 1024;
            return 0;
        }
    }
    return 0;
}

} // namespace

void set_log_level(int level)
{
    int severity;
    switch (level) {
    case 0: severity = logging::trivial::fatal; break;
    case 1: severity = logging::trivial::error; break;
    case 2: severity = logging::trivial::warning; break;
    case 3: severity = logging::trivial::info; break;
    case 4: severity = logging::trivial::debug; break;
    default: severity = logging::trivial::trace; break;
    }
    g_threshold = severity;
    install_filter(severity);
}

int get_log_level()
{
    switch (g_threshold.load()) {
    case logging::trivial::trace: return 5;
    case logging::trivial::debug: return 4;
    case logging::trivial::info: return 3;
    case logging::trivial::warning: return 2;
    case logging::trivial::fatal: return 0;
    default: return 1;
    }
}

std::string log_level_name(int level)
{
    if (level >= 0 && level <= 5 && level != 1)
        return level_names[level];
    return "error";
}

bool log_level_from_name(const std::string &name, int &level)
{
    for (int i = 0; i < 6; ++i)
        if (name == level_names[i]) {
            level = i;
            return true;
        }
    return false;
}

int log_level_from_name(const std::string &name)
{
    int level = 0;
    if (!log_level_from_name(name, level))
        throw InvalidArgument("Unknown log level name \"" + name +
                              "\"; expected fatal, error, warning, info, debug or trace");
    return level;
}

namespace detail {

std::string current_log_file_pattern() { return g_log_pattern; }

void set_up_log_file(const std::string &file_name, int level, uint64_t rotation_size)
{
    const fs::path folder = fs::path(data_dir()) / "log";
    if (!fs::exists(folder))
        fs::create_directories(folder);

    std::string name = file_name;
    if (fs::exists(folder / (name + ".0")))
        name += "-" + std::to_string(current_process_id());
    const std::string pattern = (folder / name).string() + ".%N";

    auto backend = boost::make_shared<sinks::text_file_backend>(
        logging::keywords::file_name         = pattern,
        logging::keywords::rotation_size     = rotation_size,
        logging::keywords::open_mode         = std::ios_base::out | std::ios_base::trunc,
        logging::keywords::auto_newline_mode = sinks::insert_if_missing,
        logging::keywords::auto_flush        = false,
        logging::keywords::enable_final_rotation = false);

    auto sink = boost::make_shared<file_sink>(backend);
    sink->set_formatter(&format_record);
    logging::core::get()->add_sink(sink);
    g_file_sink   = sink;
    g_log_pattern = (folder / name).string() + ".0";

    auto core = logging::core::get();
    core->add_global_attribute("LineID", logging::attributes::counter<unsigned int>(1));
    core->add_global_attribute("TimeStamp", logging::attributes::local_clock());
    core->add_global_attribute("ProcessID", logging::attributes::current_process_id());
    core->add_global_attribute("ThreadID", logging::attributes::make_function(&current_thread_id));

    set_log_level(level);
}

} // namespace detail

void set_up_log_file(const std::string &file_name, int level)
{
    detail::set_up_log_file(file_name, level, default_rotation_size);
}

void flush_log_file()
{
    if (g_file_sink)
        g_file_sink->flush();
}

std::string memory_megabytes_text(uint64_t bytes)
{
    // (bytes + 500000) / 1000000, without overflow near the top of the range.
    uint64_t m = bytes / 1000000 + ((bytes % 1000000) >= 500000 ? 1 : 0);
    std::string out;
    char buf[8];
    // Groups of three digits from the right.
    std::vector<unsigned> parts;
    do {
        parts.push_back(unsigned(m % 1000));
        m /= 1000;
    } while (m != 0);
    std::snprintf(buf, sizeof(buf), "%u", parts.back());
    out = buf;
    for (size_t i = parts.size() - 1; i-- > 0;) {
        std::snprintf(buf, sizeof(buf), ",%03u", parts[i]);
        out += buf;
    }
    return out + "MB";
}

std::string memory_info_string(bool force)
{
    if (!force && g_threshold > logging::trivial::info)
        return {};
    const uint64_t rss  = proc_kb("/proc/self/status", "VmRSS");
    const uint64_t data = proc_kb("/proc/self/status", "VmData");
    const uint64_t size = proc_kb("/proc/self/status", "VmSize");
    const uint64_t peak = proc_kb("/proc/self/status", "VmPeak");
    if (rss == 0 && size == 0)
        return " Used memory: N/A";
    return " WorkingSet: " + memory_megabytes_text(rss) + "; PrivateBytes: " + memory_megabytes_text(data) +
           "; Pagefile(peak): " + memory_megabytes_text(size) + "(" + memory_megabytes_text(peak) + ")";
}

uint64_t get_available_memory()
{
    const uint64_t a = proc_kb("/proc/meminfo", "MemAvailable");
    const uint64_t limit = proc_kb("/proc/meminfo", "CommitLimit");
    const uint64_t total = proc_kb("/proc/meminfo", "Committed_AS");
    const uint64_t c = limit > total ? limit - total : 0;
    if (a == 0)
        return c;
    if (c == 0)
        return a;
    return std::min(a, c);
}

uint64_t total_physical_memory() { return proc_kb("/proc/meminfo", "MemTotal"); }

} // namespace Lamvex
