// WebP pictures (.webp): the RIFF container with its "VP8 " (lossy, our own
// key-frame decoder), "VP8L" (lossless, the codec library's decoder), ALPH,
// VP8X, ANIM and ANMF chunks. Lossy chroma is upsampled with a fixed 9-3-3-1
// filter; alpha planes are raw or lossless with their line filters undone.
// A still is placed on its VP8X canvas; an animation shows its first frame,
// and decode_webp_frames composes every frame for playback.
#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/vp8.h"
#include "tarnwick/image/codecs/webp.h"
#include "tarnwick/image/limits.h"
#include "tarnwick/image/row_box_filter.h"
#include "vp8l_picture.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {

namespace {

using codecs::read_le24;
using codecs::read_le32;

// A chunk: its tag and a view of its payload inside the caller's bytes.
struct Chunk {
    const uint8_t* tag = nullptr;
    ByteView payload;
    bool is(const char* name) const { return std::memcmp(tag, name, 4) == 0; }
};

enum class Walk { done, ran_past };

// Visits the chunks in bytes[begin, end) until `visit` returns false, the
// chunks run out (fewer than 8 bytes left for a header; a missing pad byte
// after the last chunk is allowed) or a chunk passes `end` (ran_past).
template <typename Visit>
Walk walk_chunks(ByteView bytes, size_t begin, size_t end, Visit&& visit) {
    size_t p = begin;
    while (end - p >= 8) {
        const uint8_t* h = bytes.data() + p;
        const uint64_t size = read_le32(h + 4);
        if (size > end - p - 8) return Walk::ran_past;
        if (!visit(Chunk{h, bytes.subspan(p + 8, size_t(size))})) return Walk::done;
        const uint64_t next = p + 8 + size + (size & 1);
        if (next > end) break;
        p = size_t(next);
    }
    return Walk::done;
}

// The RIFF header: returns "" and the end of the data (RIFF size + 8, cut to
// the file) or the container's refusal.
std::string riff_data_end(ByteView bytes, size_t& end) {
    if (bytes.size() < 20) return "webp: file is too short to hold a RIFF header";
    if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WEBP", 4) != 0)
        return "webp: not a RIFF/WEBP file";
    end = size_t(std::min<uint64_t>(bytes.size(), uint64_t(read_le32(bytes.data() + 4)) + 8));
    if (end < 20) return "webp: the RIFF header declares no chunks";
    return {};
}

// The image of one frame (or of the whole still): its bitstream chunk and
// the ALPH chunk that goes with it.
struct FrameChunks {
    Chunk image;
    bool has_image = false;
    ByteView alpha;
    bool has_alpha = false;
};

// Keeps ALPH and the first "VP8 " or "VP8L" chunk of bytes[begin, end); a
// chunk that runs past the end just ends the walk.
void find_frame_chunks(ByteView bytes, size_t begin, size_t end, FrameChunks& f) {
    walk_chunks(bytes, begin, end, [&](const Chunk& c) {
        if (c.is("VP8 ") || c.is("VP8L")) {
            f.image = c;
            f.has_image = true;
            return false;
        }
        if (c.is("ALPH")) {
            f.alpha = c.payload;
            f.has_alpha = true;
        }
        return true;
    });
}

struct WebpChunks {
    FrameChunks frame;
    uint32_t x = 0, y = 0;
    uint32_t canvas_width = 0, canvas_height = 0;
    uint32_t background = 0;
    bool animated = false;
};

void read_vp8x(const Chunk& c, uint32_t& width, uint32_t& height, bool& animated) {
    if (c.payload.size() < 10) return;
    const uint8_t* p = c.payload.data();
    width = read_le24(p + 4) + 1;
    height = read_le24(p + 7) + 1;
    animated = (p[0] & 2) != 0;
}

std::string walk_still(ByteView bytes, WebpChunks& w) {
    size_t end = 0;
    std::string error = riff_data_end(bytes, end);
    if (!error.empty()) return error;
    Chunk frame;
    bool has_frame = false;
    const Walk walk = walk_chunks(bytes, 12, end, [&](const Chunk& c) {
        if (c.is("VP8 ") || c.is("VP8L")) {
            w.frame.image = c;
            w.frame.has_image = true;
            return false;
        }
        if (c.is("ANMF")) {
            frame = c;
            has_frame = true;
            return false;
        }
        if (c.is("ALPH")) {
            w.frame.alpha = c.payload;
            w.frame.has_alpha = true;
        } else if (c.is("ANIM")) {
            if (c.payload.size() >= 6) w.background = read_le32(c.payload.data());
        } else if (c.is("VP8X")) {
            read_vp8x(c, w.canvas_width, w.canvas_height, w.animated);
        }
        return true;
    });
    if (walk == Walk::ran_past) return "webp: a chunk runs past the end of the file";
    if (has_frame) {
        if (frame.payload.size() < 16) return "webp: truncated animation frame";
        w.x = 2 * read_le24(frame.payload.data());
        w.y = 2 * read_le24(frame.payload.data() + 3);
        const size_t begin = size_t(frame.payload.data() - bytes.data());
        find_frame_chunks(bytes, begin + 16, begin + frame.payload.size(), w.frame);
    }
    if (!w.frame.has_image) return "webp: the file carries no VP8 or VP8L image data";
    return {};
}

std::string read_bitstream_size(const Chunk& image, uint32_t& width, uint32_t& height) {
    if (image.is("VP8L")) {
        std::string error;
        vp8l_read_header(image.payload, width, height, error);
        return error;
    }
    return vp8_read_header(image.payload, width, height);
}

// Restores an alpha plane's line filter in place: 1 horizontal, 2 vertical,
// 3 gradient. The first row predicts from the left, the first column from
// above, pixel (0, 0) from 0.
void unfilter_alpha(uint8_t* a, uint32_t width, uint32_t height, int filter) {
    if (filter == 0) return;
    for (uint32_t x = 1; x < width; ++x) a[x] = uint8_t(a[x] + a[x - 1]);
    for (uint32_t y = 1; y < height; ++y) {
        uint8_t* row = a + size_t(y) * width;
        const uint8_t* up = row - width;
        row[0] = uint8_t(row[0] + up[0]);
        if (filter == 1) {
            for (uint32_t x = 1; x < width; ++x) row[x] = uint8_t(row[x] + row[x - 1]);
        } else if (filter == 2) {
            for (uint32_t x = 1; x < width; ++x) row[x] = uint8_t(row[x] + up[x]);
        } else {
            for (uint32_t x = 1; x < width; ++x) {
                const int g = int(row[x - 1]) + int(up[x]) - int(up[x - 1]);
                row[x] = uint8_t(row[x] + (g < 0 ? 0 : g > 255 ? 255 : g));
            }
        }
    }
}

std::string decode_alpha(ByteView alph, uint32_t width, uint32_t height, std::vector<uint8_t>& plane) {
    if (alph.empty()) return "webp: truncated alpha chunk";
    const int method = alph[0] & 3, filter = (alph[0] >> 2) & 3;
    const size_t n = size_t(width) * height;
    const ByteView data = alph.subspan(1);
    if (method == 0) {
        if (data.size() < n) return "webp: truncated raw alpha";
        plane.assign(data.begin(), data.begin() + ptrdiff_t(n));
    } else if (method == 1) {
        std::string error;
        if (!vp8l_decode_alpha(data, width, height, plane, error)) return error;
    } else {
        return "webp: unsupported alpha compression method";
    }
    unfilter_alpha(plane.data(), width, height, filter);
    return {};
}

inline uint8_t clip_rgb(int v) { return uint8_t(std::clamp(v >> 6, 0, 255)); }

// Y, U, V to RGB in 14-bit fixed point, as lossy WebP is meant to be shown.
inline void yuv_to_rgb(int y, int u, int v, uint8_t* rgb) {
    const int luma = (y * 19077) >> 8;
    rgb[0] = clip_rgb(luma + ((v * 26149) >> 8) - 14234);
    rgb[1] = clip_rgb(luma - ((v * 13320) >> 8) - ((u * 6419) >> 8) + 8708);
    rgb[2] = clip_rgb(luma + ((u * 33050) >> 8) - 17685);
}

// One output row of chroma: with t = 3 × near row + far row per chroma
// column, the 9-3-3-1 filter of pixel 2k is (3 t[k] + t[k - 1] + 8) >> 4 and
// of pixel 2k + 1 (3 t[k] + t[k + 1] + 8) >> 4, exactly; the far column is
// the sample itself at either edge. `t` has room for cw + 2 entries.
void upsample_row(const uint8_t* near_row, const uint8_t* far_row, uint32_t cw, uint32_t w, uint16_t* t,
                  uint8_t* out) {
    uint16_t* tc = t + 1;
    for (uint32_t c = 0; c < cw; ++c) tc[c] = uint16_t(3 * near_row[c] + far_row[c]);
    tc[-1] = tc[0];
    tc[cw] = tc[cw - 1];
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i eight = _mm_set1_epi16(8);
    for (; 2 * k + 16 <= w && k + 9 <= cw + 1; k += 8) {
        const __m128i mid = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tc + k));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tc + k - 1));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tc + k + 1));
        const __m128i three = _mm_add_epi16(_mm_add_epi16(mid, mid), _mm_add_epi16(mid, eight));
        const __m128i even = _mm_srli_epi16(_mm_add_epi16(three, left), 4);
        const __m128i odd = _mm_srli_epi16(_mm_add_epi16(three, right), 4);
        const __m128i lo = _mm_unpacklo_epi16(even, odd), hi = _mm_unpackhi_epi16(even, odd);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; 2 * k < w; ++k) {
        const uint16_t* at = tc + k;
        out[2 * k] = uint8_t((3 * at[0] + at[-1] + 8) >> 4);
        if (2 * k + 1 < w) out[2 * k + 1] = uint8_t((3 * at[0] + at[1] + 8) >> 4);
    }
}

