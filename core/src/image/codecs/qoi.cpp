// QOI decoding into 8-bit RGBA.
#include "tarnwick/image/codecs/qoi.h"

#include <array>
#include <cstring>

#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick {

namespace {

// Magic 4, width 4, height 4, channels 1 and colour space 1; the last is not looked at.
constexpr size_t kHeaderBytes = 14;

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// The slot is fixed by the format. Opaque black gives 255 * 11 = 2805, and 2805 % 64 = 53.
inline uint32_t index_of(const Rgba& p) { return (p.r * 3u + p.g * 5u + p.b * 7u + p.a * 11u) % 64u; }

}  // namespace

std::string qoi_read_header(ByteView input, uint32_t& width, uint32_t& height, uint32_t& channels) {
    // Checked first, since the reads below use fixed offsets.
    if (input.size() < kHeaderBytes) return "qoi: header is truncated";
    if (std::memcmp(input.data(), "qoif", 4) != 0) return "qoi: bad magic";
    width = codecs::read_be32(input.data() + 4);
    height = codecs::read_be32(input.data() + 8);
    channels = input[12];
    if (width == 0 || height == 0) return "qoi: zero dimension";
    if (channels != 3 && channels != 4) return "qoi: channel count is neither 3 nor 4";
    return {};
}

std::string qoi_decode(ByteView input, uint64_t pixel_ceiling, QoiPicture& out) {
    uint32_t width = 0, height = 0, channels = 0;
    if (std::string error = qoi_read_header(input, width, height, channels); !error.empty()) return error;
    // Widened to 64 bits before multiplying, then held to the ceiling before any pixel memory is
    // allocated.
    const uint64_t count = uint64_t(width) * height;
    if (count > pixel_ceiling) return "qoi: declared dimensions exceed the decode ceiling";
    out.width = width;
    out.height = height;
    // Only a flag: four bytes a pixel are written either way.
    out.has_alpha = channels == 4;
    out.pixels.assign(size_t(count * 4), 0);

    // The format prescribes this starting state, a zeroed table and an opaque black previous
    // pixel.
    std::array<Rgba, 64> seen{};
    Rgba px{0, 0, 0, 255};
    const uint8_t* in = input.data();
    const size_t size = input.size();
    size_t at = kHeaderBytes;
    uint8_t* dst = out.pixels.data();
    uint64_t written = 0;
    while (written < count) {
        if (at >= size) return "qoi: stream ends before the last pixel";
        const uint8_t tag = in[at++];
        uint64_t run = 1;
        // The two full-byte tags must be tested before the two-bit ones, or they would pass for
        // runs of 63 and 64.
        if (tag == 0xFE) {
            // at never exceeds size, so the subtraction cannot wrap. Alpha carries over from the
            // previous pixel.
            if (size - at < 3) return "qoi: truncated RGB chunk";
            px.r = in[at], px.g = in[at + 1], px.b = in[at + 2];
            at += 3;
        } else if (tag == 0xFF) {
            if (size - at < 4) return "qoi: truncated RGBA chunk";
            px.r = in[at], px.g = in[at + 1], px.b = in[at + 2], px.a = in[at + 3];
            at += 4;
        } else {
            switch (tag >> 6) {
                case 0: px = seen[tag & 63]; break;
                case 1:
                    // Two bits hold -2 to 1, stored with 2 added; sums wrap, so 255 + 1 gives 0.
                    px.r = uint8_t(px.r + ((tag >> 4) & 3) - 2);
                    px.g = uint8_t(px.g + ((tag >> 2) & 3) - 2);
                    px.b = uint8_t(px.b + (tag & 3) - 2);
                    break;
                case 2: {
                    if (at >= size) return "qoi: truncated LUMA chunk";
                    const uint8_t second = in[at++];
                    // Red and blue are stored relative to green's change. Tag 0xA5 with second
                    // byte 0x79 gives green +5, red 5 - 8 + 7 = +4 and blue 5 - 8 + 9 = +6.
                    const int dg = int(tag & 63) - 32;
                    px.r = uint8_t(px.r + dg - 8 + ((second >> 4) & 15));
                    px.g = uint8_t(px.g + dg);
                    px.b = uint8_t(px.b + dg - 8 + (second & 15));
                    break;
                }
                default:
                    run = uint64_t(tag & 63) + 1;
                    // Refused before writing, which keeps dst inside the buffer.
                    if (run > count - written) return "qoi: run overruns the picture";
                    break;
            }
        }
        // Done after every chunk, runs included, as later index chunks rely on it.
        seen[index_of(px)] = px;
        for (uint64_t i = 0; i < run; ++i, ++written, dst += 4) {
            dst[0] = px.r, dst[1] = px.g, dst[2] = px.b, dst[3] = px.a;
        }
    }
    return {};
}

}  // namespace tarnwick
