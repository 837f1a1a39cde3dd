#include "core/utils/ThumbnailData.hpp"

#include "core/utils/Exception.hpp"

#include <string>

namespace Lamvex {

void ThumbnailData::set_size(uint32_t w, uint32_t h)
{
    if (w == 0 || h == 0 || (w == width && h == height))
        return;
    if (w > max_dimension || h > max_dimension)
        throw InvalidArgument("Thumbnail size " + std::to_string(w) + "x" + std::to_string(h) +
                              " exceeds the limit of " + std::to_string(max_dimension) + " pixels per side");
    pixels.assign(size_t(w) * size_t(h) * 4, 255);
    width  = w;
    height = h;
}

void ThumbnailData::reset()
{
    width  = 0;
    height = 0;
    pixels.clear();
}

bool ThumbnailData::is_valid() const
{
    return width != 0 && height != 0 && pixels.size() == size_t(width) * size_t(height) * 4;
}

} // namespace Lamvex
