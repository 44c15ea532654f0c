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
    GifControl control;
    GifImage image;
};

// True when at least one frame was read; every problem just ends the walk.
// The walk stops once the list holds as many screens as the frame and pixel
// caps allow; `cut` tells whether another image followed then.
bool parse_gif_frames(ByteView b, uint32_t& sw, uint32_t& sh, std::vector<GifFrame>& frames, bool& cut) {
    const size_t n = b.size();
    GifScreen screen;
    size_t pos = 0;
    const GifStop header = read_gif_screen(b, screen, pos);
    if (header == GifStop::short_header || header == GifStop::bad_signature) return false;
    sw = screen.width;
    sh = screen.height;
    if (header != GifStop::none) return false;
    const uint64_t pixels = uint64_t(sw) * sh;
    const uint64_t cap = pixels == 0 ? frame_list_frame_limit
                                     : std::min<uint64_t>(frame_list_frame_limit, frame_list_pixel_limit / pixels);
    cut = false;
    GifControl control;
    for (;;) {
        if (frames.size() >= cap) {
            // Past the extensions (a trailing comment is no further image).
            GifControl unused;
            while (pos < n && b[pos] == '!' && skip_gif_extension(b, pos, unused) == GifStop::none) {
            }
            cut = pos < n && b[pos] == ',';
            break;
        }
        GifFrame f;
        if (next_gif_image(b, pos, screen.global, control, f.image) != GifStop::none) break;
        f.control = control;
        control = GifControl{};
        bool whole = false;
        if (read_gif_image_data(b, pos, f.image, whole) != GifStop::none) break;
        frames.push_back(std::move(f));
        if (!whole) break;
    }
    return !frames.empty();
}

std::vector<ImageFrame> compose_gif_frames(ByteView bytes, uint32_t& sw, uint32_t& sh, bool& cut) {
    std::vector<GifFrame> parsed;
    if (!parse_gif_frames(bytes, sw, sh, parsed, cut)) return {};
    if (parsed.size() < 2 || sw == 0 || sh == 0 || !frame_list_fits(parsed.size(), sw, sh)) return {};
    // A screen that all the frames' codes together could not fill a
    // quarter of is no animation: no frame is allocated for it.
    uint64_t fillable = 0;
    for (const GifFrame& f : parsed)
        fillable = saturating_add(fillable, gif_lzw_fill_bound(f.image.lzw.size(), f.image.root_size));
    if (!data_can_cover(fillable, sw, sh)) return {};
    const size_t count = size_t(sw) * sh;
    std::vector<uint32_t> canvas(count, 0), saved;
    std::vector<ImageFrame> frames;
    frames.reserve(parsed.size());
    for (const GifFrame& frame : parsed) {
        const GifImage& f = frame.image;
        const uint8_t disposal = frame.control.disposal;
        if (disposal == 3) saved = canvas;
        (void)draw_gif_image(gif_image_ref(f, frame.control), canvas.data(), sw, sh, GifTransparent::keep);
        ImageFrame& out = frames.emplace_back();
        out.rgba.resize(count * 4);
        std::memcpy(out.rgba.data(), canvas.data(), count * 4);
        out.delay_ms = frame_delay_ms(frame.control.delay_ms);
        if (disposal == 2) {
            const uint32_t x1 = uint32_t(std::min<uint64_t>(sw, uint64_t(f.left) + f.width));
            const uint32_t y1 = uint32_t(std::min<uint64_t>(sh, uint64_t(f.top) + f.height));
            for (uint32_t y = f.top; y < y1; ++y)
                for (uint32_t x = f.left; x < x1; ++x) canvas[size_t(y) * sw + x] = 0;
        } else if (disposal == 3) {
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
