#ifndef LAMVEX_LAUNCHER_LAUNCHERSUPPORT_HPP
#define LAMVEX_LAUNCHER_LAUNCHERSUPPORT_HPP

// The launcher's own decisions, apart from loading anything: which arguments
// reach the main library and whether an OpenGL version is usable.

#include <string>
#include <vector>

namespace Lamvex {

struct LauncherArguments
{
    // The program path, then every argument that is not a launcher option, in
    // order, then a null entry. The texts belong to the caller's argv.
    std::vector<char *> argv;
    // "--sw-renderer" was given after the last "--no-sw-renderer".
    bool software_renderer = false;

    int argc() const { return int(argv.size()) - 1; }
};

// Removes "--sw-renderer" and "--no-sw-renderer" (whole, case-sensitive
// arguments; the last one wins) and keeps everything else.
// @pre argc >= 1; argv holds argc texts.
LauncherArguments filter_launcher_arguments(int argc, char **argv);

// Whether a GL_VERSION text ("4.6 (Core Profile) Mesa 22.3.6", "2.1 ...") is
// at least major.minor; the numbers are read like atoi, an empty text is not.
bool is_opengl_version_at_least(const std::string &version, int major, int minor);

// Where the main library is looked for, in order: beside the program, then,
// in a build tree, one folder up.
std::vector<std::string> main_library_candidates(const std::string &program_folder);

} // namespace Lamvex

#endif