// A row of Y, U and V samples (U and V already at full width) to RGBA.
void convert_row(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t w, uint8_t* dst) {
    uint32_t x = 0;
#if defined(__SSE2__)
    // (s × k) >> 8 as the high half of (s << 8) × k; the sums in unsigned
    // saturating 16-bit arithmetic clamp below 0 exactly as the scalar form,
    // and the final pack clamps above 255.
    const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi8(char(255));
    auto widen = [&](const uint8_t* p) {
        return _mm_unpacklo_epi8(zero, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    };
    for (; x + 8 <= w; x += 8) {
        const __m128i ys = _mm_mulhi_epu16(widen(y + x), _mm_set1_epi16(19077));
        const __m128i us = widen(u + x), vs = widen(v + x);
        const __m128i r = _mm_subs_epu16(_mm_adds_epu16(ys, _mm_mulhi_epu16(vs, _mm_set1_epi16(26149))),
                                         _mm_set1_epi16(14234));
        const __m128i g = _mm_subs_epu16(
            _mm_adds_epu16(ys, _mm_set1_epi16(8708)),
            _mm_add_epi16(_mm_mulhi_epu16(vs, _mm_set1_epi16(13320)), _mm_mulhi_epu16(us, _mm_set1_epi16(6419))));
        const __m128i b = _mm_subs_epu16(_mm_adds_epu16(ys, _mm_mulhi_epu16(us, _mm_set1_epi16(short(33050)))),
                                         _mm_set1_epi16(17685));
        const __m128i r8 = _mm_packus_epi16(_mm_srli_epi16(r, 6), zero);
        const __m128i g8 = _mm_packus_epi16(_mm_srli_epi16(g, 6), zero);
        const __m128i b8 = _mm_packus_epi16(_mm_srli_epi16(b, 6), zero);
        const __m128i rg = _mm_unpacklo_epi8(r8, g8), ba = _mm_unpacklo_epi8(b8, opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_unpacklo_epi16(rg, ba));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x + 16), _mm_unpackhi_epi16(rg, ba));
    }
