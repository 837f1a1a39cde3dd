#include "launcher/LauncherSupport.hpp"

#include <cstdlib>
#include <cstring>

namespace Lamvex {

LauncherArguments filter_launcher_arguments(int argc, char **argv)
{
    LauncherArguments out;
    out.argv.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sw-renderer") == 0)
            out.software_renderer = true;
        else if (std::strcmp(argv[i], "--no-sw-renderer") == 0)
            out.software_renderer = false;
        else
            out.argv.push_back(argv[i]);
    }
    out.argv.push_back(nullptr);
    return out;
}

bool is_opengl_version_at_least(const std::string &version, int major, int minor)
{
    if (version.empty())
        return false;
    const std::string first = version.substr(0, version.find(' '));
    const size_t dot = first.find('.');
    const int found_major = std::atoi(first.substr(0, dot).c_str());
    const int found_minor = dot == std::string::npos ? 0 : std::atoi(first.substr(dot + 1).c_str());
    return found_major > major || (found_major == major && found_minor >= minor);
}

std::vector<std::string> main_library_candidates(const std::string &program_folder)
{
    const char *name = "libQuorvane_Tessaly.so";
    return {program_folder + "/" + name, program_folder + "/../" + name};
}

} // namespace Lamvex
