// Mip chains by box resampling. The sRGB curves are tabulated once per
// process so that a resample in sRGB costs two table lookups per channel of
// a source pixel rather than two power functions.
#include "tarnwick/image/analysis/mip_chain.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "image/analysis/blank_like.h"
#include "tarnwick/image/limits.h"

namespace tarnwick {

namespace {

using Table = std::array<float, 1025>;

// 1024 equal steps need 1025 entries, so that the last step also has an upper end to interpolate
// toward.
struct SrgbTables {
    Table encode{}, decode{};
    SrgbTables() {
        for (size_t i = 0; i < 1025; ++i) {
            const double x = double(i) / 1024.0;
            encode[i] = float(x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055);
            decode[i] = float(x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4));
        }
    }
};

const SrgbTables& tables() {
    // Built on the first call; C++ guarantees a single construction even when several threads
    // arrive together.
    static const SrgbTables t;
    return t;
}

float look_up(const Table& t, float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    // clamp hands NaN through unchanged, and casting it to an integer below would be undefined, so
    // it is read as 0.
    if (!(x == x)) x = 0;
    const float at = x * 1024.0f;
    const uint32_t k = uint32_t(at);
    // An input of exactly 1 gives k = 1024, where t[k + 1] would lie past the end. Other values
    // interpolate: 0.3 gives 307.2, which is entry 307 plus a fifth of the step to 308.
    if (k > 1023) return t[1024];
    return t[k] + (t[k + 1] - t[k]) * (at - float(k));
}

bool size_allowed(uint32_t width, uint32_t height) {
    return width != 0 && height != 0 && uint64_t(width) * height <= picture_pixel_limit;
}

// The source span and coverages of output index j along one axis.
struct Span {
    uint32_t first = 0, last = 0;
    float start = 0, end = 0;
    // The length shared by source pixel k, which spans k to k + 1, and the output pixel's range; 0
    // if they do not meet.
    float coverage(uint32_t k) const { return std::max(0.0f, std::min(float(k) + 1, end) - std::max(float(k), start)); }
};

// Going from 5 to 2, output 1 covers 2.5 to 5: its first pixel is 2, its last is 4 and the
// coverages are 0.5, 1 and 1.
std::vector<Span> spans(uint32_t source, uint32_t target) {
    std::vector<Span> out(target);
    const float scale = float(source) / float(target);
    for (uint32_t j = 0; j < target; ++j) {
        Span& s = out[j];
        s.start = float(j) * scale;
        s.end = float(j + 1) * scale;
        s.first = uint32_t(s.start);
        // The end is exclusive, so an end of exactly 5 stops at pixel 4. The min below keeps float
        // rounding from stepping past the source.
        const float last = std::max(0.0f, std::ceil(s.end) - 1);
        s.last = std::min(source - 1, uint32_t(last));
    }
    return out;
}

// Adds up the colour channels only; alpha plays no part in the mip measures.
double colour_difference(const float* a, const float* b) {
    return std::fabs(double(a[0]) - b[0]) + std::fabs(double(a[1]) - b[1]) + std::fabs(double(a[2]) - b[2]);
}

}  // namespace

float srgb_encode_table(float linear) { return look_up(tables().encode, linear); }
float srgb_decode_table(float encoded) { return look_up(tables().decode, encoded); }

