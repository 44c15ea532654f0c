// The lossless WebP decoder over arbitrary bytes, as a whole RIFF file or as
// a bare VP8L payload: a success gives exactly width × height pixels within
// the limit, a failure an empty image with a text. The row-at-a-time decode
// (its coded pixels in a ring of rows) gives the same text and, on success,
// the same pixels, its rows in order.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tarnwick/codecs/vp8l/vp8l.h"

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
    struct Rows {
        const LosslessImage* whole;
        int64_t next = 0;
        bool same = true;
    } rows{&image};
    ScratchArena row_scratch;
    const std::string_view row_error = decode_lossless_rows(
        bytes, row_scratch, max_pixels,
        [](void* user, int64_t y, const uint32_t* argb, int64_t width) {
            Rows& r = *static_cast<Rows*>(user);
            if (y != r.next++) __builtin_trap();
            // A decode that fails later may hand out rows the whole decode
            // never finished; only a success is compared.
            if (r.whole->pixels && (width != r.whole->width ||
                                    std::memcmp(argb, r.whole->pixels + y * width, size_t(width) * 4) != 0))
                r.same = false;
        },
        &rows);
    if (row_error != error) __builtin_trap();
    if (error.empty() && (!rows.same || rows.next != image.height)) __builtin_trap();
    return 0;
}
