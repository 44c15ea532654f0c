// tf_bake: placement, the size protocol, refusals, and baked pages decoded
// back into coverage and distance against the glyph outline itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "font/ttf.h"
#include "font_fixtures.h"
#include "tarnwick/codecs/font/abi.h"

using namespace font_test;
using namespace tarnwick::codecs::font;

namespace {

struct Bake {
    GlyphBake info{};
    std::vector<uint8_t> texels;
    bool ok = false;
};

Bake bake(const FontHandle* f, uint32_t cp, double size, double range) {
    Bake b;
    b.ok = tf_bake(f, cp, size, range, &b.info, nullptr, 0);
    if (!b.ok) return b;
    b.texels.resize(size_t(b.info.width) * size_t(b.info.height) * 4);
    b.ok = tf_bake(f, cp, size, range, &b.info, b.texels.data(), int64_t(b.texels.size()));
    return b;
}

TEST(FontBake, PlacementCoversTheControlBoxAndTheRange) {
    FaceRecipe recipe;
    recipe.units_per_em = 2048;
    recipe.glyphs[1] = simple_glyph_record({{100, 0}, {100, 1400}, {1100, 1400}, {1100, 0}});
    std::vector<uint8_t> bytes = build_face(recipe);
    Face f(bytes);
    ASSERT_NE(f.h, nullptr);
    Bake b = bake(f.h, 'A', 32, 6);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.info.glyph, 1u);
    EXPECT_EQ(b.info.width, 29);
    EXPECT_EQ(b.info.height, 34);
    EXPECT_FLOAT_EQ(b.info.left, -5.0f / 32);
    EXPECT_FLOAT_EQ(b.info.bottom, -6.0f / 32);
    EXPECT_FLOAT_EQ(b.info.right, 24.0f / 32);
    EXPECT_FLOAT_EQ(b.info.top, 28.0f / 32);
    EXPECT_FLOAT_EQ(b.info.advance, 510.0f / 2048);
    // The first row is the top: its texels lie outside, more than range / 2
    // pixels from the square, and have alpha 0; the square's middle has 255.
    EXPECT_EQ(b.texels[3], 0);
    const size_t middle = (size_t(17) * 29 + 14) * 4;
    EXPECT_EQ(b.texels[middle + 3], 255);
}

TEST(FontBake, TheSizeProtocolAndGlyphsWithoutOutline) {
    Face f(dejavu());
    ASSERT_NE(f.h, nullptr);
    GlyphBake info{};
    ASSERT_TRUE(tf_bake(f.h, 'W', 32, 6, &info, nullptr, 0));
    ASSERT_GT(info.width, 0);
    ASSERT_GT(info.height, 0);
    std::vector<uint8_t> small(16, 0xAB);
    GlyphBake again{};
    EXPECT_FALSE(tf_bake(f.h, 'W', 32, 6, &again, small.data(), int64_t(small.size())));
    EXPECT_EQ(again.width, info.width);
    EXPECT_EQ(again.height, info.height);
    EXPECT_EQ(small, std::vector<uint8_t>(16, 0xAB));
    std::vector<uint8_t> enough(size_t(info.width * info.height * 4));
    EXPECT_TRUE(tf_bake(f.h, 'W', 32, 6, &again, enough.data(), int64_t(enough.size())));

    GlyphBake space;
    std::memset(&space, 0x5A, sizeof space);
    std::vector<uint8_t> buffer(64, 0xCD);
    ASSERT_TRUE(tf_bake(f.h, ' ', 32, 6, &space, buffer.data(), int64_t(buffer.size())));
    EXPECT_EQ(space.glyph, 3u);
    EXPECT_FLOAT_EQ(space.advance, tf_advance(f.h, 3));
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.height, 0);
    EXPECT_EQ(space.left, 0.0f);
    EXPECT_EQ(space.top, 0.0f);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xCD));

    // An unmapped code point bakes glyph 0, the font's missing-glyph box.
    Bake missing = bake(f.h, 0xE123, 32, 6);
    ASSERT_TRUE(missing.ok);
    EXPECT_EQ(missing.info.glyph, 0u);
    EXPECT_GT(missing.info.width, 0);
}