#endif
    for (; x < w; ++x) {
        yuv_to_rgb(y[x], u[x], v[x], dst + 4 * x);
        dst[4 * x + 3] = 255;
    }
}

// The rows of one image chunk, top to bottom, as 8-bit RGBA (R in byte 0)
// to `row(y, pixels)`, after `size(width, height)`: lossless ARGB as its
// transforms finish each row, or lossy YUV upsampled a row at a time as the
// VP8 decoder hands its rows out, with its alpha plane (held whole). A
// lossless frame tells `done` how far into `bytes` (which holds the frame's
// chunks) it has read.
template <class Size, class Row>
std::string frame_rows(const FrameChunks& f, Size&& size, Row&& row, ByteView bytes = {},
                       const BytesDone& done = {}) {
    std::vector<uint8_t> rgba;
    if (f.image.is("VP8L")) {
        uint32_t width = 0, height = 0;
        std::string error;
        if (!vp8l_read_header(f.image.payload, width, height, error)) return error;
        bool started = false;
        auto take = [&](uint32_t y, const uint32_t* argb) {
            if (!started) {
                size(width, height);
                rgba.resize(size_t(width) * 4);
                started = true;
            }
            uint8_t* dst = rgba.data();
            for (uint32_t x = 0; x < width; ++x, dst += 4) {
                dst[0] = uint8_t(argb[x] >> 16);
                dst[1] = uint8_t(argb[x] >> 8);
                dst[2] = uint8_t(argb[x]);
                dst[3] = uint8_t(argb[x] >> 24);
            }
            row(y, rgba.data());
        };
        const uint64_t payload_at = done.call ? uint64_t(f.image.payload.data() - bytes.data()) : 0;
        if (!vp8l_decode_rows(f.image.payload, take, error, done, payload_at)) return error;
        return {};
    }
    std::vector<uint8_t> plane;
    std::vector<uint16_t> t;
    std::vector<uint8_t> u, v;
    uint32_t w = 0, cw = 0;
    return vp8_decode_rows(
        f.image.payload,
        [&](uint32_t width, uint32_t height) {
            if (f.has_alpha) {
                std::string error = decode_alpha(f.alpha, width, height, plane);
                if (!error.empty()) return error;
            }
            w = width, cw = (width + 1) / 2;
            size(width, height);
            rgba.resize(size_t(w) * 4);
            t.resize(cw + 2);
            u.resize(w), v.resize(w);
            return std::string();
        },
        [&](const Vp8Row& r) {
            upsample_row(r.u_near, r.u_far, cw, w, t.data(), u.data());
            upsample_row(r.v_near, r.v_far, cw, w, t.data(), v.data());
            convert_row(r.luma, u.data(), v.data(), w, rgba.data());
            if (!plane.empty())
                for (uint32_t x = 0; x < w; ++x) rgba[size_t(x) * 4 + 3] = plane[size_t(r.y) * w + x];
            row(r.y, rgba.data());
        });
}

