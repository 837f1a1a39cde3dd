#include "core/utils/Png.hpp"
#include "core/utils/Utils.hpp"

#include "support/TempDir.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>

using namespace Lamvex;
namespace fs = boost::filesystem;

namespace {

// An independent encoder: libpng straight into memory, any depth and interlace.
std::vector<uint8_t> encode(uint32_t w, uint32_t h, int color_type, int bit_depth, bool interlaced,
                            const std::vector<uint8_t> &rows_top_first)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "encoding failed";
        return {};
    }
    png_set_write_fn(png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto *v = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(p));
            v->insert(v->end(), d, d + n);
        }, nullptr);
    png_set_IHDR(png, info, w, h, bit_depth, color_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t rowbytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(h);
    for (uint32_t y = 0; y < h; ++y)
        rows[y] = const_cast<png_bytep>(rows_top_first.data() + y * rowbytes);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// w x h pixels of n 8-bit channels with a distinct value per pixel and channel.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h, size_t n)
{
    std::vector<uint8_t> px(size_t(w) * h * n);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i * 7 + i / 3);
    return px;
}

// The same values as 16-bit big-endian samples whose high byte is the 8-bit value.
std::vector<uint8_t> widen16(const std::vector<uint8_t> &px)
{
    std::vector<uint8_t> out;
    for (uint8_t v : px) {
        out.push_back(v);
        out.push_back(uint8_t(v ^ 0x5A));
    }
    return out;
}

std::vector<uint8_t> flip_rows(const std::vector<uint8_t> &px, size_t rows, size_t rowbytes)
{
    std::vector<uint8_t> out(px.size());
    for (size_t y = 0; y < rows; ++y)
        std::memcpy(&out[(rows - 1 - y) * rowbytes], &px[y * rowbytes], rowbytes);
    return out;
}

} // namespace

TEST(Png, Signature)
{
    const auto png = encode(1, 1, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3});
    EXPECT_TRUE(png::has_png_signature(png::ByteSpan(png.data(), png.size())));
    EXPECT_FALSE(png::has_png_signature(png::ByteSpan(png.data(), 7)));
    EXPECT_FALSE(png::has_png_signature(png::ByteSpan()));
    png::ColorImage img;
    EXPECT_FALSE(png::decode_colored_png(png::ByteSpan(), img));
    EXPECT_FALSE(png::decode_colored_png(png::ByteSpan(png.data(), 7), img));
}

TEST(Png, ColourDecodeTable)
{
    struct Case { const char *name; uint32_t w, h; int type; int depth; bool interlaced; size_t bpp; };
    const Case cases[] = {
        {"rgba 2x2", 2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 4},
        {"rgb 5x3", 5, 3, PNG_COLOR_TYPE_RGB, 8, false, 3},
        {"rgb 16-bit", 4, 3, PNG_COLOR_TYPE_RGB, 16, false, 3},
        {"rgba 16-bit", 3, 4, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 4},
        {"rgb interlaced", 13, 11, PNG_COLOR_TYPE_RGB, 8, true, 3},
        {"rgba 16-bit interlaced", 9, 10, PNG_COLOR_TYPE_RGB_ALPHA, 16, true, 4},
        {"rgb 1x1 interlaced", 1, 1, PNG_COLOR_TYPE_RGB, 8, true, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto px  = pattern(c.w, c.h, c.bpp);
        const auto png = encode(c.w, c.h, c.type, c.depth, c.interlaced, c.depth == 16 ? widen16(px) : px);
        png::ColorImage img;
        ASSERT_TRUE(png::decode_colored_png(png::ByteSpan(png.data(), png.size()), img));
        EXPECT_EQ(img.rows, c.h);
        EXPECT_EQ(img.cols, c.w);
        EXPECT_EQ(img.bytes_per_pixel, c.bpp);
        EXPECT_EQ(img.pixels, flip_rows(px, c.h, c.w * c.bpp)); // bottom row first
    }
}

TEST(Png, GreyDecodeAndRefusals)
{
    const auto px = pattern(7, 5, 1);
    for (bool interlaced : {false, true}) {
        const auto png = encode(7, 5, PNG_COLOR_TYPE_GRAY, 8, interlaced, px);
        png::ByteSpan span(png.data(), png.size());
        png::ReadBufStream stream(span);
        png::GreyImage img;
        ASSERT_TRUE(png::decode_grey_png(stream, img)) << interlaced;
        EXPECT_EQ(img.rows, 5u);
        EXPECT_EQ(img.cols, 7u);
        EXPECT_EQ(img.pixels, px); // top row first
        png::ColorImage colour;
        EXPECT_FALSE(png::decode_colored_png(span, colour)); // grey is not colour
    }
    png::GreyImage img;
    const auto rgb = encode(2, 2, PNG_COLOR_TYPE_RGB, 8, false, pattern(2, 2, 3));
    png::ByteSpan rgb_span(rgb.data(), rgb.size());
    png::ReadBufStream s1(rgb_span);
    EXPECT_FALSE(png::decode_grey_png(s1, img));
    const auto grey16 = encode(2, 2, PNG_COLOR_TYPE_GRAY, 16, false, widen16(pattern(2, 2, 1)));
    png::ByteSpan g16(grey16.data(), grey16.size());
    png::ReadBufStream s2(g16);
    EXPECT_FALSE(png::decode_grey_png(s2, img));
}

TEST(Png, TruncatedDamagedAndOversizedInput)
{
    const auto px  = pattern(40, 30, 3);
    const auto png = encode(40, 30, PNG_COLOR_TYPE_RGB, 8, false, px);
    png::ColorImage img;
    // Every prefix fails cleanly (no read beyond the given bytes: checked under ASan).
    for (size_t n = 0; n < png.size(); n += (n < 64 ? 1 : 17)) {
        std::vector<uint8_t> cut(png.begin(), png.begin() + long(n));
        EXPECT_FALSE(png::decode_colored_png(png::ByteSpan(cut.data(), cut.size()), img)) << n;
    }
    const auto interlaced = encode(40, 30, PNG_COLOR_TYPE_RGB, 8, true, px);
    std::vector<uint8_t> half(interlaced.begin(), interlaced.begin() + long(interlaced.size() / 2));
    EXPECT_FALSE(png::decode_colored_png(png::ByteSpan(half.data(), half.size()), img));

    // A flipped byte in the image data: checksum error.
    std::vector<uint8_t> damaged = png;
    damaged[damaged.size() - 20] ^= 0xFF;
    EXPECT_FALSE(png::decode_colored_png(png::ByteSpan(damaged.data(), damaged.size()), img));

    // A header that claims a huge image is refused before any allocation.
    std::vector<uint8_t> huge = encode(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {1, 2, 3, 4});
    const uint8_t dims[8] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}; // 65536 x 65536
    std::memcpy(&huge[16], dims, 8);
    const uint32_t crc = uint32_t(crc32(0, &huge[12], 17));
    huge[29] = uint8_t(crc >> 24); huge[30] = uint8_t(crc >> 16); huge[31] = uint8_t(crc >> 8); huge[32] = uint8_t(crc);
    EXPECT_FALSE(png::decode_colored_png(png::ByteSpan(huge.data(), huge.size()), img));

    // Within the size bounds (8000 x 8000) but far more than a few bytes can
    // inflate to: refused before the pixel buffer is allocated.
    const uint8_t dims8000[8] = {0x00, 0x00, 0x1F, 0x40, 0x00, 0x00, 0x1F, 0x40};
    std::memcpy(&huge[16], dims8000, 8);
    const uint32_t crc2 = uint32_t(crc32(0, &huge[12], 17));
    huge[29] = uint8_t(crc2 >> 24); huge[30] = uint8_t(crc2 >> 16); huge[31] = uint8_t(crc2 >> 8); huge[32] = uint8_t(crc2);
    EXPECT_FALSE(png::decode_colored_png(png::ByteSpan(huge.data(), huge.size()), img));
    EXPECT_TRUE(img.pixels.size() < 1000000u);
}

