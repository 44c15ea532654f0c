// Animated GIF89a for recordings, in two passes: while recording every frame
// is counted into a fixed-size colour histogram (sample) and kept elsewhere;
// at the end one palette of at most 255 colours is fitted to the whole
// movie (fit_palette), each frame is quantised (an ordered dither only when
// the fitted colours lie far apart), cut to the rectangle that changed and
// LZW-compressed (add_frame), and the file put together (finish). Index 255
// is transparent: unchanged pixels of opaque movies and pixels of alpha
// below 128 otherwise. Frames are B,G,R,A bytes, rows top first, packed;
// the fourth byte is read by the alpha mode (PngAlphaMode).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tarnwick {

// The frame delay in hundredths of a second: 65535 for fps 0, else fps
// rounded, at least 2 (many readers play a delay of 0 or 1 slowly).
uint16_t gif_delay_centiseconds(uint32_t fps);
// The rate a GIF of that fps plays at: 100 / gif_delay_centiseconds.
float gif_playback_fps(uint32_t fps);

// The LZW image data of one image of 8-bit indices: clear code first,
// codes of 9 to 12 bits packed least significant bit first, a clear after
// code 4095 is given out, the end code, in sub-blocks of at most 255 bytes
// (without the closing 0 block).
void gif_lzw_encode(std::span<const uint8_t> indices, std::vector<uint8_t>& out);

struct GifColour {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const GifColour&) const = default;
};

class GifEncoder {
public:
    // A width or height of 0, or above GIF's 65535, makes an encoder that
    // refuses everything.
    GifEncoder(uint32_t width, uint32_t height, uint32_t fps, int32_t alpha_mode);
    ~GifEncoder();
    GifEncoder(const GifEncoder&) = delete;
    GifEncoder& operator=(const GifEncoder&) = delete;

    // Counts one frame into the histogram; a short span, a failed encoder
    // or one already fitted count nothing.
    void sample(std::span<const uint8_t> frame);
    // Fits the palette, the fill colour, the spread and the dither choice.
    void fit_palette();
    // Encodes the next frame. False, and the encoder failed for good, before
    // fit_palette, for a short span, or after an earlier failure.
    bool add_frame(std::span<const uint8_t> frame);
    // The whole file; empty after a failure or with no frame encoded.
    std::vector<uint8_t> finish();

    bool dither() const { return dither_; }
    // The 95th percentile of each palette colour's distance to its nearest
    // neighbour; 0 for one colour or before fitting.
    float codes_apart() const { return codes_apart_; }
    const std::vector<GifColour>& palette() const { return palette_; }
    GifColour fill_colour() const { return fill_; }
    uint32_t frame_count() const { return frame_count_; }

private:
    struct Histogram;
    uint8_t nearest_index(uint8_t r, uint8_t g, uint8_t b);
    void quantise_frame(const uint8_t* frame, std::vector<uint8_t>& indices);

    uint32_t width_ = 0, height_ = 0, fps_ = 0;
    int32_t alpha_mode_ = 0;
    uint32_t frame_count_ = 0;
    bool failed_ = false, palette_ready_ = false, dither_ = false;
    float codes_apart_ = 0.0f;
    std::unique_ptr<Histogram> histogram_;
    std::vector<GifColour> palette_;
    GifColour fill_{};
    std::vector<uint8_t> cache_;       // palette index per 24-bit colour
    std::vector<uint64_t> cache_bits_;  // which cache entries are filled
    std::vector<uint8_t> frame_bytes_;
    std::vector<uint8_t> previous_, indices_, block_;
};

}  // namespace tarnwick
