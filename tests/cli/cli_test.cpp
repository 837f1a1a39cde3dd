#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>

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

// A 284-byte binary STL of a tetrahedron 1e9 mm tall, and a layer height of
// 1e-9 mm, once made the layer list grow until the memory ran out.
TEST(Cli, LayerCountIsCappedBeforeTheLayersAreMade)
{
    TempDir dir;
    const std::string path = dir.file("tall.stl");
    {
        const float corners[4][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 1e9f}};
        const int facets[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
        std::string bytes(80, '\0');
        const uint32_t count = 4;
        bytes.append(reinterpret_cast<const char *>(&count), 4);
        for (const auto &f : facets) {
            bytes.append(12, '\0');
            for (int c : f)
                bytes.append(reinterpret_cast<const char *>(corners[c]), 12);
            bytes.append(2, '\0');
        }
        ASSERT_EQ(bytes.size(), 284u);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    EXPECT_EQ(run({"--info", path}), 1);
    EXPECT_EQ(run({"--info", "--layer-height", "1e-9", sample_path()}), 2);
    EXPECT_EQ(run({"--info", "--layer-height", "0.01", sample_path()}), 0);
}
