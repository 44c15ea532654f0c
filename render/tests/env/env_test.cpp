// Picture helpers, the environment gallery and gobos.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "env/gallery.h"
#include "env/gobo.h"
#include "env/picture.h"
#include "gpu/platform.h"
#include "gpu_test_support.h"
#include "target/target.h"
#include "test_support.h"

namespace tarnwick::render {
namespace {

namespace fs = std::filesystem;

// An uncompressed 32-bit TGA (rows bottom-up, BGRA), header as given.
std::vector<uint8_t> tga(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, bool with_pixels = true) {
    // The header is 18 bytes, and fields not set below stay zero: no image id, no colour map,
    // origin at 0, 0.
    std::vector<uint8_t> out(18, 0);
    // Type 2 is uncompressed true colour.
    out[2] = 2;
    // Sizes are 16-bit with the low byte first, so neither side may exceed 65535. 20000 is written
    // as 0x20, 0x4E.
    out[12] = uint8_t(w), out[13] = uint8_t(w >> 8);
    out[14] = uint8_t(h), out[15] = uint8_t(h >> 8);
    out[16] = 32;
    // Eight alpha bits; the bit for top-down rows stays clear.
    out[17] = 8;
    if (with_pixels)
        for (uint64_t i = 0; i < uint64_t(w) * h; ++i) out.insert(out.end(), {b, g, r, 255});
    return out;
}

TEST(Picture, BoxResamplers) {
    // 2 x 2 block of 1, 2, 2, 2 averages (truncating) to 1.
    const std::vector<uint8_t> block = {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    EXPECT_EQ(downsample_rgba8(block, 2, 2, 1, 1), (std::vector<uint8_t>{1, 1, 1, 1}));
    // 3 x 1 to 2 x 1: pixel 0 alone, then pixels 1 and 2.
    const std::vector<uint8_t> row = {10, 0, 0, 0, 20, 0, 0, 0, 40, 0, 0, 0};
    const auto two = downsample_rgba8(row, 3, 1, 2, 1);
    EXPECT_EQ(two[0], 10);
    // The second output pixel averages 20 and 40. The border at 1.5 source pixels falls back to 1,
    // so pixel 1 is not shared with the first output.
    EXPECT_EQ(two[4], 30);
    // Enlarging repeats pixels.
    EXPECT_EQ(downsample_rgba8(std::vector<uint8_t>{5, 6, 7, 8}, 1, 1, 2, 2).size(), 16u);
    std::vector<float> env(4 * 2 * 4, 0.0f);
    // Red is the pixel's index, so the averages show which pixels were taken. Alpha is 9 so that
    // averaging it could not give 1 by chance.
    for (int i = 0; i < 8; ++i) env[4 * i] = float(i), env[4 * i + 3] = 9.0f;
    const auto rgb = downsample_equirect(env, 4, 2, 2, 1);
    ASSERT_EQ(rgb.size(), 6u);
    EXPECT_FLOAT_EQ(rgb[0], (0 + 1 + 4 + 5) / 4.0f);
    EXPECT_FLOAT_EQ(rgb[3], (2 + 3 + 6 + 7) / 4.0f);
    const auto rgba = downsample_equirect_rgba(env, 4, 2, 2, 1);
    // Alpha is written as 1 whatever the source holds; an average would give 9.
    EXPECT_FLOAT_EQ(rgba[3], 1.0f);
}

TEST(Picture, HalfFloats) {
    std::vector<float> faces(4608, 0.5f);
    // Halfway between the halves 0x3C00 and 0x3C01; the even one is 0x3C00.
    faces[1] = 1.0f + std::ldexp(1.0f, -11);  // a tie: the core conversion rounds it to even
    // Halfway between zero and the smallest half, 2^-24, so rounding to even gives zero.
    faces[2] = std::ldexp(1.0f, -25);
    const auto packed = rgb_to_f16_rgba(faces);
    // 4608 floats are 1536 RGB texels, and with an alpha of one (0x3C00) added to each they become
    // 6144 halves.
    ASSERT_EQ(packed.size(), 6144u);
    EXPECT_EQ(packed[0], 0x3800);
    EXPECT_EQ(packed[1], 0x3C00);
    EXPECT_EQ(packed[2], 0x0000);
    EXPECT_EQ(packed[3], 0x3C00);
    // An array of another length gives an empty result, not a partial one.
    EXPECT_TRUE(rgb_to_f16_rgba(std::vector<float>(100)).empty());
}

TEST(Picture, StemsAndTheSizeCap) {
    EXPECT_EQ(file_stem("C:/gobos/leaf.pattern.png"), "leaf.pattern");
    // Both slashes separate folders, and a dot at the start of the name does not begin an
    // extension.
    EXPECT_EQ(file_stem("C:\\x\\.hidden"), ".hidden");
    EXPECT_EQ(file_stem("plain"), "plain");
    const auto small = tga(3, 2, 200, 100, 50);
    auto ok = decode_picture(small, "small.tga");
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->width, 3u);
    // The file stores blue first, so 200 here shows that the decoder puts red first.
    EXPECT_EQ(ok->pixels[0], 200);
    // A header that claims a huge picture is refused before any decoding,
    // however few bytes follow it.
    const auto huge = tga(20000, 20000, 0, 0, 0, false);
    auto refused = decode_picture(huge, "huge.tga");
    EXPECT_EQ(refused.error(), "picture: huge.tga is 20000x20000, beyond the 8192 pixel limit");
    EXPECT_FALSE(decode_picture(std::vector<uint8_t>{1, 2, 3}, "x").ok());
}

class EnvFolders : public testing::Test {
protected:
    // Both user folders are made empty before each test, and the options point at temporary
    // folders, so nothing installed on the machine gets into the lists.
    void SetUp() override {
        fs::create_directories(gallery_path);
        fs::create_directories(appdata.path() / "Tarnwick" / "environments");
        fs::create_directories(appdata.path() / "Tarnwick" / "gobos");
        options.env_dir = gallery_path.string();
        options.app_data = appdata.path().string();
    }
    // The default content is a single zero byte, enough for a gallery listing but not for decoding
    // as a picture.
    void touch(const fs::path& p, const std::vector<uint8_t>& bytes = {0}) { tw_test::write_all(p, bytes); }
    // `root` must stay declared above `gallery_path`, whose initialiser reads it; members are
    // built in the order they are declared.
    tw_test::TempDir root;
    tw_test::TempDir appdata;
    fs::path gallery_path = root.path() / "hdri";
    fs::path user_env() { return appdata.path() / "Tarnwick" / "environments"; }
    Helper_Options options;
};

TEST_F(EnvFolders, GalleryOrderNamesAndDuplicates) {
    touch(gallery_path / "studio_small_09_4k.hdr");
    touch(gallery_path / "x_4k_2k.hdr");
    touch(gallery_path / "x_2k_4k.hdr");
    touch(gallery_path / "Sky.HDR");
    touch(gallery_path / "sunset.hdr");
    touch(gallery_path / "a.exr");
    touch(gallery_path / "a.hdr");
    touch(gallery_path / "b.exr");
    touch(user_env() / "SUNSET.hdr");
    touch(user_env() / "user_only.hdr");
    tw_render_test::clear_log();
    std::vector<Gallery_Entry> entries;
    {
        // The list is copied while the lock is held, so it can be read after the lock is let go.
        std::lock_guard guard(gallery_lock());
        entries = gallery(options);
    }
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.display_name);
    // The order is that of the file names, capitals first, with the user's folder after the
    // gallery's. Only a lower-case .hdr is cut off, so Sky.HDR keeps its ending. x_4k_2k loses
    // both size endings and x_2k_4k only the last. SUNSET.hdr is dropped as a duplicate of
    // sunset.hdr, since case does not count there.
    EXPECT_EQ(names, (std::vector<std::string>{"Sky.HDR", "a", "studio_small_09", "sunset", "x_2k", "x", "user_only"}));
    // Only b.exr is counted, because a.exr has an a.hdr beside it.
    EXPECT_TRUE(tw_render_test::log_contains("environments: 1 .exr in " + gallery_path.string() +
                                             " reach the gallery as nothing"));
    // Ids start at 1 and 0 means no environment, so the id equal to the list's size is the last
    // entry.
    EXPECT_EQ(environment_for_id(options, 0), "");
    EXPECT_EQ(environment_for_id(options, uint32_t(entries.size())), entries.back().path);
    tw_render_test::clear_log();
    EXPECT_EQ(environment_for_id(options, 99), "");
    EXPECT_EQ(environment_for_id(options, 99), "");
    EXPECT_EQ(tw_render_test::log_lines().size(), 1u);  // once for the run of the same id
    EXPECT_TRUE(tw_render_test::log_contains("environment: request asked for env_id 99; this install resolves 7"));
    // A new file changes the folder: the next call sees it.
    touch(user_env() / "zz_late.hdr");
    std::lock_guard guard(gallery_lock());
    EXPECT_EQ(gallery(options).back().display_name, "zz_late");
}

TEST_F(EnvFolders, GoboGalleryAndPatterns) {
    const fs::path gobos = appdata.path() / "Tarnwick" / "gobos";
    touch(gobos / "b.tga", tga(4, 4, 255, 255, 255));
    touch(gobos / "a.PNG");
    touch(gobos / "notes.txt");
    const auto entries = gobo_gallery(options);
    // a.PNG is listed despite its capitals, and the text file is left out.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].display_name, "a");
    EXPECT_EQ(gobo_for_id(options, 2), appdata.path().string() + "/Tarnwick/gobos/b.tga");  // joined with "/"
    EXPECT_EQ(gobo_for_id(options, 3), "");
    std::vector<uint8_t> mask(gobo_mask_bytes);
    ASSERT_TRUE(gobo_load_mask(gobo_for_id(options, 2), mask));
    EXPECT_EQ(mask[0], 255);
    EXPECT_EQ(mask[3], 255);
    EXPECT_FALSE(gobo_load_mask(gobo_for_id(options, 1), mask));  // not a picture
    gobo_pattern(mask, Gobo_Kind::Stripes, 0);
    EXPECT_EQ(mask[0], 255);                 // 8u = 0: even
    // Texel 64 of a 512 wide row. 0.12 * 255 is 30.6, which the cast cuts to 30.
    EXPECT_EQ(mask[4 * 64], uint8_t(0.12f * 255));  // u = 1/8: odd
    gobo_pattern(mask, Gobo_Kind::Window, 0);
    // The corner falls on the dark frame, while texel 100, 100 below lies in a clear pane.
    EXPECT_EQ(mask[0], uint8_t(0.08f * 255));
    EXPECT_EQ(mask[(100 * 512 + 100) * 4], 255);
    // The kind is held in three bits from bit 8 up, and the value 7 names no kind, so it reads as
    // none.
    EXPECT_EQ(gobo_kind_of_flags(7u << 8), Gobo_Kind::None);
    EXPECT_EQ(gobo_kind_of_flags(2u << 8), Gobo_Kind::Stripes);
}

class GoboOnDevice : public tw_render_test::GpuTest {
protected:
    void TearDown() override {
        // Runs even when an ASSERT leaves the test early. The mask was made through a context of
        // the target's pool, so it goes before the target, and the base fixture comes last.
        gobo_destroy(state);
        render_target_destroy();
        GpuTest::TearDown();
    }
    Gobo_State state;
};

TEST_F(GoboOnDevice, MaskIsUploadedOnceAndReused) {
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    Render_Context& c = context_acquire(t->pool);
    Scene_Bounds bounds{true, {0, 0, 0}, {2, 1, 1}};
    wire::RenderSettings settings;
    // All three kind bits are cleared first, since or-ing 4 into an older value could give a
    // different kind.
    settings.flags = (settings.flags & ~(7u << 8)) | (4u << 8);  // dapple
    settings.gobo_intensity = 0;
    settings.gobo_repeat = 12;
    ASSERT_EQ(gobo_prepare(state, bounds, c, settings), Vk_Error::None);
    EXPECT_EQ(state.kind, Gobo_Kind::Dapple);
    EXPECT_FLOAT_EQ(state.size, 5.0f);
    // An intensity of 0 is taken as 1, and the repeat of 12 is held to 8.
    EXPECT_FLOAT_EQ(state.intensity, 1.0f);
    EXPECT_FLOAT_EQ(state.repeat, 8.0f);
    EXPECT_EQ(state.mask.layout, uint32_t(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
    const uint64_t releases = gpu_release_count();
    ASSERT_EQ(gobo_prepare(state, bounds, c, settings), Vk_Error::None);
    EXPECT_EQ(gpu_release_count(), releases);  // no staging buffer: nothing uploaded
    // A picture beyond the gallery: logged, inactive, no error.
    settings.flags = (settings.flags & ~(7u << 8)) | (1u << 8);
    settings.gobo_image_id = 40;
    tw_render_test::clear_log();
    // Id 40 has no path, hence the empty brackets in the message. The call still reports success,
    // and the kind falls back from dapple to none.
    ASSERT_EQ(gobo_prepare(state, bounds, c, settings), Vk_Error::None);
    EXPECT_EQ(state.kind, Gobo_Kind::None);
    EXPECT_TRUE(tw_render_test::log_contains("gobo 40 () could not be read as a mask"));
    context_release(t->pool, c);
}

}  // namespace
}  // namespace tarnwick::render
