/*
 * Turns float images into 8-bit pixels for display and holds the curves, inverses and byte scaling
 * that go with it. render_view maps output columns to image columns once, fills a RenderContext
 * and splits the rows into bands for the thread pool; each band shades its pixels through
 * exposure, channel choice, tone curve and gamma, in that order. Encoding to bytes goes through
 * threshold tables kept per thread, with encode_display_byte as both their source and the
 * fallback. untonemap walks the same steps backwards. The sRGB functions serve the separate shrink
 * of 8-bit pictures.
 */
#include "tarnwick/image/image_view.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>

#include "tarnwick/base/sys.h"
#include "tarnwick/base/thread_pool.h"

namespace tarnwick {

namespace {

// NaN-safe clamp to 0..1: NaN gives 0.
inline float clamp01(float v) {
    // Written as a negated `>` because each comparison with NaN is false; `v <= 0` would let NaN
    // through.
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// Nearest of 0..255 for v already in 0..1, halves away from zero.
inline uint8_t to_code(float v) { return uint8_t(std::lround(double(v) * 255.0)); }

// 256 thresholds: the code of v is the last i with threshold[i] <= v.
struct EncodeTable {
    bool built = false;
    // Stays false when build gives up early; callers must then encode directly, as `threshold` may
    // be half filled.
    bool usable = false;
    float gamma = 0;
    float threshold[256];

    void build(float g) {
        built = true;
        gamma = g;
        usable = false;
        // The search below only reproduces the direct encoding for a
        // monotonic curve, which needs a finite, positive gamma.
        if (!std::isfinite(g) || !(g > 0)) return;
        // Below each reachable threshold, so the order check at i = 1 passes; code() never reads
        // this entry.
        threshold[0] = -1.0f;
        // The bit patterns of non-negative floats sort like their values, so halving between these
        // two integers can land on each float from 0 to 1 and ends within 30 steps.
        const uint32_t zero = std::bit_cast<uint32_t>(0.0f);
        const uint32_t one = std::bit_cast<uint32_t>(1.0f);
        for (int i = 1; i < 256; ++i) {
            uint32_t lo = zero, hi = one;
            // Sets up what the search keeps true: `lo` encodes below i and `hi` at i or above. A
            // curve that does not span the codes leaves the table unusable.
            if (encode_display_byte(0.0f, g) >= i || encode_display_byte(1.0f, g) < i) return;
            while (hi - lo > 1) {
                uint32_t mid = lo + (hi - lo) / 2;
                if (encode_display_byte(std::bit_cast<float>(mid), g) >= i) hi = mid;
                else lo = mid;
            }
            // `lo` and `hi` are now neighbouring floats, so `hi` is the smallest one that encodes
            // to i or more.
            threshold[i] = std::bit_cast<float>(hi);
            if (threshold[i] < threshold[i - 1]) return;
        }
        usable = true;
    }

    // Eight halving steps, correct only when `usable` is set. For a value of code 200 the index
    // goes 128, 192, then refuses 224 and 208, takes 200 and refuses 204, 202 and 201. NaN fails
    // each comparison and gives 0, as the direct encoding does; values above 1 give 255.
    uint8_t code(float v) const {
        int index = 0;
        for (int step = 128; step >= 1; step >>= 1)
            if (threshold[index + step] <= v) index += step;
        return uint8_t(index);
    }
};

struct EncodeTables {
    EncodeTable colour;
    EncodeTable alpha;
};

// The calling thread's tables for gamma, rebuilt only when gamma changes
// (a NaN gamma never equals the stored one, so it always rebuilds).
const EncodeTables& tables_for(float gamma) {
    // One set per thread needs no lock. The reference is good until the same thread asks for
    // another gamma, which rebuilds the colour table in place.
    thread_local EncodeTables tables;
    if (!tables.colour.built || !(tables.colour.gamma == gamma)) tables.colour.build(gamma);
    if (!tables.alpha.built) tables.alpha.build(1.0f);
    return tables;
}

// Built once per render_view call and shared by the bands, which read it and write just their own
// rows of `out`. Its pointers are borrowed from that call and must not outlive it.
struct RenderContext {
    const Image* image;
    const ExposureState* state;
    const EncodeTables* tables;
    const int32_t* columns;  // image column per output column, -1 outside
    uint32_t span_begin, span_end;
    float multiplier;
    float zoom;
    float view_y;
    uint32_t width;
    uint32_t background;
    uint8_t* out;
    bool image_valid;
};

inline uint8_t encode_colour(const EncodeTables& t, float v, float gamma) {
    return t.colour.usable ? t.colour.code(v) : encode_display_byte(v, gamma);
}

inline void shade(const RenderContext& c, const float* px, uint8_t* dst) {
    float rgb[3];
    for (int k = 0; k < 3; ++k) {
        float v = px[k] * c.multiplier;
        // NaN and negatives become 0. The upper bound keeps infinity out of the curves, where x /
        // (x + 1) would be NaN and end up black; 1e9 comes out as 1, and its square still fits a
        // float.
        if (!(v > 0.0f)) v = 0.0f;
        else if (v > 1e9f) v = 1e9f;
        rgb[k] = v;
    }
    // Alpha takes no exposure, so changing the brightness leaves coverage alone.
    const float a = clamp01(px[3]);
    switch (c.state->channel_view) {
    case 1: rgb[1] = rgb[2] = rgb[0]; break;
    case 2: rgb[0] = rgb[2] = rgb[1]; break;
    case 3: rgb[0] = rgb[1] = rgb[2]; break;
    case 4: rgb[0] = rgb[1] = rgb[2] = a; break;
    // The weights add up to 1, so a grey pixel keeps its value in this view.
    case 5: rgb[0] = rgb[1] = rgb[2] = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2]; break;
    default: break;
    }
    const float gamma = c.state->gamma;
    const int32_t op = c.state->tonemap_op;
    // Bytes go out as blue, green, red, alpha. Alpha is encoded with gamma 1 and without the tone
    // curve.
    dst[0] = encode_colour(*c.tables, tonemap(op, rgb[2]), gamma);
    dst[1] = encode_colour(*c.tables, tonemap(op, rgb[1]), gamma);
    dst[2] = encode_colour(*c.tables, tonemap(op, rgb[0]), gamma);
    dst[3] = c.tables->alpha.usable ? c.tables->alpha.code(a) : encode_display_byte(a, 1.0f);
}

void fill_background(uint8_t* row, uint32_t from, uint32_t to, uint32_t background) {
    uint8_t bytes[4];
    // The lowest byte lands where shade puts blue: 0xFF102030 gives blue 0x30, green 0x20, red
    // 0x10 and alpha 0xFF.
    std::memcpy(bytes, &background, 4);  // little-endian: lowest byte first
    for (uint32_t x = from; x < to; ++x) std::memcpy(row + size_t(x) * 4, bytes, 4);
}

void render_rows(const RenderContext& c, uint32_t row_begin, uint32_t row_end) {
    const size_t stride = size_t(c.width) * 4;
    // Starting at -1 makes each band draw its first picture row itself; copying from the row above
    // would read another band's memory, which may not be finished.
    int64_t previous_source = -1;
    for (uint32_t r = row_begin; r < row_end; ++r) {
        uint8_t* row = c.out + size_t(r) * stride;
        // Samples at the centre of the output row: at zoom 2 from the top, rows 0 and 1 map to
        // 0.25 and 0.75, both image row 0, and row 2 to 1.25. The negated tests below send NaN to
        // the background.
        const float v = (float(r) + 0.5f) / c.zoom + c.view_y;
        if (!c.image_valid || !(v >= 0.0f) || !(v < float(c.image->height))) {
            fill_background(row, 0, c.width, c.background);
            // The row just written is background, so the next row must not copy it as picture.
            previous_source = -1;
            continue;
        }
        const int64_t source = int64_t(v);
        if (source == previous_source) {
            // The row above was drawn from the same image row in this same band, so its bytes,
            // margins included, can be reused.
            std::memcpy(row, row - stride, stride);
            continue;
        }
        previous_source = source;
        fill_background(row, 0, c.span_begin, c.background);
        fill_background(row, c.span_end, c.width, c.background);
        const float* src = c.image->pixels.data() + size_t(source) * c.image->width * 4;
        // No column inside the span is -1, so the first pixel is shaded and the copy from `dst -
        // 4` has a finished pixel to its left.
        int32_t last_column = -1;
        for (uint32_t x = c.span_begin; x < c.span_end; ++x) {
            const int32_t column = c.columns[x];
            uint8_t* dst = row + size_t(x) * 4;
            if (column == last_column) {
                std::memcpy(dst, dst - 4, 4);
                continue;
            }
            last_column = column;
            shade(c, src + size_t(column) * 4, dst);
        }
    }
}

// One row range handed to the pool, and the count the caller waits on.
// Rows of the picture in `count` bands, each band one pool task.
struct RenderBands {
    const RenderContext* context;
    uint32_t height, count;
    std::atomic<bool> failed{false};
};

void run_render_band(void* p, uint32_t k) {
    RenderBands& bands = *static_cast<RenderBands*>(p);
    // The end of one band is the start of the next, so no row is missed or drawn twice: 100 rows
    // in 3 bands split at 0, 33, 66 and 100. The product is taken in 64 bits to avoid overflow.
    auto row = [&](uint32_t band) { return uint32_t(uint64_t(bands.height) * band / bands.count); };
    try {
        render_rows(*bands.context, row(k), row(k + 1));
    } catch (...) {
        // The exception stops here and is passed on as a flag, which render_view reads after the
        // bands are done.
        bands.failed = true;
    }
}

// The subtracted constant is 0.004 / 0.06, the value of the fraction at x = 0, so black stays
// black. At x = 11.2 the curve gives about 0.7251, the divisor tonemap uses, so 11.2 and brighter
// reach 1.
float filmic_curve(float x) {
    return (x * (0.15f * x + 0.05f) + 0.004f) / (x * (0.15f * x + 0.5f) + 0.06f) - 0.06666666f;
}

}  // namespace

// Expects x of zero or more, as shade supplies; case 1 then stays below or at 1 without a clamp.
// An unknown op behaves like 0, a plain clamp.
float tonemap(int32_t op, float x) {
    switch (op) {
    case 1: return x / (x + 1.0f);
    case 2: return clamp01(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f));
    case 3: return clamp01(filmic_curve(x) / 0.72512937f);
    default: return clamp01(x);
    }
}

