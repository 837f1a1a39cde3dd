#include "launcher/LauncherSupport.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace Lamvex;

TEST(Launcher, FiltersItsOwnOptionsAndKeepsTheRest)
{
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> kept;
        bool software;
    };
    // clang-format off
    const Case cases[] = {
        {{}, {}, false},
        {{"a", "--sw-renderer", "b", "--no-sw-renderer"}, {"a", "b"}, false},
        {{"--no-sw-renderer", "--sw-renderer"}, {}, true},
        {{"--SW-renderer", "--sw-renderer=1", "-sw-renderer"}, {"--SW-renderer", "--sw-renderer=1", "-sw-renderer"}, false},
        {{"--slice", "0", "--sw-renderer", "m.stl"}, {"--slice", "0", "m.stl"}, true},
    };
    // clang-format on
    for (const Case &c : cases) {
        std::vector<std::string> texts = c.args;
        texts.insert(texts.begin(), "prog");
        std::vector<char *> argv;
        for (std::string &t : texts)
            argv.push_back(t.data());
        argv.push_back(nullptr);
        const LauncherArguments out = filter_launcher_arguments(int(texts.size()), argv.data());
        ASSERT_EQ(out.argc(), int(c.kept.size()) + 1);
        EXPECT_STREQ(out.argv.front(), "prog");
        EXPECT_EQ(out.argv.back(), nullptr);
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(out.argv[i + 1], c.kept[i]);
        EXPECT_EQ(out.software_renderer, c.software);
    }
}

TEST(Launcher, OpenGLVersionTest)
{
    struct Case
    {
        const char *version;
        bool usable;
    };
    const Case cases[] = {{"4.6 (Core Profile) Mesa 22.3.6", true},
                          {"2.1 Mesa", true},
                          {"2.0", true},
                          {"1.9", false},
                          {"1.1.0", false},
                          {"", false},
                          {"garbage", false},
                          {"3", true}};
    for (const Case &c : cases)
        EXPECT_EQ(is_opengl_version_at_least(c.version, 2, 0), c.usable) << c.version;
}

namespace {

struct LaunchResult
{
    int status = -1;
    std::string out, err;
};

LaunchResult run(const std::string &program, const std::vector<std::string> &args, const TempDir &dir)
{
    std::string cmd = "'" + program + "'";
    for (const std::string &a : args)
        cmd += " '" + a + "'";
    cmd += " >'" + dir.file("out.txt") + "' 2>'" + dir.file("err.txt") + "'";
    const int raw = std::system(cmd.c_str());
    LaunchResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    auto slurp = [](const std::string &p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    r.out = slurp(dir.file("out.txt"));
    r.err = slurp(dir.file("err.txt"));
    return r;
}

} // namespace

// The launcher copied beside a stand-in library hands it exactly the kept
// arguments and returns its result.
TEST(Launcher, HandsTheArgumentsToTheLibraryBesideIt)
{
    TempDir dir;
    const std::string program = dir.file("quorvane-tessaly");
    std::filesystem::copy_file(LAMVEX_CLI_PROGRAM, program);
    std::filesystem::copy_file(LAMVEX_STUB_LIBRARY, dir.file("libQuorvane_Tessaly.so"));

    LaunchResult r = run(program, {"a", "--sw-renderer", "b c"}, dir);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "sentry 0\nargc 3\narg a\narg b c\nlast null\nsoftware 1\nprivacy asked\nsentry 0\n") << r.out;

    // Without the option the renderer is chosen by probing OpenGL in a child
    // process; either way the library gets the arguments.
    r = run(program, {"x"}, dir);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out.rfind("sentry 0\nargc 2\narg x\nlast null\nsoftware ", 0), 0u) << r.out;

    // Without a library the launcher says why and ends with -1.
    std::filesystem::remove(dir.file("libQuorvane_Tessaly.so"));
    r = run(program, {"--help"}, dir);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("the main library was not loaded"), std::string::npos) << r.err;
}

TEST(Launcher, LibraryWithoutTheEntryPointsIsRefused)
{
    TempDir dir;
    const std::string program = dir.file("quorvane-tessaly");
    std::filesystem::copy_file(LAMVEX_CLI_PROGRAM, program);
    // Any shared library lacking the three entries.
    const char *candidates[] = {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"};
    std::string libz;
    for (const char *c : candidates)
        if (std::filesystem::exists(c))
            libz = c;
    if (libz.empty())
        GTEST_SKIP() << "no zlib to stand in";
    std::filesystem::copy_file(libz, dir.file("libQuorvane_Tessaly.so"));
    const LaunchResult r = run(program, {}, dir);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("could not locate the application entry points"), std::string::npos) << r.err;
}
