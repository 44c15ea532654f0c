// Telling animated pictures apart and laying their frames into one strip.
// The frame decoders do the decoding; this unit reads only block headers
// to answer is_animated.
#include "tarnwick/image/analysis/animated_frames.h"

#include <array>
#include <cstring>

#include "image/codecs/gif_common.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/image/codecs/apng_frames.h"
#include "tarnwick/image/codecs/gif_frames.h"
#include "tarnwick/image/codecs/webp.h"
#include "tarnwick/image/limits.h"

namespace tarnwick {

namespace {

// The size test comes first, so is_animated can read the 16-bit count at offset 6 without a check
// of its own.
bool is_aseprite(ByteView b) { return b.size() >= 128 && codecs::read_le16(b, 4) == 0xA5E0; }

bool is_webp(ByteView b) {
    return b.size() > 11 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

bool is_png(ByteView b) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return b.size() >= 8 && std::memcmp(b.data(), signature, 8) == 0;
}

// The low three bits give the size of the colour table as a power of two, at three bytes an entry.
// Flags 0x80 mean 2 entries and 6 bytes; 0x87 mean 256 entries and 768 bytes. A clear top bit
// means no table follows.
size_t colour_table_bytes(uint8_t flags) { return (flags & 0x80) ? 3u << (1 + (flags & 7)) : 0; }

bool png_animated(ByteView b) {
    if (b.size() <= 19) return false;
    size_t at = 8;
    // On entry at least 12 bytes are left: the length, type and checksum of one chunk. The size
    // test above and the last test in the loop keep this true, so the subtraction cannot wrap.
    while (b.size() - at >= 12) {
        const uint64_t length = codecs::read_be32(b, at);
        const uint64_t left = b.size() - at;
        if (length > left - 12) return false;
        const uint8_t* type = b.data() + at + 4;
        // An acTL chunk counts only ahead of the image data, so the first IDAT settles the answer
        // as a still picture.
        if (std::memcmp(type, "IDAT", 4) == 0) return false;
        if (std::memcmp(type, "acTL", 4) == 0 && length >= 8) return codecs::read_be32(b, at + 8) > 1;
        if (left < length + 24) return false;
        at += size_t(length) + 12;
    }
    return false;
}

}  // namespace

// Counting stops at two, since is_animated asks only for more than one. The result is therefore 0,
// 1 or 2, and a GIF of 50 images gives 2. An image counts once its data blocks have been walked; a
// file cut short keeps the count reached so far.
uint32_t count_gif_frames(ByteView b) {
    if (b.size() < 13) return 0;
    size_t pos = 13;
    const size_t global = colour_table_bytes(b[10]);
    if (b.size() - pos < global) return 0;
    pos += global;
    uint32_t images = 0;
    while (pos < b.size() && images < 2) {
        if (b[pos] == 0x21) {
            if (b.size() - pos < 2) break;
            pos += 2;
            if (!collect_sub_blocks(b, pos, nullptr)) break;
        } else if (b[pos] == 0x2C) {
            // The image descriptor is 10 bytes long with its flags in the last one, so it must be
            // complete before they are read.
            if (b.size() - pos < 10) break;
            const uint8_t flags = b[pos + 9];
            pos += 10;
            const size_t local = colour_table_bytes(flags);
            if (b.size() - pos < local + 1) break;
            pos += local + 1;  // the table and the LZW minimum code size
            if (!collect_sub_blocks(b, pos, nullptr)) break;
            ++images;
        } else {
            break;
        }
    }
    return images;
}

bool is_animated(ByteView b) {
    if (is_gif_signature(b)) return count_gif_frames(b) == 2;
    if (is_aseprite(b)) return codecs::read_le16(b, 6) > 1;
    if (is_webp(b)) return b.size() > 20 && std::memcmp(b.data() + 12, "VP8X", 4) == 0 && (b[20] & 0x02) != 0;
    if (is_png(b)) return png_animated(b);
    return false;
}

// Failures of all kinds end in a default AnimatedFrames: an unknown format, fewer than two frames,
// an empty canvas, a frame of the wrong size or an exception. A caller therefore sees a whole
// strip or none.
AnimatedFrames load_animated_frames(ByteView bytes) {
    AnimatedFrames out;
    try {
        std::vector<ImageFrame> frames;
        uint32_t width = 0, height = 0;
        if (is_aseprite(bytes)) {
            frames = decode_aseprite_frames(bytes, width, height, out.tags);
        } else if (is_gif_signature(bytes)) {
            frames = decode_gif_frames(bytes, width, height, nullptr, &out.stopped_at_limit);
        } else if (is_webp(bytes)) {
            frames = decode_webp_frames(bytes, width, height, &out.stopped_at_limit);
        } else if (is_png(bytes)) {
            frames = decode_apng_frames(bytes, width, height, nullptr, &out.stopped_at_limit);
        }
        const uint64_t canvas = uint64_t(width) * height;
        if (frames.size() < 2 || canvas == 0) return AnimatedFrames{};
        // The strip is one picture: it keeps to the picture limit, and its
        // height (frames x frame height) then fits 32 bits as well.
        uint64_t count = frames.size();
        // Dividing the limit avoids a large product. With a limit of 1000 pixels and a canvas of
        // 300, three frames are kept and the result is marked as cut.
        if (count > picture_pixel_limit / canvas) {
            count = picture_pixel_limit / canvas;
            out.stopped_at_limit = true;
            if (count < 2) return AnimatedFrames{};
        }
        // The copy loop reads canvas * 4 bytes from each kept frame without looking at its size,
        // so all of them are checked before the strip is allocated.
        for (uint64_t i = 0; i < count; ++i)
            if (frames[i].rgba.size() != canvas * 4) return AnimatedFrames{};
        const std::array<float, 256>& linear = gamma22_table();
        out.strip.width = width;
        out.strip.height = uint32_t(count * height);
        out.strip.transfer = 1;
        out.strip.two_channel = 0;
        out.strip.pixels.resize(size_t(count * canvas * 4));
        // dst runs on from frame to frame and is not reset, which stacks the frames from top to
        // bottom. With a 2 x 2 canvas, frame 1 starts at pixel 4, that is row 2 of the strip.
        float* dst = out.strip.pixels.data();
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* src = frames[i].rgba.data();
            for (uint64_t p = 0; p < canvas; ++p, src += 4, dst += 4) {
                dst[0] = linear[src[0]];
                dst[1] = linear[src[1]];
                dst[2] = linear[src[2]];
                // Alpha is a coverage, not a light value, so it is scaled directly and bypasses
                // the table.
                dst[3] = float(src[3]) / 255.0f;
            }
            out.durations.push_back(frames[i].delay_ms);
            // Swapping with an empty vector gives the memory back, where clear() would keep the
            // capacity.
            std::vector<uint8_t>().swap(frames[i].rgba);  // each frame freed once copied
        }
        out.frame_width = width;
        out.frame_height = height;
        out.present = true;
        return out;
    } catch (...) {
        return AnimatedFrames{};
    }
}

}  // namespace tarnwick
