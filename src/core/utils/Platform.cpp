#include "core/utils/Platform.hpp"

#include "core/utils/Logging.hpp"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace Lamvex {

namespace {

PlatformKind    g_kind    = PlatformKind::Uninitialized;
PlatformVariant g_variant = PlatformVariant::Uninitialized;

std::wstring widen(const std::string &s)
{
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (c >= 0x80 && c < 0xC0)
            n = 1;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = (c < 0x80) || n > 1;
        for (size_t k = 1; ok && k < n; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                ok = false;
                n  = k;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        out.push_back(ok && cp <= 0x10FFFF ? wchar_t(cp) : wchar_t(0xFFFD));
        i += n;
    }
    return out;
}

} // namespace

void detect_platform_kind()
{
    BOOST_LOG_TRIVIAL(info) << "Platform: Linux";
    g_kind    = PlatformKind::Linux;
    g_variant = PlatformVariant::GenericLinux;
    struct stat st;
    if (::stat("/dev/.cros_milestone", &st) == 0) {
        g_variant = PlatformVariant::LinuxOnChromium;
        return;
    }
    struct utsname u;
    if (::uname(&u) == 0) {
        const std::string release = u.release;
        if (release.find("microsoft-standard") != std::string::npos || release.find("WSL2") != std::string::npos)
            g_variant = PlatformVariant::WSL2;
        else if (release.find("Microsoft") != std::string::npos)
            g_variant = PlatformVariant::WSL;
    }
}

PlatformKind    platform_kind() { return g_kind; }
PlatformVariant platform_variant() { return g_variant; }

std::string platform_kind_name(PlatformKind kind)
{
    static const char *const names[] = {"Unitialized", "Unknown", "Windows", "OSX", "Linux", "BSDUnix"};
    const int i = int(kind);
    return i >= 0 && i < int(std::size(names)) ? names[i] : "";
}

std::string platform_variant_name(PlatformVariant variant)
{
    static const char *const names[] = {"Unitialized", "Unknown", "Generic", "GenericLinux", "LinuxOnChromium", "WSL",
                                        "WSL2", "OpenBSD", "GenericOSX", "OSXOnX86", "OSXOnArm"};
    const int i = int(variant);
    return i >= 0 && i < int(std::size(names)) ? names[i] : "";
}

const std::vector<std::wstring> &injected_library_names()
{
    static const std::vector<std::wstring> names{L"NahimicOSD.dll", L"SS2OSD.dll", L"amhook.dll", L"AMHook.dll"};
    return names;
}

InjectedLibraryCheck &InjectedLibraryCheck::instance()
{
    static InjectedLibraryCheck check;
    return check;
}

bool InjectedLibraryCheck::is_listed(const std::wstring &path)
{
    const auto pos = path.find_last_of(L"/\\");
    const std::wstring name = pos == std::wstring::npos ? path : path.substr(pos + 1);
    const auto &names = injected_library_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool InjectedLibraryCheck::is_listed(const std::string &utf8_path) { return is_listed(widen(utf8_path)); }

bool InjectedLibraryCheck::check_loaded_modules()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::wstring path = widen(line.substr(slash));
        if (is_listed(path) && std::find(m_found.begin(), m_found.end(), path) == m_found.end())
            m_found.push_back(path);
    }
    return !m_found.empty();
}

std::wstring InjectedLibraryCheck::found_list_text() const
{
    std::wstring out;
    for (const std::wstring &p : m_found)
        out += p + L"\n";
    return out;
}

bool InjectedLibraryCheck::copy_found(std::vector<std::wstring> &out) const
{
    out.insert(out.end(), m_found.begin(), m_found.end());
    return !m_found.empty();
}

} // namespace Lamvex
