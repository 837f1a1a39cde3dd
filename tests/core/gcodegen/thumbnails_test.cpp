#include "core/gcodegen/GCodeThumbnails.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace Lamvex;

TEST(GCodeThumbnails, Base64TestVectors)
{
    // RFC 4648, section 10.
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
    EXPECT_EQ(base64_encode("fooba"), "Zm9vYmE=");
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(base64_encode(std::string("\xff\x00\x10", 3)), "/wAQ");
}

namespace {

ThumbnailData image(uint32_t w, uint32_t h)
{
    ThumbnailData t;
    t.set_size(w, h);
    return t;
}

// The encoded image is `n` bytes, so its base64 text is 4 * ceil(n / 3) characters.
ThumbnailEncoder bytes_of_length(size_t n)
{
    return [n](const ThumbnailData &, GCodeThumbnailsFormat) { return std::string(n, 'x'); };
}

} // namespace

TEST(GCodeThumbnails, BlockLinesOf78Characters)
{
    const ThumbnailCallback render = [](const ThumbnailRequest &r) {
        EXPECT_EQ(r.sizes.size(), 1u);
        return std::vector<ThumbnailData>{image(r.sizes[0].first, r.sizes[0].second)};
    };
    struct Case
    {
        size_t bytes;
        std::vector<size_t> lines;
    };
    // 57 bytes are 76 characters, 59 bytes 80, 117 bytes 156.
    const Case cases[] = {{57, {76}}, {59, {78, 2}}, {117, {78, 78}}};
    for (const Case &c : cases) {
        const std::string text = thumbnails_text(render, bytes_of_length(c.bytes), 0, {{gtfPNG, 30, 20}}, {});
        const size_t chars = (c.bytes + 2) / 3 * 4;
        std::string expected = "; THUMBNAIL_BLOCK_START\n\n;\n; thumbnail begin 30x20 " + std::to_string(chars) + "\n";
        const std::string b64 = base64_encode(std::string(c.bytes, 'x'));
        size_t at = 0;
        for (size_t n : c.lines) {
            expected += "; " + b64.substr(at, n) + "\n";
            at += n;
        }
        expected += "; thumbnail end\n; THUMBNAIL_BLOCK_END\n\n";
        EXPECT_EQ(text, expected) << c.bytes;
    }
}

TEST(GCodeThumbnails, OtherLayouts)
{
    const ThumbnailCallback render = [](const ThumbnailRequest &r) {
        return std::vector<ThumbnailData>{image(r.sizes[0].first, r.sizes[0].second)};
    };
    const ThumbnailEncoder encode = [](const ThumbnailData &, GCodeThumbnailsFormat f) {
        return f == gtfBTT_TFT ? std::string("DATA\r\n") : std::string("C");
    };
    EXPECT_EQ(thumbnails_text(render, encode, 0, {{gtfBTT_TFT, 70, 70}}, {}),
              ";00460046\r\nDATA\r\n; bigtree thumbnail end\r\n\r\n");
    // The closing line only after the last entry.
    EXPECT_EQ(thumbnails_text(render, encode, 0, {{gtfBTT_TFT, 70, 70}, {gtfColPic, 10, 10}}, {}),
              ";00460046\r\nDATA\r\n\n\n;gimage:C\n\n");
    EXPECT_EQ(thumbnails_text(render, encode, 0, {{gtfColPic, 10, 10}, {gtfColPic, 20, 20}}, {}),
              "\n\n;gimage:C\n\n\n\n;simage:C\n\n");
    // No image, or an invalid one, writes nothing.
    const ThumbnailCallback none = [](const ThumbnailRequest &) { return std::vector<ThumbnailData>{}; };
    EXPECT_EQ(thumbnails_text(none, encode, 0, {{gtfPNG, 10, 10}}, {}), "");
    const ThumbnailCallback broken = [](const ThumbnailRequest &) {
        ThumbnailData t = image(4, 4);
        t.pixels.pop_back();
        return std::vector<ThumbnailData>{t};
    };
    EXPECT_EQ(thumbnails_text(broken, encode, 0, {{gtfPNG, 4, 4}}, {}), "");
    int checks = 0;
    (void)thumbnails_text(render, encode, 3, {{gtfPNG, 4, 4}, {gtfJPG, 4, 4}}, [&] { ++checks; });
    EXPECT_EQ(checks, 2);
}
