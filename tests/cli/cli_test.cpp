#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int Quorvane_Tessaly_main_utf8(int argc, char **argv);

namespace {

std::string sample_path()
{
    const char *root = std::getenv("LAMVEX_SOURCE_DIR");
    return std::string(root ? root : ".") + "/samples/block_with_hole.stl";
}

int run(std::vector<std::string> args, std::string *out = nullptr)
{
    args.insert(args.begin(), "quorvane-tessaly");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int rc = Quorvane_Tessaly_main_utf8(int(args.size()), argv.data());
    std::string o = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    if (out)
        *out = o;
    return rc;
}

} // namespace

TEST(Cli, InfoOnSampleReportsVolumeAndLayers)
{
    std::string out;
    ASSERT_EQ(run({"--info", sample_path()}, &out), 0);
    EXPECT_NE(out.find("volume (mm3):    3360.000"), std::string::npos) << out;
    EXPECT_NE(out.find("layers:          50 at 0.200 mm"), std::string::npos) << out;
    EXPECT_NE(out.find("islands, holes:  50, 50"), std::string::npos) << out;
}

TEST(Cli, ResultCodes)
{
    struct Case { std::vector<std::string> args; int rc; };
    const Case cases[] = {
        {{"--version"}, 0},
        {{"--help"}, 0},
        {{}, 0},
        {{"--bogus"}, 2},
        {{"--info"}, 2},
        {{"--info", "--layer-height", "abc", "x.stl"}, 2},
        {{"--info", "--layer-height", "-1", "x.stl"}, 2},
        {{"--info", "--layer-height"}, 2},
        {{"model.stl"}, 2},
        {{"--info", "/nonexistent/model.stl"}, 1},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + " ";
        EXPECT_EQ(run(c.args), c.rc) << joined;
    }
}
