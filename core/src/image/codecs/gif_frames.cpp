// The frame list of an animated GIF: a lenient walk over every image of the
// file, drawn in order onto the logical screen with the GIF89a disposals.
#include <algorithm>
#include <cstring>

#include "base/saturating.h"
#include "image/codecs/gif_common.h"
#include "image/codecs/picture_coverage.h"
#include "tarnwick/image/codecs/gif_frames.h"

namespace tarnwick {

namespace {

struct GifFrame {
    uint32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    bool transparent = false;
    uint8_t transparent_index = 0;
    uint8_t disposal = 0;
    uint8_t root_size = 0;
    uint32_t delay_ms = 0;
    GifColourTable table;
    std::vector<uint8_t> lzw;
};

// True when at least one frame was read; every problem just ends the walk.
// The walk stops once the list holds as many screens as the frame and pixel
// caps allow; `cut` tells whether another image followed then.
bool parse_gif_frames(ByteView b, uint32_t& sw, uint32_t& sh, std::vector<GifFrame>& frames, bool& cut) {
    const size_t n = b.size();
    if (n < 13 || b[0] != 'G' || b[1] != 'I' || b[2] != 'F' || b[3] != '8' || (b[4] != '7' && b[4] != '9') || b[5] != 'a')
        return false;
    sw = codecs::read_le16(b, 6);
    sh = codecs::read_le16(b, 8);
    GifColourTable global;
    size_t pos = 13;
    if ((b[10] & 0x80) && !read_gif_colour_table(b, 13, b[10], global, pos)) return false;
    uint8_t disposal = 0, transparent_index = 0;
    bool transparent = false;
    uint32_t delay = 0;
    const uint64_t screen = uint64_t(sw) * sh;
    const uint64_t cap = screen == 0 ? frame_list_frame_limit
                                     : std::min<uint64_t>(frame_list_frame_limit, frame_list_pixel_limit / screen);
    cut = false;
    while (pos < n) {
        if (frames.size() >= cap) {
            // Past the extensions (a trailing comment is no further image).
            while (pos + 1 < n && b[pos] == '!') {
                pos += 2;
                if (!collect_sub_blocks(b, pos, nullptr)) break;
            }
            cut = pos < n && b[pos] == ',';
            break;
        }
        if (b[pos] == '!') {
            if (n - pos < 2) break;
            if (b[pos + 1] == 0xF9 && n - pos >= 8) {
                const uint8_t packed = b[pos + 3];
                disposal = (packed >> 2) & 7;
                transparent = packed & 1;
                delay = 10u * codecs::read_le16(b, pos + 4);
                transparent_index = b[pos + 6];
            }
            pos += 2;
            if (!collect_sub_blocks(b, pos, nullptr)) break;
            continue;
        }
        if (b[pos] != ',' || n - pos < 10) break;
        GifFrame f;
        f.disposal = disposal;
        f.transparent = transparent;
        f.transparent_index = transparent_index;
        f.delay_ms = delay;
        disposal = transparent_index = 0;
        transparent = false;
        delay = 0;
        f.left = codecs::read_le16(b, pos + 1);
        f.top = codecs::read_le16(b, pos + 3);
        f.width = codecs::read_le16(b, pos + 5);
        f.height = codecs::read_le16(b, pos + 7);
        const uint8_t flags = b[pos + 9];
        f.interlaced = flags & 0x40;
        pos += 10;
        if (flags & 0x80) {
            if (!read_gif_colour_table(b, pos, flags, f.table, pos)) break;
        } else {
            f.table = global;
        }
        if (pos >= n || f.table.entries == 0 || f.width == 0 || f.height == 0) break;
        f.root_size = b[pos++];
        if (f.root_size < 1 || f.root_size > gif_max_root_size) break;
        const bool whole = collect_sub_blocks(b, pos, &f.lzw);
        frames.push_back(std::move(f));
        if (!whole) break;
    }
    return !frames.empty();
}

void draw_gif_frame(const GifFrame& f, uint32_t* canvas, uint32_t sw, uint32_t sh) {
    GifImageRef ref;
    ref.left = f.left;
    ref.top = f.top;
    ref.width = f.width;
    ref.height = f.height;
    ref.interlaced = f.interlaced;
    ref.transparent = f.transparent;
    ref.transparent_index = f.transparent_index;
    ref.root_size = f.root_size;
    ref.table = &f.table;
    ref.lzw = ByteView(f.lzw.data(), f.lzw.size());
    (void)draw_gif_image(ref, canvas, sw, sh, GifTransparent::keep);
}

std::vector<ImageFrame> compose_gif_frames(ByteView bytes, uint32_t& sw, uint32_t& sh, bool& cut) {
    std::vector<GifFrame> parsed;
    if (!parse_gif_frames(bytes, sw, sh, parsed, cut)) return {};
    if (parsed.size() < 2 || sw == 0 || sh == 0 || !frame_list_fits(parsed.size(), sw, sh)) return {};
    // A screen that all the frames' codes together could not fill a
    // quarter of is no animation: no frame is allocated for it.
    uint64_t fillable = 0;
    for (const GifFrame& f : parsed) fillable = saturating_add(fillable, gif_lzw_fill_bound(f.lzw.size(), f.root_size));
    if (!data_can_cover(fillable, sw, sh)) return {};
    const size_t count = size_t(sw) * sh;
    std::vector<uint32_t> canvas(count, 0), saved;
    std::vector<ImageFrame> frames;
    frames.reserve(parsed.size());
    for (const GifFrame& f : parsed) {
        if (f.disposal == 3) saved = canvas;
        draw_gif_frame(f, canvas.data(), sw, sh);
        ImageFrame& out = frames.emplace_back();
        out.rgba.resize(count * 4);
        std::memcpy(out.rgba.data(), canvas.data(), count * 4);
        out.delay_ms = frame_delay_ms(f.delay_ms);
        if (f.disposal == 2) {
            const uint32_t x1 = uint32_t(std::min<uint64_t>(sw, uint64_t(f.left) + f.width));
            const uint32_t y1 = uint32_t(std::min<uint64_t>(sh, uint64_t(f.top) + f.height));
            for (uint32_t y = f.top; y < y1; ++y)
                for (uint32_t x = f.left; x < x1; ++x) canvas[size_t(y) * sw + x] = 0;
        } else if (f.disposal == 3) {
            canvas.swap(saved);
        }
    }
    return frames;
}

}  // namespace

std::vector<ImageFrame> decode_gif_frames(ByteView bytes, uint32_t& width, uint32_t& height, std::string* error,
                                          bool* stopped_at_limit) {
    bool cut = false;
    if (stopped_at_limit) *stopped_at_limit = false;
    try {
        std::vector<ImageFrame> frames = compose_gif_frames(bytes, width, height, cut);
        if (stopped_at_limit) *stopped_at_limit = cut && !frames.empty();
        return frames;
    } catch (...) {
        if (error) *error = caught_exception_text("gif frames: ");
        return {};
    }
}

}  // namespace tarnwick
