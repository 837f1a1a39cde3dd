#ifndef LAMVEX_CORE_UTILS_PNG_HPP
#define LAMVEX_CORE_UTILS_PNG_HPP

// Reading PNG images from any byte source and writing 8-bit grey or RGB PNG
// files, without the GUI toolkit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Lamvex { namespace png {

// Largest accepted image: each side and the decoded byte count are bounded so
// that hostile headers cannot ask for unbounded memory.
constexpr uint32_t max_image_side  = 1u << 15;
constexpr size_t   max_image_bytes = size_t(1) << 29; // 512 MiB

class IStream
{
public:
    virtual ~IStream() = default;
    // Copies exactly `size` bytes and returns `size`, or copies nothing and returns 0.
    virtual size_t read(std::uint8_t *buf, size_t size) = 0;
    virtual bool   is_ok() = 0;
    // Bytes still to come when the source knows it, else SIZE_MAX. Lets the
    // decoder refuse headers whose image could not possibly be in the data
    // (deflate expands at most about 1032 times) before allocating for it.
    virtual size_t remaining_hint() const { return SIZE_MAX; }
};

struct ByteSpan
{
    const std::uint8_t *data{nullptr};
    size_t              size{0};
    ByteSpan() = default;
    ByteSpan(const void *d, size_t s) : data(static_cast<const std::uint8_t *>(d)), size(s) {}
};

class ReadBufStream : public IStream
{
public:
    explicit ReadBufStream(const ByteSpan &buf) : m_buf(buf) {}
    size_t read(std::uint8_t *buf, size_t size) override;
    bool   is_ok() override { return m_pos < m_buf.size; }
    size_t remaining_hint() const override { return m_pos < m_buf.size ? m_buf.size - m_pos : 0; }

private:
    const ByteSpan &m_buf;
    size_t          m_pos{0};
};

// Colour image, 8 bits per channel, stored bottom row first.
struct ColorImage
{
    std::vector<std::uint8_t> pixels;
    size_t rows{0}, cols{0}, bytes_per_pixel{0};
};

// Grey image, one byte per pixel, top row first.
struct GreyImage
{
    std::vector<std::uint8_t> pixels;
    size_t rows{0}, cols{0};
};

bool has_png_signature(ByteSpan span);
// RGB and RGBA images (16-bit channels are reduced to 8 bits; interlaced
// images are de-interlaced). Other colour types, damaged or truncated data and
// images beyond the size bounds give false.
bool decode_colored_png(IStream &stream, ColorImage &out);
bool decode_colored_png(ByteSpan span, ColorImage &out);
// 8-bit grey images only (interlaced ones are de-interlaced).
bool decode_grey_png(IStream &stream, GreyImage &out);

// Colour type 0: 8-bit grey, width bytes a row; 2: 8-bit RGB, 3 x width bytes
// a row. Rows top to bottom. The file is written beside its destination and
// renamed into place only when complete.
bool write_png_file(const char *path, size_t width, size_t height, int colour_type, const std::uint8_t *data);
bool write_grey_png_file(const char *path, size_t width, size_t height, const std::uint8_t *data);
bool write_grey_png_file(const std::string &path, size_t width, size_t height, const std::vector<std::uint8_t> &data);
bool write_rgb_png_file(const char *path, size_t width, size_t height, const std::uint8_t *data);
bool write_rgb_png_file(const std::string &path, size_t width, size_t height, const std::vector<std::uint8_t> &data);
// Nearest-neighbour enlargement by `scale` (below 2: as they are).
bool write_grey_png_file_scaled(const char *path, size_t width, size_t height, const std::uint8_t *data, size_t scale);
bool write_grey_png_file_scaled(const std::string &path, size_t width, size_t height, const std::vector<std::uint8_t> &data, size_t scale);
bool write_rgb_png_file_scaled(const char *path, size_t width, size_t height, const std::uint8_t *data, size_t scale);
bool write_rgb_png_file_scaled(const std::string &path, size_t width, size_t height, const std::vector<std::uint8_t> &data, size_t scale);

}} // namespace Lamvex::png

#endif
