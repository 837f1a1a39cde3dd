#include "core/gcodegen/GCodeThumbnails.hpp"

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/transform_width.hpp>

namespace Lamvex {

namespace {

// Characters of base64 text per comment line.
constexpr size_t base64_line_length = 78;

const char *block_tag(GCodeThumbnailsFormat format)
{
    switch (format) {
    case gtfJPG: return "thumbnail_JPG";
    case gtfQOI: return "thumbnail_QOI";
    case gtfBTT_TFT: return "thumbnail_BIQU";
    case gtfColPic: return "thumbnail_QIDI";
    default: return "thumbnail";
    }
}

std::string hex4(uint32_t v)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[v & 0xf]);
        v >>= 4;
    } while (v != 0);
    if (out.size() < 4)
        out.insert(0, 4 - out.size(), '0');
    return out;
}

} // namespace

std::string base64_encode(const std::string &bytes)
{
    using namespace boost::archive::iterators;
    using Encoder = base64_from_binary<transform_width<std::string::const_iterator, 6, 8>>;
    std::string out(Encoder(bytes.begin()), Encoder(bytes.end()));
    out.append((3 - bytes.size() % 3) % 3, '=');
    return out;
}

std::string thumbnails_text(const ThumbnailCallback &render, const ThumbnailEncoder &encode, int plate_index,
                            const std::vector<ThumbnailEntry> &entries, const std::function<void()> &cancel_check)
{
    std::string out;
    if (!render || !encode)
        return out;
    bool first_colpic = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ThumbnailEntry &entry = entries[i];
        ThumbnailRequest request;
        request.sizes = {{entry.width, entry.height}};
        request.plate_index = plate_index;
        for (const ThumbnailData &image : render(request)) {
            if (image.width == 0 || image.height == 0 ||
                image.pixels.size() != size_t(image.width) * size_t(image.height) * 4)
                continue;
            const std::string encoded = encode(image, entry.format);
            if (encoded.empty())
                continue;
            if (entry.format == gtfBTT_TFT) {
                out += ";" + hex4(image.width) + hex4(image.height) + "\r\n" + encoded;
                if (i + 1 == entries.size())
                    out += "; bigtree thumbnail end\r\n\r\n";
            } else if (entry.format == gtfColPic) {
                out += (first_colpic ? "\n\n;gimage:" : "\n\n;simage:") + encoded + "\n\n";
                first_colpic = false;
            } else {
                const std::string text = base64_encode(encoded);
                const std::string tag = block_tag(entry.format);
                out += "; THUMBNAIL_BLOCK_START\n";
                out += "\n;\n; " + tag + " begin " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                       " " + std::to_string(text.size()) + "\n";
                for (size_t p = 0; p < text.size(); p += base64_line_length)
                    out += "; " + text.substr(p, base64_line_length) + "\n";
                out += "; " + tag + " end\n";
                out += "; THUMBNAIL_BLOCK_END\n\n";
            }
            if (cancel_check)
                cancel_check();
        }
    }
    return out;
}

} // namespace Lamvex
