// The image-based lighting pass: the sizes and pushes of the prefiltering,
// and on the device the keeping, loading, refusing and releasing of an
// environment by its path.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "gpu_test_support.h"
#include "passes/ibl/ibl.h"
#include "target/target.h"
#include "tarnwick/wire/text.h"
#include "test_support.h"

namespace tarnwick::render {
namespace {

// The expected sizes follow three rules. The source chain has floor(log2(width)) + 1 mips and
// stops at 11, so 1000 gives 10 and 4096 gives 11 instead of 13. The cube face is a quarter of the
// width, held between 4 and 256, so 64 gives 16 and 1 gives 4. The cube chain runs down to one
// texel: a face of 250 has 8 mips.
TEST(Ibl, PrefilterSizes) {
    const struct {
        uint32_t w, h, source_mips, face, cube_mips;
    } cases[] = {{1024, 512, 11, 256, 9}, {1000, 500, 10, 250, 8}, {16, 8, 5, 4, 3},
                 {4096, 2048, 11, 256, 9}, {1, 1, 1, 4, 3},        {64, 32, 7, 16, 5}};
    for (const auto& c : cases) {
        const Prefilter_Sizes s = prefilter_sizes(c.w, c.h);
        EXPECT_EQ(s.source_mips, c.source_mips) << c.w;
        EXPECT_EQ(s.face, c.face) << c.w;
        EXPECT_EQ(s.cube_mips, c.cube_mips) << c.w;
    }
}

TEST(Ibl, PushesAcrossTheMips) {
    const Prefilter_Sizes sizes = prefilter_sizes(1024, 512);
    ASSERT_EQ(sizes.cube_mips, 9u);
    const uint32_t samples[9] = {64, 88, 112, 136, 160, 184, 208, 232, 256};
    for (uint32_t i = 0; i < 9; ++i) {
        const Prefilter_Push secondary = prefilter_push(i, sizes, 1, 1024, 512);
        const Prefilter_Push specular = prefilter_push(i, sizes, 0, 1024, 512);
        EXPECT_FLOAT_EQ(secondary.roughness, 0.125f * float(i));
        EXPECT_FLOAT_EQ(specular.roughness, 0.125f * float(i) * 0.125f * float(i));
        EXPECT_EQ(secondary.sample_count, samples[i]) << i;
        // The face halves with each mip, from 256 down to 256 >> 8 = 1 at the last one.
        EXPECT_EQ(specular.face_width, std::max(256u >> i, 1u));
        EXPECT_EQ(specular.face_height, specular.face_width);
        EXPECT_EQ(specular.source_width, 1024);
        EXPECT_EQ(specular.mode, 0u);
        EXPECT_EQ(secondary.mode, 1u);
    }
    // One mip: t is 0.
    const Prefilter_Push single = prefilter_push(0, {1, 1, 1}, 0, 1, 1);
    // With a single mip, i / (mips - 1) would be 0 / 0, so this case has to give the values of mip
    // 0 and not a NaN.
    EXPECT_EQ(single.roughness, 0.0f);
    EXPECT_EQ(single.sample_count, 64u);
}

// Without a sun the yaw is 0. With one, it is the sun's azimuth atan2(z, x) less a fixed angle,
// and the height y plays no part: here atan2(0.8, 0) = 1.5708, which gives about -0.6747.
TEST(Ibl, AutomaticYaw) {
    Environment env;
    EXPECT_EQ(environment_auto_yaw(env), 0.0f);
    env.has_sun = true;
    env.sun_direction = {0.0f, 0.6f, 0.8f};
    EXPECT_NEAR(environment_auto_yaw(env), std::atan2(0.8f, 0.0f) - 2.2455373f, 1e-6);
}

// 64 x 32 flat Radiance picture of one colour.
std::string radiance(uint8_t r, uint8_t g, uint8_t b) {
    // The header declares 32 rows of 64 texels, and four bytes follow for each texel: three
    // mantissas and a shared exponent. Exponent 128 scales a mantissa by 1/256, so a byte of 128
    // stands for about 0.5.
    std::string s = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 32 +X 64\n";
    for (int i = 0; i < 64 * 32; ++i) s.append({char(r), char(g), char(b), char(128)});
    return s;
}

class IblOnDevice : public tw_render_test::GpuTest {
protected:
    // The order matters: the pass was created with the target's allocator and the context came
    // from the target's pool, so both go before the target, and the device goes last. The context
    // is null when start() failed early, hence the check.
    void TearDown() override {
        ibl_destroy(ibl);
        if (context) context_release(target->pool, *context);
        render_target_destroy();
        GpuTest::TearDown();
    }
    // An ASSERT here leaves only this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well. The target comes first because it holds the pool and the allocator
    // used below.
    void start() {
        ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
        context = &context_acquire(target->pool);
        ASSERT_EQ(ibl_create(device(), target->allocator, ibl), Vk_Error::None);
    }
    std::string file(const char* name, const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is returned. An existing file of that name is replaced.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    Render_Target* target = nullptr;
    Render_Context* context = nullptr;
    Ibl ibl;
    tw_test::TempDir dir;
};

TEST_F(IblOnDevice, KeepsLoadsRefusesAndReleases) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string grey = file("grey.hdr", radiance(128, 128, 128));
    const std::string blue = file("blue.hdr", radiance(20, 40, 200));
    const std::string broken = file("broken.hdr", "#?RADIANCE\nnot really\n");

