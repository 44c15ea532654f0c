// Whole-factor enlargement of small pictures. Every filter writes disjoint
// output rows per band: nearest and xBR by output row, the Scale2x family
// by source row (each source row owns its block of output rows).
#include "tarnwick/image/analysis/magnify.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "image/analysis/blank_like.h"
#include "tarnwick/base/bands.h"
#include "tarnwick/image/limits.h"

namespace tarnwick {

namespace {

// Borrows the pixels of an Image, which must outlive it. Coordinates are signed so that a
// neighbour at x - 1 = -1 can be clamped to 0 instead of wrapping. Both sides must be at least 1.
struct Source {
    const float* pixels;
    int64_t width, height;
    // The pixel at (x, y), the border repeated outside.
    const float* at(int64_t x, int64_t y) const {
        x = std::clamp<int64_t>(x, 0, width - 1);
        y = std::clamp<int64_t>(y, 0, height - 1);
        return pixels + (size_t(y) * size_t(width) + size_t(x)) * 4;
    }
};

// Exact equality of all four channels (a NaN channel is never equal).
bool same(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3]; }

void put(float* dst, const float* src) { std::memcpy(dst, src, 4 * sizeof(float)); }

// `f(first, end)` over bands of `rows`.
template <typename F>
void over_rows(uint32_t rows, F&& f) {
    const uint32_t n = magnify_band_count(rows, std::max(1u, std::thread::hardware_concurrency()));
    run_bands(n, [&](uint32_t i) {
        // Multiplying before dividing makes the end of one band the start of the next: 100 rows in
        // 3 bands split at 33 and 66. The product is taken in 64 bits because it can pass 32.
        f(uint32_t(uint64_t(rows) * i / n), uint32_t(uint64_t(rows) * (i + 1) / n));
    });
}

Image nearest(const Image& image, uint32_t f) {
    // The product stays within the picture limit because magnify_image has tested the enlarged
    // size before calling any filter.
    Image out = blank_like(image, image.width * f, image.height * f);
    const Source s{image.pixels.data(), image.width, image.height};
    over_rows(out.height, [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first; y < end; ++y)
            for (uint32_t x = 0; x < out.width; ++x)
                put(out.pixels.data() + (size_t(y) * out.width + x) * 4, s.at(x / f, y / f));
    });
    return out;
}

// Turns each source pixel E into a 2 x 2 block, where a corner takes the side neighbour's colour
// if the two neighbours that meet there are equal. No new colours arise, since pixels are only
// copied.
Image scale2x(const Image& image) {
    Image out = blank_like(image, image.width * 2, image.height * 2);
    const Source s{image.pixels.data(), image.width, image.height};
    const size_t ow = out.width;
    over_rows(image.height, [&](uint32_t first, uint32_t end) {
        for (int64_t y = first; y < end; ++y) {
            for (int64_t x = 0; x < s.width; ++x) {
                const float *B = s.at(x, y - 1), *D = s.at(x - 1, y), *E = s.at(x, y), *F = s.at(x + 1, y),
                            *H = s.at(x, y + 1);
                const float *e0 = E, *e1 = E, *e2 = E, *e3 = E;
                // Equal neighbours on opposite sides mean a straight line or a flat area, not a
                // diagonal step, so the block stays plain E. If only D and B are black around a
                // white E, just the top left output pixel turns black.
                if (!same(B, H) && !same(D, F)) {
                    if (same(D, B)) e0 = D;
                    if (same(B, F)) e1 = F;
                    if (same(D, H)) e2 = D;
                    if (same(H, F)) e3 = F;
                }
                float* row0 = out.pixels.data() + (size_t(y) * 2 * ow + size_t(x) * 2) * 4;
                float* row1 = row0 + ow * 4;
                put(row0, e0);
                put(row0 + 4, e1);
                put(row1, e2);
                put(row1 + 4, e3);
            }
        }
    });
    return out;
}

Image scale3x(const Image& image) {
    Image out = blank_like(image, image.width * 3, image.height * 3);
    const Source s{image.pixels.data(), image.width, image.height};
    const size_t ow = out.width;
    over_rows(image.height, [&](uint32_t first, uint32_t end) {
        for (int64_t y = first; y < end; ++y) {
            for (int64_t x = 0; x < s.width; ++x) {
                const float *A = s.at(x - 1, y - 1), *B = s.at(x, y - 1), *C = s.at(x + 1, y - 1);
                const float *D = s.at(x - 1, y), *E = s.at(x, y), *F = s.at(x + 1, y);
                const float *G = s.at(x - 1, y + 1), *H = s.at(x, y + 1), *I = s.at(x + 1, y + 1);
                // The nine entries run row by row. The centre, e[4], stays E in all cases.
                const float* e[9] = {E, E, E, E, E, E, E, E, E};
                if (!same(B, H) && !same(D, F)) {
                    const bool db = same(D, B), bf = same(B, F), dh = same(D, H), hf = same(H, F);
                    if (db) e[0] = D;
                    // The middle of a side changes only if a diagonal meets at one end of it and E
                    // differs from the source corner at the other end. When E equals that corner,
                    // its shape carries on there and the side is left whole.
                    if ((db && !same(E, C)) || (bf && !same(E, A))) e[1] = B;
                    if (bf) e[2] = F;
                    if ((db && !same(E, G)) || (dh && !same(E, A))) e[3] = D;
                    if ((bf && !same(E, I)) || (hf && !same(E, C))) e[5] = F;
                    if (dh) e[6] = D;
                    if ((dh && !same(E, I)) || (hf && !same(E, G))) e[7] = H;
                    if (hf) e[8] = F;
                }
                for (size_t k = 0; k < 3; ++k) {
                    float* row = out.pixels.data() + ((size_t(y) * 3 + k) * ow + size_t(x) * 3) * 4;
                    for (size_t l = 0; l < 3; ++l) put(row + l * 4, e[k * 3 + l]);
                }
            }
        }
    });
    return out;
}