Image downscale_box(const Image& image, uint32_t width, uint32_t height, bool srgb) {
    if (!image.valid() || !size_allowed(width, height)) return {};
    const std::vector<Span> columns = spans(image.width, width);
    const std::vector<Span> rows = spans(image.height, height);
    Image out = blank_like(image, width, height);
    for (uint32_t y = 0; y < height; ++y) {
        const Span& row = rows[y];
        for (uint32_t x = 0; x < width; ++x) {
            const Span& column = columns[x];
            double sum[4] = {0, 0, 0, 0};
            double total = 0;
            for (uint32_t k = row.first; k <= row.last; ++k) {
                const float row_cover = row.coverage(k);
                if (!(row_cover > 0)) continue;
                const float* src = image.pixels.data() + size_t(k) * image.width * 4;
                for (uint32_t l = column.first; l <= column.last; ++l) {
                    const float weight = row_cover * column.coverage(l);
                    if (!(weight > 0)) continue;
                    for (int c = 0; c < 4; ++c) {
                        const float v = src[size_t(l) * 4 + c];
                        // With srgb set, the average is taken over encoded values and decoded
                        // afterwards. Linear 0 and 1 in equal parts then give about 0.214 instead
                        // of 0.5. Alpha takes the same path, and the tables limit values to 0 to
                        // 1, so brighter pixels come out as 1.
                        sum[c] += double(weight) * (srgb ? srgb_encode_table(v) : v);
                    }
                    total += weight;
                }
            }
            float* dst = out.pixels.data() + (size_t(y) * width + x) * 4;
            for (int c = 0; c < 4; ++c) {
                // Dividing by the summed weight, not the nominal area, makes up for rounding in
                // the coverages.
                const float v = total > 0 ? float(sum[c] / total) : 0.0f;
                dst[c] = srgb ? srgb_decode_table(v) : v;
            }
        }
    }
    return out;
}

// Level 0 is the picture itself and each further level is made from the one before. Sides halve
// rounding down but stop at 1, so 5 x 3 goes to 2 x 1 and then 1 x 1. An invalid picture gives an
// empty chain.
std::vector<Image> build_mip_chain(const Image& image, bool srgb) {
    std::vector<Image> chain;
    if (!image.valid()) return chain;
    chain.push_back(blank_like(image, image.width, image.height));
    chain.back().pixels = image.pixels;
    while (chain.size() < mip_level_limit && (chain.back().width > 1 || chain.back().height > 1)) {
        // This reference dies when push_back moves the vector's storage, so the next level is
        // finished before it is added.
        const Image& last = chain.back();
        Image next = downscale_box(last, std::max(1u, last.width / 2), std::max(1u, last.height / 2), srgb);
        if (!next.valid()) break;
        chain.push_back(std::move(next));
    }
    return chain;
}

// Compares each pixel with the one covering it in the smaller level and returns the mean absolute
// difference per colour channel. With heights 5 and 2, row 3 is compared with row 3 * 2 / 5 = 1.
// An invalid level gives 0, the same as no loss.
float mip_detail_lost(const Image& level, const Image& next) {
    if (!level.valid() || !next.valid()) return 0;
    const uint64_t w = level.width, h = level.height, w2 = next.width, h2 = next.height;
    double sum = 0;
    for (uint64_t y = 0; y < h; ++y) {
        const uint64_t y2 = std::min(y * h2 / h, h2 - 1);
        for (uint64_t x = 0; x < w; ++x) {
            const uint64_t x2 = std::min(x * w2 / w, w2 - 1);
            sum += colour_difference(level.pixels.data() + (y * w + x) * 4, next.pixels.data() + (y2 * w2 + x2) * 4);
        }
    }
    return float(sum / (double(w) * double(h) * 3));
}

float mip_mean_difference(const Image& a, const Image& b) {
    // Pixels are compared index by index, so the sizes must match; a mismatch returns 0, which
    // also stands for equal pictures.
    if (!a.valid() || !b.valid() || a.width != b.width || a.height != b.height) return 0;
    const uint64_t count = uint64_t(a.width) * a.height;
    double sum = 0;
    for (uint64_t i = 0; i < count; ++i) sum += colour_difference(a.pixels.data() + i * 4, b.pixels.data() + i * 4);
    return float(sum / (double(count) * 3));
}

Image upscale_nearest(const Image& level, uint32_t width, uint32_t height) {
    if (!level.valid() || !size_allowed(width, height)) return {};
    Image out = blank_like(level, width, height);
    const uint64_t w = level.width, h = level.height;
    for (uint64_t y = 0; y < height; ++y) {
        // Integer scaling repeats source rows evenly: from 2 rows to 4, output rows 0 to 3 read 0,
        // 0, 1, 1. The 64-bit types hold the product without wrapping.
        const uint64_t sy = std::min(y * h / height, h - 1);
        for (uint64_t x = 0; x < width; ++x) {
            const uint64_t sx = std::min(x * w / width, w - 1);
            std::copy_n(level.pixels.data() + (sy * w + sx) * 4, 4, out.pixels.data() + (y * width + x) * 4);
        }
    }
    return out;
}

}  // namespace tarnwick