// One image chunk's pixels whole.
std::string decode_frame_pixels(const FrameChunks& f, RgbaRaster& out) {
    return frame_rows(
        f,
        [&](uint32_t w, uint32_t h) {
            out.width = w;
            out.height = h;
            out.rgba.resize(size_t(w) * h * 4);
        },
        [&](uint32_t y, const uint8_t* rgba) {
            std::memcpy(out.rgba.data() + size_t(y) * out.width * 4, rgba, size_t(out.width) * 4);
        });
}

Image raster_to_image(const RgbaRaster& r) {
    const auto& table = gamma22_table();
    Image image;
    image.width = r.width;
    image.height = r.height;
    image.transfer = 1;
    image.pixels.resize(size_t(r.width) * r.height * 4);
    float* out = image.pixels.data();
    for (size_t i = 0; i < r.rgba.size(); i += 4, out += 4) {
        out[0] = table[r.rgba[i]];
        out[1] = table[r.rgba[i + 1]];
        out[2] = table[r.rgba[i + 2]];
        out[3] = float(r.rgba[i + 3]) / 255.0f;
    }
    return image;
}

class WebpDecoder final : public ImageDecoder {
public:
    std::string_view name() const override { return "webp"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view kExt[] = {".webp"};
        return kExt;
    }

protected:
    bool sniff_head(ByteView head) const override {
        return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
               std::memcmp(head.data() + 8, "WEBP", 4) == 0;
    }

