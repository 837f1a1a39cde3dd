#ifndef LAMVEX_CORE_UTILS_PLATFORM_HPP
#define LAMVEX_CORE_UTILS_PLATFORM_HPP

#include <string>
#include <vector>

namespace Lamvex {

enum class PlatformKind : int { Uninitialized = 0, Unknown, Windows, OSX, Linux, BSDUnix };
enum class PlatformVariant : int {
    Uninitialized = 0, Unknown, Generic, GenericLinux, LinuxOnChromium, WSL, WSL2, OpenBSD, GenericOSX, OSXOnX86, OSXOnArm
};

// Decides the platform once at start-up and logs "Platform: <kind>".
void detect_platform_kind();
PlatformKind    platform_kind();
PlatformVariant platform_variant();
// Name texts ("Unitialized", "Linux", "GenericLinux", ...); "" outside the tables.
std::string platform_kind_name(PlatformKind kind);
std::string platform_variant_name(PlatformVariant variant);

// Reports known hook libraries of other software loaded into the process.
// Their names are Windows libraries, so on this platform the list stays empty
// unless such a file name is mapped.
class InjectedLibraryCheck
{
public:
    static InjectedLibraryCheck &instance();
    // Scans the mapped files of the process; true when anything listed was found.
    bool check_loaded_modules();
    static bool is_listed(const std::wstring &path);
    static bool is_listed(const std::string &utf8_path);
    std::wstring found_list_text() const;
    bool copy_found(std::vector<std::wstring> &out) const;

private:
    InjectedLibraryCheck() = default;
    std::vector<std::wstring> m_found;
};

const std::vector<std::wstring> &injected_library_names();

} // namespace Lamvex

#endif
