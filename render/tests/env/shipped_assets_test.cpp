// The environments and floors the helper ships, made at build time into its
// folder (assets/), read the way the helper reads them: the environments
// through the gallery and the environment loader, the floors through the
// floors' picture loader under the names of the floor numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/floor_pictures.h"
#include "env/gallery.h"
#include "passes/floor/floor.h"
#include "tarnwick/base/files.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::render {
namespace {

const std::string shipped = TW_SHIPPED_ASSETS;

bool all_finite(const std::vector<float>& values) {
    for (float v : values)
        if (!std::isfinite(v) || v < 0.0f) return false;
    return true;
}

float luminance(const Environment& e, int64_t column, int64_t row) {
    const float* p = &e.pixels[size_t((row * e.width + column) * 4)];
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
}

TEST(ShippedAssets, EnvironmentsFillTheGalleryAndLoad) {
    // The helper's folder is the first of the gallery's; here it stands in
    // as the gallery folder, since the test program lives elsewhere.
    Helper_Options options;
    options.env_dir = shipped + "/environments";
    std::vector<Gallery_Entry> entries;
    {
        std::lock_guard guard(gallery_lock());
        entries = gallery(options);
    }
    std::vector<std::string> names;
    for (const Gallery_Entry& e : entries) names.push_back(e.display_name);
    ASSERT_EQ(names, (std::vector<std::string>{"clear_sky", "studio_softboxes", "sunset_sky", "winter_overcast"}));
    // A request left at its default environment is lit by the studio.
    EXPECT_EQ(environment_for_id(options, wire::RenderSettings{}.env_id), entries[1].path);

    const auto decoder = make_radiance_decoder();
    for (const Gallery_Entry& entry : entries) {
        SCOPED_TRACE(entry.display_name);
        const Result<std::vector<uint8_t>> bytes = read_file(std::filesystem::u8path(entry.path), 64 << 20);
        ASSERT_TRUE(bytes.ok());
        const Result<ImageInfo> info = decoder->probe(ByteView(bytes->data(), bytes->size()));
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(info->width, 2048u);
        EXPECT_EQ(info->height, 1024u);
        const Result<Environment> env = load(entry.path);
        ASSERT_TRUE(env.ok()) << env.error();
        EXPECT_EQ(env->width, 1024);
        EXPECT_EQ(env->height, 512);
        EXPECT_TRUE(all_finite(env->pixels));
        EXPECT_TRUE(all_finite(env->irradiance));
        EXPECT_FALSE(env->marginal.empty());
        // Light from above: the irradiance of the +Y face's middle exceeds
        // that of the -Y face's.
        const size_t up = (2 * 256 + 8 * 16 + 8) * 3, down = (3 * 256 + 8 * 16 + 8) * 3;
        EXPECT_GT(env->irradiance[up + 1], env->irradiance[down + 1]);
    }
    // The skies' suns are where they were put: 35 and 3 degrees up, and a
    // clear sky is bluer at its zenith than at its horizon.
    const Result<Environment> clear = load(entries[0].path), sunset = load(entries[2].path),
                              overcast = load(entries[3].path);
    ASSERT_TRUE(clear.ok() && sunset.ok() && overcast.ok());
    ASSERT_TRUE(clear->has_sun);
    EXPECT_NEAR(std::asin(clear->sun_direction[1]) * 180.0 / 3.14159265, 35.0, 2.0);
    ASSERT_TRUE(sunset->has_sun);
    EXPECT_NEAR(std::asin(sunset->sun_direction[1]) * 180.0 / 3.14159265, 3.0, 2.0);
    EXPECT_FALSE(overcast->has_sun);
    const float* zenith = &clear->pixels[0];
    EXPECT_GT(zenith[2], zenith[0]);
    // The overcast sky is three times as bright at its zenith as at its
    // horizon.
    EXPECT_NEAR(luminance(*overcast, 0, 0) / luminance(*overcast, 0, 255), 3.0, 0.1);
}

TEST(ShippedAssets, EveryNamedFloorLoadsAtFullSize) {
    for (uint32_t m = 1; m <= 12; ++m) {
        const std::string stem = floor_stem(Floor_Material(m));
        SCOPED_TRACE(stem);
        const std::string base = shipped + "/floors/" + stem;
        const Result<Floor_Picture> albedo = floor_load_png(base + "_albedo.png", 4);
        const Result<Floor_Picture> normal = floor_load_png(base + "_normal.png", 2);
        ASSERT_TRUE(albedo.ok()) << albedo.error();
        ASSERT_TRUE(normal.ok()) << normal.error();
        EXPECT_EQ(albedo->side, 1024u);
        EXPECT_EQ(normal->side, 1024u);
        const std::array<float, 3> average = floor_average_albedo(*albedo);
        for (float a : average) {
            EXPECT_GT(a, 0.005f);
            EXPECT_LT(a, 0.9f);
        }
        // The normals lean no way on the whole: their mean x and y are level.
        double sum[2] = {};
        for (size_t i = 0; i < normal->pixels.size(); i += 2)
            for (int k = 0; k < 2; ++k) sum[k] += normal->pixels[i + size_t(k)];
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(sum[k] / (double(normal->pixels.size()) / 2), 127.5, 4.0);
        const Result<Floor_Picture> swatch = floor_load_png(shipped + "/floors/swatches/" + stem + ".png", 4);
        ASSERT_TRUE(swatch.ok()) << swatch.error();
        EXPECT_EQ(swatch->side, 256u);
    }
}

}  // namespace
}  // namespace tarnwick::render
