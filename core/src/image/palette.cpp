// Median cut: the box with the widest channel range is split at its median
// until there are N boxes; each box gives its rounded mean. Matching uses the
// red-mean weighted distance, which follows perceived difference more closely
// than plain RGB distance at no cost.
#include "tarnwick/image/palette.h"

#include <algorithm>

namespace tarnwick {

namespace {

// The weights add up to 1000, so the result is at most 255000. It serves only to order colours.
inline uint32_t luma(const PaletteColour& c) { return 299u * c[0] + 587u * c[1] + 114u * c[2]; }

// A run [first, first + count) of the colour vector. The boxes split the vector without gaps or
// overlaps, so sorting inside one leaves the others intact.
struct Box {
    size_t first, count;
};

}  // namespace

// Reads blue, green, red, alpha and returns red, green, blue. Adding a / 2 rounds to nearest: 64
// at alpha 128 gives (16320 + 64) / 128 = 128. The min catches a channel larger than its alpha,
// which would overflow the byte.
PaletteColour unpremultiply_rgb(const uint8_t* p) {
    const uint32_t a = p[3];
    if (a == 0) return {0, 0, 0};
    if (a == 255) return {p[2], p[1], p[0]};
    auto un = [a](uint32_t c) { return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
    return {un(p[2]), un(p[1]), un(p[0])};
}

// Returns at most n colours, darkest first. The result is empty when n is 0, the span is too short
// for the size, or no pixel has alpha of at least 128.
std::vector<PaletteColour> extract_palette(std::span<const uint8_t> pixels, uint32_t width,
                                           uint32_t height, uint32_t n) {
    const size_t count = size_t(width) * height;
    if (n == 0 || pixels.size() / 4 < count) return {};
    std::vector<PaletteColour> colours;
    for (size_t i = 0; i < count; ++i)
        if (pixels[i * 4 + 3] >= 128) colours.push_back(unpremultiply_rgb(pixels.data() + i * 4));
    if (colours.empty()) return {};
    std::vector<Box> boxes{{0, colours.size()}};
    // Each pass rescans all the colours, so the cost grows with n times the pixel count. Only
    // boxes of two or more are split, so none becomes empty and the mean below never divides by
    // zero.
    while (boxes.size() < n) {
        int best_range = 0;
        size_t best_box = 0;
        int best_channel = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].count <= 1) continue;
            for (int ch = 0; ch < 3; ++ch) {
                uint8_t lo = 255, hi = 0;
                for (size_t i = boxes[b].first; i < boxes[b].first + boxes[b].count; ++i) {
                    lo = std::min(lo, colours[i][ch]);
                    hi = std::max(hi, colours[i][ch]);
                }
                // The strict comparison gives ties to the earliest box and channel, and never
                // picks a range of zero.
                if (hi - lo > best_range) {
                    best_range = hi - lo;
                    best_box = b;
                    best_channel = ch;
                }
            }
        }
        // Each box now holds a single colour, so further splits would only repeat colours.
        if (best_range == 0) break;
        Box& box = boxes[best_box];
        const auto begin = colours.begin() + ptrdiff_t(box.first);
        std::sort(begin, begin + ptrdiff_t(box.count), [best_channel](const PaletteColour& a, const PaletteColour& b) {
            if (a[best_channel] != b[best_channel]) return a[best_channel] < b[best_channel];
            return luma(a) < luma(b);
        });
        // The split is by count, not by value: 5 colours give 2 and 3, and equal colours may fall
        // on both sides.
        const size_t half = box.count / 2;
        const Box upper{box.first + half, box.count - half};
        // Shrink the box before push_back, which may reallocate the vector and leave the reference
        // dangling.
        box.count = half;
        boxes.push_back(upper);
    }
    std::vector<PaletteColour> palette;
    for (const Box& box : boxes) {
        uint64_t sum[3] = {0, 0, 0};
        for (size_t i = box.first; i < box.first + box.count; ++i)
            for (int ch = 0; ch < 3; ++ch) sum[ch] += colours[i][ch];
        PaletteColour c;
        for (int ch = 0; ch < 3; ++ch) c[ch] = uint8_t((sum[ch] + box.count / 2) / box.count);
        palette.push_back(c);
    }
    std::stable_sort(palette.begin(), palette.end(),
                     [](const PaletteColour& a, const PaletteColour& b) { return luma(a) < luma(b); });
    // Boxes can share a mean; equal neighbours are merged, so the palette may be shorter than n.
    palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
    return palette;
}