// Area of the part of [x0, x1] x [y0, y1] where a x + b y > 0.5, by clipping
// the rectangle against the half-plane.
float area_beyond(float x0, float x1, float y0, float y1, float a, float b) {
    const float box = (x1 - x0) * (y1 - y0);
    if (!(box > 0)) return 0;
    const float px[4] = {x0, x1, x1, x0}, py[4] = {y0, y0, y1, y1};
    // A straight cut leaves five points at most, three kept corners and two crossings, so eight
    // places are enough.
    float cx[8], cy[8];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const float di = a * px[i] + b * py[i] - 0.5f, dj = a * px[j] + b * py[j] - 0.5f;
        if (di > 0) {
            cx[n] = px[i];
            cy[n++] = py[i];
        }
        if ((di > 0) != (dj > 0)) {
            // The two ends lie on different sides of the line, so the divisor is not 0. With di =
            // 0.25 and dj = -0.75 the crossing is a quarter of the way along.
            const float t = di / (di - dj);
            cx[n] = px[i] + (px[j] - px[i]) * t;
            cy[n++] = py[i] + (py[j] - py[i]) * t;
        }
    }
    float twice = 0;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        // The shoelace sum gives twice the polygon's area; with no points it stays 0. For the
        // whole pixel, -0.5 to 0.5 both ways, a = b = 1 cuts off a triangle of 0.125 and a = 1, b
        // = 2 one of 0.25.
        twice += cx[i] * cy[j] - cx[j] * cy[i];
    }
    return std::clamp(std::fabs(twice) * 0.5f / box, 0.0f, 1.0f);
}

// The outcome for one corner of a pixel. colour points into the source picture and is null unless
// edge is set, so edge has to be tested first. The defaults for a and b describe a 45-degree cut.
struct Corner {
    bool edge = false;
    const float* colour = nullptr;
    float a = 1, b = 1;
};

// The xBR level-2 rule for the corner of E toward (dx, dy). In the corner's
// frame u runs toward dx and v toward dy: F is the side neighbour along u,
// H along v, I the corner pixel.
Corner corner_rule(const Source& s, int64_t x, int64_t y, int dx, int dy) {
    // Mirrors the offsets by dx and dy, so a single set of rules serves all four corners.
    auto P = [&](int u, int v) { return s.at(x + u * dx, y + v * dy); };
    const float *E = P(0, 0), *F = P(1, 0), *H = P(0, 1), *I = P(1, 1);
    const float *B = P(0, -1), *D = P(-1, 0), *C = P(1, -1), *G = P(-1, 1);
    const float *F4 = P(2, 0), *H5 = P(0, 2), *I4 = P(2, 1), *I5 = P(1, 2);
    Corner c;
    // When E already matches a side neighbour, its shape reaches past this corner and there is
    // nothing to cut.
    if (same(E, F) || same(E, H)) return c;
    // Both sums carry a total weight of 8 and so compare directly. A smaller across means the
    // colours agree along the line from H to F, so an edge separates E from I.
    const float across = xbr_distance(E, C) + xbr_distance(E, G) + xbr_distance(I, F4) + xbr_distance(I, H5) +
                         4 * xbr_distance(H, F);
    const float along = xbr_distance(H, D) + xbr_distance(H, I5) + xbr_distance(F, I4) + xbr_distance(F, B) +
                        4 * xbr_distance(E, I);
    // A tie, as in a flat area, leaves the corner alone, and so does a NaN sum, which fails any
    // comparison.
    if (!(across < along)) return c;
    // F continuing to G is a shallow edge (the line spans the v side), H
    // continuing to C a steep one; both at once is a crossing, left alone.
    const bool shallow = same(F, G), steep = same(H, C);
    if (shallow && steep) return c;
    c.edge = true;
    // The nearer of the two side colours gives the gentler blend; F wins a tie.
    c.colour = xbr_distance(E, F) <= xbr_distance(E, H) ? F : H;
    if (shallow) {
        c.a = 1;
        c.b = 2;
    } else if (steep) {
        c.a = 2;
        c.b = 1;
    }
    return c;
}

