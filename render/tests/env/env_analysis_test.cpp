// Environment analysis on synthetic environments whose answers are known:
// exposure, sun direction and dominance, the irradiance cube, the working
// size, the importance table, and loading from Radiance files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "env/env.h"
#include "tarnwick/base/half.h"
#include "test_support.h"

namespace tarnwick::render {
namespace {

namespace fs = std::filesystem;

using Radiance_Of = std::function<std::array<float, 3>(std::array<float, 3> direction)>;

// A w x h equirectangular picture whose pixels are `f` of their direction.
std::vector<float> picture_of(uint32_t w, uint32_t h, const Radiance_Of& f) {
    std::vector<float> px(size_t(w) * h * 4);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            const auto rgb = f(equirect_direction(c, r, w, h));
            float* p = px.data() + (size_t(r) * w + c) * 4;
            p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 1.0f;
        }
    return px;
}

float dot3(std::array<float, 3> a, std::array<float, 3> b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

std::array<float, 3> texel(const std::vector<float>& cube, uint32_t face, uint32_t column, uint32_t row) {
    const float* t = cube.data() + ((size_t(face) * 16 + row) * 16 + column) * 3;
    return {t[0], t[1], t[2]};
}

TEST(EnvAnalysis, DirectionsFollowTheEquirectConvention) {
    // Row 0 is the zenith, the middle column faces -Z, a quarter in faces -X.
    const auto top = equirect_direction(0, -0.5, 8, 4);
    EXPECT_NEAR(top[1], 1.0f, 1e-6);
    const auto front = equirect_direction(3.5, 1.5, 8, 4);
    EXPECT_NEAR(front[2], -1.0f, 1e-6);
    const auto side = equirect_direction(1.5, 1.5, 8, 4);
    EXPECT_NEAR(side[0], -1.0f, 1e-6);
    // Cube texel directions are unit length and point out of their face.
    const std::array<std::array<float, 3>, 6> axes{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
    for (uint32_t face = 0; face < 6; ++face) {
        const auto d = cube_texel_direction(face, 7, 8);
        EXPECT_NEAR(dot3(d, d), 1.0f, 1e-5);
        EXPECT_GT(dot3(d, axes[face]), 0.99f) << face;
    }
}

TEST(EnvAnalysis, ExposureBringsABrightSkyDownAndLeavesADarkOneAlone) {
    const std::vector<float> bright = picture_of(16, 8, [](auto) { return std::array<float, 3>{10, 10, 10}; });
    EXPECT_NEAR(exposure_scale(bright), 0.2 / (10 + 0.0001), 1e-6);
    const std::vector<float> dim = picture_of(16, 8, [](auto) { return std::array<float, 3>{0.05f, 0.05f, 0.05f}; });
    EXPECT_FLOAT_EQ(exposure_scale(dim), 1.0f);
    // Black: the geometric mean is 0.0001, not above 0.2: the scale stays 1.
    EXPECT_FLOAT_EQ(exposure_scale(std::vector<float>(16 * 8 * 4, 0.0f)), 1.0f);
    const Environment env = env_from_pixels(bright, 16, 8, "bright");
    EXPECT_NEAR(env.pixels[0], 0.2f, 1e-4);
    EXPECT_EQ(env.pixels[3], 1.0f);
}

TEST(EnvAnalysis, WorkingSizes) {
    const struct {
        uint32_t w, h, ww, wh;
    } cases[] = {{4096, 2048, 1024, 512}, {2000, 1000, 1000, 500}, {16, 8, 16, 8}, {1024, 512, 1024, 512},
                 {2048, 1024, 1024, 512}, {4096, 4, 1024, 1},     {1, 4096, 1, 4096}};
    for (const auto& c : cases) {
        const auto size = working_size(c.w, c.h);
        EXPECT_EQ(size[0], c.ww) << c.w << "x" << c.h;
        EXPECT_EQ(size[1], c.wh) << c.w << "x" << c.h;
    }
    const Environment env = env_from_pixels(std::vector<float>(2048 * 1024 * 4, 0.5f), 2048, 1024, "x");
    EXPECT_EQ(env.width, 1024);
    EXPECT_EQ(env.height, 512);
    EXPECT_EQ(env.pixels.size(), size_t(1024) * 512 * 4);
}

TEST(EnvAnalysis, IrradianceOfKnownSkies) {
    // A uniform sky gives its own value everywhere.
    const auto uniform = picture_of(256, 128, [](auto) { return std::array<float, 3>{0.1f, 0.2f, 0.05f}; });
    const auto flat = compute_irradiance_cube(irradiance_samples(uniform, 256, 128));
    ASSERT_EQ(flat.size(), 4608u);
    for (uint32_t face = 0; face < 6; ++face) {
        const auto t = texel(flat, face, 3, 11);
        EXPECT_NEAR(t[0], 0.1f, 1e-4);
        EXPECT_NEAR(t[1], 0.2f, 1e-4);
        EXPECT_NEAR(t[2], 0.05f, 1e-4);
    }
    // Light above the horizon only: full from the zenith, none from below,
    // and half for a horizontal normal (the cosine lobe is cut in two).
    const auto upper = picture_of(256, 128, [](auto d) {
        const float v = d[1] > 0.0f ? 1.0f : 0.0f;
        return std::array<float, 3>{v, v, v};
    });
    const auto sky = compute_irradiance_cube(irradiance_samples(upper, 256, 128));
    EXPECT_NEAR(texel(sky, 2, 7, 7)[0], 1.0f, 0.01f);
    EXPECT_NEAR(texel(sky, 3, 7, 7)[0], 0.0f, 0.01f);
    for (uint32_t face : {0u, 1u, 4u, 5u}) {
        // The texel straddling the face's horizontal centre line.
        const auto a = texel(sky, face, 7, 7), b = texel(sky, face, 7, 8);
        EXPECT_NEAR(0.5f * (a[0] + b[0]), 0.5f, 0.02f) << face;
        EXPECT_GT(a[0], b[0]) << face;  // row 7 looks slightly up
    }
    // A sky lit only from +X: the +X face is lit, the -X face is dark.
    const auto east = picture_of(256, 128, [](auto d) {
        const float v = d[0] > 0.5f ? 2.0f : 0.0f;
        return std::array<float, 3>{v, 0.0f, 0.0f};
    });
    const auto lit = compute_irradiance_cube(irradiance_samples(east, 256, 128));
    EXPECT_GT(texel(lit, 0, 7, 7)[0], 0.5f);
    EXPECT_EQ(texel(lit, 1, 7, 7)[0], 0.0f);
}

// A dim sky with a small very bright disc around `sun`.
std::vector<float> sunny(uint32_t w, uint32_t h, std::array<float, 3> sun, std::array<float, 3> colour,
                         float strength, bool sky = true) {
    const float len = std::sqrt(dot3(sun, sun));
    for (float& v : sun) v /= len;
    return picture_of(w, h, [&](auto d) {
        if (dot3(d, sun) > 0.9995f) return std::array<float, 3>{colour[0] * strength, colour[1] * strength,
                                                                 colour[2] * strength};
        const float b = sky ? 0.1f : 0.0f;
        return std::array<float, 3>{b, b, b * 1.2f};
    });
}

TEST(EnvAnalysis, TheSunIsFoundWhereItIs) {
    const std::array<float, 3> where{0.6f, 0.5f, -0.62f};
    const Environment env = env_from_pixels(sunny(1024, 512, where, {1.0f, 0.8f, 0.6f}, 5000.0f), 1024, 512, "sun");
    ASSERT_TRUE(env.has_sun);
    const float len = std::sqrt(dot3(where, where));
    const float cosine = dot3(env.sun_direction, where) / len;
    EXPECT_GT(cosine, 0.9999f);
    EXPECT_NEAR(env.sun_dominance, 1.0f, 1e-6);
    // The tint is the sun's colour over its luminance.
    const float l = 0.2126f * 1.0f + 0.7152f * 0.8f + 0.0722f * 0.6f;
    EXPECT_NEAR(env.sun_tint[0], 1.0f / l, 0.01f);
    EXPECT_NEAR(env.sun_tint[1], 0.8f / l, 0.01f);
    EXPECT_NEAR(env.sun_tint[2], 0.6f / l, 0.01f);
    EXPECT_GT(env.sun_peak, 0.0f);
    // Importance sampling puts most of the light in the sun's rows.
    ASSERT_EQ(env.marginal.size(), 512u);
    EXPECT_EQ(env.marginal[511], 1.0f);
    const double theta = std::acos(where[1] / len);
    const size_t sun_row = size_t(theta / 3.14159265 * 512);
    EXPECT_GT(env.marginal[sun_row + 4] - env.marginal[sun_row - 4 > 0 ? sun_row - 4 : 0], 0.5f);
}

TEST(EnvAnalysis, SkiesWithoutASun) {
    // Uniform: the tail equals the percentile, no dominance.
    const Environment uniform = env_from_pixels(
        picture_of(256, 128, [](auto) { return std::array<float, 3>{0.3f, 0.3f, 0.3f}; }), 256, 128, "grey");
    EXPECT_FALSE(uniform.has_sun);
    EXPECT_EQ(uniform.sun_dominance, 0.0f);
    // Black: nothing at all, and no importance table.
    const Environment black = env_from_pixels(std::vector<float>(64 * 32 * 4, 0.0f), 64, 32, "black");
    EXPECT_FALSE(black.has_sun);
    EXPECT_EQ(black.sun_dominance, 0.0f);
    EXPECT_EQ(black.sun_direction, (std::array<float, 3>{0, 1, 0}));
    EXPECT_TRUE(black.marginal.empty());
    EXPECT_TRUE(black.conditional.empty());
    // A bright spot deep below the horizon does not count.
    const Environment below =
        env_from_pixels(sunny(512, 256, {0.2f, -0.9f, 0.1f}, {1, 1, 1}, 5000.0f), 512, 256, "below");
    EXPECT_FALSE(below.has_sun);
    EXPECT_GT(below.sun_direction[1], -0.2f);
}

TEST(EnvAnalysis, TheDominanceRampRunsFromTwoAndAHalfToThreePointSeven) {
    // A few hot pixels at the horizon over a uniform sky: enough weight to
    // fill the brightest 0.001 % on their own, too few to move the 99.9th
    // percentile, so the tail mean over the percentile bin is the ratio.
    auto with_ratio = [](float ratio) {
        std::vector<float> px = picture_of(512, 256, [](auto) { return std::array<float, 3>{1, 1, 1}; });
        // The percentile bin's centre is within half a bin of 1.0.
        const float bin_centre = std::exp2((std::floor((0.0 + 16.0) / 32.0 * 512.0) + 0.5f) / 512.0f * 32.0f - 16.0f);
        for (size_t c = 17; c < 21; ++c)
            for (size_t k = 0; k < 3; ++k) px[(127 * 512 + c) * 4 + k] = ratio * bin_centre;
        return sun_metrics(px, 512, 256).dominance;
    };
    EXPECT_EQ(with_ratio(2.4f), 0.0f);
    EXPECT_NEAR(with_ratio(3.8f), 1.0f, 1e-6);
    const float middle = with_ratio(3.1f);
    EXPECT_GT(middle, 0.3f);
    EXPECT_LT(middle, 0.7f);
}

TEST(EnvAnalysis, TheImportanceTableIsMonotoneAndEndsAtOne) {
    const auto px = picture_of(64, 32, [](auto d) {
        const float v = 0.5f + 0.5f * d[0];
        return std::array<float, 3>{v, v, v};
    });
    std::vector<float> marginal, conditional;
    build_cdf(px, 64, 32, marginal, conditional);
    ASSERT_EQ(marginal.size(), 512u);
    ASSERT_EQ(conditional.size(), 512u * 1024u);
    for (size_t s = 1; s < 512; ++s) EXPECT_GE(marginal[s], marginal[s - 1]);
    EXPECT_EQ(marginal[511], 1.0f);
    // This sky is brightest at +X, three quarters of the way along a row
    // from phi = -pi, darkest at -X: a row climbs fastest there and the
    // first half holds less than half.
    const float* row = conditional.data() + 256 * 1024;
    EXPECT_EQ(row[1023], 1.0f);
    EXPECT_LT(row[511], 0.5f);
    EXPECT_GT(row[800] - row[736], 4.0f * (row[288] - row[224]));
    // The rows near the poles weigh less than the equator's.
    EXPECT_LT(marginal[3] - marginal[2], marginal[257] - marginal[256]);
}

TEST(EnvAnalysis, HalfFloatsAreClamped) {
    const std::vector<float> in{-1.0f, 1.0f, 70000.0f, std::nanf("")};
    const auto out = to_f16_rgba(in);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], 0x0000);
    EXPECT_EQ(out[1], 0x3C00);
    EXPECT_EQ(half_to_float(out[2]), 64992.0f);  // the half nearest 65000
    EXPECT_EQ(out[3], 0x0000);
}

// A flat (not run-length coded) Radiance file of w x h pixels of one colour.
std::string radiance_file(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgbe, bool pixels = true) {
    std::string s = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n";
    if (pixels)
        for (uint64_t i = 0; i < uint64_t(w) * h; ++i) s.append(reinterpret_cast<const char*>(rgbe.data()), 4);
    return s;
}

TEST(EnvAnalysis, LoadingFromFiles) {
    const tw_test::TempDir temp;
    const fs::path& dir = temp.path();
    auto write = [&](const char* name, const std::string& bytes) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    };
    // 0x80 mantissas at exponent 129 are 1.0; the scale then brings the
    // geometric mean to 0.2.
    const Result<Environment> ok = load(write("grey.hdr", radiance_file(6, 3, {128, 128, 128, 129})));
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->width, 6);
    EXPECT_EQ(ok->height, 3);
    EXPECT_NEAR(ok->pixels[0], 0.2f, 1e-3);
    EXPECT_EQ(ok->irradiance.size(), 4608u);
    EXPECT_EQ(ok->name, (dir / "grey.hdr").string());

    const struct {
        std::string name, bytes, error;
    } refusals[] = {
        {"none.hdr", "", "not a decodable image"},
        {"text.hdr", "just some text, not a picture", "not a decodable image"},
        // A header that claims more than the ceiling is refused before a
        // pixel is decoded, however few bytes follow it.
        {"wide.hdr", radiance_file(16385, 2, {}, false), "16385x2 is beyond the 16384-a-side"},
        {"many.hdr", radiance_file(9000, 9000, {}, false), "9000x9000 is beyond"},
        {"short.hdr", radiance_file(8, 4, {128, 128, 128, 129}).substr(0, 60), "the decode failed"},
    };
    for (const auto& r : refusals) {
        const Result<Environment> bad = load(write(r.name.c_str(), r.bytes));
        ASSERT_FALSE(bad.ok()) << r.name;
        EXPECT_NE(bad.error().find("environment " + (dir / r.name).string() + " refused: "), std::string::npos)
            << bad.error();
        EXPECT_NE(bad.error().find(r.error), std::string::npos) << bad.error();
    }
    EXPECT_FALSE(load((dir / "missing.hdr").string()).ok());
}

}  // namespace
}  // namespace tarnwick::render
