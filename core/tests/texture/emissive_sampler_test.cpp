#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tarnwick/texture/emissive_sampler.h"
#include "tarnwick/texture/texture_prepare.h"

using namespace tarnwick;

namespace {

// An RGBA8 picture whose red byte of texel (x, y) is given by `red`, green
// and blue 0, alpha `alpha`.
template <class F>
std::vector<uint8_t> picture(uint32_t w, uint32_t h, F red, uint8_t alpha = 255) {
    std::vector<uint8_t> p(size_t(w) * h * 4, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            p[(size_t(y) * w + x) * 4] = red(x, y);
            p[(size_t(y) * w + x) * 4 + 3] = alpha;
        }
    return p;
}

SceneTexture texture(uint32_t w, uint32_t h, std::vector<uint8_t> texels, bool srgb) {
    SceneTexture t;
    t.decoded_width = w;
    t.decoded_height = h;
    t.texels = SharedVec<uint8_t>(std::move(texels));
    t.flags = srgb ? SCENE_TEXTURE_COLOUR : 0;
    return t;
}

}  // namespace

TEST(EmissiveSampler, LinearTableFollowsTheColourFlag) {
    const auto px = picture(1, 1, [](uint32_t, uint32_t) { return uint8_t(128); });
    EmissiveSampler srgb(px.data(), 1, 1, true, nullptr);
    EmissiveSampler linear(px.data(), 1, 1, false, nullptr);
    EXPECT_NEAR(srgb.to_linear(128), 0.2158605f, 1e-6f);
    EXPECT_NEAR(linear.to_linear(128), 128.0f / 255.0f, 1e-7f);
    EXPECT_FLOAT_EQ(srgb.to_linear(255), 1.0f);
    EXPECT_TRUE(srgb.levels().empty());  // a 1 x 1 base has no reduced level
    // Every triangle of a 1 x 1 map reads its texel, wherever it lies.
    const Vec3 c = srgb.sample_triangle({-3, 7}, {40, 2}, {0.5f, 0.5f});
    EXPECT_NEAR(c.x, 0.2158605f, 1e-6f);
    EXPECT_EQ(c.y, 0.0f);
}

TEST(EmissiveSampler, OddSizesReduceWithThreeSourcesAtTheEnd) {
    // 3 x 5, red byte = 255 for column 2 only: the 1 x 2 level averages
    // columns 0..2 of rows 0..1 (six texels) above and rows 2..4 (nine) below.
    const auto px = picture(3, 5, [](uint32_t x, uint32_t y) { return uint8_t(x == 2 && y != 3 ? 255 : 0); });
    EmissiveSampler s(px.data(), 3, 5, false, nullptr);
    ASSERT_EQ(s.levels().size(), 2u);
    EXPECT_EQ(s.levels()[0].width, 1u);
    EXPECT_EQ(s.levels()[0].height, 2u);
    EXPECT_EQ(s.levels()[1].width, 1u);
    EXPECT_EQ(s.levels()[1].height, 1u);
    EXPECT_EQ(s.levels()[0].texels[0], uint16_t(2.0f / 6.0f * 65535.0f + 0.5f));
    EXPECT_EQ(s.levels()[0].texels[3], uint16_t(2.0f / 9.0f * 65535.0f + 0.5f));
}

TEST(EmissiveSampler, FootprintChoosesTheLevelAndCoordinatesRepeat) {
    // 4 x 4: left half red 255, right half 0; levels 2 x 2 and 1 x 1.
    const auto px = picture(4, 4, [](uint32_t x, uint32_t) { return uint8_t(x < 2 ? 255 : 0); });
    EmissiveSampler s(px.data(), 4, 4, false, nullptr);
    ASSERT_EQ(s.levels().size(), 2u);
    struct Case {
        Vec2 a, b, c;
        float red;
    } cases[] = {
        // A single texel's footprint reads the base.
        {{0.0f, 0.0f}, {0.25f, 0.0f}, {0.0f, 0.25f}, 1.0f},
        // Four texels (0.5 x log2 4 = 1): level 1, whose left texel is 1.
        {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 1.0f}, 1.0f},
        // The whole map (16 texels, doubled): the 1 x 1 level, the mean 0.5.
        {{0.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 2.0f}, 0.5f},
        // u = 1.25 reads like 0.25 and u = -0.25 like 0.75.
        {{1.05f, 0.1f}, {1.2f, 0.1f}, {1.05f, 0.2f}, 1.0f},
        {{-0.2f, 0.1f}, {-0.05f, 0.1f}, {-0.2f, 0.2f}, 0.0f},
        // Non-finite coordinates count as 0.
        {{NAN, NAN}, {INFINITY, 0.0f}, {0.0f, -INFINITY}, 1.0f},
    };
    for (const Case& k : cases) {
        const Vec3 got = s.sample_triangle(k.a, k.b, k.c);
        EXPECT_NEAR(got.x, k.red, 1e-4f) << k.a.x << "," << k.b.x << "," << k.c.y;
    }
    EXPECT_EQ(s.sample_point(0, {1.25f, 0}).x, s.sample_point(0, {0.25f, 0}).x);
    EXPECT_EQ(s.sample_point(0, {-0.25f, 0}).x, s.sample_point(0, {0.75f, 0}).x);
}