    ibl_ensure_environment(ibl, *context, grey);
    ASSERT_TRUE(ibl.environment.valid);
    EXPECT_EQ(context->fallback_flags & wire::Degraded_Environment, 0u);
    EXPECT_EQ(ibl.cached_path, grey);
    // 64 x 32: faces of 16 with 5 mips, 7 source mips; the irradiance cube.
    EXPECT_EQ(ibl.environment.specular_cube.width, 16u);
    EXPECT_EQ(ibl.environment.specular_cube.mip_levels, 5u);
    EXPECT_EQ(ibl.environment.secondary_cube.mip_levels, 5u);
    EXPECT_EQ(ibl.environment.irradiance_cube.width, 16u);
    EXPECT_EQ(ibl.environment.source_mips, 7);
    EXPECT_EQ(ibl.environment.specular_cube.layout, uint32_t(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));

    // The same path again does nothing.
    const VkImage held = ibl.environment.specular_cube.image;
    // A remade image could get the same handle value again, so the release count is compared as
    // well as the handle.
    const uint64_t releases = gpu_release_count();
    ibl_ensure_environment(ibl, *context, grey);
    EXPECT_EQ(ibl.environment.specular_cube.image, held);
    EXPECT_EQ(gpu_release_count(), releases);

    // A file that cannot be loaded: warned once, remembered, not tried again.
    tw_render_test::clear_log();
    ibl_ensure_environment(ibl, *context, broken);
    // The grey environment was valid until now; a failed load must not leave it in use for the new
    // path.
    EXPECT_FALSE(ibl.environment.valid);
    EXPECT_NE(context->fallback_flags & wire::Degraded_Environment, 0u);
    EXPECT_EQ(ibl.failed_path, broken);
    EXPECT_TRUE(tw_render_test::log_contains("could not be loaded; this render has no image-based lighting"));
    // Cleared by hand so that the second call has to raise the flag itself: a remembered failure
    // still degrades each render that asks for it.
    context->fallback_flags = 0;
    tw_render_test::clear_log();
    ibl_ensure_environment(ibl, *context, broken);
    EXPECT_NE(context->fallback_flags & wire::Degraded_Environment, 0u);
    EXPECT_FALSE(tw_render_test::log_contains("refused"));

    // Another path succeeds and forgets the failure.
    context->fallback_flags = 0;
    ibl_ensure_environment(ibl, *context, blue);
    EXPECT_TRUE(ibl.environment.valid);
    EXPECT_TRUE(ibl.failed_path.empty());
    EXPECT_EQ(context->fallback_flags & wire::Degraded_Environment, 0u);