    Result<Image> decode_image(ByteView bytes, const DecodeOptions&) const override {
        RgbaRaster raster;
        const std::string error = decode_webp_rgba(bytes, raster);
        if (!error.empty()) return make_image_error(error);
        TW_DEBUG("webp: decoded {}x{}", raster.width, raster.height);
        return make_image_value(raster_to_image(raster));
    }

    Result<Image> decode_image_scaled(ByteView bytes, uint32_t width, uint32_t height,
                                      const DecodeOptions& options) const override {
        auto cancelled = [&] { return options.cancel && options.cancel(options.user); };
        if (cancelled()) return make_image_error("decode_scaled: cancelled");
        if (width == 0 || height == 0) return make_image_error("decode_scaled: target size must be non-zero");
        // A still that needs no canvas goes into the box filter a row at a
        // time; one placed on a larger canvas is composed whole first.
        WebpChunks chunks;
        std::string error = walk_still(bytes, chunks);
        if (!error.empty()) return make_image_error(error);
        uint32_t iw = 0, ih = 0;
        error = read_bitstream_size(chunks.frame.image, iw, ih);
        if (!error.empty()) return make_image_error(error);
        const bool canvas = chunks.canvas_width != 0 && chunks.canvas_height != 0 &&
                            (iw != chunks.canvas_width || ih != chunks.canvas_height || chunks.x != 0 || chunks.y != 0);
        uint32_t out_w = 0, out_h = 0;
        if (!canvas && uint64_t(iw) * ih <= picture_pixel_limit && box_fit_sides(iw, ih, width, height, out_w, out_h)) {
            std::optional<RowBoxFilter> filter;
            const auto& table = gamma22_table();
            // A lossy frame without an alpha plane has every alpha at 255.
            const bool opaque = chunks.frame.image.is("VP8 ") && !chunks.frame.has_alpha;
            bool stopped = false;
            error = frame_rows(
                chunks.frame,
                [&](uint32_t w, uint32_t h) {
                    // The bitstream's own sides; a frame whose pixels disagree
                    // with its header is filtered at the sides it decoded to.
                    if (w != iw || h != ih) box_fit_sides(w, h, width, height, out_w, out_h);
                    filter.emplace(w, h, out_w, out_h);
                },
                [&](uint32_t y, const uint8_t* rgba) {
                    if (stopped || (y % 64 == 0 && cancelled())) {
                        stopped = true;
                        return;
                    }
                    filter->add_row_rgba8(y, reinterpret_cast<const uint32_t*>(rgba), table, opaque);
                },
                bytes, options.bytes_done);
            if (!error.empty()) return make_image_error(error);
            if (stopped) return make_image_error("decode_scaled: cancelled");
            Image image = filter->finish();
            image.transfer = 1;
            TW_DEBUG("webp: scaled-decoded {}x{} -> {}x{}", iw, ih, out_w, out_h);
            return make_image_value(std::move(image));
        }
        RgbaRaster r;
        error = decode_webp_rgba(bytes, r);
        if (!error.empty()) return make_image_error(error);
        Image full = raster_to_image(r);
        r = RgbaRaster{};
        if (cancelled()) return make_image_error("decode_scaled: cancelled");
        return make_image_value(downscale_to_fit(full, width, height));
    }