TEST(Png, WriteAndReadBack)
{
    TempDir tmp;
    const std::string rgb_path = (fs::path(tmp.file("rgb.png"))).string();
    const auto px = pattern(6, 4, 3);
    ASSERT_TRUE(png::write_rgb_png_file(rgb_path, 6, 4, px));
    std::string bytes;
    load_string_from_file(rgb_path, bytes);
    png::ColorImage img;
    ASSERT_TRUE(png::decode_colored_png(png::ByteSpan(bytes.data(), bytes.size()), img));
    EXPECT_EQ(img.pixels, flip_rows(px, 4, 18));

    const std::string grey_path = (fs::path(tmp.file("grey.png"))).string();
    const auto gpx = pattern(3, 9, 1);
    ASSERT_TRUE(png::write_grey_png_file(grey_path.c_str(), 3, 9, gpx.data()));
    load_string_from_file(grey_path, bytes);
    png::ByteSpan span(bytes.data(), bytes.size());
    png::ReadBufStream stream(span);
    png::GreyImage grey;
    ASSERT_TRUE(png::decode_grey_png(stream, grey));
    EXPECT_EQ(grey.pixels, gpx);

    const std::vector<uint8_t> red{255, 0, 0};
    for (size_t scale : {0u, 1u, 3u}) {
        ASSERT_TRUE(png::write_rgb_png_file_scaled(rgb_path, 1, 1, red, scale));
        load_string_from_file(rgb_path, bytes);
        ASSERT_TRUE(png::decode_colored_png(png::ByteSpan(bytes.data(), bytes.size()), img));
        const size_t side = scale < 2 ? 1 : scale;
        EXPECT_EQ(img.rows, side);
        EXPECT_EQ(img.cols, side);
        for (size_t i = 0; i < img.pixels.size(); i += 3)
            EXPECT_EQ(std::vector<uint8_t>(img.pixels.begin() + long(i), img.pixels.begin() + long(i) + 3), red);
    }
    ASSERT_TRUE(png::write_grey_png_file_scaled(grey_path, 2, 1, std::vector<uint8_t>{10, 20}, 2));
    load_string_from_file(grey_path, bytes);
    png::ByteSpan span2(bytes.data(), bytes.size());
    png::ReadBufStream stream2(span2);
    ASSERT_TRUE(png::decode_grey_png(stream2, grey));
    EXPECT_EQ(grey.pixels, (std::vector<uint8_t>{10, 10, 20, 20, 10, 10, 20, 20}));

    EXPECT_FALSE(png::write_rgb_png_file((fs::path(tmp.file("no/such/dir/x.png"))).string(), 6, 4, px));
    EXPECT_FALSE(png::write_rgb_png_file(rgb_path, 100, 100, px)); // too few pixels
    EXPECT_FALSE(png::write_png_file(rgb_path.c_str(), 1, 1, 6, px.data()));
    // No temporary files are left behind.
    size_t files = 0;
    for (auto &e : fs::directory_iterator(fs::path(tmp.str())))
        files += e.path().extension() == ".png" ? 1 : 100;
    EXPECT_EQ(files, 2u);
}