TEST(EmissiveSampler, PowerOfTwoChainAndAlphaIgnored) {
    const auto opaque = picture(8, 8, [](uint32_t x, uint32_t y) { return uint8_t((x * 31 + y * 7) & 255); });
    const auto clear = picture(8, 8, [](uint32_t x, uint32_t y) { return uint8_t((x * 31 + y * 7) & 255); }, 0);
    EmissiveSampler a(opaque.data(), 8, 8, true, nullptr), b(clear.data(), 8, 8, true, nullptr);
    ASSERT_EQ(a.levels().size(), 3u);
    for (size_t l = 0; l < 3; ++l) EXPECT_EQ(a.levels()[l].texels, b.levels()[l].texels);
    const Vec3 x = a.sample_triangle({0.1f, 0.1f}, {0.6f, 0.2f}, {0.3f, 0.9f});
    const Vec3 y = b.sample_triangle({0.1f, 0.1f}, {0.6f, 0.2f}, {0.3f, 0.9f});
    EXPECT_EQ(x.x, y.x);
}

TEST(EmissiveSampler, SamplerReadsOwnTexelsThenKeptOnesElseNone) {
    const auto px = picture(2, 2, [](uint32_t, uint32_t) { return uint8_t(255); });
    // The texture's own texels.
    auto own = make_emissive_sampler(texture(2, 2, px, false));
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->width(), 2u);

    // Short texels and no kept image: no sampler.
    std::vector<uint8_t> short_px(px.begin(), px.end() - 1);
    EXPECT_FALSE(make_emissive_sampler(texture(2, 2, short_px, false)).has_value());

    // Short own texels but complete kept texels: the kept ones, alive after
    // the texture lets them go.
    SceneTexture t = texture(2, 2, short_px, false);
    auto kept = std::make_shared<KeptTexels>();
    kept->width = 1;
    kept->height = 2;
    kept->texels = std::vector<uint8_t>(8, 255);
    t.kept = kept;
    kept.reset();
    auto from_kept = make_emissive_sampler(t);
    t.kept.reset();
    ASSERT_TRUE(from_kept.has_value());
    EXPECT_EQ(from_kept->width(), 1u);
    EXPECT_EQ(from_kept->sample_point(0, {0.5f, 0.5f}).x, 1.0f);

    // Sizes whose product passes 32 bits are compared in 64.
    EXPECT_FALSE(make_emissive_sampler(texture(65536, 65536, px, false)).has_value());
}

TEST(EmissiveSampler, EmissiveUvTransform) {
    Material m;
    const Vec2 same = emissive_uv(m, {0.3f, 0.7f});
    EXPECT_EQ(same.x, 0.3f);
    EXPECT_EQ(same.y, 0.7f);
    m.emissive_uv_rotation = 1.5707964f;
    const Vec2 turned = emissive_uv(m, {1, 0});
    EXPECT_NEAR(turned.x, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.y, -1.0f, 1e-6f);
    m.emissive_uv_rotation = 0;
    m.emissive_uv_scale_x = 2;
    m.emissive_uv_offset_y = 0.5f;
    const Vec2 moved = emissive_uv(m, {0.25f, 0.25f});
    EXPECT_EQ(moved.x, 0.5f);
    EXPECT_EQ(moved.y, 0.75f);
    // Non-finite fields count as their defaults.
    m.emissive_uv_scale_x = NAN;
    m.emissive_uv_offset_y = INFINITY;
    m.emissive_uv_rotation = NAN;
    const Vec2 defaults = emissive_uv(m, {0.25f, 0.25f});
    EXPECT_EQ(defaults.x, 0.25f);
    EXPECT_EQ(defaults.y, 0.25f);
}
