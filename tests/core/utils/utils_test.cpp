#include "core/utils/ThumbnailData.hpp"
#include "core/utils/Utils.hpp"
#include "core/utils/Exception.hpp"

#include "support/TempDir.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace Lamvex;
namespace fs = boost::filesystem;

TEST(FileTypes, SuffixTests)
{
    EXPECT_TRUE(is_gcode_file("part.GCODE"));
    EXPECT_TRUE(is_gcode_file("a.gcode"));
    EXPECT_FALSE(is_gcode_file("a.gcode.bak"));
    EXPECT_FALSE(is_gcode_file("gcode"));
    EXPECT_FALSE(is_gcode_file(""));
    EXPECT_TRUE(is_json_file("a.JSON"));
    EXPECT_FALSE(is_json_file("a.json5"));
}

TEST(FileTypes, PlainFiles)
{
    TempDir tmp;
    save_string_to_file((fs::path(tmp.file("visible.ini"))).string(), "x");
    save_string_to_file((fs::path(tmp.file(".hidden.ini"))).string(), "x");
    fs::create_directory(fs::path(tmp.file("sub")));
    std::vector<std::string> plain;
    for (const fs::directory_entry &e : fs::directory_iterator(fs::path(tmp.str())))
        if (is_plain_file(e))
            plain.push_back(e.path().filename().string());
    EXPECT_EQ(plain, std::vector<std::string>{"visible.ini"});
}

TEST(Directories, SettersGettersAndShapes)
{
    TempDir tmp;
    const std::string data = (fs::path(tmp.file("data"))).string();
    set_data_dir(data);
    EXPECT_EQ(data_dir(), data);
    EXPECT_TRUE(fs::is_directory(data));
    set_system_shapes_dir("/res/shapes");
    EXPECT_TRUE(is_shapes_dir("/res/shapes"));
    EXPECT_FALSE(is_shapes_dir("/res/shapes/"));
    EXPECT_FALSE(is_shapes_dir("/res//shapes"));
    EXPECT_EQ(user_shapes_dir(), data + "/shapes");
    EXPECT_TRUE(is_shapes_dir(data + "/shapes"));

    // The parent must exist; the text stays stored.
    const std::string deep = (fs::path(tmp.file("missing/child"))).string();
    EXPECT_THROW(set_data_dir(deep), fs::filesystem_error);
    EXPECT_EQ(data_dir(), deep);
    set_data_dir("");
    EXPECT_EQ(data_dir(), "");

    set_images_dir("/res/images");
    EXPECT_EQ(image_file_path(tmp.str()), tmp.str());
    EXPECT_EQ(image_file_path("icons/a-not-here.png"), "/res/images/icons/a-not-here.png");
    set_data_dir(data);
}

TEST(Directories, DebugOutputPath)
{
    TempDir tmp;
    set_data_dir(tmp.str());
    testing::internal::CaptureStdout();
    const std::string p1 = debug_output_path("layers/layer_%d.svg", 3);
    const std::string p2 = debug_output_path("top_%s.svg", "x");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p1, tmp.str() + "/SVG/layers/layer_3.svg");
    EXPECT_EQ(p2, tmp.str() + "/SVG/top_x.svg");
    EXPECT_TRUE(fs::is_directory(fs::path(tmp.file("SVG/layers"))));
    // Announced once per process.
    EXPECT_EQ(out, "Debugging output files will be written to " + tmp.str() + "/SVG/\n");
    EXPECT_THROW(debug_output_path("%s", std::string(3000, 'n').c_str()), InvalidArgument);
}

TEST(WholeFiles, SaveAndLoadBytes)
{
    TempDir tmp;
    const std::string path = (fs::path(tmp.file("f.bin"))).string();
    const std::string bytes("a\r\nb\0c\n", 7);
    save_string_to_file(path, bytes);
    std::string back = "old";
    load_string_from_file(path, back);
    EXPECT_EQ(back, bytes);
    save_string_to_file(path, "");
    load_string_from_file(path, back);
    EXPECT_EQ(back, "");
    EXPECT_ANY_THROW(load_string_from_file((fs::path(tmp.file("none"))).string(), back));
    EXPECT_THROW(save_string_to_file((fs::path(tmp.file("no/such/dir"))).string(), "x"), std::ios_base::failure);
}

TEST(Process, IdAndImageName)
{
    EXPECT_NE(current_process_id(), 0u);
    const std::string self = process_image_name();
    EXPECT_EQ(self, "/utils_tests");
    EXPECT_EQ(process_image_name(current_process_id()), self);
    EXPECT_EQ(process_image_name(0x7ffffff0u), "");
}

TEST(Process, WindowsErrorMapping)
{
    EXPECT_EQ(map_windows_error(183), std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(map_windows_error(5), std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(map_windows_error(145), std::make_error_code(std::errc::directory_not_empty));
    EXPECT_EQ(map_windows_error(87), std::error_code(87, std::system_category()));
}

TEST(Thumbnail, SizeFillAndLimits)
{
    ThumbnailData t;
    EXPECT_FALSE(t.is_valid());
    t.set_size(0, 10);
    EXPECT_EQ(t.width, 0u);
    EXPECT_TRUE(t.pixels.empty());
    t.set_size(3, 2);
    EXPECT_TRUE(t.is_valid());
    EXPECT_EQ(t.pixels.size(), 24u);
    EXPECT_TRUE(std::all_of(t.pixels.begin(), t.pixels.end(), [](uint8_t b) { return b == 255; }));
    t.pixels[0] = 7;
    t.set_size(3, 2); // same size: untouched
    EXPECT_EQ(t.pixels[0], 7);
    // Sizes whose byte count wraps 32 bits are refused, not truncated.
    EXPECT_THROW(t.set_size(65536, 16384), InvalidArgument);
    EXPECT_THROW(t.set_size(ThumbnailData::max_dimension + 1, 1), InvalidArgument);
    EXPECT_EQ(t.width, 3u);
    EXPECT_TRUE(t.is_valid());
    // A hand-filled thumbnail whose sizes do not match its pixels is not valid.
    ThumbnailData bad;
    bad.width = 65536; bad.height = 16384; // 2^32 pixels bytes: wraps to 0 in 32 bits
    EXPECT_FALSE(bad.is_valid());
    t.reset();
    EXPECT_FALSE(t.is_valid());
    EXPECT_TRUE(t.pixels.empty());
}