    Result<ImageInfo> probe_header(ByteView bytes) const override {
        WebpChunks w;
        std::string error = walk_still(bytes, w);
        if (!error.empty()) return make_probe_error(error);
        uint32_t width = 0, height = 0;
        error = read_bitstream_size(w.frame.image, width, height);
        if (!error.empty()) return make_probe_error(error);
        ImageInfo info;
        info.width = w.canvas_width ? w.canvas_width : width;
        info.height = w.canvas_width ? w.canvas_height : height;
        info.channels = w.frame.image.is("VP8L") || w.frame.has_alpha ? 4 : 3;
        if (info.width == 0 || info.height == 0) return make_probe_error("webp: implausible dimensions");
        return info;
    }
};

// Draws `frame` at (x, y) on the canvas, clipped: a plain copy when
// `replace`, else blended over what is there.
void draw_frame(const RgbaRaster& frame, uint32_t x, uint32_t y, bool replace, uint8_t* canvas, uint32_t cw,
                uint32_t ch) {
    if (x >= cw || y >= ch) return;
    const uint32_t rows = std::min(frame.height, ch - y), cols = std::min(frame.width, cw - x);
    for (uint32_t i = 0; i < rows; ++i) {
        const uint8_t* src = frame.rgba.data() + size_t(i) * frame.width * 4;
        uint8_t* dst = canvas + (size_t(y + i) * cw + x) * 4;
        if (replace) {
            std::memcpy(dst, src, size_t(cols) * 4);
            continue;
        }
        for (uint32_t j = 0; j < cols; ++j, src += 4, dst += 4) {
            const uint32_t a = src[3];
            if (a == 255) {
                std::memcpy(dst, src, 4);
            } else if (a != 0) {
                const uint32_t b = dst[3] * (255 - a) / 255;
                const uint32_t total = a + b;
                for (int c = 0; c < 3; ++c) dst[c] = uint8_t((src[c] * a + dst[c] * b) / total);
                dst[3] = uint8_t(total);
            }
        }
    }
}

void clear_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* canvas, uint32_t cw, uint32_t ch) {
    if (x >= cw || y >= ch) return;
    const uint32_t rows = std::min(h, ch - y), cols = std::min(w, cw - x);
    for (uint32_t i = 0; i < rows; ++i) std::memset(canvas + (size_t(y + i) * cw + x) * 4, 0, size_t(cols) * 4);
}

std::vector<ImageFrame> compose_frames(ByteView bytes, uint32_t& canvas_width, uint32_t& canvas_height,
                                       bool& stopped) {
    std::vector<ImageFrame> frames;
    size_t end = 0;
    if (!riff_data_end(bytes, end).empty()) return frames;
    canvas_width = canvas_height = 0;
    bool animated = false;
    std::vector<ByteView> listed;
    walk_chunks(bytes, 12, end, [&](const Chunk& c) {
        if (c.is("VP8X")) {
            read_vp8x(c, canvas_width, canvas_height, animated);
        } else if (c.is("ANMF") && c.payload.size() >= 16) {
            // Frames past the cap are not played.
            if (listed.size() == frame_list_frame_limit) {
                stopped = true;
                return false;
            }
            listed.push_back(c.payload);
        }
        return true;
    });
    if (!animated || listed.size() < 2 || canvas_width == 0 || canvas_height == 0) return frames;
    // The frames that fit the list's pixel cap play; the rest are left out.
    const uint64_t room = frame_list_room(canvas_width, canvas_height);
    if (listed.size() > room) {
        listed.resize(size_t(room));
        stopped = true;
    }
    if (listed.size() < 2) return frames;

    const size_t canvas_bytes = size_t(canvas_width) * canvas_height * 4;
    std::vector<uint8_t> canvas(canvas_bytes, 0);
    frames.reserve(listed.size());
    for (size_t k = 0; k < listed.size(); ++k) {
        const ByteView p = listed[k];
        const uint32_t x = 2 * read_le24(p.data()), y = 2 * read_le24(p.data() + 3);
        const uint32_t duration = read_le24(p.data() + 12);
        const uint8_t flags = p[15];
        FrameChunks f;
        const size_t begin = size_t(p.data() - bytes.data());
        find_frame_chunks(bytes, begin + 16, begin + p.size(), f);
        std::string error;
        RgbaRaster frame;
        if (f.has_image) {
            // Checked before any pixel buffer is made: a frame's own size is
            // bounded only by its bitstream.
            uint32_t w = 0, h = 0;
            error = read_bitstream_size(f.image, w, h);
            if (error.empty() && (w > canvas_width || h > canvas_height))
                error = "webp: the frame is larger than the canvas";
            if (error.empty()) error = decode_frame_pixels(f, frame);
        }
        if (!f.has_image || !error.empty()) {
            TW_WARN("webp: frame {} of {} not decoded: {}", k + 1, listed.size(), error);
            break;
        }
        draw_frame(frame, x, y, (flags & 2) != 0, canvas.data(), canvas_width, canvas_height);
        ImageFrame out;
        out.rgba = canvas;
        out.delay_ms = frame_delay_ms(duration);
        frames.push_back(std::move(out));
        if (flags & 1) clear_rect(x, y, frame.width, frame.height, canvas.data(), canvas_width, canvas_height);
    }
    if (frames.size() < 2) frames.clear();
    return frames;
}

}  // namespace

