#include "core/utils/Utils.hpp"
#include "core/utils/Version.hpp"

#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/RegularFile.hpp"

#include "core/utils/TextUtils.hpp"
#include "core/utils/Exception.hpp"

#include <boost/filesystem.hpp>

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <unistd.h>

namespace Lamvex {

namespace fs = boost::filesystem;

namespace {

std::string g_data_dir;
std::string g_resources_dir;
std::string g_images_dir;
std::string g_localization_dir;
std::string g_system_shapes_dir;
std::string g_custom_gcodes_dir;
std::string g_temporary_dir;
std::atomic<bool> g_debug_output_announced{false};

std::string join(const std::string &dir, const char *name) { return (fs::path(dir) / name).string(); }

bool has_suffix_nocase(const std::string &name, const char *suffix)
{
    const size_t n = std::char_traits<char>::length(suffix);
    if (name.size() < n)
        return false;
    const std::locale loc;
    const auto &ct = std::use_facet<std::ctype<char>>(loc);
    for (size_t i = 0; i < n; ++i)
        if (ct.toupper(name[name.size() - n + i]) != ct.toupper(suffix[i]))
            return false;
    return true;
}

} // namespace

void set_data_dir(const std::string &dir)
{
    g_data_dir = dir;
    if (!dir.empty() && !fs::exists(fs::path(dir)))
        fs::create_directory(fs::path(dir));
}
const std::string &data_dir() { return g_data_dir; }
void set_resources_dir(const std::string &dir) { g_resources_dir = dir; }
const std::string &resources_dir() { return g_resources_dir; }
void set_images_dir(const std::string &dir) { g_images_dir = dir; }
const std::string &images_dir() { return g_images_dir; }
void set_localization_dir(const std::string &dir) { g_localization_dir = dir; }
const std::string &localization_dir() { return g_localization_dir; }
void set_system_shapes_dir(const std::string &dir) { g_system_shapes_dir = dir; }
const std::string &system_shapes_dir() { return g_system_shapes_dir; }
void set_custom_gcodes_dir(const std::string &dir) { g_custom_gcodes_dir = dir; }
const std::string &custom_gcodes_dir() { return g_custom_gcodes_dir; }
void set_temporary_dir(const std::string &dir) { g_temporary_dir = dir; }
const std::string &temporary_dir() { return g_temporary_dir; }

std::string user_shapes_dir() { return join(g_data_dir, "shapes"); }

bool is_shapes_dir(const std::string &dir) { return dir == g_system_shapes_dir || dir == user_shapes_dir(); }

std::string image_file_path(const std::string &file_name)
{
    boost::system::error_code ec;
    if (fs::exists(fs::path(file_name), ec))
        return file_name;
    return (fs::path(g_images_dir) / file_name).string();
}

std::string debug_output_path(const char *format, ...)
{
    const fs::path base_path = fs::path(g_data_dir) / "SVG/";
    const std::string base   = base_path.string();
    if (!g_debug_output_announced.exchange(true)) {
        if (!fs::exists(base_path))
            fs::create_directory(base_path);
        std::printf("Debugging output files will be written to %s\n", fs::absolute(base_path).string().c_str());
    }
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n < 0 || size_t(n) >= sizeof(buffer))
        throw InvalidArgument("debug_output_path: the formatted file name is too long");
    const std::string name(buffer, size_t(n));
    const auto slash = name.find('/');
    if (slash != std::string::npos) {
        const fs::path sub = fs::path(base + name.substr(0, slash));
        boost::system::error_code ec;
        if (!fs::create_directory(sub, ec) && ec && !fs::is_directory(sub))
            throw fs::filesystem_error("create_directory", sub, ec);
    }
    return base + name;
}

const char *app_name_and_version() { return "Quorvane Tessaly " LAMVEX_VERSION; }
const char *gcode_viewer_name_and_version() { return "Quorvane_Tessaly G-code Viewer " LAMVEX_VERSION; }

bool is_gcode_file(const std::string &name) { return has_suffix_nocase(name, ".gcode"); }
bool is_json_file(const std::string &name) { return has_suffix_nocase(name, ".json"); }

bool is_plain_file(const fs::directory_entry &entry)
{
    boost::system::error_code ec;
    const fs::file_status st = entry.status(ec);
    if (ec || !fs::is_regular_file(st))
        return false;
    const std::string name = entry.path().filename().string();
    return !name.empty() && name.front() != '.';
}

// The stream failure is these functions' contract; the file itself goes
// through the atomic writer and the regular-file open like every other.
void save_string_to_file(const std::string &path, const std::string &text)
{
    try {
        write_file_atomically(path, text);
    } catch (const FileIOError &ex) {
        throw std::ios_base::failure(ex.what());
    }
}

void load_string_from_file(const std::string &path, std::string &text)
{
    FilePtr file;
    uint64_t size = 0;
    try {
        file = open_regular_file(path, "Reading file failed", &size);
    } catch (const FileIOError &ex) {
        throw std::ios_base::failure(ex.what());
    }
    text.resize(size_t(size));
    if (size > 0 && std::fread(text.data(), 1, text.size(), file.get()) != text.size())
        throw std::ios_base::failure("Reading file failed: short read (" + path + ")");
}

uint32_t current_process_id() { return uint32_t(::getpid()); }

std::string process_image_name(uint32_t pid)
{
    const std::string link = pid == 0 ? std::string("/proc/self/exe") : "/proc/" + std::to_string(pid) + "/exe";
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof(buf) - 1);
    if (n <= 0)
        return {};
    std::string name(buf, size_t(n));
    const auto pos = name.find_last_of('/');
    if (pos != std::string::npos && pos > 0)
        name = name.substr(pos);
    return local_codepage_to_utf8(name.c_str());
}

std::error_code map_windows_error(uint32_t code)
{
    using std::errc;
    errc e{};
    switch (code) {
    case 1: e = errc::function_not_supported; break;
    case 2: case 3: case 53: e = errc::no_such_file_or_directory; break;
    case 4: case 10024: e = errc::too_many_files_open; break;
    case 5: case 12: case 16: case 19: case 32: case 82: case 998: case 10013: e = errc::permission_denied; break;
    case 6: case 123: case 131: case 267: case 10022: e = errc::invalid_argument; break;
    case 8: case 14: e = errc::not_enough_memory; break;
    case 15: case 20: case 55: e = errc::no_such_device; break;
    case 21: case 1237: e = errc::resource_unavailable_try_again; break;
    case 25: case 29: case 30: case 110: case 1011: case 1012: case 1013: e = errc::io_error; break;
    case 33: case 212: e = errc::no_lock_available; break;
    case 39: case 112: e = errc::no_space_on_device; break;
    case 80: case 183: e = errc::file_exists; break;
    case 111: case 10063: e = errc::filename_too_long; break;
    case 142: case 170: case 2401: case 2404: e = errc::device_or_resource_busy; break;
    case 145: e = errc::directory_not_empty; break;
    case 10004: e = errc::interrupted; break;
    case 10009: e = errc::bad_file_descriptor; break;
    case 10014: e = errc::bad_address; break;
    default: return std::error_code(int(code), std::system_category());
    }
    return std::make_error_code(e);
}

} // namespace Lamvex