Image xbr(const Image& image, uint32_t f) {
    Image out = blank_like(image, image.width * f, image.height * f);
    const Source s{image.pixels.data(), image.width, image.height};
    const float cell = 1.0f / float(f);
    static constexpr int directions[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    over_rows(out.height, [&](uint32_t first, uint32_t end) {
        // Work is split by output row, so a band may begin in the middle of a source pixel's
        // block. The corner rules are therefore worked out anew for each output row and nothing is
        // carried over between rows.
        for (uint32_t oy = first; oy < end; ++oy) {
            const int64_t y = oy / f;
            const uint32_t k = oy % f;
            for (int64_t x = 0; x < s.width; ++x) {
                Corner corners[4];
                bool any = false;
                for (int i = 0; i < 4; ++i) {
                    corners[i] = corner_rule(s, x, y, directions[i][0], directions[i][1]);
                    any = any || corners[i].edge;
                }
                const float* E = s.at(x, y);
                for (uint32_t l = 0; l < f; ++l) {
                    float* dst = out.pixels.data() + (size_t(oy) * out.width + size_t(x) * f + l) * 4;
                    put(dst, E);
                    if (!any) continue;
                    // The source pixel spans -0.5 to 0.5 on each axis. With a factor of 2, output
                    // column 1 covers 0 to 0.5.
                    const float x0 = float(l) * cell - 0.5f, y0 = float(k) * cell - 0.5f;
                    for (int i = 0; i < 4; ++i) {
                        const Corner& c = corners[i];
                        if (!c.edge) continue;
                        const float dx = float(directions[i][0]), dy = float(directions[i][1]);
                        // Mirroring swaps the ends of an interval: 0 to 0.5 becomes -0.5 to 0.
                        // area_beyond returns 0 for a reversed interval, so min and max restore
                        // the order.
                        const float ux0 = std::min(x0 * dx, (x0 + cell) * dx), ux1 = std::max(x0 * dx, (x0 + cell) * dx);
                        const float vy0 = std::min(y0 * dy, (y0 + cell) * dy), vy1 = std::max(y0 * dy, (y0 + cell) * dy);
                        // With a factor of 2 and a 45-degree cut, the outermost output pixel has
                        // half its area beyond the line, so E = 0 and a corner colour of 1 give
                        // 0.5. Each corner blends by its difference from E and not from the
                        // running result, so the order of the corners carries no meaning.
                        const float share = area_beyond(ux0, ux1, vy0, vy1, c.a, c.b);
                        if (share > 0)
                            for (int ch = 0; ch < 4; ++ch) dst[ch] += (c.colour[ch] - E[ch]) * share;
                    }
                }
            }
        }
    });
    return out;
}

}  // namespace

// A factor of 0 becomes 1, which magnify_image answers with an unchanged picture; 7 becomes 4.
uint32_t magnify_factor(uint32_t factor) { return std::clamp<uint32_t>(factor, 1, 4); }

// A band gets at least 16 rows: 40 rows make 2 bands at most, however many threads there are.
uint32_t magnify_band_count(uint64_t rows, uint32_t hardware) {
    if (rows < 16) return 1;
    return uint32_t(std::min<uint64_t>(std::max(1u, hardware), rows / 16));
}

// A weighted sum of the brightness, two colour and alpha differences, the same in both directions.
// Black against white differs in brightness only and gives 48, as much as a full step in alpha.
float xbr_distance(const float* p, const float* q) {
    const float dr = p[0] - q[0], dg = p[1] - q[1], db = p[2] - q[2], da = p[3] - q[3];
    return 48 * std::fabs(0.299f * dr + 0.587f * dg + 0.114f * db) +
           7 * std::fabs(-0.169f * dr - 0.331f * dg + 0.5f * db) + 6 * std::fabs(0.5f * dr - 0.419f * dg - 0.081f * db) +
           48 * std::fabs(da);
}

Result<Image> magnify_image(const Image& image, MagnifyFilter filter, uint32_t factor) {
    const uint32_t f = magnify_factor(factor);
    const bool valid = image.valid();
    const bool known = filter == MagnifyFilter::nearest || filter == MagnifyFilter::scale2x || filter == MagnifyFilter::xbr;
    // An invalid picture, a factor of 1 and an unknown filter are not errors; the input is
    // returned as it is.
    if (!valid || f == 1 || !known) return image;
    // The sizes are widened to 64 bits and tested before any filter allocates its output.
    const uint64_t w = uint64_t(image.width) * f, h = uint64_t(image.height) * f;
    if (w * h > picture_pixel_limit)
        return Result<Image>::failure("magnify: the enlarged picture of " + std::to_string(w) + " x " +
                                      std::to_string(h) + " would pass the limit of " +
                                      std::to_string(picture_pixel_limit) + " pixels");
    switch (filter) {
        case MagnifyFilter::nearest: return nearest(image, f);
        case MagnifyFilter::scale2x:
            if (f == 2) return scale2x(image);
            if (f == 3) return scale3x(image);
            // Two passes give the factor of 4, the second one smoothing the steps left by the
            // first. The limit test above already used the final size.
            return scale2x(scale2x(image));
        case MagnifyFilter::xbr: return xbr(image, f);
    }
    return image;
}

}  // namespace tarnwick
