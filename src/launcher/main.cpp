// The program: removes its own options, makes sure a usable OpenGL will be
// found, loads the main library from beside itself and hands it the arguments
// as bytes. Its exit status is the library's result.
#include "launcher/LauncherSupport.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using MainFn = int (*)(int, char **);
using SetSentryFn = void (*)(int);
using GetPrivacyFn = int (*)();

// The lowest OpenGL version the 3D views draw with.
constexpr int k_min_gl_major = 2;
constexpr int k_min_gl_minor = 0;
// How long the OpenGL probe may take before it counts as failed.
constexpr int k_probe_timeout_ms = 5000;
// The longest GL_VERSION text read back from the probe.
constexpr size_t k_max_version_length = 256;

// GL_VERSION of a context made current without any window (Mesa's surfaceless
// EGL platform); empty when there is none. Loaded at run time, so that a
// machine without EGL still starts the command line.
std::string probe_opengl_version()
{
    void *egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (egl == nullptr)
        return {};
    auto get_proc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(egl, "eglGetProcAddress"));
    if (get_proc == nullptr) {
        dlclose(egl);
        return {};
    }
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(get_proc("eglGetPlatformDisplayEXT"));
    auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(get_proc("eglInitialize"));
    auto bind_api = reinterpret_cast<PFNEGLBINDAPIPROC>(get_proc("eglBindAPI"));
    auto create_context = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(get_proc("eglCreateContext"));
    auto make_current = reinterpret_cast<PFNEGLMAKECURRENTPROC>(get_proc("eglMakeCurrent"));
    auto destroy_context = reinterpret_cast<PFNEGLDESTROYCONTEXTPROC>(get_proc("eglDestroyContext"));
    auto terminate = reinterpret_cast<PFNEGLTERMINATEPROC>(get_proc("eglTerminate"));
    using GetStringFn = const unsigned char *(*)(unsigned int);
    auto get_string = reinterpret_cast<GetStringFn>(get_proc("glGetString"));
    std::string version;
    if (get_platform_display != nullptr && initialize != nullptr && bind_api != nullptr && create_context != nullptr &&
        make_current != nullptr && destroy_context != nullptr && terminate != nullptr && get_string != nullptr) {
        EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (display != EGL_NO_DISPLAY && initialize(display, &major, &minor) == EGL_TRUE) {
            if (bind_api(EGL_OPENGL_API) == EGL_TRUE) {
                EGLContext context = create_context(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
                if (context != EGL_NO_CONTEXT) {
                    if (make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE) {
                        constexpr unsigned int gl_version = 0x1F02;
                        if (const unsigned char *text = get_string(gl_version))
                            version = reinterpret_cast<const char *>(text);
                        make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
                    }
                    destroy_context(display, context);
                }
            }
            terminate(display);
        }
    }
    // libEGL stays loaded: unloading a GL driver is not reliably clean.
    return version;
}

// The probe runs in a child process: a GL driver that crashes, hangs or keeps
// threads and memory stays out of the program, which then loads the main
// library in a clean process.
std::string probe_opengl_version_isolated()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (child == 0) {
        ::close(fds[0]);
        const std::string version = probe_opengl_version().substr(0, k_max_version_length);
        ssize_t written = ::write(fds[1], version.data(), version.size());
        (void)written;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string version;
    pollfd pfd{fds[0], POLLIN, 0};
    char buffer[k_max_version_length];
    bool finished = false;
    while (::poll(&pfd, 1, k_probe_timeout_ms) > 0) {
        const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
        if (n <= 0) {
            finished = true; // the child closed its end: it is exiting
            break;
        }
        version.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    if (!finished)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? version : std::string();
}

std::string program_folder(const char *argv0)
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        exe = std::filesystem::absolute(argv0, ec);
    return exe.parent_path().string();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 1 || argv[0] == nullptr) {
        std::fprintf(stderr, "quorvane-tessaly: started without a program name\n");
        return -1;
    }
    Lamvex::LauncherArguments args = Lamvex::filter_launcher_arguments(argc, argv);
    bool software = args.software_renderer;
    if (!software)
        software = !Lamvex::is_opengl_version_at_least(probe_opengl_version_isolated(), k_min_gl_major, k_min_gl_minor);
    if (software)
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);

    void *library = nullptr;
    std::string errors;
    for (const std::string &path : Lamvex::main_library_candidates(program_folder(argv[0]))) {
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr)
            break;
        const char *error = dlerror();
        errors += std::string("\n  ") + (error != nullptr ? error : path.c_str());
    }
    if (library == nullptr) {
        std::fprintf(stderr, "quorvane-tessaly: the main library was not loaded:%s\n", errors.c_str());
        return -1;
    }
    auto main_entry = reinterpret_cast<MainFn>(dlsym(library, "Quorvane_Tessaly_main_utf8"));
    auto set_sentry = reinterpret_cast<SetSentryFn>(dlsym(library, "Quorvane_Tessaly_set_sentry_initialized"));
    auto get_privacy = reinterpret_cast<GetPrivacyFn>(dlsym(library, "Quorvane_Tessaly_get_privacy_policy"));
    if (main_entry == nullptr || set_sentry == nullptr || get_privacy == nullptr) {
        std::fprintf(stderr, "quorvane-tessaly: could not locate the application entry points in the main library\n");
        return -1;
    }
    // No crash reporter runs in the launcher: the library is told so.
    set_sentry(0);
    const int result = main_entry(args.argc(), args.argv.data());
    (void)get_privacy();
    set_sentry(0);
    // The library stays loaded until the process ends.
    return result;
}
