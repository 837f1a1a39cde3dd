#ifndef LAMVEX_CORE_UTILS_THUMBNAILDATA_HPP
#define LAMVEX_CORE_UTILS_THUMBNAILDATA_HPP

#include <cstdint>
#include <vector>

namespace Lamvex {

// A thumbnail image: width x height pixels of RGBA bytes.
struct ThumbnailData
{
    // Largest accepted width or height. Thumbnails are a few hundred pixels;
    // the cap keeps the byte count far from overflow and allocation failure.
    static constexpr uint32_t max_dimension = 8192;

    uint32_t             width{0};
    uint32_t             height{0};
    std::vector<uint8_t> pixels;

    // Sizes the image and fills it opaque white. A zero side or the current
    // size changes nothing; a side above max_dimension throws
    // Lamvex::InvalidArgument and leaves the thumbnail unchanged.
    void set_size(uint32_t w, uint32_t h);
    void reset();
    bool is_valid() const;
};

} // namespace Lamvex

#endif
