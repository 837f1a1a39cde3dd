#include "core/utils/Png.hpp"

#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"

#include <boost/format.hpp>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Lamvex { namespace png {

namespace {

// State shared with libpng's callbacks. libpng reports errors by longjmp back
// to the setjmp of the guarded step, so the guarded steps keep no C++ objects
// with destructors on their own frames.
struct ReadContext
{
    IStream    *stream{nullptr};
    png_structp png{nullptr};
    png_infop   info{nullptr};
    char        error[200]{};
    // Header values.
    png_uint_32 width{0}, height{0};
    int         bit_depth{0}, color_type{0}, interlace{0}, filter{0}, compression{0};
    size_t      rowbytes{0};
};

void on_error(png_structp png, png_const_charp msg)
{
    auto *ctx = static_cast<ReadContext *>(png_get_error_ptr(png));
    if (ctx) {
        std::strncpy(ctx->error, msg ? msg : "libpng error", sizeof(ctx->error) - 1);
        ctx->error[sizeof(ctx->error) - 1] = 0;
    }
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_from_stream(png_structp png, png_bytep out, png_size_t len)
{
    auto *ctx = static_cast<ReadContext *>(png_get_io_ptr(png));
    if (!ctx->stream->is_ok() || ctx->stream->read(out, len) != len)
        png_error(png, "unexpected end of PNG data");
}

// Reads the header; the transformations (strip 16-bit, de-interlace) are
// chosen by `want_color`.
bool guarded_read_header(ReadContext &ctx, bool want_color)
{
    if (setjmp(png_jmpbuf(ctx.png)))
        return false;
    png_set_sig_bytes(ctx.png, 8);
    png_set_user_limits(ctx.png, max_image_side, max_image_side);
    // Ancillary chunks (compressed text, ICC profiles) could otherwise inflate
    // to any size; none of them is needed here.
    png_set_chunk_malloc_max(ctx.png, 8u << 20);
    png_set_chunk_cache_max(ctx.png, 128);
    png_read_info(ctx.png, ctx.info);
    png_get_IHDR(ctx.png, ctx.info, &ctx.width, &ctx.height, &ctx.bit_depth, &ctx.color_type, &ctx.interlace,
                 &ctx.compression, &ctx.filter);
    if (want_color && (ctx.color_type == PNG_COLOR_TYPE_RGB || ctx.color_type == PNG_COLOR_TYPE_RGB_ALPHA) &&
        ctx.bit_depth == 16)
        png_set_strip_16(ctx.png);
    if (ctx.interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(ctx.png);
    png_read_update_info(ctx.png, ctx.info);
    ctx.rowbytes = png_get_rowbytes(ctx.png, ctx.info);
    return true;
}

bool guarded_read_rows(ReadContext &ctx, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(ctx.png)))
        return false;
    png_read_image(ctx.png, rows);
    png_read_end(ctx.png, ctx.info);
    return true;
}

// Creates the libpng structures after checking the signature. Logs with the
// given prefix when `log` is set.
bool start_read(IStream &stream, ReadContext &ctx, const char *prefix, bool log)
{
    png_byte sig[8] = {};
    stream.read(sig, 8);
    if (png_sig_cmp(sig, 0, 8) != 0) {
        if (log)
            BOOST_LOG_TRIVIAL(error) << prefix << ": png_check_sig failed";
        return false;
    }
    ctx.stream = &stream;
    ctx.png    = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, on_error, on_warning);
    if (!ctx.png) {
        if (log)
            BOOST_LOG_TRIVIAL(error) << prefix << ": png_create_read_struct failed";
        return false;
    }
    ctx.info = png_create_info_struct(ctx.png);
    if (!ctx.info) {
        if (log)
            BOOST_LOG_TRIVIAL(error) << prefix << ": png_create_info_struct failed";
        png_destroy_read_struct(&ctx.png, nullptr, nullptr);
        return false;
    }
    png_set_read_fn(ctx.png, &ctx, read_from_stream);
    return true;
}

struct ReadGuard
{
    ReadContext &ctx;
    ~ReadGuard()
    {
        if (ctx.png)
            png_destroy_read_struct(&ctx.png, ctx.info ? &ctx.info : nullptr, nullptr);
    }
};

// Deflate cannot expand data by more than about 1032 times; with the filter
// byte of every row and some slack, an image larger than this cannot come
// from the remaining bytes.
constexpr size_t max_inflate_ratio = 1100;

bool size_ok(size_t rows, size_t rowbytes, size_t remaining)
{
    if (rows == 0 || rowbytes == 0 || rows > max_image_side || rowbytes > max_image_bytes / rows)
        return false;
    const size_t bytes = rows * (rowbytes + 1);
    return remaining == SIZE_MAX || remaining >= max_image_bytes / max_inflate_ratio ||
           bytes <= remaining * max_inflate_ratio + 4096;
}

} // namespace