// A gamma of 1 skips the power. The NaN test catches what an odd gamma makes of it, since rounding
// NaN to an integer has no defined value. With gamma 2.2, 0.5 becomes about 0.73 and byte 186.
uint8_t encode_display_byte(float v, float gamma) {
    if (gamma != 1.0f) {
        v = clamp01(v);
        v = std::pow(v, 1.0f / gamma);
    }
    if (std::isnan(v)) return 0;
    return to_code(clamp01(v));
}

// Halves d = x / (1 + x), which squeezes the whole brightness range into 0..1, so one search
// serves the curves without inverting each. The upper end is 1 - 1/4096, so results stop near
// 4095. For op 1 and t = 0.5, d settles at 0.5 and x at 1. Where a curve clamps, t = 1 gives about
// the smallest x that reaches it.
float inverse_tonemap(int32_t op, float t) {
    t = clamp01(t);
    float lo = 0.0f, hi = 0.999755859375f;
    for (int i = 0; i < 24; ++i) {
        const float d = (lo + hi) / 2;
        const float y = tonemap(op, d / (1 - d));
        if (t > y) lo = d;
        else hi = d;
    }
    const float d = (lo + hi) / 2;
    return d / (1 - d);
}

// Undoes the display steps last to first: gamma, curve, exposure. With op 0, gamma 1 and ev 1, a
// value of 0.5 gives 0.5 / 2 = 0.25.
float untonemap(int32_t op, float ev, float gamma, float value) {
    float v = clamp01(value);
    if (gamma != 1.0f) v = std::pow(v, gamma);
    return inverse_tonemap(op, v) / std::exp2(ev);
}