// A squared distance without the root, enough for comparing. As the mean red m goes from 0 to 255,
// the weight of red rises from 2 to about 3 while that of blue falls from about 3 to 2. Dithered
// inputs may lie outside 0 to 255.
float palette_distance(float r, float g, float b, const PaletteColour& e) {
    const float m = (r + float(e[0])) / 2.0f;
    const float dr = r - float(e[0]), dg = g - float(e[1]), db = b - float(e[2]);
    return (2.0f + m / 256.0f) * dr * dr + 4.0f * dg * dg + (2.0f + (255.0f - m) / 256.0f) * db * db;
}

// The palette must not be empty, since its first entry is read at once; apply_palette checks this.
// A tie keeps the earlier entry.
PaletteColour nearest_palette_colour(float r, float g, float b, const std::vector<PaletteColour>& palette) {
    size_t best = 0;
    float best_d = palette_distance(r, g, b, palette[0]);
    for (size_t i = 1; i < palette.size(); ++i) {
        const float d = palette_distance(r, g, b, palette[i]);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return palette[best];
}

// Works in place on premultiplied pixels and leaves each fully opaque or fully clear. A span too
// short for the size is left untouched, and an empty palette keeps the unpremultiplied colours.
void apply_palette(std::span<uint8_t> pixels, uint32_t width, uint32_t height,
                   const std::vector<PaletteColour>& palette, PaletteOptions options) {
    const size_t count = size_t(width) * height;
    if (pixels.size() / 4 < count) return;
    static constexpr uint8_t kDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // Taken before any alpha is rewritten. The outline pass tests this copy, so its own ink never
    // counts as a neighbour and the line stays one pixel wide.
    std::vector<uint8_t> opaque(count);
    for (size_t i = 0; i < count; ++i) opaque[i] = pixels[i * 4 + 3] >= 128;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            uint8_t* p = pixels.data() + i * 4;
            if (!opaque[i]) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            PaletteColour c = unpremultiply_rgb(p);
            if (!palette.empty()) {
                float r = c[0], g = c[1], b = c[2];
                if (options.dither) {
                    // The 16 thresholds map to offsets from -22.5 to 22.5 in steps of 3, which
                    // average zero. One offset for all three channels shifts lightness rather than
                    // hue.
                    const float o = ((float(kDither[y % 4][x % 4]) + 0.5f) * 0.0625f - 0.5f) * 48.0f;
                    r += o;
                    g += o;
                    b += o;
                }
                c = nearest_palette_colour(r, g, b, palette);
            }
            p[0] = c[2];
            p[1] = c[1];
            p[2] = c[0];
            p[3] = 255;
        }
    }
    if (!options.outline) return;
    PaletteColour ink{0, 0, 0};
    // The palette may come in any order, so the darkest entry is searched for; without a palette
    // the ink is black.
    if (!palette.empty()) {
        ink = palette[0];
        for (const PaletteColour& c : palette)
            if (luma(c) < luma(ink)) ink = c;
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            if (opaque[i]) continue;
            // Only the four direct neighbours count, and each bounds test must come before its
            // index. A shape touching the picture's border gets no line there.
            const bool edge = (x > 0 && opaque[i - 1]) || (x + 1 < width && opaque[i + 1]) ||
                              (y > 0 && opaque[i - width]) || (y + 1 < height && opaque[i + width]);
            if (!edge) continue;
            uint8_t* p = pixels.data() + i * 4;
            p[0] = ink[2];
            p[1] = ink[1];
            p[2] = ink[0];
            p[3] = 255;
        }
    }
}

}  // namespace tarnwick