size_t ReadBufStream::read(std::uint8_t *buf, size_t size)
{
    if (m_pos > m_buf.size || size > m_buf.size - m_pos)
        return 0;
    if (size > 0)
        std::memcpy(buf, m_buf.data + m_pos, size);
    m_pos += size;
    return size;
}

bool has_png_signature(ByteSpan span)
{
    return span.data != nullptr && span.size >= 8 && png_sig_cmp(span.data, 0, 8) == 0;
}

bool decode_colored_png(IStream &stream, ColorImage &out)
{
    ReadContext ctx;
    if (!start_read(stream, ctx, "decode_colored_png", true))
        return false;
    ReadGuard guard{ctx};
    if (!guarded_read_header(ctx, true)) {
        BOOST_LOG_TRIVIAL(error) << "decode_colored_png: " << ctx.error;
        return false;
    }
    size_t bpp = 0;
    if (ctx.color_type == PNG_COLOR_TYPE_RGB)
        bpp = 3;
    else if (ctx.color_type == PNG_COLOR_TYPE_RGB_ALPHA)
        bpp = 4;
    else
        return false;
    if (!size_ok(ctx.height, ctx.rowbytes, stream.remaining_hint()) || ctx.rowbytes != size_t(ctx.width) * bpp) {
        BOOST_LOG_TRIVIAL(error) << "decode_colored_png: unsupported image size " << ctx.width << " x " << ctx.height;
        return false;
    }
    out.cols            = ctx.width;
    out.rows            = ctx.height;
    out.bytes_per_pixel = bpp;
    BOOST_LOG_TRIVIAL(info) << boost::format("png's cols %1%, rows %2%, color_type %3%, bit_depth %4%, bytes_per_pixel %5%, rowbytes %6%") %
                                   out.cols % out.rows % ctx.color_type % ctx.bit_depth % bpp % ctx.rowbytes;
    out.pixels.assign(ctx.rowbytes * out.rows, 0);
    BOOST_LOG_TRIVIAL(info) << boost::format("filter_type %1%, compression_type %2%, interlace_type %3%, rowbytes %4%") %
                                   ctx.filter % ctx.compression % ctx.interlace % ctx.rowbytes;
    // Bottom row of the picture first.
    std::vector<png_bytep> rows(out.rows);
    for (size_t i = 0; i < out.rows; ++i)
        rows[i] = out.pixels.data() + (out.rows - i - 1) * ctx.rowbytes;
    if (!guarded_read_rows(ctx, rows.data())) {
        BOOST_LOG_TRIVIAL(error) << "decode_colored_png: " << ctx.error;
        return false;
    }
    return true;
}

bool decode_colored_png(ByteSpan span, ColorImage &out)
{
    ReadBufStream stream(span);
    return decode_colored_png(stream, out);
}

bool decode_grey_png(IStream &stream, GreyImage &out)
{
    ReadContext ctx;
    if (!start_read(stream, ctx, "decode_grey_png", false))
        return false;
    ReadGuard guard{ctx};
    if (!guarded_read_header(ctx, false))
        return false;
    if (ctx.color_type != PNG_COLOR_TYPE_GRAY || ctx.bit_depth != 8)
        return false;
    if (!size_ok(ctx.height, ctx.rowbytes, stream.remaining_hint()) || ctx.rowbytes != ctx.width)
        return false;
    out.cols = ctx.width;
    out.rows = ctx.height;
    out.pixels.assign(out.rows * out.cols, 0);
    std::vector<png_bytep> rows(out.rows);
    for (size_t i = 0; i < out.rows; ++i)
        rows[i] = out.pixels.data() + i * out.cols;
    return guarded_read_rows(ctx, rows.data());
}