// An unknown op moves on to 1, as 0 does, because tonemap draws both alike.
int32_t next_tonemap_op(int32_t op) {
    switch (op) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return 0;
    default: return 1;
    }
}

int32_t toggle_channel_view(int32_t current, int32_t wanted) { return current == wanted ? 0 : wanted; }

// A band gets at least 65,536 pixels and 16 rows on average, and there are no more bands than
// hardware threads. 1920×1080 allows min(31, 67) = 31, so 8 threads give 8 bands. The result is at
// least 1, which run_render_band divides by.
uint32_t render_task_count(uint32_t width, uint32_t height) {
    if (height == 0) return 1;
    uint64_t n = std::min<uint64_t>(uint64_t(width) * height / 65'536, height / 16);
    n = std::min<uint64_t>(n, std::max(1u, sys_hardware_threads()));
    return n == 0 ? 1 : uint32_t(n);
}

std::vector<uint8_t> render_view(const Image& image, const ExposureState& state, const View2D& view,
                                 uint32_t width, uint32_t height, uint32_t background) {
    // An empty vector stands for failure as well as for a zero-sized view. An invalid image is no
    // failure: it yields a picture full of background.
    try {
        std::vector<uint8_t> out(size_t(width) * height * 4, 0);
        if (out.empty()) return out;
        const float zoom = view.zoom >= 1e-6f ? view.zoom : 1e-6f;  // NaN too
        const bool valid = image.valid();
        std::vector<int32_t> columns(width, -1);
        uint32_t span_begin = 0, span_end = 0;
        bool any = false;
        if (valid) {
            // u grows with c, so the columns that hit the image form one unbroken span, and
            // render_rows can treat the rest as margins.
            for (uint32_t c = 0; c < width; ++c) {
                const float u = (float(c) + 0.5f) / zoom + view.x;
                if (!(u >= 0.0f) || !(u < float(image.width))) continue;
                columns[c] = int32_t(u);
                if (!any) span_begin = c;
                any = true;
                span_end = c + 1;
            }
        }
        RenderContext ctx{};
        ctx.image = &image;
        ctx.state = &state;
        // Fetched on the calling thread, whose tables the pool threads then read through the
        // context.
        ctx.tables = &tables_for(state.gamma);
        ctx.columns = columns.data();
        ctx.span_begin = span_begin;
        ctx.span_end = span_end;
        ctx.multiplier = std::exp2(state.ev);
        ctx.zoom = zoom;
        ctx.view_y = view.y;
        ctx.width = width;
        ctx.background = background;
        ctx.out = out.data();
        ctx.image_valid = valid;

        RenderBands bands{&ctx, height, render_task_count(width, height)};
        // Has to return after the last band has finished: `ctx`, `bands`, `columns` and `out` are
        // locals the bands still use.
        run_pool_tasks(bands.count, &run_render_band, &bands);
        if (bands.failed) return {};
        return out;
    } catch (...) {
        return {};
    }
}

ExposureState thumbnail_exposure(std::string_view decoder_name) {
    ExposureState state = kThumbnailExposure;
    if (decoder_name == "tiled") state.tonemap_op = 0;
    return state;
}

std::vector<uint8_t> render_full_view(const Image& image, const ExposureState& state) {
    if (!image.valid()) return {};
    return render_view(image, state, View2D{0, 0, 1}, image.width, image.height, 0);
}

float srgb_byte_to_linear(uint8_t b) {
    const float x = float(b) / 255.0f;
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

// The low end is a straight line, the rest a power curve, mirroring srgb_byte_to_linear. NaN
// becomes 0 through the clamp, and 0.5 becomes byte 188.
uint8_t linear_to_srgb_byte(float x) {
    x = clamp01(x);
    x = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
    return to_code(clamp01(x));
}

Rgba8Image downscale_rgba8_to_fit(const uint8_t* bytes, size_t byte_count, uint32_t w, uint32_t h,
                                  uint32_t box_w, uint32_t box_h) {
    Rgba8Image out;
    const uint64_t need = uint64_t(w) * h * 4;
    if (w == 0 || h == 0 || !bytes || byte_count < need) return out;
    // A zero box side means no limit. The smaller ratio keeps the proportions: 400×300 into
    // 100×100 gives 0.25, so 100×75. Pictures that already fit are returned at their own size, not
    // enlarged.
    const double s = (box_w == 0 || box_h == 0) ? 1.0 : std::min(double(box_h) / h, double(box_w) / w);
    if (s >= 1.0) {
        out.bytes.assign(bytes, bytes + byte_count);
        out.width = w;
        out.height = h;
        return out;
    }
    // Truncation could make a thin picture's short side 0, so it is held at 1.
    const uint64_t W = std::max<uint64_t>(1, uint64_t(double(w) * s));
    const uint64_t H = std::max<uint64_t>(1, uint64_t(double(h) * s));
    float to_linear[256];
    // Colours are averaged as linear light: an even mix of black and white comes out as byte 188,
    // where averaging the bytes would give a darker 128.
    for (int i = 0; i < 256; ++i) to_linear[i] = srgb_byte_to_linear(uint8_t(i));
    out.width = uint32_t(W);
    out.height = uint32_t(H);
    out.bytes.assign(W * H * 4, 0);
    for (uint64_t y = 0; y < H; ++y) {
        // Source rows y0 up to but not including y1 feed output row y: shrinking 5 rows to 2 uses
        // 0 to 1, then 2 to 4. Holding y1 at y0 + 1 or more keeps `count` above zero.
        const uint64_t y0 = y * h / H;
        const uint64_t y1 = std::min<uint64_t>(h, std::max((y + 1) * h / H, y0 + 1));
        for (uint64_t x = 0; x < W; ++x) {
            const uint64_t x0 = x * w / W;
            const uint64_t x1 = std::min<uint64_t>(w, std::max((x + 1) * w / W, x0 + 1));
            double sum[3] = {0, 0, 0};
            uint64_t alpha = 0;
            for (uint64_t sy = y0; sy < y1; ++sy) {
                const uint8_t* p = bytes + (sy * w + x0) * 4;
                for (uint64_t sx = x0; sx < x1; ++sx, p += 4) {
                    sum[0] += to_linear[p[0]];
                    sum[1] += to_linear[p[1]];
                    sum[2] += to_linear[p[2]];
                    alpha += p[3];
                }
            }
            const uint64_t count = (y1 - y0) * (x1 - x0);
            uint8_t* dst = out.bytes.data() + (y * W + x) * 4;
            for (int c = 0; c < 3; ++c) dst[c] = linear_to_srgb_byte(float(sum[c] / double(count)));
            // Alpha is averaged as plain bytes, outside the sRGB curve, and does not weight the
            // colours.
            dst[3] = uint8_t(std::lround(double(alpha) / double(count)));
        }
    }
    return out;
}

}  // namespace tarnwick
