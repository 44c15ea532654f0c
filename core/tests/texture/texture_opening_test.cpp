/*
 * Checks the decode that prepares a scene's maps for its first view: the size chosen for each map,
 * the alpha cut-out rule, the maps that must be left alone, cancelling, and maps known by their
 * file. Apart from the alpha rule, each test builds a scene with square(), runs
 * decode_for_opening_view on it and reads the changed textures, materials or log lines. The scene
 * is both input and output, so its special fields are set before the call. A LogCapture likewise
 * has to exist before the call whose lines it looks for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/texture/texture_opening.h"
#include "tarnwick/texture/texture_plan.h"
#include "tarnwick/texture/texture_reread.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

using tw_test::LogCapture;

// A PNG whose left half has alpha `left` and right half alpha `right`.
std::vector<uint8_t> png(int side, uint8_t left = 255, uint8_t right = 255) {
    // Fills colour and alpha with 128 first; the loop then writes byte 3 of each texel, its alpha.
    // With a side of 256, x from 0 to 127 gets the left value and 128 to 255 the right one.
    std::vector<uint8_t> bgra(size_t(side) * side * 4, 128);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) bgra[(size_t(y) * side + x) * 4 + 3] = x < side / 2 ? left : right;
    return encode_png(bgra, side, side, png_alpha_straight);
}

// A square of two triangles, one material a texture, framed by the opening view.
Scene square(const std::vector<std::vector<uint8_t>>& pictures) {
    Scene s;
    s.positions = std::vector<Vec3>{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    s.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    s.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
    s.bounds.min_x = s.bounds.min_y = -1, s.bounds.min_z = 0;
    s.bounds.max_x = s.bounds.max_y = 1, s.bounds.max_z = 0;
    // Material i uses texture i, and the two triangles take materials 0 and 1. A test that wants a
    // third material on a triangle replaces this list.
    s.triangle_materials = std::vector<uint32_t>{0, 1};
    s.materials.resize(pictures.size());
    s.textures.resize(pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        s.materials[i].base_color_texture = int32_t(i);
        // An empty picture leaves the texture without source bytes, which is how the tests
        // describe a missing map or one known by its path.
        s.textures[i].source = SharedVec<uint8_t>(pictures[i]);
        s.textures[i].name = "map" + std::to_string(i);
    }
    return s;
}

uint32_t side(const SceneTexture& t) { return std::max(t.decoded_width, t.decoded_height); }

}  // namespace

TEST(TextureOpening, CutOutAlpha) {
    // Turns runs of (alpha, count) into four bytes a texel with alpha last. The runs add up to 100
    // texels, so counts read as percentages: 30 clear, 36 at alpha 128 and 34 opaque is 36% in
    // between, one over the 35% that still passes.
    auto alpha = [](std::vector<std::pair<uint8_t, int>> runs) {
        std::vector<uint8_t> texels;
        for (auto [a, n] : runs)
            for (int i = 0; i < n; ++i) texels.insert(texels.end(), {0, 0, 0, a});
        return texels;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> texels;
        bool cutout;
    } cases[] = {
        {"fully opaque", alpha({{255, 100}}), false},
        {"half clear, half opaque", alpha({{0, 50}, {255, 50}}), true},
        {"1% clear is enough", alpha({{0, 1}, {255, 99}}), true},
        {"too few opaque", alpha({{0, 91}, {255, 9}}), false},
        {"too much in between (soft edges)", alpha({{0, 30}, {128, 36}, {255, 34}}), false},
        {"35% in between still counts", alpha({{0, 30}, {128, 35}, {255, 35}}), true},
        {"no texels", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_cutout_alpha(c.texels), c.cutout) << c.what;
}

TEST(TextureOpening, DecodesEachMapAtTheSizeTheFirstViewNeeds) {
    const uint64_t mib = 1 << 20;
    struct Case {
        const char* what;
        std::vector<int> sides;
        uint64_t budget;
        int max_size, view_width, view_height;
        std::vector<uint32_t> decoded;  // larger decoded side per map, 0 not decoded
    };
    // The third row's budget is 524,288 bytes, exactly two maps of 256 x 256, so both come down to
    // that size. The 64-pixel picture stays at 64: the floor of 256 limits the halving and does
    // not enlarge a picture.
    const std::vector<Case> cases = {
        // The square fills most of a 1000-pixel view: twice its need is past
        // the cap, so the cap holds.
        {"capped", {1024, 1024}, 512 * mib, 512, 1000, 1000, {512, 512}},
        {"a small picture keeps its own size", {64, 1024}, 512 * mib, 512, 1000, 1000, {64, 512}},
        {"halved to the budget, never below 256", {1024, 1024}, 2 * 256 * 256 * 4, 1024, 1000, 1000, {256, 256}},
        {"a small view needs less", {1024}, 512 * mib, 1024, 100, 100, {256}},
        // No view size: sized for max_size / 2 on both sides.
        {"no view size", {2048}, 512 * mib, 2048, 0, 0, {2048}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<uint8_t>> pictures;
        for (int s : c.sides) pictures.push_back(png(s));
        Scene scene = square(pictures);
        decode_for_opening_view(scene, c.budget, c.max_size, c.view_width, c.view_height, nullptr, nullptr);
        for (size_t i = 0; i < c.decoded.size(); ++i) EXPECT_EQ(side(scene.textures[i]), c.decoded[i]) << i;
    }
}

TEST(TextureOpening, CutsOutOpaqueMaterialsAndLeavesOthers) {
    Scene scene = square({png(256, 0, 255), png(256, 0, 255), png(256, 255, 255)});
    // Material 1 is on no triangle here, yet its map is decoded with the others, as the count of 3
    // in the log shows.
    scene.triangle_materials = std::vector<uint32_t>{0, 2};
    // One mark a material. Material 0 needs both its mark and a map with cut-out alpha to change
    // mode. Material 1 has the same mark and the same kind of map but is already in mode 1, so the
    // log counts one material and not two.
    scene.alpha_from_base_texture = {1, 1, 1};
    scene.materials[1].alpha_mode = 1;
    scene.materials[1].alpha_cutoff = 0.25f;
    LogCapture log;
    decode_for_opening_view(scene, 512u << 20, 1024, 1000, 1000, nullptr, nullptr);
    EXPECT_EQ(scene.materials[0].alpha_mode, 1u);
    EXPECT_EQ(scene.materials[0].alpha_cutoff, 0.5f);
    EXPECT_EQ(scene.materials[1].alpha_cutoff, 0.25f) << "already cut out: keeps its own cutoff";
    EXPECT_EQ(scene.materials[2].alpha_mode, 0u) << "an opaque map";
    EXPECT_TRUE(log.has("mesh: 1 materials cut out by their colour map's alpha"));
    // Three maps of 256 x 256 x 4 bytes make 786,432 bytes, less than 1 MiB, so the line reports 0
    // MB.
    EXPECT_TRUE(log.has("mesh: 3 maps probed for the opening view, 3 decoded: 256 px x 3; 0 MB decoded, 0 read "
                        "from files, 0 MB of embedded images kept"));

    // Without the importer's per-material marks nothing is cut out.
    Scene unmarked = square({png(256, 0, 255)});
    decode_for_opening_view(unmarked, 512u << 20, 1024, 1000, 1000, nullptr, nullptr);
    EXPECT_EQ(unmarked.materials[0].alpha_mode, 0u);
}

TEST(TextureOpening, LeavesWhatItMustNotDecode) {
    // A glowing material's emissive map, a map already decoded, and one
    // without bytes or file are left alone; nothing is logged when nothing
    // remains to decode.
    Scene scene = square({png(256), png(256), {}});
    // Map 0 is also the base colour of material 0; its second use as the emissive map of a glowing
    // material is enough to keep it from being decoded.
    scene.materials[0].emissive_texture = 0;
    scene.materials[0].emissive_r = scene.materials[0].emissive_g = scene.materials[0].emissive_b = 1;
    // Four bytes for one texel stand for a finished decode. The PNG bytes are still there, so
    // decoding the map again would give 256 x 256 texels and fail the size check below.
    scene.textures[1].texels = SharedVec<uint8_t>(std::vector<uint8_t>(4, 9));
    scene.textures[1].decoded_width = scene.textures[1].decoded_height = 1;
    LogCapture log;
    decode_for_opening_view(scene, 512u << 20, 1024, 1000, 1000, nullptr, nullptr);
    EXPECT_TRUE(scene.textures[0].texels.empty());
    EXPECT_EQ(scene.textures[1].texels.size(), 4u);
    EXPECT_TRUE(scene.textures[2].texels.empty());
    EXPECT_FALSE(log.has("maps probed for the opening view"));
}

TEST(TextureOpening, CancelBeforeTheFirstMapDecodesNothing) {
    Scene scene = square({png(256), png(256)});
    LogCapture log;
    // The callback asks to stop from its first call, so it has to be polled before a map is
    // decoded; with a later poll the log could not say 0 of 2.
    decode_for_opening_view(scene, 512u << 20, 1024, 1000, 1000, [](void*) { return true; }, nullptr);
    for (const SceneTexture& t : scene.textures) EXPECT_TRUE(t.texels.empty());
    EXPECT_TRUE(log.has("mesh: the opening-view decode was cancelled after 0 of 2 maps; the writer decodes the rest"));
}

TEST(TextureOpening, MapsKnownByTheirFileAreReadAgainAndTheirBytesDropped) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "good.png", png(512));
    tw_test::write_all(dir / "changed.png", png(512));
    Scene scene = square({{}, {}});
    for (auto [i, name] : {std::pair{0, "good.png"}, std::pair{1, "changed.png"}}) {
        const FileStamp stamp = file_stamp(dir / name);
        scene.textures[size_t(i)].path = stamp.path;
        scene.textures[size_t(i)].declared_size = stamp.size;
        scene.textures[size_t(i)].source_time = stamp.write_time;
        scene.textures[size_t(i)].source_width = scene.textures[size_t(i)].source_height = 512;
    }
    // Rewritten after its stamp was taken, so the recorded values no longer describe the file. The
    // decode refuses it instead of showing another picture.
    tw_test::write_all(dir / "changed.png", png(256));
    LogCapture log;
    decode_for_opening_view(scene, 512u << 20, 1024, 1000, 1000, nullptr, nullptr);
    EXPECT_EQ(side(scene.textures[0]), 512u);
    EXPECT_TRUE(scene.textures[0].source.empty()) << "the file can be read again";
    EXPECT_TRUE(scene.textures[1].texels.empty());
    EXPECT_TRUE(log.has("mesh: 1 maps could not be decoded for the opening view; the writer decodes them"));
    // 512 x 512 x 4 bytes is exactly 1 MiB. Both maps count as probed, but the changed one counts
    // neither as decoded nor as read.
    EXPECT_TRUE(log.has("2 maps probed for the opening view, 1 decoded: 512 px x 1; 1 MB decoded, 1 read from files"));
}