std::string decode_webp_rgba(ByteView bytes, RgbaRaster& out) {
    WebpChunks w;
    std::string error = walk_still(bytes, w);
    if (!error.empty()) return error;
    uint32_t width = 0, height = 0;
    error = read_bitstream_size(w.frame.image, width, height);
    if (!error.empty()) return error;
    if (uint64_t(width) * height > picture_pixel_limit ||
        uint64_t(w.canvas_width) * w.canvas_height > picture_pixel_limit)
        return "image too large";
    // Checked before any pixel is decoded: a frame's own size is bounded only
    // by its bitstream, and it must fit the canvas it is drawn on.
    if (w.canvas_width != 0 && w.canvas_height != 0 && (width > w.canvas_width || height > w.canvas_height))
        return "webp: the frame is larger than the canvas";
    RgbaRaster image;
    error = decode_frame_pixels(w.frame, image);
    if (!error.empty()) return error;
    const bool place = w.canvas_width != 0 && w.canvas_height != 0 &&
                       (image.width != w.canvas_width || image.height != w.canvas_height || w.x != 0 || w.y != 0) &&
                       w.x < w.canvas_width && w.y < w.canvas_height;
    if (!place) {
        out = std::move(image);
        return {};
    }
    RgbaRaster canvas;
    canvas.width = w.canvas_width;
    canvas.height = w.canvas_height;
    canvas.rgba.resize(size_t(canvas.width) * canvas.height * 4);
    const uint8_t bg[4] = {uint8_t(w.background >> 16), uint8_t(w.background >> 8), uint8_t(w.background),
                           uint8_t(w.background >> 24)};
    for (size_t i = 0; i < canvas.rgba.size(); i += 4) std::memcpy(&canvas.rgba[i], bg, 4);
    draw_frame(image, w.x, w.y, true, canvas.rgba.data(), canvas.width, canvas.height);
    out = std::move(canvas);
    return {};
}

std::vector<ImageFrame> decode_webp_frames(ByteView bytes, uint32_t& canvas_width, uint32_t& canvas_height,
                                           bool* stopped_at_limit) {
    bool stopped = false;
    if (stopped_at_limit) *stopped_at_limit = false;
    try {
        std::vector<ImageFrame> frames = compose_frames(bytes, canvas_width, canvas_height, stopped);
        if (stopped_at_limit) *stopped_at_limit = stopped;
        return frames;
    } catch (const std::exception& e) {
        TW_WARN("webp: frames not decoded: {}", e.what());
    } catch (...) {
        TW_WARN("webp: frames not decoded: unknown error");
    }
    return {};
}

std::unique_ptr<ImageDecoder> make_webp_decoder() { return std::make_unique<WebpDecoder>(); }

}  // namespace tarnwick
