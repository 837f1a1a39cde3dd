// Decodes arbitrary bytes as colour and grey PNG images: must fail cleanly or
// produce an image whose buffers match its sizes.
#include "core/utils/Logging.hpp"
#include "core/utils/Png.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Lamvex::set_log_level(0); // keep the decoder's error lines out of the output
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Lamvex::png;
    ByteSpan span(data, size);
    ColorImage colour;
    if (decode_colored_png(span, colour)) {
        if (colour.pixels.size() != colour.rows * colour.cols * colour.bytes_per_pixel)
            std::abort();
    }
    ReadBufStream stream(span);
    GreyImage grey;
    if (decode_grey_png(stream, grey)) {
        if (grey.pixels.size() != grey.rows * grey.cols)
            std::abort();
    }
    (void)has_png_signature(span);
    return 0;
}
