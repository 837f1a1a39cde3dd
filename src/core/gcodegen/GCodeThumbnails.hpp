#ifndef LAMVEX_CORE_GCODEGEN_GCODETHUMBNAILS_HPP
#define LAMVEX_CORE_GCODEGEN_GCODETHUMBNAILS_HPP

// Preview images at the head of a G-code file: base64 comment blocks for
// PNG, JPG and QOI, a raw block for the BIGTREETECH TFT screens and
// "gimage"/"simage" lines for ColPic. The renderer and the image encoders
// are supplied by the caller.

#include "core/printconfig/PrintConfigEnums.hpp"
#include "core/utils/ThumbnailData.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Lamvex {

// What the renderer is asked for: the sizes, four rendering options (all set by the generator) and the plate.
struct ThumbnailRequest
{
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    bool printable_only = true;
    bool parts_only = true;
    bool show_bed = true;
    bool transparent_background = true;
    int plate_index = 0;
};

using ThumbnailCallback = std::function<std::vector<ThumbnailData>(const ThumbnailRequest &)>;
// The encoded bytes of an image in a format; empty to skip the image.
using ThumbnailEncoder = std::function<std::string(const ThumbnailData &, GCodeThumbnailsFormat)>;

struct ThumbnailEntry
{
    GCodeThumbnailsFormat format = gtfPNG;
    uint32_t width = 0;
    uint32_t height = 0;
};

// RFC 4648 base64 with padding.
std::string base64_encode(const std::string &bytes);

// The blocks of all entries in order. `cancel_check` runs after each image and may throw CanceledException.
std::string thumbnails_text(const ThumbnailCallback &render, const ThumbnailEncoder &encode, int plate_index,
                            const std::vector<ThumbnailEntry> &entries, const std::function<void()> &cancel_check);

} // namespace Lamvex

#endif