    // No environment: released, no fallback raised.
    ibl_ensure_environment(ibl, *context, "");
    EXPECT_FALSE(ibl.environment.valid);
    EXPECT_EQ(ibl.environment.specular_cube.image, VK_NULL_HANDLE);
    EXPECT_TRUE(ibl.cached_path.empty());
    EXPECT_EQ(context->fallback_flags & wire::Degraded_Environment, 0u);
}

// A 64 x 32 Radiance picture of a sky that brightens toward the zenith and a
// hot patch low in the east, so that every face and level differs.
std::string varied_radiance() {
    std::string s = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 32 +X 64\n";
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            // The patch covers 4 x 3 texels. Its exponent of 136 against 128 makes equal mantissas
            // 256 times brighter than in the sky around it.
            const bool patch = x >= 40 && x < 44 && y >= 18 && y < 21;
            s.append({char(patch ? 250 : 40 + 4 * x / 2), char(patch ? 240 : 60 + 5 * (32 - y)), char(90 + y),
                      char(patch ? 136 : 128)});
        }
    return s;
}

class IblCache : public IblOnDevice {
protected:
    // The cache folder is set in this hook because the options have to be in place before the
    // device is brought up.
    void before_bring_up() override { options_.env_cache_dir = (dir / "cache").string(); }
    std::vector<std::filesystem::path> cache_files() {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        // The error code makes a folder that does not exist yet give an empty list instead of an
        // exception. The order of entries is unspecified, so front() is meaningful only while
        // there is one file.
        for (const auto& entry : std::filesystem::directory_iterator(dir / "cache", ec)) files.push_back(entry.path());
        return files;
    }
    // Reads the cubes back from the device, so comparisons see what the images hold. EXPECT is
    // used because ASSERT cannot return from a method that has a result.
    Env_Cache_Entry held() {
        Env_Cache_Entry entry;
        EXPECT_EQ(read_back_prefiltered(ibl, *context, ibl.environment, entry), Vk_Error::None);
        return entry;
    }
    // Released, then asked for again, as a new process would.
    void again(const std::string& path) {
        // Asking for the held path again would do nothing, so the empty path releases it first.
        // The log is cleared in between and then covers only the second request.
        ibl_ensure_environment(ibl, *context, "");
        tw_render_test::clear_log();
        ibl_ensure_environment(ibl, *context, path);
    }
};

TEST_F(IblCache, KeepsThePrefilteredCubesBitForBit) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string sky = file("sky.hdr", varied_radiance());
    ibl_ensure_environment(ibl, *context, sky);
    ASSERT_TRUE(ibl.environment.valid);
    const Env_Cache_Entry made = held();
    ASSERT_EQ(cache_files().size(), 1u);

    again(sky);
    ASSERT_TRUE(ibl.environment.valid);
    EXPECT_TRUE(tw_render_test::log_contains("prefiltered cubes from the cache"));
    EXPECT_EQ(context->fallback_flags & wire::Degraded_Environment, 0u);
    const Env_Cache_Entry taken = held();
    // Exact equality, with no tolerance: the cache must give back the same bits that the
    // prefiltering wrote.
    EXPECT_EQ(taken.specular, made.specular);
    EXPECT_EQ(taken.secondary, made.secondary);
    EXPECT_EQ(ibl.environment.irradiance, made.irradiance);
    EXPECT_EQ(ibl.environment.has_sun, made.has_sun);
    EXPECT_EQ(ibl.environment.sun_direction, made.sun_direction);
    EXPECT_EQ(ibl.environment.sun_dominance, made.sun_dominance);
    EXPECT_EQ(ibl.environment.source_mips, 7);
    EXPECT_EQ(ibl.environment.specular_cube.mip_levels, 5u);
    EXPECT_EQ(ibl.environment.irradiance_cube.layout, uint32_t(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));

    // A new helper's pass takes the cubes from the cache without compiling
    // the prefilter shader; a damaged file below makes it compile it.
    ibl_destroy(ibl);
    ASSERT_EQ(ibl_create(device(), target->allocator, ibl), Vk_Error::None);
    again(sky);
    EXPECT_TRUE(tw_render_test::log_contains("prefiltered cubes from the cache"));
    // The pipeline is made on first need, so a null handle after a valid load shows that no
    // prefiltering ran.
    EXPECT_EQ(ibl.prefilter_pipeline, VK_NULL_HANDLE);
    EXPECT_EQ(held().secondary, made.secondary);

