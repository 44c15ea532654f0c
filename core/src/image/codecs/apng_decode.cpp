// Animated PNG frames. The PNG data itself is libspng's: each frame
// becomes a small complete PNG in memory, which is decoded like any still
// and then composed onto the canvas.

#include <algorithm>
#include <cstring>

#include "base/saturating.h"
#include "image/codecs/picture_coverage.h"
#include "image/codecs/png_reader.h"
#include "image/codecs/stb_budget.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/image/codecs/apng_frames.h"
#include "tarnwick/image/codecs/codec_stb.h"

namespace tarnwick {

namespace {

struct ApngFrameControl {
    uint32_t width = 0, height = 0, x = 0, y = 0;
    uint32_t delay_ms = 0;
    uint8_t dispose = 0, blend = 0;
    std::vector<uint8_t> data;
};

using codecs::read_be16;
using codecs::read_be32;

struct ApngFile {
    std::vector<uint8_t> ihdr, plte, trns;
    bool animated = false;
    bool more = false;  // frames past frame_list_frame_limit were left out
    std::vector<ApngFrameControl> frames;
};

// Gathers the header, palette, transparency and frame data in one pass; checksums are not
// compared. The input must hold at least the 8-byte signature, which compose_apng checks first, or
// the unsigned size minus position would wrap. A cut-off chunk ends the walk and the frames found
// so far are kept.
ApngFile walk_chunks(ByteView b) {
    ApngFile file;
    size_t at = 8;
    while (b.size() - at >= 12) {
        const uint64_t length = read_be32(b.data() + at);
        if (b.size() - at < length + 12) break;
        const uint8_t* type = b.data() + at + 4;
        const uint8_t* data = b.data() + at + 8;
        auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
        if (is("IHDR")) {
            // A header of another length is not kept. With no valid one ihdr stays empty and
            // compose_apng gives no frames, so later code may index all 13 bytes.
            if (length == 13) file.ihdr.assign(data, data + 13);
        } else if (is("PLTE")) {
            file.plte.assign(data, data + length);
        } else if (is("tRNS")) {
            file.trns.assign(data, data + length);
        } else if (is("acTL")) {
            file.animated = true;
        } else if (is("fcTL")) {
            if (length >= 26) {
                if (file.frames.size() >= frame_list_frame_limit) {
                    file.more = true;
                    break;
                }
                ApngFrameControl f;
                f.width = read_be32(data + 4);
                f.height = read_be32(data + 8);
                f.x = read_be32(data + 12);
                f.y = read_be32(data + 16);
                const uint32_t numerator = read_be16(data + 20);
                uint32_t denominator = read_be16(data + 22);
                // A zero denominator counts as hundredths of a second: 5 over 0 becomes 5 * 1000 /
                // 100 = 50 ms before frame_delay_ms.
                if (denominator == 0) denominator = 100;
                f.delay_ms = frame_delay_ms(numerator * 1000u / denominator);
                f.dispose = data[24];
                f.blend = data[25];
                file.frames.push_back(std::move(f));
            }
        } else if (is("IDAT")) {
            // IDAT data before the first fcTL is the still picture and not part of the animation,
            // so it is dropped.
            if (!file.frames.empty()) file.frames.back().data.insert(file.frames.back().data.end(), data, data + length);
        } else if (is("fdAT")) {
            // The first four payload bytes are the sequence number, not part of the zlib stream;
            // it is skipped without a check.
            if (length >= 5 && !file.frames.empty())
                file.frames.back().data.insert(file.frames.back().data.end(), data + 4, data + length);
        } else if (is("IEND")) {
            break;
        }
        at += size_t(length) + 12;
    }
    return file;
}

// Copies the file's header and replaces only width and height, so bit depth, colour type and
// interlacing carry over. Palette and tRNS go in before IDAT, as PNG requires. ihdr must hold 13
// bytes. The result is empty when a chunk could not be appended.
std::vector<uint8_t> frame_png(const ApngFile& file, const ApngFrameControl& f) {
    std::vector<uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    png.reserve(png.size() + f.data.size() + file.plte.size() + file.trns.size() + 64);
    std::vector<uint8_t> ihdr = file.ihdr;
    for (int i = 0; i < 4; ++i) {
        ihdr[size_t(i)] = uint8_t(f.width >> (24 - 8 * i));
        ihdr[size_t(4 + i)] = uint8_t(f.height >> (24 - 8 * i));
    }
    bool ok = append_png_chunk(png, "IHDR", ihdr);
    if (!file.plte.empty()) ok = ok && append_png_chunk(png, "PLTE", file.plte);
    if (!file.trns.empty()) ok = ok && append_png_chunk(png, "tRNS", file.trns);
    ok = ok && append_png_chunk(png, "IDAT", f.data) && append_png_chunk(png, "IEND", {});
    if (!ok) png.clear();
    return png;
}

// Channels a PNG decode reports for the IHDR's colour type (palette pictures
// with tRNS carry alpha).
int native_channels(const ApngFile& file) {
    switch (file.ihdr[9]) {
        case 0: return file.trns.empty() ? 1 : 2;
        case 2: return file.trns.empty() ? 3 : 4;
        case 3: return file.trns.empty() ? 3 : 4;
        case 4: return 2;
        default: return 4;
    }
}

// Draws the frames one after another on a shared canvas and copies the whole canvas out each time,
// so each ImageFrame is a full picture. Fewer than two usable frames give an empty list; cw and ch
// may already be set by then.
std::vector<ImageFrame> compose_apng(ByteView bytes, uint32_t& cw, uint32_t& ch, bool& stopped) {
    if (!is_png_signature(bytes)) return {};
    ApngFile file = walk_chunks(bytes);
    stopped = file.more;
    if (!file.animated || file.frames.size() < 2 || file.ihdr.empty()) return {};
    cw = read_be32(file.ihdr.data());
    ch = read_be32(file.ihdr.data() + 4);
    if (cw == 0 || ch == 0) return {};
    // The frames that fit the list's pixel cap play; the rest are left out.
    const uint64_t room = frame_list_room(cw, ch);
    if (file.frames.size() > room) {
        file.frames.resize(size_t(room));
        stopped = true;
    }
    if (file.frames.size() < 2) return {};
    // Deflate gives at most 1032 bytes for one, and a pixel takes at least
    // a bit: frames whose data together could not fill a quarter of the
    // canvas make no list.
    uint64_t fillable = 0;
    for (const ApngFrameControl& f : file.frames) fillable = saturating_add(fillable, saturating_mul(f.data.size(), 1032 * 8));
    if (!data_can_cover(fillable, cw, ch)) return {};
    const size_t count = size_t(cw) * ch;
    std::vector<uint8_t> canvas(count * 4, 0), saved;
    std::vector<ImageFrame> out;
    const int channels = native_channels(file);
    for (size_t i = 0; i < file.frames.size(); ++i) {
        const ApngFrameControl& f = file.frames[i];
        // The sums are 64-bit so that x = 0xFFFFFFFF with width 2 cannot wrap to 1 and pass. The
        // row pointers below rely on this check to stay inside the canvas.
        if (f.width == 0 || f.height == 0 || uint64_t(f.x) + f.width > cw || uint64_t(f.y) + f.height > ch ||
            f.data.empty())
            break;
        const std::vector<uint8_t> png = frame_png(file, f);
        PngRgba px;
        if (!png.empty()) {
            // The frame's own declared size bounds what its data may expand
            // to, exactly as for a still PNG of that size.
            const uint64_t pixels = uint64_t(f.width) * f.height;
            const ByteView view(png.data(), png.size());
            StbBudgetScope scope(stb_budget_bytes(pixels, channels, true, stb_image_need_bytes(view, pixels, channels)));
            Result<PngRgba> decoded = read_png(view);
            if (decoded.ok()) px = std::move(decoded).value();
        }
        // A frame that fails ends the list, because later frames may build on its pixels. The ones
        // already composed are kept if there are at least two.
        if (!px) {
            TW_WARN("apng: frame {} of {} not decoded", i + 1, file.frames.size());
            break;
        }
        // Disposal 2 puts back the canvas from before this frame, so the copy is taken before
        // drawing. The first frame has no earlier picture and is cleared below, as for disposal 1.
        if (f.dispose == 2 && i > 0) saved = canvas;
        for (uint32_t r = 0; r < f.height; ++r) {
            uint8_t* dst = canvas.data() + ((size_t(f.y) + r) * cw + f.x) * 4;
            const uint8_t* src = px.get() + size_t(r) * f.width * 4;
            if (f.blend == 1) {
                for (uint32_t c = 0; c < f.width; ++c) blend_over_rgba8(dst + size_t(c) * 4, src + size_t(c) * 4);
            } else {
                std::memcpy(dst, src, size_t(f.width) * 4);
            }
        }
        ImageFrame& frame = out.emplace_back();
        frame.rgba = canvas;
        frame.delay_ms = f.delay_ms;
        if (f.dispose == 2 && i > 0) {
            canvas.swap(saved);
        } else if (f.dispose == 1 || f.dispose == 2) {
            for (uint32_t r = 0; r < f.height; ++r)
                std::memset(canvas.data() + ((size_t(f.y) + r) * cw + f.x) * 4, 0, size_t(f.width) * 4);
        }
    }
    if (out.size() < 2) return {};
    return out;
}

}  // namespace

// Source-over for straight alpha: b is what the destination still contributes and o the resulting
// alpha. With a = 128 over an opaque pixel, b = 127 and o = 255, so 200 over 100 gives (25600 +
// 12700) / 255 = 150. The early returns are exact shortcuts, and the one for a = 0 also keeps o
// from being zero in the division.
void blend_over_rgba8(uint8_t* d, const uint8_t* s) {
    const uint32_t a = s[3];
    if (a == 255) {
        std::memcpy(d, s, 4);
        return;
    }
    if (a == 0) return;
    const uint32_t b = d[3] * (255 - a) / 255;
    const uint32_t o = a + b;
    for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * a + d[c] * b) / o);
    d[3] = uint8_t(o);
}

// Exceptions end here as an empty list with a text in error. A file that is simply not a usable
// animation also gives an empty list, but leaves error untouched.
std::vector<ImageFrame> decode_apng_frames(ByteView bytes, uint32_t& width, uint32_t& height, std::string* error,
                                           bool* stopped_at_limit) {
    bool stopped = false;
    if (stopped_at_limit) *stopped_at_limit = false;
    try {
        std::vector<ImageFrame> frames = compose_apng(bytes, width, height, stopped);
        if (stopped_at_limit) *stopped_at_limit = stopped;
        return frames;
    } catch (...) {
        if (error) *error = caught_exception_text("apng frames: ");
        return {};
    }
}

}  // namespace tarnwick
