// The lossless WebP decoder over arbitrary bytes, as a whole RIFF file or as
// a bare VP8L payload: a success gives exactly width × height pixels within
// the limit, a failure an empty image with a text.
#include <cstddef>
#include <cstdint>

#include "vp8l/vp8l.h"

using namespace tarnwick::codecs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int64_t max_pixels = 1 << 22;
    std::span<const uint8_t> bytes{data, size};
    std::span<const uint8_t> chunk;
    if (find_lossless_chunk(bytes, chunk).empty()) bytes = chunk;
    ScratchArena scratch;
    LosslessImage image;
    std::string_view error = decode_lossless(bytes, scratch, scratch, max_pixels, image);
    if (error.empty()) {
        if (!image.pixels || image.width < 1 || image.height < 1 || image.width * image.height > max_pixels)
            __builtin_trap();
        volatile uint32_t last = image.pixels[image.width * image.height - 1];
        (void)last;
    } else if (image.pixels || image.width || image.height) {
        __builtin_trap();
    }
    return 0;
}