namespace {

struct WriteContext
{
    png_structp png{nullptr};
    png_infop   info{nullptr};
    FILE       *file{nullptr};
    char        error[200]{};
};

void on_write_error(png_structp png, png_const_charp msg)
{
    auto *ctx = static_cast<WriteContext *>(png_get_error_ptr(png));
    if (ctx) {
        std::strncpy(ctx->error, msg ? msg : "libpng error", sizeof(ctx->error) - 1);
        ctx->error[sizeof(ctx->error) - 1] = 0;
    }
    png_longjmp(png, 1);
}

bool guarded_write(WriteContext &ctx, png_uint_32 width, png_uint_32 height, int colour_type, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(ctx.png)))
        return false;
    png_init_io(ctx.png, ctx.file);
    png_set_IHDR(ctx.png, ctx.info, width, height, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(ctx.png, ctx.info, rows);
    png_write_png(ctx.png, ctx.info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

} // namespace

bool write_png_file(const char *path, size_t width, size_t height, int colour_type, const std::uint8_t *data)
{
    const size_t n = colour_type == PNG_COLOR_TYPE_RGB ? 3 : 1;
    if (path == nullptr || data == nullptr || (colour_type != PNG_COLOR_TYPE_GRAY && colour_type != PNG_COLOR_TYPE_RGB) ||
        width == 0 || height == 0 || width > max_image_side || height > max_image_side) {
        BOOST_LOG_TRIVIAL(error) << "write_png_file: invalid image for " << (path ? path : "(null)");
        return false;
    }
    try {
        AtomicFileWriter writer(path);
        WriteContext ctx;
        ctx.file = writer.stream();
        struct PngWriteStructs
        {
            WriteContext &ctx;
            ~PngWriteStructs()
            {
                if (ctx.png)
                    png_destroy_write_struct(&ctx.png, ctx.info ? &ctx.info : nullptr);
            }
        } structs{ctx};
        ctx.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, on_write_error, on_warning);
        if (!ctx.png)
            throw FileIOError(std::string("Writing PNG failed: png_create_write_struct (") + path + ")");
        ctx.info = png_create_info_struct(ctx.png);
        if (!ctx.info)
            throw FileIOError(std::string("Writing PNG failed: png_create_info_struct (") + path + ")");
        const size_t row_bytes = width * n;
        std::vector<png_bytep> rows(height);
        for (size_t y = 0; y < height; ++y)
            rows[y] = const_cast<png_bytep>(data + y * row_bytes);
        if (!guarded_write(ctx, png_uint_32(width), png_uint_32(height), colour_type, rows.data()))
            throw FileIOError(std::string("Writing PNG failed: ") + ctx.error + " (" + path + ")");
        writer.commit();
        return true;
    } catch (const FileIOError &ex) {
        BOOST_LOG_TRIVIAL(error) << "write_png_file: " << ex.what();
        return false;
    }
}

bool write_grey_png_file(const char *path, size_t w, size_t h, const std::uint8_t *data)
{
    return write_png_file(path, w, h, PNG_COLOR_TYPE_GRAY, data);
}
bool write_grey_png_file(const std::string &path, size_t w, size_t h, const std::vector<std::uint8_t> &data)
{
    if (data.size() < w * h)
        return false;
    return write_png_file(path.c_str(), w, h, PNG_COLOR_TYPE_GRAY, data.data());
}
bool write_rgb_png_file(const char *path, size_t w, size_t h, const std::uint8_t *data)
{
    return write_png_file(path, w, h, PNG_COLOR_TYPE_RGB, data);
}
bool write_rgb_png_file(const std::string &path, size_t w, size_t h, const std::vector<std::uint8_t> &data)
{
    if (data.size() < w * h * 3)
        return false;
    return write_png_file(path.c_str(), w, h, PNG_COLOR_TYPE_RGB, data.data());
}

namespace {
bool write_scaled(const char *path, size_t w, size_t h, const std::uint8_t *data, size_t scale, size_t n, int type)
{
    if (scale < 2)
        return write_png_file(path, w, h, type, data);
    if (data == nullptr || w == 0 || h == 0 || scale > max_image_side || w > max_image_side / scale ||
        h > max_image_side / scale) {
        BOOST_LOG_TRIVIAL(error) << "write_png_file: invalid image for " << (path ? path : "(null)");
        return false;
    }
    const size_t sw = w * scale, sh = h * scale;
    std::vector<std::uint8_t> big(sw * n * sh, 0);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            for (size_t dy = 0; dy < scale; ++dy)
                for (size_t dx = 0; dx < scale; ++dx)
                    std::memcpy(&big[((y * scale + dy) * sw + x * scale + dx) * n], &data[(y * w + x) * n], n);
    return write_png_file(path, sw, sh, type, big.data());
}
} // namespace

bool write_grey_png_file_scaled(const char *path, size_t w, size_t h, const std::uint8_t *data, size_t scale)
{
    return write_scaled(path, w, h, data, scale, 1, PNG_COLOR_TYPE_GRAY);
}
bool write_grey_png_file_scaled(const std::string &path, size_t w, size_t h, const std::vector<std::uint8_t> &data, size_t scale)
{
    if (data.size() < w * h)
        return false;
    return write_scaled(path.c_str(), w, h, data.data(), scale, 1, PNG_COLOR_TYPE_GRAY);
}
bool write_rgb_png_file_scaled(const char *path, size_t w, size_t h, const std::uint8_t *data, size_t scale)
{
    return write_scaled(path, w, h, data, scale, 3, PNG_COLOR_TYPE_RGB);
}
bool write_rgb_png_file_scaled(const std::string &path, size_t w, size_t h, const std::vector<std::uint8_t> &data, size_t scale)
{
    if (data.size() < w * h * 3)
        return false;
    return write_scaled(path.c_str(), w, h, data.data(), scale, 3, PNG_COLOR_TYPE_RGB);
}

}} // namespace Lamvex::png
