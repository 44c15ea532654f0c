// The two clipboard forms of a captured frame (B, G, R, A bytes, rows top
// first, packed): a PNG for programs that read the registered "PNG" format,
// and a packed DIB with a BITMAPV5HEADER (CF_DIBV5) for the rest. Sizes are
// computed in 64 bits: a 16384 x 16384 still is 1 GiB of pixels, and a
// frame whose DIB would not fit the header's 32-bit size is refused.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::dopus {

inline constexpr uint32_t dib_v5_header_bytes = 124;

// The packed DIB: the 124-byte header (width, height negated for rows top
// down, 1 plane, 32 bits, BI_BITFIELDS with masks R 0x00FF0000, G 0x0000FF00,
// B 0x000000FF, A 0xFF000000, sRGB, intent LCS_GM_IMAGES), then the frame's
// bytes; alpha set to 255 throughout when `alpha` is false. Empty for a zero
// side, a short span, or a size past the header's 32-bit fields.
std::vector<uint8_t> make_dib_v5(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, bool alpha);

// The PNG of the frame: alpha kept (the colour divided back out of the
// premultiplied frame) when `alpha` is true, else opaque. Empty as above.
std::vector<uint8_t> clipboard_png(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, bool alpha);

}  // namespace tarnwick::dopus