TEST(FontBake, RefusesSizesAndRangesThatMakeNoSenseAndGiantBitmaps) {
    Face f(dejavu());
    ASSERT_NE(f.h, nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> cases[] = {
        {0, 6}, {-32, 6}, {nan, 6}, {inf, 6}, {1e9, 6}, {32, 0}, {32, -1}, {32, nan}, {32, inf}, {32, 1e6},
    };
    for (auto [size, range] : cases) {
        GlyphBake out;
        std::memset(&out, 0x5A, sizeof out);
        EXPECT_FALSE(tf_bake(f.h, 'A', size, range, &out, nullptr, 0)) << size << " " << range;
        EXPECT_EQ(out.width, 0x5A5A5A5A) << "the record is not written";
    }
    GlyphBake out{};
    EXPECT_FALSE(tf_bake(nullptr, 'A', 32, 6, &out, nullptr, 0));
    EXPECT_FALSE(tf_bake(f.h, 'A', 32, 6, nullptr, nullptr, 0));

    // A glyph spanning the whole coordinate space on a 16-unit em would be a
    // bitmap of millions of texels a side at size 4096.
    FaceRecipe recipe;
    recipe.units_per_em = 16;
    recipe.glyphs[1] = simple_glyph_record({{-32000, -32000}, {-32000, 32000}, {32000, 32000}, {32000, -32000}});
    std::vector<uint8_t> bytes = build_face(recipe);
    Face big(bytes);
    ASSERT_NE(big.h, nullptr);
    std::memset(&out, 0x5A, sizeof out);
    EXPECT_FALSE(tf_bake(big.h, 'A', 4096, 6, &out, nullptr, 0));
    EXPECT_EQ(out.width, 0x5A5A5A5A);
    EXPECT_TRUE(tf_bake(big.h, 'A', 0.5, 2, &out, nullptr, 0));
}

// The outline flattened into line segments, for an independent answer to
// "inside?" (non-zero winding) and "how far?".
struct Polyline {
    std::vector<std::array<double, 4>> segments;  // the contours, for the winding
    std::vector<std::array<double, 4>> boundary;  // the filled area's edge, for distances

    explicit Polyline(const std::vector<PointContour>& contours) {
        for (const PointContour& c : contours) {
            const size_t n = c.size();
            if (n < 2) continue;
            // Expand implied on-curve midpoints, then flatten each quadratic.
            std::vector<std::array<double, 3>> pts;
            for (size_t i = 0; i < n; ++i) {
                const GlyphPoint& p = c[i];
                const GlyphPoint& q = c[(i + 1) % n];
                pts.push_back({p.x, p.y, double(p.on_curve ? 1 : 0)});
                if (!p.on_curve && !q.on_curve) pts.push_back({(p.x + q.x) / 2.0, (p.y + q.y) / 2.0, 1});
            }
            size_t s = 0;
            while (s < pts.size() && pts[s][2] == 0) ++s;
            if (s == pts.size()) continue;
            const size_t m = pts.size();
            std::array<double, 3> from = pts[s];
            for (size_t k = 1; k <= m; ++k) {
                const auto& p = pts[(s + k) % m];
                if (p[2] != 0) {
                    segments.push_back({from[0], from[1], p[0], p[1]});
                    from = p;
                    continue;
                }
                const auto& to = pts[(s + k + 1) % m];
                const std::array<double, 3> start = from;
                for (int t = 1; t <= 32; ++t) {
                    const double u = t / 32.0, a = (1 - u) * (1 - u), b = 2 * u * (1 - u), d = u * u;
                    const std::array<double, 3> next = {a * start[0] + b * p[0] + d * to[0],
                                                        a * start[1] + b * p[1] + d * to[1], 1};
                    segments.push_back({from[0], from[1], next[0], next[1]});
                    from = next;
                }
                ++k;
            }
        }
    }
    // Overlapping contours (Inter draws its letters so) leave segments
    // inside the filled area; only those with fill on one side only are the
    // outline.
    void find_boundary() {
        std::vector<std::array<double, 4>>& kept = boundary;
        for (const auto& s : segments) {
            const double dx = s[2] - s[0], dy = s[3] - s[1], len = std::hypot(dx, dy);
            if (len == 0) continue;
            // In pieces of at most 4 units, so that a segment that enters the
            // filled area is cut near where it does.
            const int pieces = int(std::ceil(len / 4));
            const double nx = -dy / len * 0.25, ny = dx / len * 0.25;
            for (int k = 0; k < pieces; ++k) {
                const double a = double(k) / pieces, b = double(k + 1) / pieces;
                const std::array<double, 4> piece = {s[0] + a * dx, s[1] + a * dy, s[0] + b * dx, s[1] + b * dy};
                const double mx = (piece[0] + piece[2]) / 2, my = (piece[1] + piece[3]) / 2;
                if (inside(mx + nx, my + ny) != inside(mx - nx, my - ny)) kept.push_back(piece);
            }
        }
    }
    bool inside(double x, double y) const {
        int winding = 0;
        for (const auto& s : segments) {
            if ((s[1] <= y) == (s[3] <= y)) continue;
            const double cx = s[0] + (y - s[1]) * (s[2] - s[0]) / (s[3] - s[1]);
            if (cx > x) winding += s[3] > s[1] ? 1 : -1;
        }
        return winding != 0;
    }
    double distance(double x, double y) const {
        double best = 1e300;
        for (const auto& s : boundary) {
            const double dx = s[2] - s[0], dy = s[3] - s[1];
            const double len = dx * dx + dy * dy;
            double t = len > 0 ? ((x - s[0]) * dx + (y - s[1]) * dy) / len : 0;
            t = std::clamp(t, 0.0, 1.0);
            best = std::min(best, std::hypot(x - (s[0] + t * dx), y - (s[1] + t * dy)));
        }
        return best;
    }
};

double median3(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

struct Agreement {
    int64_t texels = 0, wrong = 0, samples = 0, wrong_samples = 0;
    double worst_alpha_error = 0;  // pixels
};

// Decodes a page texel by texel and between texels (bilinear, as a GPU
// samples it when drawing larger), comparing the median's side of 0.5 with
// the outline's winding wherever the outline is more than a pixel away.
Agreement check(const FontHandle* f, const std::vector<uint8_t>& font_bytes, uint32_t cp, double size, double range) {
    Agreement a;
    Bake b = bake(f, cp, size, range);
    EXPECT_TRUE(b.ok) << cp;
    if (!b.ok || b.info.width == 0) return a;
    std::vector<PointContour> contours;
    int64_t budget = 0;
    simple_glyph(*f, b.info.glyph, Transform{}, 0, contours, budget);
    Polyline outline(contours);
    outline.find_boundary();
    const double em = double(f->units_per_em), scale = size / em;
    const double x0 = std::round(b.info.left * size), top = std::round(b.info.top * size);
    const int64_t w = b.info.width, h = b.info.height;
    std::vector<double> centre_distance(size_t(w * h));
    auto texel = [&](int64_t x, int64_t j, int k) { return b.texels[size_t((j * w + x) * 4 + k)] / 255.0; };
    for (int64_t j = 0; j < h; ++j) {
        for (int64_t x = 0; x < w; ++x) {
            const double px = (x + 0.5 + x0) / scale, py = (top - j - 0.5) / scale;
            const double dist = outline.distance(px, py) * scale;  // pixels
            centre_distance[size_t(j * w + x)] = dist;
            const bool in = outline.inside(px, py);
            if (dist > 1.0) {
                ++a.texels;
                const bool says_in = median3(texel(x, j, 0), texel(x, j, 1), texel(x, j, 2)) > 0.5;
                a.wrong += says_in != in;
            }
            if (dist < range / 2 - 0.5) {
                const double alpha_px = (texel(x, j, 3) - 0.5) * range;
                a.worst_alpha_error = std::max(a.worst_alpha_error, std::fabs(alpha_px - (in ? dist : -dist)));
            }
        }
    }
    // Between texel centres, three samples a side, for the texels whose
    // centre lies more than 1.75 pixels from the outline (so every sample is
    // more than a pixel from it).
    for (int64_t j = 0; j + 1 < h; ++j) {
        for (int64_t x = 0; x + 1 < w; ++x) {
            if (centre_distance[size_t(j * w + x)] <= 1.75) continue;
            for (int sy = 1; sy <= 3; ++sy) {
                for (int sx = 1; sx <= 3; ++sx) {
                    const double fx = sx / 4.0, fy = sy / 4.0;
                    double c[3];
                    for (int k = 0; k < 3; ++k)
                        c[k] = (1 - fy) * ((1 - fx) * texel(x, j, k) + fx * texel(x + 1, j, k)) +
                               fy * ((1 - fx) * texel(x, j + 1, k) + fx * texel(x + 1, j + 1, k));
                    const double px = (x + 0.5 + fx + x0) / scale, py = (top - j - 0.5 - fy) / scale;
                    ++a.samples;
                    a.wrong_samples += (median3(c[0], c[1], c[2]) > 0.5) != outline.inside(px, py);
                }
            }
        }
    }
    (void)font_bytes;
    return a;
}

TEST(FontBake, PagesDecodeIntoTheOutlinesCoverageAndDistance) {
    for (const auto* bytes : {&dejavu(), &inter()}) {
        ASSERT_FALSE(bytes->empty());
        Face f(*bytes);
        ASSERT_NE(f.h, nullptr);
        for (double size : {16.0, 32.0, 48.0}) {
            for (uint32_t cp : {U'A', U'O', U'g', U'&', U'%', U'@', U'8', U'W', U'é', U'Å', U'ß', U'Ä'}) {
                const Agreement a = check(f.h, *bytes, cp, size, 6);
                EXPECT_GT(a.texels, 0) << cp;
                EXPECT_EQ(a.wrong, 0) << "code point " << cp << " at " << size;
                EXPECT_EQ(a.wrong_samples, 0) << "code point " << cp << " at " << size << " of " << a.samples;
                // Alpha is the true distance to within the byte steps and the
                // flattening of the curves.
                EXPECT_LT(a.worst_alpha_error, 0.1) << "code point " << cp << " at " << size;
            }
        }
    }
}

TEST(FontBake, ThreadsBakeFromOneHandleAlike) {
    Face f(dejavu());
    ASSERT_NE(f.h, nullptr);
    const std::u32string text = U"Tarnwick bakes glyphs";
    std::vector<std::vector<uint8_t>> reference;
    for (char32_t c : text) reference.push_back(bake(f.h, uint32_t(c), 32, 6).texels);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < text.size(); ++i)
                if (bake(f.h, uint32_t(text[(i + size_t(t)) % text.size()]), 32, 6).texels !=
                    reference[(i + size_t(t)) % text.size()])
                    ++mismatches[size_t(t)];
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
