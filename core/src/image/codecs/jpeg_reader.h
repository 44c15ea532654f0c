// JPEG pictures through libjpeg-turbo, for the stb decoder (which keeps PNG
// and TGA). libjpeg reports fatal errors by longjmp, so every libjpeg call
// sits in C-style functions whose locals are trivially destructible; what
// comes out is plain data and a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "tarnwick/base/cancel.h"
#include "tarnwick/base/result.h"
#include "tarnwick/image/image.h"

namespace tarnwick {

struct JpegHeader {
    uint32_t width = 0, height = 0;
    uint32_t channels = 0;  // components in the file: 1 grey, 3 colour, 4 CMYK
    bool arithmetic = false;     // arithmetic-coded rather than Huffman-coded
    uint64_t entropy_bytes = 0;  // bytes from the first scan's data to the end
};

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

struct JpegPixels {
    std::unique_ptr<uint8_t, FreeDeleter> rgba;  // 8-bit RGBA, rows from the top
    uint32_t width = 0, height = 0;
    uint32_t channels = 0;
    // The data ended before the picture did: the rows past it are grey.
    bool truncated = false;
};

// The header alone. Texts: "JPEG: <reason>" (for example "JPEG: 12-bit
// samples are not supported").
Result<JpegHeader> read_jpeg_header(ByteView bytes);

// The picture at 1/denominator of its size (1, 2, 4 or 8, libjpeg's scaled
// IDCT), refused past `max_pixels` declared pixels, with libjpeg's working
// memory capped at `memory_limit` bytes (0: no cap). `cancel` is asked every
// few rows ("decode_scaled: cancelled").
Result<JpegPixels> read_jpeg(ByteView bytes, unsigned denominator, uint64_t max_pixels,
                             uint64_t memory_limit, CancelCheck cancel, void* user);

// True when the JPEG's data stops without its end marker (a download cut
// short): the picture then shows only what arrived. Reads the last bytes only.
bool jpeg_looks_truncated(ByteView bytes);

}  // namespace tarnwick
