#include "tarnwick/viewer_records/capture/clipboard_frame.h"

#include <cstring>
#include <limits>

#include "tarnwick/base/png_writer.h"

namespace tarnwick::dopus {

namespace {

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// The frame's byte count when the frame is whole and its DIB fits the
// header's 32-bit image size and the address space; 0 otherwise.
uint64_t frame_bytes(std::span<const uint8_t> pixels, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > uint32_t(std::numeric_limits<int32_t>::max()) ||
        height > uint32_t(std::numeric_limits<int32_t>::max()))
        return 0;
    const uint64_t bytes = uint64_t(width) * height * 4;  // below 2^64: each side is below 2^31
    if (bytes / 4 / width != height) return 0;
    if (bytes > uint64_t(std::numeric_limits<uint32_t>::max()) - dib_v5_header_bytes) return 0;
    if (bytes + dib_v5_header_bytes > uint64_t(std::numeric_limits<size_t>::max())) return 0;
    if (pixels.size() < bytes) return 0;
    return bytes;
}

}  // namespace

std::vector<uint8_t> make_dib_v5(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, bool alpha) {
    const uint64_t bytes = frame_bytes(pixels, width, height);
    if (bytes == 0) return {};
    std::vector<uint8_t> dib(size_t(dib_v5_header_bytes + bytes), 0);
    uint8_t* h = dib.data();
    put32(h + 0, dib_v5_header_bytes);
    put32(h + 4, width);
    put32(h + 8, uint32_t(-int32_t(height)));  // negative: rows top down
    put16(h + 12, 1);                          // planes
    put16(h + 14, 32);                         // bits a pixel
    put32(h + 16, 3);                          // BI_BITFIELDS
    put32(h + 20, uint32_t(bytes));
    put32(h + 40, 0x00FF0000);  // red mask
    put32(h + 44, 0x0000FF00);  // green
    put32(h + 48, 0x000000FF);  // blue
    put32(h + 52, 0xFF000000);  // alpha
    put32(h + 56, 0x73524742);  // LCS_sRGB, 'sRGB'
    put32(h + 108, 4);          // LCS_GM_IMAGES
    uint8_t* out = h + dib_v5_header_bytes;
    std::memcpy(out, pixels.data(), size_t(bytes));
    if (!alpha)
        for (uint64_t i = 3; i < bytes; i += 4) out[i] = 255;
    return dib;
}

std::vector<uint8_t> clipboard_png(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, bool alpha) {
    if (frame_bytes(pixels, width, height) == 0) return {};
    return encode_png(pixels, int32_t(width), int32_t(height), alpha ? png_alpha_premultiplied : png_alpha_opaque);
}

}  // namespace tarnwick::dopus