    // A damaged file is prefiltered again and written anew.
    const std::filesystem::path kept = cache_files().front();
    {
        // Opening with both in and out keeps the existing contents, where out alone would empty
        // the file. The block closes the stream, so the change is written before the next load.
        std::fstream f(kept, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100000);
        f.put('\x5a');
    }
    again(sky);
    ASSERT_TRUE(ibl.environment.valid);
    EXPECT_TRUE(tw_render_test::log_contains("is not sound"));
    EXPECT_NE(ibl.prefilter_pipeline, VK_NULL_HANDLE);
    // Prefiltering the same picture again gives the same bits as the first time.
    EXPECT_EQ(held().specular, made.specular);
    // This hit shows that the damaged file was replaced, not just passed over.
    again(sky);
    EXPECT_TRUE(tw_render_test::log_contains("prefiltered cubes from the cache"));

    // Other bytes at the same path are another entry.
    file("sky.hdr", radiance(20, 40, 200));
    again(sky);
    ASSERT_TRUE(ibl.environment.valid);
    EXPECT_FALSE(tw_render_test::log_contains("from the cache"));
    // The entry follows the picture's contents and not only its path, so the first sky's file
    // stays beside the new one.
    EXPECT_EQ(cache_files().size(), 2u);
}

// What a helper does for the default environment right after its bring-up:
// only a sound cache file is taken; a miss or a damaged file is left to the
// request, which prefilters the same cubes.
TEST_F(IblCache, TakesOnlyASoundCacheFileAheadOfTheRequest) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string sky = file("sky.hdr", varied_radiance());
    // A fresh pass holds no environment and no pipeline, but the cache folder stays, which is the
    // state of a helper that has just started.
    const auto new_pass = [&] {
        ibl_destroy(ibl);
        ASSERT_EQ(ibl_create(device(), target->allocator, ibl), Vk_Error::None);
    };
    // A miss has no side effects: nothing is compiled, no file is written and no fallback is
    // flagged, since the request can still prefilter.
    EXPECT_FALSE(ibl_take_from_cache(ibl, *context, sky));
    EXPECT_FALSE(ibl.environment.valid);
    EXPECT_EQ(ibl.prefilter_pipeline, VK_NULL_HANDLE);
    EXPECT_TRUE(cache_files().empty());
    EXPECT_EQ(context->fallback_flags & wire::Degraded_Environment, 0u);
    ibl_ensure_environment(ibl, *context, sky);
    // The reference for the rest of the test; the request before it also wrote the cache file that
    // is taken below.
    const Env_Cache_Entry made = held();

    ASSERT_NO_FATAL_FAILURE(new_pass());
    EXPECT_TRUE(ibl_take_from_cache(ibl, *context, sky));
    tw_render_test::clear_log();
    ibl_ensure_environment(ibl, *context, sky);
    EXPECT_FALSE(tw_render_test::log_contains("environment"));  // held: nothing loaded again
    EXPECT_EQ(held().specular, made.specular);
    EXPECT_EQ(ibl.environment.irradiance, made.irradiance);

    {
        std::fstream f(cache_files().front(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(5000);
        f.put('\x33');
    }
    ASSERT_NO_FATAL_FAILURE(new_pass());
    tw_render_test::clear_log();
    EXPECT_FALSE(ibl_take_from_cache(ibl, *context, sky));
    EXPECT_TRUE(tw_render_test::log_contains("is not sound"));
    EXPECT_FALSE(ibl.environment.valid);
    // The failed take must not be remembered as a failed path, or this request would be turned
    // away instead of prefiltering.
    ibl_ensure_environment(ibl, *context, sky);
    ASSERT_TRUE(ibl.environment.valid);
    EXPECT_EQ(held().secondary, made.secondary);
}

}  // namespace
}  // namespace tarnwick::render
